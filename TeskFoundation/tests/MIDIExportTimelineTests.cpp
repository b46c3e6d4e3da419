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

TEST(MIDIExportTimeline, FollowingTheSongAddsALeadInOfWholeBars) {
    auto song = pickupSong();
    const Timeline timeline(*song, rate, MIDIExportTimingFollowSongTempo, true, true);
    // One second at 120 and a quarter-note pickup: three quarters before the
    // downbeat, which a whole bar holds at 180; the song's 120 from its first pulse.
    EXPECT_EQ(timeline.tempoEvents(), (std::vector<TempoEvent>{{0, 180}, {3, 120}}));
    EXPECT_EQ(timeline.timeSignatureEvents(), (std::vector<TimeSignatureEvent>{{0, {4, 4}}}));

    const auto& mapping = std::get<Timeline::FollowSongTempo>(timeline.mapping());
    EXPECT_EQ(mapping.leadIn.anchorIndex, 0);
    EXPECT_EQ(mapping.leadIn.anchorFrame, 44100);
    EXPECT_DOUBLE_EQ(mapping.leadIn.length, 4);
    EXPECT_DOUBLE_EQ(mapping.leadIn.quarterNotes, 3);
    EXPECT_DOUBLE_EQ(*mapping.leadIn.beatsPerMinute, 180);

    for (auto [frame, quarters] : std::vector<std::pair<double, double>>{
             {0, 0}, {22050, 1.5}, {44100, 3}, {55125, 3.5}, {66150, 4}, {66150 + 8 * 11025, 8}})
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

TEST(MIDIExportTimeline, TheLeadInRoundsToWholeBarsSoTheFirstDownbeatBeginsOne) {
    // 4/4 at 120 (a pulse of 11025 frames): where the first pulse and the first
    // downbeat lie → the lead-in's bars and the tempo they play at.
    struct Case {
        std::int64_t firstPulse;
        std::size_t firstDownbeat;
        double length;
        double beatsPerMinute;
    };
    const std::vector<Case> cases{
        // Exactly one bar before the downbeat: the lead-in plays at the song's tempo.
        {66150, 2, 4, 120},
        // Five quarters: the nearer whole bar, one, two quarters in 1.5 s.
        {66150, 4, 4, 80},
        // Six: as near to one bar as to two, the shorter.
        {88200, 4, 4, 60},
        // A quarter and an eighth: no bar would take away all of it, so one bar.
        {22050, 1, 4, 420},
        // 0.6 s before the first downbeat: one bar, squeezed.
        {26460, 0, 4, 400},
        // Four and a half quarters, half a quarter from the first pulse to a
        // whole-bar pickup: rounding down would take away all of that, so two bars.
        {11025, 8, 8, 960},
    };
    for (const auto& c : cases) {
        auto song = songWithPulses(40, 11025, c.firstPulse, every(c.firstDownbeat, 8, 40));
        const Timeline timeline(*song, rate, MIDIExportTimingFollowSongTempo, false, false);
        const auto& lead = std::get<Timeline::FollowSongTempo>(timeline.mapping()).leadIn;
        EXPECT_DOUBLE_EQ(lead.length, c.length) << c.firstPulse;
        EXPECT_NEAR(*lead.beatsPerMinute, c.beatsPerMinute, 1e-9) << c.firstPulse;
        EXPECT_EQ(timeline.timeSignatureEvents(), (std::vector<TimeSignatureEvent>{{0, {4, 4}}})) << c.firstPulse;
        // The first downbeat begins a bar, and the lead-in joins the grid.
        const double downbeat = double(c.firstPulse) + double(c.firstDownbeat) * 11025;
        EXPECT_DOUBLE_EQ(timeline.position(downbeat), c.length) << c.firstPulse;
        EXPECT_NEAR(timeline.position(double(c.firstPulse) - 1e-6), timeline.position(double(c.firstPulse)), 1e-6);
        // The lead-in's tempo merges with the song's where they are one.
        EXPECT_EQ(timeline.tempoEvents().size(), c.beatsPerMinute == 120 ? 1u : 2u) << c.firstPulse;
    }

    // A song in 3/4: bars of three quarters.
    auto waltz = songWithPulses(40, 11025, 44100, every(2, 6, 40));
    const Timeline timeline(*waltz, rate, MIDIExportTimingFollowSongTempo, false, false);
    EXPECT_DOUBLE_EQ(std::get<Timeline::FollowSongTempo>(timeline.mapping()).leadIn.length, 3);
    EXPECT_EQ(timeline.timeSignatureEvents(), (std::vector<TimeSignatureEvent>{{0, {3, 4}}}));
    EXPECT_DOUBLE_EQ(timeline.position(66150), 3);
}

TEST(MIDIExportTimeline, PulsesBetweenBeatsFallWhereTheSongsEighthsFall) {
    // 4/4 at 120, a beat every 22050 frames from 2 s (one bar), each beat's
    // second eighth `share` of the way through it, give or take `wobble` frames.
    const auto song = [](double share, std::int64_t wobble, std::uint8_t denominator) {
        auto storage = std::make_unique<TeskNoteEntryStorage>();
        std::vector<std::int64_t> frames;
        for (std::int64_t k = 0; k < 32; ++k) {
            const std::int64_t beat = 88200 + 22050 * k;
            frames.push_back(beat);
            frames.push_back(beat + std::int64_t(std::llround(share * 22050)) + (k % 2 ? wobble : -wobble));
        }
        storage->addBeatEntriesFromArray(makeBeats(*storage, frames, every(0, 8, frames.size())));
        EXPECT_TRUE(storage->setTimeSignature(denominator == 4 ? 4 : 8, denominator).ok());
        return storage;
    };
    struct Case {
        const char* name;
        double share;
        std::int64_t wobble;
        std::uint8_t denominator;
        double placed;  // the share of a beat at which the file has its second eighth
        std::vector<TempoEvent> tempos;
    };
    const double early = double(std::llround(0.47 * 22050));
    const std::vector<Case> cases{
        // The beat tracker's onset frames (4 ms) cannot halve a beat of 125 of them:
        // 62 and 63 in turn, once a tempo event at every pulse, 121 and 119.
        {"even, on onset frames", 0.5, 88, 4, 0.5, {{0, 120}}},
        {"even but early", 0.47, 0, 4, 0.5, {{0, 120}}},
        // Swung: the second eighth stays late in every beat.
        {"swung", 2.0 / 3.0, 0, 4, 2.0 / 3.0, {{0, 120}, {4, 90}, {4.5, 180}, {5, 90}}},
        // Counted in eighths, every pulse is a beat of its own, read as it is.
        {"in eighths", 0.47, 0, 8, early / 22050, {{0, 120}, {4, 30 * rate / early}, {4.5, 30 * rate / (22050 - early)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = song(c.share, c.wobble, c.denominator);
        const Timeline follow(*storage, rate, MIDIExportTimingFollowSongTempo, false, false);
        const auto& tempos = follow.tempoEvents();
        ASSERT_GE(tempos.size(), c.tempos.size());
        for (std::size_t i = 0; i < c.tempos.size(); ++i) {
            EXPECT_DOUBLE_EQ(tempos[i].position, c.tempos[i].position) << i;
            EXPECT_NEAR(tempos[i].beatsPerMinute, c.tempos[i].beatsPerMinute, 1e-9) << i;
        }
        if (c.tempos.size() == 1) {
            EXPECT_EQ(tempos.size(), 1u) << "one tempo for the steady song";
        }
        const double third = 88200 + 22050 * 2;
        EXPECT_NEAR(follow.position(third + c.placed * 22050), 4 + 2.5, 1e-9);
        EXPECT_DOUBLE_EQ(follow.position(third + 22050), 4 + 3) << "the beats stay where they are";

        // One fixed tempo: the median of the pulses as they are placed.
        const Timeline fixed(*storage, rate, MIDIExportTimingFixedTempo, false, false);
        if (c.denominator == 4 && c.share < 0.6) {
            EXPECT_EQ(fixed.tempoEvents(), (std::vector<TempoEvent>{{0, 120}}));
        }
    }

    // Beats with no pulse or two between them keep theirs; a lone pulse before
    // the first beat or after the last lies in a beat as long as its neighbour.
    Timeline::PulseGrid grid{{80, 100, 148, 200, 300, 330, 360, 400, 420}, {1}, {1, 3, 4, 7}};
    EXPECT_EQ(Timeline::withInBetweenPulsesPlaced(grid).frames,
              (std::vector<double>{50, 100, 150, 200, 300, 330, 360, 400, 450}));
    grid.beatIndices.clear();  // every pulse a beat
    EXPECT_EQ(Timeline::withInBetweenPulsesPlaced(grid).frames, grid.frames);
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
    Timeline::PulseGrid uneven{{100, 200, 400}, {1}, {}};
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(0), -1.0);
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(150), -0.25);
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(300), 0.25);
    EXPECT_DOUBLE_EQ(uneven.quarterNotePosition(600), 1.0);
    // The median interval of an even count is the upper middle one.
    Timeline::PulseGrid four{{0, 100, 300, 600, 1000}, {}, {}};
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
    Timeline::PulseGrid grid{{0, 100, 300, 400}, {1}, {}};
    EXPECT_EQ(Timeline::pulseTempoEvents(grid, 1, 4, 100),
              (std::vector<TempoEvent>{{4, 100 * 30.0 / 200}, {4.5, 100 * 30.0 / 100}}));
    EXPECT_TRUE(Timeline::pulseTempoEvents(grid, 3, 0, 100).empty());
}
