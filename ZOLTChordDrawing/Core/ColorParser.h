#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Error.h"
#include "ZOLTChordDrawing/Core/ChordDrawingErrors.h"
#include "ZOLTChordDrawing/Core/Graphics.h"

// Colour texts of the lead-sheet style and of song sections:
//   rgb(R G B)  rgb(R G B / A)   with R, G, B all integers 0-255, all
//                                percentages, or all numbers (fractions);
//                                A a percentage or a number
//   #RRGGBB  #RRGGBBAA            hexadecimal bytes
// Blanks (spaces, tabs and the other horizontal spaces of Unicode) may stand
// between the parts and are optional. Percentages and numbers are clamped:
// 1 (100%) and above, and a number that is not a number, give 255; below 0
// gives 0; otherwise the whole part of fraction × 255.
//
// The parsers are stateless; any thread may use them.

namespace ZOLTChordDrawing {

struct ColorValue {
    enum class Kind { rgb, rgba };
    Kind kind = Kind::rgb;
    std::uint8_t red = 0, green = 0, blue = 0;
    std::uint8_t alpha = 255;  // 255 for rgb

    static ColorValue rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::rgb, r, g, b, 255}; }
    static ColorValue rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {Kind::rgba, r, g, b, a};
    }
    friend bool operator==(const ColorValue&, const ColorValue&) = default;
    // The case number (rgb 0, rgba 1), then the components in order.
    std::uint64_t hash() const;
};

// The text being read, as UTF-8 bytes, with the furthest failure seen.
struct ParserInput {
    std::string_view text;
    std::size_t offset = 0;
    std::size_t failureOffset = 0;
    std::string expected;

    bool atEnd() const { return offset >= text.size(); }
    // Records a failure at the current offset (the furthest one is kept).
    void fail(std::string_view what);
};

// One parser per rule of the functional notation. Each reads a prefix of the
// input and answers its output with the input moved past it, or none with the
// input where it was.
struct RGBColorParser {
    std::optional<ColorValue> parse(ParserInput& input) const;

    struct Components {
        std::uint8_t red, green, blue;
    };
    struct IntColorComponentsParser {
        std::optional<Components> parse(ParserInput& input) const;
    };
    // Three percentages, or three numbers.
    struct DoubleColorComponentsParser {
        enum class Form { percentages, numbers };
        Form form = Form::percentages;
        std::optional<Components> parse(ParserInput& input) const;
    };
    // "/", blanks, then a percentage or a number.
    struct AlphaComponentParser {
        std::optional<std::uint8_t> parse(ParserInput& input) const;
    };
    struct PercentageParser {
        std::optional<std::uint8_t> parse(ParserInput& input) const;
    };
    struct DoubleParser {
        std::optional<std::uint8_t> parse(ParserInput& input) const;
    };
};

// The byte of a fraction: 255 from 1 up (and for NaN), 0 below 0.
std::uint8_t byteFromFraction(double fraction);

// A whole colour text (the functional or the hexadecimal notation, nothing
// after it); the error names where reading stopped and what was expected there.
Platform::Result<ColorValue> colorValueFromColorString(std::string_view text);

// Components over 255; alpha 1 without an alpha part.
Color colorFromColorValue(const ColorValue& value);

// The colour of a colour text, or none; a text that does not parse writes
// "Got error:" and the reason to standard output.
std::optional<Color> colorFromColorString(std::string_view text);

}  // namespace ZOLTChordDrawing
