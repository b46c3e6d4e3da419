#include <gtest/gtest.h>

#include <cmath>

#include "StorageTestSupport.h"
#include "TeskFoundation/MIDIExportTimeline.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TestHelpers.h"

using namespace TeskTest;
using Timeline = MIDIExportTimeline;
using TempoEvent = MIDIExportTimeline::TempoEvent;
using TimeSignatureEvent = MIDIExportTimeline::TimeSignatureEvent;

namespace {

constexpr double rate = 44100;

// Pulses (eighth notes) every `spacing` frames from `start`, downbeats at the given pulses.
std::unique_ptr<TeskNoteEntryStorage> songWithPulses(std::size_t count, std::int64_t spacing, std::int64_t start,
                                                     const std::vector<std::size_t>& downbeats) {
    auto storage = std::make_unique<TeskNoteEntryStorage>();
    storage->addBeatEntriesFromArray(makeBeats(*storage, evenFrames(count, spacing, start), downbeats));
    return storage;
}

std::vector<std::size_t> every(std::size_t first, std::size_t step, std::size_t count) {
    std::vector<std::size_t> result;
    for (std::size_t i = first; i < count; i += step) result.push_back(i);
    return result;
}

// 120 quarters per minute in 4/4 with a two-pulse pickup: pulses every 11025
// frames from 1 s, downbeats at pulse 2 and every 8 after it.
std::unique_ptr<TeskNoteEntryStorage> pickupSong() { return songWithPulses(40, 11025, 44100, every(2, 8, 40)); }

void addNote(TeskNoteEntryStorage& storage, std::int64_t location) {
    auto note = storage.newNoteEntry();
    note->setLocation(location);
    note->setPitch(ZPitch(60));
    note->setLength(100);
    storage.addNoteEntry(note);
}

}  // namespace

TEST(MIDIExportTimeline, WithoutAGridEveryTimingCountsSeconds) {
    TeskNoteEntryStorage empty;
    auto oneLocation = songWithPulses(3, 0, 500, {0, 2});
    for (const TeskNoteEntryStorage* storage : {&empty, oneLocation.get()}) {
        for (std::int64_t timing : {0, 1, 2, 3, -1}) {
            const Timeline timeline(*storage, rate, timing, true, true);
            EXPECT_EQ(timeline.tempoEvents(), (std::vector<TempoEvent>{{0, 60}}));
            EXPECT_TRUE(timeline.timeSignatureEvents().empty());
            EXPECT_DOUBLE_EQ(timeline.position(44100), 1.0);
            EXPECT_TRUE(std::holds_alternative<Timeline::Seconds>(timeline.mapping()));
        }
    }
    // With a grid, a timing code other than 1 and 2 still means seconds.
    auto song = pickupSong();
    const Timeline timeline(*song, rate, 7, false, false);
    EXPECT_EQ(timeline.tempoEvents(), (std::vector<TempoEvent>{{0, 60}}));
    EXPECT_DOUBLE_EQ(timeline.position(66150), 1.5);
}

TEST(MIDIExportTimeline, FollowingTheSongAddsALeadInAtTheSongsTempo) {
    auto song = pickupSong();
    const Timeline timeline(*song, rate, MIDIExportTimingFollowSongTempo, true, true);
    // One second at 120 and a quarter-note pickup: three quarters before the
    // downbeat, one 3/4 bar; the lead-in's tempo merges with the song's.
    EXPECT_EQ(timeline.tempoEvents(), (std::vector<TempoEvent>{{0, 120}}));
    EXPECT_EQ(timeline.timeSignatureEvents(), (std::vector<TimeSignatureEvent>{{0, {3, 4}}, {3, {4, 4}}}));

    const auto& mapping = std::get<Timeline::FollowSongTempo>(timeline.mapping());
    EXPECT_EQ(mapping.leadIn.anchorIndex, 0);
    EXPECT_EQ(mapping.leadIn.anchorFrame, 44100);
    EXPECT_DOUBLE_EQ(mapping.leadIn.length, 3);
    EXPECT_DOUBLE_EQ(mapping.leadIn.quarterNotes, 2);
    EXPECT_DOUBLE_EQ(*mapping.leadIn.beatsPerMinute, 120);

    for (auto [frame, quarters] : std::vector<std::pair<double, double>>{
             {0, 0}, {22050, 1}, {44100, 2}, {55125, 2.5}, {66150, 3}, {66150 + 8 * 11025, 7}})
        EXPECT_DOUBLE_EQ(timeline.position(frame), quarters) << frame;
}

TEST(MIDIExportTimeline, FixedTempoShiftsByWholeBars) {
    auto song = pickupSong();
    addNote(*song, 0);
    const Timeline withNote(*song, rate, MIDIExportTimingFixedTempo, true, false);
    EXPECT_EQ(withNote.tempoEvents(), (std::vector<TempoEvent>{{0, 120}}));
    EXPECT_EQ(withNote.timeSignatureEvents(), (std::vector<TimeSignatureEvent>{{0, {4, 4}}}));
    EXPECT_DOUBLE_EQ(std::get<Timeline::FixedTempo>(withNote.mapping()).offset, 4);
    EXPECT_DOUBLE_EQ(withNote.position(0), 1);
    EXPECT_DOUBLE_EQ(withNote.position(66150), 4);

    // Without exported entries the song's first frame decides, the same here; a
    // note far before the pickup pushes one more bar in.
    const Timeline withoutEntries(*song, rate, MIDIExportTimingFixedTempo, false, false);
    EXPECT_DOUBLE_EQ(std::get<Timeline::FixedTempo>(withoutEntries.mapping()).offset, 4);
    auto early = pickupSong();
    addNote(*early, -88200);  // 2 s before the start: 4 more quarter notes
    const Timeline withEarlyNote(*early, rate, MIDIExportTimingFixedTempo, true, false);
    EXPECT_DOUBLE_EQ(std::get<Timeline::FixedTempo>(withEarlyNote.mapping()).offset, 8);
    EXPECT_DOUBLE_EQ(withEarlyNote.position(-88200), 1);

    // A song whose first downbeat lies at frame 0: nothing to shift.
    auto onTheOne = songWithPulses(16, 11025, 0, every(0, 8, 16));
    const Timeline unshifted(*onTheOne, rate, MIDIExportTimingFixedTempo, false, false);
    EXPECT_DOUBLE_EQ(std::get<Timeline::FixedTempo>(unshifted.mapping()).offset, 0);
}

TEST(MIDIExportTimeline, NoLeadInWhenTheSongStartsOnItsFirstDownbeat) {
    // First pulse at 10 ms and first downbeat at pulse 0: both before 50 ms.
    auto song = songWithPulses(17, 11025, 441, every(0, 8, 17));
    const Timeline timeline(*song, rate, MIDIExportTimingFollowSongTempo, false, false);
    const auto& mapping = std::get<Timeline::FollowSongTempo>(timeline.mapping());
    EXPECT_FALSE(mapping.leadIn.anchorFrame);
    EXPECT_FALSE(mapping.leadIn.beatsPerMinute);
    EXPECT_DOUBLE_EQ(mapping.leadIn.length, 0);
    EXPECT_EQ(timeline.tempoEvents(), (std::vector<TempoEvent>{{0, 120}}));
    EXPECT_DOUBLE_EQ(timeline.position(441), 0);
    EXPECT_DOUBLE_EQ(timeline.position(441 + 11025), 0.5);
    EXPECT_DOUBLE_EQ(timeline.position(0), 0);  // before the start: clamped
}

TEST(MIDIExportTimeline, LeadInCountsTheNoteValueThatKeepsItsTempoAmongTheSongs) {
    // 4/4 at 120 (a pulse of 11025 frames): where the first pulse and the first
    // downbeat lie → the lead-in, the tempo it plays at and the file's meters.
    struct Case {
        std::int64_t firstPulse;
        std::size_t firstDownbeat;
        double length;
        double beatsPerMinute;
        std::vector<TimeSignatureEvent> meters;
    };
    const std::vector<Case> cases{
        // Three quarters before the downbeat: a 3/4 pickup bar.
        {44100, 2, 3, 120, {{0, {3, 4}}, {3, {4, 4}}}},
        // Five: a whole bar and a 1/4 pickup before it.
        {66150, 4, 5, 120, {{0, {1, 4}}, {1, {4, 4}}}},
        // Six: a 2/4 pickup and a bar.
        {88200, 4, 6, 120, {{0, {2, 4}}, {2, {4, 4}}}},
        // A quarter and an eighth: whole quarters would play at 180 or 60, eighths fit.
        {22050, 1, 1.5, 120, {{0, {3, 8}}, {1.5, {4, 4}}}},
        // Exactly one bar: no pickup.
        {66150, 2, 4, 120, {{0, {4, 4}}}},
        // 0.6 s before a downbeat, which a whole bar squeezed to 400 a minute: no
        // note value counts it exactly, sixteenths come nearest.
        {26460, 0, 1.25, 125, {{0, {5, 16}}, {1.25, {4, 4}}}},
    };
    for (const auto& c : cases) {
        auto song = songWithPulses(40, 11025, c.firstPulse, every(c.firstDownbeat, 8, 40));
        const Timeline timeline(*song, rate, MIDIExportTimingFollowSongTempo, false, false);
        const auto& lead = std::get<Timeline::FollowSongTempo>(timeline.mapping()).leadIn;
        EXPECT_DOUBLE_EQ(lead.length, c.length) << c.firstPulse;
        EXPECT_NEAR(*lead.beatsPerMinute, c.beatsPerMinute, 1e-9) << c.firstPulse;
        EXPECT_EQ(timeline.timeSignatureEvents(), c.meters) << c.firstPulse;
        // The first downbeat lands on the first full bar, and the lead-in joins the grid.
        const double downbeat = double(c.firstPulse) + double(c.firstDownbeat) * 11025;
        EXPECT_DOUBLE_EQ(timeline.position(downbeat), c.length) << c.firstPulse;
        EXPECT_NEAR(timeline.position(double(c.firstPulse) - 1e-6), timeline.position(double(c.firstPulse)), 1e-6);
    }

    // A song whose tempo moves lets whole beats do: 0.8 s before a downbeat at
    // about 100 a minute is one and a third quarters, and one quarter plays at 75,
    // a quarter and a sixteenth at 94, within the song's 92 to 108.
    std::vector<std::int64_t> frames;
    double frame = 0.8 * rate;
    for (int i = 0; i < 33; ++i) {
        frames.push_back(std::int64_t(frame));
        frame += rate * 0.3 * (i == 0 ? 1.0 : (i % 2 ? 100.0 / 92.0 : 100.0 / 108.0));
    }
    TeskNoteEntryStorage moving;
    moving.addBeatEntriesFromArray(makeBeats(moving, frames, every(0, 8, 33)));
    const Timeline timeline(moving, rate, MIDIExportTimingFollowSongTempo, false, false);
    const auto& lead = std::get<Timeline::FollowSongTempo>(timeline.mapping()).leadIn;
    EXPECT_DOUBLE_EQ(lead.length, 1.25);
    EXPECT_NEAR(*lead.beatsPerMinute, 1.25 * 60 / 0.8, 0.01);
    EXPECT_EQ(timeline.timeSignatureEvents(), (std::vector<TimeSignatureEvent>{{0, {5, 16}}, {1.25, {4, 4}}}));
}

TEST(MIDIExportTimeline, PickupBarsCountTheirLengthInTheSongsBeatOrFiner) {
    using TS = MIDIExportTimeline::TimeSignature;
    EXPECT_EQ(Timeline::pickupTimeSignature(1, {4, 4}), (TS{1, 4}));
    EXPECT_EQ(Timeline::pickupTimeSignature(1, {6, 8}), (TS{2, 8}));
    EXPECT_EQ(Timeline::pickupTimeSignature(1.5, {4, 4}), (TS{3, 8}));
    EXPECT_EQ(Timeline::pickupTimeSignature(0.375, {3, 4}), (TS{3, 32}));
    EXPECT_EQ(Timeline::pickupTimeSignature(2, {2, 2}), (TS{1, 2}));
    // A stored meter over no power of two: the pickup's is one.
    EXPECT_EQ(Timeline::pickupTimeSignature(1.5, {5, 6}), (TS{3, 8}));
    EXPECT_EQ(Timeline::pickupTimeSignature(1, {3, 64}), (TS{8, 32}));
}

TEST(MIDIExportTimeline, BarsBetweenDownbeatsGiveTheTimeSignatures) {
    using TS = MIDIExportTimeline::TimeSignature;
    using Bars = std::vector<MIDIExportTimeline::BarTimeSignature>;
    EXPECT_EQ(Timeline::barTimeSignatures({4, 4}, {0, 7, 14}), (Bars{{0, TS{7, 8}}}));
    EXPECT_EQ(Timeline::barTimeSignatures({4, 4}, {0, 6, 12}), (Bars{{0, TS{3, 4}}}));
    EXPECT_EQ(Timeline::barTimeSignatures({4, 4}, {0, 8, 16, 22, 30}),
              (Bars{{0, TS{4, 4}}, {16, TS{3, 4}}, {22, TS{4, 4}}}));
    EXPECT_EQ(Timeline::barTimeSignatures({4, 4}, {3, 600}), (Bars{{3, TS{255, 8}}}));
    EXPECT_EQ(Timeline::barTimeSignatures({5, 8}, {3}), (Bars{{3, TS{5, 8}}}));
    EXPECT_EQ(Timeline::barTimeSignatures({5, 8}, {}), (Bars{{0, TS{5, 8}}}));
    // A song in 6/8: bars of six pulses are 6/8, not 3/4.
    EXPECT_EQ(Timeline::barTimeSignatures({6, 8}, {0, 6, 12, 21}), (Bars{{0, TS{6, 8}}, {12, TS{9, 8}}}));

    // In a song: a change from 8 to 6 pulses adds an event at that bar.
    auto song = songWithPulses(36, 11025, 0, {0, 8, 16, 22, 30});
    const Timeline timeline(*song, rate, MIDIExportTimingFollowSongTempo, false, false);
    EXPECT_EQ(timeline.timeSignatureEvents(),
              (std::vector<TimeSignatureEvent>{{0, {4, 4}}, {8, {3, 4}}, {11, {4, 4}}}));
    // Fewer than two downbeats: the stored time signature.
    auto single = songWithPulses(12, 11025, 0, {0});
    ASSERT_TRUE(single->setTimeSignature(6, 8).ok());
    const Timeline stored(*single, rate, MIDIExportTimingFixedTempo, false, false);
    EXPECT_EQ(stored.timeSignatureEvents(), (std::vector<TimeSignatureEvent>{{0, {6, 8}}}));
}

TEST(MIDIExportTimeline, PulseGridSkipsBeatsThatDoNotMoveForward) {
    const auto grid = Timeline::pulseGrid({0, 100, 100, 200, 150, 300}, {2, 4, 5});
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->frames, (std::vector<double>{0, 100, 200, 300}));
    EXPECT_EQ(grid->downbeatIndices, (std::vector<std::int64_t>{3}));  // the marks of 2 and 4 went with them
    EXPECT_FALSE(Timeline::pulseGrid({}, {}));
    EXPECT_FALSE(Timeline::pulseGrid({5, 5, 5}, {0}));

    // Positions before the first and after the last pulse extend the end intervals.
    Timeline::PulseGrid uneven{{100, 200, 400}, {1}};
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(0), -1.0);
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(150), -0.25);
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(300), 0.25);
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(600), 1.0);
    // The median interval of an even count is the upper middle one.
    Timeline::PulseGrid four{{0, 100, 300, 600, 1000}, {}};
    EXPECT_DOUBLE_EQ(four.medianTempo(rate), rate * 30 / 300);
}

TEST(MIDIExportTimeline, EqualWholeMicrosecondTemposMerge) {
    const auto merged = Timeline::mergingEqualTempos({{0, 120}, {1, 119.99999}, {2, 120.00001}, {3, 120.00001}});
    EXPECT_EQ(merged, (std::vector<TempoEvent>{{0, 120}, {2, 120.00001}}));
    EXPECT_EQ(Timeline::wholeMicrosecondsPerQuarter(120), 500000);
    EXPECT_EQ(Timeline::wholeMicrosecondsPerQuarter(119.99999), 500000);
    EXPECT_EQ(Timeline::wholeMicrosecondsPerQuarter(120.00001), 499999);
    EXPECT_TRUE(Timeline::mergingEqualTempos({}).empty());

    // Events per pulse from a starting pulse, counted from the first downbeat.
    Timeline::PulseGrid grid{{0, 100, 300, 400}, {1}};
    EXPECT_EQ(Timeline::pulseTempoEvents(grid, 1, 4, 100),
              (std::vector<TempoEvent>{{4, 100 * 30.0 / 200}, {4.5, 100 * 30.0 / 100}}));
    EXPECT_TRUE(Timeline::pulseTempoEvents(grid, 3, 0, 100).empty());
}
