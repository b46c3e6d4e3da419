/*
 * Keeps an undo and a redo stack of recorded groups and moves steps between them. Registrations go
 * into one open group, and closing its outermost level pushes it onto the undo stack. perform()
 * serves both undo and redo: it takes the newest group from one stack, runs its actions, and
 * pushes what they registered onto the other. The mode tells a registration made by such an action
 * from a new change, which empties the redo stack. A group opened by a registration is closed by a
 * task on the main queue, or sooner by undo or redo.
 */
#include "Platform/UndoManager.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Log.h"

namespace Platform {

namespace {

const Logger& logger() {
    static const Logger log("com.quorvane.Platform", "UndoManager");
    return log;
}

}  // namespace

struct UndoManager::Impl {
    struct Action {
        Target target;
        Handler handler;
    };
    struct Group {
        std::string name;
        std::vector<Action> actions;
    };
    enum class Mode { normal, undoing, redoing };

    std::deque<Group> undoStack;  // newest at the back
    std::deque<Group> redoStack;
    std::optional<Group> open;    // the outermost group being recorded
    // Nesting is a count, not a tree: inner begins and ends change this number, and their actions
    // land directly in `open`.
    int level = 0;
    bool openedByEvent = false;   // `open` was opened by a registration
    // A closing task is already waiting on the main queue, so further registrations in the same
    // turn post no second one.
    bool closeScheduled = false;
    bool groupsByEvent = true;
    int disabled = 0;
    Mode mode = Mode::normal;
    std::size_t levels = 0;
    std::map<ObserverToken, std::function<void(UndoManagerNotification)>> observers;
    ObserverToken nextToken = 1;

    // Because the loop runs over the copy, an observer removed during a round still gets this
    // notification, and one added during it waits for the next. Calls go in token order, which is
    // the order of adding.
    void post(UndoManagerNotification notification) const {
        auto copy = observers;  // an observer may remove itself
        for (const auto& [token, observer] : copy) observer(notification);
    }

    void push(std::deque<Group>& stack, Group group) const {
        stack.push_back(std::move(group));
        trim(stack);
    }

    // With levels at 3 and five groups on the stack, the two at the front, the oldest, are
    // dropped.
    void trim(std::deque<Group>& stack) const {
        while (levels > 0 && stack.size() > levels) stack.pop_front();
    }

    // Undo and redo may close only a group opened for the current event.
    bool canCloseForUndo() const { return level == 0 || (level == 1 && groupsByEvent); }
};

UndoManager::UndoManager() : impl_(std::make_unique<Impl>()) {}
UndoManager::~UndoManager() = default;

std::shared_ptr<UndoManager> UndoManager::create() { return std::shared_ptr<UndoManager>(new UndoManager()); }

void UndoManager::registerUndo(Target target, Handler handler) {
    auto& d = *impl_;
    // Returning before the redo stack is cleared keeps redo available after a change made with
    // registration off.
    if (d.disabled > 0 || !handler) return;
    // Without event grouping, a registration outside any group is a step of its own.
    const bool ownStep = d.mode == Impl::Mode::normal && d.level == 0 && !d.groupsByEvent;
    // While undoing or redoing, perform() has already set `open`, and the redo stack must survive,
    // so the action is simply appended below.
    if (d.mode == Impl::Mode::normal) {
        d.redoStack.clear();
        if (d.level == 0) {
            beginUndoGrouping();
            if (!ownStep) {
                d.openedByEvent = true;
                scheduleEventGroupClose();
            }
        }
    }
    d.open->actions.push_back({target, std::move(handler)});
    if (ownStep) endUndoGrouping();
}

void UndoManager::scheduleEventGroupClose() {
    if (impl_->closeScheduled) return;
    impl_->closeScheduled = true;
    // The task holds a weak pointer, so a waiting close does not keep the manager alive.
    // weak_from_this() works because create() hands the object to a shared_ptr.
    mainQueue().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        auto& d = *self->impl_;
        d.closeScheduled = false;
        // Undo may have closed the event's group already, and an explicit group may stand in its
        // place; openedByEvent is then false and the task leaves it alone. At level 2 or more the
        // close is left to endUndoGrouping(), which schedules it again on the way back to level 1.
        if (d.openedByEvent && d.level == 1 && d.mode == Impl::Mode::normal) self->endUndoGrouping();
    });
}

void UndoManager::setActionName(const std::string& name) {
    if (impl_->disabled > 0 || !impl_->open) return;
    impl_->open->name = name;
}

std::string UndoManager::undoActionName() const {
    const auto& d = *impl_;
    // A group being recorded is newer than anything on the stack, so its name wins once it holds
    // an action, even if that name is empty.
    if (d.mode == Impl::Mode::normal && d.open && !d.open->actions.empty()) return d.open->name;
    return d.undoStack.empty() ? std::string() : d.undoStack.back().name;
}

std::string UndoManager::redoActionName() const {
    return impl_->redoStack.empty() ? std::string() : impl_->redoStack.back().name;
}

void UndoManager::beginUndoGrouping() {
    auto& d = *impl_;
    if (d.level++ > 0) return;
    d.open = Impl::Group{};
    // registerUndo() sets this to true right after the call, so it stays false for an explicit
    // group.
    d.openedByEvent = false;
    d.post(UndoManagerNotification::didOpenUndoGroup);
}

void UndoManager::endUndoGrouping() {
    auto& d = *impl_;
    // While undoing or redoing, the outermost group belongs to the manager.
    const int outermost = d.mode == Impl::Mode::normal ? 0 : 1;
    if (d.level <= outermost) {
        logger().error("endUndoGrouping without a matching beginUndoGrouping; ignored");
        return;
    }
    if (--d.level > 0) {
        // The event's group may have outlived its first chance to close.
        if (d.level == 1 && d.openedByEvent) scheduleEventGroupClose();
        return;
    }
    d.post(UndoManagerNotification::willCloseUndoGroup);
    Impl::Group group = std::move(*d.open);
    d.open.reset();
    d.openedByEvent = false;
    // An empty group leaves both stacks as they were, since the redo stack is emptied by a
    // registration and not by opening a group.
    if (group.actions.empty()) return;
    d.push(d.undoStack, std::move(group));
    d.post(UndoManagerNotification::didCloseUndoGroup);
}

int UndoManager::groupingLevel() const { return impl_->level; }
bool UndoManager::groupsByEvent() const { return impl_->groupsByEvent; }
void UndoManager::setGroupsByEvent(bool groupsByEvent) { impl_->groupsByEvent = groupsByEvent; }

void UndoManager::disableUndoRegistration() { ++impl_->disabled; }

void UndoManager::enableUndoRegistration() {
    if (impl_->disabled == 0) {
        logger().error("enableUndoRegistration without a matching disableUndoRegistration; ignored");
        return;
    }
    --impl_->disabled;
}

bool UndoManager::isUndoRegistrationEnabled() const { return impl_->disabled == 0; }

bool UndoManager::canUndo() const {
    const auto& d = *impl_;
    if (d.mode != Impl::Mode::normal || !d.canCloseForUndo()) return false;
    return !d.undoStack.empty() || (d.open && !d.open->actions.empty());
}

bool UndoManager::canRedo() const {
    const auto& d = *impl_;
    return d.mode == Impl::Mode::normal && d.canCloseForUndo() && !d.redoStack.empty();
}

bool UndoManager::isUndoing() const { return impl_->mode == Impl::Mode::undoing; }
bool UndoManager::isRedoing() const { return impl_->mode == Impl::Mode::redoing; }

void UndoManager::undo() { perform(false); }
void UndoManager::redo() { perform(true); }

void UndoManager::perform(bool redoing) {
    auto& d = *impl_;
    const char* what = redoing ? "redo" : "undo";
    if (d.mode != Impl::Mode::normal) {
        logger().error("{} called from an undo or redo action; ignored", what);
        return;
    }
    if (d.groupsByEvent && d.level == 1) endUndoGrouping();
    if (d.level != 0) {
        logger().error("{} called with an undo group open; ignored", what);
        return;
    }
    auto& from = redoing ? d.redoStack : d.undoStack;
    auto& to = redoing ? d.undoStack : d.redoStack;
    if (from.empty()) return;
    auto keepAlive = shared_from_this();  // an action may drop the last owner
    d.post(redoing ? UndoManagerNotification::willRedoChange : UndoManagerNotification::willUndoChange);
    // Moving the group off the stack first lets an action call removeAllActions() without
    // destroying the handlers being run.
    Impl::Group group = std::move(from.back());
    from.pop_back();
    // What the actions register forms the opposite step.
    d.mode = redoing ? Impl::Mode::redoing : Impl::Mode::undoing;
    // The opposite step starts with the same name, so redo shows what undo showed unless an action
    // calls setActionName().
    d.open = Impl::Group{group.name, {}};
    d.level = 1;
    // Registered as A then B, the actions run as B, A and may register B', A'. Reversed again,
    // redo runs A', B', the order of the original changes.
    for (auto action = group.actions.rbegin(); action != group.actions.rend(); ++action) action->handler();
    // Groups left open are closed by resetting the level below; their actions are already in
    // `open` and are kept.
    if (d.level != 1) logger().error("An {} action left {} undo groups open", what, d.level - 1);
    Impl::Group opposite = std::move(*d.open);
    d.open.reset();
    d.level = 0;
    d.mode = Impl::Mode::normal;
    if (!opposite.actions.empty()) d.push(to, std::move(opposite));
    d.post(redoing ? UndoManagerNotification::didRedoChange : UndoManagerNotification::didUndoChange);
}

void UndoManager::removeAllActions() {
    auto& d = *impl_;
    d.undoStack.clear();
    d.redoStack.clear();
    if (d.open) d.open->actions.clear();
}

void UndoManager::removeAllActionsWithTarget(Target target) {
    auto& d = *impl_;
    auto strip = [target](Impl::Group& group) {
        std::erase_if(group.actions, [target](const Impl::Action& action) { return action.target == target; });
        return group.actions.empty();
    };
    std::erase_if(d.undoStack, strip);
    std::erase_if(d.redoStack, strip);
    // The result is ignored here: the open group must stay, even empty, until its level is closed.
    if (d.open) strip(*d.open);
}

std::size_t UndoManager::levelsOfUndo() const { return impl_->levels; }

void UndoManager::setLevelsOfUndo(std::size_t levels) {
    impl_->levels = levels;
    impl_->trim(impl_->undoStack);
    impl_->trim(impl_->redoStack);
}

UndoManager::ObserverToken UndoManager::addObserver(std::function<void(UndoManagerNotification)> observer) {
    const ObserverToken token = impl_->nextToken++;
    impl_->observers.emplace(token, std::move(observer));
    return token;
}

void UndoManager::removeObserver(ObserverToken token) { impl_->observers.erase(token); }

}  // namespace Platform
