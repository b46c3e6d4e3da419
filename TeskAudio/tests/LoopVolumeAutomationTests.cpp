/*
 * Runs constant audio at level 1.0 through LoopVolumeAutomation, so that each output sample is the
 * gain itself, and checks on which output frame that gain moves. A gain test sets the loop range
 * and ducking level first; gains() then calls scheduleForBuffer() before apply() for each buffer,
 * and steps() reduces the result to its changes. The gain state lives in the automation object and
 * carries over from one gains() call to the next, while the playback position restarts from the
 * run. A last test passes values between two threads through TripleBuffer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "TeskAudio/AudioEngine/LoopVolumeAutomation.h"
#include "TeskAudio/AudioEngine/TripleBuffer.h"
#include "TestSupport/RealtimeChecks.h"

using namespace TeskAudio;

namespace {

// Plays a loop of constant full-level audio through the automation, buffer by
// buffer, as the render path does: the buffer's start frame goes round the
// loop at the rate. Returns the gain of every output frame.
struct LoopRun {
    std::int64_t loopStart = 0;
    std::int64_t loopLength = 10000;
    double rate = 1.0;
    std::uint32_t bufferFrames = 512;
    std::uint64_t latency = 0;
    // A source frame, not an offset into the loop: with loopStart 1000, loopLength 10000 and
    // firstFrame 6000, the loop end at 11000 is 5000 output frames away at rate 1.
    std::int64_t firstFrame = 0;
};

std::vector<float> gains(LoopVolumeAutomation& automation, const LoopRun& run, std::size_t buffers) {
    std::vector<float> out;
    std::vector<float> left(run.bufferFrames), right(run.bufferFrames);
    float* channels[] = {left.data(), right.data()};
    // Kept as a double so that a fractional advance per buffer adds up; it is cut to a whole frame
    // only for the call.
    double source = double(run.firstFrame);
    const SlowedAudioRangeMapping mapping{run.rate};
    for (std::size_t b = 0; b < buffers; ++b) {
        std::fill(left.begin(), left.end(), 1.0f);
        std::fill(right.begin(), right.end(), 1.0f);
        automation.scheduleForBuffer(mapping, mapping.snapped(std::int64_t(source)), run.bufferFrames, run.latency);
        automation.apply(channels, 2, run.bufferFrames);
        for (std::uint32_t i = 0; i < run.bufferFrames; ++i) {
            EXPECT_EQ(left[i], right[i]);
            out.push_back(left[i]);
        }
        source += run.bufferFrames * run.rate;
        const double loopEnd = double(run.loopStart + run.loopLength);
        // Subtracting the length keeps the overshoot: 9728 + 512 = 10240 becomes 240, not 0. One
        // subtraction suffices only while a buffer covers no more source frames than the loop
        // holds.
        if (source >= loopEnd) source -= double(run.loopLength);
    }
    return out;
}

// The output frames where the gain changes, with the gain after each.
std::vector<std::pair<std::size_t, float>> steps(const std::vector<float>& g) {
    std::vector<std::pair<std::size_t, float>> out;
    for (std::size_t i = 1; i < g.size(); ++i) {
        // The comparison is exact, so a glide would show up as many steps. The starting gain is
        // not reported, which is why callers check g.front() themselves.
        if (g[i] != g[i - 1]) out.push_back({i, g[i]});
    }
    return out;
}

void enableMusicAutomation(LoopVolumeAutomation& automation, const LoopRun& run, float ducking) {
    automation.setLoopRange(run.loopStart, run.loopLength);
    automation.setDuckingVolume(ducking);
    automation.setEnabled(true);
}

struct StepCase {
    const char* name;
    LoopRun run;
    std::vector<std::pair<std::size_t, float>> expected;
};

class LoopSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(LoopSteps, GainStepsWhereTheLoopEndPlays) {
    const StepCase& c = GetParam();
    LoopVolumeAutomation automation;
    enableMusicAutomation(automation, c.run, 0.25f);
    // 45 buffers of 512 frames give 23040 output frames: past the loop ends at 10000 and 20000,
    // short of a third at 30000. At half speed the second end would come at 40000, so that case
    // expects one step.
    const auto g = gains(automation, c.run, 45);
    EXPECT_EQ(g.front(), 1.0f);
    EXPECT_EQ(steps(g), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopSteps,
    ::testing::Values(
        // Loop [0, 10000): the end plays at output frames 10000 and 20000.
        StepCase{"AtTheLoopEnd", {0, 10000, 1.0, 512, 0, 0}, {{10000, 0.25f}, {20000, 1.0f}}},
        // The latency of what follows moves the step, here into the next buffer.
        StepCase{"MovedByTheLatency", {0, 10000, 1.0, 512, 300, 0}, {{10300, 0.25f}, {20300, 1.0f}}},
        // At half speed the loop end is 20000 output frames away.
        StepCase{"AtHalfSpeed", {0, 10000, 0.5, 512, 0, 0}, {{20000, 0.25f}}},
        StepCase{"FromInsideTheLoop", {1000, 10000, 1.0, 480, 0, 6000}, {{5000, 0.25f}, {15000, 1.0f}}}),
    [](const auto& info) { return info.param.name; });

TEST(LoopVolumeAutomation, LoopWithoutLengthNeverToggles) {
    const LoopRun run{5000, 0, 1.0, 512, 0, 0};
    LoopVolumeAutomation automation;
    enableMusicAutomation(automation, run, 0.25f);
    automation.setLoopRange(5000, -10);
    // This run has a real length, unlike the automation's range, so the position still passes
    // frame 5000 and wraps at 15000 while the gain must stay at 1.
    for (float g : gains(automation, {5000, 10000, 1.0, 512, 0, 0}, 50)) ASSERT_EQ(g, 1.0f);
}

TEST(LoopVolumeAutomation, InvertedNoteAutomationStartsQuietAndAlternatesOpposite) {
    const LoopRun run{0, 10000, 1.0, 512, 0, 0};
    LoopVolumeAutomation automation;
    automation.setLoopRange(0, 10000);
    automation.setDuckingVolume(0.5f);
    automation.setInverted(true);
    automation.setEnabled(true);
    const auto g = gains(automation, run, 45);
    EXPECT_EQ(g.front(), 0.5f);
    EXPECT_EQ(steps(g), (std::vector<std::pair<std::size_t, float>>{{10000, 1.0f}, {20000, 0.5f}}));
}

TEST(LoopVolumeAutomation, DisablingRestoresFullGain) {
    const LoopRun run{0, 10000, 1.0, 512, 0, 0};
    LoopVolumeAutomation automation;
    enableMusicAutomation(automation, run, 0.25f);
    // 25 buffers reach output frame 12800, between the first loop end at 10000 and the second at
    // 20000, so the run stops in a quiet pass.
    auto g = gains(automation, run, 25);
    ASSERT_EQ(g.back(), 0.25f);
    automation.setEnabled(false);
    g = gains(automation, run, 2);
    // Already the first frame after disabling has full gain; no glide is allowed here.
    EXPECT_EQ(g.front(), 1.0f);
    EXPECT_EQ(automation.currentGain(), 1.0f);
}

TEST(LoopVolumeAutomation, DuckingChangeWhileQuietGlidesOverTheDezipper) {
    const LoopRun run{0, 1000, 1.0, 500, 0, 0};
    LoopVolumeAutomation automation;
    enableMusicAutomation(automation, run, 0.2f);
    automation.setDezipperSamples(1000);
    auto g = gains(automation, run, 3);
    // The loop end at frame 1000 was only 500 frames ago, yet the gain is exactly 0.2: the toggle
    // itself is a step and does not take the 1000 dezipper frames.
    ASSERT_EQ(g.back(), 0.2f);
    automation.setDuckingVolume(0.6f);
    // The next loop end (at the end of these buffers' range) lies beyond them.
    g = gains(automation, {0, 4000, 1.0, 500, 0, 1500}, 3);
    // Linear from 0.2 towards 0.6 over 1000 frames, then holding.
    for (std::size_t j : {std::size_t(0), std::size_t(250), std::size_t(500), std::size_t(999)}) {
        // Frame 0 still has the old level, 0.2; frame 250 gives 0.6 - 0.4 * 750 / 1000 = 0.3, and
        // frame 500 gives 0.4.
        EXPECT_NEAR(g[j], 0.6f - 0.4f * float(1000 - j) / 1000.0f, 1e-5f) << "frame " << j;
    }
    EXPECT_NEAR(g[1000], 0.6f, 1e-6f);
    EXPECT_NEAR(g[1499], 0.6f, 1e-6f);
}

TEST(LoopVolumeAutomation, RenderSideAllocatesNothing) {
    const LoopRun run{0, 2000, 0.75, 256, 100, 0};
    LoopVolumeAutomation automation;
    enableMusicAutomation(automation, run, 0.3f);
    // Opened after the setup, so only the render calls are counted. gains() can't be used here,
    // since its vectors allocate.
    TestSupport::RealtimeScope scope;
    float left[256], right[256];
    float* channels[] = {left, right};
    std::int64_t source = 0;
    for (int b = 0; b < 100; ++b) {
        automation.scheduleForBuffer({0.75}, source, 256, 100);
        automation.apply(channels, 2, 256);
        // 256 output frames at rate 0.75 use 192 source frames. The 100 buffers cover 19200 of
        // them, so the loop end is crossed several times inside the scope.
        source = (source + 192) % 2000;
    }
    EXPECT_EQ(scope.counts().allocations, 0);
    EXPECT_EQ(scope.counts().locks, 0);
}

// A writer publishing while a reader takes values: the reader sees whole
// values only and always ends with the last one published.
TEST(TripleBuffer, ReaderGetsWholeValuesAndTheLastOne) {
    // The writer keeps b equal to -a, so a mix of two published values shows as a pair that breaks
    // this.
    struct Pair {
        std::int64_t a = 0;
        std::int64_t b = 0;
    };
    TripleBuffer<Pair> buffer;
    constexpr std::int64_t last = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int64_t i = 1; i <= last; ++i) {
            buffer.writeSlot() = {i, -i};
            buffer.publish();
        }
        done.store(true, std::memory_order_release);
    });
    std::int64_t seen = 0;
    bool torn = false, backwards = false;
    while (!done.load(std::memory_order_acquire)) {
        if (!buffer.update()) continue;
        const Pair& p = buffer.readSlot();
        torn |= p.a != -p.b;
        backwards |= p.a < seen;
        seen = p.a;
    }
    writer.join();
    // The writer may publish its last value and set done before the reader looks again, so one
    // more update after the join is needed to pick it up.
    buffer.update();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(buffer.readSlot().a, last);
}

}  // namespace
