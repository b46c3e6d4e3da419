/*
 * Tests the serial, main and operation queues, the parallel loop, groups, semaphores and progress
 * trees. Work runs on other threads, so the tests make its order certain with an empty sync, a
 * semaphore or a wait for all operations before they read results. Tasks that sync onto the main
 * queue finish only while the test thread drains it, so a test must drain before it joins them.
 * Several tests release a queue from its own work or at the end of the process, where a plain wait
 * could block forever.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"

using namespace Platform;
using namespace std::chrono_literals;

TEST(DispatchQueue, RunsTasksInOrderOnItsOwnThread) {
    DispatchQueue queue("com.quorvane.test.serial");
    // Neither this nor worker needs a lock: one thread writes them, and the test reads them only
    // after the sync below.
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            worker = std::this_thread::get_id();
        });
    }
    // An empty task behind the hundred others: when it has run, so have they.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(queue.label(), "com.quorvane.test.serial");

    // A task that syncs onto its own queue does not deadlock.
    bool inner = false;
    // The inner call runs its block in place, since the thread it would wait for is the one it is
    // on.
    queue.sync([&] { queue.sync([&] { inner = queue.isCurrent(); }); });
    EXPECT_TRUE(inner);
}

TEST(DispatchQueue, DestructionRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        DispatchQueue queue("drain");
        for (int i = 0; i < 50; ++i) queue.async([&] { ran++; });
    }
    // No sync comes before this: the destructor itself waits for all 50 tasks. The counter is
    // declared outside the block so that it outlives them.
    EXPECT_EQ(ran.load(), 50);
}

TEST(ConcurrentPerform, RunsEveryIterationOnce) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        // Built at full size because atomics cannot be moved. With n at 0 it is empty, so the loop
        // body must not be called at all.
        std::vector<std::atomic<int>> hits(n);
        concurrentPerform(n, [&](std::size_t i) { hits[i]++; });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(hits[i].load(), 1) << n << " " << i;
    }
    EXPECT_GE(activeProcessorCount(), 1u);
}

TEST(ConcurrentPerform, IterationsMayWaitOnSerialQueues) {
    // Parallel work waiting on a serial queue must not need a pool worker to progress.
    DispatchQueue assemble("com.quorvane.test.assemble");
    std::vector<int> rows;
    concurrentPerform(64, [&](std::size_t i) {
        // The serial queue takes the place of a lock around rows. Only the size is checked, since
        // iterations may arrive in any order.
        assemble.sync([&] { rows.push_back(static_cast<int>(i)); });
    });
    EXPECT_EQ(rows.size(), 64u);
}

TEST(ConcurrentPerform, NestedLoopsFinish) {
    std::atomic<int> total{0};
    // Each outer iteration blocks in a loop of its own. If waiting callers did not help with the
    // work, busy workers could all wait for one another.
    concurrentPerform(32, [&](std::size_t) { concurrentPerform(32, [&](std::size_t) { total++; }); });
    EXPECT_EQ(total.load(), 32 * 32);
}

TEST(MainQueue, RunsOnTheDrainingThreadAndWakesTheDriver) {
    std::atomic<int> wakes{0};
    mainQueue().setDriver([&] { wakes++; });
    std::thread::id ranOn;
    std::thread producer([&] { mainQueue().async([&] { ranOn = std::this_thread::get_id(); }); });
    producer.join();
    EXPECT_EQ(wakes.load(), 1);
    // The drain returns how many tasks it ran.
    EXPECT_EQ(drainMainQueue(), 1u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(mainQueue().isMainThread());
    // The driver refers to the local counter, so it must be removed before the test returns; a
    // later post would call it.
    mainQueue().setDriver(nullptr);

    // A background thread's sync call completes when the main thread drains.
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        mainQueue().sync([] {});
        done = true;
    });
    // Draining has to come before the join: the waiter cannot end until its sync has run on this
    // thread.
    EXPECT_TRUE(mainQueue().drainUntil([&] { return done.load(); }));
    waiter.join();
}

TEST(DispatchGroup, WaitsAndNotifies) {
    DispatchQueue a("a"), b("b");
    DispatchGroup group;
    std::atomic<int> ran{0};
    // Alternates between two queues, so the group has to count work across both.
    for (int i = 0; i < 20; ++i) group.async(i % 2 ? a : b, [&] { ran++; });
    std::atomic<int> seenByNotify{-1};
    DispatchSemaphore notified;
    group.notify(a, [&] {
        seenByNotify = ran.load();
        notified.signal();
    });
    group.wait();
    EXPECT_EQ(ran.load(), 20);
    // The end of wait does not mean that the notify block has run, so that block signals for
    // itself.
    ASSERT_TRUE(notified.waitFor(5s));
    EXPECT_EQ(seenByNotify.load(), 20);
}

TEST(DispatchSemaphore, CountsSignals) {
    DispatchSemaphore semaphore(2);
    semaphore.wait();
    semaphore.wait();
    // Both units are taken, so this times out. It must not use one up: the single signal below has
    // to satisfy the last wait.
    EXPECT_FALSE(semaphore.waitFor(10ms));
    std::thread t([&] { semaphore.signal(); });
    semaphore.wait();
    t.join();
}

TEST(OperationQueue, NeverRunsMoreThanItsWidth) {
    OperationQueue queue("width", 2);
    std::atomic<int> running{0}, peak{0};
    for (int i = 0; i < 12; ++i) {
        queue.addOperation([&] {
            int now = ++running;
            int seen = peak.load();
            // Raises peak to now unless another thread has already set it higher. A failed
            // exchange reloads seen, so the loop ends once seen has reached now.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
            // Keeps operations overlapping, so that the peak reaches the width: the check below
            // wants exactly 2, not merely no more than 2.
            std::this_thread::sleep_for(5ms);
            --running;
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(peak.load(), 2);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, ReusesItsThreads) {
    OperationQueue queue("reuse", 2);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 200; ++i) {
        queue.addOperation([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    // An upper bound, since one thread may happen to do all the work.
    EXPECT_LE(threads.size(), 2u);
}

TEST(OperationQueue, DependenciesOrderRuns) {
    OperationQueue queue("deps", 4);
    std::mutex mutex;
    std::vector<std::string> order;
    auto log = [&](std::string name) {
        return BlockOperation::make([&, name] {
            std::this_thread::sleep_for(2ms);
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
    };
    auto spectrogram = log("spectrogram"), tuning = log("tuning"), key = log("key"), chords = log("chords");
    // With a width of 4 all of them could start together; these links leave spectrogram, tuning,
    // key, chords as the one possible order.
    chords->addDependency(key);
    chords->addDependency(tuning);
    key->addDependency(tuning);
    tuning->addDependency(spectrogram);
    // Added in reverse so that only the dependencies can order them.
    for (auto& op : {chords, key, tuning, spectrogram}) queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"spectrogram", "tuning", "key", "chords"}));

    // A dependency on another queue works the same way.
    OperationQueue other("other", 1);
    std::atomic<bool> firstDone{false}, secondSawFirst{false};
    auto first = BlockOperation::make([&] {
        // Gives second time to start too early if the dependency did not hold it back.
        std::this_thread::sleep_for(10ms);
        firstDone = true;
    });
    auto second = BlockOperation::make([&] { secondSawFirst = firstDone.load(); });
    second->addDependency(first);
    queue.addOperation(second);
    other.addOperation(first);
    // Waiting for second is enough, as it cannot start before first has finished on the other
    // queue.
    second->waitUntilFinished();
    EXPECT_TRUE(secondSawFirst.load());
}

TEST(OperationQueue, CancelledBeforeStartNeverRunsButFinishes) {
    OperationQueue queue("cancel", 1);
    DispatchSemaphore release;
    // Takes up the only slot, so victim is certain to be still waiting when it is cancelled.
    auto blocker = queue.addOperation([&] { release.wait(); });
    std::atomic<bool> bodyRan{false}, completed{false}, dependentRan{false};
    auto victim = BlockOperation::make([&] { bodyRan = true; });
    victim->setCompletionBlock([&] { completed = true; });
    auto dependent = BlockOperation::make([&] { dependentRan = true; });
    // Freed when victim finishes, whether or not its body ran; a cancelled operation that never
    // finished would block this one for good.
    dependent->addDependency(victim);
    queue.addOperation(victim);
    queue.addOperation(dependent);
    victim->cancel();
    release.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(bodyRan.load());
    EXPECT_TRUE(completed.load());
    EXPECT_TRUE(victim->isFinished());
    EXPECT_TRUE(dependentRan.load());

    // cancelAllOperations stops what is waiting, even behind an unfinished dependency.
    DispatchSemaphore hold;
    auto slow = queue.addOperation([&] { hold.wait(); });
    std::atomic<bool> lateRan{false};
    auto late = BlockOperation::make([&] { lateRan = true; });
    late->addDependency(slow);
    queue.addOperation(late);
    queue.cancelAllOperations();
    // Cancelling only marks the running operation; its body stays in hold.wait until the signal
    // below, without which the final wait would never return.
    EXPECT_TRUE(slow->isCancelled());
    hold.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(lateRan.load());
}

TEST(Progress, ChildrenContributeTheirPendingUnits) {
    auto parent = Progress::make(10);
    auto child = Progress::make(4);
    // The whole child is worth 6 of the parent's 10 units, whatever its own total.
    parent->addChild(child, 6);
    parent->setCompletedUnitCount(2);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.2);
    child->setCompletedUnitCount(2);
    // Half the child gives 3 of its 6 units: (2 + 3) / 10.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.5);
    std::vector<double> seen;
    parent->addObserver([&](const Progress& p) { seen.push_back(p.fractionCompleted()); });
    child->setCompletedUnitCount(4);
    ASSERT_FALSE(seen.empty());
    // Observers of the parent also hear of a child's change: (2 + 6) / 10. Only the last value is
    // checked, not how many notices came.
    EXPECT_DOUBLE_EQ(seen.back(), 0.8);
    parent->incrementCompletedUnitCount(2);
    EXPECT_TRUE(parent->isFinished());

    // A total of zero gives 0 rather than a division by zero, and a count past the total, 5 of 2,
    // is held at 1.
    EXPECT_DOUBLE_EQ(Progress::make(0)->fractionCompleted(), 0.0);
    auto over = Progress::make(2);
    over->setCompletedUnitCount(5);
    EXPECT_DOUBLE_EQ(over->fractionCompleted(), 1.0);

    parent->cancel();
    // Cancelling reaches children already attached, even a completed one, and later also those
    // attached to a cancelled parent.
    EXPECT_TRUE(child->isCancelled());
    auto late = Progress::make(1);
    parent->addChild(late, 1);
    EXPECT_TRUE(late->isCancelled());
}

namespace {
// Holds its queue and lets go of it at the end of its own work.
class QueueHolder : public Operation {
public:
    std::shared_ptr<OperationQueue> queue;
    std::atomic<bool> ran{false};

protected:
    void main() override {
        ran = true;
        // May drop the last owner on the queue's own worker thread, where a destructor that waited
        // for that thread would wait for itself.
        queue.reset();
    }
};
}  // namespace

TEST(OperationQueue, MayBeReleasedByItsOwnOperation) {
    auto queue = std::make_shared<OperationQueue>("self-owned", 1);
    auto holder = std::make_shared<QueueHolder>();
    holder->queue = queue;
    std::weak_ptr<OperationQueue> weak = queue;
    queue->addOperation(holder);
    // Either this reset or the one in main is the last, depending on which thread gets there
    // first.
    queue.reset();
    holder->waitUntilFinished();
    EXPECT_TRUE(holder->ran.load());
    EXPECT_TRUE(weak.expired());
}

// A queue let go while its operation still runs and waits for the main queue
// (an analysis cancelled as its song closes at quit): the process's last call
// waits for it to end, draining the main queue meanwhile, before its statics go.
TEST(OperationQueue, AQueueReleasedOnAnotherThreadCanBeWaitedFor) {
    auto queue = std::make_unique<OperationQueue>("released", 1);
    std::atomic<bool> started{false}, finished{false};
    queue->addOperation([&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        // Blocks the worker until the test thread drains the main queue.
        mainQueue().sync([] {});
        finished = true;
    });
    while (!started) std::this_thread::sleep_for(1ms);
    OperationQueue::releaseOnAnotherThread(std::move(queue));
    // Certain, not a matter of timing: the operation needs a drain, and this thread has not
    // drained yet. It also shows that the release did not wait.
    EXPECT_FALSE(finished.load());
    EXPECT_TRUE(OperationQueue::cancelAndWaitForAllOperations(std::chrono::seconds(10)));
    EXPECT_TRUE(finished.load());
    // Nothing left: at once.
    EXPECT_TRUE(OperationQueue::cancelAndWaitForAllOperations(std::chrono::milliseconds(0)));
}

// A queue whose owner outlives the application (a song's analysis still held
// when the process ends): the last call of the process stops it as well, and
// returns once its running step has seen the cancellation and ended.
TEST(OperationQueue, EveryQueueStillAliveIsStoppedAtTheEnd) {
    OperationQueue queue("still owned", 1);
    std::atomic<bool> started{false}, sawCancel{false}, secondRan{false};
    // Declared before it is assigned because the body asks its own operation whether it has been
    // cancelled.
    std::shared_ptr<BlockOperation> running;
    running = BlockOperation::make([&] {
        started = true;
        // Bounds the loop so that a missed cancellation fails the test instead of hanging it; it
        // is longer than the 10 seconds allowed to the call below.
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (!running->isCancelled() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
        sawCancel = running->isCancelled();
    });
    queue.addOperation(running);
    queue.addOperation([&] { secondRan = true; });
    while (!started) std::this_thread::sleep_for(1ms);
    // Both the running operation and the one behind it count.
    EXPECT_EQ(queue.operationCount(), 2u);

    EXPECT_TRUE(OperationQueue::cancelAndWaitForAllOperations(std::chrono::seconds(10)));
    EXPECT_TRUE(sawCancel.load());
    EXPECT_FALSE(secondRan.load());
    EXPECT_EQ(queue.operationCount(), 0u);
    // The queue stays usable for what is added later.
    std::atomic<bool> later{false};
    queue.addOperation([&] { later = true; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(later.load());
}

TEST(DispatchQueue, MayBeReleasedByItsOwnTask) {
    auto queue = std::make_shared<DispatchQueue>("self-released");
    std::weak_ptr<DispatchQueue> weak = queue;
    DispatchSemaphore done;
    std::atomic<bool> laterRan{false};
    // Queued ahead of the task that drops the queue, so it also shows that earlier work is not
    // lost.
    queue->async([&laterRan] { laterRan = true; });
    // The pointer is read for the call before the capture moves it away, an order C++17
    // guarantees. The task then holds the only owner, and needs mutable to reset it.
    queue->async([owner = std::move(queue), &done]() mutable {
        owner.reset();  // the last owner goes away on the queue's own thread
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(std::chrono::seconds(5)));
    // The bounded poll turns an owner that is never let go into a failure rather than a hang.
    for (int i = 0; i < 1000 && !weak.expired(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(laterRan.load());
}
