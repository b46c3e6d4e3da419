#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace TeskRemoteControl {

// A lower-case letter or decimal digit (any script), one character.
class AlphaNumericLabel {
public:
    static std::optional<AlphaNumericLabel> fromRawValue(std::string_view text);
    const std::string& rawValue() const { return rawValue_; }
    friend bool operator==(const AlphaNumericLabel& a, const AlphaNumericLabel& b);

private:
    explicit AlphaNumericLabel(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

// One of ` - = [ ] \ ; ' , . /
class SymbolicLabel {
public:
    static std::optional<SymbolicLabel> fromRawValue(std::string_view text);
    const std::string& rawValue() const { return rawValue_; }
    friend bool operator==(const SymbolicLabel& a, const SymbolicLabel& b);

private:
    explicit SymbolicLabel(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

// A function key F1...F12, stored as the key-event character U+F704...U+F70F.
class FunctionLabel {
public:
    static std::optional<FunctionLabel> fromRawValue(std::string_view text);
    static std::optional<FunctionLabel> fromNumber(long long number);
    const std::string& rawValue() const { return rawValue_; }
    int number() const;                // 1...12
    std::string description() const;  // "F1"..."F12"
    friend bool operator==(const FunctionLabel& a, const FunctionLabel& b);

private:
    explicit FunctionLabel(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

// Keys without a printable character.
enum class NamedLabel { space, upArrow, downArrow, leftArrow, rightArrow };

inline constexpr std::array<NamedLabel, 5> allNamedLabels{NamedLabel::space, NamedLabel::upArrow, NamedLabel::downArrow,
                                                          NamedLabel::leftArrow, NamedLabel::rightArrow};
std::string_view rawValue(NamedLabel label);  // the key-event character (" ", U+F700...U+F703)
std::optional<NamedLabel> namedLabelFromRawValue(std::string_view text);
// The key's name as Linux menus and the application's shortcuts show it: "Space", "Left".
std::string_view keyName(NamedLabel label);
std::string_view description(NamedLabel label);  // the case name

enum class KeyboardModifier { shift, control, option, command };

inline constexpr std::array<KeyboardModifier, 4> allKeyboardModifiers{KeyboardModifier::shift, KeyboardModifier::control,
                                                                      KeyboardModifier::option, KeyboardModifier::command};
std::string_view description(KeyboardModifier modifier);  // the case name
// The modifier as Linux menus and the application's shortcuts name it: command
// is Ctrl, option Alt, shift Shift and control Super.
std::string_view keyName(KeyboardModifier modifier);
// The modifiers held, each followed by "+", in the menus' order: "Super+Ctrl+Alt+Shift+".
std::string keyNamePrefix(const std::set<KeyboardModifier>& modifiers);

// The key proper.
struct CharacterKey {
    std::variant<AlphaNumericLabel, SymbolicLabel, NamedLabel, FunctionLabel> label;

    CharacterKey(AlphaNumericLabel l) : label(std::move(l)) {}
    CharacterKey(SymbolicLabel l) : label(std::move(l)) {}
    CharacterKey(NamedLabel l) : label(l) {}
    CharacterKey(FunctionLabel l) : label(std::move(l)) {}

    std::size_t caseIndex() const { return label.index(); }  // 0 alphanumeric, 1 symbolic, 2 named, 3 function
    std::string description() const;
    friend bool operator==(const CharacterKey&, const CharacterKey&) = default;
};

struct KeyboardKey {
    std::set<KeyboardModifier> modifiers;
    CharacterKey key;

    std::string description() const;  // "command shift a"
    friend bool operator==(const KeyboardKey&, const KeyboardKey&) = default;
};

// A keyboard trigger: a key going down or up with the modifiers held.
struct KeyboardMessage {
    enum class Kind { keyDown, keyUp };
    Kind kind;
    KeyboardKey key;

    static KeyboardMessage keyDown(KeyboardKey key) { return {Kind::keyDown, std::move(key)}; }
    static KeyboardMessage keyUp(KeyboardKey key) { return {Kind::keyUp, std::move(key)}; }

    std::string description() const;  // "keyDown(option F5)"
    friend bool operator==(const KeyboardMessage&, const KeyboardMessage&) = default;
};

std::size_t hashValue(const CharacterKey& key);
std::size_t hashValue(const KeyboardKey& key);
std::size_t hashValue(const KeyboardMessage& message);

}  // namespace TeskRemoteControl

template <>
struct std::hash<TeskRemoteControl::CharacterKey> {
    std::size_t operator()(const TeskRemoteControl::CharacterKey& k) const noexcept { return TeskRemoteControl::hashValue(k); }
};
template <>
struct std::hash<TeskRemoteControl::KeyboardKey> {
    std::size_t operator()(const TeskRemoteControl::KeyboardKey& k) const noexcept { return TeskRemoteControl::hashValue(k); }
};
template <>
struct std::hash<TeskRemoteControl::KeyboardMessage> {
    std::size_t operator()(const TeskRemoteControl::KeyboardMessage& m) const noexcept { return TeskRemoteControl::hashValue(m); }
};
