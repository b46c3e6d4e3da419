#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace TeskRemoteControl {

// The evdev key code (as in linux/input-event-codes.h) of a macOS virtual key
// code, the form older stored shortcuts keep; none for codes without a key here.
std::optional<std::uint32_t> evdevKeyCode(std::uint16_t virtualKeyCode);

// What a key types with no modifiers under a keyboard layout, read through
// libxkbcommon. Function keys F1-F12 and the arrow keys give the key-event
// characters U+F704-U+F70F and U+F700-U+F703 that bindings use for them.
//
// Thread ownership: the main thread (like the keyboard layout it stands for).
class KeyCodeTranslator {
public:
    ~KeyCodeTranslator();
    KeyCodeTranslator(const KeyCodeTranslator&) = delete;
    KeyCodeTranslator& operator=(const KeyCodeTranslator&) = delete;

    // The translator of the current layout: the XKB_DEFAULT_* environment
    // (RULES, MODEL, LAYOUT, VARIANT, OPTIONS), else the system default. Kept
    // while the layout stays the same; null when no keymap can be compiled.
    static std::shared_ptr<KeyCodeTranslator> current();
    // The translator of a named layout ("us", "de", ...); null when unknown.
    static std::shared_ptr<KeyCodeTranslator> forLayout(const std::string& layout, const std::string& variant = {});

    const std::string& layoutName() const { return layoutName_; }

    // The one character a macOS virtual key code types; none for dead keys, keys
    // that type nothing and codes without a key.
    std::optional<std::string> translate(std::uint16_t keyCode) const;
    // The same for an evdev key code, with or without shift held.
    std::optional<std::string> translateEvdev(std::uint32_t evdevCode, bool shift = false) const;

    // The one character a key symbol (as the session's layout produced it for a
    // key event) stands for, read like the keys above; `lowercase` reads the
    // symbol's lower-case form (the unshifted letter of a capital).
    static std::optional<std::string> keysymCharacters(std::uint32_t keysym, bool lowercase = false);

private:
    struct Impl;
    explicit KeyCodeTranslator(std::unique_ptr<Impl> impl, std::string layoutName);
    std::unique_ptr<Impl> impl_;
    std::string layoutName_;
};

}  // namespace TeskRemoteControl
