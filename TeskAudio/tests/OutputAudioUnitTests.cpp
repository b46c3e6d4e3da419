#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PlaybackTestSupport.h"
#include "TeskAudio/AudioEngine/DropOutReporter.h"
#include "TestSupport/RealtimeChecks.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

constexpr double kRate = 44100;

struct RateCase {
    const char* name;
    double rate;
};

struct ClickCase {
    const char* name;
    double rate;
    std::int64_t transposition;
    // The first beat is consumed exactly on a buffer boundary, where two
    // buffers meet.
    bool onBufferBoundary;
};

class ClickTiming : public ::testing::TestWithParam<ClickCase> {};

// Clicks start on the output frame where their beat's song frame is heard:
// (beat − start) ÷ rate plus the processing latency. They are never
// transposed (key 24 − 1 would have no sound), and a beat where two buffers
// meet clicks once, not twice.
TEST_P(ClickTiming, ClicksLandWhereTheirBeatsAreHeard) {
    const ClickCase& c = GetParam();
    SongFile song({std::vector<float>(kRate * 4, 0.0f)}, kRate);
    OfflineEngine engine(song);
    const std::int64_t firstBeat = 11025;
    engine.unit->noteEntryPlaybackStorage().updateBeatMarks(beatsEvery(firstBeat, 22050, 6));
    engine.unit->readMetronomeSettings({.isMetronomeEnabled = true});
    engine.unit->setPlaybackRate(c.rate);
    engine.unit->setTranspositionInterval(c.transposition);
    std::int64_t start = 5000;
    if (c.onBufferBoundary) {
        // The stretcher's delay comes first, then the song from the start.
        const std::int64_t delay = engine.unit->processingLatency() - MirethGetLatency(engine.unit->mirethInstance());
        start = firstBeat + delay - 512 * 20;
    }
    engine.startAt(start);
    const auto out = engine.render(std::size_t(kRate * 4));
    const std::int64_t latency = engine.unit->processingLatency();

    const auto found = onsets(out.left, 0.05f);
    ASSERT_GE(found.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int64_t beat = firstBeat + std::int64_t(i) * 22050;
        const auto expected = std::int64_t(std::ceil(double(beat - start) / c.rate)) + latency;
        EXPECT_EQ(found[i], expected) << "beat " << i;
    }
    if (c.onBufferBoundary) {
        EXPECT_EQ((found[0] - MirethGetLatency(engine.unit->mirethInstance())) % 512, 0);
    }
    EXPECT_LT(*std::max_element(out.left.begin(), out.left.end()), 0.95f) << "no click started twice";
    EXPECT_EQ(out.left, out.right);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClickTiming,
                         ::testing::Values(ClickCase{"Normal", 1.0, 0, false}, ClickCase{"Half", 0.5, 0, false},
                                           ClickCase{"HalfAndTransposed", 0.5, -1, false},
                                           ClickCase{"OnABufferBoundary", 1.0, 0, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

class MusicTiming : public ::testing::TestWithParam<RateCase> {};

// The music comes out of the stretcher and the isolation effect as late as the
// clicks are scheduled: a tone that starts on a beat is heard with its click.
// (Half speed: within 10 ms, as the stretcher spreads a tone's attack.)
TEST_P(MusicTiming, MusicIsHeardWithItsClicks) {
    const double rate = GetParam().rate;
    std::vector<float> samples(std::size_t(kRate * 3), 0.0f);
    const std::size_t burst = 33075;
    addTone(samples, 441.0, kRate, burst, burst + 11025, 0.5);
    SongFile song({samples}, kRate);
    OfflineEngine engine(song);
    engine.unit->setPlaybackRate(rate);
    const std::int64_t start = 5000;
    engine.startAt(start);
    const auto out = engine.render(std::size_t(kRate * 4));
    const auto expected =
        std::int64_t(std::ceil(double(std::int64_t(burst) - start) / rate)) + engine.unit->processingLatency();
    const auto found = onsets(out.left, 0.25f);
    ASSERT_FALSE(found.empty());
    // Exact at normal speed; a stretched attack is smeared over a few milliseconds.
    if (rate == 1.0) {
        EXPECT_EQ(found[0], expected);
    } else {
        EXPECT_NEAR(double(found[0]), double(expected), 0.01 * kRate);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, MusicTiming, ::testing::Values(RateCase{"Normal", 1.0}, RateCase{"Half", 0.5}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// The generated clicks stand in for the notes' instrument where a test needs
// sample-exact onsets and ends: key 26 is a 0.25 s cowbell, still loud when
// a note of 1000 frames stops it; key 24 and below are silent on it but 24.
TeskOutputAudioUnit::Options withClickNotes() {
    TeskOutputAudioUnit::Options options;
    options.noteEntrySampler = makeMetronomeClickPlayer(kRate);
    return options;
}

struct NoteCase {
    const char* name;
    double rate;
    std::int64_t transposition;
    bool sounds;
};

class NoteTiming : public ::testing::TestWithParam<NoteCase> {};

// Notes start and stop on the output frames where their start and end are
// heard, transposed by the unit's transposition (key 24 + 2 sounds the
// cowbell; key 24 − 1 has no sound on this instrument).
TEST_P(NoteTiming, NotesStartAndStopWhereTheyAreHeard) {
    const NoteCase& c = GetParam();
    SongFile song({std::vector<float>(kRate * 4, 0.0f)}, kRate);
    OfflineEngine engine(song, withClickNotes());
    std::vector<NoteEvent> notes;
    for (std::uint64_t i = 0; i < 3; ++i) notes.push_back({std::int64_t(20000 + i * 22050), 1000, i, 24, 0});
    engine.unit->noteEntryPlaybackStorage().updateNoteEntries(notes);
    engine.unit->setPlaybackRate(c.rate);
    engine.unit->setTranspositionInterval(c.transposition);
    const std::int64_t start = 3000;
    engine.startAt(start);
    const auto out = engine.render(std::size_t(kRate * 4));
    const std::int64_t latency = engine.unit->processingLatency();
    auto heardAt = [&](std::int64_t frame) {
        return std::int64_t(std::ceil(double(frame - start) / c.rate)) + latency;
    };

    const auto found = onsets(out.left, 0.01f);
    if (!c.sounds) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), notes.size());
    // Away from normal speed the stretcher's delay is a whole number of song
    // frames only to within one output frame.
    const double tolerance = c.rate == 1.0 ? 0 : 1;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_NEAR(found[i], heardAt(notes[i].location), tolerance) << "note " << i;
        // The stop fades the voice over 32 frames.
        const std::int64_t stop = heardAt(notes[i].location + notes[i].length);
        const std::vector<float> around(out.left.begin() + stop - 64, out.left.begin() + stop + 4000);
        const std::int64_t last = stop - 64 + lastAbove(around, 1e-4f);
        EXPECT_GE(last, stop - 1 - tolerance) << "note " << i;
        EXPECT_LE(last, stop + 32 + tolerance) << "note " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoteTiming,
                         ::testing::Values(NoteCase{"Transposed", 1.0, 2, true},
                                           NoteCase{"TransposedAtHalfSpeed", 0.5, 2, true},
                                           NoteCase{"DownToAKeyWithoutSound", 1.0, -1, false}),
                         [](const auto& info) { return info.param.name; });

struct CountInCase {
    const char* name;
    bool mutesAfterCountIn;
};

class CountIn : public ::testing::TestWithParam<CountInCase> {};

// A count-in of two beats before the start: the music is silent and the
// metronome clicks from the count-in's first beat; notes before the start do
// not sound; once it is over the music plays and the metronome goes on, or
// falls silent when it mutes after the count-in.
TEST_P(CountIn, PlaysClicksOverSilenceThenTheMusic) {
    std::vector<float> tone(std::size_t(kRate * 5), 0.0f);
    addTone(tone, 441.0, kRate, 0, tone.size(), 0.3);
    SongFile song({tone}, kRate);
    const std::int64_t start = 60000;
    const std::int64_t countInStart = start - 44100;
    auto play = [&](float musicLevel, float clickLevel, Rendered* out) {
        OfflineEngine engine(song, withClickNotes());
        engine.unit->noteEntryPlaybackStorage().updateBeatMarks(beatsEvery(countInStart, 22050, 5));
        engine.unit->noteEntryPlaybackStorage().updateNoteEntries(
            std::vector<NoteEvent>{{countInStart + 11025, 1000, 100, 26, 0}, {start + 11025, 1000, 101, 26, 0}});
        engine.unit->readMetronomeSettings(
            {.isMetronomeEnabled = true, .metronomeMutesAfterCountIn = GetParam().mutesAfterCountIn});
        engine.unit->setPlaybackLevel(musicLevel);
        engine.unit->setMetronomePlaybackLevel(clickLevel);
        engine.unit->setPreroll(true);
        engine.unit->setPrerollSampleStart(countInStart);
        engine.unit->setPrerollLoopStart(start);
        engine.startAt(start);
        EXPECT_TRUE(engine.unit->preroll());
        EXPECT_EQ(engine.unit->currentTrackedReadFrame(), start);
        *out = engine.render(std::size_t(kRate * 3));
        EXPECT_FALSE(engine.unit->preroll()) << "the count-in is over";
        return engine.unit->processingLatency();
    };

    Rendered clicks, music;
    const std::int64_t latency = play(0.0f, 1.0f, &clicks);
    play(1.0f, 0.0f, &music);
    auto heardAt = [&](std::int64_t frame) { return frame - countInStart + latency; };

    std::vector<std::int64_t> expected = {heardAt(countInStart), heardAt(countInStart + 22050)};
    if (!GetParam().mutesAfterCountIn) {
        expected.insert(expected.end(),
                        {heardAt(start), heardAt(start + 11025), heardAt(start + 22050), heardAt(start + 44100)});
    } else {
        expected.push_back(heardAt(start + 11025));
    }
    EXPECT_EQ(onsets(clicks.left, 0.01f, 1000), expected);

    const std::int64_t musicStart = heardAt(start);
    // The stretcher's window reaches a little ahead of a tone's start.
    EXPECT_LT(rmsOf(music.left, 0, std::size_t(musicStart - 2048)), 1e-5) << "silent count-in";
    EXPECT_GT(rmsOf(music.left, std::size_t(musicStart + 512), 8192), 0.15) << "the music after it";
}

INSTANTIATE_TEST_SUITE_P(Metronome, CountIn,
                         ::testing::Values(CountInCase{"GoesOn", false}, CountInCase{"FallsSilent", true}),
                         [](const auto& info) { return info.param.name; });

// The stretcher's pitch factor is 2^((semitones × 100 + cents) ÷ 1200).
TEST(OutputAudioUnit, TranspositionAndFineTuningMakeThePitchFactor) {
    SongFile song({std::vector<float>(4410, 0.0f)}, kRate);
    OfflineEngine engine(song);
    struct {
        std::int64_t semitones;
        double cents;
        double factor;
    } cases[] = {{12, 0, 2.0}, {-1, 100, 1.0}, {7, -50, std::exp2(6.5 / 12.0)}, {-12, 0, 0.5}, {30, 0, 4.0}};
    for (const auto& c : cases) {
        engine.unit->setTranspositionInterval(c.semitones);
        engine.unit->setPitchAdjustment(c.cents);
        EXPECT_NEAR(engine.unit->pitchFactor(), c.factor, 1e-12) << c.semitones << " semitones " << c.cents << " cents";
    }
    EXPECT_EQ(engine.unit->transpositionInterval(), 24) << "two octaves at most";
    engine.unit->setPitchAdjustment(std::nan(""));
    EXPECT_EQ(engine.unit->pitchAdjustment(), 0.0);
}

// A mono song plays as centred stereo, at its own level on both sides.
// Speed and transposition changed during play: the music goes into the
// stretcher and back out of it (at 1.0 untransposed nothing is stretched)
// without a click or a drop in level.
TEST(OutputAudioUnit, SpeedAndPitchChangesDuringPlayMakeNoClick) {
    std::vector<float> tone(std::size_t(kRate * 8), 0.0f);
    addTone(tone, 441.0, kRate, 0, tone.size(), 0.5);
    SongFile song({tone}, kRate);
    OfflineEngine engine(song);
    engine.startAt(0);
    std::vector<float> out;
    auto play = [&](double seconds) {
        const auto part = engine.render(std::size_t(kRate * seconds));
        out.insert(out.end(), part.left.begin(), part.left.end());
    };
    play(0.5);
    engine.unit->setPlaybackRate(0.75);
    play(0.5);
    engine.unit->setPlaybackRate(1.0);
    play(0.5);
    engine.unit->setTranspositionInterval(2);
    play(0.5);
    engine.unit->setTranspositionInterval(0);
    play(0.5);
    engine.unit->setPlaybackRate(1.5);
    play(0.5);
    engine.unit->setPlaybackRate(1.0);
    play(0.5);

    const std::size_t from = std::size_t(engine.unit->processingLatency()) + 4096;
    const double steepest = 0.5 * 2 * std::numbers::pi * 441.0 * std::exp2(2.0 / 12.0) / kRate;
    double worstStep = 0;
    for (std::size_t i = from; i < out.size(); ++i) worstStep = std::max(worstStep, double(std::fabs(out[i] - out[i - 1])));
    EXPECT_LT(worstStep, 2.0 * steepest);
    double lowest = 1, highest = 0;
    for (std::size_t at = from; at + 1024 <= out.size(); at += 256) {
        const double level = rmsOf(out, at, 1024);
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    EXPECT_GT(lowest, 0.7 * 0.5 / std::sqrt(2.0));
    EXPECT_LT(highest, 1.25 * 0.5 / std::sqrt(2.0));
}

TEST(OutputAudioUnit, MonoSongsPlayAsCentredStereo) {
    std::vector<float> tone(std::size_t(kRate * 2), 0.0f);
    addTone(tone, 441.0, kRate, 0, tone.size(), 0.4);
    SongFile song({tone}, kRate);
    OfflineEngine engine(song);
    engine.startAt(0);
    const auto out = engine.render(std::size_t(kRate * 1.5));
    EXPECT_EQ(out.left, out.right);
    EXPECT_NEAR(rmsOf(out.left, 20000, 30000) / rmsOf(tone, 20000, 30000), 1.0, 0.02);
}

}  // namespace

namespace {

constexpr std::int64_t kLoopStart = 30000;
constexpr std::int64_t kLoopLength = 30000;

// An engine looping [kLoopStart, kLoopStart + kLoopLength), started at the loop start.
void loopFromItsStart(OfflineEngine& engine) {
    engine.reader->enableLoopingInRange({kLoopStart, kLoopLength});
    engine.unit->setLoopRange({kLoopStart, kLoopLength});
    engine.startAt(kLoopStart);
}

// Over three passes of a loop every click comes at its place in the pass,
// the one on the loop's first frame included, and the beat before the loop
// never sounds.
TEST(OutputAudioUnitLoops, ClicksRepeatSampleExactlyInEveryPass) {
    SongFile song({std::vector<float>(kRate * 3, 0.0f)}, kRate);
    OfflineEngine engine(song);
    engine.unit->noteEntryPlaybackStorage().updateBeatMarks(beatsEvery(kLoopStart - 10000, 10000, 5));
    engine.unit->readMetronomeSettings({.isMetronomeEnabled = true});
    loopFromItsStart(engine);
    const auto out = engine.render(std::size_t(3 * kLoopLength + 6000));
    const std::int64_t latency = engine.unit->processingLatency();

    std::vector<std::int64_t> expected;
    for (std::int64_t pass = 0; pass < 3; ++pass) {
        for (std::int64_t beat : {0, 10000, 20000}) expected.push_back(pass * kLoopLength + beat + latency);
    }
    EXPECT_EQ(onsets(out.left, 0.01f), expected);
}

// A note that lasts past the loop's end is cut where the loop wraps; it starts
// again in the next pass.
TEST(OutputAudioUnitLoops, NotesStopWhereTheLoopWraps) {
    SongFile song({std::vector<float>(kRate * 3, 0.0f)}, kRate);
    OfflineEngine engine(song, withClickNotes());
    engine.unit->noteEntryPlaybackStorage().updateNoteEntries(
        std::vector<NoteEvent>{{kLoopStart + kLoopLength - 2000, 9000, 0, 26, 0}});
    loopFromItsStart(engine);
    const auto out = engine.render(std::size_t(2 * kLoopLength + 10000));
    const std::int64_t latency = engine.unit->processingLatency();
    const std::int64_t wrap = kLoopLength + latency;
    EXPECT_EQ(onsets(out.left, 1e-4f, 1000), (std::vector<std::int64_t>{wrap - 2000, 2 * wrap - latency - 2000}));
    const std::vector<float> firstPass(out.left.begin(), out.left.begin() + wrap + 1000);
    const std::int64_t last = lastAbove(firstPass, 1e-4f);
    EXPECT_GE(last, wrap - 1);
    EXPECT_LE(last, wrap + 32);
}

// Call-and-response: the music keeps its level in the first pass and falls to
// the ducking volume on the very frame where the loop's start is heard again;
// a new ducking volume while quiet glides over 25 ms.
TEST(OutputAudioUnitLoops, MusicDucksEveryOtherPassAndGlidesToANewLevel) {
    std::vector<float> left(std::size_t(kRate * 3)), right(std::size_t(kRate * 3));
    addTone(left, 441.0, kRate, 0, left.size(), 0.3);
    addTone(right, 661.5, kRate, 0, right.size(), 0.3);
    SongFile song({left, right}, kRate);
    OfflineEngine plain(song), ducked(song);
    ducked.unit->setLoopVolumeAutomationDuckingVolume(0.25f);
    ducked.unit->setLoopVolumeAutomationEnabled(true);
    loopFromItsStart(plain);
    loopFromItsStart(ducked);
    const std::int64_t step = kLoopLength + plain.unit->processingLatency();
    // Up to a block boundary inside the quiet pass, then the new volume.
    const std::size_t firstPart = std::size_t(step + 5120 - (step + 5120) % 512);
    const auto a = plain.render(firstPart), b = ducked.render(firstPart);
    ducked.unit->setLoopVolumeAutomationDuckingVolume(0.5f);
    const auto a2 = plain.render(4096), b2 = ducked.render(4096);

    auto gain = [](const std::vector<float>& reference, const std::vector<float>& scaled, std::size_t i) {
        return std::fabs(reference[i]) > 1e-3f ? double(scaled[i]) / double(reference[i]) : NAN;
    };
    ASSERT_EQ(plain.unit->processingLatency(), ducked.unit->processingLatency());
    for (std::size_t i = 8000; i < firstPart; ++i) {
        const double g = gain(a.left, b.left, i);
        if (std::isnan(g)) continue;
        ASSERT_NEAR(g, std::int64_t(i) < step ? 1.0 : 0.25, 1e-6) << "frame " << i << " step at " << step;
        if (const double right = gain(a.right, b.right, i); !std::isnan(right)) {
            ASSERT_NEAR(right, g, 1e-6);
        }
    }
    const std::size_t dezipper = std::size_t(kRate * 0.025);
    for (std::size_t i = 0; i < 4096; ++i) {
        const double g = gain(a2.left, b2.left, i);
        if (std::isnan(g)) continue;
        const double expected = i >= dezipper ? 0.5 : 0.5 - 0.25 * double(dezipper - i) / double(dezipper);
        ASSERT_NEAR(g, expected, 2e-3) << "frame " << i;
    }
}

struct PositionCase {
    const char* name;
    double speed;  // negative: backwards
    bool looping;
};

class Positions : public ::testing::TestWithParam<PositionCase> {};

// The tracked frame stands at the start while the processing latency passes,
// then moves by the speed in play order: up, down in reverse (never jumping
// back as if it wrapped), round and round inside a loop.
TEST_P(Positions, TrackedFrameFollowsThePlayOrder) {
    const PositionCase& c = GetParam();
    SongFile song({std::vector<float>(kRate * 4, 0.1f)}, kRate);
    OfflineEngine engine(song);
    engine.reader->setReverse(c.speed < 0);
    engine.unit->setPlaybackRate(std::fabs(c.speed));
    const std::int64_t start = 80000;
    if (c.looping) {
        engine.reader->enableLoopingInRange({start - 5000, 20000});
        engine.unit->setLoopRange({start - 5000, 20000});
    }
    engine.startAt(start);
    std::vector<std::int64_t> frames;
    for (int block = 0; block < 200; ++block) {
        engine.render(256);
        frames.push_back(engine.unit->currentTrackedReadFrame());
    }
    const double latency = double(engine.unit->processingLatency());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double expected =
            double(i + 1) * 256.0 < latency ? 0.0 : (double(i + 1) * 256.0 - latency) * std::fabs(c.speed);
        std::int64_t want = start + std::int64_t(std::floor(expected)) * (c.speed < 0 ? -1 : 1);
        if (c.looping) want = start - 5000 + (want - (start - 5000)) % 20000;
        ASSERT_NEAR(double(frames[i]), double(want), 1.0) << "block " << i << " of " << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Positions,
                         ::testing::Values(PositionCase{"Forward", 1.0, false}, PositionCase{"Slowed", 0.5, false},
                                           PositionCase{"Reverse", -1.0, false}, PositionCase{"Looping", 1.0, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A new position cuts the notes still sounding: the guitar's long note rings
// on without one and falls silent at once with one.
TEST(OutputAudioUnit, ANewPositionStopsTheNotesSounding) {
    SongFile song({std::vector<float>(kRate * 6, 0.0f)}, kRate);
    auto ringing = [&](bool seek) {
        OfflineEngine engine(song);
        engine.unit->noteEntryPlaybackStorage().updateNoteEntries(
            std::vector<NoteEvent>{{2000, std::int64_t(kRate * 4), 7, 52, 0}});
        engine.startAt(0);
        engine.render(std::size_t(kRate));
        if (seek) engine.startAt(std::int64_t(kRate * 5));
        const auto out = engine.render(8192);
        return rmsOf(out.left, 2048, 4096);
    };
    EXPECT_GT(ringing(false), 1e-3);
    EXPECT_LT(ringing(true), 1e-6);
}

// The render path allocates, locks and waits on nothing, with everything at
// work: a count-in, clicks, guitar notes transposed, a loop with
// call-and-response for music and notes, the isolation effect, and the owner
// moving the position, the speed and the levels between buffers, and turning
// play backwards and forwards again.
TEST(OutputAudioUnit, RenderingAllocatesLocksAndWaitsOnNothing) {
    std::vector<float> left(std::size_t(kRate * 4)), right(std::size_t(kRate * 4));
    addTone(left, 330.0, kRate, 0, left.size(), 0.3);
    addTone(right, 440.0, kRate, 0, right.size(), 0.3);
    SongFile song({left, right}, kRate);
    auto file = song.open();
    auto reader = std::make_shared<ZOLTAudio::ZOLTAudioFileReader>(5, 16384, file->streamDescription());
    reader->setAudioFile(file);
    TeskOutputAudioUnit::Options options;
    options.stretcher = StretcherSetting{};
    options.output = ZOLTAudio::AudioOutput::makeNull(kRate, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    auto unit = *TeskOutputAudioUnit::create(file->streamDescription(), std::move(options));
    unit->setAudioBufferQueue(reader);
    std::vector<NoteEvent> notes;
    for (std::uint64_t i = 0; i < 40; ++i)
        notes.push_back({std::int64_t(i * 4000), 3000, i, std::uint8_t(40 + i % 20), 0});
    unit->noteEntryPlaybackStorage().updateNoteEntries(notes);
    unit->noteEntryPlaybackStorage().updateBeatMarks(beatsEvery(0, 11025, 16));
    unit->readMetronomeSettings({.isMetronomeEnabled = true});
    unit->setTranspositionInterval(3);
    MirethSetBypass(unit->mirethInstance(), 0);
    reader->enableLoopingInRange({20000, 60000});
    unit->setLoopRange({20000, 60000});
    unit->setLoopVolumeAutomationDuckingVolume(0.2f);
    unit->setNoteEntryVolumeAutomationDuckingVolume(0.2f);
    unit->setLoopVolumeAutomationEnabled(true);
    unit->setNoteEntryVolumeAutomationInverted(true);
    unit->setNoteEntryVolumeAutomationEnabled(true);
    unit->setPreroll(true);
    unit->setPrerollSampleStart(0);
    unit->setPrerollLoopStart(22050);
    reader->setCurrentFrame(22050);
    reader->start();
    unit->setCurrentTrackedReadFrame(22050);

    std::vector<float> outLeft(512), outRight(512);
    unit->renderOffline(outLeft.data(), outRight.data(), 512);
    TestSupport::RealtimeCounts total;
    for (int block = 0; block < 400; ++block) {
        {
            TestSupport::RealtimeScope scope;
            unit->renderOffline(outLeft.data(), outRight.data(), 512);
            const auto counts = scope.counts();
            total.allocations += counts.allocations;
            total.locks += counts.locks;
            total.waits += counts.waits;
        }
        if (block % 97 == 50) {
            reader->setCurrentFrame(30000 + block * 10);
            unit->setCurrentTrackedReadFrame(30000 + block * 10);
        }
        if (block % 61 == 0) unit->setPlaybackRate(block % 2 ? 0.75 : 1.25);
        if (block % 43 == 0) unit->setPlaybackLevel(block % 2 ? 0.5f : 1.0f);
        if (block % 150 == 149) unit->setLoopVolumeAutomationDuckingVolume(0.4f);
        if (block == 300) unit->setTranspositionInterval(-5);
        if (block == 200) reader->setReverse(true);
        if (block == 360) reader->setReverse(false);
    }
    reader->stop();
    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.locks, 0);
    EXPECT_EQ(total.waits, 0);
}

// Drop-outs are logged at once, then at most once an interval with what came
// since; whether the render thread runs in real time, once.
TEST(DropOutReporter, LogsAtALimitedRate) {
    using namespace std::chrono_literals;
    using Line = DropOutReporter::Line;
    DropOutReporter reporter(2, 10s);
    EXPECT_TRUE(reporter.update(2, std::nullopt, 0s).empty()) << "what came before playing is not told";
    EXPECT_EQ(reporter.update(2, 0, 1s), (std::vector<Line>{{false, "The audio render thread runs with real-time scheduling."}}));
    EXPECT_TRUE(reporter.update(2, 0, 2s).empty());
    EXPECT_EQ(reporter.update(3, 0, 3s),
              (std::vector<Line>{{true, "Audio dropped out: 1 late or missed render callback (1 since playing began)."}}));
    EXPECT_TRUE(reporter.update(9, 0, 4s).empty());
    EXPECT_TRUE(reporter.update(40, 0, 12s).empty());
    EXPECT_EQ(reporter.update(41, 0, 13s),
              (std::vector<Line>{{true, "Audio dropped out: 38 late or missed render callbacks (39 since playing began)."}}));
    EXPECT_TRUE(reporter.update(41, 0, 30s).empty()) << "nothing new";

    DropOutReporter refused;
    const auto lines = refused.update(0, EPERM, 0s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].warning);
    EXPECT_NE(lines[0].text.find("normal priority"), std::string::npos) << lines[0].text;
    EXPECT_TRUE(refused.update(0, EPERM, 1s).empty()) << "told once";
}

}  // namespace
