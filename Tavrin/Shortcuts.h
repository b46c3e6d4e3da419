#pragma once

#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

namespace Tavrin {

// A key equivalent as a menu states it: the key's text ("s", "1", ",") and the
// modifier flags (ModifierFlags bits).
struct KeyEquivalent {
    std::string key;
    std::uint64_t modifiers = 0;
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

// The Linux key sequence for a key equivalent: command is Ctrl, option is Alt,
// shift is Shift and control is Meta, except that control with a digit is Alt
// with it (desktops keep Super with digits for themselves, and Ctrl with digits
// is taken by command). Escape, Return, Tab, Delete and the arrows may be named
// as keys ("escape", "return", "tab", "delete", "left" ...).
QKeySequence keySequence(const KeyEquivalent& equivalent);

// The application's shortcuts by action name, read from Tavrin's Shortcuts.json:
// each entry gives the key equivalent the menus name and, where Linux desktops
// or conventions want another key, the sequence to use instead.
struct Shortcut {
    std::string action;
    KeyEquivalent equivalent;
    QKeySequence sequence;  // what the menus and key handlers use here
};
Platform::Result<std::vector<Shortcut>> readShortcutTable(const std::string& json, std::string_view fileName);
const std::vector<Shortcut>& shortcutTable();
// The sequence for an action; an empty one, with the name recorded as missing, when the table lacks it.
QKeySequence shortcut(std::string_view action);

// The shortcut as a menu shows it on Linux ("Ctrl+Shift+S", "Super+K").
QString shortcutText(const QKeySequence& sequence);

}  // namespace Tavrin
