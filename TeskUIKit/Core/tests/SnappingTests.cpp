/*
 * Checks two answers of SnappingDataSource: the beat a frame moves to, and the free range around a
 * region or frame. The tests share a TeskNoteEntryStorage with the data source, which reads it at
 * each query, so entries added after its construction count too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "TeskUIKit/Core/Timeline/SnappingDataSource.h"
#include "TimelineFixtures.h"

using namespace TimelineTest;

namespace {
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

std::shared_ptr<TeskRegionEntry> addRegion(TeskNoteEntryStorage& storage, std::int64_t location, std::int64_t length) {
    auto region = storage.newVerseRegionEntry();
    region->setLocation(location);
    region->setLength(length);
    storage.addRegionEntry(region);
    return region;
}
}  // namespace

TEST(Snapping, FramesGoToTheNearestBeat) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    addBeats(*storage, {100, 200, 400}, 2);
    SnappingDataSource snapping(storage);
    const struct {
        std::int64_t frame, snapped;
    } cases[] = {
        {140, 100},         {150, 200},  // equal distance: the later beat
        {160, 200},         {50, 100},   // before the first beat: the first
        {-5, 100},          {200, 200},  // on a beat: stays
        {299, 200},         {300, 400},
        {450, 450},  // after the last beat: stays
        {largest, largest}, {std::numeric_limits<std::int64_t>::min(), 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapping.nearestBeatLocation(c.frame), c.snapped) << c.frame;
        // snap writes the result into its argument and returns whether the frame moved, so it
        // works on a copy, and the expected flag is simply whether the two numbers differ.
        std::int64_t frame = c.frame;
        EXPECT_EQ(snapping.snap(frame), c.snapped != c.frame) << c.frame;
        EXPECT_EQ(frame, c.snapped);
    }
}

TEST(Snapping, FewerThanTwoBeatsLeaveEveryFrame) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    SnappingDataSource snapping(storage);
    std::int64_t frame = 123;
    EXPECT_FALSE(snapping.snap(frame));
    // A single beat is still too few: 123 stays although 1000 would be its nearest beat.
    addBeats(*storage, {1000}, 1);
    EXPECT_EQ(snapping.nearestBeatLocation(123), 123);
    EXPECT_FALSE(snapping.snap(frame));
}

TEST(Snapping, RegionsResizeUpToTheirNeighbours) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    // The later region is stored first, so the ranges cannot rest on the order of insertion.
    auto second = addRegion(*storage, 300, 100);
    auto first = addRegion(*storage, 100, 100);
    SnappingDataSource snapping(storage);
    EXPECT_EQ(snapping.resizeRange(*first), (TimelineFrameRange{0, 300}));
    EXPECT_EQ(snapping.resizeRange(*second), (TimelineFrameRange{200, largest}));
    EXPECT_EQ(snapping.safetyRange(250), (TimelineFrameRange{200, 300}));
    EXPECT_EQ(snapping.safetyRange(50), (TimelineFrameRange{0, 100}));
    EXPECT_EQ(snapping.safetyRange(450), (TimelineFrameRange{400, largest}));
    EXPECT_EQ(snapping.safetyRange(150), (TimelineFrameRange{0, 300})) << "inside a region: the gap around it";

    // Its neighbours' edges, 200 and 300, would leave less room than the region already takes.
    auto overlapping = addRegion(*storage, 150, 200);  // 150 ..< 350
    EXPECT_EQ(snapping.resizeRange(*overlapping), (TimelineFrameRange{150, 350})) << "never narrower than the region";
}

TEST(SnappingDeathTest, ResizingARegionThatIsNotStoredStops) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    SnappingDataSource snapping(storage);
    // Made by the storage but not added to it, unlike the regions from addRegion.
    auto stray = storage->newMarkerRegionEntry();
    EXPECT_DEATH(snapping.resizeRange(*stray), "Resizing region not found!");
}
