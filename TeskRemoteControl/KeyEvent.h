#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TeskRemoteControl/KeyboardMessage.h"

namespace TeskRemoteControl {

// Modifier-flag bits of a key event (the values older stored shortcuts carry).
inline constexpr std::uint64_t KeyEventModifierShift = 0x20000;
inline constexpr std::uint64_t KeyEventModifierControl = 0x40000;
inline constexpr std::uint64_t KeyEventModifierOption = 0x80000;
inline constexpr std::uint64_t KeyEventModifierCommand = 0x100000;

// A key event of the windowing system, as the engine sees it. The Qt part makes
// these from QKeyEvent; function and arrow keys carry the characters U+F700...
// U+F70F, as stored bindings name them.
struct KeyEvent {
    enum class Type { keyDown = 10, keyUp = 11, other = 0 };
    Type type = Type::other;
    bool isRepeat = false;
    // What the key typed ignoring modifiers other than shift.
    std::string charactersIgnoringModifiers;
    // What the key types with no modifier at all, from the keyboard layout.
    std::function<std::optional<std::string>()> charactersWithoutModifiers;
    std::uint64_t modifierFlags = 0;

    std::string description() const;
};

std::set<KeyboardModifier> modifiersFromFlags(std::uint64_t flags);

// The key of a key-down or key-up event; none for other events and for keys
// that name no key. A shifted character is replaced by the unshifted one of the
// same key, keeping the shift modifier.
std::optional<KeyboardKey> keyboardKeyFromEvent(const KeyEvent& event);
std::optional<KeyboardMessage> keyboardMessageFromEvent(const KeyEvent& event);

// From a stored virtual key code: the named keys only (space and arrows).
std::optional<KeyboardKey> keyboardKeyFromKeyCode(std::int64_t keyCode, std::uint64_t flags);
// From a character string, without unshifting.
std::optional<KeyboardKey> keyboardKeyFromCharacters(std::string_view characters, std::uint64_t flags);

}  // namespace TeskRemoteControl
