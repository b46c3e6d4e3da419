#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "TeskAudio/AudioEngine/AudioRangeTracker.h"

using namespace TeskAudio;
using ZOLTAudio::PlayedSegment;

namespace {

struct TrackerCase {
    const char* name;
    std::function<void(AudioRangeTracker&)> feed;
    std::int64_t consume;
    std::int64_t expected;
};

class TrackerPositions : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TrackerPositions, CurrentFrameFollowsWhatWasFedAndConsumed) {
    AudioRangeTracker tracker(5);
    tracker.reset(1000);
    GetParam().feed(tracker);
    EXPECT_EQ(tracker.consumeFrames(GetParam().consume), GetParam().expected);
    EXPECT_EQ(tracker.currentSourceFrame(), GetParam().expected);
    EXPECT_EQ(tracker.publishedSourceFrame(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerPositions,
    ::testing::Values(
        TrackerCase{"AfterAResetItIsTheResetFrame", [](AudioRangeTracker&) {}, 0, 1000},
        TrackerCase{"NothingFedNothingMoves", [](AudioRangeTracker&) {}, 50, 1000},
        TrackerCase{"WithinARange", [](AudioRangeTracker& t) { t.pushRange(1000, 1512); }, 100, 1100},
        TrackerCase{"UsedUpExactlyMovesToTheNextRangesStart",
                    [](AudioRangeTracker& t) {
                        t.pushRange(1000, 1512);
                        t.pushRange(200, 700);
                    },
                    512, 200},
        TrackerCase{"PastEverythingStopsAtTheEndOfWhatWasFed",
                    [](AudioRangeTracker& t) {
                        t.pushRange(1000, 1100);
                        t.pushRange(5000, 5100);
                    },
                    1000, 5100},
        TrackerCase{"LoopWrapSplitsTheFeed",
                    [](AudioRangeTracker& t) {
                        t.pushSegment({1000, 300, 1});
                        t.pushSegment({400, 212, 1});
                    },
                    350, 450},
        TrackerCase{"ReversedGoesDown", [](AudioRangeTracker& t) { t.pushSegment({1000, 600, -1}); }, 250, 750},
        TrackerCase{"SilenceStandsStill",
                    [](AudioRangeTracker& t) {
                        t.pushHold(1000, 100);
                        t.pushRange(1000, 1200);
                    },
                    150, 1050},
        TrackerCase{"FollowOnFeedsJoinAndLeaveRoom",
                    [](AudioRangeTracker& t) {
                        for (int i = 0; i < 200; ++i) t.pushRange(1000 + i * 10, 1010 + i * 10);
                        t.pushRange(0, 50);
                    },
                    2010, 10}),
    [](const auto& info) { return info.param.name; });

// Output frames at a rate that is not a whole number carry their fraction.
TEST(AudioRangeTracker, OutputFramesCarryTheirFraction) {
    AudioRangeTracker tracker(5);
    tracker.reset(0);
    tracker.pushRange(0, 10000);
    std::int64_t frame = 0;
    for (int i = 0; i < 4; ++i) frame = tracker.consumeOutputFrames(1, 0.75);
    EXPECT_EQ(frame, 3);
    for (int i = 0; i < 400; ++i) frame = tracker.consumeOutputFrames(7, 0.75);
    EXPECT_EQ(frame, 3 + 2100);
    EXPECT_NEAR(tracker.fraction(), 0.0, 1e-9);
}

// Consuming reports the stretches it passed over in play order: the pieces of
// a loop wrap, silence that stood still, reversed frames.
TEST(AudioRangeTracker, ConsumptionReportsTheStretchesPassed) {
    AudioRangeTracker tracker(5);
    tracker.reset(1000);
    tracker.pushHold(1000, 50);
    tracker.pushSegment({1000, 300, 1});
    tracker.pushSegment({400, 500, 1});
    tracker.pushSegment({899, 100, -1});
    ZOLTAudio::PlayedSegments consumed;
    tracker.consumeFrames(40, &consumed);
    ASSERT_EQ(consumed.count, 1u);
    EXPECT_EQ(consumed.items[0], (PlayedSegment{1000, 40, 0}));
    tracker.consumeFrames(420, &consumed);
    ASSERT_EQ(consumed.count, 3u);
    EXPECT_EQ(consumed.items[0], (PlayedSegment{1000, 10, 0}));
    EXPECT_EQ(consumed.items[1], (PlayedSegment{1000, 300, 1}));
    EXPECT_EQ(consumed.items[2], (PlayedSegment{400, 110, 1}));
    // Past everything fed: only what was there.
    EXPECT_EQ(tracker.consumeOutputFrames(1000, 1.0, &consumed), 799);
    ASSERT_EQ(consumed.count, 2u);
    EXPECT_EQ(consumed.items[0], (PlayedSegment{510, 390, 1}));
    EXPECT_EQ(consumed.items[1], (PlayedSegment{899, 100, -1}));
}

// More discontinuities than the ring holds: the newest join the last stretch
// instead of overwriting unconsumed ones, so the frames still being consumed
// keep their places.
TEST(AudioRangeTracker, AFullRingKeepsWhatIsBeingConsumed) {
    AudioRangeTracker tracker(2);
    EXPECT_EQ(tracker.capacity(), AudioRangeTracker::minimumCapacity);
    tracker.reset(0);
    for (std::int64_t i = 0; i < 40; ++i) tracker.pushRange(i * 1000, i * 1000 + 10);
    EXPECT_EQ(tracker.consumeFrames(5), 5);
    EXPECT_EQ(tracker.consumeFrames(10), 1005);
}

// A reset asked for on the owner's thread is carried out by the render
// thread at its next use; meanwhile the owner reads the frame it asked for.
TEST(AudioRangeTracker, RequestedResetIsTakenOverByTheRenderThread) {
    AudioRangeTracker tracker(5);
    tracker.reset(0);
    tracker.pushRange(0, 100000);
    tracker.consumeFrames(500);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> lastSeen{0};
    std::thread render([&] {
        while (!stop.load(std::memory_order_acquire)) {
            // Read once: a reset taken between two reads would push a stretch from
            // before it.
            const std::int64_t at = tracker.currentSourceFrame();
            tracker.pushRange(at, at + 64);
            lastSeen.store(tracker.consumeFrames(64), std::memory_order_release);
        }
    });
    for (std::int64_t frame : {std::int64_t(70000), std::int64_t(12), std::int64_t(400000)}) {
        tracker.requestReset(frame);
        const std::int64_t published = tracker.publishedSourceFrame();
        EXPECT_GE(published, frame) << "never a frame from before the reset";
        EXPECT_LT(published, frame + 1000000);
    }
    // Let the render thread take the last reset over before it stops.
    // A loaded machine may not schedule it for a while, so wait by the clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lastSeen.load(std::memory_order_acquire) < 400000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    render.join();
    EXPECT_GE(tracker.currentSourceFrame(), 400000);
    EXPECT_EQ(tracker.currentSourceFrame(), lastSeen.load());
}

}  // namespace
