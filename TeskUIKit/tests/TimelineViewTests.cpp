/*
 * Drives a timeline lane with synthetic mouse and key events, then checks marker locations,
 * storage edits, the item views in sight and their pixels. A drag runs from a press through a
 * first move that starts it to further moves that change the marker in place; release then commits
 * one storage edit, while Escape puts the old location back. Offsets count from the point of that
 * first move, not from the press. After a change of scroll, zoom or waveform the tests call
 * settle() before they read the lane. The current event and the count of live tiles outlast a
 * lane, so one is cleared after use and the other is compared with a starting value.
 */
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "LaneFixture.h"
#include "Tavrin/Events.h"
#include "Tavrin/Resources.h"
#include "TeskUIKit/Timeline/TeskMarkerView.h"
#include "TeskUIKit/Timeline/TimelineItemViews.h"
#include "TeskUIKit/Timeline/TimelineMarkerView.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TestSupport/ToneFile.h"

#include <cmath>
#include <fstream>

namespace {

using LaneTest::pressEscape;

// The lane with the item and pointer helpers the marker tests use.
struct Lane : LaneTest::Lane {
    using LaneTest::Lane::Lane;
    // Null when no item stands at that index or it is of another type. The index is a place in the
    // section, not a lasting handle to one marker: the same marker can have another index after a
    // drag is committed.
    TimelineMarkerView* markerItem(int item = 0) {
        return dynamic_cast<TimelineMarkerView*>(collectionView()->item({int(TimelineSection::marker), item}));
    }
    QWidget* viewport() { return viewport_(); }
    // Viewport point of a marker's stem, below its head.
    QPoint stem(const TeskMarkerEntry& marker) { return at(marker.location(), 40); }
};

// Each comparison adds 0 or 1, so the result is the number of visible index paths in that section.
int countItems(Tavrin::CollectionView& view, TimelineSection section) {
    int count = 0;
    for (const auto& p : view.indexPathsForVisibleItems()) count += p.section == int(section);
    return count;
}

// Height of a tile's envelope in its 256-point reference square: about 1 for silence.
double envelopeHeight(Tavrin::CollectionView& view, int tile) {
    // A tile without an item gives 0, so a wait for more than 100 also waits for the tile to
    // exist.
    auto* block = dynamic_cast<WaveformBlockView*>(view.item({int(TimelineSection::waveform), tile}));
    return block ? block->path().boundingRect().height() : 0;
}

}  // namespace

// The dragged marker changes location at once, but storage reports nothing until the release. That
// is why markerNotifications is read on both sides of the mouse release.
TEST(TimelineView, AMarkerDragIsOneStorageEditSnappedToBeats) {
    Lane lane;
    auto marker = lane.addMarker(44100);  // 100 points in
    ASSERT_NE(lane.markerItem(), nullptr);
    const QPoint start = lane.stem(*marker);
    QTest::mousePress(lane.viewport(), Qt::LeftButton, {}, start);
    lane.move(start + QPoint(10, 0));  // the drag begins here
    lane.move(start + QPoint(37, 3));  // 27 points on, 56007: the beat at 66150 is nearer than 44100
    EXPECT_EQ(marker->location(), 66150);
    EXPECT_TRUE(lane.markerItem()->isDragging());
    EXPECT_TRUE(lane.markerItem()->isAutoscrolling());
    // The pointer stays where it was and only the modifier changes, so the location must be worked
    // out again from the whole offset: 44100 + 27 * 441 = 56007, not a step on from the snapped
    // 66150.
    lane.move(start + QPoint(37, 3), Qt::ShiftModifier);  // free while Shift is held
    EXPECT_EQ(marker->location(), 44100 + 27 * 441);
    EXPECT_EQ(lane.markerNotifications, 0);
    QTest::mouseRelease(lane.viewport(), Qt::LeftButton, Qt::ShiftModifier, start + QPoint(37, 3));
    lane.settle();
    EXPECT_EQ(lane.markerNotifications, 1);
    const auto stored = lane.storage->markerEntries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->location(), 44100 + 27 * 441);
    ASSERT_NE(lane.markerItem(), nullptr);
    EXPECT_FALSE(lane.markerItem()->isAutoscrolling());
    // Compares pointers: after the edit the item must hold the very entry that storage returns,
    // not merely one with an equal location.
    EXPECT_EQ(lane.markerItem()->marker(), stored[0]);
}

TEST(TimelineView, EscapeCancelsADragWithoutAnEdit) {
    Lane lane;
    auto marker = lane.addMarker(88200);
    const QPoint start = lane.stem(*marker);
    QTest::mousePress(lane.viewport(), Qt::LeftButton, {}, start);
    lane.move(start + QPoint(5, 0));
    // 55 points past the start of the drag is 88200 + 24255 = 112455, which snaps to the beat at
    // 110250. A move of under 25 points, half a beat, would snap back to 88200 and leave nothing
    // to cancel.
    lane.move(start + QPoint(60, 0));
    EXPECT_NE(marker->location(), 88200);
    pressEscape(lane.viewport());
    EXPECT_EQ(marker->location(), 88200);
    EXPECT_FALSE(lane.markerItem()->isDragging());
    EXPECT_FALSE(lane.markerItem()->isAutoscrolling()) << "the timer stops";
    // The button is still down after Escape. Its release must not commit the cancelled drag, so
    // the notifications are counted after it.
    QTest::mouseRelease(lane.viewport(), Qt::LeftButton, {}, start + QPoint(60, 0));
    lane.settle();
    EXPECT_EQ(lane.markerNotifications, 0);
    EXPECT_EQ(lane.storage->markerEntries()[0], marker);
}

TEST(TimelineView, OfATenMinuteSongOnlyVisibleTilesAreMade) {
    // The count covers tiles of the whole process, so only the difference from this value belongs
    // to the lane below.
    const int before = WaveformBlockView::liveCount();
    Lane lane(44100 * 600, 441);  // 60000 points of song in an 800-point lane
    lane.dataSource()->setWaveform(nullptr);
    lane.settle();
    const int tiles = lane.dataSource()->numberOfItems(TimelineSection::waveform);
    // 600 s at 441 frames a point is 60000 points; 60000 / 256 = 234.4, rounded up to 235 tiles.
    // The count follows the length of the song even with no waveform set.
    EXPECT_EQ(tiles, 235);
    const int shown = countItems(*lane.collectionView(), TimelineSection::waveform);
    // 800 points span 3.1 tiles, so four or five are in sight, depending on where the left edge
    // falls within a tile.
    EXPECT_GE(shown, 4);
    EXPECT_LE(shown, 5);
    EXPECT_LE(WaveformBlockView::liveCount() - before, 5);

    // Far enough to share no tile with the first position: the left edge is now in tile 117. One
    // live view more than the five in sight is allowed here.
    lane.collectionView()->setContentOffset({30000, 0});
    lane.settle();
    EXPECT_LE(countItems(*lane.collectionView(), TimelineSection::waveform), 5);
    EXPECT_LE(WaveformBlockView::liveCount() - before, 6) << "views are reused as the lane scrolls";
}

// Scrolled a few points at a time, as it follows the playhead, the lane shows
// what it shows drawn afresh: a tile or label reused for another place keeps
// no drawing of the last.
TEST(TimelineView, ScrolledInStepsTheLaneShowsWhatItDrawsAfresh) {
    Lane lane(44100 * 600, 441);
    QWidget* viewport = lane.viewport();
    for (int step = 0; step < 12; ++step) {
        // The left edge goes from 1000 to 1770 and passes the tile borders at 1024, 1280 and 1536,
        // so tiles leave on the left and others come in on the right.
        lane.collectionView()->setContentOffset({1000.0 + 70 * step, 0});
        lane.settle();
        // Paints at once, so that every step leaves drawings behind that a reused view could
        // wrongly carry to its next place.
        viewport->repaint();
    }
    const QImage shown = TestSupport::grab(viewport);
    int kept = 0;
    // By their type: the views declare no meta-object of their own.
    for (auto* child : viewport->findChildren<QWidget*>()) {
        auto* view = dynamic_cast<Tavrin::CustomView*>(child);
        if (!view) continue;
        // Has to be read before keeping is switched off on the next line. The first grab is
        // already taken by then, so it shows the kept drawings and the second one shows fresh
        // ones.
        kept += view->hasKeptDrawing();
        view->setKeepsDrawing(false);
    }
    EXPECT_GT(kept, 4) << "the tiles and tick labels keep their drawings";
    EXPECT_EQ(shown, TestSupport::grab(viewport));
}

TEST(TimelineView, ZoomKeepsTheLeftEdgeAndReloadsOnlyStaleSources) {
    Lane lane;
    lane.collectionView()->setContentOffset({1000, 0});
    lane.settle();
    const auto marksBefore = lane.dataSource()->tickMarks().tickMarks();
    lane.setFramesPerPoint(420);  // 105 points a second: same spacing
    lane.settle();
    EXPECT_EQ(lane.dataSource()->tickMarks().tickMarks(), marksBefore);
    // The left edge stays on the same frame: 1000 points * 441 = 441000, and 441000 / 420 = 1050
    // points.
    EXPECT_NEAR(lane.collectionView()->contentOffset().x, 1050, 1);
    // Now a second is only 10 points wide instead of 105, so the old tick spacing no longer fits
    // and the marks must be made again.
    lane.setFramesPerPoint(4410);
    lane.settle();
    EXPECT_NE(lane.dataSource()->tickMarks().tickMarks().size(), marksBefore.size());
}

TEST(TimelineView, FollowsTheDisplayControl) {
    // A stand-alone control whose value is 1 for bars and 0 for time. The lane can learn of a
    // change through valueProducer, which ignores the key it is given because there is one value.
    struct Control final : TimelineLaneDisplayControl, KeyValueObservable {
        Platform::Property<std::int64_t> value{1};
        std::int64_t timelineDisplay() const override { return value.get(); }
        void setTimelineDisplay(std::int64_t v) override { value.set(v); }
        void toggleTimelineDisplay() override { value.set(value.get() ? 0 : 1); }
        void userDidChangeTimelineDisplay(std::int64_t v) override { value.set(v); }
        std::optional<Platform::Signal<std::any>> valueProducer(std::string_view) const override {
            // The std::any must hold exactly std::int64_t, since any_cast does not convert between
            // integer types.
            return value.producer().map([](const std::int64_t& v) { return std::any(v); });
        }
    };
    Lane lane;
    auto control = std::make_shared<Control>();
    lane.controller->setTimelineDisplayControl(control);
    // Runs pending events first, so that a change delivered through the event queue has arrived
    // before the checks.
    QApplication::processEvents();
    EXPECT_EQ(lane.controller->timelineDisplay(), TeskTimelineDisplay::bars);
    // Index 1 is the second label: bar 2 while bars are shown, one second in once time is shown.
    EXPECT_EQ(lane.dataSource()->tickLabels()[1].text(), "2");
    control->toggleTimelineDisplay();
    QApplication::processEvents();
    EXPECT_EQ(lane.controller->timelineDisplay(), TeskTimelineDisplay::time);
    EXPECT_EQ(lane.dataSource()->tickLabels()[1].text(), "00:01");
}

TEST(TeskMarkerView, HeadFilledWhenSelected) {
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        QWidget window;
        window.setPalette(Tavrin::palette(appearance));
        // The window owns the marker and deletes it at the end of each pass. It gets its palette
        // first, so the marker's colour is looked up under the right appearance.
        auto* marker = new TeskMarkerView(&window);
        marker->setGeometry(0, 0, 9, 40);
        window.resize(9, 40);
        const QColor orange = Tavrin::systemColor("systemOrange", marker);
        marker->setSelected(false);
        const QImage plain = TestSupport::grab(marker);
        marker->setSelected(true);
        const QImage selected = TestSupport::grab(marker);
        TestSupport::savePicture(selected, appearance == Tavrin::Appearance::light ? "light" : "dark");
        // Pixel 4 is the middle of the 9-point width; y = 4 lies in the head and y = 30 in the
        // stem. The stem is allowed a wider colour difference, 60 against 24.
        EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(selected, 4, 4), orange, 24));
        EXPECT_FALSE(TestSupport::sameColor(TestSupport::pixel(plain, 4, 4), orange, 24)) << "35 % of the colour";
        EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(plain, 4, 30), orange, 60)) << "the stem";
        EXPECT_EQ(marker->intrinsicContentSize().width, 9);
    }
}

namespace {

// Records what a marker item reports, and moves the marker as the lane would.
struct Recorder final : TimelineMarkerViewDelegate {
    std::vector<std::string> calls;
    // Must be set before a drag starts, because the begin, move, end and cancel calls go through
    // it without a check.
    std::shared_ptr<TimelineViewDataSource> source;
    bool timelineMarkerView(TimelineMarkerView&, const TeskMarkerEntry&) override { return true; }
    QPointF timelineMarkerView(TimelineMarkerView&, double offset, QPointF from) override {
        return from + QPointF(offset, 0);
    }
    bool timelineMarkerView(TimelineMarkerView&, const std::shared_ptr<TeskMarkerEntry>& marker, double offset, QPointF,
                            bool snapping) override {
        // The offset is cut to a whole number for the log, while the data source gets the full
        // value.
        calls.push_back("move " + std::to_string(int(offset)) + (snapping ? " snapping" : " free"));
        return source->moveMarker(marker, offset, snapping);
    }
    void timelineMarkerViewDidEnableSnapping(TimelineMarkerView&) override { calls.push_back("snapping on"); }
    void timelineMarkerViewDidDisableSnapping(TimelineMarkerView&) override { calls.push_back("snapping off"); }
    void timelineMarkerView(TimelineMarkerView&, const std::shared_ptr<TeskMarkerEntry>& marker) override {
        calls.push_back("begin");
        source->beginMovingMarker(marker);
    }
    void timelineMarkerViewDidEndMovingMarker(TimelineMarkerView&,
                                              const std::shared_ptr<TeskMarkerEntry>& marker) override {
        calls.push_back("end");
        source->endMovingMarker(marker);
    }
    void timelineMarkerViewDidCancelMovingMarker(TimelineMarkerView&,
                                                 const std::shared_ptr<TeskMarkerEntry>& marker) override {
        calls.push_back("cancel");
        source->cancelMovingMarker(marker);
    }
};

}  // namespace

TEST(TimelineMarkerView, ReportsBeginSnappingChangesOnMovesAndEnd) {
    Lane lane;
    auto marker = lane.addMarker(44100);
    auto recorder = std::make_shared<Recorder>();
    recorder->source = lane.dataSource();
    // The recorder takes the place of the item's delegate, so it has to pass the calls on to the
    // data source itself or the marker would not move.
    lane.markerItem()->setDelegate(recorder);
    const QPoint start = lane.stem(*marker);
    QTest::mousePress(lane.viewport(), Qt::LeftButton, {}, start);
    lane.move(start + QPoint(5, 0));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "snapping on"})) << "before the first move";
    lane.move(start + QPoint(25, 9));  // vertical travel is ignored
    lane.move(start + QPoint(30, 0), Qt::ShiftModifier);
    lane.move(start + QPoint(35, 0), Qt::ShiftModifier);
    lane.move(start + QPoint(40, 0));
    QTest::mouseRelease(lane.viewport(), Qt::LeftButton, {}, start + QPoint(40, 0));
    // Offsets count from the start of the drag at +5, so a pointer at +25 reports 20 and one at
    // +40 reports 35. A snapping change is reported before the move it applies to, and once only:
    // two moves with Shift held give a single "snapping off".
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"begin", "snapping on", "move 20 snapping", "snapping off", "move 25 free",
                                        "move 30 free", "snapping on", "move 35 snapping", "end"}));
}

TEST(TimelineMarkerView, KeepsScrollingWhileThePointerRestsBeyondTheLane) {
    Lane lane;
    auto marker = lane.addMarker(441 * 700);  // near the right edge of the 800-point lane
    const QPoint start = lane.stem(*marker);
    QTest::mousePress(lane.viewport(), Qt::LeftButton, {}, start);
    lane.move(start + QPoint(5, 0));
    ASSERT_TRUE(lane.markerItem()->isAutoscrolling());
    // The pointer rests 40 points beyond the right edge; no move is reported.
    const QPoint outside = lane.viewport()->mapToGlobal(QPoint(lane.viewport()->width() + 40, 30));
    // Stands in for the pointer while no mouse event arrives. The position is global, hence the
    // mapToGlobal above.
    Tavrin::setCurrentEvent(Tavrin::CurrentEvent{outside, Qt::LeftButton, {}});
    const double before = lane.collectionView()->contentOffset().x;
    QTest::qWait(400);  // three ticks at 0.125 s
    const double scrolled = lane.collectionView()->contentOffset().x - before;
    // The range is wide because timer ticks may come late; it shows that scrolling went on without
    // moves and stayed bounded.
    EXPECT_GE(scrolled, 80);
    EXPECT_LE(scrolled, 200);
    pressEscape(lane.viewport());
    EXPECT_FALSE(lane.markerItem()->isAutoscrolling());
    // The current event is shared beyond this lane, so it is cleared before other tests run.
    Tavrin::setCurrentEvent(std::nullopt);
}

TEST(TimelineView, AMarkerDraggedPastAnotherKeepsItsOwnItem) {
    Lane lane;
    auto first = lane.addMarker(44100);   // 100 points in
    auto second = lane.addMarker(88200);  // 200 points in
    auto* dragged = lane.markerItem(0);
    ASSERT_EQ(dragged->marker(), first);
    const QPoint start = lane.stem(*first);
    QTest::mousePress(lane.viewport(), Qt::LeftButton, {}, start);
    lane.move(start + QPoint(5, 0));
    lane.move(start + QPoint(155, 0), Qt::ShiftModifier);  // 150 points on: past the second marker
    lane.settle();
    // While the drag lasts the items keep their order, although the first marker, at 110250, is
    // now past the second at 88200. A new sort here would take the item away from under the
    // pointer.
    EXPECT_EQ(lane.markerItem(0), dragged);
    EXPECT_EQ(dragged->marker(), first);
    const double x = lane.dataSource()->xOffset(first->location());
    // xOffset counts from the start of the song and the view's geometry from the left of the
    // viewport, so the scroll offset is taken off.
    EXPECT_EQ(dragged->view()->geometry().center().x(), int(x - lane.collectionView()->contentOffset().x))
        << "the head follows the pointer";
    EXPECT_EQ(lane.markerItem(1)->marker(), second);
    QTest::mouseRelease(lane.viewport(), Qt::LeftButton, Qt::ShiftModifier, start + QPoint(155, 0));
    lane.settle();
    const auto stored = lane.storage->markerEntries();
    ASSERT_EQ(stored.size(), 2u);
    // Storage is sorted by location, so the release swaps the two. The items are looked up by
    // index again instead of reusing the earlier pointer.
    EXPECT_EQ(stored[0], second);
    EXPECT_EQ(stored[1]->location(), 44100 + 150 * 441);
    EXPECT_EQ(lane.markerItem(1)->marker(), stored[1]) << "sorted again once the drag ended";
}

TEST(TimelineView, TilesDrawnWhileTheWaveformIsScannedFillInAsItGrows) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tesk-scanned-lane-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const std::int64_t frames = 44100 * 6;
    TestSupport::writeTone(folder / "tone.wav", frames);
    auto waveform = ZOLTMIR::Waveform::initWithFileURL(folder / "tone.wav", folder / "tone.waveform");
    ASSERT_TRUE(waveform);
    waveform->preProcess();
    // 1.5 s is 150 points, which lies wholly in tile 0. Tile 2 starts at 5.12 s, so it is drawn
    // with no samples behind it.
    ASSERT_TRUE(waveform->processAudioBlock());  // the first 1.5 s

    Lane lane(frames, 441);  // tiles of 2.56 s, three in sight
    lane.controller->setWaveform(waveform);
    lane.settle();
    ASSERT_TRUE(TestSupport::waitFor([&] { return envelopeHeight(*lane.collectionView(), 0) > 100; }));
    EXPECT_LT(envelopeHeight(*lane.collectionView(), 2), 2) << "nothing scanned there yet";

    while (waveform->processAudioBlock()) {
    }
    waveform->finishProcessing();
    EXPECT_EQ(waveform->currentReadFrame(), frames);
    // The last tile, drawn when it had no samples, shows the tone once the scan has passed it.
    for (int tile : {1, 2})
        EXPECT_TRUE(TestSupport::waitFor([&] { return envelopeHeight(*lane.collectionView(), tile) > 100; }))
            << "tile " << tile << ": " << envelopeHeight(*lane.collectionView(), tile);
    // The lane outlives this block, so its bindings are taken down before the waveform is released
    // and the folder with its files is deleted.
    lane.controller->teardownBindings();
    waveform.reset();
    std::filesystem::remove_all(folder);
}

// Labels of four digits, and of a hundred minutes, keep clear of the next label
// and its tick: near the end of a long song zoomed out, as the labels the
// least spacing would bring ran into each other.
TEST(TimelineView, TheLabelsOfALongSongNeverRunIntoTheNext) {
    const struct {
        TeskTimelineDisplay display;
        std::int64_t seconds;
        double framesPerPoint;
    } cases[] = {
        {TeskTimelineDisplay::bars, 2400, 103765},  // 1,200 bars of 2 s, 27 points for 32 of them
        {TeskTimelineDisplay::bars, 240, 2000},     // 120 bars, 44 points a bar
        {TeskTimelineDisplay::time, 3 * 3600, 31500},  // "180:00", 42 points for the 30 s of a major mark
        {TeskTimelineDisplay::time, 600, 31500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.framesPerPoint << " frames a point");
        Lane lane(44100 * c.seconds, c.framesPerPoint);
        lane.dataSource()->setTimelineDisplay(c.display);
        lane.settle();
        auto* view = lane.collectionView();
        // Scrolls to the end, where the numbers are longest. The lower bound of 0 covers a song
        // narrower than the viewport, which would otherwise give a negative offset.
        view->setContentOffset({std::max(0.0, view->contentSize().width - view->viewport()->width()), 0});
        lane.settle();
        std::vector<QRect> labels;
        for (const auto& path : view->indexPathsForVisibleItems()) {
            if (path.section != int(TimelineSection::tickLabel)) continue;
            auto* label = dynamic_cast<TimelineTickLabelView*>(view->item(path));
            if (!label || !label->label() || label->label()->text().isEmpty()) continue;
            QWidget* text = label->label();
            // Mapped to the viewport so that labels from different items can be compared. The
            // width is that of the label's measured size, and the height of 1 is a filler, as only
            // x matters.
            labels.emplace_back(text->mapTo(view->viewport(), QPoint(0, 0)), QSize(int(label->labelSize().width), 1));
        }
        ASSERT_GE(labels.size(), 3u) << "labels in sight";
        std::sort(labels.begin(), labels.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        // A label's tick stands 3 points to its left, so with labels at 100 and 142 the first must
        // end before 139. Writing i + 1 < size() avoids the wrap that size() - 1 would give on an
        // empty list.
        for (std::size_t i = 0; i + 1 < labels.size(); ++i)
            EXPECT_LT(labels[i].x() + labels[i].width(), labels[i + 1].x() - 3)
                << "label at " << labels[i].x() << " reaches the tick of the next at " << labels[i + 1].x() - 3;
        // No full tick crosses a label, and the ticks keep apart.
        std::vector<std::pair<int, bool>> ticks;  // x, full height
        for (const auto& path : view->indexPathsForVisibleItems()) {
            if (path.section != int(TimelineSection::tickMark)) continue;
            auto* item = view->item(path);
            if (!item || !item->view()) continue;
            const QRect frame(item->view()->mapTo(view->viewport(), QPoint(0, 0)), item->view()->size());
            // A tick at least as tall as the ruler counts as full; shorter ones may stand above a
            // label, so the crossing check skips them.
            ticks.emplace_back(frame.x(), frame.height() >= int(TimelineViewDataSource::rulerHeight));
        }
        std::sort(ticks.begin(), ticks.end());
        for (const auto& [x, full] : ticks)
            for (const QRect& label : labels)
                if (full) EXPECT_FALSE(x > label.x() && x < label.x() + label.width()) << "a full tick at " << x;
        // Sorting put the ticks in order of x, so comparing neighbours is enough: ticks at 100 and
        // 111 pass, at 100 and 110 they fail.
        for (std::size_t i = 0; i + 1 < ticks.size(); ++i)
            EXPECT_GE(ticks[i + 1].first - ticks[i].first, 11) << "ticks at " << ticks[i].first;
    }
}
