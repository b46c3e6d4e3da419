#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Subscription.h"
#include "Platform/internal/ObserverList.h"

namespace Platform {

// A stream of values that observers subscribe to: the engine's side of the
// bindings that views make to controllers. Values only; a stream ends when its
// observer's subscription ends.
//
// A Signal is a recipe: each observe() starts its own observation of the source
// (a SignalSource, a Property, a notification, a timer) through the operators
// in between, and cancelling the subscription undoes all of it, so nothing runs
// for a signal nobody observes. Copying a Signal is cheap.
//
// Thread rules: values reach the observer on the thread that sends them, except
// after throttle() and observeOn(), which deliver through their executor. The
// operators keep their state under a lock, so a source may send from several
// threads; values sent at the same time from different threads may arrive in
// either order.
template <typename T>
class Signal {
public:
    using Value = T;
    using Observer = std::function<void(const T&)>;
    // Starts one observation: connects the observer to the source and answers
    // what ends the connection.
    using Start = std::function<Subscription(Observer)>;

    // A signal that never sends.
    Signal() : Signal([](Observer) { return Subscription(); }) {}
    explicit Signal(Start start) : start_(std::make_shared<const Start>(std::move(start))) {}

    Subscription observe(Observer observer) const { return (*start_)(std::move(observer)); }

    template <typename F>
    auto map(F transform) const -> Signal<std::decay_t<std::invoke_result_t<F&, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        return Signal<U>([source = *this, transform](typename Signal<U>::Observer observer) {
            return source.observe([transform, observer = std::move(observer)](const T& value) mutable {
                observer(transform(value));
            });
        });
    }

    Signal filter(std::function<bool(const T&)> include) const {
        return Signal([source = *this, include = std::move(include)](Observer observer) {
            return source.observe([include, observer = std::move(observer)](const T& value) {
                if (include(value)) observer(value);
            });
        });
    }

    // Leaves out a value equal to the one sent before it.
    Signal skipRepeats() const {
        return skipRepeats([](const T& a, const T& b) { return a == b; });
    }
    Signal skipRepeats(std::function<bool(const T&, const T&)> equal) const {
        return Signal([source = *this, equal = std::move(equal)](Observer observer) {
            struct State {
                std::mutex mutex;
                std::optional<T> last;
            };
            auto state = std::make_shared<State>();
            return source.observe([state, equal, observer = std::move(observer)](const T& value) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->last && equal(*state->last, value)) return;
                    state->last = value;
                }
                observer(value);
            });
        });
    }

    // At most one value per interval, on the scheduler's executor: a value that
    // comes when the interval since the last one sent has passed goes at once;
    // otherwise the latest of those that come within the interval goes when it
    // ends.
    Signal throttle(Clock::Duration interval, Scheduler scheduler) const;

    // Delivers every value through `executor` (for example onto the main queue),
    // in order; values still waiting there when the subscription ends are dropped.
    Signal observeOn(Executor executor) const;

    // Follows the signal made from the latest value: each value ends the
    // observation of the previous inner signal before the new one starts, so its
    // values never arrive after those of a later one.
    template <typename F>
    auto flatMapLatest(F makeSignal) const -> std::invoke_result_t<F&, const T&>;

private:
    std::shared_ptr<const Start> start_;
};

// The sending end of a signal fed by hand: every send() reaches the observers
// of signal() at that moment, synchronously on the sending thread.
template <typename T>
class SignalSource {
public:
    void send(const T& value) const { observers_->deliver(value); }

    Signal<T> signal() const {
        return Signal<T>([observers = observers_](typename Signal<T>::Observer observer) {
            return observers->add(std::move(observer));
        });
    }

private:
    std::shared_ptr<internal::ObserverList<T>> observers_ = internal::ObserverList<T>::make();
};

// The latest value of every signal, as a tuple, each time any of them sends,
// once each has sent at least one value.
template <typename... Ts>
Signal<std::tuple<Ts...>> combineLatest(const Signal<Ts>&... signals) {
    using Tuple = std::tuple<Ts...>;
    return Signal<Tuple>([signals...](typename Signal<Tuple>::Observer observer) {
        struct State {
            std::mutex mutex;
            std::tuple<std::optional<Ts>...> latest;
        };
        auto state = std::make_shared<State>();
        auto shared = std::make_shared<typename Signal<Tuple>::Observer>(std::move(observer));
        auto subscriptions = std::make_shared<std::vector<Subscription>>();
        auto connect = [&]<std::size_t... I>(std::index_sequence<I...>) {
            (subscriptions->push_back(std::get<I>(std::tie(signals...)).observe([state, shared](const auto& value) {
                std::optional<Tuple> all;
                {
                    std::lock_guard lock(state->mutex);
                    std::get<I>(state->latest) = value;
                    all = std::apply(
                        [](const auto&... latest) -> std::optional<Tuple> {
                            if ((latest.has_value() && ...)) return Tuple(*latest...);
                            return std::nullopt;
                        },
                        state->latest);
                }
                if (all) (*shared)(*all);
            })),
             ...);
        };
        connect(std::index_sequence_for<Ts...>{});
        return Subscription([subscriptions] { subscriptions->clear(); });
    });
}

// The instant of every firing of a repeating timer, delivered through the
// scheduler's executor; each observation runs a timer of its own while it lasts.
inline Signal<Clock::Instant> timerSignal(Clock::Duration interval, Scheduler scheduler) {
    return Signal<Clock::Instant>([interval, scheduler](Signal<Clock::Instant>::Observer observer) {
        auto clock = scheduler.clock;
        auto timer = std::make_shared<Timer>(
            Timer::repeating(scheduler, interval, [clock, observer = std::move(observer)] { observer(clock->now()); }));
        return Subscription([timer] { timer->cancel(); });
    });
}

// ---- operators that keep more state ------------------------------------------

template <typename T>
Signal<T> Signal<T>::throttle(Clock::Duration interval, Scheduler scheduler) const {
    return Signal([source = *this, interval, scheduler](Observer observer) {
        struct State {
            std::mutex mutex;
            std::optional<Clock::Instant> lastSent;
            std::optional<T> pending;
            Timer flush;
            bool ended = false;
        };
        auto state = std::make_shared<State>();
        auto shared = std::make_shared<Observer>(std::move(observer));
        auto upstream = std::make_shared<Subscription>(source.observe([state, shared, interval, scheduler](const T& value) {
            std::weak_ptr<State> weak = state;
            bool sendNow = false;
            {
                std::lock_guard lock(state->mutex);
                if (state->ended) return;
                const auto now = scheduler.clock->now();
                if (!state->pending && (!state->lastSent || now - *state->lastSent >= interval)) {
                    state->lastSent = now;
                    sendNow = true;
                } else if (std::exchange(state->pending, value)) {
                    return;  // the flush already waiting takes the latest
                } else {
                    // The clock fires only later, never inside schedule: safe under the lock.
                    state->flush = Timer::after(scheduler, *state->lastSent + interval - now, [weak, shared, scheduler] {
                        auto state = weak.lock();
                        if (!state) return;
                        std::optional<T> latest;
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->ended) return;
                            latest = std::exchange(state->pending, std::nullopt);
                            state->lastSent = scheduler.clock->now();
                        }
                        if (latest) (*shared)(*latest);
                    });
                }
            }
            if (!sendNow) return;
            scheduler.executor([weak, shared, value] {
                auto state = weak.lock();
                if (!state) return;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->ended) return;
                }
                (*shared)(value);
            });
        }));
        return Subscription([state, upstream] {
            upstream->cancel();
            Timer flush;
            {
                std::lock_guard lock(state->mutex);
                state->ended = true;
                flush = std::move(state->flush);
            }
            flush.cancel();
        });
    });
}

template <typename T>
Signal<T> Signal<T>::observeOn(Executor executor) const {
    return Signal([source = *this, executor = std::move(executor)](Observer observer) {
        auto live = std::make_shared<std::atomic<bool>>(true);
        auto shared = std::make_shared<Observer>(std::move(observer));
        auto upstream = std::make_shared<Subscription>(source.observe([executor, live, shared](const T& value) {
            executor([live, shared, value] {
                if (live->load()) (*shared)(value);
            });
        }));
        return Subscription([live, upstream] {
            live->store(false);
            upstream->cancel();
        });
    });
}

template <typename T>
template <typename F>
auto Signal<T>::flatMapLatest(F makeSignal) const -> std::invoke_result_t<F&, const T&> {
    using Inner = std::invoke_result_t<F&, const T&>;
    using U = typename Inner::Value;
    return Inner([source = *this, makeSignal](typename Inner::Observer observer) mutable {
        struct State {
            std::mutex mutex;
            Subscription inner;
            std::uint64_t generation = 0;
            bool ended = false;
        };
        auto state = std::make_shared<State>();
        auto shared = std::make_shared<typename Inner::Observer>(std::move(observer));
        auto upstream = std::make_shared<Subscription>(source.observe([state, shared, makeSignal](const T& value) mutable {
            Inner next = makeSignal(value);
            Subscription previous;
            std::uint64_t generation;
            {
                std::lock_guard lock(state->mutex);
                if (state->ended) return;
                generation = ++state->generation;
                previous = std::move(state->inner);
            }
            previous.cancel();
            Subscription started = next.observe([state, shared, generation](const U& innerValue) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->ended || state->generation != generation) return;
                }
                (*shared)(innerValue);
            });
            Subscription superseded;
            {
                std::lock_guard lock(state->mutex);
                if (state->ended || state->generation != generation) {
                    superseded = std::move(started);
                } else {
                    state->inner = std::move(started);
                }
            }
        }));
        return Subscription([state, upstream] {
            upstream->cancel();
            Subscription inner;
            {
                std::lock_guard lock(state->mutex);
                state->ended = true;
                inner = std::move(state->inner);
            }
        });
    });
}

}  // namespace Platform
