#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "TestSupport/RealtimeChecks.h"
#include "ZOLTAudio/AudioOutput.h"

using namespace ZOLTAudio;

namespace {

// A sine at its own rate; counts the frames it rendered.
class SineSource : public AudioOutputSource {
public:
    SineSource(double frequency, double sampleRate, float amplitude) : step_(2.0 * M_PI * frequency / sampleRate), amplitude_(amplitude) {}

    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        for (std::uint32_t i = 0; i < frames; ++i) {
            left[i] = right[i] = amplitude_ * float(std::sin(phase_));
            phase_ += step_;
        }
        rendered += frames;
    }

    std::atomic<std::uint64_t> rendered{0};

private:
    double step_;
    double phase_ = 0;
    float amplitude_;
};

// A constant on each channel.
class ConstantSource : public AudioOutputSource {
public:
    ConstantSource(float left, float right) : left_(left), right_(right) {}
    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        std::fill_n(left, frames, left_);
        std::fill_n(right, frames, right_);
    }

private:
    float left_, right_;
};

// The frequency of a steady tone from its rising zero crossings, placed
// between samples by linear interpolation.
double measuredFrequency(const std::vector<float>& samples, double sampleRate) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            crossings.push_back(double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
        }
    }
    if (crossings.size() < 2) return 0;
    return sampleRate * double(crossings.size() - 1) / (crossings.back() - crossings.front());
}

std::vector<float> renderLeft(AudioOutput& output, std::uint32_t frames, std::uint32_t block) {
    std::vector<float> left(frames), right(frames);
    for (std::uint32_t done = 0; done < frames; done += block) {
        const std::uint32_t n = std::min(block, frames - done);
        output.renderManually(left.data() + done, right.data() + done, n);
    }
    return left;
}

struct RateCase {
    double sourceRate;
    double deviceRate;
};

class OutputRateConversion : public ::testing::TestWithParam<RateCase> {};

// A tone keeps its pitch and level whatever the two rates are.
TEST_P(OutputRateConversion, ToneKeepsItsFrequencyAndLevel) {
    const auto [sourceRate, deviceRate] = GetParam();
    auto output = AudioOutput::makeNull(deviceRate, 512, AudioOutput::NullClock::manual);
    auto source = std::make_shared<SineSource>(1000.0, sourceRate, 0.5f);
    auto connection = output->connect(source, sourceRate);
    ASSERT_TRUE(connection);
    connection->start();
    const std::vector<float> left = renderLeft(*output, std::uint32_t(deviceRate), 512);
    // Past the converter's start-up.
    const std::vector<float> steady(left.begin() + 2048, left.end());
    EXPECT_NEAR(measuredFrequency(steady, deviceRate), 1000.0, 0.1);
    const float peak = *std::max_element(steady.begin(), steady.end());
    EXPECT_NEAR(peak, 0.5f, 0.005f);
    // The source was asked for a second of its own frames, give or take the read-ahead.
    EXPECT_NEAR(double(source->rendered), sourceRate, 600.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, OutputRateConversion,
                         ::testing::Values(RateCase{44100, 48000}, RateCase{48000, 44100}, RateCase{44100, 44100},
                                           RateCase{22050, 96000}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.sourceRate)) + "To" + std::to_string(int(info.param.deviceRate));
                         });

TEST(AudioOutput, MixesRunningSourcesAndDropsStoppedOnes) {
    auto output = AudioOutput::makeNull(48000, 64, AudioOutput::NullClock::manual);
    auto first = output->connect(std::make_shared<ConstantSource>(0.25f, -0.5f), 48000);
    auto second = output->connect(std::make_shared<ConstantSource>(0.125f, 0.25f), 48000);
    ASSERT_TRUE(first && second);
    float left[64], right[64];

    output->renderManually(left, right, 64);
    EXPECT_EQ(left[0], 0.0f) << "sources play only once started";

    first->start();
    second->start();
    output->renderManually(left, right, 64);
    EXPECT_EQ(left[63], 0.375f);
    EXPECT_EQ(right[63], -0.25f);

    second->stop();
    EXPECT_FALSE(second->isRunning());
    output->renderManually(left, right, 64);
    EXPECT_EQ(left[0], 0.25f);

    first.reset();
    output->renderManually(left, right, 64);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(output->callbackCount(), 4u);
    EXPECT_EQ(output->framesRendered(), 256u);
}

TEST(AudioOutput, ReleasesADisconnectedSourceAndReusesItsPlace) {
    auto output = AudioOutput::makeNull(48000, 64, AudioOutput::NullClock::manual);
    std::vector<std::unique_ptr<AudioOutputConnection>> connections;
    std::weak_ptr<AudioOutputSource> firstSource;
    for (std::uint32_t i = 0; i < AudioOutput::maximumSources; ++i) {
        auto source = std::make_shared<ConstantSource>(0, 0);
        if (i == 0) firstSource = source;
        connections.push_back(output->connect(source, 48000));
        ASSERT_TRUE(connections.back());
    }
    EXPECT_FALSE(output->connect(std::make_shared<ConstantSource>(0, 0), 48000)) << "every place is taken";
    EXPECT_FALSE(output->connect(std::make_shared<ConstantSource>(0, 0), 0)) << "a rate of 0";
    connections.front().reset();
    EXPECT_TRUE(firstSource.expired());
    EXPECT_TRUE(output->connect(std::make_shared<ConstantSource>(0, 0), 48000));
}

// A click every `spacing` frames of its own rate; counts the frames it rendered.
class ClickSource : public AudioOutputSource {
public:
    explicit ClickSource(std::uint64_t spacing) : spacing_(spacing) {}
    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        for (std::uint32_t i = 0; i < frames; ++i) left[i] = right[i] = (rendered + i) % spacing_ == 0 ? 1.0f : 0.0f;
        rendered += frames;
    }
    std::uint64_t rendered = 0;

private:
    std::uint64_t spacing_;
};

// The latency of a converted source covers the device's, what the converter
// holds ahead of the device and what its filter delays the sound by: the
// source frame heard at the end of a callback (the device's frame a buffer
// back) is the frames rendered so far less the latency, found from where
// each click comes out.
TEST(AudioOutput, ReportsTheLatencyAtTheSourcesRate) {
    auto output = AudioOutput::makeNull(48000, 480, AudioOutput::NullClock::manual);
    EXPECT_DOUBLE_EQ(output->deviceLatency(), 0.01);
    constexpr std::uint64_t spacing = 4410;
    auto source = std::make_shared<ClickSource>(spacing);
    auto converted = output->connect(source, 44100);
    auto plain = output->connect(std::make_shared<ConstantSource>(0, 0), 48000);
    EXPECT_EQ(plain->latencyFrames(), 480);
    converted->start();
    constexpr int callbacks = 200;
    std::vector<float> left(480 * callbacks), right(480 * callbacks);
    std::vector<std::uint64_t> rendered(callbacks);
    for (int j = 0; j < callbacks; ++j) {
        output->renderManually(left.data() + 480 * j, right.data() + 480 * j, 480);
        rendered[std::size_t(j)] = source->rendered;
    }
    const double ratio = 48000.0 / 44100.0;
    double sum = 0;
    int count = 0;
    // Clicks past the converter's start-up, each at its peak.
    for (std::uint64_t click = 2; (click + 1) * spacing < rendered.back(); ++click) {
        const auto from = std::size_t(double(click * spacing) * ratio);
        std::size_t peak = from;
        for (std::size_t d = from; d < std::min(left.size(), from + 4096); ++d) {
            if (std::fabs(left[d]) > std::fabs(left[peak])) peak = d;
        }
        if (peak + 4096 >= left.size()) break;
        for (std::size_t j = peak / 480 + 1; j < peak / 480 + 5; ++j) {
            const double heardNow = double(click * spacing) + (double(j * 480) - double(peak)) / ratio;
            sum += double(rendered[j]) - heardNow;
            ++count;
        }
    }
    ASSERT_GT(count, 50);
    EXPECT_NEAR(double(converted->latencyFrames()), sum / count, 12.0);
}

TEST(AudioOutput, NullDeviceKeepsTheRealRate) {
    auto output = AudioOutput::makeNull(48000, 256, AudioOutput::NullClock::realTime);
    auto source = std::make_shared<SineSource>(440.0, 48000, 0.1f);
    auto connection = output->connect(source, 48000);
    connection->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto begin = std::chrono::steady_clock::now();
    const std::uint64_t framesBefore = output->framesRendered();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double rate = double(output->framesRendered() - framesBefore) / seconds;
    connection->stop();
    EXPECT_NEAR(rate, 48000.0, 480.0);
    const std::uint64_t stoppedAt = source->rendered;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(source->rendered, stoppedAt) << "a stopped source is not called again";
}

// A source that holds the render thread up once, when asked, as a busy
// machine would.
class StallingSource : public AudioOutputSource {
public:
    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        if (stall.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ++calls;
    }
    std::atomic<bool> stall{false};
    std::atomic<std::uint64_t> calls{0};
};

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Drop-outs: what the device reports, and a null device's callbacks that come a
// buffer or more late because the render thread was held up.
TEST(AudioOutput, LateCallbacksCountAsDropOuts) {
    auto manual = AudioOutput::makeNull(48000, 256, AudioOutput::NullClock::manual);
    std::vector<float> left(256), right(256);
    manual->renderManually(left.data(), right.data(), 256);
    manual->renderManually(left.data(), right.data(), 256, true);
    manual->renderManually(left.data(), right.data(), 256, true);
    EXPECT_EQ(manual->dropOutCount(), 2u);
    EXPECT_FALSE(manual->realtimeSchedulingResult()) << "the caller's thread is left as it is";

    auto output = AudioOutput::makeNull(48000, 256, AudioOutput::NullClock::realTime);
    auto source = std::make_shared<StallingSource>();
    auto connection = output->connect(source, 48000);
    connection->start();
    ASSERT_TRUE(waitFor([&] { return source->calls > 2; }));
    // Asked for before the first callback; granted or refused, it renders on.
    EXPECT_TRUE(output->realtimeSchedulingResult());
    const std::uint64_t before = output->dropOutCount();
    const std::uint64_t calls = source->calls;
    source->stall = true;
    ASSERT_TRUE(waitFor([&] { return source->calls > calls + 4; }));
    connection->stop();
    EXPECT_GE(output->dropOutCount(), before + 1);
}

// Mixing, rate conversion included, allocates, locks and waits on nothing,
// from the first callback on and whatever number of frames the device asks
// for (the converter sizes its buffers on its first outputs).
TEST(AudioOutput, MixingAllocatesNothing) {
    auto output = AudioOutput::makeNull(48000, 512, AudioOutput::NullClock::manual);
    auto converted = output->connect(std::make_shared<SineSource>(440.0, 44100, 0.1f), 44100);
    auto plain = output->connect(std::make_shared<SineSource>(440.0, 48000, 0.1f), 48000);
    converted->start();
    plain->start();
    std::vector<float> left(8192), right(8192);
    TestSupport::RealtimeScope scope;
    for (const std::uint32_t frames : {512u, 512u, 1u, 300u, 4096u, 8192u, 64u, 4095u, 512u}) {
        for (int i = 0; i < 6; ++i) output->renderManually(left.data(), right.data(), frames);
    }
    EXPECT_EQ(scope.counts().allocations, 0);
    EXPECT_EQ(scope.counts().locks, 0);
    EXPECT_EQ(scope.counts().waits, 0);
}

}  // namespace
