/*
 * Checks the small helpers the analysis code is built on: pitch offsets, clamping, rectifying,
 * copying audio buffers into vectors and matrices, and a pool that lends out scratch storage. The
 * expected numbers are small enough to work out by hand. The pool checks are one sequence of
 * calls, where each result depends on what was taken and given back before.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ZOLTMusicInformationRetrieval/ConstantQTransform/AudioFileBlockReader.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Frequency.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/VectorAudio.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/WorkspacePool.h"

using namespace ZOLTMIR;

TEST(AnalysisHelpers, FrequenciesClampsAndMaxima) {
    EXPECT_DOUBLE_EQ(Frequency(440).offsetBy(12).value, 880.0);
    EXPECT_DOUBLE_EQ(Frequency(440).offsetByCents(-1200).value, 220.0);
    EXPECT_EQ(ZOLTMIR::clamp(5, 0, 3), 3);
    EXPECT_EQ(ZOLTMIR::clamp(-1, 0, 3), 0);
    EXPECT_EQ(ZOLTMIR::clamp(2.5, 0.0, 3.0), 2.5);
    // Of equal maxima the first wins, so indices 1 and 2 tie and 1 is returned.
    EXPECT_EQ(argmax(Vector<float>{1, 3, 3}), 1);
    EXPECT_EQ(argmax(Vector<double>{-4, -2, -3}), 1);

    const float largest = std::numeric_limits<float>::max();
    const Vector<float> v{-1.0f, 2.0f, -largest, std::numeric_limits<float>::infinity()};
    // Negative values become 0, and infinity is limited to the largest finite float.
    EXPECT_EQ(halfWaveRectified(v), (Vector<float>{0.0f, 2.0f, 0.0f, largest}));
    Vector<float> w = v;
    fullWaveRectify(w);
    EXPECT_EQ(w[2], largest);
    EXPECT_EQ(w[0], 1.0f);
}

TEST(AnalysisHelpers, SamplesMoveBetweenBuffersVectorsAndMatrices) {
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(*ZOLTAudio::AudioFormat::standardFormat(8000, 2), 2000);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        buffer->channelData(0)[i] = 0.5f;
        buffer->channelData(1)[i] = float(i);
    }
    // Only half of the 2000 frames allocated count as audio; the fills below must stop at frame
    // 1000.
    buffer->setFrameLength(1000);
    for (const bool zeroFill : {true, false}) {
        Vector<float> v(4096, 9.0f);
        fill(v, 1, *buffer, zeroFill);
        EXPECT_EQ(v[999], 999.0f);
        EXPECT_EQ(v[1000], zeroFill ? 0.0f : 9.0f);
        EXPECT_EQ(v[4095], zeroFill ? 0.0f : 9.0f);
    }
    Matrix<float> m(2, 1200, 7.0f);
    fill(m, *buffer, 100, true);
    // The offset puts frame 0 in column 100 and frame 999 in column 1099. Columns before the
    // offset keep their 7, and only those after the audio are zeroed.
    EXPECT_EQ(m(0, 99), 7.0f);
    EXPECT_EQ(m(0, 100), 0.5f);
    EXPECT_EQ(m(1, 1099), 999.0f);
    EXPECT_EQ(m(1, 1100), 0.0f);
    // The mono vector of the analysis helpers is the sum of the channels.
    EXPECT_EQ(monoVector(*buffer, buffer->format())[3], 3.5f);
}

TEST(WorkspacePool, HandsOutEachElementToOneUserAtATime) {
    WorkspacePool<Vector<float>> pool(2, 8);
    EXPECT_EQ(pool.acquire(), 0);
    EXPECT_EQ(pool.acquire(), 1);
    pool.release(0);
    // The lowest free index is handed out, here the one just released.
    EXPECT_EQ(pool.acquire(), 0);
    pool.release(0);
    pool.release(1);
    pool.withAvailableResource([](Vector<float>& v) { v[3] = 4.0f; });
    EXPECT_EQ(pool.value(0)[3], 4.0f);  // kept for the next user
    EXPECT_EQ(pool.acquire(), 0);
    WorkspacePool<ComplexVector<float>> complex(1, 16);
    EXPECT_EQ(complex.value(0).count(), 16);
}

TEST(WorkspacePoolDeathTest, AskingForMoreThanItHoldsStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WorkspacePool<Vector<float>> pool(1, 8);
    EXPECT_EQ(pool.acquire(), 0);
    EXPECT_DEATH(pool.acquire(), "No more workspace available!");
}
