#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

#include "ConstantQAudioFiles.h"
#include "ZOLTAudio/AudioError.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQCalculator.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"

using namespace ZOLTMIR;
using namespace ConstantQTests;

namespace {

// A tone at 440 Hz and a little noise, at amplitude well below full scale.
std::vector<float> material(std::int64_t frames, double sampleRate, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * double(i) / sampleRate)) + noise(generator);
    return out;
}

std::shared_ptr<ConstantQCalculator> calculator(const std::filesystem::path& path, int concurrency = 0) {
    ConstantQCalculator::ConcurrencyProducer producer;
    if (concurrency > 0) producer = [concurrency] { return concurrency; };
    auto made = ConstantQCalculator::make(path, producer);
    EXPECT_TRUE(made) << made.error().debugDescription();
    return made ? *made : nullptr;
}

void expectNormalised(const Matrix<float>& frames) {
    float peak = 0;
    for (float v : frames.flattened()) {
        ASSERT_TRUE(v >= 0 && v <= 1.0f) << v;
        peak = std::max(peak, v);
    }
    EXPECT_NEAR(peak, 1.0f, 1e-6f);
}

}  // namespace

TEST(ConstantQCalculator, OneNormalisedFramePerHop) {
    TemporaryFolder folder;
    struct Case {
        std::int64_t frames, expected;
    };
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
    for (std::int64_t start = 0; start < 40000; start += 128) {
        Vector<float> block(samples.data() + start, std::min<std::int64_t>(65536, 40000 - start));
        Vector<float> frame = Vector<float>::zeros(plan.binCount());
        frame.withUnsafeMutableBufferPointer([&](std::span<float> out) { plan.transform(block, workingSet, out); });
        peak = std::max(peak, frame.maximumMagnitude());
        rows.push_back(frame);
    }
    for (auto& frame : rows) frame.scale(1.0f / peak);
    const Matrix<float> expected = Matrix<float>::withRows(rows);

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

TEST(ConstantQCalculator, StereoGivesTheFramesOfTheChannelsSum) {
    TemporaryFolder folder;
    const auto left = material(2000, 44100, 3);
    auto right = material(2000, 44100, 4);
    for (float& v : right) v *= 0.5f;
    std::vector<float> sum(left.size());
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = left[i] + right[i];
    writeWave(folder / "stereo.wav", {left, right}, 44100);
    writeWave(folder / "mono.wav", {sum}, 44100);
    EXPECT_EQ(calculator(folder / "stereo.wav")->process(), calculator(folder / "mono.wav")->process());
}

TEST(ConstantQCalculator, SilenceGivesZeros) {
    TemporaryFolder folder;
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

TEST(ConstantQCalculator, FilesThatCannotBeReadGiveErrors) {
    TemporaryFolder folder;
    auto missing = ConstantQCalculator::make(folder / "missing.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, ZOLTAudio::ZOLTAudioErrorDomain);

    std::ofstream(folder / "text.wav") << "not audio at all";
    EXPECT_FALSE(ConstantQCalculator::make(folder / "text.wav"));
}
