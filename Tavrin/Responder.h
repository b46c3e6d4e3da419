#pragma once

#include <QObject>
#include <QString>

#include <any>
#include <optional>
#include <string>
#include <string_view>

class QKeyEvent;
class QWidget;

namespace Tavrin {

// What sent an action: the control or menu item, and what it represents (a
// menu item's represented object, such as a region entry).
struct ActionSender {
    QObject* object = nullptr;
    std::any representedObject;
};

// How a menu item reads for its action now: enabled or not, and where the
// responder says so a new title and a check mark.
struct ActionValidation {
    bool enabled = true;
    std::optional<QString> title;
    std::optional<bool> checked;
};

// An object that handles named actions ("rewind", "deleteBackward",
// "renameRegion", "exportRegion"...), as menus, key bindings and controls send
// them without knowing who handles them. Widgets are responders by deriving
// from this; a view controller that derives from it is its view's responder,
// asked right after the view.
class Responder {
public:
    virtual ~Responder() = default;
    // True when the action is handled now (the answer may depend on state,
    // such as whether something is selected).
    virtual bool respondsToAction(std::string_view action) const = 0;
    virtual void performAction(std::string_view action, const ActionSender& sender) = 0;
    // Asked only for an action the responder handles now; enabled unless it says otherwise.
    virtual ActionValidation validateAction(std::string_view) const { return {}; }
};

// The responder asked after a view itself (its controller); none to clear.
// Not owned: the controller owns the view, so it outlives it.
void setNextResponder(QWidget* view, Responder* responder);

// Responders after every window's chain (the application's controller, the
// front document): asked last, the latest added first.
void addApplicationResponder(Responder* responder);
void removeApplicationResponder(Responder* responder);

// The first responder for the action from the widget: the widget, its
// controller, then each parent and its controller, then the application's.
Responder* targetForAction(std::string_view action, QWidget* from);
// What that responder says of the action; disabled when nobody handles it.
ActionValidation validateActionFrom(std::string_view action, QWidget* from);
// Sends the action to that responder; false when nobody handles it.
bool sendAction(std::string_view action, QWidget* from, const ActionSender& sender = {});

// The action a key sends by the standard key bindings: Escape "cancelOperation",
// Backspace "deleteBackward", Delete "deleteForward", Return "insertNewline",
// Tab "insertTab", the arrows "moveLeft", "moveRight", "moveUp", "moveDown",
// Home "scrollToBeginningOfDocument", End "scrollToEndOfDocument", Page Up and
// Page Down "scrollPageUp", "scrollPageDown"; none for keys with Ctrl, Alt or
// Meta and for others.
std::optional<std::string> actionForKeyEvent(const QKeyEvent& event);
// Sends the key's action along the chain from the widget; true when handled.
bool interpretKeyEvent(const QKeyEvent& event, QWidget* from);

}  // namespace Tavrin
