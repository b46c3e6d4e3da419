#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "PlaybackTestSupport.h"
#include "TeskAudio/AudioEngine/AudioFreezerDeviceOutput.h"
#include "TeskAudio/AudioEngine/MIDIOutputUnit.h"
#include "TestSupport/RealtimeChecks.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

constexpr double kRate = 44100;

// Key 27 is a short square click, 26 a long cowbell; the keys below 24 make
// no sound on the generated clicks.
const ZPitch kShortClick(27), kCowbell(26), kSilent(10);

// A note output on a null device that the test pulls by hand, with the
// generated clicks as its instrument (sample-exact onsets) unless told otherwise.
struct NoteOutput {
    std::shared_ptr<ZOLTAudio::AudioOutput> device;
    std::shared_ptr<Platform::TestClock> clock = Platform::TestClock::make();
    std::shared_ptr<MIDIOutputUnit> unit;

    explicit NoteOutput(bool clicks = true, double rate = kRate)
        : device(ZOLTAudio::AudioOutput::makeNull(rate, 512, ZOLTAudio::AudioOutput::NullClock::manual)) {
        MIDIOutputUnit::Options options;
        options.output = device;
        if (clicks) options.sampler = makeMetronomeClickPlayer(rate);
        options.scheduler = Platform::Scheduler{clock, Platform::mainQueueExecutor()};
        unit = MIDIOutputUnit::create(std::move(options));
        unit->start();
    }

    std::vector<float> pull(std::size_t frames) {
        std::vector<float> left(frames), right(frames);
        for (std::size_t done = 0; done < frames; done += 512) {
            device->renderManually(left.data() + done, right.data() + done,
                                   std::uint32_t(std::min<std::size_t>(512, frames - done)));
        }
        return left;
    }
};

// The last frame of `x` with sound.
std::int64_t lastSound(const std::vector<float>& x) {
    return lastAbove(x, 1e-4f);
}

// A strum's notes follow each other 10 ms apart. The chain runs at the
// device's rate, so its onsets reach the device sample-exact, with no rate
// conversion between them.
TEST(MIDIOutputUnit, AStrumSpreadsItsNotesTenMillisecondsApart) {
    for (const auto& [rate, step] : {std::pair{44100.0, std::int64_t(441)}, std::pair{48000.0, std::int64_t(480)}}) {
        NoteOutput output(true, rate);
        EXPECT_EQ(output.unit->sampleRate(), rate);
        std::vector<ZPitch> strum;
        for (int i = 0; i < 11; ++i) strum.push_back(i % 5 == 0 ? kShortClick : kSilent);
        output.unit->strumNotes(strum);
        const auto out = output.pull(8192);
        const std::int64_t latency = output.unit->latency();
        EXPECT_EQ(onsets(out, 0.01f, 300), (std::vector<std::int64_t>{latency, latency + 5 * step, latency + 10 * step}))
            << rate << " Hz";
        EXPECT_EQ(output.unit->lastStrummed(), strum);
    }
}

// A new strum ends the notes of the last one; a new single note ends the
// last single note. Either way the sound stops at once (within the 32-frame fade).
TEST(MIDIOutputUnit, NewNotesEndTheOnesBefore) {
    for (const bool strum : {true, false}) {
        NoteOutput output;
        const std::vector<ZPitch> first{kCowbell}, second{kSilent};
        if (strum) {
            output.unit->strumNotes(first);
        } else {
            output.unit->playNote(kCowbell);
        }
        const auto ringing = output.pull(2048);
        EXPECT_GT(std::fabs(ringing.back()), 0.05f) << "the cowbell still rings";
        if (strum) {
            output.unit->strumNotes(second);
        } else {
            output.unit->playNote(kSilent);
            EXPECT_EQ(output.unit->lastPlayed(), kSilent);
        }
        const auto after = output.pull(2048);
        EXPECT_LE(lastSound(after), std::int64_t(output.unit->latency()) + 32) << (strum ? "strum" : "single note");
    }
}

// A note with a duration ends that long after, on the main queue; durations
// that are not a number, negative or beyond what fits in nanoseconds are
// refused and nothing sounds.
TEST(MIDIOutputUnit, NotesWithADurationEndOnTime) {
    NoteOutput output;
    for (const double refused : {std::nan(""), -0.5, 1e12}) {
        EXPECT_FALSE(output.unit->playNote(kCowbell, refused)) << refused;
    }
    EXPECT_FALSE(output.unit->lastPlayed());
    EXPECT_LT(lastSound(output.pull(2048)), 0);

    ASSERT_TRUE(output.unit->playNote(kCowbell, 0.5));
    output.clock->advance(std::chrono::milliseconds(499));
    Platform::drainMainQueue();
    EXPECT_GT(std::fabs(output.pull(2048).back()), 0.05f) << "still sounding before its end";
    output.clock->advance(std::chrono::milliseconds(1));
    Platform::drainMainQueue();
    EXPECT_LE(lastSound(output.pull(2048)), std::int64_t(output.unit->latency()) + 32);
}

// The level scales the output and reads back through a 32-bit float.
TEST(MIDIOutputUnit, LevelScalesTheSound) {
    NoteOutput loud, quiet;
    quiet.unit->setPlaybackLevel(0.25);
    EXPECT_DOUBLE_EQ(quiet.unit->playbackLevel(), 0.25);
    quiet.unit->setPlaybackLevel(std::nan(""));
    EXPECT_DOUBLE_EQ(quiet.unit->playbackLevel(), 0.25);
    quiet.pull(512);  // past the glide to the new level
    loud.pull(512);
    loud.unit->playNote(kCowbell);
    quiet.unit->playNote(kCowbell);
    const auto a = loud.pull(4096), b = quiet.pull(4096);
    EXPECT_NEAR(rmsOf(b, 0, 4096) / rmsOf(a, 0, 4096), 0.25, 1e-3);
}

// Starting twice keeps one place on the output; stopping twice is harmless.
TEST(MIDIOutputUnit, StartAndStopAreIdempotent) {
    NoteOutput output;
    output.unit->start();
    EXPECT_TRUE(output.unit->isRunning());
    output.unit->playNote(kShortClick);
    EXPECT_EQ(onsets(output.pull(4096), 0.01f).size(), 1u);
    output.unit->stop();
    output.unit->stop();
    EXPECT_FALSE(output.unit->isRunning());
    output.unit->playNote(kShortClick);
    EXPECT_LT(lastSound(output.pull(4096)), 0) << "a stopped unit is not pulled";
}

// The note output's render path (the guitar, the limiter, the mixer) allocates,
// locks and waits on nothing while strums, notes and levels keep arriving.
TEST(MIDIOutputUnit, RenderingAllocatesLocksAndWaitsOnNothing) {
    NoteOutput output(false);
    std::vector<float> left(512), right(512);
    output.device->renderManually(left.data(), right.data(), 512);
    TestSupport::RealtimeCounts total;
    for (int block = 0; block < 200; ++block) {
        if (block % 20 == 0) output.unit->strumNotes(std::vector<ZPitch>{ZPitch(40), ZPitch(45), ZPitch(50), ZPitch(55)});
        if (block % 20 == 10) output.unit->playNote(ZPitch(60 + block % 12));
        if (block % 50 == 25) output.unit->setPlaybackLevel(block % 100 == 25 ? 0.5 : 1.0);
        TestSupport::RealtimeScope scope;
        output.device->renderManually(left.data(), right.data(), 512);
        const auto counts = scope.counts();
        total.allocations += counts.allocations;
        total.locks += counts.locks;
        total.waits += counts.waits;
    }
    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.locks, 0);
    EXPECT_EQ(total.waits, 0);
}

// With its own instrument, the "Guitar" preset, a note sounds.
TEST(MIDIOutputUnit, TheGuitarSounds) {
    NoteOutput output(false);
    output.unit->playNote(ZPitch(64));
    const auto out = output.pull(16384);
    EXPECT_GT(rmsOf(out, 2048, 8192), 0.005);
}

// The scrub sound reaches the device: both sides of a stereo song, a mono song
// on both sides, and nothing once stopped.
TEST(AudioFreezerDeviceOutput, CarriesTheScrubSoundToTheDevice) {
    for (const std::uint32_t channels : {1u, 2u}) {
        std::vector<float> left(44100), right(44100);
        addTone(left, 330.0, kRate, 0, left.size(), 0.4);
        addTone(right, 550.0, kRate, 0, right.size(), 0.2);
        SongFile song(channels == 1 ? Channels{left} : Channels{left, right}, kRate);
        auto device = ZOLTAudio::AudioOutput::makeNull(kRate, 512, ZOLTAudio::AudioOutput::NullClock::manual);
        auto freezer = TeskAudioFreezer::create(song.open(), makeAudioFreezerDeviceOutput(device));
        ASSERT_TRUE(freezer);
        freezer->setFrozenAudioFrame(1000);
        freezer->startPlayback();
        std::vector<float> outLeft(16384), outRight(16384);
        for (std::size_t i = 0; i < outLeft.size(); i += 512)
            device->renderManually(outLeft.data() + i, outRight.data() + i, 512);
        EXPECT_GT(rmsOf(outLeft, 8192, 8192), 0.05) << channels << " channels";
        if (channels == 1) {
            EXPECT_EQ(outLeft, outRight);
        } else {
            EXPECT_NEAR(dominantFrequency(std::vector<float>(outRight.begin() + 8192, outRight.end()), kRate), 550.0,
                        5.0);
        }
        freezer->stopPlayback();
        device->renderManually(outLeft.data(), outRight.data(), 512);
        EXPECT_LT(rmsOf(outLeft, 0, 512), 1e-9);
    }
}

}  // namespace
