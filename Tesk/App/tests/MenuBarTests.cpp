// The running application's menu bar, walked item by item in the window of a
// song and in the song-drop window: every item is enabled and changes what it
// says (read back from the song, its playback, the windows or a file), or is
// disabled by a rule of the song's validation; no menu is empty.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <typeinfo>

#include "../../Document/tests/DocumentTestSupport.h"
#include "RunningTeskTest.h"
#include "Platform/FileSystem.h"
#include "Platform/UndoManager.h"
#include "Tavrin/DisplayRate.h"
#include "Tesk/MusicView/TeskMusicViewBackgrounds.h"
#include "Tesk/MusicView/TeskNoteEntryContainerView.h"
#include "Tesk/MusicView/TeskPlayheadContainerView.h"
#include "Tesk/MusicView/TeskTabNotationView.h"
#include "Tesk/Window/SongViews.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "TeskAppController.h"
#include "TeskApplication.h"
#include "TeskComposition.h"
#include "TeskDocumentController.h"
#include "TeskFoundation/TeskUserDefaults.h"

namespace {

using namespace DocumentTests;

class RunningApplicationTest : public RunningTeskTest {
protected:
    void SetUp() override {
        RunningTeskTest::SetUp();
        // Modal panels and alerts are answered as a user would, and noted.
        answering_.setInterval(30);
        QObject::connect(&answering_, &QTimer::timeout, [this] { answerModal(); });
        answering_.start();
    }

    void TearDown() override {
        answering_.stop();
        for (const auto& document : app_->documentController()->documents()) {
            if (auto song = std::dynamic_pointer_cast<TeskDocument>(document)) finish(song);
        }
        QApplication::closeAllWindows();
        settle();
        releaseApplication();
        settle();
        RunningTeskTest::TearDown();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            Platform::drainMainQueue();
            QApplication::processEvents();
        }
    }

    // The song's window (else the song-drop window), made active.
    QMainWindow* songWindow() {
        QWidget* found = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || !top->property("teskDocument").isValid()) continue;
            if (!found || top->objectName() == TeskWindow::TeskDocumentWindowIdentifier) found = top;
        }
        if (!found) return nullptr;
        found->activateWindow();
        QApplication::setActiveWindow(found);
        return qobject_cast<QMainWindow*>(found);
    }

    std::shared_ptr<TeskDocument> front() const { return app_->frontDocument(); }

    // Launches with the song and waits for its analysis: its window, or null.
    TeskWindow::TeskDocumentWindowController* openAnalysedSong(const fs::path& audio) {
        if (!app_->launch({QString::fromStdString(audio.string())})) return nullptr;
        if (!Platform::mainQueue().drainUntil([&] { return songWindow() && front() && front()->playbackController(); },
                                              std::chrono::seconds(60)))
            return nullptr;
        waitForAnalysis(front());
        auto* window = dynamic_cast<TeskWindow::TeskDocumentWindowController*>(songWindow());
        return window && window->spectrogramViewController() ? window : nullptr;
    }

    void answerModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        seen_.insert(modal->objectName().isEmpty() ? QString(modal->metaObject()->className()) : modal->objectName());
        // The song's own save panels get a file; the export panels are cancelled.
        if (auto* panel = qobject_cast<QFileDialog*>(modal); panel && modal->objectName() == "savePanel") {
            // Typed as a user would: the folder, then the name in the name field.
            panel->setDirectory(QString::fromStdString(folder().string()));
            const QString name = QString::fromStdString("saved-" + std::to_string(++saves_) + ".teskbundle");
            if (auto* field = panel->findChild<QLineEdit*>("fileNameEdit")) field->setText(name);
            else panel->selectFile(name);
            QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (auto* revert = box->findChild<QAbstractButton*>("revertButton")) {
                revert->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
        else modal->close();
    }

    // Everything an item may change, as one text.
    std::string snapshot() {
        std::ostringstream s;
        s << "documents " << app_->documentController()->documentCount() << "\n";
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !qobject_cast<QMenu*>(top))
                s << "window " << top->objectName().toStdString() << " " << top->windowTitle().toStdString()
                  << (top->isFullScreen() ? " full screen" : "") << "\n";
        for (const QString& name : seen_) s << "panel " << name.toStdString() << "\n";
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.path().extension() == ".teskbundle") s << "file " << entry.path().filename().string() << "\n";
        auto d = front();
        if (!d) return s.str();
        s << "song " << d->displayName() << " file " << (d->fileURL() ? d->fileURL()->string() : "-") << " edited "
          << d->isDocumentEdited() << "\n";
        if (auto* w = dynamic_cast<TeskWindow::TeskDocumentWindowController*>(songWindow()))
            s << "view zoom " << w->musicViewZoomLevel().value_or(-1) << "\n";
        s << "view mode " << d->songViewMode() << " timeline " << d->timelineDisplay() << " left " << d->leftHandedChords()
          << " zoom " << d->zoomLevel() << " intensity " << d->intensity() << "\n";
        auto storage = d->noteEntryStorage();
        // A region's kind is its class.
        for (const auto& entry : storage->regionEntries()) {
            const TeskRegionEntry& region = *entry;
            s << "region " << typeid(region).name() << " " << region.location() << "+" << region.length() << " "
              << region.name().value_or("") << "\n";
        }
        s << "entries markers " << storage->markerEntries().size() << " regions " << storage->regionEntries().size()
          << " chords " << storage->chordEntries().size() << " notes " << storage->noteEntries().size() << "\n";
        for (const auto& note : storage->noteEntries()) s << "note " << int(note->fretSelection()) << "\n";
        for (const auto& beat : storage->beatEntries())
            if (beat->isDownbeat()) s << "downbeat " << beat->location() << "\n";
        s << "selected " << d->selectedNoteEntries().size() << "\n";
        if (auto undo = d->undoManager()) s << "undo " << undo->canUndo() << undo->canRedo() << "\n";
        if (auto p = d->playbackController()) {
            s << "frame " << p->currentFrame() << " playing " << p->isPlaying() << " looping " << p->isLooping()
              << " speed " << p->playbackSpeed() << " transposition " << p->transpositionInterval() << " cents "
              << p->pitchAdjustment() << " freezer " << p->isAudioFreezerEnabled() << " cursor "
              << p->isTranscriptionCursorEnabled() << "@" << p->transcriptionCursorFrame() << "\n";
            TeskAudio::PlaybackInfoManager& info = *p;
            s << "metronome " << info.isMetronomeEnabled() << " music " << info.playbackVolume() << p->isPlaybackMuted()
              << " notes " << info.noteEntryPlaybackVolume() << p->isNoteEntryPlaybackMuted() << "\n";
        }
        s << "placement " << defaults()->boolForKey(std::string(TeskUserDefaultsKeyAutomaticallyPlaceWindows.rawValue))
          << "\n";
        return s.str();
    }

    // Every item of the bar's menus, submenus opened as a user opens them.
    static std::vector<QPointer<QAction>> walk(QMenuBar* bar) {
        std::vector<QPointer<QAction>> items;
        std::function<void(QMenu*)> open = [&](QMenu* menu) {
            Q_EMIT menu->aboutToShow();
            bool any = false;
            for (QAction* item : menu->actions()) {
                if (item->isSeparator()) continue;
                any = true;
                if (item->menu()) open(item->menu());
                else items.push_back(item);
            }
            EXPECT_TRUE(any) << "the menu " << menu->title().toStdString() << " is empty";
        };
        for (QAction* top : bar->actions())
            if (top->menu()) open(top->menu());
        return items;
    }

    // An entry of the Window menu's list of open songs.
    static bool isWindowListEntry(QAction* item) {
        const auto menus = item->associatedObjects();
        return item->objectName().isEmpty() &&
               std::any_of(menus.begin(), menus.end(), [](QObject* o) { return o->objectName() == "windowMenu"; });
    }

    static QString key(QAction* item) {
        if (!item->objectName().isEmpty()) return item->objectName();
        const QString base = item->property("baseTitle").toString();
        return base.isEmpty() ? item->text() : base;
    }

    QTimer answering_;
    std::set<QString> seen_;
    int saves_ = 0;
};

// Items a song without audio may still offer: the application's own.
const std::set<QString> kWithoutSong = {
    "newDocument", "openDocument", "closeWindow", "terminate", "showIntroWindow", "showPlaybackCommandEditorWindow",
    "showHelp", "openKnowledgeBase", "openZOLTNewsletter", "sendFeedback", "checkForUpdates", "showAcknowledgments",
    "toggleFullScreen",
};

TEST_F(RunningApplicationTest, WithoutASongOnlyTheApplicationsItemsAreEnabled) {
    ASSERT_TRUE(app_->launch({}));
    settle();
    QMainWindow* window = songWindow();
    ASSERT_NE(window, nullptr) << "the song-drop window";
    ASSERT_TRUE(front());
    EXPECT_FALSE(front()->isSongValid());
    const auto items = walk(window->menuBar());
    EXPECT_GT(items.size(), 60u);
    int listed = 0;
    for (const QPointer<QAction>& item : items) {
        if (!item) continue;
        SCOPED_TRACE(key(item).toStdString());
        if (isWindowListEntry(item)) {
            // The song waiting for its audio is listed, and it is the front one.
            EXPECT_TRUE(item->isChecked());
            ++listed;
            continue;
        }
        EXPECT_EQ(item->isEnabled(), kWithoutSong.count(key(item)) == 1);
    }
    EXPECT_EQ(listed, 1);
    // Save and Print are not offered by a shortcut either.
    const std::string before = snapshot();
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    settle();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(RunningApplicationTest, InTheSongsWindowEveryItemActsOrIsDisabledByItsRule) {
    const auto audio = song(8, "menu song.wav");
    ASSERT_TRUE(app_->launch({QString::fromStdString(audio.string())}));
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return songWindow() && front() && front()->playbackController(); },
                                                 std::chrono::seconds(60)));
    waitForAnalysis(front());
    settle();
    QMainWindow* window = songWindow();
    ASSERT_NE(window, nullptr);
    auto document = front();
    ASSERT_TRUE(document && document->isSongValid());
    auto playback = document->playbackController();
    auto storage = document->noteEntryStorage();
    const std::int64_t middle = playback->totalFrames() / 2;

    const auto selectNote = [&] {
        auto note = storage->newNoteEntry();
        note->setLocation(middle);
        note->setLength(22050);
        note->setPitch(ZPitch(59));
        storage->addNoteEntry(note);
        document->setSelectedNoteEntries({note});
    };
    const auto activeRegion = [&] {
        if (storage->regionEntries().empty()) {
            auto region = storage->newUserEntryOfClass<TeskMarkerRegionEntry>();
            region->setLocation(middle - 44100);
            region->setLength(88200);
            storage->addRegionEntry(region);
        }
        playback->setActiveRegion(storage->regionEntries().front());
    };
    const auto edit = [&] {
        Platform::drainMainQueue();
        document->dropMarker();
        Platform::drainMainQueue();
    };
    // Items that need something first; the others start from the playhead in the middle.
    std::map<QString, std::function<void()>> preparations = {
        {"stop", [&] { playback->startFilePlaying(); }},
        {"loop", activeRegion},
        {"loopFromBeginning", activeRegion},
        {"jumpToPreviousRegion", activeRegion},
        {"jumpToNextRegion", [&] { activeRegion(); playback->seekToFrame(0); }},
        {"Zoom to Fit Loop", activeRegion},
        {"undo", edit},
        {"redo", [&] { edit(); document->undoManager()->undo(); }},
        {"revertDocumentToSaved", [&] {
             if (!document->fileURL()) (void)saveAs(document, folder() / "reverted.teskbundle");
             edit();
         }},
        {"deleteSelectedNoteEntries", selectNote},
        {"clearNoteEntrySelection", selectNote},
        {"decreaseSelectedNotesFretSelection", selectNote},
        {"increaseSelectedNotesFretSelection", selectNote},
        {"selectAll", [&] { selectNote(); document->clearNoteEntrySelection(); }},
        {"selectAllNoteEntries", [&] { selectNote(); document->clearNoteEntrySelection(); }},
        {"Move Transcription Playhead Here",
         [&] {
             document->transcriptionCursorControl()->setTranscriptionCursorEnabled(true);
             document->transcriptionCursorControl()->setTranscriptionCursorFrame(middle - 4410);
         }},
        // A marker is placed only where none lies yet.
        {"dropMarker", [&] { playback->seekToFrame(middle + 2205); }},
        {"resetPitch", [&] { playback->setTranspositionInterval(3); }},
        {"resetPitchAdjustment", [&] { playback->setPitchAdjustment(20); }},
    };
    // Revert reads the song again, with a new playback: always the current one.
    const auto info = [&]() -> TeskAudio::PlaybackInfoManager& { return *playback; };
    // Items that are disabled exactly while their rule holds over this song.
    const std::map<QString, std::function<bool()>> rules = {
        {"createChordNoteEntries", [&] { return !document->hasChords(); }},
        {"Change Key…", [&] { return !storage->globalKey(); }},
        {"Detect Chords Again…", [&] { return !document->isChordDetectorInitialized(); }},
        {"Export MIDI…", [&] { return !document->canExportNoteEntries(); }},
        {"No Regions", [] { return true; }},
        {"Increase Music Volume", [&] { return info().playbackVolume() >= 1; }},
        {"Decrease Music Volume", [&] { return info().playbackVolume() <= 0; }},
        {"Increase Note Volume", [&] { return info().noteEntryPlaybackVolume() >= 1; }},
        {"Decrease Note Volume", [&] { return info().noteEntryPlaybackVolume() <= 0; }},
    };
    // Items left out of the walk: they leave the running test (quit, close) or
    // open the desktop's browser or mail program.
    const std::set<QString> notWalked = {"terminate", "closeWindow", "showHelp", "openKnowledgeBase", "openZOLTNewsletter",
                                         "sendFeedback"};
    preparations["Practice"] = [&] { document->userDidChangeSongViewMode(1); };
    preparations["playPause"] = [&] { playback->startFilePlaying(); };
    const std::map<QString, QString> titles = {
        {"playPause", "Pause"},
        {"undo", "Undo Marker Changes"},
        {"redo", "Redo Marker Changes"},
        {"deleteSelectedNoteEntries", "Delete Selected Note"},
        {"Enable Metronome", "Enable Metronome"},
    };

    const auto items = walk(window->menuBar());
    EXPECT_GT(items.size(), 80u);
    std::set<QString> walked;
    // The Window menu's list of songs: the front one checked.
    bool listsTheSong = false;
    for (const QPointer<QAction>& item : items)
        if (item && isWindowListEntry(item) && key(item) == QString::fromStdString(document->displayName()))
            listsTheSong = item->isChecked();
    for (const QPointer<QAction>& item : items) {
        if (!item) continue;  // a menu filled anew as it opened
        const QString name = key(item);
        SCOPED_TRACE(name.toStdString());
        if (isWindowListEntry(item)) continue;
        if (notWalked.count(name) || walked.count(name)) continue;
        walked.insert(name);
        playback = document->playbackController();
        storage = document->noteEntryStorage();
        ASSERT_TRUE(playback);
        // A loop with a count-in starts again once: stop until it stays stopped.
        for (int i = 0; i < 20 && playback->isPlaying(); ++i) {
            playback->stopFilePlaying();
            settle();
            QTest::qWait(50);
        }
        ASSERT_FALSE(playback->isPlaying());
        playback->seekToFrame(middle);
        if (auto it = preparations.find(name); it != preparations.end()) it->second();
        settle();
        songWindow();
        // Items are validated as their menu opens.
        for (QObject* owner : item->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(owner)) Q_EMIT menu->aboutToShow();
        if (!item) continue;
        const auto rule = rules.find(name);
        const bool ruled = rule != rules.end() && rule->second();
        EXPECT_EQ(item->isEnabled(), !ruled) << (ruled ? "enabled although its rule holds" : "disabled without a rule");
        if (!item->isEnabled()) continue;
        // Items whose title follows the song.
        if (auto title = titles.find(name); title != titles.end()) {
            EXPECT_EQ(item->text(), title->second);
        }
        seen_.clear();
        const std::string before = snapshot();
        item->trigger();
        settle();
        const std::string after = snapshot();
        EXPECT_NE(before, after) << "the item changed nothing";
        // Panels, sheets and other songs are closed for the next item.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != window && !top->property("teskDocument").isValid() && !qobject_cast<QMenu*>(top))
                top->close();
        for (const auto& other : app_->documentController()->documents())
            if (other != document) other->close();
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        songWindow();
        settle();
    }
    EXPECT_TRUE(listsTheSong) << "the Window menu lists the song, checked";
    EXPECT_GT(walked.size(), 80u);
}

}  // namespace

namespace {

// Keys bound to remote commands, among them one that a menu item also uses
// (Ctrl+K, Enable Metronome): pressed through the song's window, a bound key
// runs its command and goes no further; an unbound menu key still fires.
TEST_F(RunningApplicationTest, ABoundKeyActsAndGoesNoFurtherEvenWhereAMenuUsesIt) {
    const auto support = Platform::applicationSupportDirectory();
    fs::create_directories(support);
    writeFile(support / "commands.teskremote", "keyDown(command k) {\n  toggleMute(of: song)\n}\n\n"
                                               "keyDown(space) {\n  togglePlayback()\n}\n");
    // The bindings are the user's own: no first-time defaults over them.
    (void)Platform::UserDefaults::standardUserDefaults()->setInteger(2, "TeskRemoteControlBindingsInitializationStatus");
    const auto audio = song(6, "bound keys.wav");
    ASSERT_TRUE(app_->launch({QString::fromStdString(audio.string())}));
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return songWindow() && front() && front()->playbackController(); },
                                                 std::chrono::seconds(60)));
    waitForAnalysis(front());
    settle();
    QMainWindow* window = songWindow();
    ASSERT_NE(window, nullptr);
    auto playback = front()->playbackController();
    TeskAudio::PlaybackInfoManager& info = *playback;
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;

    QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(playback->isPlaybackMuted()) << "the bound key ran its command";
    EXPECT_FALSE(info.isMetronomeEnabled()) << "the menu item of the same key did not fire";
    QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(playback->isPlaybackMuted()) << "once per press";

    QTest::keyClick(target, Qt::Key_Space);
    settle();
    EXPECT_TRUE(playback->isPlaying());
    QTest::keyClick(target, Qt::Key_Space);
    settle();
    EXPECT_FALSE(playback->isPlaying());

    // Ctrl+] is bound to nothing: the Control menu's Faster takes it.
    QTest::keyClick(target, Qt::Key_BracketRight, Qt::ControlModifier);
    settle();
    EXPECT_DOUBLE_EQ(playback->playbackSpeed(), 1.5);
}

}  // namespace

namespace {

// A chord played with the notes' volume at nothing: the sheet over the song's
// window offers to raise it, and Increase Volume does.
TEST_F(RunningApplicationTest, SilentChordsOfferToIncreaseTheVolume) {
    const auto audio = song(6, "silent chords.wav");
    ASSERT_TRUE(app_->launch({QString::fromStdString(audio.string())}));
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return songWindow() && front() && front()->playbackController(); },
                                                 std::chrono::seconds(60)));
    waitForAnalysis(front());
    settle();
    answering_.stop();  // this test answers the sheet itself
    auto document = front();
    auto playback = document->playbackController();
    TeskAudio::MixerControl& mixer = *playback;
    TeskAudio::PlaybackInfoManager& info = *playback;
    mixer.setNoteEntryPlaybackVolume(0);
    ASSERT_FALSE(document->noteEntryStorage()->chordEntries().empty());
    const auto shape = document->shapeForChordEntry(*document->noteEntryStorage()->chordEntries().front());
    ASSERT_TRUE(shape);
    document->playShape(*shape);
    settle();
    QMessageBox* sheet = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == "silentChordsAlert") sheet = qobject_cast<QMessageBox*>(top);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), songWindow());
    auto* increase = sheet->findChild<QAbstractButton*>("increaseVolumeButton");
    ASSERT_NE(increase, nullptr);
    EXPECT_EQ(increase->text(), "Increase Volume");
    QTest::mouseClick(increase, Qt::LeftButton);
    settle();
    EXPECT_DOUBLE_EQ(info.noteEntryPlaybackVolume(), 1.0);
}

// The music view's playhead container in sight, if any.
TeskMusicView::TeskPlayheadContainerView* visiblePlayheadContainer(QWidget* view) {
    TeskMusicView::TeskPlayheadContainerView* container = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>())
        if (auto* candidate = dynamic_cast<TeskMusicView::TeskPlayheadContainerView*>(child); candidate && candidate->isVisible())
            container = candidate;
    return container;
}

// Runs the main queue and the event loop as the application does, for a while.
void runEventsFor(std::chrono::steady_clock::duration duration) {
    for (const auto end = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < end;) {
        Platform::drainMainQueue();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Every paint of a widget of the music view, in the view's coordinates.
class MusicViewPaints : public QObject {
public:
    explicit MusicViewPaints(QWidget* view) : view_(view) { qApp->installEventFilter(this); }
    ~MusicViewPaints() override { qApp->removeEventFilter(this); }
    std::vector<QRect> painted;

    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() != QEvent::Paint || !widget || !view_->isAncestorOf(widget)) return false;
        for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
            painted.push_back(rect.translated(widget->mapTo(view_, QPoint(0, 0))));
        return false;
    }

private:
    QWidget* view_;
};

// Playing where the view need not scroll, the music view repaints the strip
// the playhead leaves and the one it enters, nothing else of the lanes.
TEST_F(RunningApplicationTest, PlayingRepaintsOnlyThePlayheadsStrip) {
    auto* window = openAnalysedSong(song(8));
    ASSERT_NE(window, nullptr);
    QWidget* view = window->spectrogramViewController()->view();
    QTest::qWait(300);
    settle();
    auto* container = visiblePlayheadContainer(view);
    ASSERT_NE(container, nullptr);
    TeskMusicView::TeskPlayheadView* playhead = container->playheadView();
    // The playhead's line and its knob, centred on it.
    const auto shape = [&] {
        const QRect frame = playhead->geometry() | playhead->thumb()->geometry();
        return QRect(container->mapTo(view, frame.topLeft()), frame.size());
    };
    const int from = shape().left();
    const int knobBottom = playhead->thumb()->mapTo(view, QPoint(0, playhead->thumb()->height())).y();

    auto playback = front()->playbackController();
    std::vector<QRect> painted;
    {
        MusicViewPaints paints(view);
        playback->startFilePlaying();
        runEventsFor(std::chrono::milliseconds(1500));
        painted = paints.painted;
    }
    const int to = shape().right();
    playback->stopFilePlaying();
    settle();

    ASSERT_GT(to - from, 10) << "the playhead moved";
    ASSERT_FALSE(painted.empty());
    for (const QRect& rect : painted) {
        EXPECT_GE(rect.left(), from) << "painted left of the playhead's way: " << rect.x() << "+" << rect.width();
        EXPECT_LE(rect.right(), to) << "painted right of the playhead's way: " << rect.x() << "+" << rect.width();
        // Below its knob the playhead is a line: a move repaints the column it
        // leaves and the one it enters, not the knob's width down every lane.
        if (rect.top() >= knobBottom) {
            EXPECT_LE(rect.width(), 2) << "painted below the knob: " << rect.x() << "," << rect.y() << " " << rect.width()
                                       << "x" << rect.height();
        }
    }
}

// The area each lane of the music view repaints, in square points of the
// view: what its widgets (or, for a background, its own widget alone) paint
// between two scroll steps counts once however many layers paint it.
class LanePaints : public QObject {
public:
    struct Lane {
        const char* name;
        QPointer<QWidget> view;
        bool alone = false;
        double painted = 0;
        QRegion step = {};
    };
    LanePaints(QWidget* root, std::vector<Lane> lanes) : lanes(std::move(lanes)), root_(root) {
        qApp->installEventFilter(this);
    }
    ~LanePaints() override { qApp->removeEventFilter(this); }
    std::vector<Lane> lanes;

    // Ends a scroll step: what each lane painted since the last one is added up.
    void endStep() {
        for (Lane& lane : lanes) {
            for (const QRect& rect : lane.step) lane.painted += double(rect.width()) * rect.height();
            lane.step = {};
        }
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() != QEvent::Paint || !widget || !root_->isAncestorOf(widget)) return false;
        const QRegion painted =
            static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(root_, QPoint(0, 0))) & root_->rect();
        for (Lane& lane : lanes)
            if (lane.view && (lane.view == widget || (!lane.alone && lane.view->isAncestorOf(widget)))) lane.step += painted;
        return false;
    }

private:
    QWidget* root_;
};

// The layouts of the music view: listening (the note lane folded to its
// scroller) and tabbing (the spectrogram and the notes shown).
struct MusicViewLayout {
    const char* name;
    std::int64_t songViewMode;
};

void PrintTo(const MusicViewLayout& layout, std::ostream* out) { *out << layout.name; }

class FollowingThePlayheadTest : public RunningApplicationTest, public testing::WithParamInterface<MusicViewLayout> {};

// Playing from the middle of a song, the view follows the playhead: each of
// its scroll steps moves what every lane shows and repaints only the strip
// that scrolls in (and the playhead's own), not the lane's whole width.
TEST_P(FollowingThePlayheadTest, FollowingThePlayheadRepaintsTheStripThatScrollsIn) {
    auto* window = openAnalysedSong(song(90));
    ASSERT_NE(window, nullptr);
    QWidget* view = window->spectrogramViewController()->view();
    const bool tabbing = GetParam().songViewMode == 1;
    front()->userDidChangeSongViewMode(GetParam().songViewMode);
    // The tablature lane shown, as the heads-up display's choice shows it.
    front()->userDidChangeNotationDisplay(1);
    QTest::qWait(400);
    settle();
    const auto named = [view](const char* name) -> QAbstractScrollArea* {
        for (auto* area : view->findChildren<QAbstractScrollArea*>())
            if (area->accessibleName() == name && area->isVisible()) return area;
        return nullptr;
    };
    QAbstractScrollArea* timeline = named("timeline");
    QAbstractScrollArea* chords = named("chord entries");
    // The views are found by their type: they declare no meta-object of their own.
    QWidget *tablature = nullptr, *notation = nullptr, *notes = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (dynamic_cast<TeskMusicView::TeskTabNotationView*>(child)) tablature = child;
        if (dynamic_cast<TeskMusicView::TeskNotationBackgroundView*>(child)) notation = child;
        if (dynamic_cast<TeskMusicView::TeskNoteEntryContainerView*>(child)) notes = child;
    }
    ASSERT_TRUE(timeline && chords && tablature && notation && notes);
    ASSERT_TRUE(tablature->isVisible()) << "the tablature lane is shown";
    // The note lane: what its scroll view shows (the spectrogram, the notes and the lines over them).
    QAbstractScrollArea* noteLane = nullptr;
    for (QWidget* parent = notes->parentWidget(); parent && !noteLane; parent = parent->parentWidget())
        noteLane = qobject_cast<QAbstractScrollArea*>(parent);
    ASSERT_NE(noteLane, nullptr);
    ASSERT_EQ(noteLane->viewport()->height() > 0, tabbing) << "the notes are shown while tabbing alone";

    auto playback = front()->playbackController();
    playback->seekToFrame(playback->totalFrames() / 2);
    playback->startFilePlaying();
    // The view comes to the playhead, which then stays at its middle.
    runEventsFor(std::chrono::milliseconds(800));
    std::vector<LanePaints::Lane> measured = {{"music view's background", view, true},
                                              {"notation's background", notation, true},
                                              {"timeline", timeline},
                                              {"note lane's scroller", noteLane->horizontalScrollBar()},
                                              {"chords", chords},
                                              {"tablature", tablature}};
    if (tabbing) measured.push_back({"notes", noteLane->viewport()});
    LanePaints paints(view, measured);
    int steps = 0;
    const int startValue = timeline->horizontalScrollBar()->value();
    const auto stepCounter = QObject::connect(timeline->horizontalScrollBar(), &QScrollBar::valueChanged, [&] {
        paints.endStep();
        ++steps;
    });
    const auto seconds = 2.0;
    runEventsFor(std::chrono::milliseconds(int(seconds * 1000)));
    QObject::disconnect(stepCounter);
    const double pointsPerStep = double(timeline->horizontalScrollBar()->value() - startValue) / std::max(steps, 1);
    paints.endStep();
    playback->stopFilePlaying();
    const std::vector<LanePaints::Lane> lanes = paints.lanes;

    // Once settled, what the screen shows, made of moved pixels and repainted
    // strips, is what the view draws afresh: nothing left behind, nothing shown
    // through. (A paint still on its way only needs a moment more; a pixel left
    // behind stays.)
    int differing = -1;
    QImage shown;
    for (int attempt = 0; attempt < 10 && differing != 0; ++attempt) {
        runEventsFor(std::chrono::milliseconds(150));
        shown = view->screen()->grabWindow(view->window()->winId()).toImage().copy(
            QRect(view->mapTo(view->window(), QPoint(0, 0)), view->size()));
        const QImage drawn = view->grab().toImage().convertToFormat(shown.format());
        ASSERT_EQ(shown.size(), drawn.size());
        differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) differing += shown.pixel(x, y) != drawn.pixel(x, y);
    }
    ASSERT_GT(steps, 10) << "the view followed the playhead";
    // At this zoom the playhead moves a point at a time. A window thread too slow to
    // paint between two moves (a sanitized build, a loaded machine) takes several
    // points a step, and Qt repaints a lane whole when it scrolls over a strip not
    // yet painted: what is measured here is then the machine's speed.
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a sanitized window is too slow to paint between two moves of the playhead";
#endif
    if (pointsPerStep > 1.5)
        GTEST_SKIP() << "the window fell behind the playhead: " << pointsPerStep << " points a scroll step";
    EXPECT_EQ(differing, 0) << "pixels on the screen that the view does not draw";
    // The playhead's container over the timeline leaves its ticks and waveform in sight.
    const QImage lane = timeline->viewport()->grab().toImage();
    std::map<QRgb, int> colours;
    for (int y = 0; y < lane.height(); ++y)
        for (int x = 0; x < lane.width(); ++x) ++colours[lane.pixel(x, y)];
    int background = 0;
    for (const auto& [colour, count] : colours) background = std::max(background, count);
    EXPECT_GT(lane.width() * lane.height() - background, lane.width() * lane.height() / 20)
        << "the timeline shows little but its background";
    if (tabbing) {
        // The playhead's line runs on down the notes, from the timeline to the scroller.
        auto* container = visiblePlayheadContainer(view);
        ASSERT_NE(container, nullptr);
        TeskMusicView::TeskCursorView* playhead = container->playheadView();
        const int x = playhead->mapTo(view, playhead->cursorlineRect().topLeft()).x();
        const QRect noteArea(noteLane->viewport()->mapTo(view, QPoint(0, 0)), noteLane->viewport()->size());
        int off = 0;
        for (int y = noteArea.top(); y <= noteArea.bottom(); ++y) off += shown.pixel(x, y) != playhead->cursorlineColor().rgb();
        EXPECT_EQ(off, 0) << "points of the notes' height where the playhead's line is not, of " << noteArea.height();
    }

    for (const LanePaints::Lane& lane : lanes) {
        ASSERT_TRUE(lane.view);
        const QRect visible = QRect(lane.view->mapTo(view, QPoint(0, 0)), lane.view->size()) & view->rect();
        const double whole = double(visible.width()) * visible.height();
        ASSERT_GT(whole, 0) << lane.name;
        const double perStep = lane.painted / steps;
        std::cout << GetParam().name << ", " << lane.name << ": " << std::lround(lane.painted / seconds)
                  << " square points a second, " << std::lround(perStep) << " a scroll step, of " << std::lround(whole)
                  << " in sight\n";
        EXPECT_LT(perStep, whole / 8) << lane.name << " repaints whole at each scroll step";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FollowingThePlayheadTest,
                         testing::Values(MusicViewLayout{"listening", 0}, MusicViewLayout{"tabbing", 1}),
                         [](const testing::TestParamInfo<MusicViewLayout>& info) { return std::string(info.param.name); });

// When a widget moved.
class Moves : public QObject {
public:
    explicit Moves(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~Moves() override { widget_->removeEventFilter(this); }
    std::vector<std::chrono::steady_clock::time_point> times;

    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == widget_ && event->type() == QEvent::Move) times.push_back(std::chrono::steady_clock::now());
        return false;
    }

private:
    QWidget* widget_;
};

// At the closest zoom the playhead moves on every one of the playback's
// updates; the view shows them no faster than the screen's frames.
TEST_F(RunningApplicationTest, PlayingMovesThePlayheadAtTheScreensRate) {
    auto* window = openAnalysedSong(song(8));
    ASSERT_NE(window, nullptr);
    QWidget* view = window->spectrogramViewController()->view();
    window->activateWindow();
    for (int i = 0; i < 40 && front()->zoomLevel() < 1.0; ++i) {
        QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
        settle();
    }
    ASSERT_EQ(front()->zoomLevel(), 1.0) << "zoomed in as far as it goes";
    QTest::qWait(300);
    settle();
    auto* container = visiblePlayheadContainer(view);
    ASSERT_NE(container, nullptr);

    auto playback = front()->playbackController();
    const auto seconds = 1.5;
    std::vector<std::chrono::steady_clock::time_point> moves;
    const std::int64_t startFrame = playback->currentFrame();
    {
        Moves moved(container->playheadView());
        playback->startFilePlaying();
        runEventsFor(std::chrono::milliseconds(int(seconds * 1000)));
        moves = moved.times;
    }
    const std::int64_t endFrame = playback->currentFrame();
    playback->stopFilePlaying();
    settle();

    ASSERT_GT(endFrame - startFrame, std::int64_t(0.5 * seconds * playback->sampleRate())) << "the song played";
    ASSERT_GT(moves.size(), 10u) << "the playhead moved";
    // The gate stamps a move before the view draws it, so a slow paint (a loaded
    // or sanitized run) can bring two moves' events close together; over the
    // whole run they still come no faster than the screen's frames.
    const auto frame = std::chrono::duration<double>(Tavrin::displayFramePeriod(view));
    const auto meanGap = std::chrono::duration<double>(moves.back() - moves.front()) / double(moves.size() - 1);
    EXPECT_GE(meanGap / frame, 0.9) << "the playhead moved " << moves.size() << " times, "
                                    << meanGap.count() * 1000 << " ms apart on average";
}

}  // namespace

namespace {

QWidget* visibleWindowTitled(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == title) return top;
    return nullptr;
}

// The remote-control configuration window first opens over the window it was
// asked for from (not at the screen's corner), then keeps its frame across
// runs; with automatic placement the song-drop window stands in the middle of
// the screen.
TEST_F(RunningApplicationTest, WindowFramesAreRememberedAndPlaced) {
    (void)defaults()->setBool(true, std::string(TeskUserDefaultsKeyAutomaticallyPlaceWindows.rawValue));
    ASSERT_TRUE(app_->launch({}));
    settle();
    QMainWindow* drop = songWindow();
    ASSERT_NE(drop, nullptr);
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((drop->frameGeometry().center() - middle).manhattanLength(), 4);

    QAction* remote = app_->appController().action("showPlaybackCommandEditorWindow");
    ASSERT_TRUE(remote);
    app_->appController().validateMenuItems();
    ASSERT_TRUE(remote->isEnabled());
    remote->trigger();
    settle();
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != drop && !qobject_cast<QMenu*>(top)) window = top;
    ASSERT_NE(window, nullptr);
    EXPECT_LE((window->frameGeometry().center() - drop->frameGeometry().center()).manhattanLength(), 4);
    EXPECT_NE(window->frameGeometry().topLeft(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    const QString name = window->windowTitle();
    ASSERT_FALSE(name.isEmpty());
    const QRect chosen(130, 140, 820, 560);
    window->setGeometry(chosen);
    settle();
    window->close();
    settle();

    // The next run.
    for (const auto& document : app_->documentController()->documents()) document->close();
    releaseApplication();
    settle();
    app_ = makeTeskApplication(defaults());
    ASSERT_TRUE(app_->launch({}));
    settle();
    songWindow();
    app_->appController().validateMenuItems();
    app_->appController().action("showPlaybackCommandEditorWindow")->trigger();
    settle();
    QWidget* again = visibleWindowTitled(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry(), chosen);
}

}  // namespace

namespace {

// The welcome window, the first window a user sees, carries the menus and
// their keys: Ctrl+N makes a new song waiting for its recording.
TEST_F(RunningApplicationTest, TheWelcomeWindowsKeysReachTheApplication) {
    (void)defaults()->setBool(true, "TeskShowIntroWindow");
    ASSERT_TRUE(app_->launch({}));
    settle();
    QWidget* welcome = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == "welcomeWindow") welcome = top;
    ASSERT_NE(welcome, nullptr);
    ASSERT_NE(welcome->findChild<QMenuBar*>(), nullptr);
    EXPECT_EQ(app_->documentController()->documentCount(), 0u);
    welcome->activateWindow();
    QApplication::setActiveWindow(welcome);
    QTest::keyClick(welcome, Qt::Key_N, Qt::ControlModifier);
    settle();
    ASSERT_EQ(app_->documentController()->documentCount(), 1u);
    auto song = std::dynamic_pointer_cast<TeskDocument>(app_->documentController()->documents().front());
    ASSERT_TRUE(song);
    EXPECT_FALSE(song->isSongValid());
}

}  // namespace
