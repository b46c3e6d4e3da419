/*
 * Checks a worker that takes notifications through a queue with room for four and runs their
 * blocks on a thread of its own. The fixture creates the worker and wraps tagged blocks that log
 * their tag and thread under a mutex, so the test thread can read the log while the worker runs.
 * The tests hand blocks over before and after starts and stops, and look at what stopping, tearing
 * down and a full queue do to those still waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ZOLTAudio/ZAudioNotificationQueue.h"

using namespace ZOLTAudio;

namespace {

// A worker and notifications that record, in order, which of them ran and on
// which thread.
class NotificationWorker : public ::testing::Test {
protected:
    ZAudioNotificationQueue* worker = ZAudioNotificationQueueWorkerCreate(4);
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::vector<ZQueueableAudioNotification*> notifications;

    ~NotificationWorker() override {
        // The worker goes before its notifications: entries still queued point at them, and a
        // block still running uses this fixture.
        ZAudioNotificationQueueWorkerDestroy(worker);
        for (auto* n : notifications) ZQueueableAudioNotificationDestroy(n);
    }

    ZQueueableAudioNotification* make(int tag, std::function<void()> also = {}) {
        notifications.push_back(ZQueueableAudioNotificationCreate([this, tag, also] {
            {
                std::lock_guard lock(mutex);
                ran.push_back(tag);
                threads.push_back(std::this_thread::get_id());
            }
            // Called after the lock is released, so it may block or stop the worker without
            // holding up ranSoFar, and the tag is already logged when it starts.
            if (also) also();
        }));
        return notifications.back();
    }

    std::vector<int> ranSoFar() {
        std::lock_guard lock(mutex);
        return ran;
    }

    // Waits until `count` blocks have run, or a few seconds.
    bool waitForRuns(std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            if (ranSoFar().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(NotificationWorker, BlocksRunInOrderOnTheWorkersThread) {
    auto* first = make(1);
    auto* second = make(2);
    ZAudioNotificationQueueWorkerStart(worker);
    std::thread render([&] {
        for (int i = 0; i < 3; ++i) {
            while (!ZAudioNotificationQueueWorkerAddNotification(worker, i % 2 ? second : first)) std::this_thread::yield();
        }
    });
    // Read before the join, since a joined std::thread reports the id of no thread and the
    // comparison below would then prove nothing.
    const auto renderThread = render.get_id();
    render.join();
    ASSERT_TRUE(waitForRuns(3));
    EXPECT_EQ(ranSoFar(), (std::vector<int>{1, 2, 1}));
    std::lock_guard lock(mutex);
    for (auto id : threads) {
        EXPECT_NE(id, renderThread);
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads[0]);
    }
}

TEST_F(NotificationWorker, StopRunsWhatWasHandedOverAndLaterOnesWaitForAStart) {
    auto* a = make(1);
    auto* b = make(2);
    ASSERT_TRUE(ZAudioNotificationQueueWorkerAddNotification(worker, a));  // before any start
    ZAudioNotificationQueueWorkerStart(worker);
    ASSERT_TRUE(ZAudioNotificationQueueWorkerAddNotification(worker, b));
    // No wait follows: the stop itself must have let both blocks finish before it returns.
    ZAudioNotificationQueueWorkerStop(worker);
    EXPECT_EQ(ranSoFar(), (std::vector<int>{1, 2}));

    ASSERT_TRUE(ZAudioNotificationQueueWorkerAddNotification(worker, a));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ranSoFar().size(), 2u) << "a stopped worker runs nothing";
    ZAudioNotificationQueueWorkerStart(worker);
    ASSERT_TRUE(waitForRuns(3));
    EXPECT_EQ(ranSoFar().back(), 1);
}

TEST_F(NotificationWorker, AFullWorkerRefusesAndTeardownDropsWhatWaits) {
    auto* a = make(1);
    // Nothing drains the queue, as the worker has not been started, and the same notification
    // takes up a place each time it is added.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ZAudioNotificationQueueWorkerAddNotification(worker, a));
    EXPECT_FALSE(ZAudioNotificationQueueWorkerAddNotification(worker, a)) << "room for four";
    ZAudioNotificationQueueWorkerTeardown(worker);
    EXPECT_TRUE(ZAudioNotificationQueueWorkerAddNotification(worker, a)) << "room again after the drop";
    ZAudioNotificationQueueWorkerTeardown(worker);
    ZAudioNotificationQueueWorkerStart(worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ranSoFar().empty());
}

TEST_F(NotificationWorker, ABlockMayStopItsOwnWorker) {
    // As an end-of-stream block that stops playback does.
    std::promise<void> stopped;
    auto* stopper = make(1, [&] {
        ZAudioNotificationQueueWorkerStop(worker);
        stopped.set_value();
    });
    auto* other = make(2);
    ZAudioNotificationQueueWorkerStart(worker);
    // Handed over once, as a second set_value on the promise would throw.
    ASSERT_TRUE(ZAudioNotificationQueueWorkerAddNotification(worker, stopper));
    // A stop that waited for its own thread to end would never reach set_value; the time limit
    // turns that into a failed assertion.
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_TRUE(ZAudioNotificationQueueWorkerAddNotification(worker, other));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ranSoFar(), std::vector<int>{1});
    ZAudioNotificationQueueWorkerStart(worker);
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_EQ(ranSoFar(), (std::vector<int>{1, 2}));
}

}  // namespace
