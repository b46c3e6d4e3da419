#pragma once

// The text a Linux menu shows for a key equivalent: the modifier names and the
// key joined by "+" ("Ctrl+Shift+K"), in the order and with the key mapping of
// the shell's own key sequences (Tavrin/Shortcuts.h), so that a label made here
// reads exactly like the menu item's shortcut: command is Ctrl, option Alt,
// shift Shift, control Meta, and control with a digit is Alt with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class MenuKeystrokeFormatter {
public:
    // The modifier flags of a mask (the platform's bits).
    static constexpr std::uint64_t shiftFlag = 0x20000;
    static constexpr std::uint64_t controlFlag = 0x40000;
    static constexpr std::uint64_t optionFlag = 0x80000;
    static constexpr std::uint64_t commandFlag = 0x100000;

    // The keys a shortcut text can name, with the names the menus use.
    enum class ModifierKey { escape, command, shift, option, control, space };
    static std::string_view name(ModifierKey key);
    // The key a name stands for; none for any other text.
    static std::optional<ModifierKey> modifierKeyNamed(std::string_view name);

    // Modifier flags as the platform names them (Tavrin::ModifierFlags bits);
    // other bits (caps lock, function key, numeric pad) are ignored. A single
    // letter is shown upper-case, as the menus show it; other keys unchanged.
    static std::string stringForKeyboardShortcut(std::string_view keyEquivalent, std::uint64_t modifierMask);
};
