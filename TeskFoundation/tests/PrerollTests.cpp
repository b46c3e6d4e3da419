#include <gtest/gtest.h>

#include <limits>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskPrerollController.h"
#include "TestHelpers.h"

using namespace TeskTest;
using Frames = std::vector<std::int64_t>;

namespace {

std::vector<std::size_t> every(std::size_t first, std::size_t step, std::size_t count) {
    std::vector<std::size_t> result;
    for (std::size_t i = first; i < count; i += step) result.push_back(i);
    return result;
}

// A song in 4/4 (stored as a time-signature entry) with pulses every 11025
// frames from `start` and a downbeat every 8 pulses from the first.
std::shared_ptr<TeskNoteEntryStorage> song(std::size_t pulses, std::int64_t start = 22050) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    EXPECT_TRUE(storage->setTimeSignature(4, 4).ok());
    storage->addBeatEntriesFromArray(makeBeats(*storage, evenFrames(pulses, 11025, start), every(0, 8, pulses)));
    return storage;
}

Frames downbeatLocations(const TeskNoteEntryStorage& storage) {
    Frames result;
    for (const auto& beat : storage.beatEntries())
        if (beat->isDownbeat()) result.push_back(beat->location());
    return result;
}

}  // namespace

TEST(Preroll, CountingInFromTheStartOfTheSong) {
    auto storage = song(32);
    TeskPrerollController controller(storage, 1);
    EXPECT_EQ(controller.beatsPerBar(), 8);
    EXPECT_EQ(controller.snappedFrameForCountIn(0), 0);  // no beat at or before 0
    NotificationRecorder recorder(storage.get(), {TeskNoteEntryStorageDidChangeBeatEntriesNotification});

    controller.clearArtificialBeatEntries();
    ASSERT_TRUE(controller.requiresArtificialBeatEntriesForPrerollFrame(0));
    controller.generateArtificialBeatEntriesForPrerollFrame(0);
    const Frames added{-66150, -55125, -44100, -33075, -22050, -11025, 0, 11025};
    const auto beats = locations(storage->beatEntries());
    ASSERT_EQ(beats.size(), 40u);
    EXPECT_EQ(Frames(beats.begin(), beats.begin() + 8), added);
    EXPECT_EQ(downbeatLocations(*storage), (Frames{-66150, 22050, 110250, 198450, 286650}));
    EXPECT_EQ(controller.prerollFrame(0), -66150);
    // Clear, add, replace: one beat notification each.
    EXPECT_EQ(recorder.notifications.size(), 3u);

    // The next start clears what lies before the song; the beats at 0 and 11025 stay.
    TeskPrerollController next(storage, 1);
    next.clearArtificialBeatEntries();
    EXPECT_EQ(locations(storage->beatEntries()).front(), 0);
    EXPECT_EQ(storage->beatEntries().size(), 34u);
    // Clearing again removes nothing, yet still goes through the storage.
    next.clearArtificialBeatEntries();
    EXPECT_EQ(recorder.notifications.size(), 5u);
    EXPECT_TRUE(recorder.last<TeskBeatEntry>().changeset->isEmpty());
}

TEST(Preroll, SnappingNeverMovesForward) {
    auto storage = song(16);
    TeskPrerollController controller(storage, 1);
    for (auto [frame, snapped] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {-5, -5}, {22049, 22049}, {22050, 22050}, {33074, 22050}, {33075, 33075}, {10'000'000, 187425}})
        EXPECT_EQ(controller.snappedFrameForCountIn(frame), snapped) << frame;
}

TEST(Preroll, ArtificialBeatsAreNeededWhileTooFewBeatsPrecedeTheStart) {
    // With B × C = 8 pulses: the start beat's index k against 7.
    auto storage = song(24, 0);
    TeskPrerollController controller(storage, 1);
    for (auto [k, required] : std::vector<std::pair<std::int64_t, bool>>{{0, true}, {6, true}, {7, false}, {20, false}})
        EXPECT_EQ(controller.requiresArtificialBeatEntriesForPrerollFrame(k * 11025), required) << k;
    EXPECT_TRUE(controller.requiresArtificialBeatEntriesForPrerollFrame(-1));
    EXPECT_TRUE(TeskPrerollController(storage, 2).requiresArtificialBeatEntriesForPrerollFrame(7 * 11025));

    // k = B × C − 2 adds two beats, one spacing apart before the first.
    controller.generateArtificialBeatEntriesForPrerollFrame(6 * 11025);
    const auto beats = locations(storage->beatEntries());
    EXPECT_EQ(Frames(beats.begin(), beats.begin() + 3), (Frames{-22050, -11025, 0}));
    EXPECT_EQ(beats.size(), 26u);
}

TEST(Preroll, TheCountInStartsCountInBarsDownbeatsEarlier) {
    // Downbeats at pulses 0, 8, 16, 24 (frames 0, 88200, 176400, 264600).
    struct Case {
        std::int64_t bars;
        std::int64_t start;
        std::int64_t preroll;
    };
    const std::vector<Case> cases{
        {1, 176400, 88200},          // on a bar line: one bar earlier
        {2, 176400, 0},              // two bars earlier
        {1, 176400 + 11025, 176400}, // one pulse into a bar: that bar's start
        {2, 176400 + 11025, 88200},
        {4, 176400, 0},              // only two bar lines before: the earlier
        {1, 0, 0},                   // no downbeat before the first beat
        {1, -10, -10},               // no beat at or before the start
    };
    auto storage = song(32, 0);
    for (const auto& c : cases)
        EXPECT_EQ(TeskPrerollController(storage, c.bars).prerollFrame(c.start), c.preroll) << c.bars << " " << c.start;
}

TEST(Preroll, PulsesPerBarFollowTheTimeSignature) {
    struct Case {
        std::optional<std::pair<int, int>> signature;
        std::int64_t pulses;
    };
    const std::vector<Case> cases{{std::nullopt, 8}, {{{4, 4}}, 8}, {{{3, 4}}, 6}, {{{6, 8}}, 6},
                                  {{{5, 2}}, 10},    {{{7, 16}}, 14}, {{{0, 0}}, 8}, {{{0, 8}}, 8}};
    for (const auto& c : cases) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        if (c.signature) {
            auto entry = storage->newTimeSignatureEntry();
            entry->setNumerator(std::uint8_t(c.signature->first));
            entry->setDenominator(std::uint8_t(c.signature->second));
            storage->addTimeSignatureEntry(entry);
        }
        EXPECT_EQ(TeskPrerollController(storage, 1).beatsPerBar(), c.pulses);
    }
}

TEST(Preroll, AddedBeatsComeOnlyFromBeatsThatExist) {
    struct Case {
        Frames beats;
        Frames added;  // the beats before the first one after generating for frame −1
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{50000}, {}},
        {{50000, 50000, 50000}, {}},                     // no forward spacing
        {{40000, 41000, 43000}, {32500, 34000, 35500, 37000, 38500}},  // mean of two intervals: 1500
    };
    for (const auto& c : cases) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        storage->addBeatEntriesFromArray(makeBeats(*storage, c.beats, {}));
        // 3/8: three pulses per bar, two bars to count in: six pulses needed.
        ASSERT_TRUE(storage->setTimeSignature(3, 8).ok());
        TeskPrerollController controller(storage, 2);
        controller.generateArtificialBeatEntriesForPrerollFrame(-1);
        const auto all = locations(storage->beatEntries());
        ASSERT_EQ(all.size(), c.beats.size() + (c.added.empty() ? 0 : 6)) << c.beats.size();
        Frames before;
        for (auto frame : all)
            if (!c.beats.empty() && frame < c.beats.front()) before.push_back(frame);
        if (!c.added.empty()) {
            EXPECT_EQ(before.front(), c.beats.front() - 6 * 1500);
            EXPECT_EQ(Frames(before.begin() + 1, before.end()), c.added);
        } else {
            EXPECT_TRUE(before.empty());
        }
    }

    // Locations that would pass the 64-bit range are not made.
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    storage->addBeatEntriesFromArray(makeBeats(*storage, {lowest + 10, lowest + 1000}, {}));
    TeskPrerollController(storage, 1).generateArtificialBeatEntriesForPrerollFrame(lowest + 10);
    EXPECT_EQ(storage->beatEntries().size(), 2u);
}
