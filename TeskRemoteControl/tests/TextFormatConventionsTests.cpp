/*
 * Pins down the building blocks that the text grammars rest on: the scanner, its error reports,
 * and the shared parsers for whitespace, ranges and variable names. The tests look at what a step
 * returns and also at where it leaves the scanner, since a failed step must consume nothing for
 * another alternative to start from the same place. Errors are checked for position, wording and
 * the quoted excerpt with its caret. The shared parsers are also run as printers, which must
 * refuse values that their own parsers would not read back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "TeskRemoteControl/TextFormat/Scanner.h"
#include "TeskRemoteControl/TextFormat/SharedParsers.h"

using namespace TeskRemoteControl;
using TextFormat::Scanner;
using TextFormat::WhitespaceConfiguration;
using ::testing::HasSubstr;

TEST(TextFormatScanner, WhitespaceClasses) {
    // Horizontal: tab, space, no-break space and the other Unicode spaces.
    for (const char32_t c : {U'\t', U' ', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u202F', U'\u205F', U'\u3000'}) {
        // The cast makes a failure show the code point as a number, as many of these characters
        // are invisible when printed.
        EXPECT_TRUE(TextFormat::isHorizontalWhitespace(c)) << static_cast<std::uint32_t>(c);
        EXPECT_FALSE(TextFormat::isVerticalWhitespace(c)) << static_cast<std::uint32_t>(c);
    }
    for (const char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
        EXPECT_TRUE(TextFormat::isVerticalWhitespace(c)) << static_cast<std::uint32_t>(c);
        EXPECT_FALSE(TextFormat::isHorizontalWhitespace(c)) << static_cast<std::uint32_t>(c);
    }
    // U+200B has no width and is not treated as whitespace, despite its neighbours in the
    // horizontal list. U+00A1 directly follows the no-break space, so it catches a range that runs
    // one too far.
    for (const char32_t c : {U'a', U'\u200B', U'\0', U'\u00A1'}) EXPECT_FALSE(TextFormat::isWhitespace(c, WhitespaceConfiguration::all));

    // Multi-byte whitespace is consumed whole; one line break takes only the CR of CR LF.
    Scanner scanner("\u00A0\u3000x");
    // The two characters take 2 and 3 bytes in UTF-8. With a minimum of 1 and no upper limit
    // given, the whole run goes.
    EXPECT_TRUE(scanner.whitespace(WhitespaceConfiguration::horizontal, 1));
    EXPECT_EQ(scanner.rest(), "x");
    Scanner crlf("\r\nx");
    // The limits 1 and 1 allow a single character, so the LF stays behind for the caller.
    EXPECT_TRUE(crlf.whitespace(WhitespaceConfiguration::vertical, 1, 1));
    EXPECT_EQ(crlf.rest(), "\nx");
}

TEST(TextFormatScanner, LiteralsAreCaseSensitivePrefixes) {
    // Covers a wrong first letter, a wrong letter in the middle, and input that ends before the
    // literal does.
    for (const char* text : {"KeyDown(a)", "keydown(a)", "keyDow"}) {
        Scanner scanner(text);
        EXPECT_FALSE(scanner.literal("keyDown(")) << text;
        EXPECT_EQ(scanner.position(), 0u);
    }
    Scanner scanner("keyDown(a)");
    EXPECT_TRUE(scanner.literal("keyDown("));
    EXPECT_EQ(scanner.rest(), "a)");
}

TEST(TextFormatScanner, Integers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
        const char* rest;
    };
    // The rest column matters as much as the value: 4.5 yields 4 and leaves .5, so rejecting a
    // fraction is up to whatever parser comes next. The smallest 64-bit value has a magnitude one
    // above the largest, so it must be read without first forming the positive number. On overflow
    // or a sign without digits, the text stays untouched.
    const Case cases[] = {
        {"7", 7, ""},
        {"+7", 7, ""},
        {"007", 7, ""},
        {"-0", 0, ""},
        {"-12,", -12, ","},
        {"4.5", 4, ".5"},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), ""},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), ""},
        {"9223372036854775808", std::nullopt, "9223372036854775808"},
        {"99999999999999999999999", std::nullopt, "99999999999999999999999"},
        {"- 4", std::nullopt, "- 4"},
        {"+", std::nullopt, "+"},
        {"x", std::nullopt, "x"},
    };
    for (const auto& c : cases) {
        Scanner scanner(c.text);
        EXPECT_EQ(scanner.integer(), c.value) << c.text;
        EXPECT_EQ(scanner.rest(), c.rest) << c.text;
    }
}

TEST(TextFormatScanner, ErrorsNameLineAndColumnOfTheFurthestFailure) {
    Scanner scanner("abc\r\n\u00E9xyz");
    // Byte offsets in this text: the second line starts at 5, and its first character takes two
    // bytes, so x is at 7. Failures at 1 and 5 are replaced by the one at 7, two at the same place
    // are joined, and the late one at 2 changes nothing.
    scanner.fail(1, "expected one");
    scanner.reset(5);
    scanner.literal("\u00E9xy!");  // fails at the start of the second line
    scanner.reset(7);
    scanner.expected("something");
    scanner.expected("something else");
    scanner.fail(2, "ignored: not as far");
    const auto error = scanner.error();
    EXPECT_EQ(error.domain, TextFormat::TextFormatErrorDomain);
    EXPECT_EQ(error.localizedDescription, "Line 2, column 2: expected something; or expected something else");
    // The caret follows one space although two bytes precede the x: columns count characters, not
    // bytes.
    EXPECT_EQ(error.recoverySuggestion, "\u00E9xyz\n ^");

    EXPECT_EQ(TextFormat::locate("a\nb\rc\r\nd", 7).line, 4u);
    EXPECT_EQ(TextFormat::locate("a\nb\rc\r\nd", 7).column, 1u);
}

// A long line is quoted only around the column: a file with a line of
// megabytes must not make an error (and a log line) of megabytes.
TEST(TextFormatScanner, ErrorsQuoteOnlyAFewDozenCharactersAroundTheColumn) {
    const auto repeat = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    // Takes the number of characters shown before the caret. An ellipsis counts as one, so a left
    // cut gives 1 + 30 = 31.
    const auto caretAt = [](std::size_t column) { return "\n" + std::string(column, ' ') + "^"; };
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string input;
        std::size_t offset;
        std::string excerpt;
    };
    // Offsets are bytes while the excerpt counts characters. In the row of 100 two-byte letters,
    // offset 100 is the 51st letter, so 30 are quoted before it and 30 from it on, with an
    // ellipsis at each end.
    const Case cases[] = {
        // Short lines stay whole.
        {"abc\r\n\u00E9xyz", 7, "\u00E9xyz" + caretAt(1)},
        {repeat("a", 60), 30, repeat("a", 60) + caretAt(30)},
        // Cut on both sides: 30 characters before the column, 30 from it on.
        {repeat("a", 100) + "X" + repeat("b", 100), 100,
         ellipsis + repeat("a", 30) + "X" + repeat("b", 29) + ellipsis + caretAt(31)},
        // Near the start of the line, or at its end, only one side is cut.
        {"0123" + repeat("b", 100), 4, "0123" + repeat("b", 30) + ellipsis + caretAt(4)},
        {repeat("a", 100), 100, ellipsis + repeat("a", 30) + caretAt(31)},
        // Characters are never split, and the neighbouring lines are not quoted.
        {repeat("\u00E9", 100), 100, ellipsis + repeat("\u00E9", 60) + ellipsis + caretAt(31)},
        {"abc\n" + repeat("x", 100) + "\r\nnext", 4 + 50, ellipsis + repeat("x", 60) + ellipsis + caretAt(31)},
    };
    for (const auto& c : cases) {
        const auto error = TextFormat::parseError(c.input, {c.offset, {"expected something"}});
        EXPECT_EQ(error.recoverySuggestion, c.excerpt) << c.input.substr(0, 20) << " at " << c.offset;
    }
}

TEST(TextFormatSharedParsers, FlexibleWhitespaceReadsAnyRunAndPrintsItsLength) {
    for (const char* text : {"", " ", "\t\t", "\n   ", "\r\n\u00A0"}) {
        const std::string input = std::string(text) + "{";
        Scanner scanner(input);
        // The length and the horizontal setting do not restrict reading: an empty run and line
        // breaks pass as well.
        SharedParsers::FlexibleWhitespace{1, WhitespaceConfiguration::horizontal}.parse(scanner);
        EXPECT_EQ(scanner.rest(), "{") << text;
    }
    std::string out;
    // Printing does use both settings: one space, two spaces, then one line feed.
    SharedParsers::FlexibleWhitespace{1, WhitespaceConfiguration::horizontal}.print(out);
    SharedParsers::FlexibleWhitespace{2, WhitespaceConfiguration::all}.print(out);
    SharedParsers::FlexibleWhitespace{1, WhitespaceConfiguration::vertical}.print(out);
    EXPECT_EQ(out, "   \n");
}

TEST(TextFormatSharedParsers, ClosedRangeExpression) {
    const SharedParsers::ClosedRangeExpression range;
    Scanner good("[0:100]");
    EXPECT_EQ(range.parse(good), (ClosedRange<std::int64_t>{0, 100}));
    EXPECT_TRUE(good.atEnd());
    Scanner negative("[-50:+50]x");
    EXPECT_EQ(range.parse(negative), (ClosedRange<std::int64_t>{-50, 50}));
    EXPECT_EQ(negative.rest(), "x");

    // Even text that fails at its last character, such as [0:1, must put the scanner back at the
    // start.
    for (const char* text : {"[5:5]", "[7:3]", "[ 0:1]", "[0 :1]", "[0: 1]", "[0:1 ]", "[0:1", "0:1]", "[0;1]"}) {
        Scanner scanner(text);
        EXPECT_FALSE(range.parse(scanner)) << text;
        EXPECT_EQ(scanner.position(), 0u) << text;
    }

    std::string out;
    ASSERT_TRUE(range.print({-12, 12}, out));
    EXPECT_EQ(out, "[-12:12]");
    // Equal bounds print text that would not read back: refused, nothing written.
    const auto refused = range.print({5, 5}, out);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().localizedDescription, HasSubstr("[5:5]"));
    EXPECT_THAT(refused.error().localizedDescription, HasSubstr("lower bound must be below its upper bound"));
    EXPECT_EQ(out, "[-12:12]");

    // The conversion itself rejects equal bounds, without any text involved.
    EXPECT_FALSE(SharedConversions::TupleToClosedRange::apply(3, 3));
    EXPECT_EQ(SharedConversions::TupleToClosedRange::unapply(ClosedRange<int>{1, 2}), std::make_pair(1, 2));
}

TEST(TextFormatSharedParsers, VariableName) {
    struct Case {
        const char* text;
        const char* name;
        const char* rest;
    };
    // The dollar sign is required but is not part of the name, and a lone one gives an empty name.
    // Dots and hyphens belong to a name; a colon, a space or a non-ASCII letter ends it.
    const Case cases[] = {{"$value", "value", ""}, {"$", "", ""}, {"$a.b-c", "a.b-c", ""}, {"$x:y", "x", ":y"},
                          {"$ab cd", "ab", " cd"}, {"$n\u00E9", "n", "\u00E9"}};
    for (const auto& c : cases) {
        Scanner scanner(c.text);
        EXPECT_EQ(SharedParsers::VariableName{}.parse(scanner), c.name) << c.text;
        EXPECT_EQ(scanner.rest(), c.rest) << c.text;
    }
    Scanner none("value");
    EXPECT_FALSE(SharedParsers::VariableName{}.parse(none));
    std::string out;
    EXPECT_TRUE(SharedParsers::VariableName{}.print("a.b", out));
    // Printed, this name would read back as just a, with :b left over, so it is refused and the
    // output keeps the earlier text.
    EXPECT_FALSE(SharedParsers::VariableName{}.print("a:b", out));
    EXPECT_EQ(out, "$a.b");
}
