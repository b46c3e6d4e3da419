// What the tuning, beat, tempo and downbeat operations find in songs made by the
// tests with a known tuning, tempo and meter.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AnalysisSources.h"
#include "OperationRecorder.h"
#include "SyntheticSong.h"
#include "ZOLTMusicInformationRetrieval/TempoAndBeatTrackingOperations.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;
using SongTests::Song;

namespace {

std::vector<double> secondsOf(const std::vector<std::int64_t>& frames, double rate) {
    std::vector<double> seconds;
    for (std::int64_t f : frames) seconds.push_back(double(f) / rate);
    return seconds;
}

std::vector<std::int64_t> framesOf(const std::vector<double>& seconds, double rate) {
    std::vector<std::int64_t> frames;
    for (double s : seconds) frames.push_back(std::int64_t(std::llround(s * rate)));
    return frames;
}

}  // namespace

TEST(AnalysisResults, BeatTimesBecomeSampleFrames) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(sampleFramesOfTimes({0.5, 1.25}, 44100), (std::vector<std::int64_t>{22050, 55125}));
    EXPECT_EQ(sampleFramesOfTimes({1.25}, 48000), (std::vector<std::int64_t>{60000}));
    // Halves go to the even frame; times that are not finite or too large are dropped.
    EXPECT_EQ(sampleFramesOfTimes({1.25, 1.75, nan, inf, -inf, 1e300, 2.0}, 2),
              (std::vector<std::int64_t>{2, 4, 4}));
}

TEST(AnalysisResults, TheTuningOfASong) {
    TemporaryFolder folder;
    struct Case {
        double tuning;
        double rate;
    };
    for (const Case& c : {Case{440, 44100}, Case{446, 22050}, Case{433, 22050}}) {
        Song song;
        song.tuning = c.tuning;
        song.sampleRate = c.rate;
        song.seconds = 12;
        const auto audio = folder / "song.wav";
        song.write(audio);
        auto operation = TuningEstimationOperation::initWithAudioFileAtURL(audio);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->dataSource()->frameRate(), 11025);
        EXPECT_EQ(operation->dataSource()->audioFormat().channelCount(), 1u);
        auto recorder = std::make_shared<OperationTests::Recorder>();
        operation->setDelegate(recorder);
        operation->start();
        EXPECT_NEAR(operation->tuningEstimate(), c.tuning, 1.0) << c.tuning << " Hz at " << c.rate;
    }
    // Without pitched sound the estimator has no answer, and the estimate stays 440 Hz.
    const auto silence = folder / "silence.wav";
    writeWave(silence, {std::vector<float>(22050, 0.0f)}, 11025);
    auto operation = TuningEstimationOperation::initWithAudioFileAtURL(silence);
    operation->setDelegate(std::make_shared<OperationTests::Recorder>());
    operation->start();
    EXPECT_EQ(operation->tuningEstimate(), 440.0);
}

TEST(AnalysisResults, BeatsTempoAndDownbeatsOfSongsInFourAndThree) {
    TemporaryFolder folder;
    struct Case {
        double tempo;
        int beatsPerBar;
        std::int64_t tatumCount;
        // The tempo reported. This song's hi-hat, on every eighth note, gives the onset
        // envelope as much as its kick and snare, so the accents do not tell the hi-hat
        // from the beat; at 100 BPM a beat of 200 is no quarter note a musician counts.
        double reads;
    };
    for (const Case& c : {Case{100, 4, 8, 100}, Case{120, 4, 8, 120}, Case{132, 3, 6, 132}}) {
        Song song;
        song.tempo = c.tempo;
        song.beatsPerBar = c.beatsPerBar;
        const auto audio = folder / "song.wav";
        song.write(audio);

        auto detection = BeatDetectionOperation::initWithAudioFileAtURL(audio);
        ASSERT_TRUE(detection);
        auto recorder = std::make_shared<OperationTests::Recorder>();
        detection->setDelegate(recorder);
        detection->start();
        EXPECT_NEAR(recorder->reportedTempo, c.reads, c.reads * 0.02) << c.tempo;
        // The beats come at eighth-note spacing of the tempo reported.
        std::vector<double> eighths;
        for (double t = song.beats().front(); t < song.seconds - 0.1; t += 30.0 / c.reads) eighths.push_back(t);
        const auto beats = secondsOf(recorder->reportedBeats, song.sampleRate);
        ASSERT_GT(beats.size(), eighths.size() * 3 / 4) << c.tempo;
        EXPECT_GT(SongTests::shareNear(beats, eighths, 0.03), 0.9) << c.tempo;

        // With the chords changing on the bar lines, the downbeat is a bar start.
        auto alignment = std::make_shared<BeatAlignmentOperation>();
        recorder->beats = recorder->reportedBeats;
        recorder->chordChanges = framesOf(song.downbeats(), song.sampleRate);
        alignment->setDelegate(recorder);
        alignment->start();
        EXPECT_EQ(recorder->tatumCount, c.tatumCount) << c.tempo;
        EXPECT_EQ(SongTests::shareNear({double(recorder->downbeat) / song.sampleRate}, song.downbeats(), 0.03), 1.0)
            << c.tempo << ": downbeat at " << double(recorder->downbeat) / song.sampleRate << " s";
    }
}

TEST(AnalysisResults, TempoAndBeatTrackingOverTheFileOrARange) {
    TemporaryFolder folder;
    Song song;
    song.tempo = 120;
    song.firstBeat = 0;
    const auto audio = folder / "song.wav";
    song.write(audio);

    auto tempo = TempoEstimationOperation::initWithAudioFileAtURL(audio, {0, 0});
    ASSERT_TRUE(tempo);
    tempo->start();
    const bool found = std::fabs(tempo->tactus() - 120) < 3 || std::fabs(tempo->tatum() - 120) < 3;
    EXPECT_TRUE(found) << tempo->tactus() << " / " << tempo->tatum();
    EXPECT_LE(tempo->tactus(), tempo->tatum());

    // The range 5 s ..< 15 s: beats count from its start, on the eighth notes.
    const SampleRange range{std::int64_t(5 * song.sampleRate), std::int64_t(10 * song.sampleRate)};
    auto tracking = BeatTrackingOperation::initWithAudioFileAtURL(audio, range, 240);
    ASSERT_TRUE(tracking);
    EXPECT_TRUE(tracking->beatLocationValues().empty());
    tracking->start();
    const auto beats = secondsOf(tracking->beatLocations(), song.sampleRate);
    ASSERT_GT(beats.size(), 30u);
    EXPECT_LT(beats.back(), 10.0);
    std::vector<double> eighths;
    for (double t = 0; t < 10; t += 0.25) eighths.push_back(t);
    EXPECT_GT(SongTests::shareNear(beats, eighths, 0.03), 0.9);
    EXPECT_EQ(tracking->beatLocationValues(), tracking->beatLocations());

    struct Refused {
        const char* name;
        SampleRange range;
    };
    for (const Refused& r : {Refused{"not found", {NotFound, 100}}, Refused{"past the end", {100'000'000, 100}}}) {
        EXPECT_FALSE(TempoEstimationOperation::initWithAudioFileAtURL(audio, r.range)) << r.name;
        EXPECT_FALSE(BeatTrackingOperation::initWithAudioFileAtURL(audio, r.range, 120)) << r.name;
    }
    EXPECT_FALSE(TempoEstimationOperation::initWithAudioFileAtURL(folder / "missing.wav", {0, 0}));
}

TEST(AnalysisResults, ClipsTooShortForTwoBeatsHaveNoTempo) {
    // A tempo is a repetition: a clip that cannot hold two beats of it has none
    // (these clips used to read 454 to 5000 beats per minute).
    TemporaryFolder folder;
    for (double seconds : {0.02, 0.05, 0.1, 0.2}) {
        for (bool noise : {false, true}) {
            SCOPED_TRACE(testing::Message() << seconds << " s of " << (noise ? "noise" : "a tone"));
            const auto frames = std::int64_t(seconds * 44100);
            std::vector<float> samples = sine(frames, 440, 44100, 0.5);
            std::uint32_t state = 7;
            if (noise) {
                for (float& v : samples) {
                    state = state * 1664525u + 1013904223u;
                    v = float(state >> 8) / float(1u << 24) - 0.5f;
                }
            }
            const auto audio = folder / "clip.wav";
            writeWave(audio, {samples}, 44100);

            auto detection = BeatDetectionOperation::initWithAudioFileAtURL(audio);
            ASSERT_TRUE(detection);
            auto recorder = std::make_shared<OperationTests::Recorder>();
            detection->setDelegate(recorder);
            detection->start();
            EXPECT_EQ(recorder->reportedTempo, 0.0);
            EXPECT_TRUE(recorder->reportedBeats.empty()) << recorder->reportedBeats.size();

            auto tempo = TempoEstimationOperation::initWithAudioFileAtURL(audio, {0, 0});
            ASSERT_TRUE(tempo);
            tempo->start();
            EXPECT_EQ(tempo->tactus(), 0.0);
            EXPECT_EQ(tempo->tatum(), 0.0);
        }
    }
}
