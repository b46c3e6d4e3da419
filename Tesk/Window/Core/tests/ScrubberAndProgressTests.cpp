/*
 * Checks the window's logic through plain calls and values, with no widget created. Where the code
 * under test calls back, a recording fake turns each call into a string in one list, so a single
 * comparison covers the calls, their arguments and their order. The progress tests also hold
 * posted tasks in a deque and run them by hand, which separates the moment a change is made from
 * the moment it is shown. The remaining tests compare returned numbers, rectangles and text with
 * values worked out by hand.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include <algorithm>
#include <deque>
#include <thread>

#include "Tesk/Window/Core/AnalysisProgress.h"
#include "Tesk/Window/Core/DropOutNote.h"
#include "Tesk/Window/Core/SongViewModes.h"
#include "Tesk/Window/Core/WaveformScrubber.h"

using namespace TeskWindow;

namespace {

// std::to_string writes six decimals, so a fraction of a quarter is logged as "0.250000" and the
// expected strings must be spelled that way.
struct RecordingDelegate : WaveformScrubberDelegate {
    std::vector<std::string> calls;
    void waveformScrubberDidSeekToPosition(double f) override { calls.push_back("seek " + std::to_string(f)); }
    void waveformScrubberDidSeekToStart() override { calls.push_back("start"); }
    void waveformScrubberDidSeekToEnd() override { calls.push_back("end"); }
    void waveformScrubberDidScrubToPosition(double f) override { calls.push_back("scrub " + std::to_string(f)); }
    void waveformScrubberDidBeginScrubbing() override { calls.push_back("begin"); }
    // Logged as "finish" because "end" already means a seek to the end of the song.
    void waveformScrubberDidEndScrubbing() override { calls.push_back("finish"); }
};

}  // namespace

TEST(ScrubberGestures, TapsClampToTheOverview) {
    RecordingDelegate delegate;
    ScrubberGestures gestures([&] { return &delegate; });
    OverviewSpan span{0, 600};
    // The return value is the marker's place in view points, while the delegate hears a fraction
    // of the span: 150 of 600 returns 150 and reports 0.25. Positions outside are clamped before
    // both, so -20 gives 0 and 900 gives 600 with fraction 1.
    EXPECT_DOUBLE_EQ(gestures.tap(-20, span), 0);
    EXPECT_DOUBLE_EQ(gestures.tap(900, span), 600);
    EXPECT_DOUBLE_EQ(gestures.tap(150, span), 150);
    gestures.tapElapsedLabel();
    gestures.tapRemainingLabel();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"seek 0.000000", "seek 1.000000", "seek 0.250000", "start",
                                                          "end"}));
}

TEST(ScrubberGestures, DragReportsBeginEveryStepThenEndAndCancelSendsNoEnd) {
    RecordingDelegate delegate;
    ScrubberGestures gestures([&] { return &delegate; });
    OverviewSpan span{0, 400};
    // The first phase sends two calls, begin and a scrub to its own position (100 / 400 = 0.25).
    // The last one scrubs to 0.75 before it finishes, so the release point is not lost.
    gestures.pan(100, PanPhase::began, span);
    gestures.pan(200, PanPhase::changed, span);
    gestures.pan(300, PanPhase::ended, span);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin", "scrub 0.250000", "scrub 0.500000", "scrub 0.750000",
                                                          "finish"}));
    delegate.calls.clear();
    gestures.pan(100, PanPhase::began, span);
    // A cancelled pan reports neither its own position, which would be 0.125, nor a finish. A
    // delegate therefore can't count on a finish for each begin.
    gestures.pan(50, PanPhase::cancelled, span);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin", "scrub 0.250000"}));

    ScrubberGestures orphan([] { return static_cast<WaveformScrubberDelegate*>(nullptr); });
    EXPECT_DOUBLE_EQ(orphan.tap(80, span), 80);  // the marker still moves
}

TEST(ScrubberSeek, FractionOfTheSongTruncatedAndKeptInRange) {
    // Half of 1001 is 500.5, and the fraction of a frame is dropped, not rounded up.
    EXPECT_EQ(frameForFraction(0.5, 1001), 500);
    // Fraction 1 yields the frame count itself, not the count minus one.
    EXPECT_EQ(frameForFraction(1.0, 44100), 44100);
    EXPECT_EQ(frameForFraction(0.0, 44100), 0);
    EXPECT_EQ(frameForFraction(1.5, 100), 100);
    // Not-a-number has no place in the range and can't be clamped into it, so the result is empty
    // and callers have to check it before seeking.
    EXPECT_EQ(frameForFraction(std::nan(""), 100), std::nullopt);
}

TEST(ScrubberTimes, WholeSecondsAndLabels) {
    // The inputs are milliseconds. What remains is 138.6 s, yet 139 is expected: elapsed and
    // remaining then add up to 200, the whole seconds of the song. Cutting the difference down to
    // 138 would break that sum.
    auto times = scrubberTimes(61900, 200500);
    EXPECT_EQ(times.elapsedSeconds, 61);
    EXPECT_EQ(times.remainingSeconds, 139);
    EXPECT_EQ(formatScrubberTime(5), "00:05");
    EXPECT_EQ(formatScrubberTime(72), "01:12");
    EXPECT_EQ(formatRemainingScrubberTime(187), "-03:07");
    // An unknown remaining time has its own text with a single minute digit, unlike the padded
    // "-03:07" for 187 = 3 * 60 + 7.
    EXPECT_EQ(formatRemainingScrubberTime(std::nullopt), "-0:00");
}

TEST(OverviewLayout, BarsSlotsAndRegionTints) {
    // A bar of 1 and a gap of 1 make a step of 2 points, so 600 points hold 300 bars and bar 2
    // starts at x = 4.
    OverviewStyle style{1, 1};
    EXPECT_EQ(overviewBarCount(1.5, style), 1u);  // narrower than two steps: one bar
    EXPECT_EQ(overviewBarCount(600, style), 300u);
    std::vector<float> values(300, 0.5f);
    auto plain = layoutOverview(600, 30, style, values, 3000, {});
    ASSERT_EQ(plain.slots.size(), 300u);
    // The slot leaves 4 points free above and below: 30 - 8 = 22. A value of 0.5 fills half of it,
    // 11 points, centred at 4 + (22 - 11) / 2 = 9.5.
    EXPECT_EQ(plain.slots[2], (OverviewRect{4, 4, 1, 22}));
    EXPECT_EQ(plain.bars[2], (OverviewRect{4, 9.5, 1, 11}));
    EXPECT_TRUE(plain.tints.empty());

    // 3000 samples over 300 bars: 10 per bar, 2 points per bar.
    std::vector<OverviewRegion> regions = {{OverviewRegionKind::bridge, 100, 50},
                                           {OverviewRegionKind::verse, 0, 100},
                                           {OverviewRegionKind::other, 0, 3000}};
    // The verse's 100 samples cover 10 bars, hence 20 points from x = 0; the bridge's 50 samples
    // cover 5 bars, 10 points from x = 20. The bridge is listed first but comes out second, so the
    // order of the input doesn't decide what is painted on top. The region of kind other spans the
    // song and yields no tint.
    auto tinted = layoutOverview(600, 30, style, values, 3000, regions);
    ASSERT_EQ(tinted.tints.size(), 2u);
    EXPECT_EQ(tinted.tints[0].kind, OverviewRegionKind::verse);  // verse under bridge
    EXPECT_EQ(tinted.tints[1].kind, OverviewRegionKind::bridge);
    EXPECT_DOUBLE_EQ(tinted.tints[0].bands[0].x, 0);
    EXPECT_DOUBLE_EQ(tinted.tints[0].bands[0].width, 20);
    EXPECT_DOUBLE_EQ(tinted.tints[1].bands[0].x, 20);
    EXPECT_DOUBLE_EQ(tinted.tints[1].bands[0].width, 10);

    // Regions end to end, many within one point: one band for the run, as
    // wide as the regions that reach beyond a point; one apart from it stays
    // apart, and overlapping ones stay two bands (the tint is odd-even).
    std::vector<OverviewRegion> dense;
    // Each of these regions is one sample long, 0.2 points wide, and together they run from sample
    // 1000 to 2000, which is x = 200 to 400.
    for (int i = 0; i < 1000; ++i) dense.push_back({OverviewRegionKind::chorus, 1000 + i, 1});
    dense.push_back({OverviewRegionKind::chorus, 2500, 100});
    dense.push_back({OverviewRegionKind::chorus, 2550, 100});
    const auto runs = layoutOverview(600, 30, style, values, 3000, dense);
    ASSERT_EQ(runs.tints.size(), 1u);
    // The bands reach 7 points past the 30 point view on both sides, from -7 to 37. The last two
    // share x = 510 to 520 and must not be merged.
    const std::vector<OverviewRect> bands = {{200, -7, 200, 44}, {500, -7, 20, 44}, {510, -7, 20, 44}};
    EXPECT_EQ(runs.tints[0].bands, bands);
    EXPECT_EQ(overviewRegionColor(OverviewRegionKind::verse), 0xe09538u);
    EXPECT_EQ(overviewRegionColor(OverviewRegionKind::other), std::nullopt);
}

namespace {
// The setters log even when the value stays the same, so repeated notifications show up in the
// log.
struct RecordingDisplay : ProgressDisplay {
    double progress_ = 0;
    std::string message_;
    bool complete_ = false;
    std::vector<std::string> log;
    double progress() const override { return progress_; }
    void setProgress(double p) override {
        progress_ = p;
        log.push_back("progress " + std::to_string(p));
    }
    std::string message() const override { return message_; }
    void setMessage(const std::string& m) override {
        message_ = m;
        log.push_back("message " + m);
    }
    bool complete() const override { return complete_; }
    void setComplete(bool c) override {
        complete_ = c;
        log.push_back(c ? "complete" : "incomplete");
    }
};
}  // namespace

TEST(MIRProgressController, ChangesReachTheDisplayOnlyThroughTheQueueInOrder) {
    // Plays the part of the display's thread: the controller only gets a function that stores
    // tasks, and nothing runs until the test drains the deque.
    std::deque<Platform::Task> queue;
    auto progress = Platform::Progress::make(10);
    auto controller = MIRProgressController::make(progress, [&](Platform::Task t) { queue.push_back(std::move(t)); });
    auto display = std::make_shared<RecordingDisplay>();
    controller->setProgressDisplay(display);
    std::thread worker([&] {
        progress->setLocalizedDescription("Detecting Beats…");
        progress->setCompletedUnitCount(5);
    });
    // The deque has no lock. Joining here makes the worker's pushes visible to this thread and
    // keeps the two from touching it at once.
    worker.join();
    EXPECT_TRUE(display->log.empty());
    // The task runs before it is popped. A task may push another one meanwhile, since push_back on
    // a deque leaves references to its elements valid, and the loop then runs that one too.
    while (!queue.empty()) {
        queue.front()();
        queue.pop_front();
    }
    EXPECT_EQ(display->log, (std::vector<std::string>{"message Detecting Beats…", "progress 0.500000"}));
    display->log.clear();
    // An empty description still has to reach the display, as it clears the old message.
    progress->setLocalizedDescription("");
    progress->setCompletedUnitCount(10);
    while (!queue.empty()) {
        queue.front()();
        queue.pop_front();
    }
    // Reaching 10 of 10 sends the full progress twice, and complete comes after both, so the
    // display is full before it is told that the work is done.
    EXPECT_EQ(display->log,
              (std::vector<std::string>{"message ", "progress 1.000000", "progress 1.000000", "complete"}));
}

TEST(MIRProgressController, AFinishedAnalysisCompletesAtOnceAndAGoneDisplayIsSkipped) {
    std::deque<Platform::Task> queue;
    auto progress = Platform::Progress::make(2);
    // The work is done before a controller exists, so no later change will announce it; completion
    // has to come from the state found when the display is attached.
    progress->setCompletedUnitCount(2);
    auto controller = MIRProgressController::make(progress, [&](Platform::Task t) { queue.push_back(std::move(t)); });
    auto display = std::make_shared<RecordingDisplay>();
    controller->setProgressDisplay(display);
    while (!queue.empty()) {
        queue.front()();
        queue.pop_front();
    }
    EXPECT_TRUE(display->complete_);

    auto running = Platform::Progress::make(4);
    auto second = MIRProgressController::make(running, [&](Platform::Task t) { queue.push_back(std::move(t)); });
    {
        // The test gives up this display at the end of the block, before the queue is drained, so
        // the tasks must cope with a display that no longer exists.
        auto gone = std::make_shared<RecordingDisplay>();
        second->setProgressDisplay(gone);
        running->setCompletedUnitCount(1);
    }
    while (!queue.empty()) {
        queue.front()();
        queue.pop_front();
    }
    // Destroying the controller has to remove its observer from the progress object, which lives
    // on. One left behind would push a task at the next change.
    second.reset();
    running->setCompletedUnitCount(2);  // no observer left behind
    EXPECT_TRUE(queue.empty());
}

TEST(TempoKeyLine, TempoWithAtMostOneFractionDigitInTheTimeSignature) {
    // The song's fields are tempo, time signature, key, then two flags: the first says that no
    // beat was found and hides tempo and signature, the second adds "(assumed)". With both set,
    // the first wins.
    struct Case {
        SongTempoKey song;
        const char* line;
    };
    const Case cases[] = {
        {{120.0, "", "C"}, "Tempo: 120, Key: C"},
        {{97.46, "4/4", "F#m"}, "Tempo: 97.5 in 4/4, Key: F#m"},
        {{80.0, "6/8", "D", false, true}, "Tempo: 80 in 6/8 (assumed), Key: D"},
        // Nothing was heard: neither a tempo nor bars, whatever the song holds.
        {{0.0, "4/4", "C", true, true}, "No beat found, Key: C"},
        {{0.0, "", "", true, false}, "No beat found"},
        // No key (drums, a click): the line names none.
        {{126.0, "3/4", ""}, "Tempo: 126 in 3/4"},
        {{104.0, "4/4", "", false, true}, "Tempo: 104 in 4/4 (assumed)"},
        {{90.0, "", ""}, "Tempo: 90"},
    };
    for (const auto& c : cases) EXPECT_EQ(tempoKeyString(c.song), c.line);
    // Rounding to one digit comes before the check for a whole number: 99.96 becomes 100.0, which
    // is written without its zero.
    EXPECT_EQ(formatTempo(99.96), "100");
}

TEST(SongViewModeMenu, ShortcutsClampingAndIdentifiers) {
    SongViewModeMenu menu(standardSongViews());
    ASSERT_EQ(menu.items().size(), 4u);
    EXPECT_EQ(menu.items()[0].shortcut, "Ctrl+1");
    EXPECT_EQ(menu.items()[3].shortcut, "Ctrl+4");
    // The result tells whether the mode changed. Mode 0 is already current, so this is false,
    // while 9 is clamped to 3 and -2 to 0, both real changes.
    EXPECT_FALSE(menu.setViewMode(0));
    EXPECT_TRUE(menu.setViewMode(9));
    EXPECT_EQ(menu.viewMode(), 3);
    EXPECT_TRUE(menu.setViewMode(-2));
    EXPECT_EQ(menu.viewMode(), 0);
    EXPECT_EQ(menu.indexOfIdentifier("structure"), 2);
    EXPECT_EQ(menu.indexOfIdentifier("nothing"), -1);
}

TEST(HeaderGeometry, ArtworkBarAndText) {
    // The arguments are width, height and the line heights of artist, title and album. The art is
    // a square as wide as the view, and the bar takes the rest: 316 - 248 = 68.
    auto layout = layoutMetadataView(248, 316, 13, 16, 13);
    EXPECT_EQ(layout.art, (HeaderRect{0, 0, 248, 248}));
    EXPECT_EQ(layout.bar, (HeaderRect{0, 248, 248, 68}));
    EXPECT_DOUBLE_EQ(layout.title.y, 248 + 27);
    EXPECT_DOUBLE_EQ(layout.artist.y + layout.artist.height, layout.title.y - 1);
    EXPECT_DOUBLE_EQ(layout.album.y, layout.title.y + 16 + 2);
    EXPECT_DOUBLE_EQ(layout.title.x, 15);
    EXPECT_DOUBLE_EQ(layout.title.width, 248 - 30);

    // Taller lines (this system's fonts) keep their spacing and stay in the bar.
    for (double line : {20.0, 24.0}) {
        // At 24 the three lines and their gaps need 20 + 1 + 24 + 2 + 20 = 67 of the bar's 68
        // points. A title fixed 27 below the bar's top would push the album's end to 27 + 24 + 2 +
        // 20 = 73, so the title has to move up.
        auto tall = layoutMetadataView(248, 316, line - 4, line, line - 4);
        EXPECT_GE(tall.artist.y, tall.bar.y) << line;
        EXPECT_LE(tall.album.y + tall.album.height, tall.bar.y + tall.bar.height) << line;
        EXPECT_DOUBLE_EQ(tall.album.y - tall.title.y, line + 2) << line;
        EXPECT_DOUBLE_EQ(tall.title.y - (tall.artist.y + tall.artist.height), 1) << line;
    }
}

// The note appears at a playing's first drop-out, with the advice the render
// thread's scheduling calls for, once; the next playing starts without it.
TEST(DropOutNote, OnceAPlayingAtItsFirstDropOut) {
    using Advice = TeskWindow::DropOutNote::Advice;
    // The counts keep growing from one playing to the next. playingBegan sets the baseline, and
    // only a count above it is a drop-out of this playing.
    TeskWindow::DropOutNote note;
    EXPECT_FALSE(note.update(4, 0)) << "no playing yet";
    note.playingBegan(4);
    EXPECT_FALSE(note.update(4, 0));
    EXPECT_FALSE(note.update(3, 0)) << "a count read before the playing";
    EXPECT_FALSE(note.advice());
    // The count passes the baseline of 4, so the note appears. With no scheduling result known, it
    // falls back to the advice about busy programs.
    EXPECT_TRUE(note.update(5, std::nullopt));
    EXPECT_EQ(note.advice(), Advice::closeBusyPrograms);
    EXPECT_FALSE(note.update(30, EPERM)) << "told once a playing";
    EXPECT_EQ(note.advice(), Advice::closeBusyPrograms);

    note.playingBegan(30);
    EXPECT_FALSE(note.advice()) << "a new playing starts without it";
    EXPECT_TRUE(note.update(31, EPERM));
    EXPECT_EQ(note.advice(), Advice::allowRealTimeScheduling);
    note.playingBegan(31);
    // A result of 0 leads to the same advice as an unknown one; EPERM, a refused permission, leads
    // to the other.
    EXPECT_TRUE(note.update(40, 0));
    EXPECT_EQ(note.advice(), Advice::closeBusyPrograms);
}
