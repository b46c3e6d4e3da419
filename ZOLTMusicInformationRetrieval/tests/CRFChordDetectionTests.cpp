// Chords of a whole recording through the CRF: one (time, label) pair per input frame,
// one completion whatever the recording, and the files the context refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ConstantQAudioFiles.h"
#include "MachineLearningTestSupport.h"
#include "Platform/Dispatch.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CRFChordDetectionContext.h"

using namespace ZOLTMIR;

namespace {

// The fixture's CRF is built with this many labels, so a detected label must lie in 0 to 4.
constexpr std::ptrdiff_t crfLabels = 5;

class CRFChordDetection : public ::testing::Test {
protected:
    // Puts the feature network's weights and the CRF's into one folder, because the context is
    // made from a single weights path and is refused when either set is absent. The fixed seed
    // gives the CRF the same starting weights on each run.
    void SetUp() override {
        chordtest::writeFramewiseClassifier(weights_.path(), 13, 86, 7);
        AnyRandomNumberGenerator rng(LCRNG(3));
        LinearChainCRF crf(crfLabels, 128, rng);
        ASSERT_TRUE(crf.saveWeights(weights_.path()).ok());
    }
    // Writes a mono tone at 22050 samples per second that moves from 261.63 Hz to 220 Hz halfway,
    // so the input is not the same throughout.
    std::filesystem::path writeAudio(const std::string& name, std::size_t samples) {
        std::vector<float> values(samples);
        for (std::size_t i = 0; i < samples; ++i)
            values[i] =
                float(0.2 * std::sin(2 * std::numbers::pi * (i < samples / 2 ? 261.63 : 220.0) * double(i) / 22050.0));
        const auto path = folder_ / name;
        ConstantQTests::writeWave(path, {values}, 22050);
        return path;
    }
    mltest::TemporaryDirectory weights_;
    ConstantQTests::TemporaryFolder folder_;
};

struct Detection {
    CRFChordDetectionContext::Labels labels;
    int completions = 0;
};

// Turns the asynchronous detection into a blocking call. The completion writes to locals by
// reference, so this function must not return before it has run.
Detection detect(CRFChordDetectionContext& context) {
    auto queue = std::make_shared<Platform::DispatchQueue>("test.crf");
    Detection d;
    Platform::DispatchSemaphore done;
    bool onQueue = false;
    context.detectChords(queue, [&](CRFChordDetectionContext::Labels labels) {
        onQueue = queue->isCurrent();
        d.labels = std::move(labels);
        ++d.completions;
        // Signalled last, so the labels and the count are already written when the waiting thread
        // goes on.
        done.signal();
    });
    done.wait();
    // An empty block waits its turn behind work already on the queue, so a second completion
    // queued there would still show in the count.
    queue->sync([] {});
    EXPECT_TRUE(onQueue);
    return d;
}

}  // namespace

TEST_F(CRFChordDetection, GivesOneLabelPerInputFrameAtItsTime) {
    struct Case {
        std::size_t samples;
        std::size_t pairs;
    } cases[] = {{12 * 2048 + 2047, 12}, {3 * 2048, 3}, {2047, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto context = CRFChordDetectionContext::make(writeAudio("a" + std::to_string(c.samples) + ".wav", c.samples),
                                                      weights_.path());
        ASSERT_TRUE(context.ok()) << context.error().debugDescription();
        const Detection d = detect(**context);
        EXPECT_EQ(d.completions, 1);
        ASSERT_EQ(d.labels.size(), c.pairs);
        for (std::size_t n = 0; n < d.labels.size(); ++n) {
            EXPECT_DOUBLE_EQ(d.labels[n].first, double(n) * 2048.0 / 22050.0);
            EXPECT_GE(d.labels[n].second, 0);
            EXPECT_LT(d.labels[n].second, crfLabels);
        }
        // A second detection walks the frames again from the start.
        EXPECT_EQ(detect(**context).labels, d.labels);
    }
}

TEST_F(CRFChordDetection, MapsSequenceIndexesToSeconds) {
    auto context = CRFChordDetectionContext::make(writeAudio("a.wav", 5000), weights_.path());
    ASSERT_TRUE(context.ok());
    const auto& source = *(*context)->dataSource();
    struct Case {
        std::int64_t index;
        double seconds;
    } cases[] = {{0, 0.0}, {1, 0.09287981859410431}, {441, 40.96}, {-441, -40.96}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(source.timeForSequenceIndex(c.index), c.seconds) << c.index;
}

TEST_F(CRFChordDetection, RefusesMissingFiles) {
    const auto audio = writeAudio("a.wav", 5000);
    // Each folder gets one of the two weight sets, so each case below lacks exactly one input.
    mltest::TemporaryDirectory noCRF, noNetwork;
    chordtest::writeFramewiseClassifier(noCRF.path(), 13, 86, 7);
    AnyRandomNumberGenerator rng(LCRNG(3));
    ASSERT_TRUE(LinearChainCRF(crfLabels, 128, rng).saveWeights(noNetwork.path()).ok());
    struct Case {
        const char* name;
        std::filesystem::path audio, weights;
    } cases[] = {{"no CRF", audio, noCRF.path()},
                 {"no feature network", audio, noNetwork.path()},
                 {"no recording", folder_ / "missing.wav", weights_.path()}};
    for (const auto& c : cases) EXPECT_FALSE(CRFChordDetectionContext::make(c.audio, c.weights).ok()) << c.name;
}
