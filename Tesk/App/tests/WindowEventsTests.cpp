// Notes, regions, chords and menus of the running application's song window,
// driven with real events (WindowEventsTest.h); each result is read from the
// song, its playback or the windows.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFileDialog>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <sstream>

#include "../../../TeskFoundation/tests/ProgressionSong.h"
#include "../../Document/tests/DocumentTestSupport.h"
#include "WindowEventsTest.h"
#include "Tesk/MusicView/TeskNoteEntryContainerView.h"
#include "Tesk/Window/MetadataViewController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "TeskApplication.h"
#include "TeskComposition.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "ZOLTChordDrawing/ChordEntryView.h"
#include "TeskUIKit/Timeline/RegionEntryView.h"
#include "TeskUIKit/Timeline/TimelineRegionTitleView.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "WindowEventsTest.h"
#include "Tavrin/CollectionView.h"

namespace {

using namespace DocumentTests;

// Tabbing, the notes take the mouse through the window: a press and drag on
// empty space draws a note, a click selects it, a drag moves it, a right click
// opens the Notes menu on it. Each is read from the song.
TEST_F(WindowEventsTest, TabbingTheNotesTakeTheMouseThroughTheWindow) {
    auto* window = openSong(song(8, "notes.wav"));
    ASSERT_NE(window, nullptr);
    front()->userDidChangeSongViewMode(1);
    settle();
    const NoteLane notes = noteLane(window);
    auto* surface = notes.surface;
    QScrollArea* lane = notes.lane;
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(lane, nullptr);
    ASSERT_GT(lane->viewport()->height(), 100) << "the notes are in sight";
    auto storage = front()->noteEntryStorage();
    ASSERT_TRUE(storage->noteEntries().empty());

    // A point of the notes in sight, past the keyboard strip, in the window.
    const QPoint middle = inWindow(lane->viewport(), QPointF(lane->viewport()->width() / 2, lane->viewport()->height() / 2));

    // Drawn: pressed, held, dragged to the right and let go.
    press(window, middle);
    QTest::qWait(300);
    for (int i = 1; i <= 8; ++i) moveTo(window, middle + QPoint(10 * i, 0));
    release(window, middle + QPoint(80, 0));
    settle();
    ASSERT_EQ(storage->noteEntries().size(), 1u) << "a press and drag on the notes draws one";
    const auto drawn = storage->noteEntries().front();

    // A click on empty space lets it go; a click on it selects it.
    click(window, middle + QPoint(0, 60));
    EXPECT_TRUE(front()->selectedNoteEntries().empty());
    const QPoint onNote = middle + QPoint(40, 4);
    click(window, onNote);
    ASSERT_EQ(front()->selectedNoteEntries().size(), 1u) << "a click on the note selects it";

    // Dragged to the right.
    drag(window, onNote, onNote + QPoint(60, 0));
    ASSERT_EQ(storage->noteEntries().size(), 1u);
    EXPECT_GT(storage->noteEntries().front()->location(), drawn->location()) << "the drag moved the note";

    // A right click on it opens the Notes menu there.
    click(window, onNote + QPoint(60, 0), Qt::RightButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the notes' context menu opened";
    EXPECT_EQ(menu->objectName(), "notesMenu");
    // Its Delete Selected Notes, clicked, takes the note out.
    QAction* remove = item(menu, "deleteSelectedNoteEntries");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    pick(menu, remove);
    EXPECT_TRUE(storage->noteEntries().empty());
}

// Control ▸ Mark Chorus, Mark Verse, Mark Bridge and Mark Region, picked from
// the menu with the mouse, leave a region of their kind over the bar at the
// playhead, drawn in the timeline with its kind's name; a mark of another kind
// there gives it that kind, one of the same kind takes it out, and Edit ▸ Undo
// (its key) brings back what was.
TEST_F(WindowEventsTest, TheControlMenusMarksAreRegionsOfTheirKind) {
    auto* window = openSong(song(8, "marks.wav"));
    ASSERT_NE(window, nullptr);
    auto playback = front()->playbackController();
    auto storage = front()->noteEntryStorage();
    std::vector<std::int64_t> downbeats;
    for (const auto& beat : storage->beatEntries())
        if (beat->isDownbeat()) downbeats.push_back(beat->location());
    ASSERT_GE(downbeats.size(), 3u) << "the song's bars";
    ASSERT_TRUE(storage->regionEntries().empty());
    const std::int64_t inBar2 = (downbeats[1] + downbeats[2]) / 2;
    playback->seekToFrame(inBar2);
    settle();

    // The region the timeline shows over the playhead: its name, or "" for none.
    const auto drawn = [&]() -> std::string {
        // Found by their type: the views declare no meta-object of their own.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<RegionEntryView*>(child);
                view && view->isVisible() && view->regionEntry() && view->regionEntry()->containsLocation(inBar2))
                return view->titleView()->titleView()->text().toStdString();
        return "";
    };
    struct Step {
        const char* item;
        const char* name;  // of the region then, "" for none
    };
    for (const Step& step : {Step{"dropChorusMarker", "Chorus"}, Step{"dropVerseMarker", "Verse"},
                             Step{"dropBridgeMarker", "Bridge"}, Step{"dropGenericMarker", "Region"},
                             Step{"dropGenericMarker", ""}}) {
        SCOPED_TRACE(step.item);
        ASSERT_TRUE(choose(window, "controlMenu", step.item));
        const auto regions = storage->regionEntries();
        if (!*step.name) {
            EXPECT_TRUE(regions.empty()) << "a second mark of a kind takes it out";
            EXPECT_EQ(drawn(), "");
            continue;
        }
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions.front()->name(), std::optional<std::string>(step.name));
        EXPECT_EQ(regions.front()->location(), downbeats[1]) << "over the playhead's bar";
        EXPECT_EQ(regions.front()->end(), downbeats[2]);
        EXPECT_EQ(drawn(), step.name) << "the timeline draws it";
    }
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_EQ(storage->regionEntries().size(), 1u);
    EXPECT_EQ(storage->regionEntries().front()->name(), std::optional<std::string>("Region"));
}

// A song that begins before its first bar line, its opening chord at 0:00 (the
// bars moved on by two beats with Edit ▸ Shift Downbeat Right, clicked): the
// chord sheet's first bar opens with that chord, and a click on it moves the
// playhead there; in the practice view the chord lane shows the chord whole
// from the window's left edge, and a click on the left of its name picks it.
TEST_F(WindowEventsTest, AChordBeforeTheFirstBarOpensItAndShowsWholeAtTheStart) {
    auto* window = openSong(song(8, "pick-up.wav"));
    ASSERT_NE(window, nullptr);
    auto document = front();
    auto playback = document->playbackController();
    auto storage = document->noteEntryStorage();
    const auto downbeats = [&] {
        std::vector<std::int64_t> frames;
        for (const auto& beat : storage->beatEntriesFilteredByTimeSignature())
            if (beat->isDownbeat()) frames.push_back(beat->location());
        return frames;
    };
    const auto before = downbeats();
    ASSERT_GE(before.size(), 2u);
    ASSERT_TRUE(choose(window, "editMenu", "shiftDownbeatRight"));
    ASSERT_TRUE(choose(window, "editMenu", "shiftDownbeatRight"));
    const auto bars = downbeats();
    ASSERT_GE(bars.size(), 2u);
    ASSERT_GT(bars.front(), before.front()) << "the first bar begins later";
    // The opening chord at 0:00, the second bar's on its downbeat.
    document->undoManager()->disableUndoRegistration();
    storage->removeChordEntriesInArray(storage->chordEntries());
    for (const auto& [at, name] : {std::pair<std::int64_t, const char*>{0, "A7"}, {bars[1], "D"}}) {
        auto chord = storage->newChordEntry();
        chord->setLocation(at);
        chord->setChord(ZChord::chordWithString(name));
        storage->addChordEntry(chord);
    }
    document->undoManager()->enableUndoRegistration();
    settle();

    // The chord sheet, by its key.
    QTest::keyClick(window->windowHandle(), Qt::Key_4, Qt::ControlModifier);
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return document->songViewMode() == 3;
        },
        std::chrono::seconds(10)));
    TeskSongStructure::ChordBarView* first = nullptr;
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            for (QWidget* child : window->findChildren<QWidget*>())
                if (auto* bar = dynamic_cast<TeskSongStructure::ChordBarView*>(child);
                    bar && bar->isVisible() && bar->model()->title() == "1")
                    first = bar;
            return first != nullptr;
        },
        std::chrono::seconds(30)));
    ASSERT_FALSE(first->chordViews().empty()) << "bar 1 is not empty";
    auto* opening = first->chordViews().front();
    EXPECT_EQ(opening->model()->title(), "A7");
    EXPECT_FALSE(first->model()->needsLeadingSpacer()) << "on the bar's downbeat";
    // From the second bar's chord (the sheet follows the playhead to it), a
    // click on the first picks it and moves the playhead there.
    playback->seekToFrame(bars[1] + playback->sampleRate() / 2);
    settle();
    ASSERT_FALSE(opening->model()->isSelected());
    click(window, inWindow(opening, opening->rect().center()));
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return playback->currentFrame() == 0;
        },
        std::chrono::seconds(5)))
        << "the click on the chord moved the playhead to it, at " << playback->currentFrame();

    // The practice view's chord lane, at the song's start.
    QTest::keyClick(window->windowHandle(), Qt::Key_1, Qt::ControlModifier);
    settle();
    ASSERT_EQ(document->songViewMode(), 0);
    QAbstractScrollArea* lane = nullptr;
    for (auto* area : window->findChildren<QAbstractScrollArea*>())
        if (area->accessibleName() == "chord entries" && area->isVisible()) lane = area;
    ASSERT_NE(lane, nullptr);
    ZOLTChordDrawing::ChordEntryView* a7 = nullptr;
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            for (QWidget* child : lane->viewport()->findChildren<QWidget*>())
                if (auto* entry = dynamic_cast<ZOLTChordDrawing::ChordEntryView*>(child);
                    entry && entry->isVisible() && entry->chordDisplay().chord().description() == "A7")
                    a7 = entry;
            return a7 != nullptr;
        },
        std::chrono::seconds(10)));
    const QRect shown(a7->mapTo(lane->viewport(), QPoint(0, 0)), a7->QWidget::size());
    EXPECT_GE(shown.left(), 0) << "the chord's name starts inside the lane";
    EXPECT_LE(shown.right(), lane->viewport()->rect().right()) << "and shows whole";
    EXPECT_GE(a7->mapTo(window, QPoint(0, 0)).x(), 0) << "from the window's left edge";
    // The left of its name, clicked, picks it.
    click(window, inWindow(a7, QPointF(a7->width() / 5.0, a7->height() / 2.0)));
    ASSERT_TRUE(document->selectedChordEntry());
    EXPECT_EQ(document->selectedChordEntry()->location(), 0);
}

// View ▸ Enter Full Screen, the View menu's last item, and F11 (the key the
// shortcut table gives it here) show the song's window full screen and back,
// the item reading what it will do. The menus' small labels: the export item
// ends in "…" as the others do, the go-to sheets carry titles, and after Notes
// ▸ Create Chord Notes the Edit menu offers to undo it by name.
TEST_F(WindowEventsTest, FullScreenAndTheMenusLabels) {
    auto* window = openSong(song(8, "labels.wav"));
    ASSERT_NE(window, nullptr);
    const QRect normal = window->geometry();

    QMenu* view = openMenu(window, "viewMenu");
    ASSERT_NE(view, nullptr);
    QAction* last = nullptr;
    for (QAction* action : view->actions())
        if (action->isVisible()) last = action;
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(last->isSeparator()) << "the menu ends in an item";
    EXPECT_EQ(last->objectName(), "toggleFullScreen");
    EXPECT_EQ(last->text(), "Enter Full Screen");
    EXPECT_EQ(last->shortcut(), QKeySequence(Qt::Key_F11));
    pick(view, last);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), window->screen()->geometry()) << "the window covers the screen";
    view = openMenu(window, "viewMenu");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(item(view, "toggleFullScreen")->text(), "Exit Full Screen");
    view->close();
    settle();
    QTest::keyClick(window->windowHandle(), Qt::Key_F11);
    settle();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), normal) << "back where it was";
    QTest::keyClick(window->windowHandle(), Qt::Key_F11);
    settle();
    EXPECT_TRUE(window->isFullScreen()) << "F11 turns it on too";
    QTest::keyClick(window->windowHandle(), Qt::Key_F11);
    settle();
    EXPECT_FALSE(window->isFullScreen());

    // The go-to sheets, from the Song menu, are named.
    for (const auto& [name, title] : {std::pair<QString, QString>{"Go to Time…", "Go to Time"},
                                      {"Go to Bar and Beat…", "Go to Bar and Beat"}}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(choose(window, "songMenu", name));
        QWidget* sheet = QApplication::activeModalWidget();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), title);
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // Create Chord Notes, then the Edit menu.
    auto storage = front()->noteEntryStorage();
    ASSERT_FALSE(storage->chordEntries().empty()) << "the analysis found chords";
    ASSERT_TRUE(choose(window, "notesMenu", "createChordNoteEntries"));
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return !storage->noteEntries().empty();
        },
        std::chrono::seconds(10)));
    settle();
    QMenu* edit = openMenu(window, "editMenu");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(item(edit, "undo")->text(), "Undo Create Chord Notes");
    edit->close();
    settle();

    // The Song menu's Export submenu, opened by a click on its item.
    QMenu* songMenu = openMenu(window, "songMenu");
    ASSERT_NE(songMenu, nullptr);
    QAction* exports = openSubmenu(songMenu, "Export");
    ASSERT_NE(exports, nullptr);
    int items = 0;
    for (QAction* action : exports->menu()->actions()) {
        if (action->isSeparator()) continue;
        ++items;
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_FALSE(action->text().contains("...")) << "three dots where the others have an ellipsis";
    }
    EXPECT_EQ(items, 3);
    EXPECT_TRUE(item(exports->menu(), "Export MIDI…")->text().endsWith(QString::fromUtf8("…")));
    QTest::keyClick(exports->menu(), Qt::Key_Escape);
    QTest::keyClick(songMenu, Qt::Key_Escape);
    settle();
}

// Song ▸ Export ▸ Export MIDI…, "Follow the Song's Tempo" chosen in the panel
// and the file named there, each by the mouse and the keys: the MIDI file of a
// steady song with a pickup changes tempo only where a beat of the song changes
// length, never between its beats; its lead-in is whole bars, and the first
// downbeat begins a bar of the file. Read back with mido.
TEST_F(WindowEventsTest, TheExportedTempoMapOfASteadySongIsSteady) {
    SongTests::Song steady;
    steady.sampleRate = 44100;
    steady.tempo = 120;  // a beat every 22050 frames
    steady.seconds = 14;
    const fs::path audio = folder() / "steady.wav";
    steady.write(audio);
    // Its beats as played, to the frame, stored with it: what the analysis hears lies
    // within a few milliseconds of them, and the file's tempo map follows every one.
    const fs::path package = folder() / "steady.teskbundle";
    {
        auto stored = documentForAudio(audio);
        auto beatsAsPlayed = stored->noteEntryStorage();
        ASSERT_TRUE(beatsAsPlayed->setTimeSignature(4, 4).ok());
        std::vector<std::shared_ptr<TeskBeatEntry>> eighths;
        for (int i = 0; i < 52; ++i) {
            auto beat = beatsAsPlayed->newBeatEntry();
            beat->setLocation(std::int64_t(i + 1) * 11025);
            beat->setDownbeat(i % 8 == 0);
            eighths.push_back(beat);
        }
        beatsAsPlayed->addBeatEntriesFromArray(eighths);
        auto tempo = beatsAsPlayed->newTempoEntry();
        tempo->setTempo(120);
        beatsAsPlayed->addTempoEntry(tempo);
        ASSERT_TRUE(saveAs(stored, package).ok());
    }
    auto* window = openSong(package);
    ASSERT_NE(window, nullptr);
    auto storage = front()->noteEntryStorage();
    const auto counted = storage->beatEntriesFilteredByTimeSignature();
    ASSERT_GE(counted.size(), 16u);
    ASSERT_EQ(counted[8]->location() - counted[0]->location(), 8 * 22050);

    // Two shifts of the downbeat to the right: the song opens with a pickup.
    ASSERT_TRUE(choose(window, "editMenu", "shiftDownbeatRight"));
    ASSERT_TRUE(choose(window, "editMenu", "shiftDownbeatRight"));
    std::optional<std::int64_t> firstDownbeat;
    for (const auto& beat : storage->beatEntries())
        if (beat->isDownbeat() && !firstDownbeat) firstDownbeat = beat->location();
    ASSERT_TRUE(firstDownbeat);
    ASSERT_GT(*firstDownbeat, storage->beatEntries().front()->location()) << "beats before the first bar";

    QMenu* songMenu = openMenu(window, "songMenu");
    ASSERT_NE(songMenu, nullptr);
    QAction* exports = openSubmenu(songMenu, "Export");
    ASSERT_NE(exports, nullptr);
    QAction* exportMIDI = item(exports->menu(), "Export MIDI…");
    ASSERT_NE(exportMIDI, nullptr);
    ASSERT_TRUE(exportMIDI->isEnabled());
    pick(exports->menu(), exportMIDI);

    auto* panel = qobject_cast<QFileDialog*>(window->savePanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return panel->isVisible();
        },
        std::chrono::seconds(5)));
    auto* timing = panel->findChild<QComboBox*>("midiExportTiming");
    ASSERT_NE(timing, nullptr);
    // The popup opened by a click, the row clicked in it.
    QTest::mouseClick(timing, Qt::LeftButton);
    settle();
    QAbstractItemView* rows = timing->view();
    ASSERT_TRUE(rows->isVisible()) << "the timing popup opened";
    const int follow = timing->findText("Follow the Song's Tempo");
    ASSERT_GE(follow, 0);
    const QRect row = rows->visualRect(timing->model()->index(follow, 0));
    // A release sooner than a double click after the opening one is taken as part of it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    settle();
    ASSERT_EQ(timing->currentIndex(), follow);
    ASSERT_FALSE(rows->isVisible()) << "the popup closed with the choice";

    const fs::path file = folder() / "steady.mid";
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QString::fromStdString(file.string()));
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return fs::exists(file); }, std::chrono::seconds(10)));

    // The tempo changes and the meters, and where each of the song's beats lies in
    // the file (in quarter notes, from its time under the file's tempo map).
    const auto beats = storage->beatEntriesFilteredByTimeSignature();
    ASSERT_EQ(beats.front(), storage->beatEntries().front()) << "the song opens on a beat";
    std::string times;
    for (const auto& beat : beats) times += " " + std::to_string(double(beat->location()) / 44100);
    const auto read = run("/usr/bin/python3 -c \"import mido,sys\n"
                          "m = mido.MidiFile(sys.argv[1]); tick = 0; events = []\n"
                          "for x in m.tracks[0]:\n"
                          "    tick += x.time\n"
                          "    if x.type == 'set_tempo': events.append((tick, x.tempo))\n"
                          "    if x.type == 'time_signature': print('meter', tick, x.numerator, x.denominator)\n"
                          "for t, tempo in events: print('tempo', t, tempo)\n"
                          "for seconds in sys.argv[2:]:\n"
                          "    left, at = float(seconds) * 1e6, 0\n"
                          "    for i, (t, tempo) in enumerate(events):\n"
                          "        end = events[i + 1][0] if i + 1 < len(events) else None\n"
                          "        span = None if end is None else (end - t) * tempo / m.ticks_per_beat\n"
                          "        if span is None or left <= span: at = t + left * m.ticks_per_beat / tempo; break\n"
                          "        left -= span\n"
                          "    print('beat', at / m.ticks_per_beat)\" " +
                          quoted(file) + times + " 2>&1");
    ASSERT_EQ(read.status, 0) << read.output;
    std::istringstream lines(read.output);
    std::vector<std::pair<int, int>> tempos;
    std::vector<std::string> meters;
    std::vector<double> beatQuarters;
    for (std::string kind; lines >> kind;) {
        if (kind == "tempo") {
            int tick = 0, microseconds = 0;
            lines >> tick >> microseconds;
            tempos.emplace_back(tick, microseconds);
        } else if (kind == "meter") {
            int tick = 0, numerator = 0, denominator = 0;
            lines >> tick >> numerator >> denominator;
            meters.push_back(std::to_string(tick) + " " + std::to_string(numerator) + "/" + std::to_string(denominator));
        } else if (kind == "beat") {
            beatQuarters.push_back(0);
            lines >> beatQuarters.back();
        }
    }
    SCOPED_TRACE(read.output);
    ASSERT_EQ(beatQuarters.size(), beats.size());
    EXPECT_EQ(meters, (std::vector<std::string>{"0 4/4"})) << "no bar before the first of its meter";
    // The song's beats on the file's, its first downbeat beginning a bar after a
    // lead-in of whole bars.
    for (std::size_t k = 0; k < beats.size(); ++k) {
        EXPECT_NEAR(beatQuarters[k], beatQuarters[0] + double(k), 0.002) << "beat " << k;
        if (beats[k]->location() == *firstDownbeat) {
            EXPECT_NEAR(beatQuarters[k] / 4, std::round(beatQuarters[k] / 4), 0.0005) << "the first downbeat begins a bar";
            EXPECT_GE(beatQuarters[k], 4 - 0.01);
        }
    }
    // After the lead-in's tempo the song's, from its first beat: it changes only at a
    // beat whose length differs from the one before it, to that length.
    ASSERT_GE(tempos.size(), 2u);
    EXPECT_EQ(tempos[1].first, std::lround(beatQuarters[0] * 480));
    for (std::size_t i = 1; i < tempos.size(); ++i) {
        const double at = tempos[i].first / 480.0;
        std::size_t k = 0;
        while (k + 1 < beats.size() && std::abs(beatQuarters[k] - at) > 0.002) ++k;
        ASSERT_NEAR(beatQuarters[k], at, 0.002) << "a tempo change between the song's beats, at tick " << tempos[i].first;
        ASSERT_LT(k + 1, beats.size());
        const std::int64_t length = beats[k + 1]->location() - beats[k]->location();
        EXPECT_NEAR(tempos[i].second, double(length) / 44100 * 1e6, 1) << "beat " << k;
        if (i > 1) {
            EXPECT_NE(length, beats[k]->location() - beats[k - 1]->location()) << "beat " << k;
        }
    }
    EXPECT_EQ(tempos.back().second, 500000) << "a beat every half second";
}

// The window's width changes twice, by F11 to full screen and back, as a
// window manager does it: the chord lane is laid out on the scale of the
// width it has, as the same chords are in a window made at that width.
TEST_F(WindowEventsTest, TheChordLaneFollowsEveryChangeOfTheWindowsWidth) {
    const auto resized = song(12, "resized.wav");
    const auto fresh = folder() / "fresh.wav";
    fs::copy_file(resized, fresh);
    const std::vector<std::pair<double, const char*>> chords = {
        {0.5, "C"}, {2.0, "G"}, {3.5, "Am"}, {5.0, "F"}, {6.5, "C"}, {8.0, "G"}, {9.5, "Am"}, {11.0, "F"}};

    auto* window = openSong(resized);
    ASSERT_NE(window, nullptr);
    auto document = front();
    setChords(document, chords);
    const QRect normal = window->geometry();
    for (int change = 0; change < 2; ++change) {
        QTest::keyClick(window->windowHandle(), Qt::Key_F11);
        settle();
    }
    ASSERT_FALSE(window->isFullScreen());
    ASSERT_EQ(window->geometry(), normal) << "back at its width";
    const auto afterTwoChanges = settledChords(chordLane(window));
    ASSERT_FALSE(afterTwoChanges.empty());

    auto* made = openSong(fresh);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, window);
    ASSERT_NE(made->document(), document);
    setChords(made->document(), chords);
    ASSERT_EQ(made->width(), window->width());
    const auto freshlyMade = settledChords(chordLane(made));
    EXPECT_EQ(afterTwoChanges, freshlyMade) << "after two changes: " << describe(afterTwoChanges)
                                            << "\nfreshly made: " << describe(freshlyMade);
}

// A chord just after 0:00 with the next chord close by, as a song's first bar
// gives them at the opening zoom: the first chord box moves in whole, as far
// as the next chord (drawn compact) leaves room, without covering its name.
TEST_F(WindowEventsTest, TheChordAtTheStartShowsWholeBesideACloseNeighbour) {
    auto* window = openSong(song(12, "start.wav"));
    ASSERT_NE(window, nullptr);
    auto document = front();
    ASSERT_EQ(document->songViewMode(), 0) << "the practice view";
    // The lane's scale at this width and zoom, from two chords far apart.
    setChords(document, {{2, "C"}, {6, "G"}});
    const auto measured = settledChords(chordLane(window));
    ASSERT_EQ(measured.size(), 2u);
    const double pointsPerSecond = (measured[1].frame.center().x() - measured[0].frame.center().x()) / 4.0;
    ASSERT_GT(pointsPerSecond, 0);
    // The first chord 15 points in (its box wider than twice that), then a chord every
    // 75 points: a box's full frame overlaps the next, a compact one does not.
    std::vector<std::pair<double, const char*>> chords;
    const char* names[] = {"Cmaj7", "Em", "Fmaj7", "G7", "Cmaj7"};
    for (int i = 0; i < 5; ++i) chords.push_back({(15 + 75 * i) / pointsPerSecond, names[i]});
    setChords(document, chords);

    auto* lane = chordLane(window);
    ASSERT_NE(lane, nullptr);
    ASSERT_EQ(lane->contentOffset().x, 0) << "at the song's start";
    const auto shown = settledChords(lane);
    ASSERT_GE(shown.size(), 2u) << describe(shown);
    const ShownChord& first = shown[0];
    const ShownChord& next = shown[1];
    ASSERT_EQ(first.name, "CMaj7") << describe(shown);
    ASSERT_FALSE(first.compact) << "a chord box: " << describe(shown);
    ASSERT_EQ(next.name, "Em");
    ASSERT_TRUE(next.compact) << describe(shown);
    EXPECT_GE(first.text.left(), 0) << "its whole name in the lane: " << describe(shown);
    EXPECT_GE(first.box.left(), 0) << "and its whole box";
    EXPECT_LE(first.box.right(), next.text.left()) << "the box stops short of the next name";
    EXPECT_LE(first.text.right(), next.text.left());
}

// Tabbing, chosen by its key, shows the spectrogram where the song's notes
// sound: its chords, C4 to E5, not the lowest rows from A#0, where only the
// bass's rumble lies. The first chord's third and that note's quiet third
// harmonic read against a row where nothing sounds, as text reads, in the
// light appearance and in the dark one.
TEST_F(WindowEventsTest, TabbingShowsWhereTheSongsNotesSoundAndTheyReadInEitherAppearance) {
    auto* window = openSong(song(8, "register.wav"));
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window->windowHandle(), Qt::Key_2, Qt::ControlModifier);
    settle();
    ASSERT_EQ(front()->songViewMode(), 1);
    const NoteLane notes = noteLane(window);
    auto* surface = notes.surface;
    QScrollArea* lane = notes.lane;
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(lane, nullptr);
    ASSERT_GT(lane->viewport()->height(), 100) << "the notes are in sight";
    auto* mapping = surface->musicViewportManager();
    ASSERT_NE(mapping, nullptr);
    // The middle of a note's row, in the note surface (its rows count up from its bottom).
    const auto rowMiddle = [&](int note) { return int(surface->height() - mapping->pointFromNote(note, false) - 4); };
    for (int note : {60, 76, 83}) {
        const int y = surface->mapTo(lane->viewport(), QPoint(0, rowMiddle(note))).y();
        EXPECT_GE(y, 0) << "the row of " << note << " is in sight";
        EXPECT_LT(y, lane->viewport()->height()) << "the row of " << note << " is in sight";
    }

    // Relative luminance, as contrast between colours is reckoned for legibility.
    const auto luminance = [](QRgb rgb) {
        auto linear = [](int c) {
            const double v = c / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
    };
    // Half way through the first bar, the C chord: E4, its third, and B5, a
    // third as loud, against D4.
    const int x = int(mapping->pointFromSample(std::int64_t(1.5 * front()->playbackController()->sampleRate())));
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        SCOPED_TRACE(appearance == Tavrin::Appearance::light ? "light" : "dark");
        QApplication::setPalette(Tavrin::palette(appearance));
        settle();
        const QImage picture = window->grab().toImage();
        const auto pixel = [&](int note) {
            return picture.pixel(surface->mapTo(window, QPoint(x, rowMiddle(note))) * picture.devicePixelRatio());
        };
        const double silent = luminance(pixel(62));
        for (int note : {64, 83}) {
            const double sounding = luminance(pixel(note));
            EXPECT_GT((std::max(sounding, silent) + 0.05) / (std::min(sounding, silent) + 0.05), 4.5)
                << note << ": at least the 4.5:1 that text needs";
        }
    }
    QApplication::setPalette(Tavrin::palette(Tavrin::Appearance::light));
}

// The header names the song's tempo in the beat its meter counts, beside the time
// signature: in 6/8 the dotted quarter, a third of the eighths the song stores, and
// the toolbar's tempo and the speed popover say the same number, at every speed.
TEST_F(WindowEventsTest, TheHeaderCountsTheTempoInTheBeatOfTheMeter) {
    struct Case {
        const char* name;
        std::uint8_t numerator, denominator;
        const char* header;
        const char* toolbar;
        const char* slower;
    };
    // Eighths every quarter of a second (the song has 22,050 frames a second), a bar of six or
    // eight of them.
    const Case cases[] = {
        {"Jig", 6, 8, "Tempo: 80 in 6/8, Key: ", "80.0", "Tempo: 60 in 6/8, Key: "},
        {"March", 4, 4, "Tempo: 120 in 4/4, Key: ", "120.0", "Tempo: 90 in 4/4, Key: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = folder() / (std::string(c.name) + ".teskbundle");
        {
            auto stored = documentForAudio(song(12, std::string(c.name) + ".wav"));
            auto storage = stored->noteEntryStorage();
            ASSERT_TRUE(storage->setTimeSignature(c.numerator, c.denominator).ok());
            const int eighthsPerBar = c.denominator == 8 ? c.numerator : 2 * c.numerator;
            std::vector<std::shared_ptr<TeskBeatEntry>> beats;
            for (int i = 0; i < 44; ++i) {
                auto beat = storage->newBeatEntry();
                beat->setLocation(std::int64_t(i) * 5512 + 5512);
                beat->setDownbeat(i % eighthsPerBar == 0);
                beats.push_back(beat);
            }
            storage->addBeatEntriesFromArray(beats);
            auto tempo = storage->newTempoEntry();
            tempo->setTempo(120);
            storage->addTempoEntry(tempo);
            auto key = storage->newKeyEntry();
            key->setTonicChord(ZChord::chordWithString("C"));
            storage->addKeyEntry(key);
            ASSERT_TRUE(saveAs(stored, package).ok());
        }
        auto* window = openSong(package);
        ASSERT_NE(window, nullptr);
        auto* header = window->metadataViewController()->tempoKeyTextField();
        EXPECT_TRUE(header->text().startsWith(c.header)) << header->text().toStdString();
        QAbstractButton* tempo = nullptr;
        for (auto* button : window->findChildren<QAbstractButton*>("TeskPlaybackSpeedItem"))
            if (button->isVisible()) tempo = button;
        ASSERT_NE(tempo, nullptr);
        EXPECT_EQ(tempo->text().toStdString(), c.toolbar);

        // The speed popover, its tempo shown in place of the toolbar's.
        click(window, inWindow(tempo, QRectF(tempo->rect()).center()));
        QCheckBox* showTempo = nullptr;
        ASSERT_TRUE(Platform::mainQueue().drainUntil(
            [&] {
                QApplication::processEvents();
                for (QWidget* top : QApplication::topLevelWidgets())
                    for (auto* box : top->findChildren<QCheckBox*>())
                        if (box->isVisible() && box->text() == "Show Tempo") showTempo = box;
                return showTempo != nullptr;
            },
            std::chrono::seconds(5)));
        QTest::mouseClick(showTempo, Qt::LeftButton);
        settle();
        QStringList rows;
        for (auto* label : showTempo->parentWidget()->findChildren<QLabel*>()) rows << label->text();
        EXPECT_TRUE(rows.contains(QString("Tempo: ") + c.toolbar)) << rows.join(" | ").toStdString();
        EXPECT_EQ(tempo->text(), "100%");
        QTest::mouseClick(showTempo, Qt::LeftButton);
        QTest::keyClick(showTempo->window(), Qt::Key_Escape);
        settle();

        // Control ▸ Slower: the tempo heard at three quarters of the speed.
        ASSERT_TRUE(choose(window, "controlMenu", "decreaseSpeed"));
        EXPECT_DOUBLE_EQ(front()->playbackController()->playbackSpeed(), 0.75);
        EXPECT_TRUE(header->text().startsWith(c.slower)) << header->text().toStdString();

    }
}

// What the analysis could not settle, the header says: dithered silence (as an editor
// writes it, a least step of noise) holds no beat; a recording too short for three bars
// has bars, but their meter is assumed until the musician sets them.
TEST_F(WindowEventsTest, TheHeaderSaysWhenNoBeatWasFoundOrTheMeterIsAssumed) {
    const fs::path silence = folder() / "silence.wav";
    ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 1 -b 32 -e floating-point " + quoted(folder() / "zeros.wav") +
                           " trim 0 20 && sox -R " + quoted(folder() / "zeros.wav") + " -b 16 " + quoted(silence) +
                           " dither")
                              .c_str()),
              0);
    auto* window = openSong(silence);
    ASSERT_NE(window, nullptr);
    auto* header = window->metadataViewController()->tempoKeyTextField();
    EXPECT_TRUE(front()->noteEntryStorage()->beatEntries().empty());
    EXPECT_TRUE(header->text().startsWith("No beat found")) << header->text().toStdString();
    EXPECT_TRUE(header->toolTip().contains("Record Bars")) << header->toolTip().toStdString();
    // The toolbar's key names no key where the header names none.
    const auto keyItem = [](QWidget* w) -> QAbstractButton* {
        for (auto* button : w->findChildren<QAbstractButton*>("TeskTransposeItem"))
            if (button->isVisible()) return button;
        return nullptr;
    };
    ASSERT_NE(keyItem(window), nullptr);
    EXPECT_FALSE(header->text().contains("Key:")) << header->text().toStdString();
    EXPECT_EQ(keyItem(window)->text().toStdString(), "");

    window = openSong(song(3, "short.wav"));
    ASSERT_NE(window, nullptr);
    header = window->metadataViewController()->tempoKeyTextField();
    ASSERT_FALSE(front()->noteEntryStorage()->beatEntries().empty());
    const auto signature = front()->noteEntryStorage()->timeSignature();
    const std::string meter = std::to_string(signature.numerator) + "/" + std::to_string(signature.denominator);
    EXPECT_TRUE(header->text().contains(QString::fromStdString(" in " + meter + " (assumed), Key: ")))
        << header->text().toStdString();
    EXPECT_TRUE(header->toolTip().contains(QString::fromStdString(meter + " is assumed"))) << header->toolTip().toStdString();
    EXPECT_TRUE(header->toolTip().contains("Structure")) << header->toolTip().toStdString();
    ASSERT_NE(keyItem(window), nullptr);
    EXPECT_FALSE(keyItem(window)->text().isEmpty());
    EXPECT_TRUE(header->text().endsWith("Key: " + keyItem(window)->text())) << header->text().toStdString();

    // The musician's own bars are not assumed.
    ASSERT_TRUE(choose(window, "editMenu", "shiftDownbeatRight"));
    EXPECT_TRUE(header->text().startsWith(QString::fromStdString("Tempo: "))) << header->text().toStdString();
    EXPECT_TRUE(header->text().contains(QString::fromStdString(" in " + meter + ", Key: "))) << header->text().toStdString();
    EXPECT_TRUE(header->toolTip().isEmpty()) << header->toolTip().toStdString();

    // Undone, the bars are the analysis's again, and so is their mark; redone, the musician's.
    ASSERT_TRUE(choose(window, "editMenu", "undo"));
    EXPECT_TRUE(header->text().contains(QString::fromStdString(" in " + meter + " (assumed), Key: ")))
        << header->text().toStdString();
    EXPECT_TRUE(header->toolTip().contains(QString::fromStdString(meter + " is assumed")))
        << header->toolTip().toStdString();
    ASSERT_TRUE(choose(window, "editMenu", "redo"));
    EXPECT_TRUE(header->text().contains(QString::fromStdString(" in " + meter + ", Key: ")))
        << header->text().toStdString();
    EXPECT_TRUE(header->toolTip().isEmpty()) << header->toolTip().toStdString();
}

// A song exported with half a minute of silence before it, as an editor writes one placed
// after the project's start: the window shows its own tuning and counts no beat before it.
TEST_F(WindowEventsTest, ASongThatOpensOnSilenceKeepsItsTuningAndHasNoBeatInTheSilence) {
    SongTests::Song late;
    late.tuning = 446;
    late.firstBeat = 30;
    late.seconds = 45;
    const fs::path path = folder() / "late.wav";
    late.write(path);
    auto* window = openSong(path);
    ASSERT_NE(window, nullptr);
    const auto storage = front()->noteEntryStorage();
    const auto pitches = storage->standardPitchEntries();
    ASSERT_EQ(pitches.size(), 1u);
    EXPECT_NEAR(pitches.front()->frequency(), 446, 1);
    const auto beats = storage->beatEntries();
    ASSERT_FALSE(beats.empty());
    EXPECT_GE(double(beats.front()->location()) / late.sampleRate, late.firstBeat - 0.07);
    auto* header = window->metadataViewController()->tempoKeyTextField();
    EXPECT_TRUE(header->text().startsWith("Tempo: 100 in 4/4")) << header->text().toStdString();
}

// A groove of drums alone, as a drummer's practice loop: a kick, congas and a cowbell on
// every beat. Their partials sound to the chord step like a chord, but the window names
// no key, shows no chord and plays at the default pitch.
TEST_F(WindowEventsTest, ADrumGrooveAloneShowsNoKeyAndNoChord) {
    std::vector<TeskTest::MIDIEvent> events = {{0, {0xFF, 0x51, 0x03, 0x08, 0x52, 0xAE}}};  // 110 a minute
    const auto hit = [&](std::uint32_t tick, std::uint8_t key, std::uint8_t velocity) {
        events.push_back({tick, {0x99, key, velocity}});
        events.push_back({tick + 100, {0x89, key, 0}});
    };
    for (std::uint32_t beat = 0; beat < 80; ++beat) {
        const std::uint32_t at = beat * 480;
        hit(at, 36, 100);                             // kick
        hit(at + 240, 56, 90);                        // cowbell on the "and"
        hit(at, beat % 2 ? 62 : 63, 90);              // high conga, muted and open
        hit(at + 120, 64, 80);                        // low conga
    }
    const fs::path path = folder() / "congas.wav";
    ASSERT_TRUE(TeskTest::renderMIDI(TeskTest::midiFile(events), "/usr/share/sounds/sf2/TimGM6mb.sf2", path));
    auto* window = openSong(path);
    ASSERT_NE(window, nullptr);
    const auto storage = front()->noteEntryStorage();
    EXPECT_FALSE(storage->beatEntries().empty());
    EXPECT_TRUE(storage->keyEntries().empty()) << storage->keyEntries().size();
    EXPECT_TRUE(storage->chordEntries().empty()) << storage->chordEntries().size();
    EXPECT_TRUE(storage->standardPitchEntries().empty()) << storage->standardPitchEntries()[0]->frequency();
    auto* header = window->metadataViewController()->tempoKeyTextField();
    EXPECT_TRUE(header->text().startsWith("Tempo: ")) << header->text().toStdString();
    EXPECT_FALSE(header->text().contains("Key:")) << header->text().toStdString();
}

// Bars opened from a package are not analysed again: the mark is what was saved with them.
TEST_F(WindowEventsTest, AnAssumedMeterIsStillSaidWhenTheSongIsOpenedAgain) {
    auto* window = openSong(song(3, "short.wav"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(front()->analysisUncertainties().meterAssumed);
    const fs::path assumed = folder() / "assumed.teskbundle", settled = folder() / "settled.teskbundle";
    // Copies, so that the song's own window is not the one either opens in.
    const auto saveCopy = [&](const fs::path& package) {
        return front()->saveToURL(package, TeskDocumentPackageType, Platform::SaveOperation::saveTo);
    };
    ASSERT_TRUE(saveCopy(assumed).ok());
    ASSERT_TRUE(choose(window, "editMenu", "shiftDownbeatRight"));
    ASSERT_TRUE(saveCopy(settled).ok());

    struct Case {
        const fs::path* package;
        bool mark;
    };
    for (const Case& c : {Case{&assumed, true}, Case{&settled, false}}) {
        window = openSong(*c.package);
        ASSERT_NE(window, nullptr) << *c.package;
        auto* header = window->metadataViewController()->tempoKeyTextField();
        EXPECT_TRUE(header->text().startsWith("Tempo: ")) << header->text().toStdString();
        EXPECT_EQ(header->text().contains(" (assumed), Key: "), c.mark)
            << *c.package << ": " << header->text().toStdString();
        EXPECT_EQ(header->toolTip().contains("is assumed"), c.mark) << header->toolTip().toStdString();
    }
}

}  // namespace
