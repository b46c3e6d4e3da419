/*
 * Pins down the grammar of colour texts and the values they produce. Most of it is one table of
 * texts run through the parser, with refused texts expecting no value. The remaining tests cover
 * the error returned and printed on failure, the conversion to a drawable colour, and equality and
 * hashing of parsed values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ZOLTChordDrawing/Core/ColorParser.h"

using namespace ZOLTChordDrawing;

namespace {
struct Case {
    const char* text;
    std::optional<ColorValue> expected;
};

// Both sides are compared as strings so that a failure prints readable components. The kind is
// part of the string, so an rgb value does not match an rgba value with the same numbers.
std::string show(const std::optional<ColorValue>& v) {
    if (!v) return "none";
    return (v->kind == ColorValue::Kind::rgba ? "rgba(" : "rgb(") + std::to_string(v->red) + " " +
           std::to_string(v->green) + " " + std::to_string(v->blue) + " / " + std::to_string(v->alpha) + ")";
}
}  // namespace

TEST(ColorParser, ColourTextsGiveTheirComponentsAndMalformedOnesAreRefused) {
    const auto rgb = ColorValue::rgb;
    const auto rgba = ColorValue::rgba;
    // Fractions of 255 are cut off and not rounded: 65% is 165.75 and gives 165, and 50% is 127.5
    // and gives 127. Hex alpha is taken as a byte, so 80 gives 128, one more than 50%. In rgb(1 2
    // 3.0) the single fraction turns 1, 2 and 3 into numbers, and each clamps to 255. Hexadecimal
    // floats count as numbers, 0x.8 being 0.5 and so 127, and a NaN component comes out as 255.
    // Hex digits may be in either case, but the rgb prefix may not.
    const Case cases[] = {
        {"rgb(0% 0% 0%)", rgb(0, 0, 0)},
        {"rgb(65% 65% 65%)", rgb(165, 165, 165)},
        {"rgb(85% 85% 85%)", rgb(216, 216, 216)},
        {"rgb(255 0 0)", rgb(255, 0, 0)},
        {"rgb(255 0 0 / 50%)", rgba(255, 0, 0, 127)},
        {"rgb(255 0 0 / 0.5)", rgba(255, 0, 0, 127)},
        {"rgb(0 0 0 / 1)", rgba(0, 0, 0, 255)},
        // Integers are bytes, numbers fractions: one fraction makes all three numbers.
        {"rgb(1 2 3)", rgb(1, 2, 3)},
        {"rgb(1 2 3.0)", rgb(255, 255, 255)},
        // An integer above 255 falls through to numbers, which clamp.
        {"rgb(256 0 0)", rgb(255, 0, 0)},
        {"rgb(300 -5 0)", rgb(255, 0, 0)},
        {"rgb(150% -20% 50%)", rgb(255, 0, 127)},
        {"rgb(+50% 0% 0%)", rgb(127, 0, 0)},
        // Blanks are optional, and any horizontal space counts.
        {"rgb(10%20%30%)", rgb(25, 51, 76)},
        {"rgb( 0 0 0 )", rgb(0, 0, 0)},
        {"rgb(\t1\u00A02\u30003 )", rgb(1, 2, 3)},
        {"rgb(0.25 .5 1e-1)", rgb(63, 127, 25)},
        {"rgb(0x.8 0X1p-2 0)", rgb(127, 63, 0)},
        {"rgb(nan inf -inf)", rgb(255, 255, 0)},
        {"rgb(NaN Infinity -INF)", rgb(255, 255, 0)},
        {"#ff0000", rgb(255, 0, 0)},
        {"#FF0000", rgb(255, 0, 0)},
        {"#FF000080", rgba(255, 0, 0, 128)},
        // Not colour texts.
        {"rgb(50% 0.5 0)", std::nullopt},
        {"#F00", std::nullopt},
        {"#FF00", std::nullopt},
        {"#FF00000", std::nullopt},
        {"#GG0000", std::nullopt},
        {"rgb(255, 0, 0)", std::nullopt},
        {"rgba(255 0 0)", std::nullopt},
        {"RGB(255 0 0)", std::nullopt},
        {" rgb(0 0 0)", std::nullopt},
        {"rgb(0 0 0) ", std::nullopt},
        {"rgb(0 0 0 /)", std::nullopt},
        {"rgb(0 0)", std::nullopt},
        {"rgb(0 0 0\n)", std::nullopt},
        {"rgb(99999999999999999999% 0% 0%)", std::nullopt},
        // A percentage is any signed 64-bit integer, the most negative one included.
        {"rgb(-9223372036854775808% 0% 0%)", rgb(0, 0, 0)},
        {"rgb(9223372036854775807% 0% 0%)", rgb(255, 0, 0)},
        {"rgb(-9223372036854775809% 0% 0%)", std::nullopt},
        {"rgb(9223372036854775808% 0% 0%)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = colorValueFromColorString(c.text);
        // Drops the error and keeps only the value, so that success and failure fit the same
        // optional as the expected column.
        const std::optional<ColorValue> got = parsed ? std::optional<ColorValue>(*parsed) : std::nullopt;
        EXPECT_EQ(show(got), show(c.expected)) << c.text;
    }
}

TEST(ColorParser, AFailureIsAnErrorNamingWhereReadingStoppedAndPrintsTwoLines) {
    auto result = colorValueFromColorString("rgb(0 0 0 /)");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, ZOLTChordDrawingErrorDomain);
    EXPECT_NE(result.error().localizedDescription.find("offset"), std::string::npos);

    // The colour-returning function reports a failure on standard output, so the output is
    // captured around the call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(colorFromColorString("rgb(0, 0, 0)"));
    const std::string printed = testing::internal::GetCapturedStdout();
    // An rfind limited to position 0 tests for a prefix.
    EXPECT_EQ(printed.rfind("Got error:\n", 0), 0u) << printed;
    // Exactly two newlines means the description after the heading must itself fit on one line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
}

TEST(ColorParser, AColourHasTheComponentsOverTwoHundredFiftyFiveAndAlphaOneWithoutAnAlphaPart) {
    auto grey = colorFromColorString("rgb(65% 65% 65%)");
    ASSERT_TRUE(grey);
    // The component comes from the byte already cut to 165, so it is 165/255, about 0.647, and not
    // 0.65.
    EXPECT_DOUBLE_EQ(grey->components().red, 165.0 / 255);
    EXPECT_DOUBLE_EQ(grey->components().alpha, 1.0);
    auto translucent = colorFromColorString("#FF000080");
    ASSERT_TRUE(translucent);
    EXPECT_DOUBLE_EQ(translucent->components().alpha, 128.0 / 255);
}

TEST(ColorParser, EqualValuesHashAlikeAndTheCaseTakesPart) {
    EXPECT_EQ(ColorValue::rgb(1, 2, 3).hash(), ColorValue::rgb(1, 2, 3).hash());
    // An explicit alpha of 255 looks the same as none, but the kind still sets the two values
    // apart.
    EXPECT_NE(ColorValue::rgb(1, 2, 3), ColorValue::rgba(1, 2, 3, 255));
    // The kind must feed the hash as well, or this pair would collide.
    EXPECT_NE(ColorValue::rgb(1, 2, 3).hash(), ColorValue::rgba(1, 2, 3, 255).hash());
}
