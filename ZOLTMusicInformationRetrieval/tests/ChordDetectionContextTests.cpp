// The chord detection context over whole recordings, with seeded network weights.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ConstantQAudioFiles.h"
#include "MachineLearningTestSupport.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetectionContext.h"

using namespace ZOLTMIR;

namespace {

const QualityChordLabeling& veskoLabeling() {
    static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
    return labeling;
}

// A-minor triad tones for `seconds` at 44100 Hz.
std::vector<float> triad(double seconds) {
    std::vector<float> samples(std::size_t(seconds * 44100));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 44100;
        for (double f : {220.0, 261.63, 329.63}) samples[i] += float(0.2 * std::sin(2 * std::numbers::pi * f * t));
    }
    return samples;
}

}  // namespace

TEST(ChordDetectionContext, ScoresEveryWholeBlockOfFramesOfTheRecording) {
    ConstantQTests::TemporaryFolder folder;
    mltest::TemporaryDirectory weights;
    chordtest::writeStructuredChordWeights(weights.path(), 7);
    const auto wav = folder / "triad.wav";
    ConstantQTests::writeWave(wav, {triad(7.0)}, 44100);

    auto context = ChordDetectionContext::make(wav, weights.path(), veskoLabeling(), 32);
    ASSERT_TRUE(context) << context.error().debugDescription();
    // No decoder files: the context still works, with both left empty.
    EXPECT_EQ((*context)->transitions().rows(), 0);
    EXPECT_EQ((*context)->priors().count(), 0);

    auto spectrogram = chordNetworkSpectrogram(wav);
    ASSERT_TRUE(spectrogram) << spectrogram.error().debugDescription();
    EXPECT_EQ(spectrogram->columns(), 216);
    EXPECT_NEAR(double(spectrogram->rows()), 7.0 * ChordDetectionContext::frameRate, 2.0);

    auto results = (*context)->detectChords();
    ASSERT_TRUE(results) << results.error().debugDescription();
    const std::ptrdiff_t rows = spectrogram->rows() / 32 * 32;
    ASSERT_GT(rows, 0);
    struct Head {
        const char* name;
        const Matrix<float>* scores;
        std::ptrdiff_t columns;
    };
    for (const Head& head : {Head{"chord", &results->chord, 170}, Head{"root", &results->root, 13},
                             Head{"bass", &results->bass, 13}, Head{"pitch", &results->pitch, 24}}) {
        SCOPED_TRACE(head.name);
        EXPECT_EQ(head.scores->rows(), rows);
        EXPECT_EQ(head.scores->columns(), head.columns);
    }
    for (std::ptrdiff_t r = 0; r < rows; ++r) {
        double sum = 0;
        for (float p : results->chord[r]) sum += p;
        EXPECT_NEAR(sum, 1.0, 1e-4) << "frame " << r;
    }
    EXPECT_DOUBLE_EQ(results->frameRate, 22050.0 / 2048.0);

    // A second detection starts from a fresh recurrent state: the same scores.
    auto again = (*context)->detectChords();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->chord, results->chord);
}

TEST(ChordDetectionContext, ReadsTheDecoderFilesAndAnswersOnceOnTheQueueWhenTheFileIsGone) {
    ConstantQTests::TemporaryFolder folder;
    mltest::TemporaryDirectory weights;
    chordtest::writeStructuredChordWeights(weights.path(), 7);
    MatrixData transitions{170, 170, std::vector<float>(170 * 170, -1.0f), {}};
    MatrixData priors{170, 1, std::vector<float>(170, -5.0f), {}};
    ASSERT_TRUE(writeMessageFile(weights.path() / "transitions.dat", transitions));
    ASSERT_TRUE(writeMessageFile(weights.path() / "priors.dat", priors));
    const auto wav = folder / "short.wav";
    ConstantQTests::writeWave(wav, {triad(3.0)}, 44100);

    auto context = ChordDetectionContext::make(wav, weights.path(), veskoLabeling(), 32);
    ASSERT_TRUE(context) << context.error().debugDescription();
    EXPECT_EQ((*context)->transitions().rows(), 170);
    EXPECT_EQ((*context)->transitions().columns(), 170);
    EXPECT_EQ((*context)->priors().count(), 170);

    std::filesystem::remove(wav);
    auto queue = std::make_shared<Platform::DispatchQueue>("test.chords");
    int calls = 0;
    bool onQueue = false;
    FloatChordResults delivered;
    (*context)->detectChords(queue, [&](FloatChordResults results) {
        ++calls;
        onQueue = queue->isCurrent();
        delivered = std::move(results);
    });
    queue->sync([] {});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(delivered.chord.rows(), 0);
    EXPECT_EQ(delivered.chord.columns(), 170);
}
