/*
 * Reads and writes keyboard triggers such as keyDown(command a), with one set of word tables
 * serving both directions. MacKeyboardMessage handles the outer word and the closing parenthesis
 * and hands the inside to Keystroke, which splits it into modifiers and one key. Reading tries
 * alternatives in turn on a shared Scanner; a branch that has consumed text and then fails puts
 * the position back, so that the next one starts from the same place. Printing builds a local
 * string and appends it to the caller's output only on success. FunctionKeyConversion ties
 * function key numbers to labels for both directions.
 */
#include "TeskRemoteControl/TextFormat/KeyboardMessageGrammar.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace TeskRemoteControl::KeyboardMessageParsers {

namespace {

using TextFormat::Scanner;
using TextFormat::WhitespaceConfiguration;

// The opening parenthesis belongs to the word, so "keyDown (" with a space before it does not
// match.
constexpr std::array<std::pair<KeyboardMessage::Kind, std::string_view>, 2> messageWords{
    {{KeyboardMessage::Kind::keyDown, "keyDown("}, {KeyboardMessage::Kind::keyUp, "keyUp("}}};

// Tried in this order when reading; printed in this order too.
constexpr std::array<std::pair<KeyboardModifier, std::string_view>, 4> modifierWords{
    {{KeyboardModifier::command, "command"},
     {KeyboardModifier::control, "control"},
     {KeyboardModifier::option, "option"},
     {KeyboardModifier::shift, "shift"}}};

// parseNamed and printKey share this table. A label without a row here would print as nothing,
// because printKey appends only on a match.
constexpr std::array<std::pair<NamedLabel, std::string_view>, 5> namedKeyWords{{{NamedLabel::space, "space"},
                                                                                 {NamedLabel::upArrow, "upArrow"},
                                                                                 {NamedLabel::downArrow, "downArrow"},
                                                                                 {NamedLabel::leftArrow, "leftArrow"},
                                                                                 {NamedLabel::rightArrow, "rightArrow"}}};

std::optional<KeyboardModifier> parseModifierWord(Scanner& scanner) {
    for (const auto& [modifier, word] : modifierWords)
        if (scanner.literal(word)) return modifier;
    return std::nullopt;
}

// One or more words, separated by spaces or tabs (a line break ends the list).
std::optional<std::set<KeyboardModifier>> parseModifierKeys(Scanner& scanner) {
    auto first = parseModifierWord(scanner);
    if (!first) return std::nullopt;
    std::set<KeyboardModifier> modifiers{*first};
    while (true) {
        // Marked before the separator. In "command a" the space is read, "a" turns out to be no
        // modifier, and the reset gives the space back to Keystroke::parse, which requires it
        // before the key.
        const std::size_t mark = scanner.position();
        std::optional<KeyboardModifier> next;
        if (!(scanner.whitespace(WhitespaceConfiguration::horizontal, 1) && (next = parseModifierWord(scanner)))) {
            scanner.reset(mark);
            return modifiers;
        }
        // A repeated word is accepted and stored once: "shift shift a" holds a single shift.
        modifiers.insert(*next);
    }
}

std::optional<CharacterKey> parseNamed(Scanner& scanner) {
    for (const auto& [label, word] : namedKeyWords)
        if (scanner.literal(word)) return CharacterKey(label);
    return std::nullopt;
}

std::optional<CharacterKey> parseFunction(Scanner& scanner) {
    const std::size_t start = scanner.position();
    if (!scanner.literal("F")) return std::nullopt;
    const std::size_t numberStart = scanner.position();
    const auto number = scanner.digits();
    if (!number) {
        scanner.reset(start);
        return std::nullopt;
    }
    // The clamp keeps a huge number from turning negative in the cast to a signed type. 1000 is
    // still far above the highest function key, so it is refused like other numbers out of range.
    auto label = FunctionKeyConversion::apply(static_cast<long long>(std::min<std::uint64_t>(*number, 1000)));
    if (!label) {
        // The failure points at the digits rather than at the "F", while the scanner itself goes
        // back to the "F" for the next alternative.
        scanner.fail(numberStart, label.error().localizedDescription);
        scanner.reset(start);
        return std::nullopt;
    }
    return CharacterKey(std::move(*label));
}

// Shared by the label types that hold one character. The character is consumed before Label
// decides on it, so a refused one has to be given back before another label type can look at it.
template <typename Label>
std::optional<CharacterKey> parseCharacter(Scanner& scanner, std::string_view what) {
    const std::size_t start = scanner.position();
    const auto character = scanner.character();
    if (!character) return std::nullopt;
    if (auto label = Label::fromRawValue(*character)) return CharacterKey(std::move(*label));
    scanner.fail(start, "expected " + std::string(what));
    scanner.reset(start);
    return std::nullopt;
}

// Longer forms come first. The other way round, "space" would be read as the key s, leaving "pace"
// where the closing parenthesis is expected.
std::optional<CharacterKey> parseKey(Scanner& scanner) {
    if (auto key = parseNamed(scanner)) return key;
    if (auto key = parseFunction(scanner)) return key;
    if (auto key = parseCharacter<AlphaNumericLabel>(scanner, "a lower-case letter or a digit")) return key;
    return parseCharacter<SymbolicLabel>(scanner, "one of ` - = [ ] \\ ; ' , . /");
}

Platform::Status printKey(const CharacterKey& key, std::string& out) {
    return std::visit(
        [&](const auto& label) -> Platform::Status {
            using Label = std::decay_t<decltype(label)>;
            if constexpr (std::is_same_v<Label, NamedLabel>) {
                for (const auto& [named, word] : namedKeyWords)
                    if (named == label) out += word;
            } else if constexpr (std::is_same_v<Label, FunctionLabel>) {
                const auto number = FunctionKeyConversion::unapply(label);
                if (!number) return number.error();
                out += "F" + std::to_string(*number);
            } else {
                out += label.rawValue();
            }
            return {};
        },
        key.label);
}

}  // namespace

Platform::Result<FunctionLabel> FunctionKeyConversion::apply(long long number) {
    if (auto label = FunctionLabel::fromNumber(number)) return std::move(*label);
    return Platform::Error(TextFormat::TextFormatErrorDomain, TextFormat::TextFormatErrorParse, functionKeyRangeMessage);
}

Platform::Result<long long> FunctionKeyConversion::unapply(const FunctionLabel& label) {
    // Only a label that its number gives back exactly (no marks after the key's character).
    const long long number = label.number();
    const auto plain = FunctionLabel::fromNumber(number);
    if (!plain || plain->rawValue() != label.rawValue())
        return Platform::Error(TextFormat::TextFormatErrorDomain, TextFormat::TextFormatErrorPrint, functionKeyRangeMessage);
    return number;
}

std::optional<KeyboardKey> Keystroke::parse(Scanner& scanner) const {
    const std::size_t start = scanner.position();
    std::set<KeyboardModifier> modifiers;
    // Modifier words count only if whitespace, here also a line break, separates them from a key.
    // In "option)" the word matches but nothing separates it, so reading restarts and takes the
    // key o.
    if (auto words = parseModifierKeys(scanner); words && scanner.whitespace(WhitespaceConfiguration::all, 1))
        modifiers = std::move(*words);
    else
        scanner.reset(start);
    auto key = parseKey(scanner);
    if (!key) {
        scanner.reset(start);
        return std::nullopt;
    }
    return KeyboardKey{std::move(modifiers), std::move(*key)};
}

Platform::Status Keystroke::print(const KeyboardKey& key, std::string& out) const {
    std::string text;
    // Walks the table and not the set, so the printed order does not depend on how the enum values
    // sort.
    for (const auto& [modifier, word] : modifierWords)
        if (key.modifiers.contains(modifier)) {
            text += word;
            text += " ";
        }
    if (auto status = printKey(key.key, text); !status) return status;
    out += text;
    return {};
}

std::optional<KeyboardMessage> MacKeyboardMessage::parse(Scanner& scanner) const {
    const std::size_t start = scanner.position();
    for (const auto& [kind, word] : messageWords) {
        if (!scanner.literal(word)) continue;
        std::optional<KeyboardKey> key;
        // Spaces and tabs just inside the parentheses are accepted but not printed: "keyUp( a )"
        // comes back as "keyUp(a)".
        if (scanner.whitespace(WhitespaceConfiguration::horizontal, 0) && (key = Keystroke{}.parse(scanner)) &&
            scanner.whitespace(WhitespaceConfiguration::horizontal, 0) && scanner.literal(")"))
            return KeyboardMessage{kind, std::move(*key)};
        scanner.reset(start);
    }
    return std::nullopt;
}

Platform::Status MacKeyboardMessage::print(const KeyboardMessage& message, std::string& out) const {
    std::string text;
    for (const auto& [kind, word] : messageWords)
        if (kind == message.kind) text += word;
    if (auto status = Keystroke{}.print(message.key, text); !status) return status;
    out += text + ")";
    return {};
}

}  // namespace TeskRemoteControl::KeyboardMessageParsers
