/*
 * Converts song positions to short texts and back. Formatting refuses values it cannot print;
 * reading first checks length and characters, then splits the text at its separator and hands the
 * pieces to the number readers at the top. integerValue has no checks of its own and relies on
 * those made before it. Nothing is kept between calls.
 */
#include "GoToTransformers.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

bool onlyCharacters(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// Digits read as a decimal number; an empty piece reads 0. Pieces are at most
// seven characters, so they always fit.
std::int64_t integerValue(std::string_view piece) {
    std::int64_t value = 0;
    for (char c : piece) value = value * 10 + (c - '0');
    return value;
}

// The longest leading part that reads as a number ("1.2.3" reads 1.2); 0
// when there is none. The text holds only digits, points and colons here.
double decimalValue(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    }
    std::string_view number = text.substr(0, end);
    // A lone point holds no digits and counts as 0, while "5." and ".5" go on to from_chars.
    if (number.empty() || number == ".") return 0;
    double value = 0;
    // from_chars reads the C locale whatever the user's locale says.
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc()) return 0;
    return value;
}

}  // namespace

namespace BarBeatValueTransformer {

std::optional<std::string> transformedValue(const BarBeatLocation& location) {
    // One below the largest int, because 1 is added before printing: with a 32-bit int the highest
    // index accepted is 2147483645, shown as 2147483646.
    constexpr std::int64_t limit = std::numeric_limits<int>::max() - 1;
    if (location[0] < 0 || location[1] < 0 || location[0] >= limit || location[1] >= limit) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%02d", int(location[0] + 1), int(location[1] + 1));
    return std::string(text);
}

std::optional<BarBeatLocation> reverseTransformedValue(std::string_view text) {
    if (text.size() > 7 || !onlyCharacters(text, "0123456789.")) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // "12.3" splits into "12" and "3"; "12." gives "12" and an empty piece, which reads 0 and is
    // refused as a beat.
    for (std::size_t dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1)
        pieces.push_back(text.substr(start, dot - start));
    pieces.push_back(text.substr(start));
    std::int64_t bar = integerValue(pieces[0]);
    if (bar < 1) return std::nullopt;
    // A bar alone means its first beat, so "12" becomes {11, 0}. Pieces after the second are
    // ignored.
    std::int64_t beat = 1;
    if (pieces.size() > 1) {
        beat = integerValue(pieces[1]);
        if (beat < 1) return std::nullopt;
    }
    return BarBeatLocation{bar - 1, beat - 1};
}

}  // namespace BarBeatValueTransformer

namespace TimeValueTransformer {

std::optional<std::string> transformedValue(double t) {
    if (!std::isfinite(t)) return std::nullopt;
    double whole = std::floor(t);
    double minutes = std::floor(whole / 60);
    // Casting a double outside the int64 range is undefined, so such values are refused before the
    // casts below.
    if (minutes >= 9.2e18 || minutes <= -9.2e18) return std::nullopt;
    auto m = static_cast<std::int64_t>(minutes);
    auto s = static_cast<std::int64_t>(whole - 60 * minutes);
    auto ms = static_cast<std::int64_t>(std::trunc(std::fmod(t * 1000, 1000)));
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ".%03" PRId64, m, s, ms);
    return std::string(text);
}

std::optional<double> reverseTransformedValue(std::string_view text) {
    if (text.size() > 9 || !onlyCharacters(text, "0123456789.:")) return std::nullopt;
    std::size_t colon = text.find(':');
    // "90.5" gives 90.5 and "1:30" gives 60 + 30 = 90. In "1:2:3" the second reading stops at the
    // next colon, giving 62.
    if (colon == std::string_view::npos) return decimalValue(text);
    double seconds = 60 * decimalValue(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (!rest.empty()) seconds += decimalValue(rest);
    return seconds;
}

}  // namespace TimeValueTransformer
