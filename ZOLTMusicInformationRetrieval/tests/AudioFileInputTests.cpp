/*
 * Checks reading an audio file at a chosen sample rate and channel count, and the data source that
 * converts another source's format. Both convert piece by piece, so the tests compare short or
 * scattered reads with a long or ordered one, mostly for exact equality: a frame must have one
 * value however it was reached. The input keeps the block it converted last and serves later reads
 * from it, which makes the result of a read depend on the reads before it. Further tests cover
 * set-ups that are refused, files cut short and sources that fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "AnalysisSources.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// The fixed seed gives the same samples on each run, so a difference between two reads comes from
// the reading.
std::vector<float> noise(std::int64_t count, unsigned seed, float amplitude = 0.5f) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> x(static_cast<std::size_t>(count));
    for (float& v : x) v = uniform(generator);
    return x;
}

// Reads a channel from start to end in steps. It expects each read to be complete, so step must
// not exceed the input's read buffer size, which limits what one call returns.
std::vector<float> readAll(AudioInput& input, std::int64_t channel, std::int64_t frames, std::int64_t step) {
    std::vector<float> out;
    Vector<float> scratch = Vector<float>::zeros(step);
    for (std::int64_t lower = 0; lower < frames; lower += step) {
        const std::int64_t upper = std::min(lower + step, frames);
        const std::int64_t n = input.readChannel(channel, {lower, upper}, scratch);
        EXPECT_EQ(n, upper - lower) << lower;
        // Only the n frames just read are taken; the rest of scratch may be left from the step
        // before.
        out.insert(out.end(), scratch.begin(), scratch.begin() + n);
    }
    return out;
}

// The whole file converted in one piece by the audio layer's converter.
std::vector<float> convertedInOnePiece(const Channels& input, double from, double to) {
    const auto inFormat = *ZOLTAudio::AudioFormat::standardFormat(from, std::uint32_t(input.size()));
    const auto outFormat = *ZOLTAudio::AudioFormat::standardFormat(to, 1);
    auto in = ZOLTAudio::AudioPCMBuffer::create(inFormat, std::uint32_t(input[0].size()));
    for (std::uint32_t c = 0; c < input.size(); ++c) std::copy(input[c].begin(), input[c].end(), in->channelData(c));
    in->setFrameLength(std::uint32_t(input[0].size()));
    auto converter = ZOLTAudio::AudioConverter::create(inFormat, outFormat);
    converter->setDownmix(true);
    // Room for as many frames as went in, which is enough as long as the rate is not raised. From
    // 44100 to 22050, 30000 frames become 15000.
    auto out = ZOLTAudio::AudioPCMBuffer::create(outFormat, std::uint32_t(input[0].size()));
    EXPECT_TRUE(converter->convertToBuffer(*out, *in));
    return std::vector<float>(out->channelData(0), out->channelData(0) + out->frameLength());
}

}  // namespace

TEST(AudioFileInput, ConvertsToTheRateAndChannelsAskedFor) {
    TemporaryFolder folder;
    const auto path = folder / "stereo.wav";
    const std::int64_t length = 44100 * 2 + 7;
    const Channels samples{sine(length, 440, 44100, 0.5), sine(length, 440, 44100, 0.5, std::numbers::pi)};
    writeWave(path, samples, 44100);

    auto input = AudioFileInput::make(path, 8192, 11025.0, 1);
    ASSERT_TRUE(input) << input.error().debugDescription();
    EXPECT_EQ((*input)->inputSampleRate(), 44100.0);
    EXPECT_EQ((*input)->sampleRate(), 11025.0);
    EXPECT_EQ((*input)->channelCount(), 1);
    // The seven extra frames make the length uneven: 88207 / 4 is 22051.75, and the count is
    // rounded down.
    EXPECT_EQ((*input)->frameCount(), length / 4);
    EXPECT_EQ((*input)->fileURL(), path);
    // Left and right in opposite phase: their mean is silence.
    const auto mono = readAll(**input, 0, (*input)->frameCount(), 4000);
    ASSERT_EQ(std::int64_t(mono.size()), length / 4);
    EXPECT_LT(*std::max_element(mono.begin(), mono.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }),
              1e-6f);

    // Without a rate and a channel count the file's own are kept, and the samples come back
    // exactly.
    auto own = AudioFileInput::make(path, 8192);
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)->sampleRate(), 44100.0);
    EXPECT_EQ((*own)->channelCount(), 2);
    EXPECT_EQ((*own)->frameCount(), length);
    EXPECT_EQ(readAll(**own, 1, length, 5000), samples[1]);
}

TEST(AudioFileInput, TheMonoMixIsTheMeanOfTheChannelsResampled) {
    TemporaryFolder folder;
    const auto path = folder / "stereo.wav";
    const Channels samples{noise(30000, 1), noise(30000, 2, 0.25f)};
    writeWave(path, samples, 44100);
    auto input = AudioFileInput::make(path, 65536, 22050.0, 1);
    ASSERT_TRUE(input);
    const auto reference = convertedInOnePiece(samples, 44100, 22050);
    const auto read = readAll(**input, 0, (*input)->frameCount(), 3000);
    ASSERT_EQ(read.size(), reference.size());
    // A small tolerance, since the reference mixes and resamples the whole file in one call while
    // the input is read in steps of 3000 frames.
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], reference[i], 2e-6f) << i;
}

TEST(AudioFileInput, AFrameHasOneValueWhateverTheOrderOfReads) {
    TemporaryFolder folder;
    const auto path = folder / "noise.wav";
    const Channels samples{noise(200000, 3), noise(200000, 4)};
    writeWave(path, samples, 48000);
    struct Case {
        double rate;
        std::int64_t readBufferSize;
    };
    // Two cases lower the rate of 48000 and one doubles it. The last has a buffer of just 1000
    // frames, so the forward pass needs many conversions.
    for (const Case& c : {Case{22050, 4096}, Case{8000, 65536}, Case{96000, 1000}}) {
        SCOPED_TRACE(c.rate);
        auto forward = AudioFileInput::make(path, c.readBufferSize, c.rate, 1);
        auto scattered = AudioFileInput::make(path, c.readBufferSize, c.rate, 1);
        ASSERT_TRUE(forward && scattered);
        const std::int64_t frames = (*forward)->frameCount();
        // Steps of 777 don't divide any of the buffer sizes, so reads also fall across the ends of
        // converted blocks.
        const auto reference = readAll(**forward, 0, frames, 777);
        std::mt19937 generator(5);
        std::uniform_int_distribution<std::int64_t> position(0, frames - 1);
        Vector<float> scratch = Vector<float>::zeros(500);
        for (int k = 0; k < 40; ++k) {
            const std::int64_t lower = position(generator);
            // A position near the end gives a shorter range, so the read can be expected to be
            // complete.
            const std::int64_t upper = std::min(lower + 500, frames);
            const std::int64_t n = (*scattered)->readChannel(0, {lower, upper}, scratch);
            ASSERT_EQ(n, std::min(upper - lower, c.readBufferSize));
            // Exact equality: a conversion started at a random position has to give the bits that
            // the forward pass gave.
            for (std::int64_t i = 0; i < n; ++i) ASSERT_EQ(scratch[i], reference[std::size_t(lower + i)]) << lower + i;
        }
    }
}

TEST(AudioFileInput, ReadsInsideTheBlockAreServedFromItAndOthersConvertAnew) {
    TemporaryFolder folder;
    const auto path = folder / "mono.wav";
    const auto samples = noise(50000, 6);
    writeWave(path, {samples}, 44100);
    auto made = AudioFileInput::make(path, 8192);
    ASSERT_TRUE(made);
    AudioFileInput& input = **made;
    Vector<float> v = Vector<float>::zeros(20000);
    struct Step {
        FrameRange range;
        std::int64_t returned;
        // First frame of the block the input holds after the step. It changes only when the step
        // needed a new conversion.
        std::int64_t blockStart;
    };
    // The steps build on each other and can't be reordered. The second returns frames 4096 to 8191
    // from the block converted by the first; the third needs frames up to 12288, so a block is
    // converted from 4096, and it ends exactly there.
    const Step steps[] = {
        {{0, 4096}, 4096, 0},
        {{4096, 8192}, 4096, 0},      // inside the block
        {{4096, 12288}, 8192, 4096},  // crosses its end: a new block from 4096
        {{12000, 12298}, 298, 12000}, // ends 10 frames past the block
        {{12100, 12100}, 0, 12000},   // empty, inside
        {{30000, 30000}, 0, 30000},   // empty, outside: converts there
        {{40000, 60000}, 8192, 40000},  // longer than the block
        {{45000, 52000}, 5000, 45000},  // reaching the end of the file
        {{50000, 50010}, 0, 50000},     // at the end
    };
    // Before the first read no block is held, which is told apart from a block that starts at
    // frame 0.
    EXPECT_EQ(input.lastReadStartFrame(), std::nullopt);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.range.lower << "..<" << s.range.upper);
        EXPECT_EQ(input.readChannel(0, s.range, v), s.returned);
        EXPECT_EQ(input.lastReadStartFrame(), s.blockStart);
        for (std::int64_t i = 0; i < s.returned; ++i) ASSERT_EQ(v[i], samples[std::size_t(s.range.lower + i)]);
    }
}

TEST(AudioFileInput, SetUpsItCannotConvertAreErrors) {
    TemporaryFolder folder;
    const auto path = folder / "mono.wav";
    writeWave(path, {sine(1000, 440, 8000)}, 8000);
    struct Case {
        std::optional<double> rate;
        std::optional<std::int64_t> channels;
    };
    // Rates below 1, with a fraction, far too high or negative, then channel counts of 0 and 65.
    // Each is refused when the input is made, with the same error code.
    for (const Case& c : {Case{0.5, 1}, Case{22050.5, 1}, Case{1e9, 1}, Case{-8000.0, 1}, Case{std::nullopt, 0},
                          Case{std::nullopt, 65}}) {
        auto input = AudioFileInput::make(path, 4096, c.rate, c.channels);
        ASSERT_FALSE(input);
        EXPECT_EQ(input.error().domain, AudioFileErrorDomain);
        EXPECT_EQ(input.error().code, std::int64_t(AudioFileError::failedToAllocateReadBuffer));
    }
    auto missing = AudioFileInput::make(folder / "missing.wav", 4096);
    ASSERT_FALSE(missing);
    // A file that can't be opened keeps the audio layer's own error, unlike the set-ups above.
    EXPECT_EQ(missing.error().domain, "ZOLTAudioErrorDomain");
}

TEST(AudioFileInput, AFileCutShortGivesTheFramesItHas) {
    TemporaryFolder folder;
    const auto path = folder / "cut.wav";
    const auto samples = noise(20000, 7);
    writeWave(path, {samples}, 44100);
    // Cut the data chunk in the middle; the header still promises 20000 frames.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 40000);
    auto input = AudioFileInput::make(path, 65536, 22050.0, 1);
    ASSERT_TRUE(input) << input.error().debugDescription();
    // The count follows the data present, not the header: 10000 frames are left, and half the rate
    // makes them 5000.
    EXPECT_EQ((*input)->frameCount(), 5000);
    Vector<float> v = Vector<float>::zeros(10000);
    // Asking for twice as much returns what there is, without an error.
    EXPECT_EQ((*input)->readChannel(0, {0, 10000}, v), 5000);
}

// MARK: - Format conversion

TEST(FormatConvertingAudioBufferDataSource, LengthAndValuesFollowTheOneConversion) {
    auto source = std::make_shared<SyntheticAudioSource>(441000, 2, 44100, [](std::int64_t f, std::uint32_t c) {
        return float(0.25 * std::sin(0.01 * double(f) + c));
    });
    FormatConvertingAudioBufferDataSource converted(source, *ZOLTAudio::AudioFormat::standardFormat(8000, 1));
    // Ten seconds of audio: 441000 frames at 44100 become 80000 at 8000, a ratio of 8000 / 44100.
    EXPECT_EQ(converted.frameCount(), 80000);
    EXPECT_DOUBLE_EQ(converted.rateScalar(), 0.18140589569160998);
    EXPECT_EQ(converted.countOfElementsPerFrame(), 1);
    EXPECT_EQ(converted.frameRate(), 8000.0);

    // The first read starts at the second second, so the converter has converted nothing before
    // it.
    auto late = converted.pcmBuffer({8000, 16000});
    ASSERT_TRUE(late);
    ASSERT_EQ((*late)->frameLength(), 8000u);
    // The source is read from well before frame 44100 (the warm-up) up to past 88200.
    EXPECT_LT(source->fills.front().lower, 44100);
    EXPECT_GE(source->fills.back().upper, 88200);
    // The same frames read through a cache in small steps have the same values.
    auto again = std::make_shared<FormatConvertingAudioBufferDataSource>(
        source, *ZOLTAudio::AudioFormat::standardFormat(8000, 1));
    // The second converter is new and starts from frame 0, so it reaches frame 8000 by another
    // path than `late` did.
    CachingAudioBufferDataSource cache(again, 12800);
    Matrix<float> steps = Matrix<float>::zeros(4096, 1);
    for (std::int64_t lower = 0; lower < 16000; lower += 4096) {
        ASSERT_TRUE(cache.copyFrames({lower, lower + 4096}, steps));
        // Compares only the frames both have. The step from 0 has none, the one from 4096 begins
        // at 8000, and the one from 12288 stops at 16000 although it reads up to 16384.
        for (std::int64_t i = std::max<std::int64_t>(lower, 8000); i < std::min<std::int64_t>(lower + 4096, 16000); ++i) {
            ASSERT_EQ((**late).channelData(0)[i - 8000], steps(i - lower, 0)) << i;
        }
    }
}

TEST(FormatConvertingAudioBufferDataSource, AFailingSourceEndsTheBlockWithItsError) {
    auto source = std::make_shared<SyntheticAudioSource>(100000, 1, 16000);
    FormatConvertingAudioBufferDataSource converted(source, *ZOLTAudio::AudioFormat::standardFormat(8000, 1));
    // Counted from 0, so the first fill succeeds and the second fails, in the middle of the
    // conversion. The 30000 frames wanted need about 60000 from the source.
    source->failAtFill = 1;
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(converted.audioFormat(), 30000);
    auto status = converted.fill(*buffer, {0, 30000});
    ASSERT_FALSE(status);
    // The source's error arrives unchanged, and the buffer's length tells that the block is
    // incomplete.
    EXPECT_EQ(status.error().domain, "Test");
    EXPECT_LT(buffer->frameLength(), 30000u);
}
