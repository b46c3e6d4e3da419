/*
 * Keeps timers in order of deadline, fires them from a background thread or from a test's call to
 * advance(), and builds one-shot and repeating Timers on top. Both clocks follow the same cycle:
 * take a due timer under the lock, run its callback unlocked, then lock again and put it back if
 * it named a next deadline. A Timer's callback does not call the handler directly but passes it to
 * the executor, where the cancelled and ended flags are checked once more.
 */
#include "Platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <pthread.h>

#include "Platform/Assert.h"

namespace Platform {

namespace {

using Instant = Clock::Instant;
using TimerID = Clock::TimerID;

// The timers of one clock in order of deadline, ties in order of scheduling.
// The owner locks; firing happens outside the lock, so the timer being fired
// is remembered for a cancel that arrives meanwhile.
class TimerQueue {
public:
    struct Due {
        TimerID id;
        Instant deadline;
        Clock::Fire fire;
    };

    // Ids start at 1, which leaves 0 free to mean "no timer" in firing_ and in Timer::State.
    TimerID add(Instant deadline, Clock::Fire fire) {
        const TimerID id = nextID_++;
        insert(id, deadline, std::move(fire));
        return id;
    }

    void cancel(TimerID id) {
        // A timer being fired has already left both maps, so this flag is the only way a cancel
        // can reach it; fired() reads it before putting the timer back.
        if (id == firing_) firingCancelled_ = true;
        auto key = keys_.find(id);
        if (key == keys_.end()) return;
        order_.erase(key->second);
        keys_.erase(key);
    }

    std::optional<Instant> earliest() const {
        if (order_.empty()) return std::nullopt;
        return order_.begin()->first.first;
    }

    // Takes the earliest timer due at or before `limit`.
    std::optional<Due> popDue(Instant limit) {
        if (order_.empty() || order_.begin()->first.first > limit) return std::nullopt;
        auto first = order_.begin();
        Due due{first->second.id, first->first.first, std::move(first->second.fire)};
        keys_.erase(due.id);
        order_.erase(first);
        firing_ = due.id;
        firingCancelled_ = false;
        return due;
    }

    // Puts a fired timer back when it asked to go on and was not cancelled meanwhile.
    void fired(Due due, std::optional<Instant> next) {
        // The timer keeps its id, so the caller can still cancel it, but takes a new sequence
        // number and so goes behind timers already waiting for the same instant.
        if (next && !firingCancelled_) insert(due.id, *next, std::move(due.fire));
        firing_ = 0;
    }

    std::size_t size() const { return order_.size(); }

private:
    using Key = std::pair<Instant, std::uint64_t>;
    struct Entry {
        TimerID id;
        Clock::Fire fire;
    };

    void insert(TimerID id, Instant deadline, Clock::Fire fire) {
        // The sequence number keeps keys unique: two timers due at 5 become (5, 0) and (5, 1) and
        // fire in that order.
        Key key{deadline, nextSequence_++};
        order_.emplace(key, Entry{id, std::move(fire)});
        keys_.emplace(id, key);
    }

    std::map<Key, Entry> order_;
    std::unordered_map<TimerID, Key> keys_;
    TimerID nextID_ = 1;
    std::uint64_t nextSequence_ = 0;
    TimerID firing_ = 0;
    bool firingCancelled_ = false;
};

class LiveClock final : public Clock {
public:
    LiveClock() : epoch_(std::chrono::steady_clock::now()), thread_([this] { run(); }) {}

    // The process's clock is never destroyed: timers may fire until exit.
    ~LiveClock() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    Instant now() const override { return std::chrono::steady_clock::now() - epoch_; }

    TimerID schedule(Instant deadline, Fire fire) override {
        TimerID id;
        {
            std::lock_guard lock(mutex_);
            id = timers_.add(deadline, std::move(fire));
        }
        // The thread may be asleep until a later deadline, or with none at all; waking it makes it
        // look at the earliest one again.
        changed_.notify_all();
        return id;
    }

    // The thread needs no wake-up here: at worst it wakes at the removed deadline, finds nothing
    // due and waits again.
    void cancel(TimerID timer) override {
        std::lock_guard lock(mutex_);
        timers_.cancel(timer);
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "Platform.clock");
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto earliest = timers_.earliest();
            if (!earliest) {
                changed_.wait(lock);
                continue;
            }
            if (*earliest > now()) {
                changed_.wait_until(lock, epoch_ + *earliest);
                continue;
            }
            auto due = timers_.popDue(now());
            if (!due) continue;
            // The callback may schedule or cancel on this same clock, which would deadlock if the
            // mutex were still held.
            lock.unlock();
            auto next = due->fire(due->deadline);
            lock.lock();
            timers_.fired(std::move(*due), next);
        }
    }

    const std::chrono::steady_clock::time_point epoch_;
    std::mutex mutex_;
    std::condition_variable changed_;
    TimerQueue timers_;
    bool stopping_ = false;
    // Declared last so that the mutex, the condition and the queue exist before run() starts using
    // them.
    std::thread thread_;
};

}  // namespace

std::shared_ptr<Clock> liveClock() {
    // Left to the end of the process on purpose (see the destructor).
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<LiveClock>());
    return *clock;
}

// ---- test clock ------------------------------------------------------------

struct TestClock::Impl {
    mutable std::mutex mutex;
    Instant now{0};
    TimerQueue timers;
};

TestClock::TestClock() : impl_(std::make_unique<Impl>()) {}
TestClock::~TestClock() = default;

std::shared_ptr<TestClock> TestClock::make() { return std::shared_ptr<TestClock>(new TestClock()); }

Clock::Instant TestClock::now() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->now;
}

Clock::TimerID TestClock::schedule(Instant deadline, Fire fire) {
    std::lock_guard lock(impl_->mutex);
    return impl_->timers.add(deadline, std::move(fire));
}

void TestClock::cancel(TimerID timer) {
    std::lock_guard lock(impl_->mutex);
    impl_->timers.cancel(timer);
}

void TestClock::advance(Duration by) {
    PLATFORM_ASSERT(by >= Duration::zero());
    std::unique_lock lock(impl_->mutex);
    const Instant target = impl_->now + by;
    // Each round looks at the queue again, so timers added by a callback within the span are
    // found. With a 10 ns repeating timer started at 0, advance(25 ns) fires at 10 and 20, leaves
    // 30 waiting and ends with now at 25.
    while (auto due = impl_->timers.popDue(target)) {
        // A deadline already in the past must not move time backwards.
        impl_->now = std::max(impl_->now, due->deadline);
        lock.unlock();
        auto next = due->fire(due->deadline);
        lock.lock();
        impl_->timers.fired(std::move(*due), next);
    }
    impl_->now = target;
}

std::size_t TestClock::scheduledCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timers.size();
}

// ---- scheduler and timers --------------------------------------------------

Scheduler Scheduler::main() { return {liveClock(), mainQueueExecutor()}; }

struct Timer::State {
    std::shared_ptr<Clock> clock;
    Executor executor;
    Handler handler;
    std::optional<Duration> interval;
    std::atomic<TimerID> id{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{false};  // a one-shot timer ran, or its target went

    // The id is still 0 if the clock fires before make() has stored it. There is then nothing to
    // cancel by id, and the ended flag alone makes the next firing stop.
    void end() {
        ended.store(true);
        if (auto timer = id.load()) clock->cancel(timer);
    }
};

Timer Timer::make(const Scheduler& scheduler, Duration delay, std::optional<Duration> interval, Handler handler) {
    PLATFORM_ASSERT(scheduler.clock && scheduler.executor && handler);
    // A zero interval would divide by zero in the catch-up step below.
    PLATFORM_ASSERT(!interval || *interval > Duration::zero());
    auto state = std::make_shared<State>();
    state->clock = scheduler.clock;
    state->executor = scheduler.executor;
    state->handler = std::move(handler);
    state->interval = interval;
    // The clock holds the timer weakly: the Timer object is its owner.
    std::weak_ptr<State> weak = state;
    auto fire = [weak](Instant deadline) -> std::optional<Instant> {
        auto state = weak.lock();
        if (!state || state->cancelled.load() || state->ended.load()) return std::nullopt;
        // The queued task holds the state strongly, so it survives the Timer. The flags are tested
        // again because a cancel may come while the task waits in the executor.
        state->executor([state] {
            if (state->cancelled.load() || state->ended.load()) return;
            const bool goOn = state->handler();
            if (!goOn || !state->interval) {
                state->end();
                // What the handler holds may hold the Timer in turn.
                state->handler = nullptr;
            }
        });
        if (!state->interval) return std::nullopt;
        Instant next = deadline + *state->interval;
        const Instant now = state->clock->now();
        // Skips missed firings but stays on the grid. With deadline 100, interval 10 and now 137,
        // next starts at 110; (137 - 110) / 10 + 1 is 3, so it becomes 140.
        if (now > next) next += ((now - next) / *state->interval + 1) * *state->interval;
        return next;
    };
    // A negative delay counts as zero, so the timer is due at once.
    state->id.store(scheduler.clock->schedule(scheduler.clock->now() + std::max(delay, Duration::zero()), std::move(fire)));
    Timer timer;
    timer.state_ = std::move(state);
    return timer;
}

Timer Timer::after(const Scheduler& scheduler, Duration delay, Task handler) {
    return make(scheduler, delay, std::nullopt, [handler = std::move(handler)] {
        handler();
        // Without an interval the answer makes no difference: the timer ends after this one call.
        return true;
    });
}

Timer Timer::repeating(const Scheduler& scheduler, Duration interval, Task handler, std::optional<Duration> firstDelay) {
    // The grid starts at the first firing: a first delay of 0 with an interval of 10 gives 0, 10,
    // 20.
    return make(scheduler, firstDelay.value_or(interval), interval, [handler = std::move(handler)] {
        handler();
        return true;
    });
}

Timer::~Timer() { cancel(); }

// The source is left without a state, so its destructor cancels nothing.
Timer::Timer(Timer&& other) noexcept : state_(std::move(other.state_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // Replacing the pointer alone would not be enough: a task already in the executor keeps
        // the old state alive and would still run its handler.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Timer::cancel() {
    if (!state_) return;
    // Emptying state_ first makes a second cancel do nothing, while the local pointer keeps the
    // state alive to the end of this call.
    auto state = std::move(state_);
    // The clock cannot take back a handler already passed to the executor; only this flag stops
    // it.
    state->cancelled.store(true);
    if (auto timer = state->id.load()) state->clock->cancel(timer);
}

bool Timer::isActive() const { return state_ && !state_->cancelled.load() && !state_->ended.load(); }

}  // namespace Platform
