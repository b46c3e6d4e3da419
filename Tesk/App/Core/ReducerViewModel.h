#pragma once

// A state changed only by actions that a reducer applies, with signals before
// and after each change. Effects the reducer returns run after the change and
// may send further actions while they run. A new state equal to the old one
// (by `valuesEqual`) is not announced.
//
// Main thread only.

#include <functional>
#include <utility>
#include <vector>

#include "Platform/Signal.h"

template <typename Action>
struct Effect {
    std::function<void(const std::function<void(Action)>& send)> run;
};

template <typename State, typename Action, typename Environment>
class ViewModel {
public:
    using Reducer = std::function<std::vector<Effect<Action>>(const Environment&, State&, const Action&)>;

    ViewModel(State initial, Reducer reducer, Environment environment,
              std::function<bool(const State&, const State&)> valuesEqual =
                  [](const State& a, const State& b) { return a == b; })
        : value_(std::move(initial)), reducer_(std::move(reducer)), environment_(std::move(environment)),
          valuesEqual_(std::move(valuesEqual)) {}

    const State& value() const { return value_; }
    Platform::Signal<bool> willChange() const { return willChange_.signal(); }
    Platform::Signal<State> didChange() const { return didChange_.signal(); }

    void send(const Action& action) {
        State next = value_;
        std::vector<Effect<Action>> effects = reducer_(environment_, next, action);
        if (!valuesEqual_(next, value_)) {
            willChange_.send(true);
            value_ = std::move(next);
            didChange_.send(value_);
        }
        for (const auto& effect : effects)
            if (effect.run) effect.run([this](Action followUp) { send(followUp); });
    }

private:
    State value_;
    Reducer reducer_;
    Environment environment_;
    std::function<bool(const State&, const State&)> valuesEqual_;
    Platform::SignalSource<bool> willChange_;
    Platform::SignalSource<State> didChange_;
};
