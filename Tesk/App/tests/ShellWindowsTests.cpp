/*
 * Exercises the shell's windows and launch controller as live Qt objects: each test builds one,
 * feeds it clicks, keys, drags or direct calls, and checks the visible state and what left through
 * its hooks. Effects that would reach outside, such as opening an address or processing a song,
 * are closures that write to local counters and vectors. Where settings matter they come from an
 * in-memory store, which also shows what was saved. Some results arrive synchronously and others
 * from the event loop, so the latter are awaited with TestSupport::waitFor before a vector is
 * indexed.
 */
#include <gtest/gtest.h>

#include "TestSupport/Qt/WidgetProbe.h"

#include <QCheckBox>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QLabel>
#include <QElapsedTimer>

#include <cmath>
#include <map>

#include "Platform/Bundle.h"

#include "EULAWindowController.h"
#include "LocalPageBrowser.h"
#include "Platform/UserDefaults.h"
#include "TeskAppController.h"
#include "TeskChangelogViewController.h"
#include "TeskDragSongHereWindowController.h"
#include "ZOLTAcknowledgmentsWindowController.h"

namespace {

TEST(TermsGate, AgreeOnlyAfterTickingTheBox) {
    auto defaults = Platform::UserDefaults::inMemory();
    // A fresh store holds no acceptance, which is the state that brings up the terms.
    EXPECT_FALSE(EULAWindowController::isAccepted(*defaults));
    // The dialog reports its outcome through this shared flag as well as through result(). It
    // starts false here so that a later true must have been written by agreeing.
    auto accepted = std::make_shared<bool>(false);
    auto dialog = EULAWindowController::makeDialog(defaults, accepted);
    dialog->show();
    EXPECT_EQ(dialog->size(), QSize(560, 480));
    EXPECT_FALSE(dialog->textView()->toPlainText().isEmpty());
    EXPECT_FALSE(dialog->agreeButton()->isEnabled());

    // Return before ticking does nothing.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    // Return must neither set the flag nor close the dialog while the agree button is disabled.
    EXPECT_FALSE(*accepted);
    EXPECT_TRUE(dialog->isVisible());

    // The button follows the box in both directions, so unticking withdraws the permission again.
    // The box is ticked a last time because a disabled button would ignore the click below.
    dialog->agreeBox()->setChecked(true);
    EXPECT_TRUE(dialog->agreeButton()->isEnabled());
    dialog->agreeBox()->setChecked(false);
    EXPECT_FALSE(dialog->agreeButton()->isEnabled());
    dialog->agreeBox()->setChecked(true);
    QTest::mouseClick(dialog->agreeButton(), Qt::LeftButton);
    EXPECT_TRUE(*accepted);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Agreeing is also saved: isAccepted reads the same store that makeDialog was given, without
    // the dialog's flag.
    EXPECT_TRUE(EULAWindowController::isAccepted(*defaults));
}

TEST(TermsGate, EscapeAndClosingDecline) {
    // The first pass declines with Escape, the second by closing the window; both must end alike.
    for (bool byClose : {false, true}) {
        auto defaults = Platform::UserDefaults::inMemory();
        // Starts true, the opposite of the expected result, so the test fails if declining merely
        // leaves the flag untouched.
        auto accepted = std::make_shared<bool>(true);
        auto dialog = EULAWindowController::makeDialog(defaults, accepted);
        dialog->show();
        if (byClose) dialog->close();
        else QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(*accepted);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // Declining writes no entry at all, not even false, so the store still reads as not
        // accepted.
        EXPECT_FALSE(defaults->objectForKey("AcceptedEULA"));
    }
}

// Builds the controller's outside world. The two answers are captured by value, but presented and
// opened are kept as raw pointers, so the caller's variables must outlive the controller. The
// counter tells whether the terms were shown, separately from what the user answered.
TeskAppController::Environment testEnvironment(bool accepted, bool agrees, int* presented, std::vector<QString>* opened) {
    return TeskAppController::Environment{
        [accepted] { return accepted; },
        [agrees, presented] {
            ++*presented;
            return agrees;
        },
        [opened](const QString& url) { opened->push_back(url); },
        [] {},
    };
}

TEST(AppController, LaunchSequence) {
    struct Case {
        bool accepted;
        bool agrees;
        bool showDebug;
        bool launches;
        int presented;
    };
    // Columns are accepted, agrees, showDebug, launches, presented. In the last two rows the terms
    // were accepted earlier and agrees is false: launching anyway, with presented at 0, proves
    // that the question was not asked again.
    const Case cases[] = {
        {false, false, false, false, 1},
        {false, true, false, true, 1},
        {true, false, false, true, 0},
        {true, false, true, true, 0},
    };
    for (const auto& c : cases) {
        auto defaults = Platform::UserDefaults::inMemory();
        // Written before the controller exists, so the setting is in place whenever the controller
        // reads it.
        if (c.showDebug) (void)defaults->setBool(true, "TeskShowDebugMenu");
        int presented = 0;
        std::vector<QString> opened;
        TeskAppController controller(defaults, testEnvironment(c.accepted, c.agrees, &presented, &opened));
        // Construction alone counts the run, from no entry to 1, and gives the intro window
        // setting its default of true. Neither waits for the launch calls below.
        EXPECT_EQ(defaults->integerForKey("TeskRunCount"), 1);
        EXPECT_TRUE(defaults->boolForKey("TeskShowIntroWindow"));
        // The return value decides whether the launch goes on: false means the terms were shown
        // and declined.
        EXPECT_EQ(controller.applicationWillFinishLaunching(), c.launches);
        EXPECT_EQ(presented, c.presented);
        if (!c.launches) {
            // Declined: the menus are as they were.
            EXPECT_NE(controller.debugMenuItem(), nullptr);
            continue;
        }
        // The debug item exists before launch and is dropped during applicationWillFinishLaunching
        // unless the setting asks for it. A declined launch, checked above, stops before that
        // pruning.
        EXPECT_EQ(controller.debugMenuItem() != nullptr, c.showDebug);
        EXPECT_EQ(controller.controlStripMenuItem(), nullptr);
        // Launching has two steps in a fixed order; the first must not report initialization as
        // finished.
        EXPECT_FALSE(controller.didFinishLaunchInitialization());
        controller.applicationDidFinishLaunching();
        EXPECT_TRUE(controller.didFinishLaunchInitialization());

        // The bar is filled after the pruning, so its titles show whether the debug setting
        // reached the real menus and not just the controller's own item.
        QMenuBar bar;
        controller.populateMenuBar(&bar);
        QStringList titles;
        for (QAction* menu : bar.actions()) titles << menu->text();
        EXPECT_EQ(titles.contains("&Debug"), c.showDebug);
        EXPECT_TRUE(titles.contains("&Help"));
    }
}

TEST(AppController, RunCountGrowsAndCommandsOpenTheirAddresses) {
    auto defaults = Platform::UserDefaults::inMemory();
    (void)defaults->setInteger(4, "TeskRunCount");
    int presented = 0;
    std::vector<QString> opened;
    TeskAppController controller(defaults, testEnvironment(true, true, &presented, &opened));
    // The constructor adds one to the stored count: 4 becomes 5.
    EXPECT_EQ(defaults->integerForKey("TeskRunCount"), 5);

    controller.action("showHelp")->trigger();
    controller.action("sendFeedback")->trigger();
    // Both commands must have gone through the opener before the vector is indexed; the order of
    // the entries is the order of the triggers.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].startsWith("https://"));
    // Only the beginning is compared, so text may follow the subject. The space in the subject has
    // to be percent-encoded to be valid in an address.
    EXPECT_TRUE(opened[1].startsWith("mailto:support@quorvane.com?SUBJECT=Tesk%20Feedback"));

    // Document commands are disabled until the document layer answers them.
    QAction* save = controller.action("saveDocument");
    // The same QAction is kept across the next call: setting a command enables the existing
    // action, so menus that already hold it need no rebuilding.
    EXPECT_FALSE(save->isEnabled());
    int saves = 0;
    controller.setDocumentCommand("saveDocument", [&] { ++saves; });
    EXPECT_TRUE(save->isEnabled());
    save->trigger();
    EXPECT_EQ(saves, 1);
}

TEST(AppController, UpdateFeedOverride) {
    auto defaults = Platform::UserDefaults::inMemory();
    int presented = 0;
    std::vector<QString> opened;
    TeskAppController controller(defaults, testEnvironment(true, true, &presented, &opened));
    ::setenv(TeskUpdateFeedURLEnvironmentVariable, "", 1);
    EXPECT_NE(controller.updateFeedURL(), "");
    EXPECT_NE(controller.updateFeedURL().find("appcast"), std::string::npos);
    ::setenv(TeskUpdateFeedURLEnvironmentVariable, "https://feed.example/x.xml", 1);
    // The variable is read on each call and not cached at construction, since the same controller
    // now gives a new answer. The environment belongs to the whole process, so the variable is
    // removed afterwards to keep it from reaching later tests.
    EXPECT_EQ(controller.updateFeedURL(), "https://feed.example/x.xml");
    ::unsetenv(TeskUpdateFeedURLEnvironmentVariable);
}

TEST(LocalPages, AcknowledgmentsStayInPlaceAndSendWebLinksOut) {
    ZOLTAcknowledgmentsWindowController controller(
        QString::fromStdString(Platform::Bundle("TeskApp").pathForResource("tesk.acknowledgments", "html")->string()));
    controller.present();
    QWidget* first = controller.window();
    ASSERT_NE(first, nullptr);
    // Presenting twice must reuse the window; a second one would leave two copies open.
    controller.present();
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(first->windowTitle(), "Acknowledgments");

    QString text = controller.browser()->toPlainText();
    // Checks the rendered text, not the HTML source, and prints the name of any library that is
    // missing from the page.
    for (const char* library : {"Qt 6", "FFmpeg", "FFTW", "OpenBLAS", "BLIS", "Rubber Band", "FluidSynth", "SoundFont",
                                "PortAudio", "libsoxr", "libsamplerate", "libplist", "Protocol Buffers", "libFLAC",
                                "ICU", "zlib", "spdlog", "nlohmann-json", "libxkbcommon", "Charis SIL", "Noto"})
        EXPECT_TRUE(text.contains(library)) << library;

    std::vector<QUrl> opened;
    controller.browser()->setOpener([&](const QUrl& url) { opened.push_back(url); });
    QUrl page = controller.browser()->source();
    // A link to a fragment stays inside the browser. toLocalFile leaves the fragment out, so the
    // comparison holds whether or not the source now ends in #3.
    controller.browser()->followLink(QUrl("#3"));
    EXPECT_EQ(controller.browser()->source().toLocalFile(), page.toLocalFile());
    EXPECT_TRUE(opened.empty());
    // A web link goes to the opener and leaves the displayed page where it was.
    controller.browser()->followLink(QUrl("https://www.qt.io/licensing/"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), "www.qt.io");
    EXPECT_EQ(controller.browser()->source().toLocalFile(), page.toLocalFile());
    // A relative link to another page is handed out too, so only jumps within the page are
    // followed in place.
    controller.browser()->followLink(QUrl("other.html"));
    EXPECT_EQ(opened.size(), 2u);
}

TEST(LocalPages, ChangelogDismisses) {
    TeskChangelogViewController changelog;
    EXPECT_TRUE(changelog.webView()->toPlainText().contains("What's New"));
    int dismissed = 0;
    // The view does not close itself here; it reports the click, and its owner decides what
    // dismissing means.
    changelog.setOnDismiss([&] { ++dismissed; });
    QTest::mouseClick(changelog.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    std::vector<QUrl> opened;
    changelog.webView()->setOpener([&](const QUrl& url) { opened.push_back(url); });
    changelog.webView()->followLink(QUrl("https://www.quorvane.com/"));
    EXPECT_EQ(opened.size(), 1u);
}

// A song-drop window's hooks that note every file handed over for processing.
TeskDragSongHereWindowController::DocumentHooks processingHooks(std::vector<std::filesystem::path>& processed) {
    // The third hook keeps a reference, so the vector must outlive the window that gets these
    // hooks. It returns a Status without an error, which stands for success; the failure test
    // below builds one from an Error instead.
    return {
        [] { return false; },
        [](const std::filesystem::path&) {},
        [&processed](const std::filesystem::path& url) {
            processed.push_back(url);
            return Platform::Status();
        },
        [](const Platform::Error&) {},
    };
}

TEST(SongDrop, StatesFollowTheDrag) {
    std::vector<std::filesystem::path> processed;
    TeskDragSongHereWindowController window(processingHooks(processed));
    EXPECT_EQ(window.windowTitle(), "Tesk");
    auto* controller = window.dragSongHereViewController();
    auto* view = controller->draggableContentView();
    std::vector<Platform::Error> shown;
    // Errors found by the drop view go to this presenter, not to the window's own error hook,
    // which does nothing here.
    view->setErrorPresenter([&](const Platform::Error& error) { shown.push_back(error); });
    EXPECT_EQ(controller->statusText()->text(), "Drag Song Here");

    QMimeData song;
    song.setUrls({QUrl::fromLocalFile("/music/song.mp3")});
    view->dragEntered(song, Qt::CopyAction);
    EXPECT_EQ(controller->statusText()->text(), "Drop Song Here");
    // The image dims while a usable file hovers, and leaving without a drop restores the idle
    // text.
    EXPECT_DOUBLE_EQ(controller->statusImageOpacity(), 0.3);
    view->dragExited();
    EXPECT_EQ(controller->statusText()->text(), "Drag Song Here");

    QMimeData pdf;
    pdf.setUrls({QUrl::fromLocalFile("/music/paper.pdf")});
    view->dragEntered(pdf, Qt::CopyAction);
    view->performDrop();
    // The PDF is refused during performDrop itself, so no wait is needed. The state must fall back
    // to idle, or the window would keep inviting a drop that has ended.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].localizedDescription, "Unsupported file type");
    EXPECT_EQ(controller->statusText()->text(), "Drag Song Here");

    view->dragEntered(song, Qt::CopyAction);
    view->performDrop();
    // The progress state is entered inside performDrop, before any processing has begun, so the
    // user sees it at once.
    EXPECT_EQ(controller->statusText()->text(), "Building Project…");
    EXPECT_TRUE(controller->isPulsing());
    EXPECT_TRUE(processed.empty());  // handed over from the event loop, not inside the drop
    ASSERT_TRUE(TestSupport::waitFor([&] { return processed.size() == 1; }));
    EXPECT_EQ(processed[0], std::filesystem::path("/music/song.mp3"));
}

TEST(SongDrop, FailedProcessingReturnsToIdleAndDocumentsOpenAsDocuments) {
    std::vector<std::filesystem::path> documents;
    std::vector<Platform::Error> errors;
    // The processing hook fails for every file, so any file sent that way adds an entry to errors.
    TeskDragSongHereWindowController window({
        [] { return false; },
        [&](const std::filesystem::path& url) { documents.push_back(url); },
        [](const std::filesystem::path&) { return Platform::Status(Platform::Error("test", 1, "Cannot read")); },
        [&](const Platform::Error& error) { errors.push_back(error); },
    });
    auto* controller = window.dragSongHereViewController();
    // A drop would normally have pushed the progress state. It is pushed by hand here because
    // handleDraggedFileAtURL is called directly, and the failure needs a state to take away.
    controller->transitionToProgressView();
    window.handleDraggedFileAtURL("/music/broken.wav");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(controller->statusText()->text(), "Drag Song Here");
    // One state left means that progress was popped and idle remains at the bottom; a leftover
    // entry would make later pops uncover the wrong state.
    EXPECT_EQ(controller->stateManager().viewStateStack().size(), 1u);

    window.handleDraggedFileAtURL("/music/Song.teskbundle");
    ASSERT_EQ(documents.size(), 1u);
    // Still 1: had the bundle gone to the processing hook, that hook would have failed and added a
    // second error.
    EXPECT_EQ(errors.size(), 1u);
}

TEST(SongDrop, StateStackAppliesTheUncoveredState) {
    struct Recording : DragViewState {
        // The base gets a null controller, which works because apply is overridden to touch only
        // the log. The log is a raw pointer, so it is declared before the manager and outlives it.
        Recording(std::vector<int>* log, int id) : DragViewState(nullptr), log_(log), id_(id) {}
        void apply() override { log_->push_back(id_); }
        std::vector<int>* log_;
        int id_;
    };
    std::vector<int> log;
    ViewControllerStateManager<DragViewState> manager;
    // Popping an empty stack gives null, so a caller may pop without checking the size first.
    EXPECT_EQ(manager.pop(), nullptr);
    manager.push(std::make_shared<Recording>(&log, 1));
    manager.push(std::make_shared<Recording>(&log, 2));
    manager.push(std::make_shared<Recording>(&log, 3));
    auto removed = manager.popAll();
    EXPECT_EQ(removed.size(), 3u);
    // Each push applies its state, giving 1, 2, 3. popAll then removes 3 and applies 2, removes 2
    // and applies 1, and removes 1 with nothing beneath it to apply. A state is thus applied again
    // whenever it becomes the top.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 2, 1}));
}

}  // namespace

#include <QLineEdit>
#include "GoToWindowController.h"

namespace {

// One controller serves three sheets in turn; each must call only its own completion, once, when
// its button is pressed.
TEST(GoToSheets, OkReturnsThePositionAndCancelNothing) {
    QWidget parent;
    parent.show();
    GoToWindowController controller;
    std::vector<std::optional<BarBeatLocation>> results;
    controller.beginSheetWithBarBeat({11, 2}, &parent,
                                     [&](GoToWindowController&, std::optional<BarBeatLocation> value) { results.push_back(value); });
    // Positions count from zero inside and from one in the field, with the bar padded to four
    // digits and the beat to two: bar 11, beat 2 shows as 0012.03.
    EXPECT_EQ(controller.field()->text(), "0012.03");
    controller.buttonOK();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (BarBeatLocation{11, 2}));

    controller.beginSheetWithBarBeat({0, 0}, &parent,
                                     [&](GoToWindowController&, std::optional<BarBeatLocation> value) { results.push_back(value); });
    controller.field()->setText("12.0");
    // Beats count from one in the field, so beat 0 does not exist and OK is blocked.
    EXPECT_FALSE(controller.okButton()->isEnabled());
    controller.field()->setText("7.4");
    EXPECT_TRUE(controller.okButton()->isEnabled());
    controller.buttonOK();
    ASSERT_EQ(results.size(), 2u);
    // Input needs no padding: 7.4 is taken back to zero-based bar 6, beat 3.
    EXPECT_EQ(results[1], (BarBeatLocation{6, 3}));

    std::vector<std::optional<double>> times;
    controller.beginSheetWithTime(83.25, &parent, [&](GoToWindowController&, std::optional<double> value) { times.push_back(value); });
    // 83.25 seconds is one minute and 23.250 seconds, shown with milliseconds.
    EXPECT_EQ(controller.field()->text(), "01:23.250");
    // Unfinished text must not hinder cancelling, which reports nullopt instead of a value. The
    // completion still runs, so the caller learns that the sheet has ended.
    controller.field()->setText("2:");
    controller.buttonCancel();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], std::nullopt);

    // No parent window: nothing shown, no completion.
    GoToWindowController orphan;
    bool called = false;
    orphan.beginSheetWithTime(1, nullptr, [&](GoToWindowController&, std::optional<double>) { called = true; });
    EXPECT_EQ(orphan.window(), nullptr);
    // The refused sheet must leave no stored completion behind that a later OK could call.
    orphan.buttonOK();
    EXPECT_FALSE(called);
}

}  // namespace

#include <QCheckBox>
#include "Tavrin/Popover.h"
#include "TeskIntroWindowController.h"

namespace {

// Wraps one track in the property list shape that the drop code reads: a Tracks dictionary whose
// entries are keyed by a string, here "1". The result is XML bytes, ready to be put into a
// QMimeData.
Platform::PropertyList::Data metadataTrack(Platform::PropertyList::Dictionary track) {
    using Platform::PropertyList;
    PropertyList::Dictionary root{{"Tracks", PropertyList(PropertyList::Dictionary{{"1", PropertyList(track)}})}};
    return PropertyList(root).dataWithFormat(Platform::PropertyListFormat::XML).value();
}

TEST(Welcome, DropsBecomeFilesOrErrors) {
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        // Decides which outcome a case expects: a path means that file is opened, nullopt means an
        // error whose text is in the next field. Exactly one of the two is expected, and error
        // stays null for the successful cases.
        std::optional<std::filesystem::path> opened;
        const char* error;
    };
    // The m4p case spells its extension in capitals, so the match must ignore case. A remote track
    // has no file and gets its own message, while a track that merely lacks a location uses the
    // file URL carried by the same drop.
    const Case cases[] = {
        {"mp3", [](QMimeData& m) { m.setUrls({QUrl::fromLocalFile("/m/a.mp3")}); }, "/m/a.mp3", nullptr},
        {"m4p", [](QMimeData& m) { m.setUrls({QUrl::fromLocalFile("/m/a.M4P")}); }, std::nullopt, "This song is copy-protected"},
        {"text", [](QMimeData& m) { m.setText("hello"); }, std::nullopt, "Nothing to open"},
        {"cloud track",
         [](QMimeData& m) {
             auto data = metadataTrack({{"Track Type", Platform::PropertyList("Remote")}});
             // This QByteArray constructor copies the bytes, so the mime data stays valid after
             // the local buffer is gone.
             m.setData("com.apple.music.metadata", QByteArray(reinterpret_cast<const char*>(data.data()), int(data.size())));
         },
         std::nullopt, "Download this song first"},
        {"track without location falls back to its file",
         [](QMimeData& m) {
             auto data = metadataTrack({{"Name", Platform::PropertyList("x")}});
             m.setData("com.apple.itunes.metadata", QByteArray(reinterpret_cast<const char*>(data.data()), int(data.size())));
             m.setUrls({QUrl::fromLocalFile("/m/b.flac")});
         },
         "/m/b.flac", nullptr},
    };
    auto defaults = Platform::UserDefaults::inMemory();
    std::vector<std::filesystem::path> opened;
    TeskIntroWindowController window(defaults, {[] {}, [&](const std::filesystem::path& url) { opened.push_back(url); },
                                                [](const QString&) {}});
    std::vector<Platform::Error> errors;
    window.setErrorPresenter([&](const Platform::Error& error) { errors.push_back(error); });
    for (const auto& c : cases) {
        // One window serves all cases. A leftover entry would satisfy the wait below at once, or
        // push the sum past 1 so that it never matches.
        opened.clear();
        errors.clear();
        QMimeData mime;
        c.fill(mime);
        // True means the drop was taken, not that it could be opened: refused files return true as
        // well and report through the error presenter.
        EXPECT_TRUE(window.handleDrop(mime));
        // Waits for either outcome, since a case that takes the wrong path should fail with its
        // name below and not by running out of time.
        ASSERT_TRUE(TestSupport::waitFor([&] { return opened.size() + errors.size() == 1; }));
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u) << c.name;
            EXPECT_EQ(opened[0], *c.opened) << c.name;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors[0].localizedDescription, c.error) << c.name;
        }
    }
}

TEST(Welcome, LinksShowOnLaunchAndLayout) {
    auto defaults = Platform::UserDefaults::inMemory();
    std::vector<QString> urls;
    int opens = 0;
    TeskIntroWindowController window(defaults, {[&] { ++opens; }, [](const std::filesystem::path&) {},
                                                [&](const QString& url) { urls.push_back(url); }});
    window.showWindow();
    EXPECT_GE(window.width(), 440);
    // The header's height is fixed, while the widths are minimums that the platform's fonts may
    // stretch.
    EXPECT_EQ(window.header()->height(), 120);
    EXPECT_GE(window.dropView()->width(), 200);

    QTest::mouseClick(window.dropView()->openButton(), Qt::LeftButton);
    EXPECT_EQ(opens, 1);
    window.viewModel().onFollowTutorial();
    window.viewModel().onSupport();
    ASSERT_EQ(urls.size(), 2u);
    // Only the ends are compared, which leaves the site's base address free to change.
    EXPECT_TRUE(urls[0].endsWith("tutorials/your-first-project.html"));
    EXPECT_TRUE(urls[1].endsWith("/support"));

    EXPECT_TRUE(window.showOnLaunchToggle()->isChecked());
    window.showOnLaunchToggle()->setChecked(false);
    // The toggle writes at once, without waiting for the window to close. The value is compared as
    // JSON, where false and 0 differ, so it must be stored as a boolean.
    EXPECT_EQ(defaults->objectForKey("TeskShowIntroWindow"), nlohmann::json(false));
    window.showOnLaunchToggle()->setChecked(true);
    EXPECT_EQ(defaults->objectForKey("TeskShowIntroWindow"), nlohmann::json(true));

    window.dropView()->toggleHelp();
    EXPECT_TRUE(window.dropView()->helpPopover()->isShown());
    // The same call opens and closes the popover, depending on whether it is shown.
    window.dropView()->toggleHelp();
    EXPECT_FALSE(window.dropView()->helpPopover()->isShown());
}

// Idle, the welcome window redraws its header alone, one frame for each device
// pixel the rainbow moves, and nothing once it is hidden.
TEST(Welcome, IdleRedrawsOnlyTheHeaderAsFastAsTheRainbowMoves) {
    struct PaintCounter : QObject {
        std::map<QObject*, int> paints;
        // Counts paint events for each watched object and returns false, so the widgets still
        // receive them and paint as usual.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints[watched];
            return false;
        }
    } counter;
    auto defaults = Platform::UserDefaults::inMemory();
    TeskIntroWindowController window(defaults, {[] {}, [](const std::filesystem::path&) {}, [](const QString&) {}});
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets the first full paint of the window pass before the filters go in, as it would otherwise
    // count as idle redrawing.
    QTest::qWait(100);
    EXPECT_TRUE(window.header()->isAnimating());
    const int interval = window.header()->frameInterval();
    // 20 s over the header's device pixels, never above 60 frames a second.
    const double pixels = window.header()->width() * window.header()->devicePixelRatioF();
    // One sweep takes 20 s, so a header 440 device pixels wide needs a frame about every 45 ms,
    // and one twice as dense about every 23 ms. Beyond 1250 pixels the 16 ms floor applies. The
    // tolerance of 1 covers rounding to whole milliseconds.
    EXPECT_NEAR(interval, std::max(16.0, 20000 / pixels), 1);

    // findChildren leaves out the window itself, so it gets its own filter on the next line.
    for (QWidget* widget : window.findChildren<QWidget*>()) widget->installEventFilter(&counter);
    window.installEventFilter(&counter);
    const double before = window.header()->phase();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1000);
    const double elapsed = static_cast<double>(clock.elapsed());
    // The phase runs from 0 to 1 and wraps. Adding 1 before fmod keeps the distance positive
    // across the wrap: from 0.97 to 0.02 gives 0.05.
    const double moved = std::fmod(window.header()->phase() - before + 1, 1);
    // Uses the measured time, as qWait may run long: 1000 ms is 0.05 of a sweep, and the tolerance
    // of 0.01 equals 200 ms.
    EXPECT_NEAR(moved, elapsed / 20000, 0.01);

    const int headerPaints = counter.paints[window.header()];
    EXPECT_GT(headerPaints, 0);
    // At a 45 ms interval one second allows about 22 frames; the extra 2 leave room for frames at
    // either end of the measurement.
    EXPECT_LE(headerPaints, elapsed / interval + 2);
    // Looking up a widget that never painted creates an entry of 0, so absent widgets compare
    // correctly.
    EXPECT_EQ(counter.paints[&window], 0);
    EXPECT_EQ(counter.paints[window.dropView()], 0);
    EXPECT_EQ(counter.paints[window.showOnLaunchToggle()], 0);

    window.hide();
    // Cleared after hiding, so that only paints from the hidden period are counted.
    counter.paints.clear();
    EXPECT_FALSE(window.header()->isAnimating());
    QTest::qWait(200);
    EXPECT_EQ(counter.paints[window.header()], 0);
}

}  // namespace

#include <QDragEnterEvent>
#include <QDropEvent>

namespace {

TEST(SongDrop, ARealDropEventOpensTheSong) {
    std::vector<std::filesystem::path> processed;
    TeskDragSongHereWindowController window(processingHooks(processed));
    window.show();
    auto* view = window.dragSongHereViewController()->draggableContentView();
    QMimeData text;
    text.setText("not a song");
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the acceptance can be read straight away. Plain
    // text must be refused here, since Qt offers a drop only where the drag was accepted.
    QApplication::sendEvent(view, &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData song;
    song.setUrls({QUrl::fromLocalFile("/music/Dropped.flac")});
    // The event stores a pointer to the mime data, so song has to live until the drop below has
    // been handled.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &song, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(window.dragSongHereViewController()->statusText()->text(), "Drop Song Here");
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &song, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    // The drop event takes the same deferred route as performDrop, so the file arrives only once
    // the event loop has run.
    ASSERT_TRUE(TestSupport::waitFor([&] { return processed.size() == 1; }));
    EXPECT_EQ(processed[0], std::filesystem::path("/music/Dropped.flac"));
}

}  // namespace

#include <QLineEdit>
#include "Tesk/Document/TeskDocument.h"
#include "TeskRemoteControl/Dependencies/Clients.h"
#include "Tavrin/SharedViews.h"
#include "TeskRemoteControlGlue.h"

namespace {

TEST(RemoteControlGlue, KeysReachTheDispatcherOnlyFromTheFrontSongWindow) {
    QWidget songWindow;
    auto* canvas = new QWidget(&songWindow);
    canvas->setFocusPolicy(Qt::StrongFocus);
    auto* field = new QLineEdit(&songWindow);
    QWidget otherWindow;
    auto* otherCanvas = new QWidget(&otherWindow);
    otherCanvas->setFocusPolicy(Qt::StrongFocus);
    songWindow.show();
    otherWindow.show();

    // Captured by reference in the hook below, so changing this variable changes the front song
    // window without rebuilding the glue.
    QWidget* front = &songWindow;
    int offered = 0;
    bool take = true;
    auto glue = TeskRemoteControlGlue::initializeRemoteControl(
        {[] { return std::vector<std::shared_ptr<Platform::Document>>(); }, [&] { return front; },
         [](TeskDocument&, const TeskRemoteControl::TeskRemoteCommand&) {},
         [&](const TeskRemoteControl::KeyEvent&) {
             // Counts keys offered, whether or not they are taken; the returned flag tells the
             // glue if the key was used.
             ++offered;
             return take;
         },
         {}},
        TeskRemoteControl::TeskRemoteControlDependencies::test());

    canvas->setFocus();
    QApplication::setActiveWindow(&songWindow);
    QTest::keyPress(canvas, Qt::Key_Space);
    EXPECT_EQ(offered, 1);

    field->setFocus();
    QTest::keyClicks(field, "ab");
    // Typing belongs to a focused text field: both letters arrive there and the dispatcher is not
    // offered them, even though the field is in the front song window.
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(offered, 1);

    otherCanvas->setFocus();
    // The key goes to a window that is not the front song window, so it is not offered.
    QTest::keyPress(otherCanvas, Qt::Key_Space);
    EXPECT_EQ(offered, 1);

    // A key the bindings do not take goes on to the window.
    take = false;
    canvas->setFocus();
    QTest::keyPress(canvas, Qt::Key_X);
    // A refused key has still been offered, so the count rises to 2.
    EXPECT_EQ(offered, 2);

    // A sheet that keeps its keys.
    Tavrin::setHidesEventsFromLearning(canvas, true);
    QTest::keyPress(canvas, Qt::Key_Space);
    EXPECT_EQ(offered, 2);

    front = nullptr;  // a song-drop window in front: no key is taken
    // Lifts the block set above, so that the missing front window is the only reason left for the
    // count to stay at 2.
    Tavrin::setHidesEventsFromLearning(canvas, false);
    QTest::keyPress(canvas, Qt::Key_Space);
    EXPECT_EQ(offered, 2);
}

TEST(RemoteControlGlue, CommandsGoToTheFrontSong) {
    // Songs of their own settings: a song writes what it infers into its defaults, which
    // must not be the user's.
    TeskDocumentEnvironment environment = TeskDocument::defaultEnvironment();
    environment.userDefaults = Platform::UserDefaults::inMemory();
    auto first = TeskDocument::make(environment);
    auto second = TeskDocument::make(environment);
    // The front song comes first in this list. The one made second is put first, so picking by
    // order of creation would fail the test.
    std::vector<std::shared_ptr<Platform::Document>> documents = {second, first};
    std::vector<TeskDocument*> targets;
    auto glue = TeskRemoteControlGlue::initializeRemoteControl(
        {[&] { return documents; }, [] { return nullptr; },
         [&](TeskDocument& document, const TeskRemoteControl::TeskRemoteCommand&) { targets.push_back(&document); },
         [](const TeskRemoteControl::KeyEvent&) { return false; }, {}},
        TeskRemoteControl::TeskRemoteControlDependencies::test());
    TeskRemoteControl::TeskRemoteCommand command = TeskRemoteControl::TeskRemoteCommand::TogglePlayback{};
    glue->sendRemoteControlCommand(command);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], second.get());
    // The hook returns the current list on every call, so emptying it leaves the next command
    // without a target. The songs themselves stay alive through first and second.
    documents.clear();
    glue->sendRemoteControlCommand(command);  // logged, dropped
    EXPECT_EQ(targets.size(), 1u);
}

}  // namespace

#include <QTreeView>
#include "Platform/NotificationCenter.h"
#include "TeskPlaybackCommandEditorWindowController.h"

namespace {

// Makes a learner with one group of two commands, as if these were the shipped shortcuts. Their
// order matters to the test below, which addresses Metronome as row 1 and as commands[1]. Changes
// are saved to the given defaults, which the caller keeps to inspect.
std::shared_ptr<TeskLearningPlaybackController> editorLearner(std::shared_ptr<Platform::UserDefaults> defaults) {
    nlohmann::json shipped = nlohmann::json::array({
        {{"name", "Playback"},
         {"commands",
          {{{"name", "Play"}, {"selector", "playPause:"}, {"keyboardMessage", {{"keyCode", 49}, {"modifierFlags", 0}}}},
           {{"name", "Metronome"},
            {"selector", "toggleMetronome:"},
            {"midiMessage", {{"status", 0xB0}, {"size", 3}, {"bytes", {7, 1}}}}}}}},
    });
    return std::make_shared<TeskLearningPlaybackController>(
        TeskLearningPlaybackController::Environment{defaults, shipped, {}, {}});
}

TEST(LegacyCommandEditor, OutlineEditingAndDefaults) {
    auto defaults = Platform::UserDefaults::inMemory();
    TeskPlaybackCommandEditorWindowController window(editorLearner(defaults));
    auto* model = window.outlineViewController();
    // The outline has two levels: groups at the root, commands beneath them, and nothing beneath a
    // command. Only a command's shortcut cells can be edited, not its name or the group row.
    ASSERT_EQ(model->rowCount(), 1);
    QModelIndex group = model->index(0, 0);
    EXPECT_EQ(model->rowCount(group), 2);
    EXPECT_FALSE(model->flags(group) & Qt::ItemIsEditable);
    QModelIndex metronomeMIDI = model->index(1, TeskPlaybackCommandEditorOutlineViewController::midiCommand, group);
    EXPECT_TRUE(model->flags(metronomeMIDI) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(1, 0, group)) & Qt::ItemIsEditable);
    EXPECT_EQ(model->rowCount(model->index(1, 0, group)), 0);

    // Playing three messages while the MIDI cell edits keeps only the last.
    window.show();
    window.outlineView()->edit(metronomeMIDI);
    // post runs its observers before it returns, so the result can be read at once. The whole
    // batch travels in one notification, and the last of its three messages wins.
    Platform::NotificationCenter::defaultCenter().post(
        ZMIDIMessagesReceivedNotification, nullptr,
        std::vector<ZMIDIMessage>{ZMIDIMessage(0x90, 3, 60, 1), ZMIDIMessage(0x90, 3, 62, 1), ZMIDIMessage(0xB1, 3, 9, 3)});
    EXPECT_EQ(model->midiMessage(metronomeMIDI), ZMIDIMessage(0xB1, 3, 9, 3));
    auto stored = defaults->arrayForKey(TeskPlaybackCommandsDefaultsKey);
    ASSERT_TRUE(stored);
    // Learning a message is saved immediately, at the same group and command position as in the
    // shipped list.
    EXPECT_EQ((*stored)[0]["commands"][1]["midiMessage"]["status"], 0xB1);

    // Delete clears it; the stored form then has no MIDI entry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first editor is only scheduled for deletion when it finishes. Those deletions are
    // flushed above, so that findChild below returns the new editor and not the old one.
    window.outlineView()->edit(metronomeMIDI);
    auto* editor = window.outlineView()->findChild<ZMIDICommandFieldEditor*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(model->midiMessage(metronomeMIDI), std::nullopt);
    stored = defaults->arrayForKey(TeskPlaybackCommandsDefaultsKey);
    // The entry is removed rather than stored as null.
    EXPECT_FALSE((*stored)[0]["commands"][1].contains("midiMessage"));

    // Restoring the defaults discards every saved shortcut.
    window.restoreDefaults();
    // Fetched anew because a QModelIndex must not be kept across a change of the model.
    group = model->index(0, 0);
    EXPECT_EQ(model->midiMessage(model->index(1, TeskPlaybackCommandEditorOutlineViewController::midiCommand, group)),
              ZMIDIMessage(0xB0, 3, 7, 1));
    // The shipped message is back in the saved form too, so the view and the store agree.
    EXPECT_EQ((*defaults->arrayForKey(TeskPlaybackCommandsDefaultsKey))[0]["commands"][1]["midiMessage"]["status"], 0xB0);
}

}  // namespace

namespace {

TEST(LegacyCommandEditor, TheFirstKeyPressedIsTheShortcut) {
    ZKeyboardCommandFieldEditor editor;
    int ended = 0;
    editor.endEditing = [&] { ++ended; };
    // The A key (evdev 30, XKB 38) with Ctrl and Shift: command-shift-A.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 38, 0, 0, "A");
    QApplication::sendEvent(&editor, &press);
    // Presence is tested through the optional, because key code 0 is a real key, the A key, and
    // cannot stand for "none".
    ASSERT_TRUE(editor.keyboardMessage);
    EXPECT_EQ(editor.keyboardMessage->keyCode(), 0);
    // Ctrl becomes the command flag, so shortcuts keep one stored form with command as their main
    // modifier.
    EXPECT_EQ(editor.keyboardMessage->modifierFlags(), ZKeyboardMessage::commandFlag | ZKeyboardMessage::shiftFlag);
    // One press completes the shortcut without Return, and its letter must not appear as text in
    // the field.
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(editor.text().isEmpty());
}

}  // namespace
