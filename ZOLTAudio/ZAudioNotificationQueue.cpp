/*
 * Passes notifications from one producer to a worker thread through a fixed ring of pointers.
 * Adding one writes the slot, advances `tail` and releases the semaphore; run() takes it, advances
 * `head` and calls the block. Both counters only count up while handing over, and their remainder
 * by the ring size picks the slot. Stopping sets the `head` value at which the thread leaves, and
 * a thread stopped by its own block is joined later by the next start, stop or teardown from
 * outside.
 */
#include "ZOLTAudio/ZAudioNotificationQueue.h"

#include <atomic>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "Platform/Assert.h"

namespace ZOLTAudio {

struct ZQueueableAudioNotification {
    std::function<void()> block;
};

// A single-producer ring: the render thread writes `tail`, the worker `head`.
struct ZAudioNotificationQueue {
    explicit ZAudioNotificationQueue(unsigned capacity) : ring(capacity) {}

    // Borrowed pointers: the queue never deletes a notification, not even one it drops.
    std::vector<ZQueueableAudioNotification*> ring;
    std::atomic<std::size_t> head{0};
    std::atomic<std::size_t> tail{0};
    std::counting_semaphore<> wake{0};

    // The thread leaves once head reaches stopAt (set before stopping).
    std::atomic<std::size_t> stopAt{0};
    std::atomic<bool> stopping{false};

    std::mutex control;  // start, stop and teardown from ordinary threads
    std::thread thread;

    void run();
    void endThread(std::size_t after);
};

namespace {
// Lets stop and teardown tell that they were called from a block of this worker, where joining
// would mean waiting for itself.
thread_local ZAudioNotificationQueue* currentWorker = nullptr;
}

void ZAudioNotificationQueue::run() {
    currentWorker = this;
    for (;;) {
        wake.acquire();
        for (;;) {
            const std::size_t h = head.load(std::memory_order_relaxed);
            // Tested before the empty check, so the thread leaves at stopAt even while later
            // notifications wait. With head 3 and stopAt 5 it runs entries 3 and 4, and entry 5
            // stays for the next start.
            if (stopping.load(std::memory_order_acquire) && h >= stopAt.load(std::memory_order_relaxed)) return;
            if (h == tail.load(std::memory_order_acquire)) break;
            ZQueueableAudioNotification* notification = ring[h % ring.size()];
            // Advanced before the block runs: the slot is free for the producer, and a block that
            // stops the worker sees a `head` already past itself.
            head.store(h + 1, std::memory_order_release);
            if (notification->block) notification->block();
        }
    }
}

// Asks the thread to leave once `after` notifications have run, and waits for
// it unless this is the thread itself (which leaves when its block returns).
void ZAudioNotificationQueue::endThread(std::size_t after) {
    // Written before `stopping`, whose release store makes it visible to run().
    stopAt.store(after, std::memory_order_relaxed);
    stopping.store(true, std::memory_order_release);
    wake.release();
    if (currentWorker != this && thread.joinable()) thread.join();
}

ZQueueableAudioNotification* ZQueueableAudioNotificationCreate(std::function<void()> block) {
    return new ZQueueableAudioNotification{std::move(block)};
}

void ZQueueableAudioNotificationDestroy(ZQueueableAudioNotification* notification) { delete notification; }

ZAudioNotificationQueue* ZAudioNotificationQueueWorkerCreate(unsigned capacity) {
    PLATFORM_ASSERT(capacity > 0);
    return new ZAudioNotificationQueue(capacity);
}

void ZAudioNotificationQueueWorkerStart(ZAudioNotificationQueue* worker) {
    PLATFORM_ASSERT(currentWorker != worker);
    std::lock_guard lock(worker->control);
    if (worker->thread.joinable()) {
        if (!worker->stopping.load(std::memory_order_acquire)) return;
        worker->thread.join();  // stopped by one of its own blocks
    }
    worker->stopping.store(false, std::memory_order_relaxed);
    worker->thread = std::thread([worker] { worker->run(); });
    worker->wake.release();  // for what was handed over while stopped
}

void ZAudioNotificationQueueWorkerStop(ZAudioNotificationQueue* worker) {
    // No lock on this path: another thread may hold `control` while joining this one, and neither
    // would then get on.
    if (currentWorker == worker) {
        worker->endThread(worker->head.load(std::memory_order_relaxed));
        return;
    }
    std::lock_guard lock(worker->control);
    if (worker->thread.joinable()) worker->endThread(worker->tail.load(std::memory_order_acquire));
}

void ZAudioNotificationQueueWorkerTeardown(ZAudioNotificationQueue* worker) {
    if (currentWorker == worker) {
        // With stopAt 0 the test in run() holds for any `head`, so nothing more runs once the
        // current block returns.
        worker->endThread(0);
    } else {
        std::lock_guard lock(worker->control);
        if (worker->thread.joinable()) worker->endThread(0);
    }
    worker->head.store(worker->tail.load(std::memory_order_acquire), std::memory_order_release);
}

void ZAudioNotificationQueueWorkerDestroy(ZAudioNotificationQueue* worker) {
    if (!worker) return;
    PLATFORM_ASSERT(currentWorker != worker);
    // Also joins a thread that was stopped from its own block; destroying a joinable std::thread
    // would end the program.
    ZAudioNotificationQueueWorkerTeardown(worker);
    delete worker;
}

bool ZAudioNotificationQueueWorkerAddNotification(ZAudioNotificationQueue* worker, ZQueueableAudioNotification* notification) {
    const std::size_t t = worker->tail.load(std::memory_order_relaxed);
    // With 64 slots, tail 70 and head 6 the ring is full. The acquire pairs with the worker's
    // store of `head`, so a slot is overwritten only after its pointer was read.
    if (t - worker->head.load(std::memory_order_acquire) >= worker->ring.size()) return false;
    worker->ring[t % worker->ring.size()] = notification;
    worker->tail.store(t + 1, std::memory_order_release);
    worker->wake.release();
    return true;
}

}  // namespace ZOLTAudio
