// The order of delegate calls, notifications and progress of every analysis
// operation, with and without a delegate, with either answer, and cancelled
// before and while it runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnalysisSources.h"
#include "OperationRecorder.h"
#include "ZOLTMusicInformationRetrieval/TempoAndBeatTrackingOperations.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;
using OperationTests::NotificationLog;
using OperationTests::Recorder;
using Calls = std::vector<std::string>;

namespace {

// Whether a recorder is attached at all and, if it is, which answer it gives when asked if
// processing is required.
enum class Delegate { none, yes, no };

// One row of a test's table. An empty cancelAt means the delegate never cancels. The completed and
// total counts also identify the path taken, and several tests use them to decide which results to
// expect: for the spectrogram 3 of 3 means processed, 1 of 0 skipped, and 0 of 0 never begun.
struct LifeCycle {
    const char* name;
    Delegate delegate = Delegate::yes;
    bool cancelBeforeStart = false;
    // A call at which the delegate cancels the operation.
    std::string cancelAt;
    Calls expectedCalls;
    std::int64_t expectedCompleted = 0;
    std::int64_t expectedTotal = 0;
};

// Runs the operation as the case says and checks its calls and progress.
void run(const LifeCycle& c, Platform::Operation& operation, const std::shared_ptr<Recorder>& recorder,
         const std::function<void(const std::shared_ptr<Recorder>&)>& attach, const Platform::Progress& progress) {
    recorder->answer = c.delegate != Delegate::no;
    recorder->cancelAt = c.cancelAt;
    if (c.delegate != Delegate::none) attach(recorder);
    if (c.cancelBeforeStart) operation.cancel();
    operation.start();
    EXPECT_TRUE(operation.isFinished()) << c.name;
    EXPECT_EQ(recorder->calls(), c.expectedCalls) << c.name;
    EXPECT_EQ(progress.completedUnitCount(), c.expectedCompleted) << c.name;
    EXPECT_EQ(progress.totalUnitCount(), c.expectedTotal) << c.name;
}

// The full sequence of a processed run, shared by the waveform and beat detection tests.
const Calls processingCalls = {"didBegin", "requiresProcessing", "didBeginProcessing", "didEndProcessing", "didEnd"};

}  // namespace

// The tuning frequency is requested only once processing has begun. A missing delegate counts as
// consent here, so that case processes and reports 3 of 3, whereas the waveform operation does no
// scan without one.
TEST(OperationLifeCycle, Spectrogram) {
    TemporaryFolder folder;
    const auto audio = folder / "tone.wav";
    writeWave(audio, {sine(8000, 440, 8000)}, 8000);
    const Calls processed = {"didBegin", "requiresProcessing", "didBeginProcessing", "tuningFrequency",
                             "didEndProcessing", "didEnd"};
    // Cancelling in didBeginProcessing does not shorten the sequence: the remaining calls still
    // arrive and progress still reaches 3 of 3. Only the content of the matrix shows that the work
    // was left out.
    const std::vector<LifeCycle> cases = {
        {"no delegate", Delegate::none, false, "", {}, 3, 3},
        {"processing", Delegate::yes, false, "", processed, 3, 3},
        {"not required", Delegate::no, false, "", {"didBegin", "requiresProcessing", "didEnd"}, 1, 0},
        {"cancelled before it starts", Delegate::yes, true, "", {}, 0, 0},
        {"cancelled as processing begins", Delegate::yes, false, "didBeginProcessing", processed, 3, 3},
    };
    for (const auto& c : cases) {
        auto operation = ZOLTSpectrogramOperation::initWithAudioFileAtURL(audio);
        ASSERT_TRUE(operation);
        auto recorder = std::make_shared<Recorder>();
        run(c, *operation, recorder, [&](const auto& r) { operation->setDelegate(r); }, *operation->progress());
        // 8000 samples make one block of 512 frames; a block is transformed only when
        // the operation processed and was not cancelled first.
        const auto& matrix = *operation->spectrogram()->matrixRepresentation();
        // This tells whether the matrix got its rows, not whether they were filled: the case
        // cancelled during processing has 512 rows as well.
        const bool processed = c.expectedTotal == 3;
        EXPECT_EQ(matrix.rows(), processed ? 512u : 0u) << c.name;
        float peak = 0;
        for (std::size_t i = 0; i < matrix.rows() * matrix.columns(); ++i) peak = std::max(peak, matrix.components()[i]);
        // A peak of exactly 0 is expected after a cancellation, since the rows exist but no block
        // was transformed into them.
        EXPECT_EQ(peak > 0, processed && c.cancelAt.empty()) << c.name;
    }
    Platform::drainMainQueue();
}

// Progress alone cannot tell a finished scan from a cancelled one, as both end at 3 of 3; the
// cache file on disk is what separates them.
TEST(OperationLifeCycle, Waveform) {
    TemporaryFolder folder;
    const auto audio = folder / "tone.wav";
    writeWave(audio, {sine(8000, 440, 8000)}, 8000);
    const std::vector<LifeCycle> cases = {
        {"no delegate", Delegate::none, false, "", {}, 1, 0},
        {"processing", Delegate::yes, false, "", processingCalls, 3, 3},
        {"not required", Delegate::no, false, "", {"didBegin", "requiresProcessing", "didEnd"}, 1, 0},
        {"cancelled before it starts", Delegate::yes, true, "", {}, 0, 0},
        {"cancelled as processing begins", Delegate::yes, false, "didBeginProcessing", processingCalls, 3, 3},
    };
    for (const auto& c : cases) {
        const auto cache = folder / "tone.waveform";
        // All cases share one cache path, so a file left by the previous case would satisfy the
        // existence check below.
        std::filesystem::remove(cache);
        auto operation = ZOLTWaveformOperation::initWithAudioFileAtURL(audio, cache);
        ASSERT_TRUE(operation->waveform());
        auto recorder = std::make_shared<Recorder>();
        run(c, *operation, recorder, [&](const auto& r) { operation->setDelegate(r); }, *operation->progress());
        // Only a scan that ran to its end leaves a cache file.
        const bool scanned = c.expectedTotal == 3 && c.cancelAt.empty();
        EXPECT_EQ(std::filesystem::exists(cache), scanned) << c.name;
        // The operation is released before the folder is counted, so files it holds until its
        // destruction are not mistaken for leftovers. The count is then 2 for the audio and the
        // cache, or 1 for the audio alone.
        operation.reset();
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), scanned ? 2 : 1)
            << c.name << ": no temporary file is left";
    }
    Platform::drainMainQueue();
}

namespace {

// A minimal operation that counts how often its task runs. The task captures this, so the object
// must not be copied or moved once built; the test creates it in place and shares it by pointer.
// Without a task none is set, which lets the test cover an operation that has nothing to execute.
class TestMIROperation final : public MusicInformationRetrievalOperation {
public:
    explicit TestMIROperation(bool withTask) : MusicInformationRetrievalOperation("Testing") {
        if (withTask) setExecuteMIRTask([this] { ++taskRuns; });
    }
    int taskRuns = 0;
};

}  // namespace

// Here the delegate is only asked whether processing is required; the stages are announced by
// notifications instead. Progress ends at 1 of 1 even when processing is declined, so the
// notifications and the task count have to show which path was taken.
TEST(OperationLifeCycle, MusicInformationRetrievalOperation) {
    const std::vector<std::string> all = {ZOLTMusicInformationRetrievalOperationDidBegin,
                                          ZOLTMusicInformationRetrievalOperationDidBeginProcessing,
                                          ZOLTMusicInformationRetrievalOperationDidFinishProcessing,
                                          ZOLTMusicInformationRetrievalOperationDidFinish};
    // Declined processing keeps the first and last notifications and drops the two about
    // processing.
    const std::vector<std::string> skipped = {all[0], all[3]};
    struct Case {
        LifeCycle lifeCycle;
        bool withTask;
        std::vector<std::string> notifications;
        int taskRuns;
    };
    // An operation without a task still announces processing, with a task count of 0. Cancelling
    // while the delegate is being asked comes too late to stop the task, which still runs once.
    const std::vector<Case> cases = {
        {{"no delegate", Delegate::none, false, "", {}, 1, 1}, true, all, 1},
        {{"processing", Delegate::yes, false, "", {"requiresProcessing"}, 1, 1}, true, all, 1},
        {{"not required", Delegate::no, false, "", {"requiresProcessing"}, 1, 1}, true, skipped, 0},
        {{"without a task", Delegate::yes, false, "", {"requiresProcessing"}, 1, 1}, false, all, 0},
        {{"cancelled before it starts", Delegate::yes, true, "", {}, 0, 0}, true, {}, 0},
        {{"cancelled while asked", Delegate::yes, false, "requiresProcessing", {"requiresProcessing"}, 1, 1},
         true, all, 1},
    };
    for (const auto& c : cases) {
        auto operation = std::make_shared<TestMIROperation>(c.withTask);
        // The log must exist before the operation starts, or the first notification would be
        // missed.
        NotificationLog notifications(all, static_cast<const MusicInformationRetrievalOperation*>(operation.get()));
        auto recorder = std::make_shared<Recorder>();
        run(c.lifeCycle, *operation, recorder, [&](const auto& r) { operation->setDelegate(r); },
            *operation->progress());
        EXPECT_EQ(notifications.names(), c.notifications) << c.lifeCycle.name;
        EXPECT_EQ(operation->taskRuns, c.taskRuns) << c.lifeCycle.name;
    }
}

// Beats and chord changes come from the delegate, so without one there is nothing to search and
// progress ends at 1 of 0. An empty beat list ends the operation early too: chord changes are not
// requested, and didEnd follows at once. A full search reports its result through didFindDownbeat
// and has no didEndProcessing.
TEST(OperationLifeCycle, BeatAlignment) {
    const Calls found = {"didBegin", "requiresProcessing", "beatLocations", "chordChangeLocations",
                         "didBeginProcessing", "didFindDownbeat", "didEnd"};
    struct Case {
        LifeCycle lifeCycle;
        std::vector<std::int64_t> beats;
    };
    const std::vector<std::int64_t> beats = {0, 100, 200, 300, 400, 500, 600, 700, 800};
    const std::vector<Case> cases = {
        {{"no delegate", Delegate::none, false, "", {}, 1, 0}, beats},
        {{"processing", Delegate::yes, false, "", found, 1, 1}, beats},
        {{"not required", Delegate::no, false, "", {"didBegin", "requiresProcessing", "didEnd"}, 1, 0}, beats},
        {{"no beats", Delegate::yes, false, "", {"didBegin", "requiresProcessing", "beatLocations", "didEnd"}, 1, 0},
         {}},
        {{"cancelled before it starts", Delegate::yes, true, "", {}, 0, 0}, beats},
        // Once it runs, the search does not look at the cancellation.
        {{"cancelled as processing begins", Delegate::yes, false, "didBeginProcessing", found, 1, 1}, beats},
    };
    for (const auto& c : cases) {
        auto operation = std::make_shared<BeatAlignmentOperation>();
        auto recorder = std::make_shared<Recorder>();
        recorder->beats = c.beats;
        // The chord change at 250 lies midway between the beats at 200 and 300; the expected
        // downbeat is the earlier one, 200.
        recorder->chordChanges = {250};
        run(c.lifeCycle, *operation, recorder, [&](const auto& r) { operation->setDelegate(r); },
            *operation->progress());
        // A total of 1 is set only where the search ran, so the other cases have no reported
        // downbeat to check.
        if (c.lifeCycle.expectedTotal == 1) {
            EXPECT_EQ(recorder->downbeat, 200) << c.lifeCycle.name;
            EXPECT_EQ(recorder->tatumCount, 8) << c.lifeCycle.name;
        }
    }
}

// The operation must not keep its delegate alive. The test drops its own reference during the
// beatLocations call, and after that no further call may arrive, not even didEnd, and no progress
// is counted although three beats were supplied.
TEST(OperationLifeCycle, BeatAlignmentWhoseDelegateGoesAwayAfterTheBeats) {
    auto operation = std::make_shared<BeatAlignmentOperation>();
    auto recorder = std::make_shared<Recorder>();
    recorder->beats = {0, 100, 200};
    // The log is held separately so that it can still be read after the recorder is gone.
    const auto log = recorder->log;
    recorder->onCall = [&](const std::string& name) {
        if (name == "beatLocations") recorder.reset();
    };
    operation->setDelegate(recorder);
    operation->start();
    EXPECT_EQ(log->read(), (Calls{"didBegin", "requiresProcessing", "beatLocations"}));
    EXPECT_EQ(operation->progress()->completedUnitCount(), 0);
}

// The order differs from the other operations: the question whether processing is required comes
// before didBegin, and declining it means that neither didBegin nor didEnd is sent.
TEST(OperationLifeCycle, TuningEstimation) {
    TemporaryFolder folder;
    const auto audio = folder / "tone.wav";
    writeWave(audio, {sine(22050, 440, 11025)}, 11025);
    const Calls estimated = {"requiresProcessing", "didBegin", "didEnd"};
    const std::vector<LifeCycle> cases = {
        {"no delegate", Delegate::none, false, "", {}, 1, 0},
        {"processing", Delegate::yes, false, "", estimated, 1, 1},
        {"not required", Delegate::no, false, "", {"requiresProcessing"}, 1, 0},
        {"cancelled before it starts", Delegate::yes, true, "", {}, 0, 0},
        // Once it runs, the estimate does not look at the cancellation.
        {"cancelled as it begins", Delegate::yes, false, "didBegin", estimated, 1, 1},
    };
    for (const auto& c : cases) {
        auto operation = TuningEstimationOperation::initWithAudioFileAtURL(audio);
        ASSERT_TRUE(operation);
        auto recorder = std::make_shared<Recorder>();
        run(c, *operation, recorder, [&](const auto& r) { operation->setDelegate(r); }, *operation->progress());
        // The check also covers the cases that estimate nothing, so an operation must hold a value
        // near 440 before it has run. For those cases it tests the default, not the analysis of
        // the tone.
        EXPECT_NEAR(operation->tuningEstimate(), 440.0, 1.0) << c.name;
    }
    EXPECT_FALSE(TuningEstimationOperation::initWithAudioFileAtURL(folder / "missing.wav"));
}

// Cancellation has a visible effect here, unlike in the other tables: after didBeginProcessing no
// further call comes, not even didEnd, and progress stays at 0 of 1.
TEST(OperationLifeCycle, BeatDetection) {
    TemporaryFolder folder;
    const auto audio = folder / "clicks.wav";
    std::vector<float> clicks(8000 * 6, 0.0f);
    // Clicks 4000 samples apart at 8000 Hz are half a second apart, or 120 a minute, and six
    // seconds hold twelve of them. The last begins at 44000, so its 40 samples stay well inside
    // the 48000.
    for (std::size_t n = 0; n < clicks.size(); n += 4000) {
        for (std::size_t k = 0; k < 40; ++k) clicks[n + k] = 0.8f * float(std::exp(-double(k) / 8.0));
    }
    writeWave(audio, {clicks}, 8000);
    const std::vector<LifeCycle> cases = {
        {"no delegate", Delegate::none, false, "", {}, 1, 0},
        {"processing", Delegate::yes, false, "", processingCalls, 1, 1},
        {"not required", Delegate::no, false, "", {"didBegin", "requiresProcessing", "didEnd"}, 1, 0},
        {"cancelled before it starts", Delegate::yes, true, "", {}, 0, 0},
        {"cancelled as processing begins", Delegate::yes, false, "didBeginProcessing",
         {"didBegin", "requiresProcessing", "didBeginProcessing"}, 0, 1},
    };
    for (const auto& c : cases) {
        auto operation = BeatDetectionOperation::initWithAudioFileAtURL(audio);
        ASSERT_TRUE(operation);
        auto recorder = std::make_shared<Recorder>();
        run(c, *operation, recorder, [&](const auto& r) { operation->setDelegate(r); }, *operation->progress());
        // Beats are expected only at 1 of 1. Testing both counts is necessary, because a skipped
        // run ends at 1 of 0 and a cancelled one at 0 of 1.
        EXPECT_EQ(recorder->reportedBeats.empty(), c.expectedCompleted != 1 || c.expectedTotal != 1) << c.name;
    }
    // A file that cannot be opened yields no operation at all, so the failure shows at creation
    // and not through the delegate.
    EXPECT_FALSE(BeatDetectionOperation::initWithAudioFileAtURL(folder / "missing.wav"));
}

// Files with no or almost no audio: every operation that opens them ends its life
// cycle once, with empty results.
TEST(OperationLifeCycle, VeryShortFilesEndEveryOperationOnce) {
    TemporaryFolder folder;
    // The lengths cover an empty file, files far below one block of 512 frames, and 700 frames,
    // which is one block and part of a second.
    for (std::int64_t frames : {0, 1, 10, 700}) {
        const auto audio = folder / ("short-" + std::to_string(frames) + ".wav");
        writeWave(audio, {std::vector<float>(std::size_t(frames), 0.25f), std::vector<float>(std::size_t(frames), -0.25f)},
                  44100);
        const std::string name = std::to_string(frames) + " frames";
        auto count = [](const Calls& calls, const std::string& call) { return std::count(calls.begin(), calls.end(), call); };

        {
            auto spectrogram = ZOLTSpectrogramOperation::initWithAudioFileAtURL(audio);
            ASSERT_TRUE(spectrogram) << name;
            auto recorder = std::make_shared<Recorder>();
            spectrogram->setDelegate(recorder);
            spectrogram->start();
            EXPECT_EQ(count(recorder->calls(), "didEnd"), 1) << name;
            // A partly filled block counts in full, so even a single frame gives a length of 512;
            // only the empty file gives 0.
            EXPECT_EQ(spectrogram->spectrogram()->length(), frames == 0 ? 0u : 512u) << name;
        }
        auto waveform = ZOLTWaveformOperation::initWithAudioFileAtURL(audio, folder / (name + ".waveform"));
        auto waveformRecorder = std::make_shared<Recorder>();
        waveform->setDelegate(waveformRecorder);
        waveform->start();
        EXPECT_EQ(count(waveformRecorder->calls(), "didEnd"), 1) << name;
        ASSERT_TRUE(waveform->waveform()) << name;
        // The waveform, in contrast, counts whole blocks only: 700 / 512 gives 1, and the three
        // shorter files give 0.
        EXPECT_EQ(waveform->waveform()->sampleCount(), std::uint64_t(frames / 512)) << name;

        {
            auto tuning = TuningEstimationOperation::initWithAudioFileAtURL(audio);
            ASSERT_TRUE(tuning) << name;
            auto recorder = std::make_shared<Recorder>();
            tuning->setDelegate(recorder);
            tuning->start();
            EXPECT_EQ(count(recorder->calls(), "didEnd"), 1) << name;
            // Exact equality is meant: with so little audio the estimate must stay at 440, not
            // merely land near it.
            EXPECT_EQ(tuning->tuningEstimate(), 440.0) << name;
        }
        {
            auto beats = BeatDetectionOperation::initWithAudioFileAtURL(audio);
            ASSERT_TRUE(beats) << name;
            auto recorder = std::make_shared<Recorder>();
            beats->setDelegate(recorder);
            beats->start();
            EXPECT_EQ(count(recorder->calls(), "didEnd"), 1) << name;
            EXPECT_TRUE(recorder->reportedBeats.empty()) << name;
        }
        {
            // This operation and the next run without a delegate, so only their results are
            // checked: a tactus of 0 and an empty list of beats stand for nothing found.
            auto tempo = TempoEstimationOperation::initWithAudioFileAtURL(audio, {0, 0});
            ASSERT_TRUE(tempo) << name;
            tempo->start();
            EXPECT_EQ(tempo->tactus(), 0.0) << name;
        }
        {
            auto tracking = BeatTrackingOperation::initWithAudioFileAtURL(audio, {0, 0}, 120);
            ASSERT_TRUE(tracking) << name;
            tracking->start();
            EXPECT_TRUE(tracking->beatLocations().empty()) << name;
        }
    }
    // Work still waiting on the main queue is run here, while the temporary folder exists; the
    // folder goes away when the test returns.
    Platform::drainMainQueue();
}
