#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "AnalysisSources.h"
#include "OperationRecorder.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TuningFrequencyEstimator.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

constexpr double rate = 11025;

struct Partial {
    double frequency;
    double amplitude;
};

// The notes (MIDI numbers) at the tuning, each with four decaying harmonics, and any
// extra partials.
SyntheticAudioSource::Formula chord(double a4, std::vector<int> notes, std::vector<Partial> extra = {}) {
    std::vector<Partial> partials = std::move(extra);
    for (int note : notes) {
        const double f0 = a4 * std::exp2((note - 69) / 12.0);
        for (int h = 1; h <= 4; ++h) partials.push_back({f0 * h, 0.2 / h});
    }
    return [partials](std::int64_t frame, std::uint32_t) {
        const double t = double(frame) / rate;
        double value = 0;
        for (const Partial& p : partials) value += p.amplitude * std::sin(2 * std::numbers::pi * p.frequency * t);
        return float(value);
    };
}

Platform::Result<TuningEstimation> estimate(const std::shared_ptr<SyntheticAudioSource>& source) {
    auto stft = std::make_shared<STFTDataSource>(source, 4096, 8192, 8192);
    return SpectralTuningFrequencyEstimator(stft, Frequency(rate)).runEstimation();
}

}  // namespace

TEST(SpectralTuningFrequencyEstimator, TonesAt435440And445Hz) {
    for (double a4 : {435.0, 440.0, 445.0}) {
        for (const std::vector<int>& notes : {std::vector<int>{57, 61, 64}, std::vector<int>{48, 55, 64, 67}}) {
            SCOPED_TRACE(testing::Message() << a4 << " Hz, " << notes.size() << " notes");
            auto source = std::make_shared<SyntheticAudioSource>(std::int64_t(12 * rate), 1, rate, chord(a4, notes));
            auto result = estimate(source);
            ASSERT_TRUE(result) << result.error().debugDescription();
            EXPECT_NEAR(result->estimation, a4, 0.5);
            EXPECT_EQ(result->frequencies.count(), std::int64_t(12 * rate) / 4096);
            EXPECT_EQ(result->confidence.count(), result->frequencies.count());
            // Steady notes: the phasors agree from frame to frame.
            EXPECT_GT(result->confidence[result->confidence.count() - 1], 0.99f);
        }
    }
}

TEST(SpectralTuningFrequencyEstimator, OnlyTheFiveStrongestPeaksInTheBandCount) {
    // Strong partials below 50 Hz and above 5 kHz, and a sixth, weaker in-band partial,
    // all a quarter tone off: none of them moves the estimate of the notes at 445 Hz.
    const double offGrid = std::exp2(0.5 / 12.0);
    auto source = std::make_shared<SyntheticAudioSource>(
        std::int64_t(12 * rate), 1, rate,
        chord(445, {57, 64},
              {{40 * offGrid, 0.9}, {5200 * offGrid, 0.9}, {1000 * offGrid, 0.005}}));
    auto result = estimate(source);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->estimation, 445, 0.5);
}

TEST(SpectralTuningFrequencyEstimator, SilenceIsAt440WithoutConfidence) {
    auto source = std::make_shared<SyntheticAudioSource>(std::int64_t(3 * rate), 1, rate,
                                                         [](std::int64_t, std::uint32_t) { return 0.0f; });
    auto result = estimate(source);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->estimation, 440.0f);
    for (std::int64_t i = 0; i < result->frequencies.count(); ++i) {
        EXPECT_EQ(result->frequencies[i], 440.0f);
        EXPECT_TRUE(std::isnan(result->confidence[i]));
    }
}

// A recording that opens on silence, ends on it or pauses: a silent frame holds no peak,
// and reads 440 before the first peak and the last smoothed value after one. Counted, a
// silence as long as the music outvotes any tuning played; it is not counted.
TEST(SpectralTuningFrequencyEstimator, SilenceBesideTheMusicDoesNotOutvoteTheTuningPlayed) {
    // The music's tuning is 445, but for its last second, a chord at 450: the value a
    // silence after it would repeat.
    const auto music = chord(445, {57, 61, 64});
    const auto last = chord(450, {57, 61, 64});
    struct Case {
        double before, after;
    };
    for (const Case c : {Case{0, 0}, Case{2, 0}, Case{12, 0}, Case{30, 0}, Case{0, 30}, Case{12, 30}}) {
        SCOPED_TRACE(testing::Message() << c.before << " s of silence before, " << c.after << " s after");
        const auto start = std::int64_t(c.before * rate), end = start + std::int64_t(10 * rate);
        auto source = std::make_shared<SyntheticAudioSource>(
            end + std::int64_t(c.after * rate), 1, rate, [&](std::int64_t frame, std::uint32_t channel) {
                if (frame < start || frame >= end) return 0.0f;
                return frame < end - std::int64_t(rate) ? music(frame - start, channel) : last(frame - start, channel);
            });
        auto result = estimate(source);
        ASSERT_TRUE(result);
        EXPECT_NEAR(result->estimation, 445, 0.5);
        // The silent frames before the music still read 440, without confidence.
        if (c.before > 0) {
            EXPECT_EQ(result->frequencies[0], 440.0f);
            EXPECT_TRUE(std::isnan(result->confidence[0]));
        }
    }
}

TEST(SpectralTuningFrequencyEstimator, ShorterThanOneWindowOrWithoutNumbersIsAt440) {
    // No frame, or none with a value: the estimate is the grid's reference, as for
    // silence, never 0 Hz.
    const struct {
        const char* name;
        std::int64_t frames;
        float value;
    } cases[] = {
        {"no audio", 0, 0.1f},
        {"0.02 s", 220, 0.1f},
        {"one frame short of a window", 8191, 0.1f},
        {"samples that are not numbers", std::int64_t(3 * rate), std::nanf("")},
    };
    for (const auto& c : cases) {
        const float value = c.value;
        auto source = std::make_shared<SyntheticAudioSource>(c.frames, 1, rate,
                                                             [value](std::int64_t, std::uint32_t) { return value; });
        auto result = estimate(source);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->estimation, 440.0f) << c.name;
    }
}

// Nothing read, no estimate: the error is passed on.
TEST(SpectralTuningFrequencyEstimator, AReadErrorIsPassedOn) {
    auto source = std::make_shared<SyntheticAudioSource>(std::int64_t(3 * rate), 1, rate, chord(440, {69}));
    source->failAtFill = 0;
    auto result = estimate(source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 7);
}

TEST(TuningFrequencyEstimator, OneReferenceAWholeBlockWithinOneSemitone) {
    // 20 ms blocks at 11025 Hz are 256 frames; the last whole block is not analysed.
    const auto frames = std::int64_t(8 * rate);
    auto source = std::make_shared<SyntheticAudioSource>(frames, 2, rate, chord(452, {57, 64, 69}));
    auto references = TuningFrequencyEstimator(source).runEstimation();
    ASSERT_TRUE(references);
    ASSERT_EQ(std::int64_t(references->size()), (frames - 256) / 256);
    // The step starts at 1e-9 of the reference: the first blocks barely move it.
    EXPECT_NEAR((*references)[0].value, 440.0, 1e-6);
    for (const Frequency& f : *references) {
        EXPECT_GE(f.value, TuningFrequencyEstimator::lowestReference);
        EXPECT_LE(f.value, TuningFrequencyEstimator::highestReference);
    }
    // Every source block read once, in order, with the two channels summed.
    EXPECT_EQ(std::int64_t(source->fills.size()), (frames - 256) / 256);
    EXPECT_EQ(source->fills[3], (FrameRange{768, 1024}));

    auto tiny = std::make_shared<SyntheticAudioSource>(511, 1, rate);
    auto none = TuningFrequencyEstimator(tiny).runEstimation();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto failing = std::make_shared<SyntheticAudioSource>(4096, 1, rate);
    failing->failAtFill = 3;
    EXPECT_FALSE(TuningFrequencyEstimator(failing).runEstimation());
}

// A read that fails ends the stream (a recording that can no longer be read to its
// end): the tuning is of what was read before it, in the first seconds too; only a
// first frame that cannot be read leaves no estimate.
TEST(SpectralTuningFrequencyEstimator, AReadThatFailsEndsTheStreamAndTheEstimateKeepsWhatWasRead) {
    const std::int64_t frames = std::int64_t(120 * rate);
    const auto song = [&] { return std::make_shared<SyntheticAudioSource>(frames, 1, rate, chord(432.0, {57, 61, 64})); };
    auto whole = song();
    auto complete = estimate(whole);
    ASSERT_TRUE(complete) << complete.error().debugDescription();
    EXPECT_FALSE(complete->readError);
    EXPECT_EQ(complete->framesRead, complete->frequencies.count());
    ASSERT_GT(complete->frequencies.count(), 256) << "more than one batch of spectra";

    auto failing = song();
    failing->failAtFill = whole->fills.size() - 20;  // in the last batch
    auto partial = estimate(failing);
    ASSERT_TRUE(partial) << partial.error().debugDescription();
    ASSERT_TRUE(partial->readError);
    EXPECT_EQ(partial->readError->code, 7);
    EXPECT_GE(partial->framesRead, 256);
    EXPECT_LT(partial->framesRead, partial->frequencies.count());
    EXPECT_NEAR(partial->estimation, 432.0, 0.5);
    for (std::int64_t i = 0; i < partial->framesRead; ++i) ASSERT_EQ(partial->frequencies[i], complete->frequencies[i]);

    // A spectrum a fill: the eleventh fails, 4 seconds in, inside the first batch.
    auto early = song();
    early->failAtFill = 10;
    auto first = estimate(early);
    ASSERT_TRUE(first) << first.error().debugDescription();
    ASSERT_TRUE(first->readError);
    EXPECT_EQ(first->framesRead, 10);
    EXPECT_NEAR(first->estimation, 432.0, 0.5);
    for (std::int64_t i = 0; i < first->framesRead; ++i) ASSERT_EQ(first->frequencies[i], complete->frequencies[i]);

    auto unreadable = song();
    unreadable->failAtFill = 0;
    EXPECT_FALSE(estimate(unreadable));
}

// The operation keeps the estimate of what was read before an early read error, where
// it showed 440 Hz.
TEST(TuningEstimationOperation, AReadErrorInTheFirstSecondsKeepsTheTuningOfWhatWasRead) {
    const std::int64_t frames = std::int64_t(60 * rate);
    const auto song = [&] { return std::make_shared<SyntheticAudioSource>(frames, 1, rate, chord(432.0, {57, 61, 64})); };
    auto tuned = [](const std::shared_ptr<SyntheticAudioSource>& source) {
        auto operation = std::make_shared<TuningEstimationOperation>(source);
        auto recorder = std::make_shared<OperationTests::Recorder>();
        recorder->answer = true;
        operation->setDelegate(recorder);
        operation->start();
        return operation->tuningEstimate();
    };
    auto whole = song();
    EXPECT_NEAR(tuned(whole), 432.0, 0.5);
    // The first fill that reaches 5 seconds fails.
    auto failing = song();
    std::size_t fill = 0;
    while (fill < whole->fills.size() && whole->fills[fill].upper < std::int64_t(5 * rate)) ++fill;
    ASSERT_LT(fill, whole->fills.size());
    failing->failAtFill = fill;
    EXPECT_NEAR(tuned(failing), 432.0, 0.5);
    EXPECT_EQ(failing->fills.size(), fill + 1) << "the stream ends at the failed read";
}

TEST(SpectralTuningFrequencyEstimator, AFileConvertedAheadOnManyReadersGivesWhatOneReaderGives) {
    // A tuning that drifts from 437 to 444 Hz, so that every frame's place in the
    // smoothing and the count shows; 44.1 kHz stereo, converted as the analysis
    // converts it, over more frames than one batch of spectra and more chunks of the
    // conversion than the readers have sections.
    TemporaryFolder folder;
    const double fileRate = 44100;
    const std::int64_t frames = std::int64_t(fileRate * 100) + 777;
    std::vector<float> first(static_cast<std::size_t>(frames)), second(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / fileRate;
        const double a4 = 437.0 + 7.0 * t / 100.0;
        double value = 0;
        for (int note : {57, 64}) value += 0.2 * std::sin(2 * std::numbers::pi * a4 * std::exp2((note - 69) / 12.0) * t);
        first[std::size_t(i)] = float(value);
        second[std::size_t(i)] = float(0.5 * value);
    }
    writeWave(folder / "drift.wav", {first, second}, fileRate);
    const auto source = [&](int readers) {
        std::vector<std::shared_ptr<AudioBufferDataSource>> opened;
        for (int r = 0; r < readers; ++r) opened.push_back(*AudioFileDataSource::make(folder / "drift.wav"));
        return TuningEstimationOperation::analysisSource(std::move(opened));
    };
    const auto estimate = [&](int readers) {
        auto stft = std::make_shared<STFTDataSource>(source(readers), 4096, 8192, 8192);
        return SpectralTuningFrequencyEstimator(stft, Frequency(rate)).runEstimation();
    };
    // Every converted frame, read in order in the analysis cache's blocks.
    const auto converted = [&](int readers) {
        auto from = source(readers);
        std::vector<float> values;
        const std::int64_t block = TuningEstimationOperation::cacheSize;
        for (std::int64_t start = 0; start < from->frameCount(); start += block) {
            auto buffer = from->pcmBuffer(FrameRange{start, std::min(start + block, from->frameCount())});
            EXPECT_TRUE(buffer);
            if (!buffer) break;
            values.insert(values.end(), (*buffer)->channelData(0), (*buffer)->channelData(0) + (*buffer)->frameLength());
        }
        return values;
    };
    auto alone = estimate(1);
    ASSERT_TRUE(alone);
    ASSERT_GT(alone->frequencies.count(), 256);
    EXPECT_GT(alone->frequencies[alone->frequencies.count() - 1], alone->frequencies[64] + 2.0f);
    const std::vector<float> aloneFrames = converted(1);
    ASSERT_EQ(std::int64_t(aloneFrames.size()), frames / 4);
    for (int readers : {2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << readers << " readers");
        auto together = estimate(readers);
        ASSERT_TRUE(together);
        EXPECT_EQ(together->estimation, alone->estimation);
        ASSERT_EQ(together->frequencies.count(), alone->frequencies.count());
        for (std::int64_t i = 0; i < alone->frequencies.count(); ++i) {
            ASSERT_EQ(together->frequencies[i], alone->frequencies[i]) << "frame " << i;
            ASSERT_EQ(together->confidence[i], alone->confidence[i]) << "frame " << i;
        }
        EXPECT_TRUE(converted(readers) == aloneFrames);
    }
}
