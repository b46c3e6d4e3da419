#pragma once

#include <QPoint>
#include <Qt>

#include <cstdint>
#include <optional>

namespace Tavrin {

// Modifier keys as the platform flags name them (the bit values the stored
// bindings and the shortcut texts use). From Qt: Ctrl is command, Alt is option,
// Meta is control, Shift is shift.
struct ModifierFlags {
    static constexpr std::uint64_t capsLock = 0x10000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t numericPad = 0x200000;
    static constexpr std::uint64_t deviceIndependentMask = 0xFFFF0000;
};

// Keyboard use: the mapping above.
std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers qtModifiers(std::uint64_t flags);

// Pointer use (clicks and drags): window managers take Alt-drag or Super-drag
// for moving windows, never both by default, so either key plays option there.
// Meta therefore never reads as control in pointer gestures.
std::uint64_t pointerModifierFlags(Qt::KeyboardModifiers modifiers);

// The modifier keys held now, for pointer gestures (the platform's
// "current modifier flags" as a drag handler reads them).
std::uint64_t currentModifierFlags();

// The last mouse event the application saw: where, which buttons and keys. The
// autoscroll of a drag that rests outside its view reads it on every tick.
struct CurrentEvent {
    QPoint globalPosition;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
};
std::optional<CurrentEvent> currentEvent();
// Recorded by the gesture dispatcher; tests that move the pointer without
// events may set it.
void setCurrentEvent(std::optional<CurrentEvent> event);

}  // namespace Tavrin
