/*
 * Checks onset strength envelopes computed from synthetic audio, by a streaming chain of functions
 * and by a chain of data source objects. Click tracks go through a temporary wave file into both
 * chains, and each envelope is searched for a maximum near every click; a second pass over the
 * same file must repeat the values. The other tests need no file: one compares the audio-level
 * function with the same stages joined by hand, the other feeds in a decibel ramp whose envelope
 * follows from a short recurrence.
 */
#include <gtest/gtest.h>

#include <random>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/OnsetEnvelopeDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

constexpr double fileRate = 44100;
constexpr double clickSpacing = 0.5;
constexpr double firstClick = 0.25;

enum class Click { impulse, noiseBurst, toneBurst };

// A stereo click track: a click every half second over a quiet or a loud hum.
Channels clickTrack(double seconds, Click click, double hum) {
    const auto length = std::int64_t(seconds * fileRate);
    std::vector<float> left = sine(length, 110, fileRate, hum);
    // The fixed seed gives the same noise on each call, so a failure can be reproduced.
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Stopping 0.1 s (4410 samples) before the end leaves room for the 441 samples written per
    // click. Four seconds give eight clicks, at 0.25 s to 3.75 s.
    for (double t = firstClick; t < seconds - 0.1; t += clickSpacing) {
        const auto start = std::int64_t(std::llround(t * fileRate));
        for (std::int64_t k = 0; k < 441; ++k) {
            float value = 0;
            switch (click) {
                case Click::impulse:
                    value = k == 0 ? 0.9f : 0.0f;
                    break;
                case Click::noiseBurst:
                    value = 0.8f * uniform(generator) * float(std::exp(-double(k) / 40.0));
                    break;
                case Click::toneBurst:
                    // 88 samples are about 2 ms at 44100 Hz, or almost four cycles of the 2000 Hz
                    // tone.
                    value = k < 88 ? float(0.5 * std::sin(2 * std::numbers::pi * 2000.0 * double(k) / fileRate)) : 0.0f;
                    break;
            }
            left[std::size_t(start + k)] += value;
        }
    }
    std::vector<float> right = left;
    for (float& v : right) v *= 0.5f;
    return {left, right};
}

// The frame (at 250 per second) of the envelope's largest value within each click's
// half second.
std::vector<std::int64_t> peaks(const Vector<float>& envelope, double seconds) {
    std::vector<std::int64_t> found;
    for (double t = firstClick; t < seconds - 0.1; t += clickSpacing) {
        // The window reaches 0.2 s to each side, less than half the click spacing, so neighbouring
        // windows do not overlap. For the click at 0.25 s it covers frames 12 to 111.
        const auto lower = std::int64_t((t - 0.2) * 250);
        const auto upper = std::min<std::int64_t>(std::int64_t((t + 0.2) * 250), envelope.count());
        std::int64_t best = lower;
        for (std::int64_t i = lower; i < upper; ++i) {
            // The strict comparison keeps the earliest frame when several share the maximum.
            if (envelope[i] > envelope[best]) best = i;
        }
        found.push_back(best);
    }
    return found;
}

// The result is read as soon as run returns, so the callback must have been called by then. A
// failed assertion inside the lambda leaves only the lambda; the envelope then stays unset and an
// empty vector is returned, which the caller's count check catches.
Vector<float> streamed(const std::filesystem::path& path) {
    auto file = audioFile(path, 32768);
    EXPECT_TRUE(file);
    std::optional<Vector<float>> envelope;
    onsetEnvelope(*file).run([&](Platform::Result<OnsetEnvelope> r) {
        ASSERT_TRUE(r) << r.error().debugDescription();
        EXPECT_EQ(r->frameRate.value, 250.0);
        envelope = r->envelope;
    });
    return envelope.value_or(Vector<float>());
}

// The class-based chain the analysis operations build: conversion, cache, STFT, mel, onset.
std::shared_ptr<OnsetEnvelopeDataSource> classBased(const std::filesystem::path& path) {
    auto fileSource = AudioFileDataSource::make(path);
    EXPECT_TRUE(fileSource);
    auto resampled = std::make_shared<FormatConvertingAudioBufferDataSource>(
        *fileSource, *ZOLTAudio::AudioFormat::standardFormat(8000, 1));
    auto cached = std::make_shared<CachingAudioBufferDataSource>(resampled, 12800);
    // A hop of 32 samples at 8000 Hz yields the 250 frames per second the test expects.
    auto stft = std::make_shared<STFTDataSource>(cached, 32, 256, 256);
    return std::make_shared<OnsetEnvelopeDataSource>(std::make_shared<MelFrequencySpectrogramDataSource>(stft, 40),
                                                     false);
}

}  // namespace

TEST(OnsetEnvelopeChain, PeaksAtTheClicksInBothFormsAndRepeatsItself) {
    struct Case {
        const char* name;
        Click click;
        double hum;
    };
    const double seconds = 4.0;
    for (const Case& c : {Case{"impulses", Click::impulse, 0.001}, Case{"noise bursts", Click::noiseBurst, 0.001},
                          Case{"2 ms tone clicks over a loud hum", Click::toneBurst, 0.3}}) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto path = folder / "clicks.wav";
        writeWave(path, clickTrack(seconds, c.click, c.hum), fileRate);

        const Vector<float> stream = streamed(path);
        // Four seconds are 32000 samples at 8000 Hz; with 256 samples of padding that makes 32256
        // / 32 = 1008 frames. The class-based chain below has no such extra and gives 1000.
        ASSERT_EQ(stream.count(), (std::int64_t(seconds * 8000) + 256) / 32);
        // Exact equality, not a tolerance: a fresh pass over the file must reproduce each value.
        EXPECT_EQ(streamed(path), stream);

        auto onsets = classBased(path);
        EXPECT_EQ(onsets->frameRate(), 250.0);
        EXPECT_EQ(onsets->frameCount(), std::int64_t(seconds * 8000) / 32);
        auto matrix = onsets->readAllFrames();
        ASSERT_TRUE(matrix);
        const Vector<float> frames(matrix->flattened());
        auto again = classBased(path)->readAllFrames();
        ASSERT_TRUE(again);
        EXPECT_EQ(Vector<float>(again->flattened()), frames);

        for (const Vector<float>* envelope : {&stream, &frames}) {
            const auto found = peaks(*envelope, seconds);
            for (std::size_t k = 0; k < found.size(); ++k) {
                // Clicks fall between frames, the first at 0.25 * 250 = 62.5, so a tolerance of 1
                // accepts frames 62 and 63.
                const double click = (firstClick + clickSpacing * double(k)) * 250;
                EXPECT_LE(std::fabs(double(found[k]) - click), 1.0) << "click " << k << " peak " << found[k];
            }
        }
    }
}

// The file's chain is read in batches whose frames are computed in parallel: every
// value must be the one the single chain over the same stream gives, across batches,
// runs and the stream's end.
TEST(OnsetEnvelopeChain, ParallelFramesEqualTheSingleChain) {
    for (const double seconds : {0.01, 3.0, 140.0}) {
        SCOPED_TRACE(seconds);
        const AudioBlockSource tone = sineWave(1234.5, fileRate, seconds, 0.4, 32768);
        auto format = ZOLTAudio::AudioFormat::standardFormat(8000, 1);
        // 128 samples of silence on each side are half of the 256-sample window, matching the
        // padding in the frame count of the streamed envelope.
        const AudioBlockSource padded = trailingSilence(leadingSilence(converted(tone, *format, 4096), 128), 128);
        const MelSpectrumSource mel = melFrequencySpectrogram(abs(stft(hannWindowed(toVectors(hopping(padded, 256, 32))))), 40, 8000);
        std::optional<Vector<float>> single, parallel;
        onsetEnvelope(mel, false).run([&](Platform::Result<OnsetEnvelope> r) {
            ASSERT_TRUE(r);
            // The overload taking a mel spectrum gives the envelope without the delay of 5 that
            // the audio-level overload includes, so it is added here before comparing.
            single = delayedOnsetEnvelope(r->envelope, 5);
        });
        onsetEnvelope(sineWave(1234.5, fileRate, seconds, 0.4, 32768)).run([&](Platform::Result<OnsetEnvelope> r) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->frameRate.value, 250.0);
            parallel = r->envelope;
        });
        ASSERT_TRUE(single && parallel);
        ASSERT_EQ(parallel->count(), single->count());
        EXPECT_EQ(*parallel, *single);
    }
}

// The envelope read in runs: a rise of 1 dB a frame in every band makes every frame's
// strength 1 but the last's, whichever run the frame falls in.
TEST(OnsetEnvelope, RunsOfFramesMeetWithoutAGap) {
    for (const bool median : {false, true}) {
        for (const std::int64_t frames : {std::int64_t(1), std::int64_t(2), std::int64_t(4097), std::int64_t(9000)}) {
            SCOPED_TRACE(std::to_string(frames) + (median ? " median" : " mean"));
            // The level climbs from -60 to -11 and then drops back every 50 frames, which keeps it
            // bounded over 9000 frames. All three bands are equal, so mean and median must agree.
            Matrix<float> ramp(frames, 3, [](std::ptrdiff_t t, std::ptrdiff_t) { return -60.0f + float(t % 50); });
            const Vector<float> envelope = onsetEnvelope(ramp, median);
            ASSERT_EQ(envelope.count(), frames);
            double e1 = 0, y1 = 0;
            for (std::int64_t t = 0; t < frames; ++t) {
                // A rise counts for the frame before it. The last frame has no successor and frame
                // 49 is followed by a drop, so both have strength 0.
                const double e = t + 1 < frames && (t + 1) % 50 != 0 ? 1.0 : 0.0;
                // The expected envelope is the strength passed through a filter that removes its
                // constant part. With two frames the strengths 1 and 0 give 1 and then 0 - 1 +
                // 0.99 = -0.01.
                const double y = e - e1 + 0.99 * y1;
                ASSERT_NEAR(envelope[t], y, 1e-5) << "frame " << t;
                e1 = e;
                y1 = y;
            }
        }
    }
}

