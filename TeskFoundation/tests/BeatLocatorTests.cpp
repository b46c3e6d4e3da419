/*
 * Checks how a beat locator maps frames to bars and beats and back again, including frames outside
 * the marked range. The helper fills a storage with beats, optionally sets a time signature, and
 * returns a locator updated from that storage. The tests then query the locator alone, mostly at
 * bar edges, in gaps between beats and past either end, where lookups clamp, return zero or return
 * nothing.
 */
#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskBeatLocator.h"

using namespace TeskTest;

namespace {

// The downbeats are positions in frames, not frame numbers: {50, 100} with {1} puts the only bar
// at 100.
TeskBeatLocator locatorFor(const std::vector<std::int64_t>& frames, const std::vector<std::size_t>& downbeats,
                           std::optional<TeskTimeSignature> signature = std::nullopt) {
    TeskNoteEntryStorage storage;
    storage.addBeatEntriesFromArray(makeBeats(storage, frames, downbeats));
    if (signature) {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(storage.setTimeSignature(signature->numerator, signature->denominator).ok());
    }
    TeskBeatLocator locator;
    locator.updateWithNoteEntryStorage(storage);
    // The storage dies here, so the returned locator must not depend on it for its entries.
    return locator;
}

constexpr std::uint64_t beforeTheDownbeat = ~std::uint64_t(0);

}  // namespace

TEST(BeatLocator, BarsOfFrames) {
    const auto locator = locatorFor({0, 100, 200, 300}, {0, 1, 2, 3});
    // The 300-frame span is divided by 4 entries, not by 3 gaps. Dividing by 75 overshoots: 290 /
    // 75 gives 3, yet frame 290 lies in bar 2.
    EXPECT_EQ(locator.averageSampleSpacing(), 75.0);
    struct Case {
        std::uint64_t frame, bar;
    };
    for (const auto& c : std::vector<Case>{{290, 2}, {350, 3}, {0, 0}, {99, 0}, {100, 1}, {100000, 3}}) {
        std::optional<TeskBeatLocatorBarEntry> bar;
        EXPECT_EQ(locator.barIndexOfSample(c.frame, &bar), c.bar) << c.frame;
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->index(), c.bar);
    }
}

TEST(BeatLocator, BarsAndBeatsBothWays) {
    // Two beats per bar: downbeats at 0, 100, 200, 300, beats between them.
    const auto locator = locatorFor(evenFrames(8, 50), {0, 2, 4, 6});
    struct Case {
        std::uint64_t frame;
        TeskBarBeatIndexPath path;
    };
    const std::vector<Case> cases = {
        {360, {3, 1}}, {120, {1, 0}}, {150, {1, 1}}, {0, {0, 0}}, {99, {0, 1}}, {1000000, {3, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(locator.barBeatIndexOfSample(c.frame), c.path) << c.frame;
    EXPECT_EQ(locator.sampleOfBarBeatIndex({1, 1}), 150u);
    // Out-of-range paths clamp: bar 9 becomes bar 3 at 300, and beat 7 of bar 3 becomes its last
    // beat at 350.
    EXPECT_EQ(locator.sampleOfBarBeatIndex({9, 0}), 300u);
    EXPECT_EQ(locator.sampleOfBarBeatIndex({3, 7}), 350u);
    EXPECT_EQ(locator.sampleOfBarBeatIndex(TeskBarBeatIndexPath::indexPathForBeat(0, 2)), 200u);
    EXPECT_EQ(locator.barIdentifierForSample(250), locator.barEntries()[2].eventId());
}

TEST(BeatLocator, FramesBeforeTheFirstBar) {
    // The first bar at 1000, bars 1000 apart: the estimate is negative.
    const auto late = locatorFor({1000, 2000, 3000}, {0, 1, 2});
    std::optional<TeskBeatLocatorBarEntry> bar;
    EXPECT_EQ(late.barIndexOfSample(10, &bar), 0u);
    // Index 0 is also the answer inside bar 0, so only the empty entry shows that the frame
    // precedes it.
    EXPECT_FALSE(bar);
    EXPECT_EQ(late.barBeatIndexOfSample(10), (TeskBarBeatIndexPath{0, 0}));
    // Just before a lone downbeat the estimate rounds to bar 0: one beat before it.
    const auto lone = locatorFor({50, 100}, {1});
    EXPECT_EQ(lone.firstSample(), 100u);
    EXPECT_EQ(lone.barBeatIndexOfSample(99), (TeskBarBeatIndexPath{0, beforeTheDownbeat}));
}

TEST(BeatLocator, IdentifiersAndNearestBeats) {
    const auto locator = locatorFor({100, 200}, {0});
    const auto& beats = locator.beatEntries();
    EXPECT_EQ(locator.beatIdentifierForSample(150), beats[0]->eventId());
    EXPECT_EQ(locator.beatIdentifierForSample(200), beats[1]->eventId());
    EXPECT_EQ(locator.beatIdentifierForSample(50), std::nullopt);
    EXPECT_EQ(locator.barIdentifierForSample(50), std::nullopt);
    EXPECT_EQ(locator.closestBarBeatSampleToSample(149), 100u);
    // Frame 150 is equally far from both beats, and the tie goes to the later one.
    EXPECT_EQ(locator.closestBarBeatSampleToSample(150), 200u);
    EXPECT_EQ(locator.closestBarBeatSampleToSample(5000), 200u);
}

TEST(BeatLocator, EmptyAndBarlessLocators) {
    TeskBeatLocator empty;
    EXPECT_EQ(empty.barIndexOfSample(500), 0u);
    EXPECT_EQ(empty.barBeatIndexOfSample(500), (TeskBarBeatIndexPath{0, 0}));
    EXPECT_EQ(empty.sampleOfBarBeatIndex({2, 3}), 0u);
    EXPECT_EQ(empty.beatIdentifierForSample(500), std::nullopt);
    EXPECT_FALSE(empty.hasBarEntries());

    const auto barless = locatorFor({0, 100, 200}, {});
    EXPECT_EQ(barless.beatEntries().size(), 3u);
    // Beats without a downbeat are still listed, but do not count as usable entries.
    EXPECT_FALSE(barless.hasBeatEntries());
    EXPECT_EQ(barless.averageSampleSpacing(), 0.0);
    EXPECT_EQ(barless.sampleOfBarBeatIndex({0, 1}), 0u);
}

TEST(BeatLocator, CountsTheBeatsTheTimeSignatureCounts) {
    // Eighth-note beats under 4/4: every second one counts; negative beats never do.
    const auto locator = locatorFor({-100, 0, 50, 100, 150, 200, 250, 300, 350}, {1, 5}, TeskTimeSignature{4, 4});
    std::vector<std::int64_t> counted;
    for (const auto& beat : locator.beatEntries()) counted.push_back(beat->location());
    EXPECT_EQ(counted, (std::vector<std::int64_t>{0, 100, 200, 300}));
    EXPECT_EQ(locator.barEntries().size(), 2u);
    // The second bar starts at 200, which is position 2 among the counted beats 0, 100, 200, 300.
    EXPECT_EQ(locator.barEntries()[1].index(), 2u);
    EXPECT_EQ(locator.barBeatIndexOfSample(120), (TeskBarBeatIndexPath{0, 1}));
}
