/*
 * Checks the transition operations against a minimal machine that writes down what happens to it.
 * Named states log when they are entered or left, the machine logs changes of its current state,
 * and actions log through the owner, so the order inside one operation can be read back from a
 * single journal. The tests compare that journal, the current state and the stack with what is
 * expected, also for operations that start without a state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TeskFoundation/StateMachine/StateMachine.h"

namespace {

// Named takes the machine by reference, so its name must be known here; the bodies of enter and
// exit wait until Machine is complete.
class Machine;

// The owner: where actions run. It records what happened, in order.
struct Journal {
    std::vector<std::string> lines;
};

struct Named {
    using Context = Machine;
    std::string name;
    void enter(Machine& machine) const;
    void exit(Machine& machine) const;
    friend bool operator==(const Named&, const Named&) = default;
};

struct Names {
    using State = Named;
};

class Machine : public StateMachineTransitions<Machine> {
public:
    using Owner = Journal;
    using Map = Names;

    // The journal is the owner, so actions handed to an operation write into the same list as the
    // states do.
    Journal& owner() { return journal; }
    std::optional<Named> currentState() const { return current; }
    void setCurrentState(std::optional<Named> state) {
        // Stored before it is logged: `state` has been moved from, and `current` now holds the
        // name. Having no state is logged as `none`, which makes the gap between two states
        // visible in the journal.
        current = std::move(state);
        journal.lines.push_back("current " + (current ? current->name : std::string("none")));
    }
    // Handed out by value, so a caller can keep a stack while the machine goes on changing.
    Stack<Named> stateStack() const { return stack; }
    void setStateStack(Stack<Named> newStack) { stack = std::move(newStack); }

    Journal journal;
    std::optional<Named> current;
    Stack<Named> stack;
};

void Named::enter(Machine& machine) const { machine.journal.lines.push_back("enter " + name); }
void Named::exit(Machine& machine) const { machine.journal.lines.push_back("exit " + name); }

using Lines = std::vector<std::string>;

std::vector<std::string> names(const Stack<Named>& stack) {
    std::vector<std::string> result;
    for (const auto& state : stack) result.push_back(state.name);
    return result;
}

}  // namespace

TEST(StateMachine, PushedStatesWaitOnTheStackTopFirst) {
    Machine machine;
    machine.transition({"A"});
    machine.push({"B"});
    machine.push({"C"});
    EXPECT_EQ(machine.current->name, "C");
    // Index 0 is the top. Pushing B and then C from A leaves B above A, so the pops below resume B
    // first and A after it.
    ASSERT_EQ(machine.stack.count(), 2u);
    EXPECT_EQ(machine.stack[0].name, "B");
    EXPECT_EQ(machine.stack[1].name, "A");
    EXPECT_EQ(names(machine.stack), (Lines{"B", "A"}));
    EXPECT_EQ(machine.stack.endIndex(), 2u);
    EXPECT_EQ(machine.stack.indexAfter(machine.stack.startIndex()), 1u);

    machine.pop();
    EXPECT_EQ(machine.current->name, "B");
    machine.pop();
    EXPECT_EQ(machine.current->name, "A");
    EXPECT_TRUE(machine.stack.isEmpty());
    bool eventsRan = false;
    // With nothing left to resume, the machine ends without a state, and that counts as still
    // being in transition.
    machine.pop({}, [&](Machine&) { eventsRan = true; });
    EXPECT_FALSE(machine.current);
    EXPECT_TRUE(machine.isInTransition());
    EXPECT_TRUE(eventsRan);  // also from an empty stack
}

TEST(StateMachine, EachOperationCallsStatesAndActionsInItsOrder) {
    // What each operation does from state S (with T below it on the stack), in order.
    struct Case {
        const char* what;
        std::function<void(Machine&)> operation;
        Lines journal;
        // Dereferenced below without a check, so a case has to name the state it ends in.
        std::optional<std::string> after;
    };
    auto action = [](Journal& journal) { journal.lines.push_back("actions"); };
    const std::vector<Case> cases{
        {"transition",
         [&](Machine& m) { m.transition({"U"}, action); },
         {"exit S", "current none", "actions", "current U", "enter U"},
         "U"},
        {"push: S is suspended, not left",
         [&](Machine& m) { m.push({"U"}, action); },
         {"current none", "actions", "current U", "enter U"},
         "U"},
        {"pop: T resumes without being entered, then the events",
         [&](Machine& m) { m.pop(action, [](Machine& c) { c.journal.lines.push_back("events"); }); },
         {"exit S", "current none", "actions", "current T", "events"},
         "T"},
        {"transition to self",
         [&](Machine& m) { m.transitionToSelf(action); },
         {"current none", "actions", "current S"},
         "S"},
        {"perform",
         [&](Machine& m) { m.perform(action); },
         {"current none", "actions", "current S"},
         "S"},
        {"transition without actions", [](Machine& m) { m.transition({"U"}); },
         {"exit S", "current none", "current U", "enter U"}, "U"},
    };
    for (const auto& c : cases) {
        Machine machine;
        machine.transition({"T"});
        machine.push({"S"});
        // The setup logs lines of its own for T and S; dropping them leaves what the operation
        // under test wrote.
        machine.journal.lines.clear();
        c.operation(machine);
        EXPECT_EQ(machine.journal.lines, c.journal) << c.what;
        ASSERT_TRUE(machine.current) << c.what;
        EXPECT_EQ(machine.current->name, *c.after) << c.what;
        EXPECT_FALSE(machine.isInTransition()) << c.what;
    }
}

TEST(StateMachine, ActionsRunInTransition) {
    Machine machine;
    machine.transition({"S"});
    std::vector<bool> seen;
    // Samples the flag from inside the action, when the old state is gone and the new one is not
    // yet set.
    auto look = [&](Journal&) { seen.push_back(machine.isInTransition()); };
    machine.transition({"T"}, look);
    machine.push({"U"}, look);
    machine.pop(look);
    machine.transitionToSelf(look);
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(machine.isInTransition());

    // From no state: nothing is left, nothing pushed, and a transition to self
    // stays without a state.
    Machine fresh;
    fresh.push({"A"});
    EXPECT_TRUE(fresh.stack.isEmpty());
    EXPECT_EQ(fresh.journal.lines, (Lines{"current none", "current A", "enter A"}));
    Machine empty;
    empty.transitionToSelf([](Journal&) {});
    // There was no state to come back to, so the machine stays in transition, as after a pop from
    // an empty stack.
    EXPECT_TRUE(empty.isInTransition());
}

TEST(StateMachine, StacksAreValues) {
    Machine machine;
    machine.transition({"A"});
    machine.push({"B"});
    // Taken while A waits under B, so the pop that follows empties the machine's stack but leaves
    // one state in this copy.
    const auto copy = machine.stateStack();
    machine.pop();
    EXPECT_EQ(copy.count(), 1u);
    EXPECT_TRUE(machine.stack.isEmpty());
}
