/*
 * Checks the path from an audio file to a matrix of constant-Q frames, with one row per hop of 128
 * samples and one column per bin. Most tests write a wave file into a temporary folder, build a
 * calculator on it and compare what process() returns with shape rules or with rows worked out
 * here, block by block, through FastConstantQPlan. Rows are scaled by the largest value of the
 * whole result, so an expectation has to be collected completely before it can be scaled. Where
 * only the division of the work differs, the comparison is exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include "ConstantQAudioFiles.h"
#include "ZOLTAudio/AudioError.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQCalculator.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQKernel.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"

using namespace ZOLTMIR;
using namespace ConstantQTests;

namespace {

// A tone at 440 Hz and a little noise, at amplitude well below full scale.
std::vector<float> material(std::int64_t frames, double sampleRate, unsigned seed) {
    // The seed fixes the noise, so a failing run can be repeated with the same samples. Tone and
    // noise together stay within 0.3 + 0.05 = 0.35.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * double(i) / sampleRate)) + noise(generator);
    return out;
}

// A concurrency of 0 leaves the producer empty, so the calculator falls back on its own choice; a
// positive value is returned by the producer as it stands. A failed construction is recorded as a
// test failure and gives a null pointer.
std::shared_ptr<ConstantQCalculator> calculator(const std::filesystem::path& path, int concurrency = 0) {
    ConstantQCalculator::ConcurrencyProducer producer;
    if (concurrency > 0) producer = [concurrency] { return concurrency; };
    auto made = ConstantQCalculator::make(path, producer);
    EXPECT_TRUE(made) << made.error().debugDescription();
    return made ? *made : nullptr;
}

// The range check also catches NaN, since comparisons with NaN are false. The peak must reach 1 as
// well, because frames scaled by too large a divisor would still lie between 0 and 1. An ASSERT in
// here leaves only this helper, not the calling test.
void expectNormalised(const Matrix<float>& frames) {
    float peak = 0;
    for (float v : frames.flattened()) {
        ASSERT_TRUE(v >= 0 && v <= 1.0f) << v;
        peak = std::max(peak, v);
    }
    EXPECT_NEAR(peak, 1.0f, 1e-6f);
}

}  // namespace

TEST(ConstantQKernel, TheBandProductReadsValuesAtAnyAlignment) {
    // Kernels and spectra lie where the working set puts them: at any float offset.
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> k(200), x(200);
    for (auto* v : {&k, &x})
        for (float& f : *v) f = value(generator);
    // The two start positions move in opposite directions: at offset 2 the kernel starts at float
    // 2 and the data at float 5. Their alignments therefore differ from each other as well as from
    // the start of the buffers. The highest index read is 7 + 2 x 60 + 1 = 128, inside the 200
    // values.
    for (std::int64_t offset = 0; offset < 8; ++offset) {
        // Counts are in complex values, two floats each. They include multiples of 8 and counts
        // that leave a remainder, so a loop working in groups has its tail tested too.
        for (std::int64_t n : {1, 8, 9, 24, 61}) {
            // conj(k) x: (kr xr + ki xi) + i (kr xi - ki xr).
            double re = 0, im = 0;
            for (std::int64_t m = 0; m < n; ++m) {
                const double kr = k[offset + 2 * m], ki = k[offset + 2 * m + 1];
                const double xr = x[7 - offset + 2 * m], xi = x[7 - offset + 2 * m + 1];
                re += kr * xr + ki * xi;
                im += kr * xi - ki * xr;
            }
            float gotRe = 0, gotIm = 0;
            conjugateDotProduct(k.data() + offset, x.data() + 7 - offset, n, &gotRe, &gotIm);
            EXPECT_NEAR(gotRe, re, 1e-4) << offset << " " << n;
            EXPECT_NEAR(gotIm, im, 1e-4) << offset << " " << n;
        }
    }
}

TEST(ConstantQCalculator, OneNormalisedFramePerHop) {
    TemporaryFolder folder;
    struct Case {
        std::int64_t frames, expected;
    };
    // A frame starts at every multiple of 128 below the length, so the count rounds up: 1000 / 128
    // = 7.8 gives 8, exactly 128 gives 1, and one sample more opens a second frame.
    for (const Case& c : {Case{1000, 8}, Case{128, 1}, Case{129, 2}}) {
        SCOPED_TRACE(c.frames);
        const auto path = folder / ("length-" + std::to_string(c.frames) + ".wav");
        writeWave(path, {material(c.frames, 44100, 1)}, 44100);
        auto calc = calculator(path);
        const Matrix<float> frames = calc->process();
        ASSERT_EQ(frames.rows(), c.expected);
        EXPECT_EQ(frames.columns(), 174);
        EXPECT_EQ(calc->binCount(), 174);
        EXPECT_EQ(frames.flattened().count(), c.expected * 174);
        expectNormalised(frames);
    }
}

TEST(ConstantQCalculator, FramesComeBackInBlockOrderWhateverTheConcurrency) {
    TemporaryFolder folder;
    // Long enough for the file to be read in several pieces.
    const std::vector<float> samples = material(40000, 44100, 2);
    writeWave(folder / "order.wav", {samples}, 44100);

    // The same frames, one block at a time, scaled by the file's peak.
    FastConstantQPlan plan(44100, 65536, 128, 21, 27.5, 4186.009044809578, 24, 1);
    FastConstantQPlan::WorkingSet workingSet(plan.fftSize(), 24, plan.binCount(), 21);
    std::vector<Vector<float>> rows;
    float peak = 0;
    // The whole file is shorter than one block, so each block runs to the end of the file and
    // shrinks by 128 samples per step. The last one starts at 39,936 and holds 64 samples.
    for (std::int64_t start = 0; start < 40000; start += 128) {
        Vector<float> block(samples.data() + start, std::min<std::int64_t>(65536, 40000 - start));
        Vector<float> frame = Vector<float>::zeros(plan.binCount());
        frame.withUnsafeMutableBufferPointer([&](std::span<float> out) { plan.transform(block, workingSet, out); });
        peak = std::max(peak, frame.maximumMagnitude());
        rows.push_back(frame);
    }
    // Scaling waits until the peak of all rows is known. It multiplies by the reciprocal, since a
    // division can round differently and the frames are compared exactly.
    for (auto& frame : rows) frame.scale(1.0f / peak);
    const Matrix<float> expected = Matrix<float>::withRows(rows);

    // One worker gives the frames in a natural order; sixteen may finish in any order, so equality
    // shows that a frame's row depends on its block and not on when it was done.
    auto serial = calculator(folder / "order.wav", 1);
    auto parallel = calculator(folder / "order.wav", 16);
    const Matrix<float> inOrder = serial->process();
    EXPECT_EQ(inOrder.size(), expected.size());
    EXPECT_EQ(inOrder, expected);
    const Matrix<float> first = parallel->process();
    EXPECT_EQ(first.size(), expected.size());
    EXPECT_EQ(first, expected);
    EXPECT_EQ(parallel->process(), first);  // a second call repeats the work
}

TEST(ConstantQCalculator, AReadErrorKeepsTheFramesOfEveryBlockBeforeIt) {
    TemporaryFolder folder;
    const std::vector<float> samples = material(200000, 44100, 7);
    writeWave(folder / "cut.wav", {samples}, 44100);
    auto calc = calculator(folder / "cut.wav", 4);
    // Cut after 110,000 frames once the file is open: the blocks that end by then
    // are the ones from 0 to 44,416 (each takes 65,536 frames).
    const auto header = std::filesystem::file_size(folder / "cut.wav") - 200000 * sizeof(float);
    // The calculator has to be built before the cut, so that it still expects 200,000 frames and
    // meets the end of the data only while reading. Subtracting the sample bytes from the file
    // size leaves the header, whatever its length.
    std::filesystem::resize_file(folder / "cut.wav", header + 110000 * sizeof(float));

    FastConstantQPlan plan(44100, 65536, 128, 21, 27.5, 4186.009044809578, 24, 1);
    FastConstantQPlan::WorkingSet workingSet(plan.fftSize(), 24, plan.binCount(), 21);
    std::vector<Vector<float>> rows;
    float peak = 0;
    for (std::int64_t start = 0; start + 65536 <= 110000; start += 128) {
        Vector<float> frame = Vector<float>::zeros(plan.binCount());
        frame.withUnsafeMutableBufferPointer(
            [&](std::span<float> out) { plan.transform(Vector<float>(samples.data() + start, 65536), workingSet, out); });
        peak = std::max(peak, frame.maximumMagnitude());
        rows.push_back(frame);
    }
    // Only the surviving rows take part in the peak; a block after the cut must not influence the
    // scale.
    for (auto& frame : rows) frame.scale(1.0f / peak);
    // Starts from 0 to 44,416 in steps of 128 are 44,416 / 128 + 1 = 348 rows.
    ASSERT_EQ(rows.size(), 348u);

    testing::internal::CaptureStdout();
    const Matrix<float> frames = calc->process();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames.size(), (MatrixSize{348, 174}));
    EXPECT_EQ(frames, Matrix<float>::withRows(rows));
    // rfind with position 0 can only match at the very start, so this tests the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(printed.rfind("Encountered an error while reading the file. ", 0), 0u) << printed;
}

TEST(ConstantQCalculator, StereoGivesTheFramesOfTheChannelsSum) {
    TemporaryFolder folder;
    const auto left = material(2000, 44100, 3);
    auto right = material(2000, 44100, 4);
    // Halving one channel gives the two different weights, so neither channel alone could pass for
    // the mix.
    for (float& v : right) v *= 0.5f;
    std::vector<float> sum(left.size());
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = left[i] + right[i];
    writeWave(folder / "stereo.wav", {left, right}, 44100);
    writeWave(folder / "mono.wav", {sum}, 44100);
    EXPECT_EQ(calculator(folder / "stereo.wav")->process(), calculator(folder / "mono.wav")->process());
}

TEST(ConstantQCalculator, SilenceGivesZeros) {
    TemporaryFolder folder;
    // 700 samples make 6 frames. Their peak is 0, and scaling by its reciprocal would turn the
    // zeros into NaN, so silence has to come through unscaled.
    writeWave(folder / "silence.wav", {std::vector<float>(700, 0.0f)}, 44100);
    const Matrix<float> frames = calculator(folder / "silence.wav")->process();
    EXPECT_EQ(frames.size(), (MatrixSize{6, 174}));
    EXPECT_EQ(frames, Matrix<float>::zeros(6, 174));

    // An empty file has no blocks and no frames.
    writeWave(folder / "empty.wav", {std::vector<float>()}, 44100);
    EXPECT_EQ(calculator(folder / "empty.wav")->process().size(), (MatrixSize{0, 174}));
}

TEST(ConstantQCalculator, LowSampleRatesUseBlocksOfTheFFTSize) {
    TemporaryFolder folder;
    // At 22,050 Hz the FFT has 32768 points: longer files used to stop the process.
    writeWave(folder / "low.wav", {material(40000, 22050, 5)}, 22050);
    auto calc = calculator(folder / "low.wav");
    EXPECT_EQ(calc->blockLength(), 32768);
    const Matrix<float> frames = calc->process();
    ASSERT_EQ(frames.rows(), 313);
    expectNormalised(frames);
    // 440 Hz is bin 97 of 174 at every sample rate.
    const VectorSlice<float> middle = frames[150];
    EXPECT_EQ(std::max_element(middle.begin(), middle.end()) - middle.begin(), 97);
}

TEST(ConstantQCalculator, TheTopFrequencyStopsAtNyquistForFilesBelow8373Hz) {
    TemporaryFolder folder;
    struct Case {
        double sampleRate;
        std::int64_t bins;
    };
    // From 8373 Hz on, 4186 Hz lies below the Nyquist frequency: all 174 bins.
    for (const Case& c : {Case{8000, 172}, Case{8100, 173}, Case{8372, 174}, Case{8373, 174}}) {
        SCOPED_TRACE(c.sampleRate);
        const auto path = folder / ("rate-" + std::to_string(int(c.sampleRate)) + ".wav");
        writeWave(path, {material(20000, c.sampleRate, 6)}, c.sampleRate);
        auto calc = calculator(path);
        ASSERT_TRUE(calc);
        // At 8000 Hz the range ends at 4000 Hz, and 24 x log2(4000 / 27.5) = 172.4 gives 172 bins;
        // at 8100 Hz the same sum is 172.9 and gives 173.
        EXPECT_EQ(calc->binCount(), c.bins);
        const Matrix<float> frames = calc->process();
        // Adding 127 before the integer division rounds up: 20,127 / 128 gives 157 rows.
        EXPECT_EQ(frames.size(), (MatrixSize{(20000 + 127) / 128, c.bins}));
        expectNormalised(frames);
        // 440 Hz is bin 97 whatever the top.
        const VectorSlice<float> middle = frames[80];
        EXPECT_EQ(std::max_element(middle.begin(), middle.end()) - middle.begin(), 97);
    }
}

TEST(ConstantQCalculator, FilesThatCannotBeReadGiveErrors) {
    TemporaryFolder folder;
    auto missing = ConstantQCalculator::make(folder / "missing.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, ZOLTAudio::ZOLTAudioErrorDomain);

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before make() opens it.
    std::ofstream(folder / "text.wav") << "not audio at all";
    EXPECT_FALSE(ConstantQCalculator::make(folder / "text.wav"));
}
