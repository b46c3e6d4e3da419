/*
 * Checks Timer and Scheduler, mostly on a TestClock whose time moves only when the test advances
 * it. A firing passes from the clock to the scheduler's executor: the immediate one runs it inside
 * advance, while the main queue's holds it until a drain, which leaves a gap in which it can still
 * be cancelled. A Timer owns its schedule, so cancelling, reassigning or destroying it ends the
 * firings. The last tests use the live clock and real threads, so they wait for conditions and
 * compare times and counts only within bounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"

using namespace Platform;
using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { drainMainQueue(); }
    void TearDown() override { drainMainQueue(); }

    // A new clock for each test, starting at zero, so the times seen in handlers can be compared
    // as absolute values.
    std::shared_ptr<TestClock> clock = TestClock::make();
    // Firings through onMain need an advance and then a drain; those through inline_ need only the
    // advance.
    Scheduler onMain{clock, mainQueueExecutor()};
    Scheduler inline_{clock, immediateExecutor()};
};

}  // namespace

TEST_F(ClockTest, RepeatingTimersFireOncePerIntervalOfTestTime) {
    struct Case {
        nanoseconds interval;
        nanoseconds span;
        int fired;
    };
    // fired is span over interval, rounded down: 67 ms fits 14 times into a second (938 ms), and
    // the 15th firing would be due at 1005 ms.
    const Case cases[] = {
        {8'333'333ns, 10s, 1200},  // the 120 Hz frame timer over ten seconds
        {1s, 999ms, 0},
        {1s, 1s, 1},
        {250ms, 1s, 4},
        {3ms, 10ms, 3},
        {67ms, 1s, 14},
    };
    for (const auto& c : cases) {
        auto testClock = TestClock::make();
        int fired = 0;
        Timer timer = Timer::repeating({testClock, mainQueueExecutor()}, c.interval, [&] { ++fired; });
        testClock->advance(c.span);
        drainMainQueue();
        EXPECT_EQ(fired, c.fired) << c.interval.count() << " over " << c.span.count();
        EXPECT_TRUE(timer.isActive());
        // The clock stops at the end of the span, not at the last firing: at 10 ms for the 3 ms
        // timer, which last fired at 9 ms.
        EXPECT_EQ(testClock->now(), c.span);
    }
}

TEST_F(ClockTest, FiringsKeepToTheirGridAndSeeTheirOwnTime) {
    std::vector<nanoseconds> seen;
    // The last argument delays the first firing, so the grid is 30 ms plus multiples of 100 ms.
    Timer timer = Timer::repeating(inline_, 100ms, [&] { seen.push_back(clock->now()); }, 30ms);
    clock->advance(250ms);
    clock->advance(100ms);
    // The second advance starts at 250 ms, yet the firing comes at 330 ms and not at 350 ms: the
    // grid does not shift with the advances. Each handler reads its own due time, not the end of
    // the advance.
    EXPECT_EQ(seen, (std::vector<nanoseconds>{30ms, 130ms, 230ms, 330ms}));
}

TEST_F(ClockTest, StartingTwiceLeavesOneTimer) {
    int fired = 0;
    Timer frameTimer;
    for (int start = 0; start < 2; ++start)
        frameTimer = Timer::repeating(onMain, 8'333'333ns, [&] { ++fired; });
    // Assigning the second timer ended the first; with both alive the count below would be 240.
    EXPECT_EQ(clock->scheduledCount(), 1u);
    clock->advance(1s);
    drainMainQueue();
    EXPECT_EQ(fired, 120);

    frameTimer.cancel();
    EXPECT_FALSE(frameTimer.isActive());
    EXPECT_EQ(clock->scheduledCount(), 0u);
    clock->advance(1s);
    drainMainQueue();
    EXPECT_EQ(fired, 120);
}

TEST_F(ClockTest, OneShotDelays) {
    int fired = 0;
    Timer delay = Timer::after(onMain, 1s, [&] { ++fired; });
    clock->advance(999ms);
    drainMainQueue();
    EXPECT_EQ(fired, 0);
    // The timer counts as active until it has fired, and a one-shot is inactive from then on.
    EXPECT_TRUE(delay.isActive());
    clock->advance(1ms);
    drainMainQueue();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(delay.isActive());
    clock->advance(10s);
    drainMainQueue();
    EXPECT_EQ(fired, 1);

    // A delay of zero or less is due at once, at the next advance.
    Timer now = Timer::after(onMain, -5ms, [&] { ++fired; });
    // The overdue delay needs no added time, but its handler still goes through the main queue.
    clock->runDue();
    drainMainQueue();
    EXPECT_EQ(fired, 2);
}

TEST_F(ClockTest, CancellingStopsAFiringThatIsStillQueued) {
    // The firing has reached the main queue; cancelling before the queue runs it wins.
    int fired = 0;
    Timer save = Timer::after(onMain, 1s, [&] { ++fired; });
    clock->advance(2s);
    save.cancel();
    drainMainQueue();
    EXPECT_EQ(fired, 0);

    // Reassigning (a newer edit re-arming a delayed save) cancels the older one the same way.
    std::vector<int> saved;
    Timer pending = Timer::after(onMain, 1s, [&] { saved.push_back(1); });
    clock->advance(1s);
    // The first firing is already queued. Were it only taken off the clock's schedule, it would
    // still run and saved would be {1, 2}.
    pending = Timer::after(onMain, 1s, [&] { saved.push_back(2); });
    drainMainQueue();
    clock->advance(1s);
    drainMainQueue();
    EXPECT_EQ(saved, std::vector<int>{2});

    // Dropping the timer object ends it too.
    {
        Timer dropped = Timer::repeating(onMain, 10ms, [&] { ++fired; });
    }
    clock->advance(1s);
    drainMainQueue();
    // Still 0: neither the cancelled save nor the dropped timer, which had 100 intervals in that
    // second, has counted.
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock->scheduledCount(), 0u);
}

TEST_F(ClockTest, ATimerWhoseTargetIsGoneStops) {
    struct Controller {
        int ticks = 0;
    };
    auto controller = std::make_shared<Controller>();
    // The timer does not keep its target alive; the handler receives a reference to it for the
    // length of the call.
    Timer timer = Timer::repeating<Controller>(onMain, 10ms, controller, [](Controller& c) { ++c.ticks; });
    clock->advance(50ms);
    drainMainQueue();
    EXPECT_EQ(controller->ticks, 5);

    std::weak_ptr<Controller> gone = controller;
    controller.reset();
    clock->advance(10ms);
    drainMainQueue();
    EXPECT_TRUE(gone.expired());
    // The firing due after the reset found no target, and the timer ended itself without a cancel.
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(clock->scheduledCount(), 0u);

    auto later = std::make_shared<Controller>();
    Timer once = Timer::after<Controller>(onMain, 10ms, later, [](Controller& c) { ++c.ticks; });
    clock->advance(10ms);
    drainMainQueue();
    EXPECT_EQ(later->ticks, 1);
}

TEST_F(ClockTest, HandlersMayCancelRestartOrScheduleMore) {
    // A chain of delays, each started by the one before, all within one advance.
    std::vector<nanoseconds> chain;
    Timer next;
    std::function<void()> step = [&] {
        chain.push_back(clock->now());
        // Replaces the timer whose handler is running. The new delay counts from this firing's
        // time, so the chain lands on 10, 20, 30 ms and so on within a single advance.
        if (chain.size() < 5) next = Timer::after(inline_, 10ms, step);
    };
    next = Timer::after(inline_, 10ms, step);
    clock->advance(1s);
    EXPECT_EQ(chain, (std::vector<nanoseconds>{10ms, 20ms, 30ms, 40ms, 50ms}));

    // A repeating timer that stops itself on its third firing.
    int fired = 0;
    // Declared before it is assigned because the handler refers to it.
    Timer self;
    self = Timer::repeating(onMain, 1ms, [&] {
        if (++fired == 3) self.cancel();
    });
    clock->advance(10ms);
    drainMainQueue();
    // All ten firings were queued before the drain began, so the cancel in the third also stops
    // the seven behind it.
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(clock->scheduledCount(), 0u);
}

TEST_F(ClockTest, TimersDueAtOneInstantFireInTheOrderTheyWereMade) {
    std::vector<int> order;
    std::vector<Timer> timers;
    // Even numbers are due at 10 ms and odd ones at 20 ms. Growing the vector moves the timers,
    // which must not end them.
    for (int i = 0; i < 5; ++i) timers.push_back(Timer::after(inline_, i % 2 ? 20ms : 10ms, [&order, i] { order.push_back(i); }));
    clock->advance(20ms);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 1, 3}));
}

TEST(DispatchQueueExecutor, RunsOnTheQueueAndDropsWorkAfterTheQueueIsGone) {
    // Declared outside the block so that it outlives the queue it posts to.
    Executor executor;
    std::atomic<bool> ranOnQueue{false};
    {
        DispatchQueue queue("com.quorvane.test.executor");
        executor = queue.executor();
        executor([&] { ranOnQueue = queue.isCurrent(); });
        // The queue is serial, so this returns only after the task posted before it has run.
        queue.sync([] {});
    }
    EXPECT_TRUE(ranOnQueue);
    bool ranLate = false;
    executor([&] { ranLate = true; });
    EXPECT_FALSE(ranLate);
}

TEST(LiveClock, TimersReachTheirQueueAndStopWhenCancelled) {
    drainMainQueue();
    auto clock = liveClock();
    const auto start = clock->now();
    bool fired = false;
    Timer delay = Timer::after(Scheduler::main(), 1ms, [&] { fired = true; });
    ASSERT_TRUE(mainQueue().drainUntil([&] { return fired; }));
    // Only a lower bound: a busy machine may deliver the firing late, but never early.
    EXPECT_GE(clock->now() - start, 1ms);

    int ticks = 0;
    Timer repeating = Timer::repeating(Scheduler::main(), 1ms, [&] { ++ticks; });
    ASSERT_TRUE(mainQueue().drainUntil([&] { return ticks >= 3; }));
    repeating.cancel();
    const int atCancel = ticks;
    // A delay made after the cancel fires after anything already due; nothing more arrives.
    bool marker = false;
    Timer after = Timer::after(Scheduler::main(), 5ms, [&] { marker = true; });
    ASSERT_TRUE(mainQueue().drainUntil([&] { return marker; }));
    EXPECT_EQ(ticks, atCancel);
}

TEST(LiveClock, CancellingFromAnotherThreadEndsFiringsOnTheClockThread) {
    // Timers fire one at a time on the clock's thread: once a later delay has
    // fired there, no firing of a cancelled timer can follow.
    auto scheduler = Scheduler{liveClock(), immediateExecutor()};
    // Counted on the clock's thread and read here, hence atomic.
    std::atomic<int> ticks{0};
    std::vector<Timer> timers;
    // Twenty timers at a short interval make it likely that one is firing while the cancels run.
    for (int i = 0; i < 20; ++i) timers.push_back(Timer::repeating(scheduler, 100us, [&] { ++ticks; }));
    while (ticks.load() < 100) std::this_thread::yield();
    std::thread canceller([&] {
        for (auto& t : timers) t.cancel();
    });
    canceller.join();
    const int atCancel = ticks.load();
    std::atomic<bool> marker{false};
    Timer after = Timer::after(scheduler, 1ms, [&] { marker = true; });
    while (!marker.load()) std::this_thread::yield();
    // Firings that had begun when the cancel returned may still have counted.
    EXPECT_LE(ticks.load(), atCancel + 1);
    const int settled = ticks.load();
    std::atomic<bool> second{false};
    Timer again = Timer::after(scheduler, 1ms, [&] { second = true; });
    while (!second.load()) std::this_thread::yield();
    // The first marker fired after any such straggler, so from there on the count must stand
    // exactly still.
    EXPECT_EQ(ticks.load(), settled);
}
