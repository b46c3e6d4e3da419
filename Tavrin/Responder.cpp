/*
 * Finds who handles a named action by walking up from a widget, and turns plain key presses into
 * such actions. Validating an action and sending it both go through targetForAction, so they
 * search in the same order. The search reads raw pointers from two places: a property set on a
 * view for its controller, and a process-wide list asked last. Neither owns its responders, so no
 * entry may outlive the responder it points to.
 */
#include "Tavrin/Responder.h"

#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace Tavrin {

namespace {
const char* const kNextResponder = "tavrinNextResponder";

std::vector<Responder*>& applicationResponders() {
    static std::vector<Responder*> list;
    return list;
}

Responder* controllerOf(QWidget* w) {
    const QVariant v = w->property(kNextResponder);
    return v.isValid() ? reinterpret_cast<Responder*>(v.value<quintptr>()) : nullptr;
}
}  // namespace

// Stores the address as a Responder pointer, the same type controllerOf casts back to, which
// matters when a controller has several bases. A null responder writes an invalid variant, which
// removes the property.
void setNextResponder(QWidget* view, Responder* responder) {
    view->setProperty(kNextResponder, responder ? QVariant::fromValue(reinterpret_cast<quintptr>(responder)) : QVariant());
}

void addApplicationResponder(Responder* responder) { applicationResponders().push_back(responder); }

// Erases every entry for the responder, so one call undoes repeated adds.
void removeApplicationResponder(Responder* responder) { std::erase(applicationResponders(), responder); }

Responder* targetForAction(std::string_view action, QWidget* from) {
    // parentWidget() also leads out of a dialog into the window it was parented to. A null widget
    // goes straight to the application's list.
    for (QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* r = dynamic_cast<Responder*>(w); r && r->respondsToAction(action)) return r;
        if (auto* r = controllerOf(w); r && r->respondsToAction(action)) return r;
    }
    const auto& app = applicationResponders();
    for (auto it = app.rbegin(); it != app.rend(); ++it)
        if ((*it)->respondsToAction(action)) return *it;
    return nullptr;
}

ActionValidation validateActionFrom(std::string_view action, QWidget* from) {
    Responder* target = targetForAction(action, from);
    if (!target) return {false, std::nullopt, std::nullopt};
    return target->validateAction(action);
}

bool sendAction(std::string_view action, QWidget* from, const ActionSender& sender) {
    Responder* target = targetForAction(action, from);
    if (!target) return false;
    target->performAction(action, sender);
    return true;
}

std::optional<std::string> actionForKeyEvent(const QKeyEvent& event) {
    // Shift is not in the mask, so Shift+Left still gives "moveLeft".
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
    switch (event.key()) {
        case Qt::Key_Escape: return "cancelOperation";
        case Qt::Key_Backspace: return "deleteBackward";
        case Qt::Key_Delete: return "deleteForward";
        case Qt::Key_Return:
        case Qt::Key_Enter: return "insertNewline";
        case Qt::Key_Tab: return "insertTab";
        case Qt::Key_Left: return "moveLeft";
        case Qt::Key_Right: return "moveRight";
        case Qt::Key_Up: return "moveUp";
        case Qt::Key_Down: return "moveDown";
        case Qt::Key_Home: return "scrollToBeginningOfDocument";
        case Qt::Key_End: return "scrollToEndOfDocument";
        case Qt::Key_PageUp: return "scrollPageUp";
        case Qt::Key_PageDown: return "scrollPageDown";
        default: return std::nullopt;
    }
}

bool interpretKeyEvent(const QKeyEvent& event, QWidget* from) {
    auto action = actionForKeyEvent(event);
    return action && sendAction(*action, from, {});
}

}  // namespace Tavrin
