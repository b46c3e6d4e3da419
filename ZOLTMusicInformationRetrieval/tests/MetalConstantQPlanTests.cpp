#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/ZOLTMetalConstantQPlan.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

TEST(MetalConstantQPlan, GeometryOfTheSpectrogramsRange) {
    const ZOLTMetalConstantQPlan plan(11025, 65536, 128, 27.5f, 4186.01f, 60);
    EXPECT_EQ(plan.lowestBinOffset(), 2u);
    EXPECT_EQ(plan.binCount(), 435u);
    EXPECT_NEAR(plan.Q(), 86.06, 0.01);
    EXPECT_EQ(plan.maxWinLen(), 35310);
    EXPECT_EQ(plan.kernelLength(0), 35310u);
}

TEST(MetalConstantQPlan, FramesValuesAndTheNyquistFrequency) {
    // 12 bins an octave from 200 Hz: bin 12 is centred on 400 Hz.
    const ZOLTMetalConstantQPlan plan(8000, 1024, 128, 200.0f, 1600.0f, 12);
    ASSERT_EQ(plan.binCount(), 36u);
    const std::int64_t half = plan.maxWinLen() / 2;
    auto input = ZOLTRealVector::initWithData(sine(1024 + plan.maxWinLen(), 400, 8000, 0.5));
    auto frames = plan.constantQTransformForInput(*input, std::uint64_t(half), std::uint64_t(half));
    ASSERT_EQ(frames->length(), 8u * 36u) << "block length ÷ hop frames";
    for (std::size_t f = 0; f < 8; ++f) {
        const float* row = frames->components() + f * 36;
        EXPECT_EQ(std::max_element(row, row + 36) - row, 12) << f;
        EXPECT_NEAR(row[12], 0.25f, 0.01f) << "half the amplitude at the bin's centre";
        EXPECT_LT(row[24], 0.01f) << "an octave above";
    }

    // From 1000 Hz at 8000 Hz, the bins from 4000 Hz on (24 and above) have no kernel.
    const ZOLTMetalConstantQPlan high(8000, 1024, 128, 1000.0f, 8000.0f, 12);
    ASSERT_EQ(high.binCount(), 36u);
    EXPECT_GT(high.kernelLength(23), 0u);
    EXPECT_EQ(high.kernelLength(24), 0u);
    std::vector<float> noise(1024 + std::size_t(high.maxWinLen()));
    std::uint32_t state = 1;
    for (auto& v : noise) v = float((state = state * 1664525u + 1013904223u) >> 8) / float(1 << 24) - 0.5f;
    auto noisy = high.constantQTransformForInput(*ZOLTRealVector::initWithData(noise), 0, 0);
    ASSERT_GT(noisy->length(), 0u);
    EXPECT_GT(noisy->components()[23], 0.0f);
    for (std::size_t k = 24; k < 36; ++k) EXPECT_EQ(noisy->components()[k], 0.0f) << k;
    // Paddings longer than the input give no frame.
    EXPECT_EQ(plan.constantQTransformForInput(*input, 2000, 2000)->length(), 0u);
}
