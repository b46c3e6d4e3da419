#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace Platform {

// What an undo manager tells its observers.
enum class UndoManagerNotification {
    didOpenUndoGroup,
    willCloseUndoGroup,
    // A closed group held at least one action and is now the newest undo step. A
    // group that recorded nothing is dropped without this notification.
    didCloseUndoGroup,
    willUndoChange,
    didUndoChange,
    willRedoChange,
    didRedoChange,
};

// Records inverse actions so that changes can be undone and redone.
//
// Actions are recorded in groups; undo performs the newest group's actions in
// reverse order of registration. While undoing, registrations form the group that
// redo performs; while redoing, they form a new undo group. Any other
// registration empties the redo stack. Nested groups are merged into the
// outermost one.
//
// Grouping by event (on by default): the first registration made with no group
// open opens one, and a task posted to the main queue closes it, so everything
// registered during one turn of the main queue is undone together. `undo()` and
// `redo()` close that group first, so they may be called before the main queue
// runs again.
//
// Owned by one thread (the main thread in the application); it takes no lock.
// Actions and observers may call back into the manager.
class UndoManager : public std::enable_shared_from_this<UndoManager> {
public:
    // Identifies whose actions they are, for removeAllActionsWithTarget().
    using Target = const void*;
    using Handler = std::function<void()>;
    using ObserverToken = std::uint64_t;

    static std::shared_ptr<UndoManager> create();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Records `handler` as the inverse of a change just made to `target`. With
    // grouping by event off, a registration outside any group is a group of its own.
    void registerUndo(Target target, Handler handler);
    // The same for an object held by shared_ptr: the action does nothing once the
    // object is gone.
    template <typename T>
    void registerUndo(const std::shared_ptr<T>& target, std::type_identity_t<std::function<void(T&)>> handler) {
        registerUndo(static_cast<Target>(target.get()), [weak = std::weak_ptr<T>(target), handler = std::move(handler)] {
            if (auto object = weak.lock()) handler(*object);
        });
    }

    // Names the group being recorded, as the Edit menu shows it ("Undo <name>").
    // With no group open, or registration off, it does nothing, so a name never
    // lands on an older step.
    void setActionName(const std::string& name);
    std::string undoActionName() const;
    std::string redoActionName() const;

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;
    bool groupsByEvent() const;
    void setGroupsByEvent(bool groupsByEvent);

    // Nested: registration is on again after as many enables as disables.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const;
    bool isRedoing() const;
    // Undo and redo need every explicit group closed; otherwise, and when called
    // from an action, they do nothing.
    void undo();
    void redo();

    // Empties both stacks and the group being recorded. Open groups and disabled
    // registration stay as they are.
    void removeAllActions();
    // Removes the actions of one target; groups left empty go with them.
    void removeAllActionsWithTarget(Target target);

    // The most groups kept on each stack, 0 for no limit (the default). The
    // oldest groups go first.
    std::size_t levelsOfUndo() const;
    void setLevelsOfUndo(std::size_t levels);

    ObserverToken addObserver(std::function<void(UndoManagerNotification)> observer);
    void removeObserver(ObserverToken token);

private:
    UndoManager();
    void perform(bool redoing);
    void scheduleEventGroupClose();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
