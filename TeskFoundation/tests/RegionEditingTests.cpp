/*
 * Checks how a storage of beats and regions moves, resizes, fits and looks up regions, using small
 * songs whose expected frames can be worked out by hand. The two editing tables run through the
 * same path: build a song, record its ranges, attach a notification recorder, make one edit and
 * hand the result to a shared check. That check expects an edit either to swap the region for a
 * copy in one notification, or to fail with a given error and leave no trace. Later tests cover
 * overflow, fitting a new region into a bar, neighbour lookups and markers that share a frame.
 */
#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

using namespace TeskTest;

namespace {

using Grid = RegionSnapGrid;
using Rule = RegionNeighborCollisionRule;

// Beats every 1000 frames from 0 to 10000 (eighth-note grid, every beat counts),
// bars at 0, 4000 and 8000; regions as given.
struct Song {
    // The storage holds the same entry objects that the regions vector points to. The vector keeps
    // the order in which a case lists them, so an index into it names the same region however the
    // storage sorts its own list.
    TeskNoteEntryStorage storage;
    std::vector<std::shared_ptr<TeskRegionEntry>> regions;

    // makeBeats takes positions in the beat list, not frames, for the downbeats: 0, 4 and 8 give
    // bars at 0, 4000 and 8000. With beats set to false the storage has no grid at all, which is
    // how the case for snapping without beats is built.
    explicit Song(const std::vector<TeskFrameRange>& ranges, bool beats = true) {
        if (beats) storage.addBeatEntriesFromArray(makeBeats(storage, evenFrames(11, 1000), {0, 4, 8}));
        for (const auto& range : ranges) {
            auto region = storage.newRegionEntry();
            region->setRange(range);
            regions.push_back(region);
        }
        storage.addRegionEntriesFromArray(regions);
    }
    // Reads the storage, not the regions vector, because an edit replaces an entry in the storage
    // while the vector still points to the old one.
    std::vector<TeskFrameRange> ranges() const {
        std::vector<TeskFrameRange> result;
        for (const auto& region : storage.regionEntries()) result.push_back(region->range());
        return result;
    }
};

// What an edit should do: the regions afterwards, or the error it must give.
struct Outcome {
    // When error is set, ranges stays empty and is not looked at; the check then compares against
    // the ranges from before the edit.
    std::vector<TeskFrameRange> ranges;
    std::optional<Platform::Error> error;
};
Outcome regions(std::vector<TeskFrameRange> ranges) { return {std::move(ranges), std::nullopt}; }
// The editing steps report through several error enums (snapping, clipping, collision). Turning
// each into a Platform::Error lets one table column hold whichever applies.
template <typename E>
Outcome fails(E error) {
    return {{}, makeRegionError(error)};
}

// The ASSERT lines leave only this helper, so after a failed case the caller's loop goes on to the
// next one. The notification count is passed by value and has to be read after the edit has run.
void expectOutcome(Song& song, const std::shared_ptr<TeskRegionEntry>& edited,
                   const Platform::Result<std::shared_ptr<TeskRegionEntry>>& result, const Outcome& expected,
                   const std::vector<TeskFrameRange>& before, std::size_t notifications) {
    if (expected.error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *expected.error) << result.error().debugDescription();
        EXPECT_EQ(song.ranges(), before);  // nothing changed
        EXPECT_EQ(notifications, 0u);      // nothing posted
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().debugDescription();
    EXPECT_EQ(song.ranges(), expected.ranges);
    EXPECT_EQ(notifications, 1u);
    // A successful edit yields a new entry with its own identifier, and the old one leaves the
    // storage. This holds even when the range stays the same, so callers must go on with the
    // returned entry.
    EXPECT_NE((*result)->eventId(), edited->eventId());
    EXPECT_TRUE(song.storage.containsRegionEntry(**result));
    EXPECT_FALSE(song.storage.containsRegionEntry(*edited));
}

}  // namespace

// Moves one boundary while the other stays put. A negative delta moves towards the start of the
// song; it counts frames with Grid::none, and beats or bars when a grid is given.
TEST(RegionEditing, AdjustingABoundary) {
    struct Case {
        const char* name;
        std::vector<TeskFrameRange> song;
        std::size_t edited;
        RegionBoundary boundary;
        std::int64_t delta;
        Grid grid;
        Rule rule;
        Outcome expected;
        bool beats = true;
    };
    using B = RegionBoundary;
    // The threshold is the shortest length still allowed. A region from 1000 to 3000 whose start
    // moves by 1900 keeps 100 frames and passes; moving it by 1901 leaves 99 and fails. A length
    // of zero or less has its own error, which wins over the threshold error.
    const std::int64_t threshold = 100;
    // On a grid the first step is the snap itself: from 4100, one bar back is 4000 and two bars
    // back is 0. Steps beyond the last beat stop there, so an end at 9200 moved by three beats
    // lands on 10000. Collisions are judged with exclusive ends: a start at 1000 touches a region
    // ending at 1000, a start at 999 collides. Clipping stops a start of 500 at that end, but a
    // start of 200, before a neighbour beginning at 500, is refused.
    const std::vector<Case> cases = {
        {"length equal to the threshold", {{1000, 2000}}, 0, B::start, 1900, Grid::none, Rule::doNotMove,
         regions({{2900, 100}})},
        {"one frame less", {{1000, 2000}}, 0, B::start, 1901, Grid::none, Rule::doNotMove,
         fails(SnappedAdjustmentError::lengthBelowThreshold)},
        {"start onto the end", {{1000, 2000}}, 0, B::start, 2000, Grid::none, Rule::doNotMove,
         fails(SnappedAdjustmentError::zeroLengthRegion)},
        {"end before the start", {{1000, 2000}}, 0, B::end, -2500, Grid::none, Rule::doNotMove,
         fails(SnappedAdjustmentError::zeroLengthRegion)},
        {"no change, still a copy", {{1000, 2000}}, 0, B::end, 0, Grid::none, Rule::doNotMove, regions({{1000, 2000}})},
        {"to the nearest beat, halfway goes later", {{1500, 2200}}, 0, B::start, 0, Grid::beat, Rule::doNotMove,
         regions({{2000, 1700}})},
        {"three beats with one left", {{1000, 8200}}, 0, B::end, 3, Grid::beat, Rule::doNotMove,
         regions({{1000, 9000}})},
        {"from past the last beat", {{1000, 9200}}, 0, B::end, 3, Grid::beat, Rule::doNotMove,
         regions({{1000, 9000}})},
        {"a bar back, the nearest bar being the first step", {{4100, 1000}}, 0, B::start, -1, Grid::bar,
         Rule::doNotMove, regions({{4000, 1100}})},
        {"two bars back", {{4100, 1000}}, 0, B::start, -2, Grid::bar, Rule::doNotMove, regions({{0, 5100}})},
        {"beats as frames without beats", {{1000, 2000}}, 0, B::end, 5, Grid::beat, Rule::doNotMove,
         regions({{1000, 2005}}), false},
        {"touching the previous region", {{0, 1000}, {2000, 1000}}, 1, B::start, -1000, Grid::none, Rule::doNotMove,
         regions({{0, 1000}, {1000, 2000}})},
        {"one frame into the previous region", {{0, 1000}, {2000, 1000}}, 1, B::start, -1001, Grid::none,
         Rule::doNotMove, fails(AdjustRegionEntryError::abortedOnCollision)},
        {"into the next region", {{0, 1000}, {2000, 1000}}, 0, B::end, 1500, Grid::none, Rule::doNotMove,
         fails(AdjustRegionEntryError::abortedOnCollision)},
        {"clipped to the previous end", {{0, 1000}, {2000, 1000}}, 1, B::start, -1500, Grid::none,
         Rule::clipToNeighbor, regions({{0, 1000}, {1000, 2000}})},
        {"before the previous start", {{500, 1000}, {2000, 1000}}, 1, B::start, -1800, Grid::none,
         Rule::clipToNeighbor, fails(RegionClippingError::zeroLengthRegion)},
        {"clipped to the next start", {{0, 1000}, {2000, 1000}}, 0, B::end, 1800, Grid::none, Rule::clipToNeighbor,
         regions({{0, 2000}, {2000, 1000}})},
        {"neighbour deleted", {{0, 1000}, {2000, 1000}}, 1, B::start, -1500, Grid::none, Rule::deleteNeighbor,
         regions({{500, 2500}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song(c.song, c.beats);
        const auto before = song.ranges();
        const auto edited = song.regions[c.edited];
        // Created after the song is filled, so the notifications from adding beats and regions are
        // not counted.
        NotificationRecorder recorder(&song.storage);
        auto result = song.storage.adjustRegionEntry(edited, c.boundary, c.delta, c.grid, c.rule, threshold);
        expectOutcome(song, edited, result, c.expected, before, recorder.notifications.size());
        EXPECT_EQ(edited->range(), before[c.edited]);  // the region passed in is never changed
    }
}

TEST(RegionEditing, DeletingNeighboursIsOneChange) {
    // The middle region grows over both neighbours; the one two places away stays
    // although it is overlapped too.
    Song song({{0, 1000}, {2000, 1000}, {4000, 1000}, {6000, 1000}});
    NotificationRecorder recorder(&song.storage);
    // A shift by zero still replaces the entry and posts one notification. The next edit therefore
    // has to start from *shifted, since song.regions[1] is no longer stored.
    auto shifted = song.storage.shiftRegionEntry(song.regions[1], 0, Grid::none, Rule::deleteNeighbor);
    ASSERT_TRUE(shifted.ok());
    // The end goes from 3000 to 7500, over the regions at 4000 and 6000. Only the adjacent one at
    // 4000 is deleted, so the result overlaps the region at 6000.
    auto grown = song.storage.adjustRegionEntry(*shifted, RegionBoundary::end, 4500, Grid::none, Rule::deleteNeighbor, 0);
    ASSERT_TRUE(grown.ok());
    ASSERT_EQ(recorder.notifications.size(), 2u);
    const auto& change = recorder.last<TeskRegionEntry>();
    EXPECT_EQ(change.removedEntries->size(), 2u);  // the region and its next neighbour
    EXPECT_EQ(song.ranges(), (std::vector<TeskFrameRange>{{0, 1000}, {2000, 5500}, {6000, 1000}}));

    Song both({{0, 1000}, {2000, 1000}, {4000, 1000}});
    NotificationRecorder bothRecorder(&both.storage);
    // The start goes from 2000 to 500, which runs into the region from 0 to 1000 and deletes it.
    // The second edit then takes the end from 3000 to 5500 over the region at 4000, leaving a
    // single region of 5000 frames.
    auto widened = both.storage.adjustRegionEntry(both.regions[1], RegionBoundary::start, -1500, Grid::none,
                                                  Rule::deleteNeighbor, 0);
    ASSERT_TRUE(widened.ok());
    auto wider = both.storage.adjustRegionEntry(*widened, RegionBoundary::end, 2500, Grid::none, Rule::deleteNeighbor, 0);
    ASSERT_TRUE(wider.ok());
    EXPECT_EQ(both.ranges(), (std::vector<TeskFrameRange>{{500, 5000}}));
    // One region notification per edit, removals and the copy together.
    ASSERT_EQ(bothRecorder.notifications.size(), 2u);
    // Two removed are the edited region and its previous neighbour; one added is the copy.
    EXPECT_EQ(bothRecorder.info<TeskRegionEntry>(0).changeset->removed().size(), 2u);
    EXPECT_EQ(bothRecorder.info<TeskRegionEntry>(0).changeset->added().size(), 1u);
}

// Moves both boundaries. Without a grid the length is kept, but with one both ends land on grid
// points, so the length can change.
TEST(RegionEditing, ShiftingARegion) {
    struct Case {
        const char* name;
        std::vector<TeskFrameRange> song;
        std::int64_t delta;
        Grid grid;
        Rule rule;
        Outcome expected;
        std::size_t edited = 0;
    };
    // One bar forward takes 1200..3200 to 4000..8000, doubling the length, while 2100..2400 would
    // have both ends on the same beat and fails. A start with no grid point at all in the
    // direction of travel, such as bar 0 going back, gives missingSnapPoint; having some but too
    // few, as with four beats back from 2500, gives shiftOutOfBounds. Clipping shortens the moved
    // region instead of holding it back: 1000..2000 against a neighbour at 1500 becomes 500 long.
    const std::vector<Case> cases = {
        {"frames keep the length", {{1000, 1000}}, 10000, Grid::none, Rule::doNotMove, regions({{11000, 1000}})},
        {"a bar forward", {{1200, 2000}}, 1, Grid::bar, Rule::doNotMove, regions({{4000, 4000}})},
        {"a bar forward past the last bar", {{4200, 3000}}, 1, Grid::bar, Rule::doNotMove,
         fails(SnappedShiftError::shiftOutOfBounds)},
        {"three bars forward", {{100, 1000}}, 3, Grid::bar, Rule::doNotMove, fails(SnappedShiftError::shiftOutOfBounds)},
        {"back from the first bar", {{0, 1000}}, -1, Grid::bar, Rule::doNotMove,
         fails(SnappedShiftError::missingSnapPoint)},
        {"a beat back", {{2500, 1000}}, -1, Grid::beat, Rule::doNotMove, regions({{2000, 1000}})},
        {"two beats back, end snapped", {{2500, 1400}}, -2, Grid::beat, Rule::doNotMove, regions({{1000, 1000}})},
        {"to the first beat", {{2500, 1000}}, -3, Grid::beat, Rule::doNotMove, regions({{0, 1000}})},
        {"beyond the first beat", {{2500, 1000}}, -4, Grid::beat, Rule::doNotMove,
         fails(SnappedShiftError::shiftOutOfBounds)},
        {"from the last beat", {{10000, 300}}, 1, Grid::beat, Rule::doNotMove,
         fails(SnappedShiftError::missingSnapPoint)},
        {"ending past the last beat", {{9500, 300}}, 1, Grid::beat, Rule::doNotMove,
         fails(SnappedShiftError::shiftOutOfBounds)},
        {"snapping onto itself", {{2100, 300}}, 1, Grid::beat, Rule::doNotMove,
         fails(SnappedShiftError::zeroLengthRegion)},
        {"into the next region", {{0, 1000}, {1500, 1000}}, 1000, Grid::none, Rule::doNotMove,
         fails(ShiftRegionError::abortedOnCollision)},
        {"clipped by the next region", {{0, 1000}, {1500, 1000}}, 1000, Grid::none, Rule::clipToNeighbor,
         regions({{1000, 500}, {1500, 1000}})},
        {"wholly inside the previous region", {{0, 5000}, {6000, 500}}, -5000, Grid::none, Rule::clipToNeighbor,
         fails(RegionClippingError::zeroLengthRegion), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song(c.song);
        const auto before = song.ranges();
        NotificationRecorder recorder(&song.storage);
        auto result = song.storage.shiftRegionEntry(song.regions[c.edited], c.delta, c.grid, c.rule);
        expectOutcome(song, song.regions[c.edited], result, c.expected, before, recorder.notifications.size());
    }
}

// Signed overflow is undefined in C++, so the sums must be checked before they are used. The
// region starts 100 frames below INT64_MAX, and a shift of 1000 has to come back as an error of
// the storage's own domain.
TEST(RegionEditing, FrameArithmeticIsChecked) {
    Song song({{INT64_MAX - 100, 50}});
    auto shifted = song.storage.shiftRegionEntry(song.regions[0], 1000, Grid::none, Rule::doNotMove);
    ASSERT_FALSE(shifted.ok());
    EXPECT_EQ(shifted.error().domain, TeskNoteEntryStorageErrorDomain);
    auto adjusted = song.storage.adjustRegionEntry(song.regions[0], RegionBoundary::end, INT64_MAX, Grid::none,
                                                   Rule::doNotMove, 0);
    EXPECT_FALSE(adjusted.ok());
}

// Adding a region by frame lets the storage choose its range: the bar around that frame, cut back
// where neighbours already take up part of it.
TEST(RegionFit, TheBarAroundAFrame) {
    struct Case {
        const char* name;
        std::vector<TeskFrameRange> song;
        std::int64_t frame;
        std::optional<TeskFrameRange> added;
    };
    // The last argument of addRegionEntry closes the final bar: with 12000, frame 9500 gets
    // 8000..12000. A region ending at 4500 moves the start of the bar 4000..8000 up to 4500. A
    // frame exactly at a region's end is refused too, although regionEntryContaining treats that
    // end as outside.
    const std::vector<Case> cases = {
        {"between two downbeats", {}, 5500, TeskFrameRange{4000, 4000}},
        {"cut back to a region ending before", {{3000, 1500}}, 5500, TeskFrameRange{4500, 3500}},
        {"cut back to a region starting after", {{7000, 500}}, 5500, TeskFrameRange{4000, 3000}},
        {"after the last downbeat", {}, 9500, TeskFrameRange{8000, 4000}},
        {"inside a region", {{5000, 1000}}, 5500, std::nullopt},
        {"at a region's end", {{5000, 500}}, 5500, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song(c.song);
        auto verse = song.storage.newVerseRegionEntry();
        NotificationRecorder recorder(&song.storage);
        song.storage.addRegionEntry(verse, c.frame, 12000);
        EXPECT_EQ(song.storage.containsRegionEntry(*verse), c.added.has_value());
        EXPECT_EQ(recorder.notifications.size(), c.added ? 1u : 0u);
        // The range is written into the very entry that was passed in, unlike the edits above,
        // which leave their argument alone and return a copy.
        if (c.added) {
            EXPECT_EQ(verse->range(), *c.added);
            EXPECT_EQ(verse->name(), "Verse");
        }
    }
    // Before the first downbeat: from the song's start to it, unless that
    // stretch is shorter than a beat, when the first bar takes it in.
    struct Start {
        const char* name;
        std::vector<std::int64_t> beats;
        std::vector<std::size_t> downbeats;
        std::int64_t frame;
        TeskFrameRange added;
    };
    // With beats 1000 apart, the 2000 frames before a downbeat at 2000 are long enough for a
    // region of their own. The 8 frames before a downbeat at 8 are not, so the region runs from 0
    // to the next downbeat at 2008, or to the 4000 passed in when there is none.
    const std::vector<Start> starts = {
        {"a pickup beat", {1000, 2000, 3000, 4000}, {1, 3}, 500, {0, 2000}},
        {"before the first beat", {1000, 2000, 3000, 4000}, {1, 3}, 0, {0, 2000}},
        {"a sliver before the first downbeat", {8, 1008, 2008, 3008}, {0, 2}, 0, {0, 2008}},
        {"a sliver, no second downbeat", {8, 1008, 2008}, {0}, 0, {0, 4000}},
        {"on a downbeat at the start", {0, 1000, 2000, 3000}, {0, 2}, 0, {0, 2000}},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        TeskNoteEntryStorage storage;
        storage.addBeatEntriesFromArray(makeBeats(storage, c.beats, c.downbeats));
        auto region = storage.newMarkerRegionEntry();
        storage.addRegionEntry(region, c.frame, 4000);
        EXPECT_TRUE(storage.containsRegionEntry(*region));
        EXPECT_EQ(region->range(), c.added);
    }
    // No beats: no region.
    TeskNoteEntryStorage silent;
    auto lonely = silent.newRegionEntry();
    silent.addRegionEntry(lonely, 500, 4000);
    EXPECT_TRUE(silent.regionEntries().empty());
}

// Before and after follow the location, not the order of insertion: r[1] at 0, r[2] at 2000, r[0]
// at 5000. Ends are exclusive, so frame 3000 is not in the region 2000..3000. A null entry, or one
// that was not stored, has no neighbours.
TEST(RegionLookups, InLocationOrder) {
    Song song({{5000, 1000}, {0, 1000}, {2000, 1000}});
    const auto& r = song.regions;  // inserted out of order
    EXPECT_EQ(song.storage.regionEntryContaining(2500), r[2]);
    EXPECT_EQ(song.storage.regionEntryContaining(3000), nullptr);
    EXPECT_EQ(song.storage.regionEntryOccurringAfter(r[1]), r[2]);
    EXPECT_EQ(song.storage.regionEntryOccurringAfter(r[0]), nullptr);
    EXPECT_EQ(song.storage.regionEntryOccurringBefore(r[1]), nullptr);
    EXPECT_EQ(song.storage.regionEntryOccurringBefore(r[0]), r[2]);
    EXPECT_EQ(song.storage.regionEntryOccurringBefore(nullptr), nullptr);
    EXPECT_EQ(song.storage.regionEntryOccurringAfter(song.storage.newRegionEntry()), nullptr);
}

TEST(Markers, OneMarkerPerFrame) {
    TeskNoteEntryStorage storage;
    auto first = storage.insertMarkerEntry(44100);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ((*first)->location(), 44100);
    auto second = storage.insertMarkerEntry(44100);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().localizedDescription, "An entry already exists in markers at 44100");
    // This call does insert a marker, and the next line relies on it to provoke the clash at -5.
    // Negative locations are accepted, so two markers remain at the end.
    EXPECT_EQ(storage.insertMarkerEntry(-5).ok(), true);
    EXPECT_EQ(storage.insertMarkerEntry(-5).error().localizedDescription, "An entry already exists in markers at -5");
    EXPECT_EQ(storage.markerEntries().size(), 2u);
}
