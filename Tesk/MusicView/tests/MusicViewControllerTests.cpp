#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "../../../TeskFoundation/tests/ProgressionSong.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Gestures.h"
#include "Tesk/Document/TeskDocument.h"
#include "ZOLTChordDrawing/ChordEntryView.h"
#include "Tesk/Document/TeskDocumentWindowControllerState.h"
#include "Tesk/MusicView/ZOLTSpectrogramViewController.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerViewController.h"
#include "TeskUIKit/Timeline/TimelineItemViews.h"
#include "TeskUIKit/Timeline/TimelineViewController.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"
#include "support/SongDocument.h"

using namespace TeskMusicView;

namespace {

namespace fs = std::filesystem;

// A song rendered by FluidSynth (drums, bass, piano chords), opened as a
// document whose analysis has made its spectrogram and waveform.
struct RealSong {
    fs::path folder = fs::temp_directory_path() / ("tesk-music-view-" + std::to_string(::getpid()));
    fs::path audio = folder / "song.wav";
    bool rendered = false;

    RealSong() {
        fs::create_directories(folder / "cache");
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        rendered = TeskTest::renderProgressionSong(12, "/usr/share/sounds/sf2/TimGM6mb.sf2", audio);
    }
    ~RealSong() { fs::remove_all(folder); }
};

RealSong& realSong() {
    static RealSong song;
    return song;
}

class MusicViewOnASong : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(realSong().rendered) << "FluidSynth could not render the song";
        defaults_ = Platform::UserDefaults::inMemory();
        document_ = MusicViewTests::openSongDocument(realSong().audio, defaults_);
        ASSERT_TRUE(document_) << "the song did not open";
        document_->setSongViewMode(1);
        document_->setNotationDisplay(1);
        document_->playbackController()->setNoteEntryPlaybackVolume(1.0);

        controller_ = std::make_unique<ZOLTSpectrogramViewController>();
        controller_->setRepresentedObject(document_);
        view()->resize(1000, 640);
        view()->show();
        QApplication::processEvents();
        // 100 frames a point or so: a few seconds across.
        controller_->zoomAroundFrame(0.75, 0);
        controller_->scrollTo(0, controller_->viewport().pointFromNote(50, false));
        QApplication::processEvents();

        auto storage = document_->noteEntryStorage();
        changes_ = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskNoteEntryStorageDidChangeNoteEntriesNotification, storage.get(),
            [this](const Platform::Notification&) { ++storageChanges_; });
    }

    void TearDown() override {
        changes_ = {};
        controller_.reset();
        MusicViewTests::finishSongDocument(document_);
        document_.reset();
    }

    QWidget* view() const { return controller_->view(); }
    TeskNoteEntryContainerView* surface() const { return controller_->noteEntryContainerView(); }
    TeskNoteEntryStorage& storage() const { return *document_->noteEntryStorage(); }
    Platform::UndoManager& undo() const { return *document_->undoManager(); }

    // A note stored outside any gesture, the undo history cleared after it.
    std::shared_ptr<TeskNoteEntry> addNote(double seconds, double lengthSeconds, int midi) {
        auto entry = storage().newNoteEntry();
        entry->setLocation(std::int64_t(seconds * 44100));
        entry->setLength(std::int64_t(lengthSeconds * 44100));
        entry->setPitch(ZPitch(std::uint8_t(midi)));
        storage().addNoteEntry(entry);
        undo().removeAllActions();
        storageChanges_ = 0;
        return entry;
    }

    // Chords stored outside any gesture, in location order.
    std::vector<std::shared_ptr<TeskChordEntry>> addChords(const std::vector<std::pair<double, const char*>>& chords) {
        std::vector<std::shared_ptr<TeskChordEntry>> entries;
        for (const auto& [seconds, name] : chords) {
            auto entry = storage().newChordEntry();
            entry->setLocation(std::int64_t(seconds * 44100));
            entry->setChord(ZChord::chordWithString(name));
            entries.push_back(entry);
        }
        storage().addChordEntriesFromArray(entries);
        undo().removeAllActions();
        return entries;
    }
    TeskChordEntryContainerViewController* strip() const {
        auto lane = std::dynamic_pointer_cast<ChordStripLane>(controller_->chordLane());
        return lane ? lane->chordEntryContainerViewController() : nullptr;
    }
    // The strip's item of the chord at that index, once the strip shows `count` chords.
    TeskChordEntryItemView* chordItem(int index, int count) const {
        auto* collection = strip()->collectionView();
        if (!TestSupport::waitFor([&] { return collection->numberOfItems(0) == count; })) return nullptr;
        collection->layoutIfNeeded();
        return dynamic_cast<TeskChordEntryItemView*>(collection->item({0, index}));
    }
    // The middle of the item, in the strip's viewport.
    QPoint middleOf(TeskChordEntryItemView& item) const {
        return item.view()->mapTo(strip()->collectionView()->viewport(), item.view()->rect().center());
    }

    // The widget rectangle of the note's bar.
    QRectF barOf(const TeskNoteEntry& entry) const {
        return surface()->widgetRect(surface()->noteEntryLayerController()->frameForEntry(entry));
    }

    void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(surface(), Qt::LeftButton, modifiers, at.toPoint());
    }
    void drag(QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent move(QEvent::MouseMove, to, surface()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(surface(), &move);
    }
    void release(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent up(QEvent::MouseButtonRelease, at, surface()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       modifiers);
        QApplication::sendEvent(surface(), &up);
    }

    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::shared_ptr<TeskDocument> document_;
    std::unique_ptr<ZOLTSpectrogramViewController> controller_;
    Platform::Subscription changes_;
    int storageChanges_ = 0;
};

TEST_F(MusicViewOnASong, ADragMovesTheNoteInOneStorageChangeAndOneUndoStep) {
    auto note = addNote(1.0, 0.5, 60);
    const QRectF bar = barOf(*note);
    ASSERT_GT(bar.width(), 20);
    const QPointF grab = bar.center();
    const double rowHeight = 8;
    press(grab);
    drag(grab + QPointF(20, 0));
    drag(grab + QPointF(40, -2 * rowHeight));
    EXPECT_EQ(storageChanges_, 0) << "edits stay on copies while the button is down";
    release(grab + QPointF(40, -2 * rowHeight));
    EXPECT_EQ(storageChanges_, 1);

    ASSERT_EQ(storage().noteEntries().size(), 1u);
    const auto moved = storage().noteEntries().front();
    EXPECT_EQ(moved->pitch()->midiNote(), 62);
    const double frameShift = double(moved->location() - note->location());
    const double framesPerPoint = 1.0 / controller_->viewport().pointFromFractionalSample(1.0);
    EXPECT_NEAR(frameShift / framesPerPoint, 40, 1.01);
    EXPECT_EQ(moved->length(), note->length());
    // The moved note stays selected in the document.
    ASSERT_EQ(document_->selectedNoteEntries().size(), 1u);
    EXPECT_EQ(document_->selectedNoteEntries().front()->eventId(), moved->eventId());

    ASSERT_TRUE(undo().canUndo());
    undo().undo();
    ASSERT_EQ(storage().noteEntries().size(), 1u);
    EXPECT_EQ(storage().noteEntries().front()->location(), note->location());
    EXPECT_EQ(storage().noteEntries().front()->pitch()->midiNote(), 60);
    EXPECT_FALSE(undo().canUndo()) << "one gesture, one undo step";
    undo().redo();
    EXPECT_EQ(storage().noteEntries().front()->location(), moved->location());
    EXPECT_EQ(storage().noteEntries().front()->pitch()->midiNote(), 62);
    // The bars follow the storage through undo and redo.
    const auto layers = surface()->noteEntryLayerController()->layers();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers.front()->entry->eventId(), moved->eventId());
}

TEST_F(MusicViewOnASong, EscapeDuringADragPutsTheNotesBack) {
    auto a = addNote(1.0, 0.5, 60);
    auto b = addNote(2.0, 0.5, 64);
    const QRectF barA = barOf(*a), barB = barOf(*b);
    // Shift-click adds b to the selection; both move together.
    press(barA.center());
    release(barA.center());
    press(barB.center(), Qt::ShiftModifier);
    release(barB.center(), Qt::ShiftModifier);
    EXPECT_EQ(surface()->selectedNoteEntries().size(), 2u);
    storageChanges_ = 0;

    press(barA.center());
    drag(barA.center() + QPointF(60, -24));
    EXPECT_NE(surface()->noteEntryLayerController()->layers()[0]->frame.x, barA.x());
    QTest::keyClick(surface(), Qt::Key_Escape);
    release(barA.center() + QPointF(60, -24));
    EXPECT_EQ(storageChanges_, 0);
    EXPECT_FALSE(undo().canUndo());
    EXPECT_EQ(storage().noteEntries()[0]->location(), a->location());
    EXPECT_EQ(storage().noteEntries()[1]->location(), b->location());
    EXPECT_EQ(barOf(*storage().noteEntries()[0]), barA);
    for (const auto& layer : surface()->noteEntryLayerController()->layers()) {
        EXPECT_FALSE(layer->oldEntry);
        EXPECT_EQ(surface()->widgetRect(layer->frame), barOf(*layer->entry));
    }
}

TEST_F(MusicViewOnASong, ResizingTheEndChangesOnlyTheLength) {
    auto note = addNote(1.0, 0.5, 60);
    const QRectF bar = barOf(*note);
    const QPointF end(bar.right() - 1, bar.center().y());
    press(end);
    drag(end + QPointF(30, 5));
    release(end + QPointF(30, 5));
    EXPECT_EQ(storageChanges_, 1);
    const auto resized = storage().noteEntries().at(0);
    EXPECT_EQ(resized->location(), note->location());
    EXPECT_EQ(resized->pitch()->midiNote(), 60);
    const double framesPerPoint = 1.0 / controller_->viewport().pointFromFractionalSample(1.0);
    EXPECT_NEAR(double(resized->length() - note->length()) / framesPerPoint, 30, 1.5);
    undo().undo();
    EXPECT_EQ(storage().noteEntries().at(0)->length(), note->length());
}

TEST_F(MusicViewOnASong, RubberBandSelectsTheNotesUnderItAndTellsTheDocument) {
    auto a = addNote(1.0, 0.3, 60);
    auto b = addNote(1.5, 0.3, 62);
    auto c = addNote(2.5, 0.3, 55);
    const QRectF barA = barOf(*a), barB = barOf(*b), barC = barOf(*c);
    const QPointF start(barA.left() - 5, std::min(barA.top(), barB.top()) - 6);
    const QPointF end(barB.right() + 5, std::max(barA.bottom(), barB.bottom()) + 4);
    ASSERT_FALSE(QRectF(start, end).intersects(barC));
    press(start, Qt::ShiftModifier);
    drag(end, Qt::ShiftModifier);
    ASSERT_TRUE(surface()->noteEntryLayerController()->selectionRect());
    release(end, Qt::ShiftModifier);
    EXPECT_FALSE(surface()->noteEntryLayerController()->selectionRect());
    EXPECT_EQ(storageChanges_, 0);
    std::vector<std::uint64_t> selected;
    for (const auto& entry : document_->selectedNoteEntries()) selected.push_back(entry->eventId());
    EXPECT_EQ(selected, (std::vector<std::uint64_t>{a->eventId(), b->eventId()}));
    // Delete removes them in one storage change, undone in one step.
    QTest::keyClick(surface(), Qt::Key_Delete);
    EXPECT_EQ(storage().noteEntries().size(), 1u);
    undo().undo();
    EXPECT_EQ(storage().noteEntries().size(), 3u);
}

TEST_F(MusicViewOnASong, APressOnEmptySpaceHeldLongEnoughMakesANote) {
    auto clock = Platform::TestClock::make();
    surface()->setClock(clock);
    const double y = surface()->height() - controller_->viewport().pointFromNote(57, true) - 4;
    const QPointF at(200, y);
    press(at);
    clock->advance(std::chrono::milliseconds(300));
    drag(at + QPointF(40, 0));
    release(at + QPointF(40, 0));
    ASSERT_EQ(storage().noteEntries().size(), 1u);
    EXPECT_EQ(storage().noteEntries()[0]->pitch()->midiNote(), 57);
    EXPECT_EQ(storageChanges_, 1);
    undo().undo();
    EXPECT_TRUE(storage().noteEntries().empty());
    // A quick click makes none.
    press(at);
    release(at);
    EXPECT_TRUE(storage().noteEntries().empty());
}

TEST_F(MusicViewOnASong, AGestureOutsideTheViewScrollsEvery125Milliseconds) {
    auto note = addNote(1.0, 0.5, 60);
    const QRectF bar = barOf(*note);
    const double startX = controller_->scrollX();
    press(bar.center());
    const QPointF outside(controller_->scrollX() + view()->width() + 60, bar.center().y());
    drag(outside);
    const double afterDrag = controller_->scrollX();
    EXPECT_GT(afterDrag, startX);
    QCursor::setPos(surface()->mapToGlobal(outside.toPoint()));
    QTest::qWait(400);
    EXPECT_GT(controller_->scrollX(), afterDrag) << "the resting pointer keeps scrolling";
    EXPECT_EQ(surface()->noteEntryLayerController()->gesture(), TeskNoteEntryLayerController::Gesture::move);
    release(outside);
    EXPECT_EQ(storageChanges_, 1);
}

TEST_F(MusicViewOnASong, LanesAgreeOnEveryFramesXAtEveryZoom) {
    auto note = addNote(3.0, 0.5, 64);
    addChords({{3.0, "G"}});
    ASSERT_TRUE(controller_->timelineLane());
    ASSERT_TRUE(strip());
    TeskChordEntryItemView* chord = chordItem(0, 1);
    ASSERT_NE(chord, nullptr);
    for (double zoom : {0.0, 0.15, 0.4, 0.65, 0.9, 1.0}) {
        controller_->zoomAroundFrame(zoom, 3 * 44100);
        QApplication::processEvents();
        const auto visible = controller_->viewport().visibleFrameRange();
        for (double fraction : {0.1, 0.5, 0.9}) {
            const auto frame = visible.first + std::int64_t(fraction * double(visible.second));
            const auto xs = controller_->laneXsOfFrame(frame);
            EXPECT_EQ(xs.notes, xs.playheads) << zoom;
            EXPECT_EQ(xs.notes, xs.tablature) << zoom;
            ASSERT_TRUE(xs.timeline);
            EXPECT_NEAR(*xs.timeline, xs.notes, 1.0) << "zoom " << zoom << " frame " << frame;
            ASSERT_TRUE(xs.chords);
            EXPECT_NEAR(*xs.chords, xs.notes, 1.0) << "zoom " << zoom << " frame " << frame;
        }
        // The chord's item stands centred over its frame.
        const double under = controller_->laneXsOfFrame(3 * 44100).notes;
        const auto centre = [&] {
            return chord->view()->mapTo(view(), QPointF(chord->view()->width() / 2.0, 0)).x();
        };
        EXPECT_TRUE(TestSupport::waitFor([&] { return std::abs(centre() - under) <= 1.0; }))
            << "zoom " << zoom << ": chord at " << centre() << ", frame at " << under;
    }
    // The note's fret number sits at its bar's start.
    controller_->zoomAroundFrame(0.75, 3 * 44100);
    QApplication::processEvents();
    const auto& strings = controller_->tabNotationView()->notationEntriesByString();
    ASSERT_EQ(strings.size(), 6u);
    ASSERT_EQ(strings[0].size(), 1u);  // E4: open top string
    EXPECT_EQ(strings[0][0].text(), "0");
    EXPECT_EQ(strings[0][0].x(), surface()->noteEntryLayerController()->frameForEntry(*note).x);
}

TEST_F(MusicViewOnASong, TheChordLaneShowsTheDocumentsChordsAndFollowsItsSelection) {
    ASSERT_TRUE(strip());
    const auto entries = addChords({{1.0, "C"}, {3.0, "G"}, {5.0, "Am"}});
    TeskChordEntryItemView* second = chordItem(1, 3);
    ASSERT_NE(second, nullptr);
    auto& collection = *strip()->collectionView();

    // The document's selection shows on the strip; a click on the strip selects in the document.
    document_->setSelectedChordEntry(entries[2]);
    EXPECT_EQ(collection.selectionIndexPaths(), (Tavrin::IndexPathSet{{0, 2}}));
    QTest::mouseClick(collection.viewport(), Qt::LeftButton, {}, middleOf(*second));
    EXPECT_EQ(document_->selectedChordEntry(), entries[1]);
    EXPECT_EQ(collection.selectionIndexPaths(), (Tavrin::IndexPathSet{{0, 1}}));

    // New chords of the document join the strip.
    addChords({{7.0, "F"}});
    EXPECT_TRUE(TestSupport::waitFor([&] { return collection.numberOfItems(0) == 4; }));

    // The strip names the chords as transposed by the playback.
    EXPECT_EQ(second->view()->accessibleName(), "\"g\" ");
    document_->playbackController()->setTranspositionInterval(2);
    const auto nameOfSecond = [&] {
        auto* item = chordItem(1, 4);
        return item ? item->view()->accessibleName() : QString();
    };
    EXPECT_TRUE(TestSupport::waitFor([&] { return nameOfSecond() == "\"a\" "; })) << nameOfSecond().toStdString();
    document_->playbackController()->setTranspositionInterval(0);

    // A user shape set in the document reaches the strip under its own name.
    int shapeChanges = 0;
    auto heard = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskChordStripShapeChangedForEntryNotification, controller_->chordManager().get(),
        [&](const Platform::Notification& n) {
            const auto* info = n.userInfoAs<TeskChordManagerShapeChange>();
            if (info && info->entry == entries[0]) ++shapeChanges;
        });
    const auto shapes = document_->shapesForChord(*ZChord::chordWithString("C"));
    ASSERT_GE(shapes.size(), 2u);
    document_->setShape(shapes[1], entries[0]);
    EXPECT_EQ(shapeChanges, 1);

    // While the song plays, the strip scrolls with the playhead.
    for (double seconds : {4.0, 9.0}) {
        const auto frame = std::int64_t(seconds * 44100);
        controller_->reflectCurrentFrame(frame);
        const auto xs = controller_->laneXsOfFrame(frame);
        ASSERT_TRUE(xs.chords);
        EXPECT_NEAR(*xs.chords, xs.playheads, 1.0) << seconds;
        EXPECT_NEAR(*xs.chords, view()->width() / 2.0, 1.0) << seconds;
    }
}

// At the zoom a new song opens with, a chord every two seconds (a bar at 120
// beats a minute): each chord is either drawn with its name once, inside its
// item, or hidden, and then the chord drawn right of it begins with "…".
TEST_F(MusicViewOnASong, AtTheOpeningZoomEveryChordIsNamedOnceOrMarkedAsHidden) {
    ASSERT_TRUE(strip());
    controller_->zoomAroundFrame(TeskDocument::kDefaultZoomLevel, 0);
    QApplication::processEvents();
    const std::vector<std::pair<double, const char*>> chords = {{0, "C"},  {2, "G"},     {4, "Am"},  {6, "F"},
                                                                {8, "E7"}, {10, "Bsus4"}, {11, "F#"}};
    addChords(chords);
    const int count = int(chords.size());
    ASSERT_NE(chordItem(count - 1, count), nullptr);
    int shown = 0;
    bool hidingBefore = false;
    for (int i = count - 1; i >= 0; --i) {
        TeskChordEntryItemView* item = chordItem(i, count);
        ASSERT_NE(item, nullptr) << i;
        const std::string name = item->chordDisplay().chord().description();
        if (!item->view()->isVisible()) {
            EXPECT_TRUE(hidingBefore) << name << " is hidden and the chord after it does not say so";
            continue;
        }
        ++shown;
        auto* title = item->isCompact() ? item->compactView()->titleView() : item->chordView()->titleView();
        const std::string text = title->text().string();
        std::size_t found = 0;
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size())) ++found;
        EXPECT_EQ(found, 1u) << "\"" << text << "\" should name " << name << " once";
        EXPECT_EQ(text.rfind("\u2026", 0) == 0, item->isHidingOthers()) << text;
        const QRect inItem(title->mapTo(item->view(), QPoint(0, 0)), title->size());
        EXPECT_TRUE(item->view()->rect().contains(inItem)) << name << " is drawn outside its item";
        EXPECT_GE(title->width(), title->sizeHint().width()) << name << " is cut short";
        hidingBefore = item->isHidingOthers();
    }
    EXPECT_GE(shown, count / 2);
}

TEST_F(MusicViewOnASong, WhileTheSongPlaysSidewaysWheelingOverTheTimelineOrChordsLeavesTheLanesInPlace) {
    addChords({{1.0, "C"}, {3.0, "G"}});
    auto timeline = std::dynamic_pointer_cast<TimelineViewLane>(controller_->timelineLane());
    ASSERT_TRUE(timeline && strip());
    auto playback = document_->playbackController();
    const struct {
        const char* lane;
        QWidget* viewport;
    } lanes[] = {{"timeline", timeline->timelineViewController()->collectionView()->viewport()},
                 {"chords", strip()->collectionView()->viewport()}};
    const auto wheelSideways = [](QWidget* target) {
        const QPointF at(200, 20);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(-80, 0), QPoint(-640, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    // A second song on the same lanes: the lanes follow the new playback.
    controller_->setRepresentedObject(nullptr);
    controller_->setRepresentedObject(document_);
    QApplication::processEvents();
    controller_->zoomAroundFrame(0.75, 0);
    for (const auto& lane : lanes) {
        controller_->scrollTo(1000);
        ASSERT_EQ(controller_->scrollX(), 1000);
        playback->startFilePlaying();
        ASSERT_TRUE(playback->isPlaying());
        wheelSideways(lane.viewport);
        EXPECT_EQ(controller_->scrollX(), 1000) << lane.lane;
        playback->stopFilePlaying();
        controller_->scrollTo(1000);
        wheelSideways(lane.viewport);
        EXPECT_NE(controller_->scrollX(), 1000) << lane.lane << ": stopped, the wheel scrolls every lane";
    }
    // Ctrl + wheel still zooms while the song plays.
    playback->startFilePlaying();
    const double zoomBefore = controller_->zoomLevel();
    QWidget* target = lanes[1].viewport;
    QWheelEvent zoom(QPointF(200, 20), target->mapToGlobal(QPointF(200, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &zoom);
    EXPECT_NEAR(controller_->zoomLevel(), zoomBefore + ZOLTSpectrogramViewController::wheelZoomStep, 1e-9);
    playback->stopFilePlaying();
}

TEST_F(MusicViewOnASong, RewindAndFastForwardStepASelectedChordAndOtherwiseLeaveTheSongToTheTransport) {
    const auto entries = addChords({{1.0, "C"}, {3.0, "G"}, {5.0, "Am"}});
    ASSERT_NE(chordItem(0, 3), nullptr);
    auto& collection = *strip()->collectionView();
    EXPECT_FALSE(controller_->performTransportStep(false)) << "nothing selected: the song moves";
    EXPECT_FALSE(controller_->performTransportStep(true));

    document_->setSelectedChordEntry(entries[1]);
    ASSERT_EQ(collection.selectionIndexPaths(), (Tavrin::IndexPathSet{{0, 1}}));
    const struct {
        bool forward;
        int selectedAfter;
    } steps[] = {{true, 2}, {true, 2}, {false, 1}, {false, 0}, {false, 0}};
    for (const auto& step : steps) {
        EXPECT_TRUE(controller_->performTransportStep(step.forward)) << "a selected chord keeps the command, even at an end";
        EXPECT_EQ(collection.selectionIndexPaths(), (Tavrin::IndexPathSet{{0, step.selectedAfter}}))
            << (step.forward ? "forward to " : "back to ") << step.selectedAfter;
    }
    // The document's chord stays where the user put it.
    EXPECT_EQ(document_->selectedChordEntry(), entries[1]);

    // A selected marker on the timeline takes the commands when no chord is selected.
    document_->setSelectedChordEntry(nullptr);
    ASSERT_TRUE(collection.selectionIndexPaths().empty());
    auto playback = document_->playbackController();
    for (double seconds : {2.0, 6.0}) {
        auto marker = storage().newMarkerEntry();
        marker->setLocation(std::int64_t(seconds * 44100));
        storage().addMarkerEntry(marker);
    }
    auto timeline = std::dynamic_pointer_cast<TimelineViewLane>(controller_->timelineLane());
    ASSERT_TRUE(timeline);
    timeline->timelineViewController()->selectMarkerEntry(storage().markerEntries().front());
    playback->seekToFrame(0);
    EXPECT_TRUE(controller_->performTransportStep(true));
    Platform::drainMainQueue();
    EXPECT_EQ(playback->currentFrame(), 2 * 44100);
}

TEST_F(MusicViewOnASong, TheChordLaneTakesTheHeightOfTheDocumentsChordDisplay) {
    auto* chords = strip();
    ASSERT_TRUE(chords);
    ASSERT_EQ(document_->chordsDisplay(), 2);
    EXPECT_EQ(controller_->chordLaneHeight(), 118);
    EXPECT_EQ(chords->activeLayoutManager(), chords->guitarChordsLayoutManager());

    struct Case {
        std::int64_t display;
        std::shared_ptr<TeskChordEntryLayoutManager> manager;
        double height;
    };
    const std::vector<Case> cases = {
        {1, chords->labelOnlyLayoutManager(), chords->labelOnlyLayoutManager()->regularMetrics().contentHeight},
        {3, chords->pianoChordsLayoutManager(), chords->pianoChordsLayoutManager()->regularMetrics().contentHeight},
        {0, chords->pianoChordsLayoutManager(), 0},  // off keeps the layout
        {2, chords->guitarChordsLayoutManager(), 118},
    };
    for (const auto& c : cases) {
        const double before = controller_->chordLaneHeight();
        document_->userDidChangeChordsDisplay(c.display);
        EXPECT_EQ(chords->activeLayoutManager(), c.manager) << c.display;
        // The lane changes its height in an animation, not at once.
        EXPECT_EQ(controller_->chordLaneHeight(), before) << c.display;
        EXPECT_TRUE(TestSupport::waitFor([&] { return controller_->chordLaneHeight() == c.height; }))
            << c.display << ": " << controller_->chordLaneHeight();
        EXPECT_EQ(chords->view()->height(), int(c.height)) << c.display;
    }
    // A larger chord size alone sizes the same display again.
    document_->userDidChangeChordsSize(1);
    EXPECT_TRUE(TestSupport::waitFor([&] { return controller_->chordLaneHeight() == 170; }))
        << controller_->chordLaneHeight();
    document_->userDidChangeChordsSize(0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return controller_->chordLaneHeight() == 118; }));
    // A damaged value leaves the lane as it is.
    controller_->updateChordsDisplay(9, false);
    EXPECT_EQ(controller_->chordLaneHeight(), 118);
    EXPECT_EQ(chords->activeLayoutManager(), chords->guitarChordsLayoutManager());
}

TEST_F(MusicViewOnASong, ADoubleClickOnAChordAsksTheWindowToEditThatEntry) {
    const auto entries = addChords({{1.0, "C"}, {3.0, "G"}, {5.0, "Am"}});
    TeskChordEntryItemView* item = chordItem(1, 3);
    ASSERT_NE(item, nullptr);
    std::vector<std::pair<std::shared_ptr<TeskChordEntry>, QWidget*>> requests;
    controller_->setEditChordEntryHandler(
        [&](const std::shared_ptr<TeskChordEntry>& entry, QWidget* anchor) { requests.emplace_back(entry, anchor); });
    auto* viewport = strip()->collectionView()->viewport();
    const QPoint at = middleOf(*item);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    EXPECT_TRUE(requests.empty()) << "a single click only selects";
    const auto interval = Tavrin::ClickGestureRecognizer::multipleClickInterval();
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(60000));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(interval);
    ASSERT_FALSE(requests.empty());
    for (const auto& [entry, anchor] : requests) {
        EXPECT_EQ(entry, entries[1]);
        EXPECT_EQ(anchor, item->view());
    }
    EXPECT_EQ(storage().chordEntries().size(), 3u) << "asking to edit changes nothing";
}

TEST_F(MusicViewOnASong, TheTimelineCountsTimeOrBarsAsTheDocumentSays) {
    auto lane = std::dynamic_pointer_cast<TimelineViewLane>(controller_->timelineLane());
    ASSERT_TRUE(lane);
    // Beats every half second: bars of two seconds.
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int i = 0; i < 24; ++i) {
        auto beat = storage().newBeatEntry();
        beat->setLocation(std::int64_t(i * 0.5 * 44100));
        beats.push_back(beat);
    }
    storage().addBeatEntriesFromArray(beats);
    const auto& source = *lane->timelineViewController()->dataSource();
    const auto labels = [&] {
        std::vector<std::string> texts;
        for (const auto& label : source.tickLabels().labels()) texts.push_back(label.text());
        return texts;
    };
    // Each switch lays the whole song's ticks out again: a sanitized build on a
    // busy machine takes longer than the usual wait.
    constexpr int relayoutWait = 40000;
    const auto counts = [&](bool time) {
        const auto texts = labels();
        if (texts.size() < 2) return false;
        for (const auto& text : texts)
            if ((text.find(':') != std::string::npos) != time) return false;
        return true;
    };
    document_->userDidChangeTimelineDisplay(0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return counts(true); }, relayoutWait)) << ::testing::PrintToString(labels());
    document_->userDidChangeTimelineDisplay(1);
    EXPECT_TRUE(TestSupport::waitFor([&] { return counts(false); }, relayoutWait)) << ::testing::PrintToString(labels());
    EXPECT_EQ(lane->timelineViewController()->timelineDisplay(), TeskTimelineDisplay::bars);

    // The lane's toggle writes the document's choice, and the default for new songs.
    ASSERT_TRUE(lane->timelineDisplayControl());
    lane->timelineDisplayControl()->toggleTimelineDisplay();
    EXPECT_EQ(document_->timelineDisplay(), 0);
    EXPECT_EQ(timelineDisplayForKey(*defaults_, TeskUserDefaultsKeyTimelinePositionDisplay), 0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return counts(true); }, relayoutWait)) << ::testing::PrintToString(labels());
    lane->timelineDisplayControl()->userDidChangeTimelineDisplay(1);
    EXPECT_EQ(document_->timelineDisplay(), 1);
    EXPECT_EQ(timelineDisplayForKey(*defaults_, TeskUserDefaultsKeyTimelinePositionDisplay), 1);
}

TEST_F(MusicViewOnASong, ListenLayoutFoldsTheNoteLane) {
    controller_->displayListenViewMode();
    // Only the scroller is left of the note lane.
    const int scroller = controller_->noteEntryContainerScrollView()->horizontalScrollBar()->height();
    EXPECT_EQ(controller_->noteEntryContainerScrollView()->height(), scroller);
    // The playhead still runs down the timeline while listening, inside that
    // lane, whose scroll then moves it with the lane's pixels.
    QWidget* container = controller_->playheadContainerView();
    const QRect playheads(container->mapTo(view(), QPoint(0, 0)), container->size());
    EXPECT_TRUE(container->isVisible());
    EXPECT_TRUE(controller_->timelineLane()->view()->isAncestorOf(container));
    EXPECT_FALSE(controller_->playheadContainerScrollView()->isVisible()) << "no view over the lanes";
    EXPECT_EQ(playheads.top(), controller_->timelineContainerView()->geometry().top());
    EXPECT_EQ(playheads.bottom(), controller_->timelineContainerView()->geometry().bottom());
    EXPECT_EQ(playheads.left(), -int(controller_->scrollX())) << "scrolled with the lanes";
    // The chord lane shows the document's chord boxes.
    EXPECT_EQ(controller_->chordLaneHeight(), 118);
    EXPECT_EQ(controller_->timelineContainerView()->height(), view()->height() - controller_->chordLaneHeight() -
                                                                   ZOLTSpectrogramViewController::tablatureLaneHeight -
                                                                   scroller);
    controller_->scrollTo(150);
    ASSERT_GT(controller_->scrollX(), 0);
    TeskPlayheadContainerView* lines = controller_->playheadContainerView()->companion();
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(lines->isVisible()) << "no lines over a folded note lane";
    controller_->displayTranscribeViewMode();
    // Tabbing, it stays over the timeline, and the cursors' lines run on over the
    // notes inside the note surface, which scrolls them with its pixels: still
    // nothing lies over a lane.
    EXPECT_FALSE(controller_->playheadContainerScrollView()->isVisible());
    EXPECT_TRUE(controller_->timelineLane()->view()->isAncestorOf(container));
    EXPECT_EQ(container->mapTo(view(), QPoint(0, 0)).x(), -int(controller_->scrollX()));
    EXPECT_TRUE(lines->isVisible());
    EXPECT_TRUE(controller_->noteEntryContainerView()->isAncestorOf(lines));
    EXPECT_EQ(lines->size(), controller_->noteEntryContainerView()->size()) << "down the notes' whole height";
    const auto lineX = [this](TeskCursorView* cursor) {
        return cursor->mapTo(view(), cursor->cursorlineRect().topLeft()).x();
    };
    EXPECT_EQ(lineX(lines->playheadView()), lineX(controller_->playheadContainerView()->playheadView()));
    EXPECT_EQ(lines->pos(), QPoint(0, 0));
    controller_->displayListenViewMode();
    EXPECT_TRUE(controller_->timelineLane()->view()->isAncestorOf(container));
    EXPECT_EQ(container->mapTo(view(), QPoint(0, 0)).x(), -int(controller_->scrollX()));
    controller_->displayTranscribeViewMode();
    EXPECT_TRUE(controller_->noteEntryContainerScrollView()->isVisible());
    EXPECT_GE(controller_->timelineContainerView()->height(), ZOLTSpectrogramViewController::timelineLaneHeight);
    EXPECT_GT(controller_->noteEntryContainerScrollView()->height(), 200);
}

TEST_F(MusicViewOnASong, ANewViewOpensWhereTheSongsNotesSoundOrWhereTheWindowWasLeft) {
    // A fresh view over the same document, opened the way a window opens it:
    // listening first (the note lane folded), then tabbing.
    const auto sounding = [&] {
        const double clip = controller_->noteEntryContainerScrollView()->viewport()->height();
        const auto lowest = controller_->soundingNotes().busiestRows(int(clip / 8));
        return lowest ? 8.0 * *lowest : -1.0;
    };
    for (const std::optional<double> saved : {std::optional<double>(), std::optional<double>(200.0)}) {
        SCOPED_TRACE(saved ? "a saved position" : "none saved");
        controller_.reset();
        document_->setDocumentWindowState(
            saved ? std::make_shared<TeskDocumentWindowControllerState>(TeskRect{}, *saved, 0) : nullptr);
        controller_ = std::make_unique<ZOLTSpectrogramViewController>();
        controller_->setRepresentedObject(document_);
        controller_->displayListenViewMode();
        view()->resize(1000, 640);
        view()->show();
        QApplication::processEvents();
        controller_->displayTranscribeViewMode();
        QApplication::processEvents();
        const double clip = controller_->noteEntryContainerScrollView()->viewport()->height();
        ASSERT_GT(clip, 300);
        if (!saved) {
            // The spectrogram comes from a worker: on a busy machine after the first turns.
            ASSERT_TRUE(TestSupport::waitFor([&] { return sounding() > 0; }))
                << "the song's notes lie above its lowest rows";
        }
        EXPECT_TRUE(TestSupport::waitFor(
            [&] { return controller_->spectrogramVerticalPosition() == saved.value_or(sounding()); }))
            << controller_->spectrogramVerticalPosition() << " " << saved.value_or(sounding());
        if (!saved) {
            // Its chords and melody, C4 to G5, are in sight.
            for (int note : {60, 79}) {
                const double row = controller_->viewport().pointFromNote(note, false);
                EXPECT_GE(row, controller_->spectrogramVerticalPosition()) << note;
                EXPECT_LE(row + 8, controller_->spectrogramVerticalPosition() + clip) << note;
            }
        }
        // Folding and unfolding the lane, or a taller window: the notes that sound
        // are chosen for the new height, a saved position stays.
        controller_->displayListenViewMode();
        controller_->displayTranscribeViewMode();
        view()->resize(1000, 700);
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(controller_->spectrogramVerticalPosition(), saved.value_or(sounding()));
    }
    // Scrolled by the user, the lane stays where they put it.
    controller_.reset();
    document_->setDocumentWindowState(nullptr);
    controller_ = std::make_unique<ZOLTSpectrogramViewController>();
    controller_->setRepresentedObject(document_);
    view()->resize(1000, 640);
    view()->show();
    QApplication::processEvents();
    auto* scroll = controller_->noteEntryContainerScrollView();
    const QPointF at(300, 100);
    QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    QApplication::processEvents();
    const double scrolled = controller_->spectrogramVerticalPosition();
    EXPECT_NE(scrolled, sounding());
    view()->resize(1000, 700);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(controller_->spectrogramVerticalPosition(), scrolled);
}

TEST_F(MusicViewOnASong, NotationDisplayChangesTheTablatureHeight) {
    controller_->updateNotationDisplay(0, false);
    EXPECT_EQ(controller_->notationHeight(), 0);
    controller_->updateNotationDisplay(7, false);  // neither: unchanged
    EXPECT_EQ(controller_->notationHeight(), 0);
    controller_->updateNotationDisplay(1, true);
    EXPECT_LT(controller_->notationHeight(), ZOLTSpectrogramViewController::tablatureLaneHeight);
    // The lane grows in an animation; a loaded machine may run it late.
    EXPECT_TRUE(TestSupport::waitFor(
        [&] { return controller_->notationHeight() == ZOLTSpectrogramViewController::tablatureLaneHeight; }))
        << controller_->notationHeight();
}

TEST_F(MusicViewOnASong, CtrlWheelZoomsAboutTheFrameUnderThePointer) {
    QWidget* target = controller_->noteEntryContainerScrollView()->viewport();
    const QPointF at(300, 100);
    const auto frameBefore = controller_->viewport().sampleFromPoint(controller_->scrollX() + at.x());
    const double zoomBefore = controller_->zoomLevel();
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    EXPECT_NEAR(controller_->zoomLevel(), zoomBefore + ZOLTSpectrogramViewController::wheelZoomStep, 1e-9);
    const auto frameAfter = controller_->viewport().sampleFromPoint(controller_->scrollX() + at.x());
    const double framesPerPoint = 1.0 / controller_->viewport().pointFromFractionalSample(1.0);
    EXPECT_NEAR(double(frameAfter - frameBefore), 0, 2 * framesPerPoint);
    // Pinches past either end stay in range.
    controller_->zoomAroundFrame(5, 0);
    EXPECT_EQ(controller_->zoomLevel(), 1);
    controller_->zoomAroundFrame(-5, 0);
    EXPECT_EQ(controller_->zoomLevel(), 0);
}

TEST_F(MusicViewOnASong, PinchZoomsAboutThePointerAndStaysInRange) {
    QWidget* target = controller_->noteEntryContainerScrollView()->viewport();
    controller_->reflectCurrentFrame(6 * 44100);  // room on both sides to keep the frame in place
    const QPointF at(500, 80);
    const double zoomBefore = controller_->zoomLevel();
    const auto frameBefore = controller_->viewport().sampleFromPoint(controller_->scrollX() + at.x());
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              target->mapToGlobal(at), -0.1, QPointF());
    QApplication::sendEvent(target, &pinch);
    EXPECT_NEAR(controller_->zoomLevel(), zoomBefore - 0.1, 1e-9);
    const double framesPerPoint = 1.0 / controller_->viewport().pointFromFractionalSample(1.0);
    const auto frameAfter = controller_->viewport().sampleFromPoint(controller_->scrollX() + at.x());
    EXPECT_NEAR(double(frameAfter - frameBefore), 0, 2 * framesPerPoint);
    QNativeGestureEvent wide(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                             target->mapToGlobal(at), -3, QPointF());
    QApplication::sendEvent(target, &wide);
    EXPECT_EQ(controller_->zoomLevel(), 0);
}

// The timeline's seeks, selections and Delete are driven through the window
// (the window views' lane tests); what is left here needs no timeline.
TEST_F(MusicViewOnASong, AJumpToTheNextMarkerBringsThePlaybackFrameToTheMiddle) {
    auto playback = document_->playbackController();
    auto marker = storage().newMarkerEntry();
    marker->setLocation(5 * 44100);
    storage().addMarkerEntry(marker);
    playback->seekToFrame(0);
    controller_->scrollTo(0);
    playback->seekToNextMarker();
    Platform::drainMainQueue();
    ASSERT_EQ(playback->currentFrame(), 5 * 44100);
    const double middle = controller_->viewport().pointFromSample(5 * 44100) -
                          std::floor(0.5 * controller_->playheadContainerScrollView()->width());
    // It glides there; a loaded machine may run the glide late.
    EXPECT_TRUE(TestSupport::waitFor([&] { return controller_->scrollX() == std::max(0.0, middle); }))
        << controller_->scrollX() << " " << middle;
    EXPECT_GT(controller_->scrollX(), 0);
}

TEST_F(MusicViewOnASong, StoppingTakesTheFrameUnderThePlayhead) {
    auto playback = document_->playbackController();
    auto* playhead = controller_->playheadContainerView()->playheadView();
    const int centre = 321;
    playhead->move(centre - playhead->width() / 2, playhead->y());
    controller_->documentDidStopPlayingAudio();
    const double x = playhead->geometry().x() + playhead->width() / 2.0;
    EXPECT_EQ(playback->currentFrame(), controller_->viewport().sampleFromPoint(x));
}

TEST_F(MusicViewOnASong, TheSilentNoteWarningRaisesTheVolumeAndCanBeSuppressed) {
    auto playback = document_->playbackController();
    surface()->setUserDefaults(defaults_);
    playback->setNoteEntryPlaybackVolume(0);
    auto note = addNote(1.0, 0.5, 60);
    const QPointF at = barOf(*note).center();
    press(at);
    release(at);
    QMessageBox* alert = surface()->silentNoteAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Silent Notes");
    alert->checkBox()->setChecked(true);
    QAbstractButton* increase = nullptr;
    for (auto* button : alert->buttons())
        if (button->text() == "Increase Volume") increase = button;
    ASSERT_TRUE(increase);
    increase->click();
    QApplication::processEvents();
    EXPECT_EQ(playback->noteEntryPlaybackVolume(), 1.0);
    EXPECT_TRUE(defaults_->boolForKey(TeskSilentNoteWarningSuppressionKey));
    // Later: raised without asking.
    playback->setNoteEntryPlaybackVolume(0);
    press(at);
    release(at);
    EXPECT_FALSE(surface()->silentNoteAlert());
    EXPECT_EQ(playback->noteEntryPlaybackVolume(), 1.0);
}

TEST_F(MusicViewOnASong, TablatureFollowsTheInstrumentAndTheFretChoice) {
    auto note = addNote(2.0, 0.5, 64);  // E4: open top string of a guitar
    auto* tab = controller_->tabNotationView();
    QApplication::processEvents();
    ASSERT_EQ(tab->notationEntriesByString().at(0).size(), 1u);
    EXPECT_EQ(tab->tabHeaderView()->textSize(), 0);
    // The tuning header fades in over the lane, at its visible left edge.
    // Faded out it is hidden, so that a scroll never repaints its strip of the lane.
    EXPECT_EQ(tab->headerAlpha(), 0);
    EXPECT_FALSE(tab->tabHeaderView()->isVisibleTo(tab));
    QEnterEvent enter(QPointF(40, 40), QPointF(40, 40), tab->mapToGlobal(QPointF(40, 40)));
    QApplication::sendEvent(tab, &enter);
    EXPECT_TRUE(tab->tabHeaderView()->isVisibleTo(tab));
    EXPECT_TRUE(TestSupport::waitFor([&] { return tab->headerAlpha() == 1; })) << tab->headerAlpha();
    EXPECT_EQ(tab->tabHeaderView()->x(), int(controller_->scrollX()));
    // The clef spans the lines and shows T, A and B over most of its height.
    auto* clef = tab->tabHeaderView();
    const auto lines = tab->lineYs();
    EXPECT_EQ(clef->geometry().top(), int(lines.front()));
    EXPECT_EQ(clef->height(), int(lines.back() - lines.front()) + 1);
    // Drawn as it stands there (its fade is the lane's, not the clef's).
    TeskTabHeaderView drawn;
    drawn.resize(clef->size());
    drawn.setTextSize(clef->textSize());
    const QImage letters = TestSupport::grab(&drawn);
    TestSupport::savePicture(letters, "tab-clef");
    const auto ink = TestSupport::inkBounds(letters, TestSupport::pixel(letters, 1, 1), 40);
    ASSERT_TRUE(ink.has_value());
    EXPECT_GT(ink->height(), clef->height() * 0.7);
    EXPECT_NEAR(ink->center().x(), clef->width() / 2.0, 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tab, &leave);
    EXPECT_TRUE(TestSupport::waitFor([&] { return tab->headerAlpha() == 0 && !tab->tabHeaderView()->isVisibleTo(tab); }))
        << tab->headerAlpha();

    // Option-click: the next playable position, on the B string.
    const QPointF at = barOf(*note).center();
    press(at, Qt::AltModifier);
    release(at, Qt::AltModifier);
    EXPECT_TRUE(tab->notationEntriesByString().at(0).empty());
    ASSERT_EQ(tab->notationEntriesByString().at(1).size(), 1u);
    EXPECT_EQ(tab->notationEntriesByString().at(1)[0].text(), "5");
    undo().undo();
    EXPECT_EQ(tab->notationEntriesByString().at(0).size(), 1u);

    // A four-string bass: lines 13 apart, 27 above, the larger names; E4 is out of its reach.
    const ZStringedInstrumentTuning bass({ZPitch(43), ZPitch(38), ZPitch(33), ZPitch(28)}, 20, 0, "Bass", "", std::nullopt);
    storage().setInstrumentDescription(ZStringedInstrumentDescription(bass, "Bass"));
    EXPECT_EQ(tab->tabHeaderView()->textSize(), 1);
    const auto ys = tab->lineYs();
    ASSERT_EQ(ys.size(), 4u);
    EXPECT_EQ(ys[1] - ys[0], 13);
    EXPECT_EQ(ys[0], 27 - 1);
    const auto& strings = tab->notationEntriesByString();
    ASSERT_EQ(strings.size(), 4u);
    for (const auto& string : strings) EXPECT_TRUE(string.empty());
}

TEST_F(MusicViewOnASong, ContextMenuFocusAndTheKeyboardStrip) {
    auto a = addNote(1.0, 0.5, 60);
    auto b = addNote(2.0, 0.5, 62);
    QMenu menu;
    menu.addAction("Delete");
    surface()->setNotesMenu(&menu);
    press(barOf(*a).center());
    release(barOf(*a).center());
    ASSERT_EQ(surface()->selectedNoteEntries().size(), 1u);

    // Over empty space: no menu, the selection stays.
    QContextMenuEvent empty(QContextMenuEvent::Mouse, QPoint(5, 5), surface()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(surface(), &empty);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(surface()->selectedNoteEntries().size(), 1u);
    // Over another note: only that note, then the menu; the document follows.
    const QPoint onB = barOf(*b).center().toPoint();
    QContextMenuEvent overB(QContextMenuEvent::Mouse, onB, surface()->mapToGlobal(onB));
    QApplication::sendEvent(surface(), &overB);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    ASSERT_EQ(document_->selectedNoteEntries().size(), 1u);
    EXPECT_EQ(document_->selectedNoteEntries()[0]->eventId(), b->eventId());

    // Losing focus clears the view's selection and dims the notes.
    surface()->setFocus();
    ASSERT_TRUE(surface()->hasFocus());
    EXPECT_EQ(surface()->noteEntryLayerController()->opacity(), 1.0);
    controller_->tabNotationView()->setFocusPolicy(Qt::StrongFocus);
    controller_->tabNotationView()->setFocus();
    EXPECT_TRUE(surface()->selectedNoteEntries().empty());
    EXPECT_EQ(surface()->noteEntryLayerController()->opacity(), 0.88);

    // The keyboard strip stays at the visible left edge.
    controller_->scrollTo(700);
    EXPECT_EQ(controller_->scrollX(), 700);
    EXPECT_EQ(controller_->keyboard()->x(), 700);
}

// How far the waveform tiles of the lane stand off their middle around that
// frame, in the tiles' 256-point reference square (about 0.5 at silence); none
// when no tile in sight holds the frame.
std::optional<double> envelopeAround(TimelineViewController& timeline, std::int64_t frame) {
    auto* view = timeline.collectionView();
    for (const auto& at : view->indexPathsForVisibleItems()) {
        if (at.section != int(TimelineSection::waveform)) continue;
        auto* tile = dynamic_cast<WaveformBlockView*>(view->item(at));
        if (!tile || !tile->block()) continue;
        const auto range = tile->block()->range();
        if (frame < range.lowerBound || frame >= range.upperBound) continue;
        const double x = double(frame - range.lowerBound) / double(range.upperBound - range.lowerBound) * 256;
        double reach = 0;
        const auto& path = tile->path();
        for (int i = 0; i < path.elementCount(); ++i) {
            const auto element = path.elementAt(i);
            if (std::abs(element.x - x) <= 4) reach = std::max(reach, std::abs(element.y - 128));
        }
        return reach;
    }
    return std::nullopt;
}

// The window opens with the player, before the analysis has a spectrogram or
// a waveform: the view takes each as it comes, the waveform without laying the
// song out again.
TEST(MusicViewWaveform, AViewOpenedBeforeTheAnalysisTakesItsSpectrogramAndWaveform) {
    ASSERT_TRUE(realSong().rendered);
    auto defaults = Platform::UserDefaults::inMemory();
    TeskDocumentEnvironment environment;
    environment.userDefaults = defaults;
    environment.playback.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    environment.playback.userDefaults = defaults;
    environment.analysis.userDefaults = defaults;
    environment.analysis.chordWeightsDirectory = "/nonexistent/weights";
    auto document = TeskDocument::make(environment);
    ASSERT_TRUE(document->readFromURL(realSong().audio, "com.microsoft.waveform-audio").ok());
    // Nothing the analysis posts has reached the main queue's end yet.
    ASSERT_FALSE(document->spectrogram());
    ASSERT_FALSE(document->waveform());

    auto controller = std::make_unique<ZOLTSpectrogramViewController>();
    controller->setRepresentedObject(document);
    controller->view()->resize(1000, 400);
    controller->view()->show();
    auto lane = std::dynamic_pointer_cast<TimelineViewLane>(controller->timelineLane());
    ASSERT_TRUE(lane);

    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return document->spectrogram() && document->waveform(); },
                                                 std::chrono::seconds(300)));
    QApplication::processEvents();
    EXPECT_EQ(controller->viewport().spectrogram(), document->spectrogram());
    EXPECT_NE(controller->spectrogramView(), nullptr);
    EXPECT_EQ(lane->timelineViewController()->waveform(), document->waveform());
    // The tiles on screen were laid out before the scan had read them; they
    // show its envelope once it has.
    auto& timeline = *lane->timelineViewController();
    for (double seconds : {0.5, 1.5}) {
        const auto frame = std::int64_t(seconds * 44100);
        EXPECT_TRUE(TestSupport::waitFor([&] { return envelopeAround(timeline, frame).value_or(0) > 10; }))
            << seconds << " s: " << envelopeAround(timeline, frame).value_or(-1);
    }
    // Each tile stands where the other lanes draw its first frame: the song's length and
    // the scroll it cut to the start on the way are not left in the tiles' places.
    std::vector<std::pair<double, double>> placed;  // the tile's x, its first frame's
    for (const auto& at : timeline.collectionView()->indexPathsForVisibleItems()) {
        if (at.section != int(TimelineSection::waveform)) continue;
        auto* tile = dynamic_cast<WaveformBlockView*>(timeline.collectionView()->item(at));
        if (!tile || !tile->block()) continue;
        placed.emplace_back(tile->view()->mapTo(controller->view(), QPointF(0, 0)).x(),
                            controller->laneXsOfFrame(tile->block()->range().lowerBound).notes);
    }
    ASSERT_FALSE(placed.empty());
    for (const auto& [x, frameX] : placed) EXPECT_NEAR(x, frameX, 1.0);
    controller.reset();
    MusicViewTests::finishSongDocument(document);
}

TEST(MusicViewWaveform, AfterTheAnalysisTheTimelineShowsTheWholeSongsWaveform) {
    ASSERT_TRUE(realSong().rendered);
    const auto audio = realSong().folder / "twenty-seconds.wav";
    ASSERT_TRUE(TeskTest::renderProgressionSong(20, "/usr/share/sounds/sf2/TimGM6mb.sf2", audio));
    auto document = MusicViewTests::openSongDocument(audio, Platform::UserDefaults::inMemory(), true);
    ASSERT_TRUE(document && document->waveform());
    const std::int64_t frames = document->playbackController()->totalFrames();
    ASSERT_GT(frames, 20 * 44100);
    const auto& waveform = *document->waveform();
    EXPECT_EQ(waveform.currentReadFrame(), frames) << "the scan read the whole song";
    EXPECT_EQ(waveform.sampleCount(), std::uint64_t(frames) / waveform.framesPerSample());

    auto controller = std::make_unique<ZOLTSpectrogramViewController>();
    controller->setRepresentedObject(document);
    controller->view()->resize(1200, 330);
    controller->view()->show();
    QApplication::processEvents();
    auto& viewport = controller->viewport();
    viewport.setZoomLevel(viewport.zoomLevelToFitRange(0, std::uint64_t(frames)), 0, true);
    auto lane = std::dynamic_pointer_cast<TimelineViewLane>(controller->timelineLane());
    ASSERT_TRUE(lane);
    auto& timeline = *lane->timelineViewController();
    // The progression plays to 19.2 s: every second of it shows signal, the last one too.
    for (double seconds : {1.0, 6.0, 9.0, 12.0, 15.0, 18.5}) {
        const auto frame = std::int64_t(seconds * 44100);
        EXPECT_TRUE(TestSupport::waitFor([&] { return envelopeAround(timeline, frame).value_or(0) > 10; }))
            << seconds << " s: " << envelopeAround(timeline, frame).value_or(-1);
    }
    controller.reset();
    MusicViewTests::finishSongDocument(document);
}

}  // namespace
