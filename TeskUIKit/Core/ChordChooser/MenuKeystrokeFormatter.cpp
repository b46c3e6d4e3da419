/*
 * Builds shortcut labels from a key and a modifier mask, and translates single modifier names in
 * both directions. One table feeds both lookups and the label builder, so a label's modifier names
 * can be read back to the same keys.
 */
#include "TeskUIKit/Core/ChordChooser/MenuKeystrokeFormatter.h"

#include <array>
#include <utility>

namespace {
constexpr std::uint64_t shiftFlag = MenuKeystrokeFormatter::shiftFlag;
constexpr std::uint64_t controlFlag = MenuKeystrokeFormatter::controlFlag;
constexpr std::uint64_t optionFlag = MenuKeystrokeFormatter::optionFlag;
constexpr std::uint64_t commandFlag = MenuKeystrokeFormatter::commandFlag;

// Each text appears once, which keeps the two lookups below exact inverses. Command reads "Ctrl",
// so control needs the different word "Super".
constexpr std::array<std::pair<MenuKeystrokeFormatter::ModifierKey, std::string_view>, 6> names{{
    {MenuKeystrokeFormatter::ModifierKey::escape, "Esc"},
    {MenuKeystrokeFormatter::ModifierKey::command, "Ctrl"},
    {MenuKeystrokeFormatter::ModifierKey::shift, "Shift"},
    {MenuKeystrokeFormatter::ModifierKey::option, "Alt"},
    {MenuKeystrokeFormatter::ModifierKey::control, "Super"},
    {MenuKeystrokeFormatter::ModifierKey::space, "Space"},
}};

bool isDigit(std::string_view key) {
    return key.size() == 1 && key[0] >= '0' && key[0] <= '9';
}
}  // namespace

std::string_view MenuKeystrokeFormatter::name(ModifierKey key) {
    for (const auto& [k, text] : names) {
        if (k == key) return text;
    }
    return {};
}

std::optional<MenuKeystrokeFormatter::ModifierKey> MenuKeystrokeFormatter::modifierKeyNamed(std::string_view text) {
    for (const auto& [k, n] : names) {
        if (n == text) return k;
    }
    return std::nullopt;
}

std::string MenuKeystrokeFormatter::stringForKeyboardShortcut(std::string_view key, std::uint64_t mask) {
    // Desktops keep Super with digits for themselves and Ctrl with digits is
    // taken by command, so control with a digit is Alt with it.
    if ((mask & controlFlag) && isDigit(key)) mask = (mask & ~controlFlag) | optionFlag;
    // The remapping above merges flags: control and option with "3" give one "Alt+3", not two
    // Alts.
    std::string text;
    const auto add = [&](ModifierKey modifier) {
        text += name(modifier);
        text += '+';
    };
    // The order of these tests is the order in the label, whatever the mask: shift and command
    // with "k" give "Ctrl+Shift+K".
    if (mask & controlFlag) add(ModifierKey::control);
    if (mask & commandFlag) add(ModifierKey::command);
    if (mask & optionFlag) add(ModifierKey::option);
    if (mask & shiftFlag) add(ModifierKey::shift);
    // Only a single ASCII letter is raised; longer key names pass through whole.
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
        text += char(key[0] - 'a' + 'A');
    } else {
        text += key;
    }
    return text;
}
