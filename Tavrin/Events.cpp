/*
 * Translates keyboard modifiers between Qt's flags and the bit values of ModifierFlags, and keeps
 * the last recorded mouse event in one file-wide variable without a lock. Pointer input goes
 * through its own mapping, built on the keyboard one.
 */
#include "Tavrin/Events.h"

#include <QGuiApplication>

namespace Tavrin {

namespace {
std::optional<CurrentEvent> lastEvent;
}

std::uint64_t modifierFlags(Qt::KeyboardModifiers m) {
    std::uint64_t flags = 0;
    if (m & Qt::ShiftModifier) flags |= ModifierFlags::shift;
    if (m & Qt::ControlModifier) flags |= ModifierFlags::command;
    if (m & Qt::AltModifier) flags |= ModifierFlags::option;
    if (m & Qt::MetaModifier) flags |= ModifierFlags::control;
    if (m & Qt::KeypadModifier) flags |= ModifierFlags::numericPad;
    return flags;
}

// Caps lock has no Qt counterpart here, so that bit is dropped.
Qt::KeyboardModifiers qtModifiers(std::uint64_t flags) {
    Qt::KeyboardModifiers m;
    if (flags & ModifierFlags::shift) m |= Qt::ShiftModifier;
    if (flags & ModifierFlags::command) m |= Qt::ControlModifier;
    if (flags & ModifierFlags::option) m |= Qt::AltModifier;
    if (flags & ModifierFlags::control) m |= Qt::MetaModifier;
    if (flags & ModifierFlags::numericPad) m |= Qt::KeypadModifier;
    return m;
}

// Meta is masked out before the shared mapping so that control stays unset: Meta with Shift gives
// 0x80000 | 0x20000 = 0xA0000.
std::uint64_t pointerModifierFlags(Qt::KeyboardModifiers m) {
    std::uint64_t flags = modifierFlags(m & ~Qt::MetaModifier);
    if (m & Qt::MetaModifier) flags |= ModifierFlags::option;
    return flags;
}

std::uint64_t currentModifierFlags() { return pointerModifierFlags(QGuiApplication::keyboardModifiers()); }

std::optional<CurrentEvent> currentEvent() { return lastEvent; }
void setCurrentEvent(std::optional<CurrentEvent> event) { lastEvent = event; }

}  // namespace Tavrin
