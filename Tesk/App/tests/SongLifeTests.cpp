// How a song is let go in the running application, driven with real keys and
// clicks: closing the window of a song made from a recording asks first,
// quitting with an autosave that cannot be written offers a way out, and the
// bindings file is never lost: a damaged one or a folder in its place is kept
// aside and named to the user once, a first start leaves the user's own, and
// edits that cannot be saved are told and kept for a later save. Each test
// starts the application again over the same folders to see what the next
// start finds. And the loop of a region placed but not picked plays, and so
// does every Play after it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>


#include "../../Document/tests/DocumentTestSupport.h"
#include "TestSupport/FileSizeLimit.h"
#include "RunningTeskTest.h"
#include "Platform/FileSystem.h"
#include "TeskAppController.h"
#include "TeskApplication.h"
#include "TeskComposition.h"
#include "TeskDocumentController.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "TeskRemoteControlGlue.h"
#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"
#include "TeskRemoteControlQt/BindingViews.h"

namespace {

using namespace DocumentTests;

class SongLifeTest : public RunningTeskTest {
protected:
    void TearDown() override {
        stopApplication();
        RunningTeskTest::TearDown();
    }

    void stopApplication() {
        if (!app_) return;
        for (const auto& document : app_->documentController()->documents())
            if (auto song = std::dynamic_pointer_cast<TeskDocument>(document)) finish(song);
        QApplication::closeAllWindows();
        settle();
        releaseApplication();
        settle();
    }

    // The next start over the same folders and settings.
    void startAgain(const QStringList& files = {}) {
        stopApplication();
        app_ = makeTeskApplication(defaults());
        ASSERT_TRUE(app_->launch(files));
        settle();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            Platform::drainMainQueue();
            QApplication::processEvents();
        }
    }

    std::vector<std::shared_ptr<TeskDocument>> songs() const {
        std::vector<std::shared_ptr<TeskDocument>> result;
        for (const auto& document : app_->documentController()->documents())
            if (auto song = std::dynamic_pointer_cast<TeskDocument>(document); song && song->audioFileURL())
                result.push_back(song);
        return result;
    }

    // The song's document window, made active as a click on it would.
    QMainWindow* windowOf(const std::shared_ptr<TeskDocument>& song) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || top->objectName() != "TeskDocumentWindow") continue;
            if (top->property("teskDocument").value<void*>() != song.get()) continue;
            top->activateWindow();
            QApplication::setActiveWindow(top);
            return qobject_cast<QMainWindow*>(top);
        }
        return nullptr;
    }

    // Launches with the recordings and waits until each shows in its window.
    bool openRecordings(const std::vector<fs::path>& audio) {
        QStringList files;
        for (const auto& file : audio) files << QString::fromStdString(file.string());
        if (!app_->launch(files)) return false;
        return Platform::mainQueue().drainUntil(
            [&] {
                const auto open = songs();
                return open.size() == audio.size() && std::all_of(open.begin(), open.end(), [&](const auto& song) {
                           return song->playbackController() && windowOf(song);
                       });
            },
            std::chrono::seconds(60));
    }

    // A real key press to the window's focus, once the window is the active one
    // (the menus' shortcuts act on the song of the active window).
    void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(window, nullptr);
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return QApplication::activeWindow() == window; },
                                                     std::chrono::seconds(10)));
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, key, modifiers);
        settle();
    }

    // Ctrl+Shift+M drops a marker at the playhead: an edit, made as a user makes it.
    void edit(const std::shared_ptr<TeskDocument>& song) {
        const auto markers = song->noteEntryStorage()->markerEntries().size();
        press(windowOf(song), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(Platform::mainQueue().drainUntil(
            [&] { return song->noteEntryStorage()->markerEntries().size() == markers + 1; }, std::chrono::seconds(10)));
        EXPECT_TRUE(song->hasChangesToAskAbout());
    }

    static QMessageBox* visibleQuestion(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* box : top->findChildren<QMessageBox*>(name))
                if (box->isVisible()) return box;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->objectName() == name) return box;
        return nullptr;
    }

    static QMessageBox* waitForQuestion(const char* name) {
        QMessageBox* box = nullptr;
        Platform::mainQueue().drainUntil([&] { return (box = visibleQuestion(name)) != nullptr; }, std::chrono::seconds(10));
        return box;
    }

    static void click(QMessageBox* box, const char* button) {
        auto* target = box->findChild<QAbstractButton*>(button);
        ASSERT_NE(target, nullptr) << button;
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
    }

    fs::path autosaveFolder() const { return folder() / "data" / "tesk" / "Autosave Information"; }

    static constexpr const char* initializationStatusKey = "TeskRemoteControlBindingsInitializationStatus";
    static fs::path bindingsFile() { return Platform::applicationSupportDirectory() / "commands.teskremote"; }
    TeskRemoteControl::TeskRemoteCommandDispatcher* dispatcher() const {
        return app_->remoteControl()->remoteController()->dispatcher().get();
    }
    std::size_t savedKeyboardBindings() const {
        auto saved = TeskRemoteControl::TeskRemoteControlBindingsStorageClient::live(bindingsFile().parent_path()).load();
        EXPECT_TRUE(saved.ok()) << saved.error().debugDescription();
        if (!saved.ok()) return 0;
        return std::size_t(std::count_if(saved->begin(), saved->end(), [](const auto& b) { return b.asKeyboard() != nullptr; }));
    }

    // Opens the remote-control configuration window from the application's
    // menu command; clicks the first keyboard binding and presses Delete.
    void deleteFirstKeyboardBinding() {
        app_->appController().validateMenuItems();
        QAction* show = app_->appController().action("showPlaybackCommandEditorWindow");
        ASSERT_TRUE(show && show->isEnabled());
        show->trigger();
        settle();
        TeskRemoteControlQt::RemoteControlConfigurationWindow* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<TeskRemoteControlQt::RemoteControlConfigurationWindow*>(top); found && found->isVisible())
                window = found;
        ASSERT_NE(window, nullptr);
        QApplication::setActiveWindow(window);
        QListView* list = window->content()->keyboardPage()->list();
        ASSERT_TRUE(list->isVisible());
        ASSERT_GT(list->model()->rowCount(), 0);
        const auto before = dispatcher()->keyboardBindings().size();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QTest::keyClick(list, Qt::Key_Delete);
        ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return dispatcher()->keyboardBindings().size() == before - 1; },
                                                     std::chrono::seconds(5)));
    }

    std::size_t autosavedCopies() const {
        std::error_code ec;
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(autosaveFolder(), ec)) count += entry.path().extension() == ".teskbundle";
        return count;
    }

};

TEST_F(SongLifeTest, ClosingTheWindowOfASongFromARecordingAsksAndEachAnswerDoesWhatItSays) {
    const auto kept = song(6, "kept.wav"), dropped = song(6, "dropped.wav");
    ASSERT_TRUE(openRecordings({kept, dropped}));
    for (const auto& song : songs()) edit(song);
    // What the songs hold so far is autosaved, as it would be after a few seconds.
    for (const auto& song : songs()) ASSERT_TRUE(song->autosave().ok());
    ASSERT_EQ(autosavedCopies(), 2u);
    auto keptSong = app_->documentController()->documentForURL(kept);
    auto droppedSong = std::dynamic_pointer_cast<TeskDocument>(app_->documentController()->documentForURL(dropped));
    ASSERT_TRUE(keptSong && droppedSong);

    // Ctrl+W asks; Cancel keeps the song and its window as they are.
    press(windowOf(droppedSong), Qt::Key_W, Qt::ControlModifier);
    QMessageBox* question = waitForQuestion("closeSongQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_NE(question->text().indexOf("dropped"), -1) << question->text().toStdString();
    EXPECT_EQ(question->parentWidget(), windowOf(droppedSong)) << "the question belongs to the song's window";
    click(question, "cancelButton");
    EXPECT_FALSE(droppedSong->isClosed());
    EXPECT_NE(windowOf(droppedSong), nullptr);
    EXPECT_TRUE(droppedSong->hasChangesToAskAbout());

    // Close Without Saving: the window goes, and so does the autosaved copy.
    press(windowOf(droppedSong), Qt::Key_W, Qt::ControlModifier);
    question = waitForQuestion("closeSongQuestion");
    ASSERT_NE(question, nullptr);
    click(question, "closeWithoutSavingButton");
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return droppedSong->isClosed(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(windowOf(droppedSong), nullptr);
    EXPECT_EQ(autosavedCopies(), 1u);

    // Save…: the package goes where the save panel says, then the window closes.
    const fs::path package = folder() / "Kept Song.teskbundle";
    answerSavePanelWith(package);
    press(windowOf(std::dynamic_pointer_cast<TeskDocument>(keptSong)), Qt::Key_W, Qt::ControlModifier);
    question = waitForQuestion("closeSongQuestion");
    ASSERT_NE(question, nullptr);
    click(question, "saveButton");
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return keptSong->isClosed(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(fs::exists(package / TeskDocumentMember::root));
    EXPECT_EQ(autosavedCopies(), 0u) << "a saved song keeps no autosaved copy";
    const auto recent = app_->documentController()->recentDocumentURLs();
    EXPECT_NE(std::find(recent.begin(), recent.end(), package), recent.end());

    // Neither comes back at the next start.
    startAgain();
    EXPECT_TRUE(songs().empty());
}

TEST_F(SongLifeTest, QuittingWhenTheAutosaveCannotBeWrittenOffersAWayOut) {
    // A file where the autosave folder should be: no copy can be made there.
    fs::create_directories(autosaveFolder().parent_path());
    writeFile(autosaveFolder(), "not a folder");
    const auto first = song(6, "first.wav"), second = song(6, "second.wav");
    ASSERT_TRUE(openRecordings({first, second}));
    // A few seconds after opening, each song's window says once that it could
    // not be autosaved; the user reads it and goes on.
    for (const auto& song : songs()) {
        QMessageBox* failure = nullptr;
        ASSERT_TRUE(Platform::mainQueue().drainUntil(
            [&] {
                for (auto* box : windowOf(song)->findChildren<QMessageBox*>("errorSheet"))
                    if (box->isVisible() && box->text().contains("autosave")) failure = box;
                return failure != nullptr;
            },
            std::chrono::seconds(60)));
        click(failure, "okButton");
        settle();
    }
    for (const auto& song : songs()) edit(song);
    auto front = songs().front();
    QMainWindow* window = windowOf(front);
    ASSERT_NE(window, nullptr);

    // Ctrl+Q asks about the front song and names what went wrong; Cancel stays.
    press(window, Qt::Key_Q, Qt::ControlModifier);
    QMessageBox* question = waitForQuestion("autosaveFailedQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_NE(question->text().indexOf(QString::fromStdString(front->displayName())), -1) << question->text().toStdString();
    EXPECT_NE(question->informativeText().indexOf("Autosave Information"), -1) << question->informativeText().toStdString();
    click(question, "cancelButton");
    EXPECT_EQ(songs().size(), 2u);
    EXPECT_EQ(visibleQuestion("autosaveFailedQuestion"), nullptr);

    // Again: Save As… puts the front song elsewhere; the other one is asked
    // about next and let go with Quit Anyway; the application quits.
    const fs::path package = folder() / "Saved Elsewhere.teskbundle";
    answerSavePanelWith(package);
    press(windowOf(front), Qt::Key_Q, Qt::ControlModifier);
    question = waitForQuestion("autosaveFailedQuestion");
    ASSERT_NE(question, nullptr);
    click(question, "saveAsButton");
    question = waitForQuestion("autosaveFailedQuestion");
    ASSERT_NE(question, nullptr) << "the second song asks too";
    EXPECT_EQ(question->text().indexOf(QString::fromStdString(front->displayName())), -1) << question->text().toStdString();
    click(question, "quitAnywayButton");
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return app_->documentController()->documentCount() == 0; },
                                                 std::chrono::seconds(30)));
    EXPECT_TRUE(fs::exists(package / TeskDocumentMember::root));
    EXPECT_TRUE(fs::is_regular_file(autosaveFolder())) << "nothing was written over the file";

    // The next start brings back the saved song only, from its package.
    startAgain();
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return songs().size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(songs().front()->fileURL(), package);
}

// A quit whose autosave fails on a full disk (the file-size limit stands in
// for it: no mounting here) asks about the song by the name its window shows,
// says where and why the copy could not be written, without the names of the
// files the autosave writes, and gives its advice once.
TEST_F(SongLifeTest, TheFailedAutosaveQuestionNamesTheSongAndAdvisesOnce) {
    const auto audio = song(6, "Known Name.wav");
    ASSERT_TRUE(openRecordings({audio}));
    auto front = songs().front();
    waitForAnalysis(front);
    edit(front);
    QMainWindow* window = windowOf(front);
    ASSERT_NE(window, nullptr);

    {
        const TestSupport::ScopedFileSizeLimit full(0);
        press(window, Qt::Key_Q, Qt::ControlModifier);
    }

    QMessageBox* question = waitForQuestion("autosaveFailedQuestion");
    ASSERT_NE(question, nullptr);
    const QString text = question->text(), informative = question->informativeText();
    SCOPED_TRACE(text.toStdString() + " / " + informative.toStdString());
    EXPECT_TRUE(text.contains(QString::fromStdString(front->displayName())));
    EXPECT_EQ(front->displayName(), "Known Name");
    EXPECT_TRUE(informative.contains(QString::fromStdString(autosaveFolder().string()))) << "where";
    EXPECT_TRUE(informative.contains("File too large")) << "why, as the system says it";
    for (const char* written : {".teskbundle", "root.dat", ".tmp"}) EXPECT_FALSE(informative.contains(written)) << written;
    EXPECT_EQ(informative.count("another place"), 1) << "the advice once";
    click(question, "cancelButton");
    EXPECT_EQ(songs().size(), 1u);
}

// Control ▸ Loop (Ctrl+L) over a region placed ahead of the playhead and not
// picked, then Loop again, then Play (Ctrl+Return), and again: each start plays
// on (at the device's real rate) well past the first few buffers.
TEST_F(SongLifeTest, TheLoopOfARegionNotPickedAndEveryPlayAfterItPlayOn) {
    const auto audio = song(12, "loop.wav");
    ASSERT_TRUE(openRecordings({audio}));
    auto front = songs().front();
    waitForAnalysis(front);
    settle();
    QMainWindow* window = windowOf(front);
    ASSERT_NE(window, nullptr);
    auto playback = front->playbackController();
    // The region goes around the second bar, the playhead back to the start.
    press(window, Qt::Key_Right, Qt::ControlModifier);
    auto* place = window->findChild<QWidget*>("TeskRegionsItemGroup.place");
    ASSERT_NE(place, nullptr);
    QTest::mouseClick(place, Qt::LeftButton, Qt::NoModifier, place->rect().center());
    settle();
    ASSERT_EQ(front->noteEntryStorage()->regionEntries().size(), 1u);
    const auto region = front->noteEntryStorage()->regionEntries().front();
    ASSERT_GT(region->location(), 0);
    EXPECT_FALSE(playback->hasActiveRegion()) << "placed, not picked";
    press(window, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(playback->currentFrame(), 0);

    QAction* loop = app_->appController().action("loop");
    ASSERT_NE(loop, nullptr);
    // As the Control menu opens.
    auto loopChecked = [&] {
        app_->appController().validateMenuItems();
        return loop->isChecked();
    };
    // Plays on for most of a second: the frame is well past where it began.
    auto playsOn = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(playback->isPlaying());
        const auto began = std::chrono::steady_clock::now();
        const std::int64_t start = playback->currentFrame();
        std::int64_t travelled = 0;
        while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(700)) {
            settle();
            ASSERT_TRUE(playback->isPlaying()) << "stopped after "
                                               << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - began).count() << " ms";
            travelled = std::max(travelled, std::abs(playback->currentFrame() - start));
        }
        EXPECT_GT(travelled, 10000);
    };

    press(window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(playback->isLooping());
    EXPECT_GE(playback->currentFrame(), region->location()) << "the loop starts at the region";
    playsOn("the loop");
    EXPECT_TRUE(loopChecked());
    press(window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(playback->isPlaying()) << "Loop again turns the loop off";
    EXPECT_FALSE(loopChecked()) << "a stopped song shows no loop";

    for (const char* start : {"the first Play", "the next Play"}) {
        press(window, Qt::Key_Return, Qt::ControlModifier);
        playsOn(start);
        EXPECT_FALSE(playback->isLooping());
        press(window, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(playback->isPlaying());
    }
}

TEST_F(SongLifeTest, ADamagedBindingsFileIsKeptAsideAndTheUserIsToldOnce) {
    const auto support = Platform::applicationSupportDirectory();
    fs::create_directories(support);
    const std::string damaged = "keyDown(space) {\n  togglePlayback()\n}\n\nthis is not a binding\n";
    writeFile(support / "commands.teskremote", damaged);
    // The bindings were set up long ago: no first-time defaults are written over the file.
    (void)Platform::UserDefaults::standardUserDefaults()->setInteger(2, "TeskRemoteControlBindingsInitializationStatus");
    ASSERT_TRUE(app_->launch({}));
    QMessageBox* alert = waitForQuestion("bindingsKeptAsideAlert");
    ASSERT_NE(alert, nullptr);
    const fs::path aside = support / "commands.teskremote.unreadable";
    EXPECT_NE((alert->text() + " " + alert->informativeText()).indexOf(QString::fromStdString(aside.string())), -1)
        << alert->text().toStdString() << " / " << alert->informativeText().toStdString();
    const auto keptBytes = readFile(aside);
    EXPECT_EQ(std::string(keptBytes.begin(), keptBytes.end()), damaged);
    EXPECT_FALSE(app_->remoteControl()->remoteController()->dispatcher()->keyboardBindings().empty()) << "the defaults";
    click(alert, "okButton");
    EXPECT_EQ(visibleQuestion("bindingsKeptAsideAlert"), nullptr);

    // Once: the next start finds no damaged file and says nothing.
    startAgain();
    EXPECT_FALSE(Platform::mainQueue().drainUntil([&] { return visibleQuestion("bindingsKeptAsideAlert") != nullptr; },
                                                  std::chrono::seconds(2)));
    EXPECT_FALSE(app_->remoteControl()->remoteController()->dispatcher()->keyboardBindings().empty());
}

// The user's own bindings file, met by a first start (a settings folder that
// is new, reset, or left behind when the data came from another machine): it
// stays as it is and its keys play.
TEST_F(SongLifeTest, AFirstStartKeepsTheBindingsFileThatIsThere) {
    const fs::path file = bindingsFile();
    fs::create_directories(file.parent_path());
    const std::string mine = "keyDown(command k) {\n  toggleMute(of: song)\n}\n";
    writeFile(file, mine);
    ASSERT_FALSE(Platform::UserDefaults::standardUserDefaults()->objectForKey(initializationStatusKey)) << "no first start yet";
    ASSERT_TRUE(openRecordings({song(6, "mine.wav")}));
    auto front = songs().front();
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return !dispatcher()->keyboardBindings().empty(); },
                                                 std::chrono::seconds(10)));
    press(windowOf(front), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(front->playbackController()->isPlaybackMuted()) << "the user's key";
    const auto kept = readFile(file);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), mine);
    EXPECT_EQ(Platform::UserDefaults::standardUserDefaults()->objectForKey(initializationStatusKey), nlohmann::json(2))
        << "the first start is done";
}

// A folder where the bindings file should be cannot be read: it is kept aside
// whole and named, the defaults play, and edits made in the configuration
// window are saved in a file of their own.
TEST_F(SongLifeTest, AFolderInTheBindingsFilesPlaceIsKeptAsideAndEditsAreSaved) {
    const fs::path file = bindingsFile();
    fs::create_directories(file);
    writeFile(file / "notes.txt", "mine");
    (void)Platform::UserDefaults::standardUserDefaults()->setInteger(2, initializationStatusKey);
    ASSERT_TRUE(app_->launch({}));
    QMessageBox* alert = waitForQuestion("bindingsKeptAsideAlert");
    ASSERT_NE(alert, nullptr) << "the user is told";
    const fs::path aside = file.string() + ".unreadable";
    EXPECT_NE(alert->informativeText().indexOf(QString::fromStdString(aside.string())), -1)
        << alert->informativeText().toStdString();
    const auto notes = readFile(aside / "notes.txt");
    EXPECT_EQ(std::string(notes.begin(), notes.end()), "mine");
    click(alert, "okButton");

    const auto defaults = dispatcher()->keyboardBindings().size();
    ASSERT_GT(defaults, 1u);
    deleteFirstKeyboardBinding();
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return fs::is_regular_file(file); }, std::chrono::seconds(10)));
    EXPECT_EQ(savedKeyboardBindings(), defaults - 1);
}

// Edits that cannot be saved (a folder was put where the bindings file is) are
// told once, with the file and what helps; the folder stays, and the edits are
// kept and saved once it is gone, at the quit at the latest.
TEST_F(SongLifeTest, EditsThatCannotBeSavedAreToldOnceAndSavedLater) {
    const fs::path file = bindingsFile();
    fs::create_directories(file.parent_path());
    writeFile(file, "keyDown(command k) {\n  toggleMute(of: song)\n}\n\nkeyDown(space) {\n  togglePlayback()\n}\n");
    (void)Platform::UserDefaults::standardUserDefaults()->setInteger(2, initializationStatusKey);
    ASSERT_TRUE(app_->launch({}));
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return dispatcher()->keyboardBindings().size() == 2; },
                                                 std::chrono::seconds(10)));
    fs::remove(file);
    fs::create_directory(file);
    writeFile(file / "notes.txt", "mine");

    deleteFirstKeyboardBinding();
    QMessageBox* alert = waitForQuestion("bindingsFileProblemAlert");
    ASSERT_NE(alert, nullptr) << "the user is told";
    const QString told = alert->text() + " " + alert->informativeText();
    EXPECT_NE(told.indexOf(QString::fromStdString(file.string())), -1) << told.toStdString();
    EXPECT_NE(told.indexOf("move it away"), -1) << told.toStdString();
    const auto notes = readFile(file / "notes.txt");
    EXPECT_EQ(std::string(notes.begin(), notes.end()), "mine") << "the folder stays";
    click(alert, "okButton");

    deleteFirstKeyboardBinding();
    EXPECT_FALSE(Platform::mainQueue().drainUntil([&] { return visibleQuestion("bindingsFileProblemAlert") != nullptr; },
                                                  std::chrono::seconds(3)))
        << "once";
    EXPECT_TRUE(dispatcher()->keyboardBindings().empty());

    fs::remove_all(file);
    stopApplication();
    ASSERT_TRUE(fs::is_regular_file(file)) << "saved at the quit";
    EXPECT_EQ(savedKeyboardBindings(), 0u) << "both edits";
}

}  // namespace
