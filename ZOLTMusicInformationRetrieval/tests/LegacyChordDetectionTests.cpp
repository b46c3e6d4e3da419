// The Gaussian-mixture chord operation on synthesised chords.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ConstantQAudioFiles.h"
#include "Platform/OperationQueue.h"
#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"

using namespace ZOLTMIR;

namespace {

constexpr double fileRate = 44100;
constexpr double chordSeconds = 2.0;

// Each chord as MIDI notes, bass first, 2 s each.
const std::vector<std::vector<int>> progression = {
    {48, 60, 64, 67},  // C
    {45, 57, 60, 64},  // A minor
    {46, 58, 62, 65},  // B flat
    {41, 53, 57, 60},  // F
};

// Harmonic tones (six partials falling as 1/h), with short fades between chords.
std::vector<float> chordAudio() {
    const auto perChord = std::size_t(chordSeconds * fileRate);
    std::vector<float> samples(perChord * progression.size(), 0.0f);
    for (std::size_t c = 0; c < progression.size(); ++c) {
        for (int note : progression[c]) {
            // Equal temperament around note 69 at 440 Hz: note 57 is twelve semitones lower, so
            // 440 * 2^-1 = 220 Hz.
            const double f0 = 440.0 * std::exp2((note - 69) / 12.0);
            for (int h = 1; h <= 6; ++h) {
                const double step = 2 * std::numbers::pi * f0 * h / fileRate;
                for (std::size_t i = 0; i < perChord; ++i) {
                    // The gain rises from 0 over the first 441 samples (10 ms) and falls to 1/441
                    // at the last one, so neighbouring chords join without a click.
                    const double fade = std::min({1.0, double(i) / 441.0, double(perChord - i) / 441.0});
                    // Four notes of six partials add up here. Their peaks sum to at most 4 * 0.05
                    // * (1 + 1/2 + ... + 1/6) = 0.49, so the mix stays within [-1, 1].
                    samples[c * perChord + i] += float(0.05 / h * fade * std::sin(step * double(i)));
                }
            }
        }
    }
    return samples;
}

// A delegate that writes down its calls and answers as told.
class Recorder final : public ChordDetectionOperationDelegate {
public:
    std::vector<std::string> calls;
    bool required = true;
    double tuning = 440;
    std::vector<std::int64_t> beats;
    ZKey key = ZKey(*ZChord::chordWithString("C"));
    // The callback with this name cancels the operation from inside itself, so a test can stop a
    // run at a chosen point.
    std::string cancelAt;
    std::vector<ChordDetectionResult> results;
    std::function<void()> atFinish;

    void chordDetectionDidBeginIn(ChordDetectionOperation& o) override { call("didBegin", o); }
    bool requiresChordDetectionIn(ChordDetectionOperation& o) override {
        call("requires", o);
        return required;
    }
    void chordDetectionDidBeginProcessingIn(ChordDetectionOperation& o) override { call("didBeginProcessing", o); }
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ChordDetectionOperation& o) override {
        call("beats", o);
        return beats;
    }
    double tuningEstimationForChordDetectionOperation(ChordDetectionOperation& o) override {
        call("tuning", o);
        return tuning;
    }
    ZKey keyForChordDetectionOperation(ChordDetectionOperation& o) override {
        call("key", o);
        return key;
    }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ChordDetectionResult>& r,
                                                      ChordDetectionOperation& o) override {
        results = r;
        call("didFinishProcessing", o);
    }
    void chordDetectionDidFinishIn(ChordDetectionOperation& o) override {
        call("didFinish", o);
        if (atFinish) atFinish();
    }
    // This variant carries no results. Its name is in none of the expected lists, so a run that
    // used it would fail the comparison of calls.
    void chordDetectionDidFinishProcessingIn(ChordDetectionOperation& o) override { call("unexpected", o); }

private:
    void call(const std::string& name, ChordDetectionOperation& o) {
        // The name is stored before cancelling, so a run that falls silent on cancellation has the
        // cancelling callback as its last entry.
        calls.push_back(name);
        if (name == cancelAt) o.cancel();
    }
};

// GoogleTest builds a new fixture for each test, so folder and recorder start fresh. The resource
// path belongs to the whole process and has to be saved and put back.
class LegacyChordDetection : public ::testing::Test {
protected:
    // The operation's workings are checked with the template model (chord tones, made by
    // the library's tool), whose answers for pure tones are known; the shipped model is
    // fitted to recorded instruments.
    void SetUp() override {
        const char* saved = std::getenv("TESK_RESOURCE_PATH");
        // The text is copied because a later setenv can invalidate the pointer from getenv.
        // nullopt marks a variable that was not set, which TearDown must unset again.
        savedResources_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        const auto resources = folder_ / "template-resources";
        std::filesystem::create_directories(resources / "ZOLTMusicInformationRetrieval");
        const auto tool = std::filesystem::path(TESK_TEST_HELPER_DIR) / "ZOLTMusicInformationRetrievalMakeChordModelParameters";
        // If the tool fails, the test body is skipped but TearDown still runs, so savedResources_
        // has to be filled before this. The quotes keep paths with spaces whole in the shell.
        ASSERT_EQ(std::system(("'" + tool.string() + "' '" +
                               (resources / "ZOLTMusicInformationRetrieval" / "modelParameters.json").string() + "'")
                                  .c_str()),
                  0);
        ::setenv("TESK_RESOURCE_PATH", resources.c_str(), 1);
        audio_ = folder_ / "chords.wav";
        ConstantQTests::writeWave(audio_, {chordAudio()}, fileRate);
        // 17 beats, 22050 samples apart, from 0 to 352800, the end of the audio. They bound 16
        // intervals, four to a chord.
        for (int k = 0; k <= 16; ++k) recorder_->beats.push_back(std::int64_t(k * 0.5 * fileRate));
    }

    void TearDown() override {
        if (savedResources_) {
            ::setenv("TESK_RESOURCE_PATH", savedResources_->c_str(), 1);
        } else {
            ::unsetenv("TESK_RESOURCE_PATH");
        }
    }

    // Uses audio_ and recorder_ as they are at the moment of the call, so a test changes them
    // first. Callers read the outcome right afterwards and rely on start() returning only when the
    // run is over.
    std::shared_ptr<LegacyChordDetectionOperation> run() {
        auto operation = LegacyChordDetectionOperation::make(audio_);
        EXPECT_TRUE(operation);
        operation->setDelegate(recorder_);
        operation->start();
        return operation;
    }

    ConstantQTests::TemporaryFolder folder_;
    std::optional<std::string> savedResources_;
    std::filesystem::path audio_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// The order matters: tuning and beats are asked for before didBegin, the key only once processing
// has begun.
const std::vector<std::string> fullRun = {"tuning", "beats", "didBegin", "requires", "didBeginProcessing",
                                          "key", "didFinishProcessing", "didFinish"};

}  // namespace

TEST_F(LegacyChordDetection, FindsEachChordAtItsFirstBeatSpelledInTheKey) {
    recorder_->key = ZKey(*ZChord::chordWithString("F"));
    const auto operation = run();
    EXPECT_EQ(recorder_->calls, fullRun);
    EXPECT_FALSE(operation->error()) << operation->error()->debugDescription();
    std::vector<std::string> chords;
    std::vector<std::int64_t> locations;
    for (const auto& result : recorder_->results) {
        chords.push_back(result.chord().stringValue());
        locations.push_back(result.location());
    }
    // The 16 interval labels shrink to four results, one at each change of chord. The third is
    // written bb rather than a# because the key is F.
    EXPECT_EQ(chords, (std::vector<std::string>{"c", "am", "bb", "f"}));
    EXPECT_EQ(locations, (std::vector<std::int64_t>{0, 88200, 176400, 264600}));
    EXPECT_EQ(operation->results(), recorder_->results);
    EXPECT_EQ(operation->chordLabels().size(), 16u);
    EXPECT_EQ(operation->progress()->completedUnitCount(), operation->progress()->totalUnitCount());

    // Candidates: the beat interval before the sample; not spelled in the key.
    const auto atBFlat = operation->chordResultsAtSample(176400 + 30000);
    ASSERT_FALSE(atBFlat.empty());
    EXPECT_LE(atBFlat.size(), 5u);
    EXPECT_EQ(atBFlat[0].chord()->stringValue(), "a#");
    for (std::size_t i = 1; i < atBFlat.size(); ++i) EXPECT_LE(atBFlat[i].score(), atBFlat[i - 1].score());
    // Sample 0 has no interval before it and still gets the first chord.
    EXPECT_EQ(operation->chordResultsAtSample(0)[0].chord()->stringValue(), "c");
    EXPECT_EQ(operation->chordResultsAtSample(22050)[0].chord()->stringValue(), "c");
    EXPECT_TRUE(operation->chordResultsAtSample(352800 + 1).empty());
}

// The chords end where the step stopped hearing them: at the last beat, where the last
// interval it labels ends, or where the no-chord beats after the last chord begin.
TEST_F(LegacyChordDetection, TheChordsEndAtTheLastBeatOrWhereTheNoChordBeatsAfterThemBegin) {
    const auto operation = run();
    EXPECT_EQ(operation->chordsEnd(), std::optional<std::int64_t>(352800));

    // Two seconds of silence after the chords, beats over them: the model hears no
    // chord in (some of) those beats, and the chords end before the last beat.
    auto samples = chordAudio();
    samples.resize(samples.size() + std::size_t(2 * fileRate), 0.0f);
    ConstantQTests::writeWave(audio_, {samples}, fileRate);
    // A new recorder is needed because SetUp has already put 17 beats in the old one. The new 21
    // run to 20 * 22050 = 441000, the end of the lengthened audio.
    recorder_ = std::make_shared<Recorder>();
    for (int k = 0; k <= 20; ++k) recorder_->beats.push_back(std::int64_t(k * 0.5 * fileRate));
    const auto silent = run();
    // Only bounds are checked from here on: the model may still hear a chord in some silent beats,
    // but not in the last interval.
    ASSERT_GE(recorder_->results.size(), 4u);
    ASSERT_TRUE(silent->chordsEnd());
    EXPECT_GT(*silent->chordsEnd(), recorder_->results.back().location());
    EXPECT_GE(*silent->chordsEnd(), 352800);
    EXPECT_LT(*silent->chordsEnd(), 441000) << "the last beat";
}

TEST_F(LegacyChordDetection, EndsEarlyWithoutBeatsOrWhenNotRequired) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> beats;
        bool required;
        std::vector<std::string> calls;
    };
    // Two beats are the least that bound an interval. With fewer, or when the delegate declines,
    // the run skips processing and the key but still reports didFinish.
    const std::vector<std::string> early = {"tuning", "beats", "didBegin", "requires", "didFinish"};
    const Case cases[] = {
        {"no beats", {}, true, early},
        {"one beat", {44100}, true, early},
        {"not required", {0, 22050, 44100}, false, early},
    };
    for (const Case& c : cases) {
        recorder_->calls.clear();
        recorder_->beats = c.beats;
        recorder_->required = c.required;
        const auto operation = run();
        EXPECT_EQ(recorder_->calls, c.calls) << c.name;
        EXPECT_EQ(operation->progress()->completedUnitCount(), 1) << c.name;
        EXPECT_TRUE(operation->results().empty()) << c.name;
        EXPECT_FALSE(operation->error()) << c.name;
    }
}

TEST_F(LegacyChordDetection, CancellationStopsTheCalls) {
    auto before = LegacyChordDetectionOperation::make(audio_);
    before->setDelegate(recorder_);
    before->cancel();
    before->start();
    // Cancelled before start(), the run makes no calls at all, not even didFinish.
    EXPECT_TRUE(recorder_->calls.empty());
    EXPECT_TRUE(before->chordResultsAtSample(1000).empty());

    for (const char* point : {"didBeginProcessing", "key"}) {
        recorder_->calls.clear();
        recorder_->cancelAt = point;
        const auto operation = run();
        // Nothing follows the cancelling callback, so didFinish does not come either. After a
        // cancellation in key, the last question before delivery, no results are kept.
        EXPECT_EQ(recorder_->calls.back(), point);
        EXPECT_TRUE(operation->results().empty());
    }
}

TEST_F(LegacyChordDetection, AMissingOrBadModelEndsTheRunWithAnError) {
    // SetUp has already pointed the variable at the template model. That path is copied and put
    // back further down, because the later runs need a working model.
    const char* saved = std::getenv("TESK_RESOURCE_PATH");
    const std::string previous = saved ? saved : "";
    const auto resources = folder_ / "resources";
    std::filesystem::create_directories(resources / "ZOLTMusicInformationRetrieval");
    ::setenv("TESK_RESOURCE_PATH", resources.c_str(), 1);

    auto operation = run();
    // The folder exists but holds no modelParameters.json. The failure comes after didBegin and
    // before requires, so the delegate is not asked and didFinish follows at once.
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"tuning", "beats", "didBegin", "didFinish"}));
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, std::int64_t(ChordModelError::unreadable));

    // The JSON breaks off inside an array. The stream is a temporary that closes at the end of
    // this statement, so the text is written out before run() reads it.
    std::ofstream(resources / "ZOLTMusicInformationRetrieval" / "modelParameters.json") << "{\"models\": [";
    recorder_->calls.clear();
    operation = run();
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, std::int64_t(ChordModelError::unreadable));
    EXPECT_EQ(recorder_->calls.back(), "didFinish");

    if (saved) {
        ::setenv("TESK_RESOURCE_PATH", previous.c_str(), 1);
    } else {
        ::unsetenv("TESK_RESOURCE_PATH");
    }
    // A tuning outside the usable range is taken as 440 Hz.
    recorder_->calls.clear();
    recorder_->tuning = 1e9;
    operation = run();
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(recorder_->calls, fullRun);

    // Audio at 8000 Hz cannot hold C8: no plan, an error, no results.
    auto slow = AudioFileInput::make(audio_, 65536, 8000.0, 1);
    ASSERT_TRUE(slow);
    // Built directly rather than through make(), to pass in the 8000 Hz input. The recorder still
    // answers 1e9, taken as 440 Hz, which puts C8 near 4186 Hz, above half the rate, 4000 Hz.
    auto narrow = std::make_shared<LegacyChordDetectionOperation>(*slow, fileRate);
    narrow->setDelegate(recorder_);
    recorder_->calls.clear();
    narrow->start();
    ASSERT_TRUE(narrow->error());
    EXPECT_EQ(narrow->error()->code, std::int64_t(LegacyChordDetectionError::unsupportedTuning));
    EXPECT_EQ(recorder_->calls.back(), "didFinish");
}

TEST(LegacyChordLabels, ModelLabelsBecomeChords) {
    // Labels count the twelve roots from C within each chord type: label = 12 * type + root + 1.
    // So 13 is type 1 on C, and 84 = 12 * 6 + 11 + 1 is type 6 on B, the last label.
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "c"}, {2, "c#"}, {13, "cm"}, {25, "cmaj7"}, {37, "cm7"}, {49, "c7"}, {61, "csus4"}, {84, "bsus2"}};
    for (const auto& [label, text] : cases) EXPECT_EQ(LegacyChordDetectionOperation::chordForLabel(label)->stringValue(), text);
    EXPECT_FALSE(LegacyChordDetectionOperation::chordForLabel(0));
    EXPECT_FALSE(LegacyChordDetectionOperation::chordForLabel(85));
    EXPECT_FALSE(LegacyChordDetectionOperation::make("/nonexistent/song.wav"));
}
