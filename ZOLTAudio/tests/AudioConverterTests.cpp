/*
 * Checks sample-rate conversion and channel mapping by sending signals with a known result through
 * an AudioConverter: an impulse, a step, constants and a sine. Most tests go through one helper,
 * which acts as the pull callback, hands the input over in pieces and joins the output until the
 * status says the stream is over. The expected length is the input length times the rate ratio,
 * rounded down, and samples are compared at the same moment in time, so any delay left by the
 * filter shows up. A converter that has reached the end of a stream is reset before the helper
 * uses it again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioError.h"
#include "ZOLTAudio/AudioFile.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

// The result is dereferenced without a check, so callers pass only rates and channel counts that
// standardFormat accepts.
AudioFormat format(double rate, std::uint32_t channels) { return *AudioFormat::standardFormat(rate, channels); }

// Feeds `input` in pieces of `inputBlock` frames and collects the output in
// buffers of `outputBlock` frames until the end of the stream.
Channels convertInPieces(AudioConverter& converter, const Channels& input, std::uint32_t inputBlock,
                         std::uint32_t outputBlock) {
    const std::size_t total = input[0].size();
    std::size_t next = 0;
    auto piece = AudioPCMBuffer::create(converter.inputFormat(), inputBlock);
    auto output = AudioPCMBuffer::create(converter.outputFormat(), outputBlock);
    Channels out(converter.outputFormat().channelCount());
    // The bound keeps a converter that never reports an end from hanging the test run.
    for (int guard = 0; guard < 100000; ++guard) {
        Platform::Error error;
        const auto status = converter.convertToBuffer(*output, &error, [&](std::uint32_t, AudioConverterInputStatus& s) {
            // The frame count the converter asks for is ignored; the piece size is fixed. With
            // 4410 frames and blocks of 512, eight pieces are full and the ninth holds the last
            // 314.
            const std::size_t n = std::min<std::size_t>(inputBlock, total - next);
            for (std::size_t c = 0; c < input.size(); ++c) {
                std::copy_n(input[c].begin() + next, n, piece->channelData(std::uint32_t(c)));
            }
            piece->setFrameLength(std::uint32_t(n));
            next += n;
            // The end is announced together with the last piece, not by an extra empty call. If
            // the converter calls again after that, it gets zero frames and the same status.
            s = next == total ? AudioConverterInputStatus::endOfStream : AudioConverterInputStatus::haveData;
            // One buffer is refilled at each call, so its earlier contents are gone once the
            // converter asks for more.
            return std::shared_ptr<const AudioPCMBuffer>(piece);
        });
        EXPECT_NE(status, AudioConverterOutputStatus::error) << error.debugDescription();
        // Frames are collected before the status is looked at, because the call that reports the
        // end can still deliver some.
        for (std::uint32_t c = 0; c < out.size(); ++c) {
            out[c].insert(out[c].end(), output->channelData(c), output->channelData(c) + output->frameLength());
        }
        if (status != AudioConverterOutputStatus::haveData) break;
    }
    return out;
}

// Compares absolute values, so a negative peak counts too. The first of several equal peaks wins,
// and an empty vector gives 0.
std::size_t peakIndex(const std::vector<float>& v) {
    return std::size_t(std::max_element(v.begin(), v.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) - v.begin());
}

TEST(AudioConverter, ImpulseInAFileLandsAtTheSameTimeAfterConversion) {
    TemporaryFolder folder;
    Channels impulse(1, std::vector<float>(88200, 0.0f));
    // Frame 44100 is exactly one second into the two-second file, so after conversion the peak
    // belongs at the index equal to the new rate.
    impulse[0][44100] = 0.9f;
    AudioFileSettings settings;
    settings.fileType = AudioFileType::wav;
    settings.bitDepth = 24;
    writeFile(folder / "impulse.wav", impulse, settings);
    auto file = AudioFile::forReading(folder / "impulse.wav");
    ASSERT_TRUE(file);

    struct Case {
        double rate;
        std::int64_t expected;
    } cases[] = {{8000, 8000}, {22050, 22050}, {48000, 48000}, {96000, 96000}};
    for (const auto& c : cases) {
        auto converter = AudioConverter::create((*file)->processingFormat(), format(c.rate, 1));
        ASSERT_TRUE(converter);
        (*file)->setFramePosition(0);
        const Channels input = readToEnd(**file);
        const Channels out = convertInPieces(*converter, input, 4096, 1000);
        // For 22050 Hz this is 88200 * 22050 / 44100 = 44100 frames: the filter's tail adds
        // nothing to the length.
        EXPECT_EQ(std::int64_t(out[0].size()), std::int64_t(88200 * c.rate / 44100)) << c.rate;
        EXPECT_NEAR(double(peakIndex(out[0])), double(c.expected), 1.0) << "at " << c.rate << " Hz";
    }
}

TEST(AudioConverter, FirstFramesLineUpWithoutDelay) {
    // A step from silence to 0.5 at frame 0: the output starts at once, not
    // after the filter's latency.
    Channels step(1, std::vector<float>(4410, 0.5f));
    auto converter = AudioConverter::create(format(44100, 1), format(22050, 1));
    const Channels out = convertInPieces(*converter, step, 512, 256);
    ASSERT_EQ(out[0].size(), 2205u);
    // A converter that passed on its filter's delay would still be close to silence at frame 2.
    EXPECT_GT(out[0][2], 0.3f);
    // The first 100 and the last 105 of the 2205 frames are left out, since the filter rings where
    // the step begins and ends.
    for (std::size_t i = 100; i < 2100; ++i) ASSERT_NEAR(out[0][i], 0.5f, 1e-3) << i;
}

TEST(AudioConverter, ChannelMixing) {
    struct Case {
        const char* name;
        std::vector<float> inputLevels;  // one constant per input channel
        std::uint32_t outputChannels;
        bool downmix;
        // With downmix, input channel i goes to output i modulo the output count, and each output
        // is the mean of its inputs. Four to two gives (0.1 + 0.3) / 2 = 0.2 and (0.2 + 0.4) / 2 =
        // 0.3.
        std::vector<float> expected;  // one constant per output channel
    } cases[] = {
        {"stereo to mono is the mean", {0.5f, 0.5f}, 1, true, {0.5f}},
        {"unequal stereo to mono", {0.25f, 0.75f}, 1, true, {0.5f}},
        {"four to two mixes pairs", {0.1f, 0.2f, 0.3f, 0.4f}, 2, true, {0.2f, 0.3f}},
        {"three to mono is the mean", {0.1f, 0.2f, 0.6f}, 1, true, {0.3f}},
        {"without downmix surplus channels are dropped", {0.1f, 0.2f, 0.3f}, 2, false, {0.1f, 0.2f}},
        {"mono goes to every channel", {0.3f}, 2, false, {0.3f, 0.3f}},
        {"missing channels are silent", {0.3f, 0.4f}, 3, true, {0.3f, 0.4f, 0.0f}},
    };
    for (const auto& c : cases) {
        // At 44100 Hz the rate stays the same and only the mixing is at work; 11025 Hz puts mixing
        // and resampling together.
        for (double outRate : {44100.0, 11025.0}) {
            Channels input;
            for (float level : c.inputLevels) input.push_back(std::vector<float>(8820, level));
            auto converter = AudioConverter::create(format(44100, std::uint32_t(input.size())), format(outRate, c.outputChannels));
            ASSERT_TRUE(converter);
            converter->setDownmix(c.downmix);
            const Channels out = convertInPieces(*converter, input, 1000, 700);
            ASSERT_EQ(out.size(), c.expected.size());
            for (std::size_t ch = 0; ch < out.size(); ++ch) {
                ASSERT_EQ(out[ch].size(), std::size_t(8820 * outRate / 44100));
                // Away from the edges, where a resampler rings on a step.
                const std::size_t margin = outRate == 44100 ? 0 : 100;
                for (std::size_t i = margin; i < out[ch].size() - margin; ++i) {
                    ASSERT_NEAR(out[ch][i], c.expected[ch], outRate == 44100 ? 1e-7 : 1e-3)
                        << c.name << ", channel " << ch << ", frame " << i << ", " << outRate << " Hz";
                }
            }
        }
    }
}

TEST(AudioConverter, OutputDoesNotDependOnHowTheStreamIsCut) {
    const Channels input = tone(44100, 2, 30000);
    struct Case {
        double from, to;
    } cases[] = {{44100, 22050}, {44100, 48000}, {48000, 44100}, {22050, 44100}, {44100, 44100}};
    for (const auto& c : cases) {
        auto converter = AudioConverter::create(format(c.from, 2), format(c.to, 2));
        ASSERT_TRUE(converter);
        // The output buffer takes the longest result in one go: 22050 to 44100 Hz turns 30000
        // frames into 60000.
        const Channels whole = convertInPieces(*converter, input, 30000, 70000);
        // The first run took the converter to the end of its stream, after which it gives no more
        // frames, so it must be reset before the second run.
        converter->reset();
        const Channels pieces = convertInPieces(*converter, input, 333, 129);
        // A fraction of a frame is dropped: 48000 to 44100 Hz gives 27562.5, so 27562 frames are
        // expected.
        EXPECT_EQ(std::int64_t(whole[0].size()), std::int64_t(std::floor(30000 * c.to / c.from))) << c.from << " -> " << c.to;
        // The comparison is exact, so filter state carried across piece borders must give
        // bit-identical samples.
        EXPECT_EQ(whole, pieces) << c.from << " -> " << c.to;

        // One-shot conversion gives the same, and leaves the converter ready.
        auto in = bufferWith(input, c.from);
        auto out = AudioPCMBuffer::create(format(c.to, 2), 70000);
        // No reset comes before this call, although the previous stream has ended.
        ASSERT_TRUE(converter->convertToBuffer(*out, *in));
        ASSERT_EQ(out->frameLength(), whole[0].size());
        EXPECT_TRUE(std::equal(whole[1].begin(), whole[1].end(), out->channelData(1)));
    }
}

TEST(AudioConverter, ResamplingKeepsATonesLevel) {
    const Channels input = tone(44100, 1, 44100);  // 440 Hz at 0.5
    auto converter = AudioConverter::create(format(44100, 1), format(22050, 1));
    const Channels out = convertInPieces(*converter, input, 4096, 4096);
    double sum = 0;
    for (std::size_t i = 1000; i < 21000; ++i) {
        // Output frame i stands for time i / 22050, so a shift in time fails here just as a wrong
        // level does.
        const double expected = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / 22050.0);
        sum += (out[0][i] - expected) * (out[0][i] - expected);
        ASSERT_NEAR(out[0][i], expected, 1e-3) << i;
    }
    // The root mean square over the 20000 frames is held ten times tighter than any single sample.
    EXPECT_LT(std::sqrt(sum / 20000), 1e-4);
}

TEST(AudioConverter, InputStatusesAndErrors) {
    auto converter = AudioConverter::create(format(44100, 2), format(22050, 1));
    auto output = AudioPCMBuffer::create(format(22050, 1), 100);
    Platform::Error error;

    auto noData = [](std::uint32_t, AudioConverterInputStatus& s) {
        s = AudioConverterInputStatus::noDataNow;
        return std::shared_ptr<const AudioPCMBuffer>();
    };
    // Running dry differs from the end of the stream: the caller may come back once there is
    // input.
    EXPECT_EQ(converter->convertToBuffer(*output, &error, noData), AudioConverterOutputStatus::inputRanDry);
    EXPECT_EQ(output->frameLength(), 0u);

    // Only the rate is wrong here, 48000 instead of 44100 Hz; the channel count matches.
    auto wrongInput = AudioPCMBuffer::create(format(48000, 2), 10);
    wrongInput->setFrameLength(10);
    auto wrong = [&](std::uint32_t, AudioConverterInputStatus& s) {
        s = AudioConverterInputStatus::haveData;
        return std::shared_ptr<const AudioPCMBuffer>(wrongInput);
    };
    EXPECT_EQ(converter->convertToBuffer(*output, &error, wrong), AudioConverterOutputStatus::error);
    EXPECT_EQ(error.code, std::int64_t(AudioErrorCode::invalidArgument));

    // The converter produces mono, so a stereo output buffer is refused whatever the callback
    // would deliver.
    auto wrongOutput = AudioPCMBuffer::create(format(22050, 2), 10);
    EXPECT_EQ(converter->convertToBuffer(*wrongOutput, &error, noData), AudioConverterOutputStatus::error);

    // An empty stream ends at once; after the end, further calls give nothing.
    converter->reset();
    auto ended = [](std::uint32_t, AudioConverterInputStatus& s) {
        s = AudioConverterInputStatus::endOfStream;
        return std::shared_ptr<const AudioPCMBuffer>();
    };
    EXPECT_EQ(converter->convertToBuffer(*output, &error, ended), AudioConverterOutputStatus::endOfStream);
    EXPECT_EQ(converter->convertToBuffer(*output, &error, ended), AudioConverterOutputStatus::endOfStream);

    // A one-shot conversion into a buffer without room is refused.
    auto input = bufferWith(tone(44100, 2, 1000), 44100);
    auto small = AudioPCMBuffer::create(format(22050, 1), 400);
    // 1000 frames at 44100 Hz become 500 at 22050 Hz, and the buffer holds 400.
    EXPECT_FALSE(converter->convertToBuffer(*small, *input));
}

}  // namespace
