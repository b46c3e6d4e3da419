// Chords at single points of a recording: the frame of a time, the scores of the
// frame-wise classifier, the best label, and the failures that reach the caller's queue.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ConstantQAudioFiles.h"
#include "MachineLearningTestSupport.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/FramewiseChordDetectionContext.h"

using namespace ZOLTMIR;
using Context = FramewiseChordDetectionContext;

namespace {

// The length of one frame, about 0.0929 s. Frame n covers the times from n to just under n + 1 of
// these.
constexpr double frameSeconds = 2048.0 / 22050.0;

// The results start as errors only to have a value until the completions overwrite them.
struct Answer {
    Platform::Result<Vector<float>> scores = Platform::Error();
    Platform::Result<std::int64_t> label = Platform::Error();
    bool onQueue = false;
    bool beforeReturn = false;
};

// Both detections at the time, waited for; whether each completion ran on the queue and
// whether any ran before its call returned.
Answer ask(Context& context, double seconds) {
    auto queue = std::make_shared<Platform::DispatchQueue>("test.framewise");
    Answer answer;
    Platform::DispatchSemaphore done;
    bool returned = false;
    std::mutex mutex;
    // Starts true because the note below combines with "and": one completion off the queue makes
    // it false for good. The other flag combines with "or" and starts false.
    answer.onQueue = true;
    const auto note = [&] {
        std::lock_guard lock(mutex);
        answer.onQueue = answer.onQueue && queue->isCurrent();
        answer.beforeReturn = answer.beforeReturn || !returned;
    };
    queue->sync([] {});
    {
        std::lock_guard lock(mutex);
        returned = false;
    }
    // Both detections are requested from the queue itself. A completion called inline would find
    // the returned flag still false, while one dispatched to the queue has to wait until this
    // block ends.
    queue->async([&] {
        context.detectPossibleChordsAt(seconds, queue, [&](Platform::Result<Vector<float>> r) {
            note();
            answer.scores = std::move(r);
            done.signal();
        });
        context.detectChordAt(seconds, queue, [&](Platform::Result<std::int64_t> r) {
            note();
            answer.label = std::move(r);
            done.signal();
        });
        // Locked only after both calls. Holding the mutex during them would deadlock if a
        // completion ran inline, since the note takes the same lock.
        std::lock_guard lock(mutex);
        returned = true;
    });
    // One wait for each completion. They write to locals of this function by reference, so it must
    // not return before both have run.
    done.wait();
    done.wait();
    return answer;
}

// Gives each test its own classifier weights and a recording with a chord change at 2 s, so frames
// on either side hold different notes.
class FramewiseChordDetection : public ::testing::Test {
protected:
    void SetUp() override {
        // The classifier's output width comes from the vocabulary, so that each score has a label.
        const std::int64_t labels = QualityChordLabeling::moderateVocabularyLabeling().labelCount();
        chordtest::writeFramewiseClassifier(weights_.path(), 31, int(labels));
        // 2 s of a C major chord, then 1 s of A minor: 21 + 10 frames and a remainder.
        std::vector<float> samples(3 * 22050 + 1000, 0.0f);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const bool first = i < 2 * 22050;
            // Three sines of amplitude 0.1 add up to at most 0.3, well inside the range of a wave
            // file.
            for (double f :
                 first ? std::vector<double>{261.63, 329.63, 392.0} : std::vector<double>{220.0, 261.63, 329.63})
                samples[i] += float(0.1 * std::sin(2 * std::numbers::pi * f * double(i) / 22050.0));
        }
        audio_ = folder_ / "chords.wav";
        ConstantQTests::writeWave(audio_, {samples}, 22050);
    }
    mltest::TemporaryDirectory weights_;
    ConstantQTests::TemporaryFolder folder_;
    std::filesystem::path audio_;
};

TEST_F(FramewiseChordDetection, ScoresTheFrameOfATimeAndNamesItsBestLabel) {
    auto context = Context::make(audio_, weights_.path());
    ASSERT_TRUE(context.ok()) << context.error().debugDescription();
    ASSERT_TRUE((*context)->prepare());
    const std::int64_t frames = (*context)->framesDataSource()->numberOfFrames();
    // The integer division gives 67150 / 2048 = 32 frames; the 1614 samples left over make no
    // frame.
    ASSERT_EQ(frames, (3 * 22050 + 1000) / 2048);

    const Answer at5 = ask(**context, 5 * frameSeconds);
    ASSERT_TRUE(at5.scores.ok()) << at5.scores.error().debugDescription();
    EXPECT_EQ(at5.scores->count(), (*context)->labeling().labelCount());
    float sum = 0;
    std::int64_t best = 0;
    for (std::int64_t i = 0; i < at5.scores->count(); ++i) {
        sum += (*at5.scores)[i];
        // The strict comparison keeps the lowest index on a tie. The named label has to be this
        // same index.
        if ((*at5.scores)[i] > (*at5.scores)[best]) best = i;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-4f);
    ASSERT_TRUE(at5.label.ok());
    EXPECT_EQ(*at5.label, best);
    EXPECT_TRUE(at5.onQueue);
    EXPECT_FALSE(at5.beforeReturn);

    // Times round down to a frame, so a nanosecond before frame 6 is still frame 5. The last frame
    // is 31, so the time of frame 32 is already out of bounds. The time before the start is
    // compared with itself: it has to succeed and repeat its scores.
    struct Case {
        const char* name;
        double seconds;
        double sameAs;  // a time of the same frame, or NaN for out of bounds
    } cases[] = {
        {"just below the next frame", 6 * frameSeconds - 1e-9, 5 * frameSeconds},
        {"within the frame", 5.5 * frameSeconds, 5 * frameSeconds},
        {"the start", 0.0, 0.0},
        {"a second before the start", -1.0, -1.0},
        {"the last frame", double(frames - 1) * frameSeconds, double(frames - 1) * frameSeconds},
        {"the end", double(frames) * frameSeconds, NAN},
        {"far past the end", 1e6, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = ask(**context, c.seconds);
        EXPECT_TRUE(a.onQueue);
        EXPECT_FALSE(a.beforeReturn);
        // NaN is unequal even to itself, so it has to be recognised with isnan and not by
        // comparison.
        if (std::isnan(c.sameAs)) {
            ASSERT_FALSE(a.scores.ok());
            EXPECT_EQ(Context::code(a.scores.error()), Context::Error::outOfBounds);
            ASSERT_FALSE(a.label.ok());
            EXPECT_EQ(Context::code(a.label.error()), Context::Error::outOfBounds);
            continue;
        }
        ASSERT_TRUE(a.scores.ok());
        // The scores must match exactly, not nearly: the same frame goes through the same weights,
        // whatever time inside it was asked for.
        const Answer reference = ask(**context, c.sameAs);
        for (std::int64_t i = 0; i < a.scores->count(); ++i) EXPECT_EQ((*a.scores)[i], (*reference.scores)[i]) << i;
    }
    // Different music, different scores.
    const Answer late = ask(**context, 27 * frameSeconds);
    // Frame 27 starts at sample 55296, after the change at 44100, while frame 5 starts at 10240
    // and lies in the first chord.
    ASSERT_TRUE(late.scores.ok());
    // Absolute differences, since scores that each sum to 1 would cancel to about 0 if signed
    // differences were added.
    float difference = 0;
    for (std::int64_t i = 0; i < late.scores->count(); ++i)
        difference += std::fabs((*late.scores)[i] - (*at5.scores)[i]);
    EXPECT_GT(difference, 0.0f);
}

TEST_F(FramewiseChordDetection, RefusesMissingWeightsAndRecordings) {
    // The failure has to come from make itself, before anything is prepared.
    mltest::TemporaryDirectory empty;
    EXPECT_FALSE(Context::make(audio_, empty.path()).ok());
    EXPECT_FALSE(Context::make(folder_ / "missing.wav", weights_.path()).ok());
}

}  // namespace
