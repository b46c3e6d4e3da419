#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Platform/Dispatch.h"

namespace Platform {

// Time as scheduled work sees it: a monotonic clock that fires timers. The live
// clock follows the system's steady clock and fires from a thread of its own;
// the test clock stands still until a test advances it and fires on the thread
// that advances it. Code that waits takes its clock from outside (usually in a
// Scheduler), so that its tests run without sleeping.
//
// Thread-safe: any thread may read the time, schedule and cancel.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    // A point in time: how long after the clock's own epoch.
    using Instant = std::chrono::nanoseconds;
    using TimerID = std::uint64_t;
    // Called when a timer comes due, with its deadline; answers the next deadline
    // of a repeating timer, or none to end it. It runs on the clock's firing
    // thread and must only hand work over, never block.
    using Fire = std::function<std::optional<Instant>(Instant deadline)>;

    virtual ~Clock() = default;

    virtual Instant now() const = 0;

    // The building blocks of Timer, which is what callers use. A deadline that
    // has passed fires at once (the live clock) or at the next advance (the test
    // clock). After cancel() returns the timer does not fire again; a firing in
    // progress on another thread may finish.
    virtual TimerID schedule(Instant deadline, Fire fire) = 0;
    virtual void cancel(TimerID timer) = 0;
};

// The process's live clock, made on first use.
std::shared_ptr<Clock> liveClock();

// A clock that moves only when told to. advance() fires every timer that comes
// due on the way, in order of deadline (timers due at the same instant in the
// order they were scheduled), with now() at each deadline while it fires;
// timers that firing schedules within the span fire too. A timer handler that
// runs through the main queue executor runs when the test drains the queue.
class TestClock final : public Clock {
public:
    static std::shared_ptr<TestClock> make();
    ~TestClock() override;

    Instant now() const override;
    TimerID schedule(Instant deadline, Fire fire) override;
    void cancel(TimerID timer) override;

    void advance(Duration by);
    // Fires what is due now without moving time.
    void runDue() { advance(Duration::zero()); }
    // The timers waiting to fire.
    std::size_t scheduledCount() const;

private:
    TestClock();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// When and where: a clock times the work, an executor runs it.
struct Scheduler {
    std::shared_ptr<Clock> clock;
    Executor executor;

    // The live clock and the main queue, for controllers and views.
    static Scheduler main();
};

// Runs a handler through a scheduler's executor once after a delay, or at every
// interval until cancelled. A repeating timer keeps to its grid (the n-th firing
// is due n intervals after the start, whatever the handler takes); when the live
// clock falls behind by more than an interval, the firings missed are dropped,
// not made up.
//
// Cancelling, reassigning or destroying the Timer ends it: a member timer that
// is started twice leaves one timer running. After cancel() returns the handler
// does not start again; a call already running on another thread may finish.
// A timer made for a target held weakly ends at its first firing after the
// target has gone.
//
// One owner uses a Timer object; its handler may cancel or reassign it.
class [[nodiscard]] Timer {
public:
    using Duration = Clock::Duration;

    Timer() = default;
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    static Timer after(const Scheduler& scheduler, Duration delay, Task handler);
    // The first firing is one interval after the start, unless told otherwise.
    static Timer repeating(const Scheduler& scheduler, Duration interval, Task handler,
                           std::optional<Duration> firstDelay = std::nullopt);

    template <typename T>
    static Timer after(const Scheduler& scheduler, Duration delay, std::weak_ptr<T> target,
                       std::type_identity_t<std::function<void(T&)>> handler) {
        return make(scheduler, delay, std::nullopt, bindTarget(std::move(target), std::move(handler)));
    }
    template <typename T>
    static Timer repeating(const Scheduler& scheduler, Duration interval, std::weak_ptr<T> target,
                           std::type_identity_t<std::function<void(T&)>> handler,
                           std::optional<Duration> firstDelay = std::nullopt) {
        return make(scheduler, firstDelay.value_or(interval), interval, bindTarget(std::move(target), std::move(handler)));
    }

    void cancel();
    // Scheduled and not yet ended (a one-shot timer ends when it fires).
    bool isActive() const;

private:
    struct State;
    // The handler answers false to end the timer.
    using Handler = std::function<bool()>;

    template <typename T>
    static Handler bindTarget(std::weak_ptr<T> target, std::function<void(T&)> handler) {
        return [target = std::move(target), handler = std::move(handler)] {
            auto object = target.lock();
            if (!object) return false;
            handler(*object);
            return true;
        };
    }
    static Timer make(const Scheduler& scheduler, Duration delay, std::optional<Duration> interval, Handler handler);

    std::shared_ptr<State> state_;
};

}  // namespace Platform
