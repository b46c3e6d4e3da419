/*
 * Checks what the timeline's data source tells its delegate, the lane, while regions are added,
 * edited, dragged and drawn. A recording delegate runs the update steps handed to it and writes a
 * line of text per report, so a test can compare the order of whole sequences. The fixture
 * connects the delegate first and the storage second, then clears the log. Its helper for adding a
 * region clears the log again, which leaves just the reports of the action under test. Regions are
 * section 4, so their first item reads as 4.0 in the log.
 */
#include <gtest/gtest.h>

#include "TeskUIKit/Core/Timeline/TimelineViewDataSource.h"
#include "TimelineFixtures.h"

using Tavrin::IndexPath;

namespace {

// Records what the data source asks of the lane and reports to it.
struct Recorder final : TimelineViewDataSourceDelegate {
    std::vector<std::string> log;
    // The step is run before the line is logged, so whatever update the source put into it has
    // taken effect by the time a test reads counts or entries. The set is ordered, which makes the
    // text the same on each run.
    void reloadSections(TimelineViewDataSource&, const std::set<TimelineSection>& sections,
                        const std::function<void()>& step) override {
        step();
        std::string text = "sections";
        for (auto s : sections) text += " " + std::to_string(int(s));
        log.push_back(text);
    }
    // Runs the step but logs nothing, so marker changes leave no line in the sequences compared
    // below.
    void markersDidChange(TimelineViewDataSource&, const ChangesetPayload<TeskMarkerEntry>&,
                          const std::function<void()>& step) override {
        step();
    }
    void relayoutItem(TimelineViewDataSource&, IndexPath at) override {
        log.push_back("layout " + std::to_string(at.section) + "." + std::to_string(at.item));
    }
    void reloadItem(TimelineViewDataSource&, IndexPath at, const std::function<void()>& step) override {
        step();
        log.push_back("item " + std::to_string(at.section) + "." + std::to_string(at.item));
    }
    void regionDidBeginResize(const std::shared_ptr<TeskRegionEntry>&) override { log.push_back("begin"); }
    void regionDidResize(const std::shared_ptr<TeskRegionEntry>&) override { log.push_back("step"); }
    // Logs the location because the entry reported at the end need not be the one that was
    // dragged; the number tells which values it carries.
    void regionDidEndResize(const std::shared_ptr<TeskRegionEntry>& r) override {
        log.push_back("end " + std::to_string(r->location()));
    }
    void didEnableRegionSnapping() override { log.push_back("snap on"); }
    void didDisableRegionSnapping() override { log.push_back("snap off"); }
};

struct Relay {
    std::shared_ptr<TimelineTest::SongTimeline> song = TimelineTest::songTimeline(44100 * 60, 441);
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<TimelineViewDataSource> source = TimelineViewDataSource::make(song->timeline);
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // Beats are in the storage before it is connected. Clearing the log drops the reports that the
    // connection causes.
    Relay() {
        TimelineTest::addRegularBeats(*storage, 0, 22050, 100, 4);
        source->setDelegate(recorder);
        source->setNoteEntryStorage(storage);
        recorder->log.clear();
    }
    std::shared_ptr<TeskRegionEntry> add(std::int64_t location, std::int64_t length) {
        auto region = storage->newVerseRegionEntry();
        region->setLocation(location);
        region->setLength(length);
        storage->addRegionEntry(region);
        // Drops the reports of the addition itself, so a test that calls this in its middle loses
        // what was logged before.
        recorder->log.clear();
        return region;
    }
};

}  // namespace

TEST(RegionRelay, EditsReloadJustTheirItemAndAddsTheSection) {
    Relay relay;
    relay.add(44100, 44100);
    EXPECT_EQ(relay.source->numberOfItems(TimelineSection::region), 1);
    auto region = relay.source->regionEntry(0);
    relay.source->renameRegion(region, "Intro");
    // A rename leaves the number of items as it was, so a reload of the one item is enough.
    EXPECT_EQ(relay.recorder->log, (std::vector<std::string>{"item 4.0"}));
    EXPECT_EQ(relay.source->regionEntry(0)->name(), std::optional<std::string>("Intro"));
    relay.recorder->log.clear();
    relay.add(441000, 44100);
    EXPECT_EQ(relay.source->numberOfItems(TimelineSection::region), 2);
    // Regions are numbered by location, so item 1 is the one at 441000. A deletion changes the
    // item count, and the whole section is reloaded instead of one item.
    relay.source->deleteRegion(relay.source->regionEntry(1));
    EXPECT_EQ(relay.recorder->log, (std::vector<std::string>{"sections 4"}));
    EXPECT_EQ(relay.source->numberOfItems(TimelineSection::region), 1);
    relay.recorder->log.clear();
    // The new entry was never added to the storage, so the deletion finds nothing and no report
    // goes out.
    relay.source->deleteRegion(relay.storage->newVerseRegionEntry());
    EXPECT_TRUE(relay.recorder->log.empty()) << "a region the lane does not hold";
}

TEST(RegionRelay, AResizeIsReportedAsBeginStepsAndEnd) {
    Relay relay;
    relay.add(44100, 44100);
    auto region = relay.source->regionEntry(0);
    ASSERT_TRUE(relay.source->canEditRegion(*region));
    relay.source->beginResizingRegion(region);
    // The snapping reports come from this call alone; the snapping flag passed to the resize step
    // adds no line of its own.
    relay.source->regionSnappingChanged(true);
    relay.source->resizeRegion(region, TeskRegionEntryEdge::end, 100, true);  // 44100 frames on: a beat
    relay.source->regionSnappingChanged(false);
    relay.source->cancelResizingRegion(region);
    // A step gives a new layout and then the step report, with no item reload. The cancel reloads
    // the item before it reports the end, and 44100 is the untouched start of the region.
    EXPECT_EQ(relay.recorder->log, (std::vector<std::string>{"begin", "snap on", "layout 4.0", "step", "snap off",
                                                             "item 4.0", "end 44100"}));
    EXPECT_EQ(region->length(), 44100);

    relay.recorder->log.clear();
    relay.source->beginMovingRegion(region);
    relay.source->moveRegion(region, 100, true);
    relay.source->endMovingRegion(region);
    // The five lines are begin, layout, step, item and end. The region moved by 100 points of 441
    // frames, from 44100 to 88200.
    ASSERT_EQ(relay.recorder->log.size(), 5u);
    EXPECT_EQ(relay.recorder->log[3], "item 4.0") << "the storage's replacement, in place";
    EXPECT_EQ(relay.recorder->log[4], "end 88200") << "the entry that now stands in the storage";
}

TEST(RegionRelay, TheCreateDragShowsItsRegionAtOnceAndAddsItAtTheEnd) {
    Relay relay;
    int notifications = 0;
    // Counts what the storage announces, separately from the log, to tell apart what the lane
    // shows and what has been stored.
    auto counting = relay.storage->addObserver(TeskNoteEntryStorage::regionsDidChangeNotification(),
                                               [&](const auto&) { ++notifications; });
    // x in the lane's content: the song starts 8 points in; 100 points are 44100 frames.
    relay.source->beginCreatingRegion(TeskRegionEntryType::bridge, false, 8 + 100);
    // The region being drawn is a new item, so the section is reloaded at the start. Later steps
    // only change its shape and ask for a layout.
    EXPECT_EQ(relay.recorder->log, (std::vector<std::string>{"sections 4"}));
    EXPECT_EQ(relay.source->numberOfItems(TimelineSection::region), 1);
    // 305 points are 134505 frames, and the nearest beat is 132300, the sixth beat interval.
    relay.source->continueCreatingRegion(true, 8 + 305);
    EXPECT_EQ(relay.recorder->log.back(), "layout 4.0");
    EXPECT_EQ(notifications, 0);
    auto kept = relay.source->finishCreatingRegion();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(kept->location(), 44100);
    EXPECT_EQ(kept->end(), 22050 * 6) << "snapped";

    // Geometry: the body covers the frames, a handle on either side.
    TimelineCollectionViewLayout layout;
    const IndexPath at{int(TimelineSection::region), 0};
    // The region starts 100 points into the song, which itself starts 8 points in, and the handle
    // takes 15 more to the left: x is 93.
    EXPECT_EQ(relay.source->position(layout, at), (Tavrin::Point{8 + 100 - 15, 30}));
    // 88200 frames are 200 points, plus two handles of 15. The height is the 100 given less the 30
    // above the region.
    EXPECT_EQ(relay.source->size(layout, at, {800, 100}), (Tavrin::Size{200 + 30, 70}));
    relay.source->markItemSelected(at);
    // Selection lifts the region by 10, and deselecting has to bring it back to 100.
    EXPECT_EQ(relay.source->zIndex(layout, at), 110);
    relay.source->markItemDeselected(at);
    EXPECT_EQ(relay.source->zIndex(layout, at), 100);
    EXPECT_EQ(relay.source->selectableItem(at), relay.storage->regionEntries()[0]);
    // Tick marks cannot be selected, so their position gives no item.
    EXPECT_EQ(relay.source->selectableItem({int(TimelineSection::tickMark), 0}), nullptr);
    EXPECT_EQ(relay.source->indexPath(*kept), at);
}

TEST(RegionRelay, AVeryShortRegionIsStillOnePointWide) {
    Relay relay;
    relay.add(44100, 10);
    TimelineCollectionViewLayout layout;
    // 10 frames are about 0.02 points. The body is widened to 1 point and the two handles add 30,
    // which makes 31.
    EXPECT_EQ(relay.source->size(layout, {int(TimelineSection::region), 0}, {800, 100}).width, 31);
}

TEST(RegionRelay, ASecondStorageReloadsEverySection) {
    Relay relay;
    relay.source->setNoteEntryStorage(std::make_shared<TeskNoteEntryStorage>());
    ASSERT_FALSE(relay.recorder->log.empty());
    // Only the last line is compared, so other reports may come before it. A different storage can
    // differ in all of its contents, hence all five sections.
    EXPECT_EQ(relay.recorder->log.back(), "sections 0 1 2 3 4");
}
