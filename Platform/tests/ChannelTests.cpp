/*
 * Drives Channel<int> and MainTask from the test's own thread, which also drains the main queue. A
 * channel made without an executor answers its reads through that queue, so a test yields, checks
 * that nothing has arrived yet, drains, and then checks the result. Termination handlers run
 * inside the call that ends the channel, before any drain. The later tests tie a channel to a task
 * and check that cancelling the task closes its input. The fixture drains the shared queue around
 * each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Channel.h"
#include "Platform/Dispatch.h"
#include "Platform/MainTask.h"

using namespace Platform;

namespace {

// Both optionals are empty at a plain end and also before any answer; done is what tells the two
// apart.
struct Taken {
    std::optional<int> element;
    std::optional<Error> failure;
    bool done = false;
};

// Takes one element (or the end) from the channel, draining the main queue for it.
Taken take(const std::shared_ptr<Channel<int>>& channel) {
    // Held jointly with the callback: if the drain below times out, a late answer still writes to
    // live memory.
    auto taken = std::make_shared<Taken>();
    channel->next([taken](std::optional<int> element, std::optional<Error> failure) {
        taken->element = element;
        taken->failure = failure;
        taken->done = true;
    });
    // A timeout is reported here but does not stop the test; the caller then gets an empty
    // element, as at the end.
    EXPECT_TRUE(mainQueue().drainUntil([&] { return taken->done; }, std::chrono::seconds(5)));
    return *taken;
}

class ChannelTest : public ::testing::Test {
protected:
    // The main queue is shared by the whole process, so work left by an earlier test would
    // otherwise run inside this one.
    void SetUp() override { drainMainQueue(); }
    void TearDown() override { drainMainQueue(); }
};

using MainTaskTest = ChannelTest;

}  // namespace

TEST_F(ChannelTest, ElementsThenTheEndWithItsError) {
    auto channel = Channel<int>::make();
    int terminations = 0;
    channel->setOnTermination([&] { ++terminations; });
    for (int i = 1; i <= 3; ++i) channel->yield(i);
    channel->finish(Error("Test", 7, "port gone"));
    channel->yield(4);  // after the end: ignored
    // The handler has already run when finish returns, although three elements still wait to be
    // read.
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(channel->bufferedCount(), 3u);

    for (int i = 1; i <= 3; ++i) {
        auto t = take(channel);
        EXPECT_EQ(t.element, i);
        EXPECT_FALSE(t.failure);
    }
    // The error comes only with the end, after the buffer is used up; the three elements before it
    // carry none.
    auto end = take(channel);
    EXPECT_FALSE(end.element);
    ASSERT_TRUE(end.failure);
    EXPECT_EQ(end.failure->code, 7);
    channel->cancel();
    EXPECT_EQ(terminations, 1);  // once, whatever ends it
}

TEST_F(ChannelTest, AWaitingConsumerGetsElementsThroughItsExecutor) {
    auto channel = Channel<int>::make();
    std::vector<int> received;
    // next answers one read, so the callback calls read again to ask for the following element. It
    // reaches read and received by reference, so both must outlive any waiting callback.
    std::function<void()> read = [&] {
        channel->next([&](std::optional<int> e, std::optional<Error>) {
            if (!e) return;
            received.push_back(*e);
            read();
        });
    };
    read();
    channel->yield(1);
    EXPECT_TRUE(received.empty());  // handed over through the main queue
    drainMainQueue();
    channel->yield(2);
    channel->yield(3);
    drainMainQueue();
    // Handing over 2 starts a new read, which finds 3 in the buffer and posts another handover.
    // The second drain covers work posted during the first.
    drainMainQueue();
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    // One read is still waiting. Cancelling and draining here answers it with no element while the
    // locals it refers to are alive.
    channel->cancel();
    drainMainQueue();

    // An inline executor hands over on the producing thread.
    auto inlineChannel = Channel<int>::make(immediateExecutor());
    std::optional<int> got;
    inlineChannel->next([&](std::optional<int> e, std::optional<Error>) { got = e; });
    inlineChannel->yield(5);
    // No drain is needed: the callback ran inside yield.
    EXPECT_EQ(got, 5);
}

TEST_F(ChannelTest, CoalescedElementsDoNotPileUpWhileTheConsumerIsBusy) {
    auto channel = Channel<int>::make();
    // Negative elements stand for timing messages: one of each may wait.
    channel->setCoalescingKey([](const int& e) -> std::optional<int> {
        // The element is its own key, so -1 and -2 coalesce separately. No key means the element
        // always queues, as both 60s do.
        if (e < 0) return e;
        return std::nullopt;
    });
    for (int i = 0; i < 10000; ++i) {
        channel->yield(-1);
        channel->yield(-2);
    }
    channel->yield(60);
    channel->yield(60);
    channel->yield(-1);
    // Of 20,003 yields four elements remain: one -1, one -2 and two 60s.
    EXPECT_EQ(channel->bufferedCount(), 4u);
    // The last -1 came after the 60s, yet -1 is read first: a waiting element keeps its place when
    // another with its key arrives.
    EXPECT_EQ(take(channel).element, -1);
    EXPECT_EQ(take(channel).element, -2);
    EXPECT_EQ(take(channel).element, 60);
    // Once one has been handed over, the next of its key queues again.
    channel->yield(-1);
    // The second 60 and the new -1.
    EXPECT_EQ(channel->bufferedCount(), 2u);
}

TEST_F(ChannelTest, CancellingEndsAWaitingNextAndDropsTheBuffer) {
    auto channel = Channel<int>::make();
    bool terminated = false;
    channel->setOnTermination([&] { terminated = true; });
    // Stays empty until the callback runs, so a read that was never answered differs from one
    // answered with the end.
    std::optional<Taken> waiting;
    channel->next([&](std::optional<int> e, std::optional<Error> f) { waiting = Taken{e, f, true}; });
    channel->cancel();
    // The handler runs within cancel, while the waiting read gets its end through the main queue
    // and needs the drain below.
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(channel->isCancelled());
    drainMainQueue();
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->element);
    EXPECT_FALSE(waiting->failure);

    channel->yield(1);
    EXPECT_EQ(channel->bufferedCount(), 0u);
    // A read begun after the cancel is answered as well, with the end, instead of waiting forever.
    EXPECT_FALSE(take(channel).element);
}

TEST_F(ChannelTest, TheLastOwnerLettingGoEndsIt) {
    int terminations = 0;
    {
        auto channel = Channel<int>::make();
        channel->setOnTermination([&] { ++terminations; });
        channel->yield(1);
    }
    // The only owner left with an element unread and without finish or cancel; destruction alone
    // ran the handler.
    EXPECT_EQ(terminations, 1);
    {
        auto finished = Channel<int>::make();
        finished->setOnTermination([&] { ++terminations; });
        finished->finish();
    }
    // One more, not two: finish ran the handler, and the destruction that follows does not repeat
    // it.
    EXPECT_EQ(terminations, 2);
}

TEST_F(ChannelTest, ProducersOnSeveralThreads) {
    auto channel = Channel<int>::make();
    constexpr int producers = 4;
    constexpr int each = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([channel, p] {
            // The value carries its producer: 1203 is number 203 of producer 2, since 1203 / 500
            // is 2.
            for (int i = 0; i < each; ++i) channel->yield(p * each + i);
        });
    // The callbacks run on the draining thread alone, so these need no lock. Starting at -1 lets
    // producer 0's first element, 0, count as in order.
    std::vector<int> last(producers, -1);
    int received = 0;
    bool inOrder = true;
    std::function<void()> read = [&] {
        channel->next([&](std::optional<int> e, std::optional<Error>) {
            if (!e) return;
            const int p = *e / each;
            // Order is checked within each producer only; elements of different producers may
            // interleave freely.
            inOrder = inOrder && *e > last[p];
            last[p] = *e;
            ++received;
            read();
        });
    };
    read();
    for (auto& t : threads) t.join();
    ASSERT_TRUE(mainQueue().drainUntil([&] { return received == producers * each; }));
    EXPECT_TRUE(inOrder);
    channel->cancel();
}

TEST_F(MainTaskTest, ATaskStartsAtTheNextTurnOfTheMainQueue) {
    drainMainQueue();  // this thread is the main thread
    bool ran = false;
    // One flag checks two things: that the body ran, and that it ran on the main thread.
    auto task = MainTask::start([&](const std::shared_ptr<MainTask>&) { ran = mainQueue().isMainThread(); });
    EXPECT_FALSE(ran);
    drainMainQueue();
    EXPECT_TRUE(ran);
}

TEST_F(MainTaskTest, CancellingATaskRunsItsHandlersOnce) {
    auto task = MainTask::start([](const std::shared_ptr<MainTask>&) {});
    std::atomic<int> handled{0};
    task->onCancel([&] { ++handled; });
    task->onCancel([&] { ++handled; });
    std::thread a([&] { task->cancel(); });
    std::thread b([&] { task->cancel(); });
    a.join();
    b.join();
    EXPECT_TRUE(task->isCancelled());
    // Two handlers, once each; if both cancelling threads ran them the count would be 4.
    EXPECT_EQ(handled.load(), 2);
    task->onCancel([&] { ++handled; });  // already cancelled: at once
    EXPECT_EQ(handled.load(), 3);
}

TEST_F(MainTaskTest, ATaskReadingAChannelEndsItWhenCancelled) {
    // A listening task: reads one element at a time, busy with each until told.
    struct Listener {
        std::vector<int> handled;
        bool ended = false;
        // Stands for the end of the work on an element: calling it starts the next read.
        std::function<void()> finishElement;
    };
    struct Case {
        const char* name;
        bool cancelWhileBusy;
    };
    for (const Case c : {Case{"waiting", false}, Case{"busy with an element", true}}) {
        SCOPED_TRACE(c.name);
        auto channel = Channel<int>::make();
        bool terminated = false;
        channel->setOnTermination([&] { terminated = true; });
        auto listener = std::make_shared<Listener>();
        std::function<void(const std::shared_ptr<MainTask>&)> listen = [&, listener](const std::shared_ptr<MainTask>& task) {
            task->next<int>(channel, [&, listener, task](std::optional<int> e, std::optional<Error>) {
                if (!e) {
                    listener->ended = true;
                    return;
                }
                listener->handled.push_back(*e);
                // Holds the task, so the task lives on while its listener is busy.
                listener->finishElement = [&, task] { listen(task); };
            });
        };
        auto task = MainTask::start(listen);
        drainMainQueue();
        channel->yield(1);
        drainMainQueue();
        ASSERT_EQ(listener->handled, std::vector<int>{1});
        if (c.cancelWhileBusy) {
            // Arrives while the listener is busy, so it is buffered; the cancel drops it, and
            // handled stays at {1}.
            channel->yield(2);
            task->cancel();
            EXPECT_TRUE(terminated);  // the channel ends with the task
            // exchange empties the member before the call, so the step runs once and its hold on
            // the task ends with it.
            std::exchange(listener->finishElement, nullptr)();
        } else {
            // The listener asks for another element first, so the cancel meets a waiting read.
            std::exchange(listener->finishElement, nullptr)();
            task->cancel();
            EXPECT_TRUE(terminated);
        }
        drainMainQueue();
        EXPECT_TRUE(listener->ended);
        EXPECT_EQ(listener->handled, std::vector<int>{1});
        EXPECT_TRUE(channel->isCancelled());
    }
}

TEST_F(MainTaskTest, AChannelTiedToATaskEndsWithItEvenBeforeItsFirstTurn) {
    auto channel = Channel<int>::make();
    // Empty means the read was never answered, false that it got the element 1, true that it got
    // the end.
    std::optional<bool> sawEnd;
    auto task = MainTask::start([&, channel](const std::shared_ptr<MainTask>& t) {
        t->next<int>(channel, [&](std::optional<int> e, std::optional<Error>) { sawEnd = !e; });
    });
    // Ties the channel before the body has run; the body's own next call would come too late for
    // the cancel below.
    task->reads(channel);
    channel->yield(1);
    task->cancel();
    EXPECT_TRUE(channel->isCancelled());  // the input closes now, not at the task's turn
    drainMainQueue();
    // The first drain runs the body, whose read posts its answer; the second covers that answer.
    drainMainQueue();
    EXPECT_EQ(sawEnd, true);  // the body still runs, and its read gets the end

    // Tying a channel to a task already cancelled ends the channel at once.
    auto late = Channel<int>::make();
    task->reads(late);
    EXPECT_TRUE(late->isCancelled());
}
