/*
 * Defines the labels a key can carry and how keys and messages are compared, hashed and shown. A
 * label is made by a factory that checks the text, so later code can rely on it being valid. It
 * keeps the text as given; equality and hashing both go through the canonical decomposition
 * instead, and must stay in step for hashed containers to work. Keys add a set of modifiers to a
 * label, and messages add the direction, each level building its text and hash from the one below.
 */
#include "TeskRemoteControl/KeyboardMessage.h"

#include <algorithm>

#include "TeskRemoteControl/Core/Support.h"
#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl {

namespace {

// The scalars of a one-character text, or none.
std::optional<std::u32string> singleCharacter(std::string_view text) {
    // One character may hold several scalars, such as "e" followed by a combining accent. Callers
    // read element 0 without a check, so an empty text must be rejected here.
    std::u32string scalars;
    if (!Unicode::decodeUTF8(text, scalars) || !Unicode::isSingleCharacter(scalars)) return std::nullopt;
    return scalars;
}

constexpr std::u32string_view symbolicCharacters = U"`-=[]\\;',./";

// Label texts compare canonically: a precomposed letter equals its decomposed
// form, and combining marks typed in another order are the same key.
std::u32string canonicalForm(std::string_view text) {
    std::u32string scalars;
    // The result of decoding is not checked: the texts compared and hashed here belong to labels,
    // whose factories have already decoded or encoded them.
    Unicode::decodeUTF8(text, scalars);
    return Unicode::canonicalDecomposition(scalars);
}

// Identical bytes settle the usual case without decoding; the canonical forms are built just when
// the bytes differ.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || canonicalForm(a) == canonicalForm(b); }

std::size_t canonicalHash(std::string_view text) { return std::hash<std::u32string>{}(canonicalForm(text)); }

}  // namespace

std::optional<AlphaNumericLabel> AlphaNumericLabel::fromRawValue(std::string_view text) {
    auto scalars = singleCharacter(text);
    if (!scalars) return std::nullopt;
    char32_t first = (*scalars)[0];
    // The first scalar decides, so a letter followed by combining marks passes on its base letter.
    // Capitals are refused, which is why key events are unshifted before they get here.
    if (!Unicode::isLowercaseLetter(first) && !Unicode::isDecimalDigit(first)) return std::nullopt;
    return AlphaNumericLabel(std::string(text));
}

bool operator==(const AlphaNumericLabel& a, const AlphaNumericLabel& b) {
    return canonicallyEqual(a.rawValue_, b.rawValue_);
}

std::optional<SymbolicLabel> SymbolicLabel::fromRawValue(std::string_view text) {
    auto scalars = singleCharacter(text);
    if (!scalars || symbolicCharacters.find((*scalars)[0]) == std::u32string_view::npos) return std::nullopt;
    return SymbolicLabel(std::string(text));
}

bool operator==(const SymbolicLabel& a, const SymbolicLabel& b) { return canonicallyEqual(a.rawValue_, b.rawValue_); }

std::optional<FunctionLabel> FunctionLabel::fromRawValue(std::string_view text) {
    auto scalars = singleCharacter(text);
    // The lower bound leaves out U+F700 to U+F703, which are the arrow keys and belong to
    // NamedLabel.
    if (!scalars || (*scalars)[0] < 0xF704 || (*scalars)[0] > 0xF70F) return std::nullopt;
    return FunctionLabel(std::string(text));
}

bool operator==(const FunctionLabel& a, const FunctionLabel& b) { return canonicallyEqual(a.rawValue_, b.rawValue_); }

std::optional<FunctionLabel> FunctionLabel::fromNumber(long long number) {
    if (number < 1 || number > 12) return std::nullopt;
    // The range test comes first so that the cast can't yield a character outside the function
    // keys. Number 5 gives U+F708, and number() subtracts the same base to get 5 back.
    return FunctionLabel(Unicode::encodeUTF8(std::u32string(1, char32_t(0xF703 + number))));
}

int FunctionLabel::number() const {
    std::u32string scalars;
    Unicode::decodeUTF8(rawValue_, scalars);
    return scalars.empty() ? 0 : int(scalars[0]) - 0xF703;
}

std::string FunctionLabel::description() const { return "F" + std::to_string(number()); }

// The views point at string literals, so they stay valid for the whole run. The empty view at the
// end is reached just by a value outside the enumeration.
std::string_view rawValue(NamedLabel label) {
    switch (label) {
    case NamedLabel::space: return " ";
    case NamedLabel::upArrow: return "\xEF\x9C\x80";     // U+F700
    case NamedLabel::downArrow: return "\xEF\x9C\x81";   // U+F701
    case NamedLabel::leftArrow: return "\xEF\x9C\x82";   // U+F702
    case NamedLabel::rightArrow: return "\xEF\x9C\x83";  // U+F703
    }
    return {};
}

std::optional<NamedLabel> namedLabelFromRawValue(std::string_view text) {
    for (NamedLabel label : allNamedLabels)
        if (rawValue(label) == text) return label;
    return std::nullopt;
}

std::string_view keyName(NamedLabel label) {
    switch (label) {
    case NamedLabel::space: return "Space";
    case NamedLabel::upArrow: return "Up";
    case NamedLabel::downArrow: return "Down";
    case NamedLabel::leftArrow: return "Left";
    case NamedLabel::rightArrow: return "Right";
    }
    return {};
}

std::string_view description(NamedLabel label) {
    switch (label) {
    case NamedLabel::space: return "space";
    case NamedLabel::upArrow: return "upArrow";
    case NamedLabel::downArrow: return "downArrow";
    case NamedLabel::leftArrow: return "leftArrow";
    case NamedLabel::rightArrow: return "rightArrow";
    }
    return {};
}

std::string_view description(KeyboardModifier modifier) {
    switch (modifier) {
    case KeyboardModifier::shift: return "shift";
    case KeyboardModifier::control: return "control";
    case KeyboardModifier::option: return "option";
    case KeyboardModifier::command: return "command";
    }
    return {};
}

std::string_view keyName(KeyboardModifier modifier) {
    switch (modifier) {
    case KeyboardModifier::shift: return "Shift";
    case KeyboardModifier::control: return "Super";
    case KeyboardModifier::option: return "Alt";
    case KeyboardModifier::command: return "Ctrl";
    }
    return {};
}

std::string keyNamePrefix(const std::set<KeyboardModifier>& modifiers) {
    std::string text;
    // The order is spelled out because the set iterates in enum order, with shift first. Shift and
    // command together give "Ctrl+Shift+", ready for a key name to follow.
    for (KeyboardModifier m : {KeyboardModifier::control, KeyboardModifier::command, KeyboardModifier::option, KeyboardModifier::shift})
        if (modifiers.count(m)) text += std::string(keyName(m)) + "+";
    return text;
}

std::string CharacterKey::description() const {
    // The indices follow the order of the alternatives in the variant. Reordering those means
    // changing this switch and the one in hashValue.
    switch (label.index()) {
    case 0: return std::get<0>(label).rawValue();
    case 1: return std::get<1>(label).rawValue();
    // The qualified name is needed because the member function description hides the free ones.
    case 2: return std::string(TeskRemoteControl::description(std::get<2>(label)));
    default: return std::get<3>(label).description();
    }
}

std::string KeyboardKey::description() const {
    std::string text;
    // Follows the enum order, unlike keyNamePrefix: shift and command with "a" read "shift command
    // a".
    for (KeyboardModifier m : modifiers) {
        text += TeskRemoteControl::description(m);
        text += ' ';
    }
    return text + key.description();
}

std::string KeyboardMessage::description() const {
    return (kind == Kind::keyDown ? "keyDown(" : "keyUp(") + key.description() + ")";
}


std::size_t hashValue(const CharacterKey& key) {
    // Starting from the kind of label lets equal numbers from different kinds lead to different
    // hashes.
    std::size_t h = std::hash<std::size_t>{}(key.caseIndex());
    switch (key.label.index()) {
    // The canonical form, so that equal labels hash alike.
    case 0: return Support::combineHash(h, canonicalHash(std::get<0>(key.label).rawValue()));
    case 1: return Support::combineHash(h, canonicalHash(std::get<1>(key.label).rawValue()));
    case 2: return Support::combineHash(h, std::size_t(std::get<2>(key.label)));
    default: return Support::combineHash(h, canonicalHash(std::get<3>(key.label).rawValue()));
    }
}

std::size_t hashValue(const KeyboardKey& key) {
    std::size_t modifiers = 0;
    // Unsigned overflow simply wraps. The added 1 makes a modifier count even when its hash is 0,
    // as it can be for shift, whose enum value is 0.
    for (KeyboardModifier m : key.modifiers) modifiers += std::hash<int>{}(int(m)) * 0x100000001b3ULL + 1;
    return Support::combineHash(modifiers, hashValue(key.key));
}

std::size_t hashValue(const KeyboardMessage& message) {
    // Mixing in the kind lets the press and the release of one key hash differently.
    return Support::combineHash(std::size_t(message.kind), hashValue(message.key));
}

}  // namespace TeskRemoteControl
