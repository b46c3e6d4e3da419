// The view libraries inside a real document window over an analysed song.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QComboBox>
#include <QStackedWidget>
#include <QToolBar>

#include <fstream>

#include "Tesk/MusicView/TeskMetalSpectrogramRenderer.h"
#include "SongWindowTest.h"
#include "Tesk/Editors/ChordViewSettingsView.h"
#include "Tesk/HUD/ControlSets.h"
#include "Tesk/Toolbar/TeskToolbarItems.h"
#include "Tesk/Toolbar/ToolbarPanels.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "Tavrin/CollectionView.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace {

using namespace TeskWindow;
using namespace DocumentTests;

// A user's instrument file, outside the bundled catalogue.
constexpr const char* kUserInstrumentFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>tablature</key><dict><key>instruments</key><array>
<dict><key>name</key><string>Tenor Banjo</string><key>frets</key><integer>19</integer>
<key>capo</key><array><string>None</string><string>1</string><string>2</string><string>3</string><string>4</string></array>
<key>tunings</key><array>
<dict><key>name</key><string>Standard</string><key>noteString</key><string>CGDA</string>
<key>notes</key><array><dict><key>note</key><string>C</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>G</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>D</string><key>octave</key><integer>4</integer></dict>
<dict><key>note</key><string>A</string><key>octave</key><integer>4</integer></dict></array></dict>
<dict><key>name</key><string>Irish</string><key>noteString</key><string>GDAE</string>
<key>notes</key><array><dict><key>note</key><string>G</string><key>octave</key><integer>2</integer></dict>
<dict><key>note</key><string>D</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>A</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>E</string><key>octave</key><integer>4</integer></dict></array></dict>
</array></dict>
</array></dict></dict></plist>)";

// The catalogue is read once per run, so the user's data folder is laid
// before the first test of the run.
class UserDataFolder : public ::testing::Environment {
public:
    // Lays the instrument file under a folder of this run's own and points XDG_DATA_HOME at it, so
    // the program's data lookup lands on "tesk/instruments/banjo.plist" there. Google Test calls
    // this once, ahead of the first test; the variable has to be set before anything reads the
    // catalogue.
    void SetUp() override {
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("tesk-window-views-data-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "tesk" / "instruments");
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the whole file is on disk before a test can read it.
        std::ofstream(folder_ / "tesk" / "instruments" / "banjo.plist") << kUserInstrumentFile;
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        // With an error code remove_all reports a failure instead of throwing, so a folder that
        // cannot be deleted does not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    // Set in SetUp and kept for TearDown, which deletes this folder with all that is in it.
    std::filesystem::path folder_;
};
// Registered while the file's globals are initialised, before the tests run. Google Test owns the
// environment and deletes it, so it must not be deleted here; the pointer exists just to make the
// call happen, hence maybe_unused.
[[maybe_unused]] const auto* const userDataFolder = ::testing::AddGlobalTestEnvironment(new UserDataFolder);

// Adds lookups and input helpers to the song window fixture. They are static and keep no state, so
// the tests share nothing through them.
class DocumentWindowViewsTest : public SongWindowTest {
protected:
    // Lists the toolbars that are the window's own direct children, hidden ones included, since
    // findChildren does not look at visibility. A toolbar nested in another widget is left out.
    static std::vector<QString> toolbarsOn(QMainWindow& window) {
        std::vector<QString> names;
        for (auto* toolbar : window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            if (toolbar->parentWidget() == &window) names.push_back(toolbar->objectName());
        // The order of the children depends on when each was added; sorted names can be compared
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Looks through toolbars at any depth for the given object name and returns the first settings
    // item among their actions. The result is null both when no toolbar has the name and when the
    // toolbar has no such item, so callers assert on it before use.
    static TeskToolbar::SongViewSettingsItem* settingsItemOn(QMainWindow& window, const QString& toolbarName) {
        for (auto* toolbar : window.findChildren<QToolBar*>()) {
            if (toolbar->objectName() != toolbarName) continue;
            for (auto* action : toolbar->actions())
                if (auto* item = dynamic_cast<TeskToolbar::SongViewSettingsItem*>(action)) return item;
        }
        return nullptr;
    }

    // Picks an entry as a user would. Setting the index from code does not emit activated, which
    // Qt keeps for user choices, so the signal is sent by hand afterwards, when the box already
    // holds the new index.
    static void choose(QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        // findText gives -1 for a text that is not there. A failed assertion leaves just this
        // helper, not the calling test, which goes on with the box unchanged.
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Runs the work waiting on the main queue first, then the Qt events it led to. Work those
    // events put on the queue in turn is left for the next call, so a longer chain needs a second
    // call or a wait.
    static void settle() {
        Platform::drainMainQueue();
        QApplication::processEvents();
    }

};

TEST_F(DocumentWindowViewsTest, TheMusicViewIsTheFirstTabAndFollowsTheSong) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    QWidget* first = window->songViewTabs()->widget(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), "ZOLTSpectrogramViewController");
    ASSERT_NE(window->spectrogramViewController(), nullptr);
    EXPECT_EQ(window->spectrogramViewController()->view(), first);
    // The window opened with the player, before the analysis had a spectrogram:
    // the music view took the document's when it came.
    ASSERT_NE(document_->spectrogram(), nullptr);
    const auto children = first->findChildren<QWidget*>();
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [](QWidget* child) {
        return dynamic_cast<TeskMusicView::TeskMetalSpectrogramView*>(child) != nullptr;
    }));
    // The zoom level is optional; it must be known to hold a value before the next line
    // dereferences it.
    ASSERT_TRUE(window->spectrogramViewController()->zoomLevel().has_value());
    EXPECT_GT(*window->spectrogramViewController()->zoomLevel(), 0);

    // The document's mode numbers are not tab indices: mode 1 is tab 0 and mode 2 is tab 1.
    document_->userDidChangeSongViewMode(1);
    QApplication::processEvents();
    EXPECT_EQ(window->currentSongViewTab(), 0);
    document_->userDidChangeSongViewMode(2);
    QApplication::processEvents();
    EXPECT_EQ(window->currentSongViewTab(), 1);
}

// Bar steps have two meanings, and the test goes through both: with the music view showing and a
// chord selected they move the selection and leave the song where it is; without either condition
// they move the song.
TEST_F(DocumentWindowViewsTest, RewindAndFastForwardStepTheSelectedChordWhileTheMusicViewShows) {
    using Command = TeskRemoteControl::TeskRemoteCommand;
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    document_->userDidChangeSongViewMode(1);
    settle();
    auto storage = document_->noteEntryStorage();
    std::vector<std::shared_ptr<TeskChordEntry>> added;
    for (auto [seconds, name] : std::vector<std::pair<double, const char*>>{{0.5, "C"}, {1.5, "F"}, {2.5, "G"}, {3.5, "Am"}}) {
        auto entry = storage->newChordEntry();
        // Locations are in frames, at 44100 to the second here: 0.5 s becomes 22050 and 1.5 s
        // becomes 66150.
        entry->setLocation(std::int64_t(seconds * 44100));
        entry->setChord(ZChord::chordWithString(name));
        added.push_back(entry);
    }
    storage->addChordEntriesFromArray(added);
    // Read after the four are added, because the storage may hold other chords as well. Positions
    // are therefore looked up in this list and not taken from the order in which the entries were
    // made.
    const auto chords = storage->chordEntries();
    const auto indexOf = [&](const std::shared_ptr<TeskChordEntry>& entry) {
        return int(std::find(chords.begin(), chords.end(), entry) - chords.begin());
    };
    Tavrin::CollectionView* strip = nullptr;
    for (auto* view : window->findChildren<Tavrin::CollectionView*>())
        if (view->accessibleName() == "chord entries") strip = view;
    ASSERT_NE(strip, nullptr);
    // The strip catches up with the storage in its own time. Until it has an item for each chord,
    // its item numbers cannot be compared with positions in the list.
    ASSERT_TRUE(TestSupport::waitFor([&] { return strip->numberOfItems(0) == int(chords.size()); }));
    // The position of the selected item, or -1 when nothing is selected.
    const auto selected = [&] {
        const auto& paths = strip->selectionIndexPaths();
        return paths.empty() ? -1 : paths.begin()->item;
    };

    auto playback = document_->playbackController();
    // Starts the song at frame 0, the value the steps below compare with to show that it has not
    // moved.
    playback->seekToFrame(0);
    document_->setSelectedChordEntry(added[1]);
    const int first = indexOf(added[1]);
    ASSERT_EQ(selected(), first);

    // The key bindings' and the toolbar's bar steps, and the document's own actions, all step the chord.
    const struct {
        // Each step builds on the one before, so their order matters. If the starting chord is
        // item 1, the selection goes 2, 3, 2 and back to 1: both ways forward first, then both
        // ways back.
        const char* how;
        std::function<void()> send;
        int selectedAfter;
    } steps[] = {
        {"next bar command", [&] { document_->executeRemoteCommand(Command::GoToNext{Command::NavigableEntry::bar}); }, first + 1},
        {"fast forward", [&] { document_->fastForward(); }, first + 2},
        {"previous bar command", [&] { document_->executeRemoteCommand(Command::GoToPrevious{Command::NavigableEntry::bar}); }, first + 1},
        {"rewind", [&] { document_->rewind(); }, first},
    };
    for (const auto& step : steps) {
        step.send();
        settle();
        EXPECT_EQ(selected(), step.selectedAfter) << step.how;
        EXPECT_EQ(playback->currentFrame(), 0) << step.how << ": the song stays";
    }

    // On another tab the chord is out of sight: the song moves by a bar.
    document_->userDidChangeSongViewMode(2);
    settle();
    document_->executeRemoteCommand(Command::GoToNext{Command::NavigableEntry::bar});
    settle();
    EXPECT_GT(playback->currentFrame(), 0);
    // The selection is kept while the other tab shows; it is just not what the step acts on.
    EXPECT_EQ(selected(), first);

    // Back on the music view with no chord selected, the song moves too.
    document_->userDidChangeSongViewMode(1);
    settle();
    document_->setSelectedChordEntry(nullptr);
    ASSERT_EQ(selected(), -1);
    // The bar step on the other tab has already moved the song, so the comparison is with the
    // present frame and not with 0.
    const auto before = playback->currentFrame();
    document_->fastForward();
    settle();
    EXPECT_GT(playback->currentFrame(), before);
}

// Checks that a change of mode swaps one toolbar for another: besides the song's information there
// must be exactly one toolbar on the window, the one of the current mode.
TEST_F(DocumentWindowViewsTest, TheToolbarOfTheSongViewFollowsTheMode) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->windowToolbars(), nullptr);
    // Mode 0 comes last although the window opens with its toolbar, so that toolbar is also
    // checked after it has been taken away and put back.
    const std::vector<std::pair<std::int64_t, QString>> cases = {
        {1, "TabbingToolbar"}, {2, "StructureToolbar"}, {3, "ChordsToolbar"}, {0, "PracticeToolbar"}};
    EXPECT_EQ(toolbarsOn(*window), (std::vector<QString>{"PracticeToolbar", "songInformationToolbar"}));
    // Each song view's toolbar has the row below the song's information, also
    // after a round trip through the other views.
    auto* information = window->findChild<QToolBar*>("songInformationToolbar");
    ASSERT_NE(information, nullptr);
    // True when the toolbar exists, starts a new row and lies under the information row. QRect's
    // bottom is the last row of pixels inside it: a bar 30 high at the top ends at 29 and the next
    // can start at 30, which passes.
    auto below = [&](const QString& name) {
        auto* toolbar = window->findChild<QToolBar*>(name);
        return toolbar && window->toolBarBreak(toolbar) && toolbar->geometry().top() >= information->geometry().bottom();
    };
    EXPECT_TRUE(below("PracticeToolbar"));
    for (const auto& [mode, name] : cases) {
        document_->userDidChangeSongViewMode(mode);
        QApplication::processEvents();
        std::vector<QString> expected{name, "songInformationToolbar"};
        // Sorted the same way as the names from toolbarsOn, so the two lists match whatever the
        // toolbar is called.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(toolbarsOn(*window), expected) << "mode " << mode;
        EXPECT_TRUE(below(name)) << "mode " << mode;
    }
}

TEST_F(DocumentWindowViewsTest, TheStructureTabHostsTheSongStructureEditorWithTheSongsSections) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    document_->userDidChangeSongViewMode(2);
    QApplication::processEvents();
    QWidget* tab = window->songViewTabs()->currentWidget();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->objectName(), "songStructureEditor");
    auto* editor = tab->findChild<TeskSongStructure::SongStructureView*>();
    ASSERT_NE(editor, nullptr);
    // The analysed song has bars, so the editor shows them rather than its placeholder.
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            // The wait has to run Qt events itself, so that widgets can take in what the main
            // queue delivers. If the placeholder is still there after thirty seconds, the
            // assertion fails.
            QApplication::processEvents();
            return !editor->showsPlaceholder();
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(editor->sectionViews().empty());
}

TEST_F(DocumentWindowViewsTest, TheChordsTabHostsTheChordSheetWithTheSongsBars) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    document_->userDidChangeSongViewMode(3);
    QApplication::processEvents();
    QWidget* tab = window->songViewTabs()->currentWidget();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->objectName(), "chordSheet");
    auto* sheet = tab->findChild<TeskSongStructure::ChordsView*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return !sheet->showsPlaceholder();
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(sheet->sectionViews().empty());
}

// Behind the music view of a shown window the chord sheet is not built again at
// each change of the chords (an hour's bars held the window up at the analysis's
// end); it catches up as it shows.
TEST_F(DocumentWindowViewsTest, TheChordSheetBehindAnotherViewIsBuiltWhenItShows) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    // A child counts as visible only when its window is shown too. Without this the sheet would be
    // invisible in the chords mode as well, and the last part of the test could not pass.
    window->show();
    settle();
    // Found by its class: the sheet declares no meta-object of its own.
    TeskSongStructure::ChordsView* sheet = nullptr;
    for (auto* widget : window->findChildren<QWidget*>())
        if (!sheet) sheet = dynamic_cast<TeskSongStructure::ChordsView*>(widget);
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(sheet->isVisible());
    // The first section's widget stands for one build of the sheet: the same widget means it was
    // not built again, another one means it was. Null means that it has no sections yet.
    const auto firstSection = [sheet]() -> QWidget* {
        return sheet->sectionViews().empty() ? nullptr : sheet->sectionViews().front();
    };
    // What it built before its window showed (if anything).
    const QPointer<QWidget> built = firstSection();

    const auto storage = document_->noteEntryStorage();
    ASSERT_FALSE(storage->beatEntries().empty());
    auto chord = storage->newChordEntry();
    chord->setChord(ZChord::chordWithString("F#m"));
    chord->setLocation(storage->beatEntries()[1]->location());
    storage->addChordEntriesFromArray({chord});
    // Settled twice, so that a rebuild set off in a second round would be caught as well.
    settle();
    settle();
    EXPECT_EQ(firstSection(), built.data()) << "built again while hidden";

    document_->userDidChangeSongViewMode(3);
    settle();
    settle();
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_FALSE(sheet->sectionViews().empty());
    // Holds in both cases: if a section existed before, its replacement differs from it, and if
    // none did, the new one differs from null.
    EXPECT_NE(firstSection(), built.data()) << "not built as it showed";
    EXPECT_FALSE(sheet->showsPlaceholder());
}

// The two ways of opening exclude each other: with the heads-up display there is no toolbar object
// and no toolbar widget on the window.
TEST_F(DocumentWindowViewsTest, TheHeadsUpDisplayTakesTheHeadsUpAreaInsteadOfTheToolbars) {
    auto* window = openSong(true);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->usesHeadsUpDisplay());
    QWidget* hud = window->headsUpDisplayView();
    ASSERT_NE(hud, nullptr);
    // The library's panel, not the window's empty stand-in.
    EXPECT_FALSE(hud->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(window->windowToolbars(), nullptr);
    EXPECT_TRUE(toolbarsOn(*window).empty());
}

TEST_F(DocumentWindowViewsTest, TheInstrumentPanelOffersTheUsersOwnInstruments) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    auto* item = settingsItemOn(*window, "PracticeToolbar");
    ASSERT_NE(item, nullptr);
    // The popover is asked for only after presenting and settling; the panel inside it is then
    // reached through its content view controller.
    item->present();
    settle();
    ASSERT_NE(item->popover(), nullptr);
    auto* panel = dynamic_cast<TeskToolbar::NoteSettingsViewController*>(item->popover()->contentViewController().get());
    ASSERT_NE(panel, nullptr);
    // The bundled instruments first, the user's after them.
    auto* type = panel->typePopUp();
    // "Guitar" has to be the first entry and the user's instrument the last, which takes at least
    // two.
    ASSERT_GE(type->count(), 2);
    EXPECT_EQ(type->findText("Guitar"), 0);
    EXPECT_EQ(type->itemText(type->count() - 1), "Tenor Banjo");

    choose(type, "Tenor Banjo");
    settle();
    // Two tunings, "Standard" and "Irish", as in the user's file; the list must have been refilled
    // for the new instrument.
    EXPECT_EQ(panel->tuningPopUp()->count(), 2);
    choose(panel->tuningPopUp(), "Irish");
    settle();
    // The tool tip carries the tuning's noteString from the file.
    EXPECT_EQ(panel->tuningPopUp()->toolTip(), "GDAE");
    // The file lists None and 1 to 4, which makes five entries. The panel words them as frets, so
    // "3" is picked as "3rd Fret" and reaches the song as the number 3.
    ASSERT_EQ(panel->capoPopUp()->count(), 5);
    choose(panel->capoPopUp(), "3rd Fret");
    settle();
    const auto description = document_->noteEntryStorage()->instrumentDescription();
    EXPECT_EQ(description.instrumentName(), "Tenor Banjo");
    EXPECT_EQ(description.tuning().name(), "Irish");
    EXPECT_EQ(description.tuning().capo(), 3);
    item->popover()->close();
}

TEST_F(DocumentWindowViewsTest, TheChordsSettingsItemOpensTheChordViewSettingsOverTheSong) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    document_->userDidChangeSongViewMode(3);
    QApplication::processEvents();
    auto* item = settingsItemOn(*window, "ChordsToolbar");
    ASSERT_NE(item, nullptr);
    // Set before the form is presented, so it opens on "Chord Names" and has no instrument rows
    // yet.
    document_->setChordsDisplay(1);
    item->present();
    settle();
    ASSERT_NE(item->popover(), nullptr);
    EXPECT_EQ(item->popover()->behavior(), Tavrin::Popover::Behavior::semitransient);
    auto* form = dynamic_cast<TeskEditors::ChordsViewSettingsView*>(item->popover()->contentViewController()->view());
    ASSERT_NE(form, nullptr);
    ASSERT_NE(item->watchdog(), nullptr);
    EXPECT_EQ(form->displayPicker()->currentText(), "Chord Names");
    // There is no instrument picker in this display. It comes with the chord boxes, so the form
    // must be asked for it again after the change and not be read from an earlier pointer.
    EXPECT_EQ(form->instrumentPicker(), nullptr);

    // Chord boxes: the document's display changes and the form grows by the instrument rows.
    const int before = form->sizeHint().height();
    choose(form->displayPicker(), "Chord Boxes");
    ASSERT_TRUE(TestSupport::waitFor([&] {
        settle();
        return document_->chordsDisplay() == 2;
    }));
    ASSERT_NE(form->instrumentPicker(), nullptr);
    EXPECT_GT(form->sizeHint().height(), before);
    // The popover follows the form's new height after a delay. Its content size is optional, so it
    // is tested before the height is read.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        settle();
        return item->popover()->contentSize() && item->popover()->contentSize()->height >= form->sizeHint().height();
    }));

    // The user's instrument is offered here too and reaches the song.
    const int banjo = form->instrumentPicker()->findText("Tenor Banjo");
    ASSERT_EQ(banjo, form->instrumentPicker()->count() - 1);
    choose(form->instrumentPicker(), "Tenor Banjo");
    settle();
    // Asked for after the instrument is chosen, since the capo choices belong to that instrument.
    ASSERT_NE(form->capoPicker(), nullptr);
    choose(form->capoPicker(), "2nd Fret");
    form->leftHandedCheckbox()->setChecked(true);
    ASSERT_TRUE(TestSupport::waitFor([&] {
        settle();
        return document_->leftHandedChords();
    }));
    const auto description = document_->noteEntryStorage()->instrumentDescription();
    // The tuning was not touched, so it is the first one in the user's file; just the capo was
    // changed, to 2.
    EXPECT_EQ(description.instrumentName(), "Tenor Banjo");
    EXPECT_EQ(description.tuning().name(), "Standard");
    EXPECT_EQ(description.tuning().capo(), 2);

    // The layout goes to the defaults the chord sheet follows.
    choose(form->layoutPicker(), "Full Width");
    EXPECT_EQ(defaults()->stringForKey(TeskSongStructure::kChordsViewLayoutStrategyKey),
              std::string(TeskSongStructure::rawValue(TeskSongStructure::allBarsOfChordsStrategies[1])));

    item->popover()->close();
    settle();
    // The watchdog lives as long as the popover is open: it was there after presenting and must be
    // gone once the popover has closed.
    EXPECT_EQ(item->watchdog(), nullptr);
}

}  // namespace


TEST_F(DocumentWindowViewsTest, EachSongViewShowsItsStripsWithOneMenu) {
    auto* window = openSong(true);
    ASSERT_NE(window, nullptr);
    QWidget* hud = window->headsUpDisplayView();
    auto* title = hud->findChild<QLabel*>("controlStripSelection");
    ASSERT_NE(title, nullptr);
    // Searched afresh at each call, because a switch of view may replace the menu; an old one left
    // behind would show up as a second.
    auto menus = [&] { return hud->findChildren<QMenu*>(); };

    // Nothing remembered yet. A switch keeps the strip shown when the new
    // view has it; otherwise the new view shows the one it remembers.
    struct Step {
        // The rows form one sequence, each starting from the state the last one left. "KEY",
        // picked in mode 3, stays on going to mode 1; mode 2 then returns to "SECTIONS", picked
        // there earlier; and after "BARS" is picked in mode 2, mode 3 comes back to "KEY".
        std::int64_t mode;
        const char* choose;  // a strip picked from the menu once the view shows
        const char* shown;
        qsizetype strips;
    } steps[] = {
        {0, nullptr, "SPEED", 7},    {2, nullptr, "SPEED", 4},   {2, "sections", "SECTIONS", 4},
        {3, nullptr, "SPEED", 3},    {3, "key", "KEY", 3},       {1, nullptr, "KEY", 7},
        {2, nullptr, "SECTIONS", 4}, {0, nullptr, "KEY", 7},     {2, "bars", "BARS", 4},
        {3, nullptr, "KEY", 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.mode) + " " + step.shown);
        document_->userDidChangeSongViewMode(step.mode);
        settle();
        if (step.choose) {
            ASSERT_EQ(menus().size(), 1);
            // The action is found by its object name, in small letters, and not by the text the
            // user sees.
            auto* item = menus().front()->findChild<QAction*>(step.choose);
            ASSERT_NE(item, nullptr);
            item->trigger();
            settle();
        }
        EXPECT_EQ(title->text().toStdString(), step.shown);
        // One menu for the strips of this view, the shown one checked.
        ASSERT_EQ(menus().size(), 1);
        const auto items = menus().front()->actions();
        ASSERT_EQ(items.size(), step.strips);
        // The title is in capitals and the item's text may go on after the strip's name, so the
        // start of the text in capitals is compared. Checking every item shows both that the shown
        // strip is checked and that no other is.
        for (auto* item : items)
            EXPECT_EQ(item->isChecked(), item->text().toUpper().startsWith(title->text())) << item->text().toStdString();
    }
}

TEST_F(DocumentWindowViewsTest, TheBarStripsTapSheetWorksThroughTheEditorsBridges) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    auto controller = document_->playbackController();
    ASSERT_NE(controller, nullptr);
    // Starts with no storage and no playback control. The control sets are made from it first and
    // the roles filled in later, which shows that the buttons follow the roles as they change.
    HeadsUpDisplayRoles roles;
    auto sets = makeHeadsUpDisplayControlSets(roles, defaults(), TeskWindowViews::headsUpDisplayTapBeatsBridges());
    using BarsItem = ControlStripItemViewController<ModifyBeatsControls::ViewModel>;
    auto bars = std::dynamic_pointer_cast<BarsItem>(sets.bars);
    ASSERT_TRUE(bars);
    // The view needs a shown window of its own here, so that its button can be clicked and its
    // state is that of a visible control.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(bars->view());
    host.resize(420, 90);
    host.show();
    settle();
    auto* record = bars->buttons().front();
    EXPECT_EQ(record->objectName().toStdString(), "record bars");
    EXPECT_FALSE(record->isEnabled()) << "no document";
    roles.noteEntryStorage.set(document_->noteEntryStorage());
    roles.playbackControl.set(controller);
    settle();
    EXPECT_TRUE(record->isEnabled());
    controller->startFilePlaying();
    settle();
    EXPECT_FALSE(record->isEnabled()) << "only while stopped";
    controller->stopFilePlaying();
    settle();
    // A click on a disabled button has no effect, so this must hold before the mouse is used.
    ASSERT_TRUE(record->isEnabled());
    // The sheet takes the playback position at the click as the start of the recording, so the
    // seek comes first.
    controller->seekToFrame(44100);
    QTest::mouseClick(record, Qt::LeftButton);
    settle();
    auto& model = *bars->viewModel();
    ASSERT_TRUE(model.presentedViewController());
    ASSERT_TRUE(model.tapBeatsController());
    // A reference to a model held by the tap controller, so everything read from it comes before
    // the dismissal below.
    const auto& sheet = *model.tapBeatsController()->model();
    EXPECT_EQ(sheet.recordingStartLocation(), 44100);
    // The editors' bridge answers the song's own waveform and bars.
    EXPECT_EQ(sheet.waveform().size(), 1024u);
    EXPECT_EQ(sheet.waveformSampleLength(), controller->totalFrames());
    EXPECT_TRUE(model.presentedViewController()->view()->isVisible());
    model.dismissTapBeatsView();
    settle();
    EXPECT_FALSE(model.presentedViewController());
    model.dismissTapBeatsView();  // a second dismissal does nothing
    EXPECT_FALSE(bars->buttons()[1]->isEnabled()) << "no editor: no bar to edit";
}

TEST_F(DocumentWindowViewsTest, TheMenuBarsControlStripMenuListsTheHeadsUpDisplaysStrips) {
    QPointer<QMenu> strips;
    // Must be set before openSong, because the window's menu bar is filled as it opens. Until then
    // the pointer is null, which the wait further down allows for.
    populateMenuBar = [&](QMenuBar* bar) {
        strips = bar->addMenu("View")->addMenu("Control Strip");
        strips->setObjectName("controlStripMenu");
    };
    auto* window = openSong(true);
    ASSERT_NE(window, nullptr);
    window->show();
    // Each showing fills the menu anew: the checked item's title.
    const auto checked = [&]() -> QString {
        Q_EMIT strips->aboutToShow();
        for (auto* action : strips->actions())
            if (action->isChecked()) return action->text();
        return {};
    };
    ASSERT_TRUE(TestSupport::waitFor([&] { return strips && !checked().isEmpty(); }));
    const QString before = checked();
    const int count = int(strips->actions().size());
    ASSERT_GE(count, 2);
    // Ends on the last item that is not the checked one, so triggering it has to change the strip.
    QAction* other = nullptr;
    for (auto* action : strips->actions())
        if (action->text() != before) other = action;
    ASSERT_NE(other, nullptr);
    // Copied before the trigger, since the action may be gone once the menu has been filled again.
    const QString chosen = other->text();
    other->trigger();
    QApplication::processEvents();
    EXPECT_EQ(checked(), chosen);
    EXPECT_EQ(int(strips->actions().size()), count) << "the menu is filled anew, not added to";
    // With the menu filled, the strip keys still choose: Alt+1 takes the first strip.
    window->activateWindow();
    // Qt hands a key shortcut only to the active window, so the window is made active before the
    // keys are sent.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_1, Qt::AltModifier);
    QApplication::processEvents();
    // A menu text can carry its key after a tab; section 0 is the strip's name alone.
    EXPECT_EQ(checked().section('\t', 0, 0), strips->actions().front()->text().section('\t', 0, 0));
    // Two keys are tried because the strip of one may already be showing; whichever strip that is,
    // at least one of the two has to change it.
    QTest::keyClick(window, Qt::Key_2, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(checked().section('\t', 0, 0), strips->actions()[1]->text().section('\t', 0, 0));
}
