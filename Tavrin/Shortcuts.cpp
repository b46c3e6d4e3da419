/*
 * Turns key equivalents written in the Mac manner into Qt key sequences and serves them by action
 * name. The table is read from the bundle's JSON on first use and then kept for the life of the
 * process, so later edits to the file have no effect until the next start. Each entry is
 * translated by keySequence unless it carries its own Linux sequence. Reading is all or nothing:
 * one bad entry fails the whole table, which then stays empty, and lookups report their action as
 * missing.
 */
#include "Tavrin/Shortcuts.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include "Platform/Bundle.h"
#include "Platform/Log.h"
#include "Tavrin/Events.h"
#include "Tavrin/Resources.h"

namespace Tavrin {

namespace {
// The transparent comparator lets qtKey search with a string_view without building a string. Names
// match exactly, in lower case. "delete" is the key that erases backwards, hence Backspace;
// "forwarddelete" is Qt's Delete.
const std::map<std::string, int, std::less<>>& namedKeys() {
    static const std::map<std::string, int, std::less<>> keys{
        {"escape", Qt::Key_Escape}, {"return", Qt::Key_Return}, {"tab", Qt::Key_Tab},
        {"delete", Qt::Key_Backspace}, {"forwarddelete", Qt::Key_Delete}, {"space", Qt::Key_Space},
        {"left", Qt::Key_Left}, {"right", Qt::Key_Right}, {"up", Qt::Key_Up}, {"down", Qt::Key_Down},
        {"home", Qt::Key_Home}, {"end", Qt::Key_End}, {"pageup", Qt::Key_PageUp}, {"pagedown", Qt::Key_PageDown},
        {"f1", Qt::Key_F1}, {"f11", Qt::Key_F11},
    };
    return keys;
}

std::optional<int> qtKey(std::string_view key) {
    if (auto it = namedKeys().find(key); it != namedKeys().end()) return it->second;
    if (key.size() != 1) return std::nullopt;
    const char c = key[0];
    // Both cases give the same key, as Qt's letter codes have no case: "s" and "S" are both Key_A
    // + 18, which is Key_S. A capital does not add Shift; that has to come from the modifiers.
    if (c >= 'a' && c <= 'z') return Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z') return Qt::Key_A + (c - 'A');
    if (c >= '0' && c <= '9') return Qt::Key_0 + (c - '0');
    // Punctuation: Qt's key codes are the characters' code points.
    if (c > 0x20 && c < 0x7F) return int(c);
    return std::nullopt;
}

bool isDigit(std::string_view key) { return key.size() == 1 && key[0] >= '0' && key[0] <= '9'; }
}  // namespace

QKeySequence keySequence(const KeyEquivalent& e) {
    auto key = qtKey(e.key);
    if (!key) return {};
    std::uint64_t flags = e.modifiers;
    // Control with "1" becomes Alt+1, while control with "k" keeps control and becomes Meta+K. The
    // flags are a copy, so the equivalent still says what the table said.
    if ((flags & ModifierFlags::control) && isDigit(e.key)) {
        flags &= ~ModifierFlags::control;
        flags |= ModifierFlags::option;
    }
    return QKeySequence(QKeyCombination(qtModifiers(flags), Qt::Key(*key)));
}

Platform::Result<std::vector<Shortcut>> readShortcutTable(const std::string& text, std::string_view fileName) {
    const auto fail = [&](const std::string& what) {
        return Platform::Error("com.quorvane.Tavrin", 2, std::string(fileName) + ": " + what);
    };
    // Parsing without exceptions gives a discarded value for malformed text, and that is not an
    // object either, so the next check catches both cases.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return fail("the shortcut table is not an object");
    std::vector<Shortcut> table;
    for (const auto& [action, entry] : json.items()) {
        if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string())
            return fail("shortcut \"" + action + "\" names no key");
        Shortcut s{action, {entry["key"].get<std::string>(), 0}, {}};
        for (const auto& m : entry.value("modifiers", nlohmann::json::array())) {
            // A modifier that is not text becomes an empty name and ends in the unknown-modifier
            // error below.
            const std::string name = m.is_string() ? m.get<std::string>() : std::string();
            if (name == "command") s.equivalent.modifiers |= ModifierFlags::command;
            else if (name == "shift") s.equivalent.modifiers |= ModifierFlags::shift;
            else if (name == "option") s.equivalent.modifiers |= ModifierFlags::option;
            else if (name == "control") s.equivalent.modifiers |= ModifierFlags::control;
            else return fail("shortcut \"" + action + "\" has the unknown modifier \"" + name + "\"");
        }
        // The Linux sequence replaces the translated one completely, modifiers included; the
        // equivalent is still kept beside it.
        if (entry.contains("linux")) {
            if (!entry["linux"].is_string()) return fail("shortcut \"" + action + "\" has a Linux key that is not text");
            s.sequence = QKeySequence::fromString(QString::fromStdString(entry["linux"].get<std::string>()),
                                                  QKeySequence::PortableText);
        } else {
            s.sequence = keySequence(s.equivalent);
        }
        // Catches a key name qtKey does not know as well as an empty Linux text, so no entry in a
        // returned table has an empty sequence.
        if (s.sequence.isEmpty()) return fail("shortcut \"" + action + "\" gives no key sequence");
        table.push_back(std::move(s));
    }
    return table;
}

const std::vector<Shortcut>& shortcutTable() {
    // Runs once, and a failure is kept as an empty table rather than tried again. A file that
    // cannot be opened reads as empty text, which fails to parse and is logged.
    static const std::vector<Shortcut> table = [] {
        auto path = Platform::Bundle(kBundle).pathForResource("Shortcuts", "json");
        if (!path) return std::vector<Shortcut>{};
        std::ifstream in(*path);
        std::stringstream text;
        text << in.rdbuf();
        auto result = readShortcutTable(text.str(), "Shortcuts.json");
        if (!result) {
            Platform::Logger("com.quorvane.Tavrin", "Shortcuts").error("{}", result.error().localizedDescription);
            return std::vector<Shortcut>{};
        }
        return std::move(*result);
    }();
    return table;
}

QKeySequence shortcut(std::string_view action) {
    for (const auto& s : shortcutTable())
        if (s.action == action) return s.sequence;
    reportMissingResource("shortcut", kBundle, action);
    return {};
}

QString shortcutText(const QKeySequence& sequence) {
    // Linux keyboards and desktops call Qt's Meta key Super.
    QString text = sequence.toString(QKeySequence::NativeText);
    text.replace(QStringLiteral("Meta+"), QStringLiteral("Super+"));
    return text;
}

}  // namespace Tavrin
