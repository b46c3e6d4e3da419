/*
 * Checks the rules for drawing, resizing, moving, renaming and deleting regions against a real
 * note entry storage. A gesture is a begin, any number of steps and then an end or a cancel, and
 * the storage is told nothing until the end. Drawing stores the very entry that was on show, while
 * a resize or a move stores a replacement and gives the old entry its former values back. Limits
 * come from the neighbouring regions and from a minimum length of 11025 frames. No delegate is
 * connected here, so the tests reload the source by hand after an edit.
 */
#include <gtest/gtest.h>

#include "TeskUIKit/Core/Timeline/RegionsDataSource.h"
#include "TimelineFixtures.h"

using namespace TimelineTest;

namespace {

// A song of a minute at one frame a point (so points are frames), beats every
// 22050 frames, and a counter of the storage's region notifications.
struct Regions {
    // The storage and the counter precede the subscription, which needs both when it is
    // initialised and is destroyed before them.
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<SongTimeline> song = songTimeline(44100 * 60, 1);
    std::shared_ptr<RegionsDataSource> source;
    int notifications = 0;
    Platform::Subscription counting = storage->addObserver(TeskNoteEntryStorage::regionsDidChangeNotification(),
                                                           [this](const auto&) { ++notifications; });

    Regions() {
        addRegularBeats(*storage, 0, 22050, 120, 4);
        source = std::make_shared<RegionsDataSource>(std::make_shared<NoteEntryRegionsStorage>(storage),
                                                     std::make_shared<SnappingDataSource>(storage), song->timeline);
    }
    // Adds to the storage directly and then reloads the source, as nothing else would refresh its
    // list. The counter is cleared last, so a test counts only its own edits. The entry returned
    // is the stored object, not a copy.
    std::shared_ptr<TeskRegionEntry> add(std::int64_t location, std::int64_t length,
                                         TeskRegionEntryType type = TeskRegionEntryType::verse) {
        auto region = NoteEntryRegionsStorage(storage).newRegionEntry(type);
        region->setLocation(location);
        region->setLength(length);
        storage->addRegionEntry(region);
        source->reloadRegionEntries();
        notifications = 0;
        return region;
    }
    // Reads the storage and not the source, so it shows what was really committed.
    std::vector<std::pair<std::int64_t, std::int64_t>> stored() const {
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const auto& r : storage->regionEntries()) ranges.emplace_back(r->location(), r->length());
        return ranges;
    }
};

}  // namespace

TEST(Regions, DrawingOutKeepsARegionOnlyWhenItFitsAndIsLongEnough) {
    struct Case {
        const char* what;
        double from, to;
        bool kept;
        std::int64_t location, length;
    };
    // Existing regions: 100000 ..< 150000 and 300000 ..< 350000.
    const Case cases[] = {
        {"one frame short", 200000, 200000 + 11024, false, 0, 0},
        {"just long enough", 200000, 200000 + 11025, true, 200000, 11025},
        {"leftwards", 250000, 210000, true, 210000, 40000},
        {"past the next start stops one frame before it", 200000, 400000, true, 200000, 99999},
        {"past the previous end stops at it", 200000, 10000, true, 150000, 50000},
        {"starting inside a region", 120000, 190000, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh storage per case, because a region kept by one case would become a neighbour in
        // the next.
        Regions regions;
        regions.add(100000, 50000);
        regions.add(300000, 50000);
        regions.source->beginCreatingRegion(TeskRegionEntryType::chorus, c.from, false);
        EXPECT_TRUE(regions.source->isCreating());
        // The region being drawn counts as an item from the start, even in the cases that will not
        // keep it.
        EXPECT_EQ(regions.source->numberOfItems(), 3);
        // A step halfway checks that the result depends on the last position alone and does not
        // build up from step to step.
        regions.source->updateCreatingRegion((c.from + c.to) / 2, false);
        regions.source->updateCreatingRegion(c.to, false);
        // Taken before the end, while the drawing is still in progress, to compare it with what is
        // returned afterwards.
        const auto placeholder = regions.source->regionInProgress();
        EXPECT_EQ(regions.storage->regionEntries().size(), 2u) << "the storage is told nothing while drawing";
        auto kept = regions.source->endCreatingRegion();
        EXPECT_FALSE(regions.source->isCreating());
        EXPECT_EQ(kept != nullptr, c.kept);
        EXPECT_EQ(regions.notifications, c.kept ? 1 : 0);
        if (c.kept) {
            // Pointer comparison: drawing stores the placeholder itself, whereas a resize or a
            // move stores a new entry.
            EXPECT_EQ(kept, placeholder);
            EXPECT_EQ(placeholder->location(), c.location);
            EXPECT_EQ(placeholder->length(), c.length);
            EXPECT_NE(dynamic_cast<TeskChorusRegionEntry*>(kept.get()), nullptr);
            EXPECT_EQ(regions.storage->regionEntries().size(), 3u);
        } else {
            EXPECT_EQ(regions.storage->regionEntries().size(), 2u);
        }
    }
}

TEST(Regions, DrawingOutSnapsToBeatsAndACancelLeavesNoTrace) {
    Regions regions;
    // The start, 47100, snaps back to the beat at 44100. The other end, 127300, snaps forward to
    // 132300, so the region is four beat intervals long.
    regions.source->beginCreatingRegion(TeskRegionEntryType::marker, 22050 * 2 + 3000, true);
    regions.source->updateCreatingRegion(22050 * 6 - 5000, true);
    EXPECT_EQ(regions.source->regionInProgress()->location(), 44100);
    EXPECT_EQ(regions.source->regionInProgress()->length(), 22050 * 4);
    EXPECT_EQ(regions.source->indexPathOfRegionInProgress().item, 0);
    regions.source->cancelCreatingRegion();
    // The placeholder was only in the source's list, so cancelling has nothing to undo in the
    // storage.
    EXPECT_EQ(regions.source->numberOfItems(), 0);
    EXPECT_TRUE(regions.storage->regionEntries().empty());
    EXPECT_EQ(regions.notifications, 0);
}

TEST(Regions, ResizingKeepsTheMinimumLengthAndTheNeighbours) {
    struct Case {
        const char* what;
        TeskRegionEntryEdge edge;
        double offset;
        std::int64_t location, length;
    };
    // The region: 200000 ..< 300000; neighbours end at 150000 and start at 400000.
    const Case cases[] = {
        {"end toward the start", TeskRegionEntryEdge::end, -200000, 200000, 11025},
        {"start toward the end", TeskRegionEntryEdge::start, 200000, 300000 - 11026, 11026},
        {"end past the next start", TeskRegionEntryEdge::end, 500000, 200000, 199999},
        {"start past the previous end", TeskRegionEntryEdge::start, -100000, 150000, 150000},
        {"end freely", TeskRegionEntryEdge::end, 1234, 200000, 101234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Regions regions;
        regions.add(100000, 50000);
        auto region = regions.add(200000, 100000);
        regions.add(400000, 50000);
        regions.source->beginResizingRegion(region);
        // Offsets count from the begin, not from the step before. In the last case the steps are
        // 617 and 1234 and the length becomes 101234; summed up it would be 101851.
        regions.source->resizeRegion(region, c.edge, c.offset / 2, false);
        regions.source->resizeRegion(region, c.edge, c.offset, false);
        EXPECT_EQ(region->location(), c.location);
        EXPECT_EQ(region->length(), c.length);
        EXPECT_EQ(regions.notifications, 0);
        auto resized = regions.source->endResizingRegion(region);
        // The end returns the replacement, which is the entry to go on with; the one passed in no
        // longer stands in the storage.
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(regions.notifications, 1);
        EXPECT_NE(resized->eventId(), region->eventId());
        EXPECT_EQ(region->location(), 200000) << "the old entry holds its values from before";
        EXPECT_EQ(region->length(), 100000);
        EXPECT_EQ(resized->location(), c.location);
        EXPECT_EQ(resized->length(), c.length);
        EXPECT_FALSE(regions.source->isResizing());
    }
}

TEST(Regions, ACloseNextRegionTakesTheEndOnItsStart) {
    Regions regions;
    // Shorter than the minimum from the outset, with the next region only 1000 frames behind its
    // end.
    auto region = regions.add(100000, 4000);
    regions.add(105000, 50000);
    regions.source->beginResizingRegion(region);
    regions.source->resizeRegion(region, TeskRegionEntryEdge::end, -3000, false);
    // The minimum length would put the end at 111025, inside the next region. The neighbour wins
    // over the minimum, and the end sits right on its start at 105000 without the usual free
    // frame.
    EXPECT_EQ(region->length(), 5000);
}

TEST(Regions, ResizingSnapsToTheNearestBeatUnlessFree) {
    Regions regions;
    auto region = regions.add(22050 * 4, 22050 * 4);
    regions.source->beginResizingRegion(region);
    regions.source->resizeRegion(region, TeskRegionEntryEdge::end, 22050 + 8000, true);
    // The end was at 176400, and 30050 more is 206450. The nearest beat is 198450, nine intervals
    // in.
    EXPECT_EQ(region->end(), 22050 * 9);
    regions.source->resizeRegion(region, TeskRegionEntryEdge::end, 22050 + 8000, false);
    // The same offset without snapping gives 206450, measured again from the end before the
    // gesture and not from the snapped one.
    EXPECT_EQ(region->end(), 22050 * 9 + 8000);
    regions.source->cancelResizingRegion(region);
    EXPECT_EQ(region->location(), 22050 * 4);
    EXPECT_EQ(region->length(), 22050 * 4);
    EXPECT_EQ(regions.notifications, 0) << "a cancel makes no edit";
}

TEST(Regions, MovingStaysBetweenTheNeighbours) {
    Regions regions;
    regions.add(100000, 50000);
    auto region = regions.add(200000, 50000);
    regions.add(400000, 50000);
    regions.source->beginMovingRegion(region);
    regions.source->moveRegion(region, 1000000, false);
    // A move keeps the length, so the start stops at 349999.
    EXPECT_EQ(region->end(), 399999) << "one free frame before the right neighbour";
    regions.source->moveRegion(region, -1000000, false);
    EXPECT_EQ(region->location(), 150000) << "no gap after the left neighbour";
    EXPECT_EQ(region->length(), 50000);
    // 200000 + 30000 = 230000, and the nearest beat to that start is 220500. The start is what
    // snaps; the end follows at 270500, which is on no beat.
    regions.source->moveRegion(region, 30000, true);
    EXPECT_EQ(region->location(), 22050 * 10);
    auto moved = regions.source->endMovingRegion(region);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->location(), 22050 * 10);
    EXPECT_EQ(region->location(), 200000);
    EXPECT_EQ(regions.notifications, 1);
    // The replacement takes the middle place between the two neighbours, as the stored list runs
    // by location.
    EXPECT_EQ(regions.stored()[1], std::make_pair(std::int64_t(22050 * 10), std::int64_t(50000)));
}

TEST(Regions, ACancelledMoveRestoresTheRegionWithoutAnEdit) {
    Regions regions;
    auto region = regions.add(200000, 50000);
    regions.source->beginMovingRegion(region);
    regions.source->moveRegion(region, 7000, false);
    EXPECT_EQ(region->location(), 207000);
    regions.source->cancelMovingRegion(region);
    EXPECT_EQ(region->location(), 200000);
    EXPECT_FALSE(regions.source->isMoving());
    EXPECT_EQ(regions.notifications, 0);
    // The same object is still listed: a cancel sets its location back and makes no copy.
    EXPECT_EQ(regions.source->regionEntries()[0], region);
}

TEST(RegionsDeathTest, AMoveStepNeedsAMoveState) {
    Regions regions;
    auto region = regions.add(200000, 50000);
    // No begin was called, so there is no starting location to count the offset from, and the step
    // stops the program.
    EXPECT_DEATH(regions.source->moveRegion(region, 10, false), "Move state not established");
    // Nothing is being drawn, so the placeholder has no position to give. A caller has to know
    // that a drawing is under way before asking.
    EXPECT_DEATH(regions.source->indexPathOfRegionInProgress(), "Failed to obtain the in-progress region");
}

TEST(Regions, AGestureWhoseRegionLeftTheStorageEndsWithoutAnEdit) {
    Regions regions;
    auto region = regions.add(200000, 50000);
    regions.source->beginMovingRegion(region);
    regions.source->moveRegion(region, 1000, false);
    regions.storage->removeRegionEntry(region);  // an undo while the button is held
    // The removal has itself notified, so the counter is cleared to catch only what the end might
    // do.
    regions.notifications = 0;
    // The source has not been reloaded and still lists the region. The end returns null and stores
    // no replacement, since one would bring back what was just removed.
    EXPECT_EQ(regions.source->endMovingRegion(region), nullptr);
    EXPECT_EQ(regions.notifications, 0);
    EXPECT_TRUE(regions.storage->regionEntries().empty());
}

TEST(Regions, RenameChangeOfKindAndDeleteAreOneEditEach) {
    Regions regions;
    auto verse = regions.add(100000, 50000, TeskRegionEntryType::verse);
    regions.add(300000, 50000, TeskRegionEntryType::bridge);
    ASSERT_EQ(verse->name(), std::optional<std::string>("Verse"));

    // The sample only tells the new kind. It is never added, and the name and range come from the
    // region being changed.
    auto sample = regions.storage->newChorusRegionEntry();
    regions.source->changeTypeOfRegionEntry(verse, *sample);
    EXPECT_EQ(regions.notifications, 1);
    // The edit put another entry in the storage, so the list is reloaded and the entry fetched
    // anew before the next edit.
    regions.source->reloadRegionEntries();
    auto chorus = regions.source->regionEntries()[0];
    EXPECT_EQ(regionEntryType(*chorus), TeskRegionEntryType::chorus);
    EXPECT_EQ(chorus->name(), std::optional<std::string>("Verse")) << "the name stays";
    EXPECT_EQ(chorus->range(), verse->range());

    regions.source->renameRegionEntry(chorus, "");
    EXPECT_EQ(regions.notifications, 2);
    regions.source->reloadRegionEntries();
    EXPECT_EQ(regions.source->regionEntries()[0]->name(), std::optional<std::string>(""));

    // Section 0, item 1 is the bridge at 300000. The positions refer to the source's list, which
    // the reload above has brought up to date.
    regions.source->deleteItems({{0, 1}});
    EXPECT_EQ(regions.notifications, 3);
    ASSERT_EQ(regions.storage->regionEntries().size(), 1u);
    EXPECT_EQ(regions.storage->regionEntries()[0]->location(), 100000);
}

TEST(Regions, LookupsAndRanges) {
    Regions regions;
    auto first = regions.add(100000, 50000);
    auto second = regions.add(100000, 20000);
    // By start location: of two regions starting together the first is found.
    auto at = regions.source->indexPath(*second);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->item, 0);
    // Unlike the lookup by start, this one tells the two regions apart although both begin at
    // 100000.
    EXPECT_EQ(regions.source->index(*second), std::optional<std::int64_t>(1));
    EXPECT_TRUE(regions.source->containsRegionEntry(*first));
    EXPECT_FALSE(regions.source->containsRegionEntry(*regions.storage->newVerseRegionEntry()));
    // A region reaching into the range counts; one starting at its end too.
    Regions others;
    others.add(100000, 50000);
    others.add(300000, 50000);
    // The first region ends at 150000, inside the range, and is found although it starts before
    // 140000.
    EXPECT_EQ(others.source->indexesOfItems(TeskFrameInterval::halfOpen(140000, 160000)), (std::set<std::int64_t>{0}));
    EXPECT_EQ(others.source->indexesOfItems(TeskFrameInterval::closed(200000, 300000)), (std::set<std::int64_t>{1}));
    // Beyond the song's only row: row 0.
    auto late = regions.add(44100 * 61, 50000);
    // A start at 61 s lies outside the song's 60 s, and the row falls back to 0.
    EXPECT_EQ(regions.source->row(*regions.source->index(*late)), 0);
}
