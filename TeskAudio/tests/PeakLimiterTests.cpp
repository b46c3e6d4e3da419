/*
 * Feeds synthetic signals through PeakLimiter and compares the output with the input shifted by
 * the limiter's latency. The tests cover the ceiling on loud input, exact passage of quiet input,
 * recovery of the gain, reset, and the absence of allocations and locks while processing. The
 * limiter overwrites the buffers it is given, so the tests keep or copy the input where they need
 * it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "SignalTestSupport.h"
#include "TeskAudio/AudioEngine/PeakLimiter.h"
#include "TestSupport/RealtimeChecks.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

constexpr double rate = 44100;

// Runs stereo through the limiter in blocks; the right channel is the left
// at `rightGain`.
std::vector<float> limit(PeakLimiter& limiter, const std::vector<float>& input, float rightGain = 0.5f, std::uint32_t block = 333) {
    std::vector<float> left = input, right(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) right[i] = input[i] * rightGain;
    for (std::size_t done = 0; done < input.size(); done += block) {
        // The last block may be shorter: 20000 frames make 60 blocks of 333 and one of 20, so
        // block edges fall at uneven places in the signal.
        const auto n = std::uint32_t(std::min<std::size_t>(block, input.size() - done));
        float* channels[] = {left.data() + done, right.data() + done};
        limiter.process(channels, 2, n);
    }
    return left;
}

struct LoudCase {
    const char* name;
    // A function rather than a vector, so the samples are made when the test runs and not when the
    // cases are registered.
    std::function<std::vector<float>()> signal;
};

class LoudSignals : public ::testing::TestWithParam<LoudCase> {};

TEST_P(LoudSignals, NeverExceedTheThreshold) {
    PeakLimiter limiter(2, rate);
    const auto out = limit(limiter, GetParam().signal());
    float peak = 0;
    // Only the left channel is returned, which is enough here because the right one carries half
    // its level.
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, limiter.threshold() * (1.0f + 1e-5f));
    EXPECT_GT(peak, 0.5f * limiter.threshold()) << "limited, not silenced";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoudSignals,
    ::testing::Values(LoudCase{"SineSixDecibelsOver", [] { return sine(440, rate, 44100, 2.0f); }},
                      LoudCase{"SingleSpikes",
                               [] {
                                   std::vector<float> v(20000, 0.1f);
                                   // The step is odd, so spikes alternate in sign: frame 1000 gets
                                   // -5, frame 2777 gets 8.
                                   for (std::size_t i = 1000; i < v.size(); i += 1777) v[i] = (i % 2 ? 8.0f : -5.0f);
                                   return v;
                               }},
                      LoudCase{"LoudBurstsInQuiet",
                               [] {
                                   auto v = sine(1000, rate, 44100, 0.2f);
                                   // The burst peaks at 0.2 × 20 = 4 for 2000 frames; the second
                                   // one lasts just ten frames, far less than the latency.
                                   for (std::size_t i = 10000; i < 12000; ++i) v[i] *= 20.0f;
                                   for (std::size_t i = 30000; i < 30010; ++i) v[i] = 3.0f;
                                   return v;
                               }},
                      LoudCase{"SquareAtFullScaleAndAbove",
                               [] {
                                   std::vector<float> v(30000);
                                   for (std::size_t i = 0; i < v.size(); ++i) v[i] = ((i / 50) % 2 ? 1.0f : -1.3f);
                                   return v;
                               }}),
    [](const auto& info) { return info.param.name; });

// Below the threshold the signal comes out unchanged, later by the latency.
TEST(PeakLimiter, QuietSignalsPassUnchangedAfterTheLatency) {
    PeakLimiter limiter(2, rate);
    EXPECT_EQ(limiter.latency(), 220u);
    const auto input = sine(440, rate, 20000, 0.8f);
    const auto out = limit(limiter, input);
    for (std::size_t i = 0; i < limiter.latency(); ++i) ASSERT_EQ(out[i], 0.0f);
    // Equality is exact, so the gain must be precisely 1 below the threshold; even a tiny
    // reduction would fail.
    for (std::size_t i = limiter.latency(); i < out.size(); ++i) ASSERT_EQ(out[i], input[i - limiter.latency()]) << "frame " << i;
}

// After a loud passage the gain recovers with the release time.
TEST(PeakLimiter, RecoversAfterALoudPassage) {
    PeakLimiter limiter(2, rate, {0.005, 0.05, -1.0});
    auto input = sine(440, rate, 44100, 0.5f);
    // The passage peaks at 0.5 × 4 = 2 and lasts 0.1 s, twice the release time of 0.05 s.
    for (std::size_t i = 4410; i < 8820; ++i) input[i] *= 4.0f;
    const auto out = limit(limiter, input);
    const std::size_t lag = limiter.latency();
    // Right after the passage the gain is still down...
    EXPECT_LT(rms(out.data() + 8820 + lag + 100, 441), 0.9 * rms(input.data() + 8820 + 100, 441));
    // ...and ten release times later it is back to unity.
    EXPECT_NEAR(rms(out.data() + 8820 + lag + 22050, 2205), rms(input.data() + 8820 + 22050, 2205), 1e-3);
}

TEST(PeakLimiter, ResetForgetsTheSignal) {
    PeakLimiter limiter(1, rate);
    std::vector<float> loud(1000, 5.0f);
    float* channel = loud.data();
    limiter.process(&channel, 1, 1000);
    limiter.reset();
    std::vector<float> quiet(1000, 0.25f);
    // Processing works in place through this pointer, so it must be moved to the quiet buffer
    // before the second run.
    channel = quiet.data();
    limiter.process(&channel, 1, 1000);
    // The last frame before the latency has passed would still hold a loud sample if the delayed
    // signal had survived the reset; the final frame shows that the gain is back at 1.
    EXPECT_EQ(quiet[limiter.latency() - 1], 0.0f);
    EXPECT_EQ(quiet[999], 0.25f);
}

TEST(PeakLimiter, ProcessingAllocatesNothing) {
    PeakLimiter limiter(2, rate);
    std::vector<float> left = sine(440, rate, 512, 3.0f), right = left;
    float* channels[] = {left.data(), right.data()};
    // Counting starts here, after the limiter and buffers have made their own allocations.
    TestSupport::RealtimeScope scope;
    for (int i = 0; i < 100; ++i) limiter.process(channels, 2, 512);
    EXPECT_EQ(scope.counts().allocations, 0);
    EXPECT_EQ(scope.counts().locks, 0);
}

}  // namespace
