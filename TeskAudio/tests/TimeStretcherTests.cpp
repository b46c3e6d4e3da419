#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "SignalTestSupport.h"
#include "TeskAudio/AudioEngine/TimeStretcher.h"
#include "TestSupport/RealtimeChecks.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/ZOLTAudioFileReader.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

constexpr double rate = 44100;

// Input from a mono signal, then silence; counts what was pulled.
struct Feed {
    std::vector<float> signal;
    std::size_t position = 0;
    std::int64_t pulled = 0;

    static std::int64_t pull(float* const* channels, std::int64_t frames, void* data) {
        auto* feed = static_cast<Feed*>(data);
        feed->pulled += frames;
        std::int64_t given = 0;
        for (; given < frames && feed->position < feed->signal.size(); ++given) channels[0][given] = feed->signal[feed->position++];
        return given;
    }
};

struct Engine {
    const char* name;
    std::int64_t lambda;
    std::int64_t quality;
    int version;
};
const Engine engines[] = {{"Best", 206, 303, 3}, {"Good", 206, 300, 2}, {"LowCPU", 200, 300, 2}};

std::unique_ptr<TimeStretcher> make(const Engine& engine, Feed& feed, std::uint32_t channels = 1) {
    auto stretcher = TimeStretcher::create(engine.lambda, engine.quality, channels, float(rate), &Feed::pull, &feed);
    EXPECT_TRUE(stretcher);
    EXPECT_EQ(stretcher->engineVersion(), engine.version);
    return stretcher;
}

std::vector<float> render(TimeStretcher& stretcher, std::size_t frames, std::uint32_t block = 512) {
    std::vector<float> out(frames);
    for (std::size_t done = 0; done < frames; done += block) {
        float* channel = out.data() + done;
        stretcher.process(&channel, std::int64_t(std::min<std::size_t>(block, frames - done)));
    }
    return out;
}

class StretcherEngines : public ::testing::TestWithParam<Engine> {};

// Every call fills exactly the frames asked for, whatever the size and
// ratio, and over a long run the input used follows the time factor.
TEST_P(StretcherEngines, DeliversExactlyTheFramesAskedFor) {
    for (const double timeFactor : {0.5, 1.0, 1.0 / 0.75, 2.0}) {
        Feed feed{sine(440, rate, 400000)};
        auto stretcher = make(GetParam(), feed);
        stretcher->setTimeFactor(timeFactor);
        std::vector<float> out(4096 + 1);
        std::int64_t produced = 0;
        for (const std::int64_t n : {1, 17, 256, 1000, 4096, 3, 512, 2048, 777}) {
            for (int repeat = 0; repeat < 8; ++repeat) {
                std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
                float* channel = out.data();
                EXPECT_EQ(stretcher->process(&channel, n), n);
                for (std::int64_t i = 0; i < n; ++i) ASSERT_FALSE(std::isnan(out[i])) << "frame " << i << " of " << n;
                EXPECT_TRUE(std::isnan(out[n])) << "wrote past the " << n << " frames asked for";
                produced += n;
            }
        }
        const double expectedInput = double(produced) / timeFactor;
        EXPECT_NEAR(double(feed.pulled), expectedInput, 0.02 * expectedInput + 12000.0) << "time factor " << timeFactor;
    }
}

// Half speed makes a file last twice as long, within 1 %: a tone burst read
// through the decoded-buffer queue begins where the reported latency says
// and lasts twice its length.
TEST_P(StretcherEngines, HalfSpeedDoublesAFilesDurationAfterTheLatency) {
    const std::size_t lead = 4410, burst = 44100;
    std::vector<float> samples(lead, 0.0f);
    const auto tone = sine(440, rate, burst);
    samples.insert(samples.end(), tone.begin(), tone.end());
    samples.resize(samples.size() + 4410, 0.0f);
    const auto path = std::filesystem::temp_directory_path() / ("teskaudio-burst-" + std::to_string(::getpid()) + ".wav");
    {
        ZOLTAudio::AudioFileSettings settings;
        settings.channelCount = 1;
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
        ASSERT_TRUE(writer);
        auto buffer = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), std::uint32_t(samples.size()));
        std::copy(samples.begin(), samples.end(), buffer->channelData(0));
        buffer->setFrameLength(std::uint32_t(samples.size()));
        ASSERT_TRUE((*writer)->writeFromBuffer(*buffer));
        ASSERT_TRUE((*writer)->close());
    }
    auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(path);
    ASSERT_TRUE(file);
    ZOLTAudio::ZOLTAudioFileReader reader(5, 16384, (*file)->streamDescription());
    reader.setAudioFile(*file);
    reader.setWaitsForAudio(true);
    reader.start();
    struct QueueFeed {
        ZOLTAudio::ZOLTAudioFileReader& reader;
        ZOLTAudio::AudioBufferList list{{{1, 0, nullptr}}};
        static std::int64_t pull(float* const* channels, std::int64_t frames, void* data) {
            auto* feed = static_cast<QueueFeed*>(data);
            feed->list.buffers[0] = {1, std::uint32_t(frames) * 4, channels[0]};
            std::uint32_t n = std::uint32_t(frames);
            feed->reader.copyInto(feed->list, n);
            return n;
        }
    } feed{reader};
    const Engine& engine = GetParam();
    auto stretcher = TimeStretcher::create(engine.lambda, engine.quality, 1, float(rate), &QueueFeed::pull, &feed);
    stretcher->setTimeFactor(2.0);
    const auto out = render(*stretcher, 2 * samples.size() + 20000);
    EXPECT_TRUE(reader.reachedEndOfStream());
    reader.stop();
    std::filesystem::remove(path);
    const std::int64_t on = firstAbove(out, 0.25f);
    const std::int64_t off = lastAbove(out, 0.25f);
    ASSERT_GE(on, 0);
    EXPECT_NEAR(double(off - on), 2.0 * burst, 0.01 * 2.0 * burst);
    EXPECT_NEAR(double(on), double(stretcher->latency()) + 2.0 * lead, 0.01 * rate) << "latency " << stretcher->latency();
}

// Snare-like hits every 7919 frames over a quiet tone.
std::vector<float> hits(int count, std::int64_t spacing) {
    auto x = sine(330, rate, std::size_t(spacing * (count + 1)), 0.01f);
    std::uint32_t seed = 7;
    for (int h = 1; h <= count; ++h) {
        for (std::int64_t i = 0; i < 1500; ++i) {
            seed = seed * 69069u + 1u;
            x[std::size_t(h * spacing + i)] += float(0.4 * (double(seed >> 8) / 8388608.0 - 1.0) * std::exp(-double(i) / 300.0));
        }
    }
    return x;
}

// Each hit's onset less where latency(), the time factor and the attack
// delay the stretcher reports put it, in output frames; onset at a fifth of
// the hit's peak.
std::vector<double> offsets(const std::vector<float>& out, const TimeStretcher& stretcher, double timeFactor, int count,
                            std::int64_t spacing) {
    std::vector<double> found;
    for (int h = 1; h <= count; ++h) {
        const double expected = double(stretcher.latency()) + double(h * spacing) * timeFactor +
                                double(stretcher.attackDelay(h * spacing));
        const double half = 0.4 * double(spacing) * timeFactor;
        const auto from = std::size_t(expected - half), to = std::min(out.size(), std::size_t(expected + half));
        float peak = 0;
        for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(out[i]));
        std::size_t i = from;
        while (i < to && std::fabs(out[i]) < 0.2f * peak) ++i;
        found.push_back(double(i) - expected);
    }
    return found;
}

double meanOf(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / double(v.size());
}

// Slowed down, the library sounds attacks ahead of its reported delay;
// once calibrated the stretched sound is held back by what was measured,
// and the attacks come where latency() and attackDelay() say, within 2 ms
// on average; with the finer engine at a quarter speed, where its windows
// are far apart, each within 2 ms. Calibrating on the worker gives the very
// same output.
TEST_P(StretcherEngines, CalibrationPutsAttacksWhereTheLatencySays) {
    const Engine& engine = GetParam();
    constexpr int count = 10;
    constexpr std::int64_t spacing = 7919;
    for (const double timeFactor : {4.0, 2.0}) {
        auto play = [&](int calibration) {
            Feed feed{hits(count, spacing)};
            auto stretcher = make(engine, feed);
            stretcher->setTimeFactor(timeFactor);
            if (calibration == 1) stretcher->calibrate(timeFactor, 1.0);
            if (calibration == 2) {
                stretcher->calibrateLater(timeFactor, 1.0);
                stretcher->waitForCalibrations();
            }
            auto out = render(*stretcher, std::size_t(double(spacing * (count + 1)) * timeFactor) + 8192);
            const double lead = TimeStretcher::measuredLead(engine.lambda, engine.quality, float(rate), timeFactor);
            if (calibration) {
                EXPECT_GE(stretcher->heldBack(), std::llround(lead));
            } else {
                EXPECT_EQ(stretcher->heldBack(), 0);
            }
            return std::make_pair(out, offsets(out, *stretcher, timeFactor, count, spacing));
        };
        const auto [plain, plainOffsets] = play(0);
        const auto [held, heldOffsets] = play(1);
        const auto [later, laterOffsets] = play(2);
        EXPECT_LT(meanOf(plainOffsets), -0.002 * rate) << "time factor " << timeFactor << ": the library alone sounds attacks early";
        EXPECT_NEAR(meanOf(heldOffsets), 0.0, 0.002 * rate) << "time factor " << timeFactor;
        if (engine.version == 3 && timeFactor == 4.0) {
            for (double offset : heldOffsets) EXPECT_NEAR(offset, 0.0, 0.002 * rate);
        }
        EXPECT_EQ(held, later);
    }
}

// A pitch factor moves a tone's frequency by that factor.
TEST_P(StretcherEngines, PitchFactorScalesTheFrequency) {
    for (const double factor : {2.0, 0.5, std::pow(2.0, 3.0 / 12.0)}) {
        Feed feed{sine(440, rate, 200000)};
        auto stretcher = make(GetParam(), feed);
        stretcher->setPitchFactor(factor);
        const auto out = render(*stretcher, 100000);
        const std::vector<float> steady(out.begin() + 20000, out.begin() + 20000 + 65536);
        EXPECT_NEAR(dominantFrequency(steady, rate), 440.0 * factor, 1.0) << "pitch factor " << factor;
    }
}

// At the song's own speed and pitch the input passes through untouched,
// delayed by the latency.
TEST_P(StretcherEngines, AtItsOwnSpeedAndPitchTheInputPassesThrough) {
    std::vector<float> noise(60000);
    std::uint32_t seed = 3;
    for (float& value : noise) {
        seed = seed * 1664525u + 1013904223u;
        value = 0.5f * (float(seed >> 8) / 8388608.0f - 1.0f);
    }
    Feed feed{noise};
    auto stretcher = make(GetParam(), feed);
    const auto out = render(*stretcher, 50000, 441);
    const std::int64_t latency = stretcher->latency();
    ASSERT_GE(latency, 0);
    std::size_t differing = 0;
    for (std::size_t j = 0; j < out.size(); ++j) {
        const float expected = std::int64_t(j) < latency ? 0.0f : noise[j - std::size_t(latency)];
        differing += out[j] != expected;
    }
    EXPECT_EQ(differing, 0u) << "latency " << latency;
}

// Speed and pitch changes during play switch in and out of stretching with
// no click: a steady tone stays smooth and keeps its level through every
// switch, and stays on time.
TEST_P(StretcherEngines, SwitchesBetweenStretchingAndPassingThroughWithoutAClick) {
    const double amplitude = 0.5;
    Feed feed{sine(440, rate, 1500000, float(amplitude))};
    auto stretcher = make(GetParam(), feed);
    struct Change {
        int block;
        double time;
        double pitch;
    };
    const Change changes[] = {{60, 1.0 / 0.75, 1.0}, {130, 1.0, 1.0}, {200, 1.0, std::pow(2.0, 2.0 / 12.0)},
                              {270, 1.0, 1.0}, {340, 2.0, std::pow(2.0, -3.0 / 12.0)}, {410, 1.0, 1.0},
                              {415, 0.75, 1.0}, {480, 1.0, 1.0}};
    constexpr std::uint32_t block = 512;
    std::vector<float> out;
    std::size_t next = 0;
    for (int b = 0; b < 560; ++b) {
        if (next < std::size(changes) && changes[next].block == b) {
            stretcher->setTimeFactor(changes[next].time);
            stretcher->setPitchFactor(changes[next].pitch);
            ++next;
        }
        std::vector<float> chunk(block);
        float* channel = chunk.data();
        stretcher->process(&channel, block);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    // The steepest a tone of up to 494 Hz moves per frame, with room for two
    // pitches crossing in equal power; a click is a step of the order of the
    // amplitude.
    const double steepest = amplitude * 2 * std::numbers::pi * 494.0 / rate;
    double worstStep = 0;
    std::size_t worstAt = 0;
    double lowest = 1, highest = 0;
    for (std::size_t i = 20 * block; i < out.size(); ++i) {
        const double step = std::fabs(double(out[i]) - double(out[i - 1]));
        if (step > worstStep) {
            worstStep = step;
            worstAt = i;
        }
    }
    for (std::size_t from = 20 * block; from + 1024 <= out.size(); from += 256) {
        const double level = rms(out.data() + from, 1024);
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    EXPECT_LT(worstStep, 2.0 * steepest) << "at frame " << worstAt;
    EXPECT_GT(lowest, 0.7 * amplitude / std::sqrt(2.0));
    EXPECT_LT(highest, 1.25 * amplitude / std::sqrt(2.0));
}

INSTANTIATE_TEST_SUITE_P(Engines, StretcherEngines, ::testing::ValuesIn(engines), [](const auto& info) { return info.param.name; });

// A speed slider dragged through many values asks for a calibration at each;
// only the newest is played, so those still waiting give way to it and a start
// right after the drag waits for no more than two measurements.
TEST(TimeStretcher, CalibrationsAskedForInABurstMeasureOnlyTheNewest) {
    Feed feed{std::vector<float>(44100, 0.0f)};
    auto stretcher = make(engines[0], feed);
    double last = 0;
    for (int step = 0; step < 30; ++step) {
        // Ratios no other test measures, each new to the process.
        last = 1.0 / (0.9 - 0.01 * step - 0.0013);
        stretcher->setTimeFactor(last);
        stretcher->calibrateLater(last, 1.0);
    }
    stretcher->waitForCalibrations();
    EXPECT_LE(stretcher->calibrationCount(), 2);
    // The newest ratio is among them: calibrating it again finds it kept.
    const int made = stretcher->calibrationCount();
    stretcher->calibrate(last, 1.0);
    EXPECT_EQ(stretcher->calibrationCount(), made);
}

TEST(TimeStretcher, RefusesWhatItCannotStretch) {
    Feed feed;
    EXPECT_FALSE(TimeStretcher::create(206, 303, 0, 44100, &Feed::pull, &feed));
    EXPECT_FALSE(TimeStretcher::create(206, 303, 9, 44100, &Feed::pull, &feed));
    EXPECT_FALSE(TimeStretcher::create(206, 303, 2, 4000, &Feed::pull, &feed));
    EXPECT_FALSE(TimeStretcher::create(206, 303, 2, 44100, nullptr, &feed));
}

TEST(TimeStretcher, RatiosReadBackAsSetAndNonsenseIsRefused) {
    Feed feed;
    auto stretcher = TimeStretcher::create(206, 303, 2, 44100, &Feed::pull, &feed);
    stretcher->setProperty(StretcherProperty::timeFactor, 2.0);
    EXPECT_EQ(stretcher->property(StretcherProperty::timeFactor), 2.0);
    EXPECT_EQ(stretcher->pitchFactor(), 1.0);
    stretcher->setPitchFactor(std::nan(""));
    EXPECT_EQ(stretcher->pitchFactor(), 1.0);
    stretcher->setTimeFactor(-1);
    EXPECT_EQ(stretcher->timeFactor(), 1.0);
}

// After a reset the stretcher forgets what it held: the output starts again
// from the input that follows, after the latency.
TEST(TimeStretcher, ResetStartsOverFromTheNextInput) {
    Feed feed{sine(440, rate, 100000)};
    auto stretcher = make(engines[0], feed);
    render(*stretcher, 20000);
    feed.signal.assign(feed.signal.size(), 0.0f);
    stretcher->requestReset();
    const auto out = render(*stretcher, 8192);
    EXPECT_LT(rms(out.data(), out.size()), 1e-4) << "nothing of the tone before the reset is left";
}

// Rendering allocates nothing on the render thread, also when speed and
// pitch change in between over the range a player uses (speed 0.25 to 2,
// two octaves of transposition).
TEST(TimeStretcher, ProcessingAllocatesNothing) {
    struct Change {
        int at;
        double time;
        double pitch;
    };
    const Change changes[] = {{0, 1.0 / 0.75, 1.0}, {20, 1.25, 1.0}, {40, 1.25, 1.5}, {60, 0.5, 1.0},
                              {80, 0.5, 0.5}, {100, 4.0, 2.0}, {120, 2.0, std::pow(2.0, -7.0 / 12.0)}, {140, 1.0, 1.0}};
    for (const Engine& engine : engines) {
        Feed feed{sine(440, rate, 3000000)};
        auto stretcher = make(engine, feed, 2);
        std::vector<float> left(512), right(512);
        float* channels[] = {left.data(), right.data()};
        for (int i = 0; i < 40; ++i) stretcher->process(channels, 512);
        long counts[std::size(changes)] = {};
        TestSupport::RealtimeScope scope;
        auto total = [&] { return scope.counts().allocations + scope.counts().locks + scope.counts().waits; };
        std::size_t next = 0;
        for (int i = 0; i < 160; ++i) {
            if (next < std::size(changes) && changes[next].at == i) {
                if (next > 0) counts[next - 1] = total();
                stretcher->setTimeFactor(changes[next].time);
                stretcher->setPitchFactor(changes[next].pitch);
                ++next;
            }
            stretcher->process(channels, 512);
        }
        counts[std::size(changes) - 1] = total();
        for (std::size_t k = 0; k < std::size(changes); ++k) {
            EXPECT_EQ(counts[k], 0) << engine.name << " by the change to time " << changes[k].time << " pitch " << changes[k].pitch;
        }
    }
}

// Ratios set on another thread while the render thread processes.
TEST(TimeStretcher, RatiosMayBeSetFromAnotherThread) {
    Feed feed{sine(440, rate, 2000000)};
    auto stretcher = make(engines[1], feed, 1);
    std::atomic<bool> stop{false};
    std::thread main([&] {
        for (int i = 0; !stop.load(); ++i) {
            stretcher->setTimeFactor(i % 2 ? 1.0 : 1.5);
            stretcher->setPitchFactor(i % 3 ? 1.0 : 1.2);
            if (i % 50 == 0) stretcher->requestReset();
            (void)stretcher->latency();
            std::this_thread::yield();
        }
    });
    const auto out = render(*stretcher, 100000, 256);
    stop.store(true);
    main.join();
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f);
}

}  // namespace
