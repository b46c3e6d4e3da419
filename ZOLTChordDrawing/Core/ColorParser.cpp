/*
 * Reads a colour text by recursive descent: small rules share one ParserInput and move its offset
 * past what they accept. A rule that fails leaves the offset where it began, so the next
 * alternative starts from the same place, while the record of the furthest failure survives for
 * the error message. The functional notation is tried first, then the hexadecimal forms, and a
 * colour counts only if it uses up the whole text. The bytes so obtained are turned into fractions
 * for drawing in a separate last step.
 */
#include "ZOLTChordDrawing/Core/ColorParser.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include <fmt/format.h>

#include "ZOLTChordDrawing/Core/internal/Utf8.h"
#include "ZOLTMusic/ZOLTHasher.h"

namespace ZOLTChordDrawing {

namespace {

// Plain range tests do not depend on the locale and accept bytes from 0x80 up, which isdigit must
// not be given as negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked isHexDigit; whatever is neither a digit nor a to f is computed as
// an upper-case letter.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Past the end this gives '\0', which is no digit, sign or letter, so scanning loops stop there
// without a bounds check of their own.
char peek(const ParserInput& in, std::size_t ahead = 0) {
    return in.offset + ahead < in.text.size() ? in.text[in.offset + ahead] : '\0';
}

bool literal(ParserInput& in, std::string_view word) {
    // At the end of the text substr gives an empty view and the match fails; an offset beyond the
    // end would make it throw.
    if (in.text.substr(in.offset, word.size()) == word) {
        in.offset += word.size();
        return true;
    }
    in.fail(fmt::format("\"{}\"", word));
    return false;
}

// Line breaks are not in the set, so a colour text cannot run over several lines.
bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Zero or more blanks; never fails.
void blanks(ParserInput& in) {
    while (!in.atEnd()) {
        const auto d = Utf8::decode(in.text, in.offset);
        if (!isBlank(d.codePoint)) return;
        in.offset += d.length;
    }
}

// Runs a rule; on failure the input goes back to where it was.
template <class Rule>
auto attempt(ParserInput& in, Rule&& rule) -> decltype(rule()) {
    const std::size_t start = in.offset;
    auto result = rule();
    // Only the offset is rewound; failureOffset and expected stay, so a later error can still name
    // the furthest point reached.
    if (!result) in.offset = start;
    return result;
}

// One or more digits, at most 255.
std::optional<std::uint8_t> integer(ParserInput& in) {
    return attempt(in, [&]() -> std::optional<std::uint8_t> {
        if (!isDigit(peek(in))) {
            in.fail("a digit");
            return std::nullopt;
        }
        unsigned value = 0;
        bool tooLarge = false;
        while (isDigit(peek(in))) {
            value = value * 10 + unsigned(peek(in) - '0');
            // Holding the value at 256 keeps the next step at 2569 or less, so a digit run of any
            // length cannot wrap round to a small number.
            if (value > 255) tooLarge = true, value = 256;
            ++in.offset;
        }
        // The digits are consumed by now, so for "rgb(300" the failure is recorded at offset 7,
        // after the number, not at 4.
        if (tooLarge) {
            in.fail("an integer from 0 to 255");
            return std::nullopt;
        }
        return std::uint8_t(value);
    });
}

// The extent of a floating-point number as the C library reads one, or 0.
std::size_t numberLength(std::string_view s) {
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    if (at(i) == '+' || at(i) == '-') ++i;
    const std::size_t afterSign = i;
    // "infinity" must come before "inf", or the shorter word would match and leave "inity" unread.
    for (std::string_view word : {"infinity", "inf", "nan"}) {
        bool match = true;
        for (std::size_t k = 0; k < word.size() && match; ++k) match = lower(at(i + k)) == word[k];
        if (match) return i + word.size();
    }
    // Without a hexadecimal digit after the prefix this is skipped, and "0x" is read below as the
    // decimal "0", length 1.
    if (at(i) == '0' && lower(at(i + 1)) == 'x' &&
        (isHexDigit(at(i + 2)) || (at(i + 2) == '.' && isHexDigit(at(i + 3))))) {
        i += 2;
        while (isHexDigit(at(i))) ++i;
        if (at(i) == '.') {
            ++i;
            while (isHexDigit(at(i))) ++i;
        }
        if (lower(at(i)) == 'p') {
            // The exponent is looked at through k and taken only if it has a digit, so "0x1p+" has
            // length 3.
            std::size_t k = i + 1;
            if (at(k) == '+' || at(k) == '-') ++k;
            if (isDigit(at(k))) {
                while (isDigit(at(k))) ++k;
                i = k;
            }
        }
        return i;
    }
    std::size_t digits = 0;
    while (isDigit(at(i))) ++i, ++digits;
    if (at(i) == '.') {
        std::size_t k = i + 1;
        std::size_t fraction = 0;
        while (isDigit(at(k))) ++k, ++fraction;
        // A point needs a digit on at least one side: "5." and ".5" both have length 2, while "."
        // alone gives 0.
        if (digits + fraction > 0) i = k, digits += fraction;
    }
    if (digits == 0) return 0;
    if (lower(at(i)) == 'e') {
        std::size_t k = i + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (isDigit(at(k))) {
            while (isDigit(at(k))) ++k;
            i = k;
        }
    }
    return i == afterSign ? 0 : i;
}

double cLocaleStrtod(const std::string& text) {
    // Created once and kept for the life of the process. Under the global locale a decimal comma
    // could be expected, and "0.5" would then be read as 0.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

void ParserInput::fail(std::string_view what) {
    // The empty test lets the first failure be recorded at offset 0, where the offset is not
    // greater than failureOffset.
    if (offset > failureOffset || expected.empty()) {
        failureOffset = offset;
        expected = std::string(what);
    } else if (offset == failureOffset && expected.find(what) == std::string::npos) {
        // Alternatives failing at the same place are joined: "rgb(x" ends with "a digit or a
        // percentage or a number" at offset 4.
        expected += " or " + std::string(what);
    }
}

std::uint8_t byteFromFraction(double x) {
    // Written as a negation so that NaN, for which each comparison is false, leaves here too;
    // converting it to an integer below would be undefined.
    if (!(x < 1)) return 255;
    if (x < 0) return 0;
    return std::uint8_t(std::floor(x * 255));
}

std::uint64_t ColorValue::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, kind == Kind::rgb ? 0 : 1);
    ZOLTHasherAddUnsignedInt(&hasher, red);
    ZOLTHasherAddUnsignedInt(&hasher, green);
    ZOLTHasherAddUnsignedInt(&hasher, blue);
    // Alpha is hashed for rgba only. An rgb colour and an opaque rgba one with equal components
    // still differ in the case number, as they do under ==.
    if (kind == Kind::rgba) ZOLTHasherAddUnsignedInt(&hasher, alpha);
    return ZOLTHasherGetResult(&hasher);
}

std::optional<std::uint8_t> RGBColorParser::PercentageParser::parse(ParserInput& in) const {
    return attempt(in, [&]() -> std::optional<std::uint8_t> {
        bool negative = false;
        if (peek(in) == '+' || peek(in) == '-') {
            negative = peek(in) == '-';
            ++in.offset;
        }
        if (!isDigit(peek(in))) {
            in.fail("a percentage");
            return std::nullopt;
        }
        // The magnitude, up to 2^63 for a negative value: INT64_MIN fits too.
        const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
        std::uint64_t magnitude = 0;
        while (isDigit(peek(in))) {
            const unsigned digit = unsigned(peek(in) - '0');
            // Tested before multiplying, so the magnitude cannot pass the limit. With
            // 922337203685477580 read so far, a further 7 is accepted, but 8 only after a minus
            // sign.
            if (magnitude > (limit - digit) / 10) {
                in.fail("a percentage that fits 64 bits");
                return std::nullopt;
            }
            magnitude = magnitude * 10 + digit;
            ++in.offset;
        }
        // Failing here rewinds to before the sign, so the caller can read the same digits again as
        // a plain number.
        if (!literal(in, "%")) return std::nullopt;
        const double value = double(magnitude);
        // 50% becomes 0.5 and gives 127; 150% gives 255 and -5% gives 0.
        return byteFromFraction((negative ? -value : value) / 100.0);
    });
}

// No attempt is needed, since the offset moves only once the length is known to be above 0.
std::optional<std::uint8_t> RGBColorParser::DoubleParser::parse(ParserInput& in) const {
    const std::size_t length = numberLength(in.text.substr(in.offset));
    if (length == 0) {
        in.fail("a number");
        return std::nullopt;
    }
    // The copy supplies the terminating null that strtod_l needs and a string_view does not
    // promise.
    const double value = cLocaleStrtod(std::string(in.text.substr(in.offset, length)));
    in.offset += length;
    return byteFromFraction(value);
}

std::optional<std::uint8_t> RGBColorParser::AlphaComponentParser::parse(ParserInput& in) const {
    return attempt(in, [&]() -> std::optional<std::uint8_t> {
        if (!literal(in, "/")) return std::nullopt;
        blanks(in);
        // The percentage has to be tried first: the number rule would take the 50 of "50%", clamp
        // it to 255 and leave the "%" behind.
        if (auto p = attempt(in, [&] { return PercentageParser{}.parse(in); })) return p;
        return DoubleParser{}.parse(in);
    });
}

std::optional<RGBColorParser::Components> RGBColorParser::IntColorComponentsParser::parse(ParserInput& in) const {
    return attempt(in, [&]() -> std::optional<Components> {
        auto r = integer(in);
        if (!r) return std::nullopt;
        // No blank is required here, but integer takes each digit it meets, so without one the
        // components would run together into a single number.
        blanks(in);
        auto g = integer(in);
        if (!g) return std::nullopt;
        blanks(in);
        auto b = integer(in);
        if (!b) return std::nullopt;
        return Components{*r, *g, *b};
    });
}

std::optional<RGBColorParser::Components> RGBColorParser::DoubleColorComponentsParser::parse(ParserInput& in) const {
    return attempt(in, [&]() -> std::optional<Components> {
        auto one = [&]() -> std::optional<std::uint8_t> {
            // The form is the same for all three components, so percentages and numbers cannot be
            // mixed.
            return form == Form::percentages ? PercentageParser{}.parse(in) : DoubleParser{}.parse(in);
        };
        auto r = one();
        if (!r) return std::nullopt;
        blanks(in);
        auto g = one();
        if (!g) return std::nullopt;
        blanks(in);
        auto b = one();
        if (!b) return std::nullopt;
        return Components{*r, *g, *b};
    });
}

std::optional<ColorValue> RGBColorParser::parse(ParserInput& in) const {
    return attempt(in, [&]() -> std::optional<ColorValue> {
        if (!literal(in, "rgb(")) return std::nullopt;
        blanks(in);
        // Components, blanks, an optional alpha, blanks and the closing parenthesis.
        auto withTail = [&](auto components) {
            // The attempt spans the closing parenthesis, so a form that reads three components but
            // not the rest gives way to the next. In "rgb(1 0 0.5)" the integers stop at the
            // point, and the numbers then give 255, 0, 127.
            return attempt(in, [&]() -> std::optional<ColorValue> {
                auto c = components();
                if (!c) return std::nullopt;
                blanks(in);
                // No alpha is not an error: the offset stays put. A malformed one such as "/ x" is
                // refused below, where "/" stands in place of ")".
                auto alpha = AlphaComponentParser{}.parse(in);
                blanks(in);
                if (!literal(in, ")")) return std::nullopt;
                if (alpha) return ColorValue::rgba(c->red, c->green, c->blue, *alpha);
                return ColorValue::rgb(c->red, c->green, c->blue);
            });
        };
        // Integers must come before numbers, as "rgb(1 1 1)" fits both: here it gives bytes of 1,
        // as numbers it would give 255 each.
        if (auto v = withTail([&] { return IntColorComponentsParser{}.parse(in); })) return v;
        if (auto v = withTail([&] {
                return DoubleColorComponentsParser{DoubleColorComponentsParser::Form::percentages}.parse(in);
            }))
            return v;
        return withTail(
            [&] { return DoubleColorComponentsParser{DoubleColorComponentsParser::Form::numbers}.parse(in); });
    });
}

namespace {
std::optional<std::uint8_t> hexByte(ParserInput& in) {
    // Both digits are checked before the offset moves, so a single leftover digit is not consumed.
    if (isHexDigit(peek(in)) && isHexDigit(peek(in, 1))) {
        const auto value = std::uint8_t(hexValue(peek(in)) * 16 + hexValue(peek(in, 1)));
        in.offset += 2;
        return value;
    }
    in.fail("two hexadecimal digits");
    return std::nullopt;
}

std::optional<ColorValue> hexColor(ParserInput& in, int bytes) {
    return attempt(in, [&]() -> std::optional<ColorValue> {
        if (!literal(in, "#")) return std::nullopt;
        // Room for four bytes, so the bytes argument must not exceed 4.
        std::uint8_t b[4] = {0, 0, 0, 255};
        for (int i = 0; i < bytes; ++i) {
            auto v = hexByte(in);
            if (!v) return std::nullopt;
            b[i] = *v;
        }
        return bytes == 4 ? ColorValue::rgba(b[0], b[1], b[2], b[3]) : ColorValue::rgb(b[0], b[1], b[2]);
    });
}
}  // namespace

Platform::Result<ColorValue> colorValueFromColorString(std::string_view text) {
    ParserInput in;
    in.text = text;
    std::optional<ColorValue> value = RGBColorParser{}.parse(in);
    // The longer form goes first: three bytes would also match the start of "#11223344" and then
    // fail on the "44" left over.
    if (!value) value = hexColor(in, 4);
    if (!value) value = hexColor(in, 3);
    // Blanks after the colour are refused as well. "#1122334" fails at offset 7, expecting two
    // hexadecimal digits or the end of the colour.
    if (value && !in.atEnd()) {
        in.fail("the end of the colour");
        value.reset();
    }
    if (value) return *value;
    return Platform::Error(ZOLTChordDrawingErrorDomain, colorStringParseErrorCode,
                           fmt::format("\"{}\" is not a colour: expected {} at offset {}", text, in.expected,
                                       in.failureOffset));
}

std::optional<Color> colorFromColorString(std::string_view text) {
    auto value = colorValueFromColorString(text);
    if (!value) {
        std::printf("Got error:\n%s\n", value.error().localizedDescription.c_str());
        // Flushed so that the message shows at once even when standard output is buffered.
        std::fflush(stdout);
        return std::nullopt;
    }
    return colorFromColorValue(*value);
}

Color colorFromColorValue(const ColorValue& value) {
    // The alpha field is read for rgba only; 51 gives 0.2.
    const double alpha = value.kind == ColorValue::Kind::rgba ? value.alpha / 255.0 : 1.0;
    return Color::rgb(value.red / 255.0, value.green / 255.0, value.blue / 255.0, alpha);
}

}  // namespace ZOLTChordDrawing
