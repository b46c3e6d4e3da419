#pragma once

// A small state machine whose states are values. An object (the context) keeps a
// current state and a stack of suspended states; StateMachineTransitions gives it
// the transitions between them, calling each state when it is entered and left
// and running the caller's actions on the context's owner in between.
//
//   struct Light { ... };                      // the owner
//   struct LightState {                        // a state: a value
//       using Context = LightMachine;
//       void enter(LightMachine& machine) const;
//       void exit(LightMachine& machine) const;
//   };
//   struct LightMap { using State = LightState; };
//   class LightMachine : public StateMachineTransitions<LightMachine> {
//   public:
//       using Owner = Light;
//       using Map = LightMap;
//       Light& owner();
//       std::optional<LightState> currentState() const;
//       void setCurrentState(std::optional<LightState> state);
//       Stack<LightState> stateStack() const;
//       void setStateStack(Stack<LightState> stack);
//   };
//
// Every step reads and writes the context through those members, so a context
// that observes its current state sees none while actions run (the machine is
// in transition) and the new state afterwards. A state's enter and exit are
// called on a copy of the state read from the context. Actions and state
// callbacks may start another transition of the same context: it runs at once,
// inside the one under way, which then goes on with its remaining steps.
//
// No locking: the operations run on the caller's thread and are as safe as the
// context's members.

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

template <typename Context>
class StateMachineTransitions;

// A last-in-first-out collection: index 0 is the top (the element pushed last),
// count − 1 the bottom, so iterating visits the elements from the top down.
// Elements are pushed and popped only by the transitions. A value: copies are
// independent.
template <typename Element>
class Stack {
public:
    using const_iterator = typename std::vector<Element>::const_reverse_iterator;

    Stack() = default;

    std::size_t count() const { return elements_.size(); }
    bool isEmpty() const { return elements_.empty(); }
    std::size_t startIndex() const { return 0; }
    std::size_t endIndex() const { return count(); }
    std::size_t indexAfter(std::size_t index) const { return index + 1; }
    const Element& operator[](std::size_t index) const { return elements_[elements_.size() - 1 - index]; }

    const_iterator begin() const { return elements_.rbegin(); }
    const_iterator end() const { return elements_.rend(); }

    friend bool operator==(const Stack&, const Stack&) = default;

private:
    template <typename Context>
    friend class StateMachineTransitions;

    void push(Element element) { elements_.push_back(std::move(element)); }
    std::optional<Element> pop() {
        if (elements_.empty()) return std::nullopt;
        auto top = std::move(elements_.back());
        elements_.pop_back();
        return top;
    }

    std::vector<Element> elements_;  // bottom first
};

// A state: entered and left with the context it runs in.
template <typename S>
concept StateMachineState = requires(const S& state, typename S::Context& context) {
    state.enter(context);
    state.exit(context);
};

// The states a machine can be in.
template <typename M>
concept StateMachineMap = StateMachineState<typename M::State>;

// The object that runs a machine: its owner (where actions run), its current
// state and its stack of suspended states.
template <typename C>
concept StateMachineContext =
    StateMachineMap<typename C::Map> &&
    requires(C& context, std::optional<typename C::Map::State> state, Stack<typename C::Map::State> stack) {
        { context.owner() } -> std::same_as<typename C::Owner&>;
        { context.currentState() } -> std::convertible_to<std::optional<typename C::Map::State>>;
        context.setCurrentState(state);
        { context.stateStack() } -> std::convertible_to<Stack<typename C::Map::State>>;
        context.setStateStack(stack);
    };

// The transitions of a context whose states take that very context. Derive the
// context from StateMachineTransitions<itself>.
template <typename Context>
class StateMachineTransitions {
public:
    template <typename C = Context>
    using State = typename C::Map::State;
    template <typename C = Context>
    using Actions = std::function<void(typename C::Owner&)>;
    using Events = std::function<void(Context&)>;

    // True exactly while there is no current state.
    bool isInTransition() { return !self().currentState().has_value(); }

    // Leaves the current state (when there is one), runs the actions, enters `to`.
    template <typename C = Context>
    void transition(State<C> to, const Actions<C>& actions = {}) {
        auto& context = self();
        if (auto old = context.currentState()) old->exit(context);
        context.setCurrentState(std::nullopt);
        if (actions) actions(context.owner());
        enter(std::move(to));
    }

    // Suspends the current state on the stack without leaving it, runs the
    // actions, enters `state`.
    template <typename C = Context>
    void push(State<C> state, const Actions<C>& actions = {}) {
        auto& context = self();
        std::optional<State<C>> old = context.currentState();
        context.setCurrentState(std::nullopt);
        if (actions) actions(context.owner());
        if (old) {
            auto stack = context.stateStack();
            stack.push(std::move(*old));
            context.setStateStack(std::move(stack));
        }
        enter(std::move(state));
    }

    // Leaves the current state, runs the actions, resumes the state on top of the
    // stack without entering it again (none when the stack is empty), then runs
    // the events with the context.
    template <typename C = Context>
    void pop(const Actions<C>& actions = {}, const Events& events = {}) {
        auto& context = self();
        if (auto old = context.currentState()) old->exit(context);
        context.setCurrentState(std::nullopt);
        if (actions) actions(context.owner());
        auto stack = context.stateStack();
        auto resumed = stack.pop();
        context.setStateStack(std::move(stack));
        context.setCurrentState(std::move(resumed));
        if (events) events(context);
    }

    // Runs the actions in transition and restores the state, neither leaving nor
    // entering it.
    template <typename C = Context>
    void transitionToSelf(const Actions<C>& actions) {
        auto& context = self();
        std::optional<State<C>> saved = context.currentState();
        context.setCurrentState(std::nullopt);
        actions(context.owner());
        context.setCurrentState(std::move(saved));
    }
    template <typename C = Context>
    void perform(const Actions<C>& actions) {
        transitionToSelf<C>(actions);
    }

protected:
    StateMachineTransitions() = default;

private:
    Context& self() {
        static_assert(StateMachineContext<Context>, "the context lacks owner, currentState or stateStack");
        static_assert(std::same_as<typename Context::Map::State::Context, Context>,
                      "the states must run in this context");
        return static_cast<Context&>(*this);
    }

    template <typename S>
    void enter(S state) {
        auto& context = self();
        context.setCurrentState(state);
        // The state as the context now holds it, as the callers see it.
        if (auto current = context.currentState()) current->enter(context);
    }
};
