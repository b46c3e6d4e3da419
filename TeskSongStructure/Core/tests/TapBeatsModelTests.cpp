/*
 * Drives a TapBeatsModel through recording attempts and compares what it asks of its client. The
 * fixture's client writes each request as text into a shared log and answers at once; takeCalls()
 * drains the main queue and hands the log over. An attempt runs in a fixed order: startAttempt()
 * asks for recording, setRecording(true) reports that it runs, taps are stored at the playback
 * location, and finishRecordingAttempt() commits them. Tests that need other answers build their
 * own client and model.
 */
#include <gtest/gtest.h>

#include "RecordingEnvironment.h"
#include "TeskSongStructure/Core/TapBeatsModel.h"

using namespace TeskSongStructure;
using namespace TeskSongStructureTests;

namespace {


class TapBeats : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left by an earlier test runs first, so that issues it reports are cleared by the
        // next line and not blamed on this test.
        settle();
        clearReportedIssues();
        TapBeatsClient client;
        // The closures hold the log through their own shared pointer, so it lives as long as the
        // client does.
        auto log = calls;
        client.startRecording = [log](std::int64_t frame, Done done) { log->push_back("start " + std::to_string(frame)); done(); };
        client.stopRecording = [log](Done done) { log->push_back("stop"); done(); };
        client.commitTappedBeats = [log](std::int64_t start, std::int64_t end, std::vector<std::int64_t> taps,
                                         std::int64_t beats, Completion<void> done) {
            std::string text = "commit " + std::to_string(start) + "-" + std::to_string(end) + " [";
            for (auto t : taps) text += std::to_string(t) + " ";
            log->push_back(text + "] " + std::to_string(beats));
            done({});
        };
        DependencyValues scope;
        scope.tapBeatsClient = client;
        model = TapBeatsModel::make({500, {0, 0.5, 1}, 1000, {0, 500, 1000}, 4}, scope);
    }
    void TearDown() override { settle(); }
    std::vector<std::string> takeCalls() {
        // Requests may still be queued, so they are drained before the log is taken. The exchange
        // leaves it empty, and each expectation sees only the requests since the last take.
        settle();
        return std::exchange(*calls, {});
    }
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<TapBeatsModel> model;
};
using V = std::vector<std::string>;

TEST_F(TapBeats, StartsWithTheValuesItWasMadeWith) {
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->recordingStartLocation(), 500);
    EXPECT_EQ(model->playbackLocation(), 500);
    EXPECT_EQ(model->waveformScale(), 4.0);
    EXPECT_EQ(model->numberOfAttempts(), 0);
    EXPECT_EQ(model->existingBarPositions(), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_TRUE(model->tappedBarPositions().empty());
    // Creation clamps the beats to 1 through 22: 0 becomes 1, 30 becomes 22 and 3 stays.
    for (auto [given, stored] : {std::pair{3, 3}, {0, 1}, {30, 22}}) {
        auto made = TapBeatsModel::make({0, {}, 10, {}, given}, DependencyValues::test());
        EXPECT_EQ(made->beatsPerBar(), stored);
        EXPECT_TRUE(made->existingBarPositions().empty());
    }
}

TEST_F(TapBeats, AnAttemptCommitsTheValuesOfTheStopReport) {
    model->startAttempt();
    EXPECT_EQ(takeCalls(), (V{"start 500"}));
    EXPECT_FALSE(model->isRecording());  // only the application's report starts it
    model->setRecording(true);
    // A tap has no argument; it stores the playback location of the moment, here 620 twice and
    // later 880.
    model->setPlaybackLocation(620);
    model->recordTap();
    model->recordTap();  // the same frame twice: two entries
    model->setPlaybackLocation(880);
    model->recordTap();
    model->stopAttempt();
    EXPECT_EQ(takeCalls(), (V{"stop"}));
    model->setPlaybackLocation(900);
    // The end of the commit, 900, is the playback location at this call, while the start stays
    // 500. Playback then moves to 950 before the log is read, so a location read too late would
    // show up in the text.
    model->finishRecordingAttempt();
    model->setPlaybackLocation(950);  // after the report: not part of the commit
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->numberOfAttempts(), 1);
    EXPECT_EQ(takeCalls(), (V{"commit 500-900 [620 620 880 ] 4"}));
    // The taps stay shown until the next attempt starts.
    EXPECT_EQ(model->tappedBarLocations(), (std::vector<std::int64_t>{620, 620, 880}));
    model->startAttempt();
    EXPECT_TRUE(model->tappedBarLocations().empty());
    EXPECT_EQ(takeCalls(), (V{"start 500"}));
}

// The application's refusal stays shown until an attempt starts or a commit is taken.
TEST_F(TapBeats, ARefusedCommitIsKeptUntilTheNextAttemptOrCommit) {
    TapBeatsClient client;
    auto answers = std::make_shared<std::vector<Platform::Status>>();
    client.startRecording = [](std::int64_t, Done done) { done(); };
    client.stopRecording = [](Done done) { done(); };
    client.commitTappedBeats = [answers](std::int64_t, std::int64_t, std::vector<std::int64_t>, std::int64_t,
                                         Completion<void> done) {
        // Each commit uses up one answer, so a test must load at least as many as it commits;
        // front() needs a vector that is not empty.
        auto answer = answers->front();
        answers->erase(answers->begin());
        done(answer);
    };
    DependencyValues scope;
    scope.tapBeatsClient = client;
    auto refusing = TapBeatsModel::make({0, {}, 1000, {}, 4}, scope);
    const Platform::Error refusal("test", 7, "Bars can be tapped only in a song in x/4.");
    *answers = {refusal, {}, refusal};
    // The first commit is refused and shows the message; the second succeeds and empties it. The
    // third answer is left for the attempt below.
    for (const char* expected : {"Bars can be tapped only in a song in x/4.", ""}) {
        refusing->commitTaps(0, 500, {100}, 4);
        settle();
        EXPECT_EQ(refusing->commitRefusal(), expected);
    }
    refusing->commitTaps(0, 500, {100}, 4);
    settle();
    EXPECT_FALSE(refusing->commitRefusal().empty());
    refusing->startAttempt();
    // Checked before the queue is drained: startAttempt() itself clears the message, without
    // waiting for the client.
    EXPECT_TRUE(refusing->commitRefusal().empty());
    settle();
}

TEST_F(TapBeats, FinishingWithoutAnAttemptDoesNothing) {
    // Tapping does not depend on recording, so this tap is stored, but finishing does: it neither
    // counts an attempt nor commits.
    model->recordTap();
    model->finishRecordingAttempt();
    EXPECT_EQ(model->numberOfAttempts(), 0);
    EXPECT_EQ(model->tappedBarLocations().size(), 1u);
    EXPECT_TRUE(takeCalls().empty());
    // An attempt without taps still counts and commits an empty list.
    model->setRecording(true);
    // Drops the tap stored above, which would otherwise be committed as "500 ". Playback never
    // moved, so start and end are both 500.
    model->setTappedBarLocations({});
    model->finishRecordingAttempt();
    EXPECT_EQ(model->numberOfAttempts(), 1);
    EXPECT_EQ(takeCalls(), (V{"commit 500-500 [] 4"}));
}

TEST_F(TapBeats, BeatsPerBarIsClampedAndEqualWritesTellNobody) {
    for (auto [written, stored] : {std::pair{0, 1}, {-5, 1}, {23, 22}, {22, 22}, {3, 3}}) {
        model->setBeatsPerBar(written);
        EXPECT_EQ(model->beatsPerBar(), stored) << written;
    }
    // The loop above leaves 3 stored and playback is still at 500, so the next two writes repeat
    // current values; the write of 2 is the one that differs.
    Watch watch([&] {
        (void)model->playbackLocation();
        (void)model->beatsPerBar();
        (void)model->isRecording();
    });
    model->setPlaybackLocation(500);
    model->setBeatsPerBar(3);
    model->setBeatsPerBar(2);  // -> stored 2: a change
    settle();
    EXPECT_EQ(watch.changes, 1);
    Watch taps([&] { (void)model->tappedBarLocations(); });
    model->recordTap();
    // Arms the watch again before the second tap. Both taps are at frame 500, yet each lengthens
    // the list and so is a change.
    settle();
    model->recordTap();
    settle();
    EXPECT_EQ(taps.changes, 2);
}

TEST_F(TapBeats, TheDefaultClientReportsEachMember) {
    auto bare = TapBeatsModel::make({0, {}, 10, {}, 4}, DependencyValues::test());
    bare->beginRecording(0);
    bare->endRecording();
    // Without this, finishing would return early and the commit member would not be reached.
    bare->setRecording(true);
    bare->finishRecordingAttempt();
    settle();
    EXPECT_EQ(reportedIssues(), (V{"Unimplemented: 'TapBeatsClient.startRecording'",
                                   "Unimplemented: 'TapBeatsClient.stopRecording'",
                                   "Unimplemented: 'TapBeatsClient.commitTappedBeats'"}));
    // An unimplemented member is reported, but the model carries on and counts the attempt.
    EXPECT_EQ(bare->numberOfAttempts(), 1);
}

}  // namespace
