#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"

using namespace Tavrin;

namespace {
struct Receiver : QObject {
    std::vector<int> seen;
    std::vector<QThread*> threads;
};
}  // namespace

TEST(Observation, ValuesReachTheReceiverOnTheGuiThreadFromAnyThread) {
    Platform::Property<int> level(3);
    Receiver receiver;
    Observation observation = observe(&receiver, level, [&](const int& v) {
        receiver.seen.push_back(v);
        receiver.threads.push_back(QThread::currentThread());
    });
    EXPECT_EQ(receiver.seen, (std::vector<int>{3}));  // the value now
    level.set(4);
    EXPECT_EQ(receiver.seen, (std::vector<int>{3, 4}));  // at once on the GUI thread

    std::thread worker([&] {
        for (int v = 5; v <= 8; ++v) level.set(v);
    });
    worker.join();
    EXPECT_EQ(receiver.seen.size(), 2u);  // not before the loop turns
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.seen.size() == 6; }));
    EXPECT_EQ(receiver.seen, (std::vector<int>{3, 4, 5, 6, 7, 8}));
    for (QThread* t : receiver.threads) EXPECT_EQ(t, qApp->thread());

    observation.end();
    level.set(9);
    EXPECT_EQ(receiver.seen.size(), 6u);
}

// The receiver goes while values are on their way to it from another thread:
// none of them may reach it (AddressSanitizer reports a use after free otherwise).
TEST(Observation, NoValueReachesAReceiverThatIsGone) {
    Platform::Property<int> level(0);
    Platform::NotificationCenter center;
    auto* receiver = new Receiver();
    Observation values = observe(receiver, level, [receiver](const int& v) { receiver->seen.push_back(v); });
    int sender = 0;
    Observation notes = observe(receiver, center, "Changed", &sender,
                                [receiver](const Platform::Notification&) { receiver->seen.push_back(-1); });
    std::atomic<bool> started{false};
    std::thread worker([&] {
        for (int v = 1; v <= 2000; ++v) {
            level.set(v);
            center.post("Changed", &sender);
            if (v == 10) started = true;
        }
    });
    while (!started) std::this_thread::yield();
    QCoreApplication::processEvents();  // some arrive while it lives
    delete receiver;
    worker.join();
    QCoreApplication::processEvents();
    Platform::mainQueue().drain();
    // From the GUI thread too, after the receiver went.
    level.set(-5);
    center.post("Changed", &sender);
    EXPECT_FALSE(values.isActive());
    EXPECT_FALSE(notes.isActive());
}

TEST(Observation, TheMainQueueRunsOnTheEventLoop) {
    std::atomic<bool> ran{false};
    QThread* where = nullptr;
    std::thread worker([&] {
        Platform::mainQueue().async([&] {
            where = QThread::currentThread();
            ran = true;
        });
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }));
    EXPECT_EQ(where, qApp->thread());
}
