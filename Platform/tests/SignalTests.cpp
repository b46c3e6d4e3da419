/*
 * Pushes values through signals, properties and notification signals by hand and compares the
 * exact list that comes out. In most cases a SignalSource or Property feeds a chain of operators,
 * a Recorder or a lambda appends what arrives, and delivery lasts as long as the Subscription is
 * held. Cases about time move a TestClock forward themselves, so their results do not depend on
 * real time. Cases that deliver through the main queue have to drain it before they look at the
 * results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Property.h"
#include "Platform/Signal.h"

using namespace Platform;
using namespace std::chrono_literals;

namespace {

// The observer captures this, so a recorder must stay at its address while it is subscribed. The
// subscription is declared after the vector and is therefore destroyed first, while the vector it
// writes to still exists.
template <typename T>
struct Recorder {
    std::vector<T> values;
    Subscription subscription;

    // A producer delivers its current value inside observe, before the subscription is stored.
    // Starting again replaces the held subscription and keeps the values already collected.
    void start(const Signal<T>& signal) {
        subscription = signal.observe([this](const T& v) { values.push_back(v); });
    }
};

}  // namespace

TEST(Signal, OperatorsOnAHandWorkedSequence) {
    // Repeats occur side by side (1 1, 3 3 3) and apart (the two 2s), so dropping neighbours gives
    // a different list from dropping all duplicates.
    const std::vector<int> input = {1, 1, 2, 3, 3, 3, 2, 4};
    struct Case {
        const char* name;
        std::function<Signal<int>(Signal<int>)> pipeline;
        std::vector<int> expected;
    };
    // The relation case compares halves in integer division: 1 gives 0, 2 and 3 give 1, 4 gives 2,
    // so only 1, 2 and 4 pass. Filtering out 2 first leaves 1 1 3 3 3 4, hence 1 3 4.
    const std::vector<Case> cases = {
        {"as sent", [](Signal<int> s) { return s; }, {1, 1, 2, 3, 3, 3, 2, 4}},
        {"map", [](Signal<int> s) { return s.map([](int v) { return v * 10; }); }, {10, 10, 20, 30, 30, 30, 20, 40}},
        {"filter", [](Signal<int> s) { return s.filter([](int v) { return v % 2 == 0; }); }, {2, 2, 4}},
        {"skipRepeats", [](Signal<int> s) { return s.skipRepeats(); }, {1, 2, 3, 2, 4}},
        {"filter then skipRepeats",
         [](Signal<int> s) { return s.filter([](int v) { return v != 2; }).skipRepeats(); },
         {1, 3, 4}},
        {"skipRepeats by a relation",
         [](Signal<int> s) { return s.skipRepeats([](int a, int b) { return a / 2 == b / 2; }); },
         {1, 2, 4}},
        {"map to another type",
         [](Signal<int> s) {
             // The value travels as a string of that many stars: 3 becomes three stars, then 3 + 1
             // = 4. As a string length it must not be negative.
             return s.map([](int v) { return std::string(v, '*'); }).map([](const std::string& t) { return int(t.size()) + 1; });
         },
         {2, 2, 3, 4, 4, 4, 3, 5}},
    };
    for (const auto& c : cases) {
        SignalSource<int> source;
        Recorder<int> recorder;
        recorder.start(c.pipeline(source.signal()));
        for (int v : input) source.send(v);
        EXPECT_EQ(recorder.values, c.expected) << c.name;

        // A dropped subscription stops delivery.
        recorder.subscription = {};
        source.send(99);
        EXPECT_EQ(recorder.values, c.expected) << c.name;
    }
}

TEST(Signal, EachObservationKeepsItsOwnState) {
    SignalSource<int> source;
    // The memory of the last value belongs to the observation, not to the signal. The late
    // recorder joins after two 1s and still receives the third as its first value, while the early
    // one drops it.
    auto distinct = source.signal().skipRepeats();
    Recorder<int> early, late;
    early.start(distinct);
    source.send(1);
    source.send(1);
    late.start(distinct);
    source.send(1);
    source.send(2);
    EXPECT_EQ(early.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(late.values, (std::vector<int>{1, 2}));
}

TEST(Signal, CombineLatestWaitsForEveryInput) {
    SignalSource<int> a;
    SignalSource<std::string> b;
    SignalSource<bool> c;
    Recorder<std::tuple<int, std::string>> pair;
    pair.start(combineLatest(a.signal(), b.signal()));
    Recorder<std::tuple<int, std::string, bool>> triple;
    triple.start(combineLatest(a.signal(), b.signal(), c.signal()));

    // The 1 is overwritten by 2 before b has sent anything, so it never appears in a tuple.
    a.send(1);
    a.send(2);
    EXPECT_TRUE(pair.values.empty());
    b.send("x");
    b.send("y");
    a.send(3);
    c.send(true);
    b.send("z");
    using P = std::tuple<int, std::string>;
    // The first "x" completes the pair with a = 2; after that each send gives one tuple of the
    // newest values.
    EXPECT_EQ(pair.values, (std::vector<P>{{2, "x"}, {2, "y"}, {3, "y"}, {3, "z"}}));
    using T = std::tuple<int, std::string, bool>;
    // The triple starts only with c, when a is already 3 and b is "y".
    EXPECT_EQ(triple.values, (std::vector<T>{{3, "y", true}, {3, "z", true}}));

    // The pairing of a control with a flag that follows it, as a view model binds it.
    Property<int> control(0);
    Property<bool> selected(false);
    Property<std::tuple<int, bool>> hasSelection;
    // Both producers already hold a value, so the property has (0, false) as soon as bind returns.
    // The binding must be kept in a variable, as dropping it would end the updates.
    auto binding = hasSelection.bind(combineLatest(control.producer(), selected.producer()));
    EXPECT_EQ(hasSelection.get(), std::make_tuple(0, false));
    control.set(7);
    selected.set(true);
    EXPECT_EQ(hasSelection.get(), std::make_tuple(7, true));
}

TEST(Signal, ThrottleSendsAtMostOneValuePerInterval) {
    auto clock = TestClock::make();
    SignalSource<int> source;
    // The immediate executor delivers within the call that triggers it, so the clock read in the
    // observer is the time of sending.
    std::vector<std::pair<Clock::Instant, int>> sent;
    auto subscription = source.signal().throttle(100ms, {clock, immediateExecutor()}).observe([&](int v) {
        sent.emplace_back(clock->now(), v);
    });
    // (time, value) as they come.
    const std::pair<Clock::Instant, int> arrivals[] = {{0ms, 1},   {10ms, 2},  {50ms, 3},  {150ms, 4},
                                                       {160ms, 5}, {400ms, 6}, {450ms, 7}, {460ms, 8}};
    for (const auto& [at, value] : arrivals) {
        // Advancing by the difference lets an interval that ends on the way fire first: going from
        // 50 to 150 ms sends 3 at 100 ms, before 4 arrives.
        clock->advance(at - clock->now());
        source.send(value);
    }
    // 6 opened an interval at 400 ms, so 8 replaces 7 and waits until 500 ms.
    clock->advance(1s);
    using S = std::pair<Clock::Instant, int>;
    // The first goes at once; 2 and 3 wait for the end of the interval and only 3
    // goes; 4 and 5 come within the next interval; 6 comes after a quiet spell.
    EXPECT_EQ(sent, (std::vector<S>{{0ms, 1}, {100ms, 3}, {200ms, 5}, {400ms, 6}, {500ms, 8}}));

    // Ending the observation drops the value waiting for its interval.
    source.send(9);
    // The clock is long past the last interval, so 9 went at once as the sixth entry. 10 is the
    // one that waits on the clock.
    source.send(10);
    EXPECT_EQ(clock->scheduledCount(), 1u);
    subscription.cancel();
    EXPECT_EQ(clock->scheduledCount(), 0u);
    clock->advance(1s);
    EXPECT_EQ(sent.size(), 6u);
}

TEST(Signal, ThrottleDeliversThroughItsScheduler) {
    drainMainQueue();
    auto clock = TestClock::make();
    SignalSource<int> source;
    std::vector<int> sent;
    auto subscription = source.signal().throttle(1s, {clock, mainQueueExecutor()}).observe([&](int v) { sent.push_back(v); });
    source.send(1);
    source.send(2);
    EXPECT_TRUE(sent.empty());
    drainMainQueue();
    EXPECT_EQ(sent, std::vector<int>{1});
    // Advancing the clock only hands 2 to the main queue; the drain after it makes the delivery.
    clock->advance(1s);
    drainMainQueue();
    EXPECT_EQ(sent, (std::vector<int>{1, 2}));
}

TEST(Signal, FlatMapLatestFollowsOnlyTheNewestInnerSignal) {
    // A view model follows a flag of whichever control the front document hands it.
    Property<bool> controlA(true), controlB(true);
    Property<int> front(0);  // 0: no control, 1: A, 2: B
    Recorder<bool> flags;
    flags.start(front.producer().flatMapLatest([&](int which) {
        if (which == 1) return controlA.producer();
        if (which == 2) return controlB.producer();
        return Signal<bool>();
    }));
    EXPECT_TRUE(flags.values.empty());  // no control: nothing
    front.set(1);                       // a control whose value exists arrives at once
    controlA.set(false);
    front.set(2);
    controlA.set(true);  // the earlier control is no longer followed
    controlB.set(false);
    front.set(0);  // going to none sends nothing
    controlB.set(true);
    // Choosing A gives true and its set gives false; choosing B gives true and its set gives
    // false. The sets made on A and B after they were left add nothing.
    EXPECT_EQ(flags.values, (std::vector<bool>{true, false, true, false}));

    flags.subscription = {};
    front.set(1);
    EXPECT_EQ(flags.values.size(), 4u);
}

TEST(Signal, ObserveOnHopsInOrderAndDropsWhatWaitsAfterCancel) {
    drainMainQueue();
    SignalSource<int> source;
    std::vector<int> received;
    // Only ever combined with and, so a single delivery off the main thread leaves it false for
    // good.
    bool onMain = true;
    auto subscription = source.signal().observeOn(mainQueueExecutor()).observe([&](int v) {
        received.push_back(v);
        onMain = onMain && mainQueue().isMainThread();
    });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) source.send(i);
    });
    worker.join();
    drainMainQueue();
    // This must be an ASSERT, because the loop below indexes 100 elements and would read past the
    // end of a shorter vector.
    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
    EXPECT_TRUE(onMain);

    // This value is already queued when the observation ends, and the later drain must still not
    // deliver it.
    source.send(100);
    subscription.cancel();
    drainMainQueue();
    EXPECT_EQ(received.size(), 100u);
}

TEST(Signal, TimerSignalRunsOnlyWhileObserved) {
    auto clock = TestClock::make();
    auto ticks = timerSignal(67ms, {clock, immediateExecutor()});
    EXPECT_EQ(clock->scheduledCount(), 0u);
    Recorder<Clock::Instant> spectrum;
    spectrum.start(ticks);
    clock->advance(200ms);
    // Each tick carries its due time. The third is due at 3 * 67 = 201 ms, one millisecond after
    // this point.
    EXPECT_EQ(spectrum.values, (std::vector<Clock::Instant>{67ms, 134ms}));
    clock->advance(1ms);
    EXPECT_EQ(spectrum.values.size(), 3u);
    spectrum.subscription = {};
    EXPECT_EQ(clock->scheduledCount(), 0u);
}

TEST(Signal, NotificationsAsASignal) {
    NotificationCenter center;
    int storage = 0, other = 0;
    Recorder<int> sizes;
    // The two ints serve only as addresses that tell senders apart. Name and sender must both
    // match, and a matching post has to carry a vector of int, which the map reads.
    sizes.start(center.signal("Beats", &storage).map([](const Notification& n) {
        return static_cast<int>(n.userInfoAs<std::vector<int>>()->size());
    }));
    center.post("Beats", &storage, std::vector<int>{1, 2, 3});
    center.post("Beats", &other, std::vector<int>{1});
    center.post("Tempo", &storage, std::vector<int>{1});
    center.post("Beats", &storage, std::vector<int>{});
    EXPECT_EQ(sizes.values, (std::vector<int>{3, 0}));
    sizes.subscription = {};
    center.post("Beats", &storage, std::vector<int>{1});
    EXPECT_EQ(sizes.values.size(), 2u);
}

TEST(Property, ObserversHearOldAndNewValues) {
    Property<double> volume(1.0);
    std::vector<std::pair<double, double>> changes;
    auto token = volume.observe([&](double oldValue, double newValue) { changes.emplace_back(oldValue, newValue); });
    volume.set(0.5);
    volume.set(0.5);  // every set is told, also an equal one
    volume.set(0.25);
    EXPECT_EQ(volume.get(), 0.25);
    using C = std::pair<double, double>;
    EXPECT_EQ(changes, (std::vector<C>{{1.0, 0.5}, {0.5, 0.5}, {0.5, 0.25}}));

    token = {};
    volume.set(0.0);
    EXPECT_EQ(changes.size(), 3u);
}

TEST(Property, SignalAndProducerAndBinding) {
    Property<int> frame(10);
    Recorder<int> changes, values;
    // The plain signal gives only later sets, while the producer begins with the current value, so
    // 10 appears in just one list.
    changes.start(frame.signal());
    values.start(frame.producer());
    frame.set(11);
    frame.set(12);
    EXPECT_EQ(changes.values, (std::vector<int>{11, 12}));
    EXPECT_EQ(values.values, (std::vector<int>{10, 11, 12}));

    // A property bound to a signal follows it while the binding lasts.
    SignalSource<int> ticks;
    Property<int> shown(0);
    auto binding = shown.bind(ticks.signal().map([](int v) { return v * 2; }));
    ticks.send(3);
    EXPECT_EQ(shown.get(), 6);
    binding.cancel();
    ticks.send(4);
    EXPECT_EQ(shown.get(), 6);

    // An observer may set the property again while it is told of a set.
    Property<int> clamped(0);
    // The observer hears 250, sets 100 and is told again with 100, which is not above the limit,
    // so the recursion ends.
    auto clamp = clamped.observe([&](int, int v) {
        if (v > 100) clamped.set(100);
    });
    clamped.set(250);
    EXPECT_EQ(clamped.get(), 100);
}

TEST(Property, ABindingOutlivesItsPropertySafely) {
    SignalSource<int> source;
    // Declared outside the block so that it outlives the property.
    Subscription binding;
    {
        Property<int> shortLived;
        binding = shortLived.bind(source.signal());
        source.send(1);
        EXPECT_EQ(shortLived.get(), 1);
    }
    source.send(2);  // the property is gone: nothing to set
    EXPECT_TRUE(binding.isActive());
}

TEST(Signal, SendingFromSeveralThreadsThroughTheOperators) {
    SignalSource<int> a, b;
    std::atomic<int> combined{0};
    auto steady = combineLatest(a.signal().map([](int v) { return v + 1; }), b.signal().filter([](int) { return true; }))
                      .observe([&](const std::tuple<int, int>&) { ++combined; });
    // Both inputs get a value before the threads start. The second send gives the first tuple, and
    // from then on every send gives exactly one: 1 + 4 * 1000 = 4001. Otherwise the count would
    // depend on timing.
    a.send(0);
    b.send(0);
    constexpr int threads = 4;
    constexpr int sends = 1000;
    std::atomic<bool> stop{false};
    // Adds and drops observers of the same source while the senders run, so that observing and
    // cancelling overlap with delivery.
    std::thread churn([&] {
        while (!stop.load()) {
            auto passing = a.signal().skipRepeats().observe([](int) {});
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            // Odd threads send to a and even ones to b, so two threads share each source.
            for (int i = 0; i < sends; ++i) (t % 2 ? a : b).send(i);
        });
    for (auto& s : senders) s.join();
    stop = true;
    churn.join();
    EXPECT_EQ(combined.load(), 1 + threads * sends);
}
