/*
 * Checks the power-of-two rounding, the blocking resource pool and the threaded work pool through
 * their public calls. The resource pool tests that block run a second thread: a short sleep gives
 * it time to reach the wait, an atomic carries its result, and a join comes before the final
 * check. The work pool tests queue callables and compare what waitForOutput returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ResourcePool.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ThreadedWorkPool.h"

using namespace ZOLTMIR;
using namespace std::chrono_literals;

TEST(NextPowerOfTwo, RoundsUp) {
    struct Case {
        std::int64_t n, expected;
    };
    // Only the first entry names Case; the element type of the list is deduced from it. Signed
    // inputs of zero or below give 0.
    for (auto [n, expected] : {Case{1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {65536, 65536},
                               {65537, 131072}, {0, 0}, {-1, 0}, {-12345, 0}, {std::int64_t(1) << 62, std::int64_t(1) << 62}}) {
        EXPECT_EQ(nextPowerOfTwo(n), expected) << n;
    }
    EXPECT_EQ(nextPowerOfTwo(std::uint32_t(1) << 31), std::uint32_t(1) << 31);
    EXPECT_EQ(nextPowerOfTwo(std::uint32_t(1000)), 1024u);
    // 64 is the largest power of two a signed 8-bit integer holds; 128 in the next check needs the
    // unsigned type.
    EXPECT_EQ(nextPowerOfTwo(std::int8_t(33)), 64);
    EXPECT_EQ(nextPowerOfTwo(std::uint8_t(100)), 128);
    // Unlike signed zero, unsigned zero ends the process.
    EXPECT_DEATH(nextPowerOfTwo(std::uint32_t(0)), "");
    // The next power would be 2^32, which 32 bits cannot hold.
    EXPECT_DEATH(nextPowerOfTwo((std::uint32_t(1) << 31) + 1), "");
}

TEST(ResourcePool, HandsOutFirstInFirstOut) {
    ResourcePool<char> pool(std::string("abc"));
    char first = pool.take(), second = pool.take(), third = pool.take();
    EXPECT_EQ(std::string({first, second, third}), "abc");

    // A fourth user waits until one is given back, then gets that one.
    std::atomic<char> fourth{0};
    std::thread waiter([&] { fourth = pool.take(); });
    // If the waiter starts late, the check below still passes, so a slow machine causes no false
    // failure.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fourth.load(), 0);
    pool.add(second);
    waiter.join();
    EXPECT_EQ(fourth.load(), 'b');
}

TEST(ResourcePool, ReturnedResourceGoesBehindTheFreeOnes) {
    ResourcePool<int> pool(std::vector<int>{1, 2});
    // Takes 1, leaving {2}; giving 1 back at the end makes {2, 1}.
    int seen = pool.withResource([](int value) { return value; });
    EXPECT_EQ(seen, 1);
    auto free = pool.availableSnapshot();
    EXPECT_EQ(std::vector<int>(free.begin(), free.end()), (std::vector<int>{2, 1}));
}

TEST(ResourcePool, ACallbackThatReplacesItsResourceGivesTheNewOneBack) {
    ResourcePool<std::string> pool(std::vector<std::string>{"a", "b"});
    // The callback gets a reference, so its assignment changes the very object that goes back
    // behind "b".
    const std::size_t length = pool.withResource([](std::string& resource) {
        resource = "replaced";
        return resource.size();
    });
    EXPECT_EQ(length, 8u);
    auto free = pool.availableSnapshot();
    EXPECT_EQ(std::vector<std::string>(free.begin(), free.end()), (std::vector<std::string>{"b", "replaced"}));
}

TEST(ResourcePool, EmptyPoolWaitsForAnAdd) {
    ResourcePool<int> pool;
    std::atomic<int> got{-1};
    std::thread user([&] { got = pool.withResource([](int v) { return v * 10; }); });
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(got.load(), -1);
    pool.add(4);
    user.join();
    EXPECT_EQ(got.load(), 40);
}

TEST(ThreadedWorkPool, CollectsEveryResult) {
    auto empty = ThreadedWorkPool<int>::make();
    EXPECT_TRUE(empty->waitForOutput().empty());

    auto serial = ThreadedWorkPool<int>::make([] { return 1; });
    // Captures i by value, because the work may run after the loop has moved on.
    for (int i = 0; i < 20; ++i) serial->addWork([i] { return i; });
    auto first = serial->waitForOutput();
    ASSERT_EQ(first.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(first[i], i);  // one at a time keeps the order
    // Results accumulate: the second wait returns the 20 earlier values followed by these five.
    for (int i = 20; i < 25; ++i) serial->addWork([i] { return i; });
    auto both = serial->waitForOutput();
    ASSERT_EQ(both.size(), 25u);
    EXPECT_EQ(both[24], 24);

    // A count below 1 still runs the work, one unit at a time.
    auto none = ThreadedWorkPool<int>::make([] { return 0; });
    for (int i = 0; i < 3; ++i) none->addWork([i] { return i; });
    EXPECT_EQ(none->waitForOutput(), (std::vector<int>{0, 1, 2}));

    auto parallel = ThreadedWorkPool<int>::make([] { return 4; });
    for (int i = 0; i < 100; ++i) parallel->addWork([i] { return i; });
    auto all = parallel->waitForOutput();
    // Four at a time may finish in any order; once sorted, 0 to 99 shows that no result was lost
    // or doubled.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(all[i], i);
}

TEST(ThreadedWorkPool, WorkOutlivesTheCallersReference) {
    std::atomic<bool> release{false};
    std::weak_ptr<ThreadedWorkPool<int>> weak;
    {
        auto pool = ThreadedWorkPool<int>::make([] { return 1; });
        weak = pool;
        pool->addWork([&] {
            while (!release) std::this_thread::sleep_for(1ms);
            return 7;
        });
    }
    EXPECT_FALSE(weak.expired());  // the running item holds it
    release = true;
    // The pool is let go on another thread some time after the work returns, so this polls for
    // about two seconds at least before giving up.
    for (int i = 0; i < 2000 && !weak.expired(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired());
}
