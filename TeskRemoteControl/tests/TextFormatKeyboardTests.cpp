/*
 * Exercises the keyboard message grammar, which turns text such as keyDown(command a) into a
 * message and back. The helpers parse a whole string, print a message and build keys, and the
 * tests combine them to compare text with text or text with values. Besides round trips, they
 * cover looser spacing, the fixed modifier order, malformed input, the limits on function keys,
 * and characters that carry combining marks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "TeskRemoteControl/TextFormat/KeyboardMessageGrammar.h"

using namespace TeskRemoteControl;
using TextFormat::Scanner;
using ::testing::HasSubstr;

namespace {

// The message parser can stop before the end of the text, so success also needs scanner.end();
// otherwise trailing characters would go unnoticed. In both kinds of failure the error comes from
// the scanner, which knows the furthest position reached. The error pointer may be null.
std::optional<KeyboardMessage> parseWhole(const std::string& text, Platform::Error* error = nullptr) {
    Scanner scanner(text);
    auto message = KeyboardMessageParsers::MacKeyboardMessage{}.parse(scanner);
    if (message && scanner.end()) return message;
    if (error) *error = scanner.error();
    return std::nullopt;
}

std::string print(const KeyboardMessage& message) {
    std::string out;
    EXPECT_TRUE(KeyboardMessageParsers::MacKeyboardMessage{}.print(message, out));
    return out;
}

// Modifiers go into a set, so their order and any repeats in the text cannot survive in the key.
KeyboardKey key(std::set<KeyboardModifier> modifiers, CharacterKey character) {
    return KeyboardKey{std::move(modifiers), std::move(character)};
}

}  // namespace

TEST(TextFormatKeyboard, MessagesRoundTrip) {
    // These texts are already in printed form, with several modifiers in the order command,
    // control, option, shift. The accented letter and the Arabic-Indic digit show that letters and
    // digits are not limited to ASCII.
    for (const char* text : {"keyDown(a)", "keyUp(a)", "keyDown(1)", "keyDown(;)", "keyDown(`)", "keyDown(/)",
                             "keyDown(\\)", "keyDown(space)", "keyDown(upArrow)", "keyUp(rightArrow)", "keyDown(F1)",
                             "keyDown(F12)", "keyDown(command a)", "keyUp(F5)", "keyDown(option space)",
                             "keyDown(\u00E9)", "keyDown(\u0663)", "keyDown(command control option shift z)"}) {
        const auto message = parseWhole(text);
        ASSERT_TRUE(message) << text;
        EXPECT_EQ(print(*message), text);
    }
}

TEST(TextFormatKeyboard, ValuesRead) {
    EXPECT_EQ(parseWhole("keyDown(command a)"),
              KeyboardMessage::keyDown(key({KeyboardModifier::command}, *AlphaNumericLabel::fromRawValue("a"))));
    EXPECT_EQ(parseWhole("keyUp(F5)"), KeyboardMessage::keyUp(key({}, *FunctionLabel::fromNumber(5))));
    EXPECT_EQ(parseWhole("keyDown(space)"), KeyboardMessage::keyDown(key({}, NamedLabel::space)));
    // The letter s also begins shift and space, so a failed match on those words must leave it
    // available as a plain key.
    EXPECT_EQ(parseWhole("keyDown(s)"), KeyboardMessage::keyDown(key({}, *AlphaNumericLabel::fromRawValue("s"))));
    EXPECT_EQ(parseWhole("keyDown(shift shift a)"),
              KeyboardMessage::keyDown(key({KeyboardModifier::shift}, *AlphaNumericLabel::fromRawValue("a"))));
}

TEST(TextFormatKeyboard, LooserFormsPrintInTheFixedForm) {
    // Spaces are allowed just inside the parentheses. A line break may separate the last modifier
    // from the key, but the malformed list shows that it may not stand between two modifiers or
    // before a key without modifiers.
    const std::pair<const char*, const char*> cases[] = {
        {"keyDown( shift  a )", "keyDown(shift a)"},
        {"keyDown(shift\ta)", "keyDown(shift a)"},
        {"keyDown(shift\na)", "keyDown(shift a)"},
        {"keyDown(shift shift a)", "keyDown(shift a)"},
        // Modifiers read in any order and always print in one order.
        {"keyDown(shift option command control F3)", "keyDown(command control option shift F3)"},
        {"keyDown(option\tcommand -)", "keyDown(command option -)"},
    };
    for (const auto& [text, canonical] : cases) {
        const auto message = parseWhole(text);
        ASSERT_TRUE(message) << text;
        EXPECT_EQ(print(*message), canonical) << text;
    }
}

TEST(TextFormatKeyboard, MalformedMessagesFail) {
    // Includes keys just outside the valid function numbers, a number too long for 64 bits,
    // modifiers with no key after them, and names such as spacex that only begin like a valid one.
    for (const char* text : {"keyDown(A)", "keyDown(F)", "keyDown(F0)", "keyDown(F13)", "keyDown(F99999999999999999999)",
                             "keydown(a)", "KeyDown(a)", "keyDown(a b)", "keyDown(shift)", "keyDown(shift\ncommand a)",
                             "keyDown()", "keyDown(a", "keyDown(spacex)", "keyDown(!)", "keyDown({)", "keyDown(ab)",
                             "keyDown(\na)", "keyUp(command)"}) {
        EXPECT_FALSE(parseWhole(text)) << text;
    }
}

TEST(TextFormatKeyboard, FunctionKeyOutsideTheModelNamesTheRange) {
    for (const char* text : {"keyDown(F13)", "keyDown(F0)", "keyDown(F32)"}) {
        Platform::Error error;
        ASSERT_FALSE(parseWhole(text, &error));
        EXPECT_THAT(error.localizedDescription, HasSubstr(KeyboardMessageParsers::functionKeyRangeMessage)) << text;
        // keyDown( fills columns 1 to 8 and F is column 9, so the error points at the number
        // rather than at the F.
        EXPECT_THAT(error.localizedDescription, HasSubstr("column 10")) << text;
    }
}

TEST(TextFormatKeyboard, FunctionKeyConversionBetweenNumberAndLabel) {
    using KeyboardMessageParsers::FunctionKeyConversion;
    for (long long number = 1; number <= 12; ++number) {
        const auto label = FunctionKeyConversion::apply(number);
        ASSERT_TRUE(label) << number;
        EXPECT_EQ(*label, *FunctionLabel::fromNumber(number));
        const auto back = FunctionKeyConversion::unapply(*label);
        ASSERT_TRUE(back) << number;
        EXPECT_EQ(*back, number);
    }
    // 0 and 13 sit directly beside the valid range of 1 to 12.
    for (const long long number : {0LL, -1LL, 13LL, 32LL, 1000000LL}) {
        const auto label = FunctionKeyConversion::apply(number);
        ASSERT_FALSE(label) << number;
        EXPECT_EQ(label.error().localizedDescription, KeyboardMessageParsers::functionKeyRangeMessage) << number;
    }
}

TEST(TextFormatKeyboard, EveryCharacterTheKeyModelHoldsReadsBack) {
    // A letter, digit or symbol followed by any mark that extends a character:
    // Cyrillic, enclosing, Hebrew, Arabic, Thai and Devanagari marks besides the
    // Latin combining accents.
    for (const char* text : {"e\u0301", "a\u0483", "1\u0489", "a\u05B0", "a\u0610", "a\u0E31", "a\u093F",
                             "a\u0301\u0323", "-\u0483"}) {
        std::optional<CharacterKey> character;
        // The label types are tried in turn because a text may fit only one of them: the last
        // entry starts with a hyphen and needs the symbolic label, while the others start with a
        // letter or digit.
        if (auto label = AlphaNumericLabel::fromRawValue(text))
            character = CharacterKey(*label);
        else if (auto symbol = SymbolicLabel::fromRawValue(text))
            character = CharacterKey(*symbol);
        ASSERT_TRUE(character) << text;
        const auto message = KeyboardMessage::keyDown(key({KeyboardModifier::option}, *character));
        const std::string printed = print(message);
        // Compares messages rather than text, so a mark dropped in reading would show up as a
        // different key.
        EXPECT_EQ(parseWhole(printed), message) << printed;
    }
}

TEST(TextFormatKeyboard, FunctionKeyWithAMarkIsRefusedByThePrinter) {
    // "F5" would read back as the plain key, a different trigger.
    const auto marked = FunctionLabel::fromRawValue("\uF708\u0301");
    ASSERT_TRUE(marked);
    // The two labels must compare unequal, or losing the mark in print would do no harm and the
    // refusal below would have no purpose.
    ASSERT_FALSE(*marked == *FunctionLabel::fromNumber(5));
    EXPECT_FALSE(KeyboardMessageParsers::FunctionKeyConversion::unapply(*marked));
    std::string out = "kept";
    EXPECT_FALSE(KeyboardMessageParsers::MacKeyboardMessage{}.print(KeyboardMessage::keyUp(key({}, *marked)), out));
    // The refusal comes before anything reaches the caller's string, so not even keyUp( is
    // written.
    EXPECT_EQ(out, "kept");
}
