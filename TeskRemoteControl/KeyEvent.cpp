/*
 * Turns key events and stored shortcuts into the keys and messages that bindings are compared
 * with. For an event, the flag bits become a set of modifiers and the typed text becomes a label;
 * a shifted character is first swapped for the one its key types unshifted, which the event
 * supplies through a callback. Stored key codes and stored texts take shorter paths without that
 * swap. Each path gives none when the input has no label.
 */
#include "TeskRemoteControl/KeyEvent.h"

#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl {

namespace {

// The characters in these three lists match no label themselves, so a key event that carries one
// needs the unshifted text to be recognised.
constexpr std::u32string_view shiftedSymbols = U"~_+{}|:\"<>?";
constexpr std::u32string_view shiftedDigits = U"!@#$%^&*()";
constexpr std::u32string_view capitalLetters = U"QWERTYUIOPASDFGHJKLZXCVBNM";

// The label kinds accept different characters, so a text fits one at most: "[" fails as
// alphanumeric and is taken as symbolic, while U+F700 passes the first three by and is found as
// the up arrow.
std::optional<CharacterKey> characterKey(std::string_view text) {
    if (auto l = AlphaNumericLabel::fromRawValue(text)) return CharacterKey(*l);
    if (auto l = SymbolicLabel::fromRawValue(text)) return CharacterKey(*l);
    if (auto l = FunctionLabel::fromRawValue(text)) return CharacterKey(*l);
    if (auto l = namedLabelFromRawValue(text)) return CharacterKey(*l);
    return std::nullopt;
}

}  // namespace

std::string KeyEvent::description() const {
    const char* kind = type == Type::keyDown ? "keyDown" : type == Type::keyUp ? "keyUp" : "other";
    return std::string("KeyEvent(") + kind + (isRepeat ? ", repeat" : "") + ", characters: \"" +
           charactersIgnoringModifiers + "\", flags: " + std::to_string(modifierFlags) + ")";
}

// Bits other than these four are ignored. Flags of 0x120000 give shift and command.
std::set<KeyboardModifier> modifiersFromFlags(std::uint64_t flags) {
    std::set<KeyboardModifier> modifiers;
    if (flags & KeyEventModifierShift) modifiers.insert(KeyboardModifier::shift);
    if (flags & KeyEventModifierControl) modifiers.insert(KeyboardModifier::control);
    if (flags & KeyEventModifierOption) modifiers.insert(KeyboardModifier::option);
    if (flags & KeyEventModifierCommand) modifiers.insert(KeyboardModifier::command);
    return modifiers;
}

std::optional<KeyboardKey> keyboardKeyFromEvent(const KeyEvent& event) {
    if (event.type != KeyEvent::Type::keyDown && event.type != KeyEvent::Type::keyUp) return std::nullopt;
    const std::string& characters = event.charactersIgnoringModifiers;
    if (characters.empty()) return std::nullopt;
    auto modifiers = modifiersFromFlags(event.modifierFlags);

    std::u32string scalars;
    if (Unicode::decodeUTF8(characters, scalars) && !scalars.empty()) {
        const char32_t first = scalars[0];
        // The callback may be unset, and calling an empty std::function would throw. It runs just
        // for shifted characters, so other keys cost no layout lookup.
        auto unshifted = [&]() -> std::optional<std::string> {
            return event.charactersWithoutModifiers ? event.charactersWithoutModifiers() : std::nullopt;
        };
        // With shift held on a US layout, "?" has the unshifted text "/", giving the key "/" with
        // shift still among the modifiers. If the unshifted text is absent or of the wrong kind,
        // control reaches the last lookup, which knows no label for "?" and gives none.
        if (shiftedSymbols.find(first) != std::u32string_view::npos) {
            if (auto text = unshifted())
                if (auto label = SymbolicLabel::fromRawValue(*text)) return KeyboardKey{modifiers, CharacterKey(*label)};
        } else if (shiftedDigits.find(first) != std::u32string_view::npos ||
                   capitalLetters.find(first) != std::u32string_view::npos) {
            if (auto text = unshifted())
                if (auto label = AlphaNumericLabel::fromRawValue(*text)) return KeyboardKey{modifiers, CharacterKey(*label)};
        }
    }
    if (auto key = characterKey(characters)) return KeyboardKey{modifiers, *key};
    return std::nullopt;
}

std::optional<KeyboardMessage> keyboardMessageFromEvent(const KeyEvent& event) {
    // The repeat flag is not consulted, so a repeated key-down gives another keyDown message.
    auto key = keyboardKeyFromEvent(event);
    if (!key) return std::nullopt;
    if (event.type == KeyEvent::Type::keyDown) return KeyboardMessage::keyDown(*key);
    if (event.type == KeyEvent::Type::keyUp) return KeyboardMessage::keyUp(*key);
    return std::nullopt;
}

// These are macOS virtual key codes, matched directly without asking the keyboard layout.
std::optional<KeyboardKey> keyboardKeyFromKeyCode(std::int64_t keyCode, std::uint64_t flags) {
    std::optional<NamedLabel> named;
    switch (keyCode) {
    case 49: named = NamedLabel::space; break;
    case 126: named = NamedLabel::upArrow; break;
    case 125: named = NamedLabel::downArrow; break;
    case 123: named = NamedLabel::leftArrow; break;
    case 124: named = NamedLabel::rightArrow; break;
    default: return std::nullopt;
    }
    return KeyboardKey{modifiersFromFlags(flags), CharacterKey(*named)};
}

std::optional<KeyboardKey> keyboardKeyFromCharacters(std::string_view characters, std::uint64_t flags) {
    if (auto key = characterKey(characters)) return KeyboardKey{modifiersFromFlags(flags), *key};
    return std::nullopt;
}

}  // namespace TeskRemoteControl
