/*
 * Reads UTF-8 text piece by piece and turns the furthest failure into an error with line, column
 * and an excerpt. The reading methods move the position only when they succeed; otherwise they
 * leave it where it was and report what they wanted through fail. Character counts, line and
 * column, and the excerpt all rest on decodeUTF8, so they agree on what one character is, even in
 * malformed text. A grammar that has failed asks error for the result, which parseError builds
 * from the input and the recorded failure.
 */
#include "TeskRemoteControl/TextFormat/Scanner.h"

#include <algorithm>
#include <array>
#include <limits>

#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl::TextFormat {

bool isHorizontalWhitespace(char32_t c) {
    // The no-break space 0xA0 counts as horizontal; the zero-width space 0x200B lies just past the
    // range ending at 0x200A and does not count.
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isVerticalWhitespace(char32_t c) {
    // 0x0A to 0x0D covers line feed, vertical tab, form feed and carriage return.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c, WhitespaceConfiguration configuration) {
    switch (configuration) {
    case WhitespaceConfiguration::all: return isHorizontalWhitespace(c) || isVerticalWhitespace(c);
    case WhitespaceConfiguration::horizontal: return isHorizontalWhitespace(c);
    case WhitespaceConfiguration::vertical: return isVerticalWhitespace(c);
    }
    // Reached only by a value that is none of the three enumerators.
    return false;
}

DecodedCharacter decodeUTF8(std::string_view text, std::size_t offset) {
    constexpr DecodedCharacter malformed{0xFFFD, 1};
    // Length 0 comes back only here, so a loop that adds up lengths must test for the end itself.
    if (offset >= text.size()) return {0, 0};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return {first, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The high bits of the first byte give the length, and `minimum` is the smallest value that
    // needs that many bytes. 0xE2 has the form 1110xxxx: three bytes, of which it contributes
    // 0x02.
    if ((first & 0xE0) == 0xC0) {
        length = 2, value = first & 0x1F, minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, value = first & 0x0F, minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, value = first & 0x07, minimum = 0x10000;
    } else {
        return malformed;
    }
    if (offset + length > text.size()) return malformed;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return malformed;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Refuses overlong forms, values past the last code point and surrogates. 0xC0 0x80 would
    // decode to 0, which is below the two-byte minimum 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return malformed;
    return {value, length};
}

TextLocation locate(std::string_view text, std::size_t offset) {
    TextLocation location;
    offset = std::min(offset, text.size());
    std::size_t i = 0;
    while (i < offset) {
        const auto c = decodeUTF8(text, i);
        if (c.codePoint == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && i + 1 < offset) {
            i += 2;
            ++location.line, location.column = 1;
        } else if (c.codePoint == '\n' || c.codePoint == '\r') {
            i += 1;
            ++location.line, location.column = 1;
        } else {
            i += c.length;
            ++location.column;
        }
    }
    return location;
}

bool Scanner::literal(std::string_view text) {
    if (startsWith(text)) {
        position_ += text.size();
        return true;
    }
    expected(quoted(text));
    return false;
}

bool Scanner::whitespace(WhitespaceConfiguration configuration, std::size_t minimum, std::size_t maximum) {
    // Limits count code points, not bytes. CR LF is two of them here, although locate counts it as
    // a single line break.
    std::size_t count = 0;
    std::size_t at = position_;
    while (count < maximum && at < input_.size()) {
        const auto c = decodeUTF8(input_, at);
        if (!isWhitespace(c.codePoint, configuration)) break;
        at += c.length;
        ++count;
    }
    if (count < minimum) {
        switch (configuration) {
        case WhitespaceConfiguration::all: expected("whitespace"); break;
        case WhitespaceConfiguration::horizontal: expected("a space or tab"); break;
        case WhitespaceConfiguration::vertical: expected("a line break"); break;
        }
        return false;
    }
    position_ = at;
    return true;
}

std::optional<std::uint64_t> Scanner::digits() {
    const std::size_t start = position_;
    std::size_t at = start;
    std::uint64_t value = 0;
    bool overflow = false;
    while (at < input_.size() && input_[at] >= '0' && input_[at] <= '9') {
        const unsigned digit = static_cast<unsigned>(input_[at] - '0');
        // Tested before multiplying: value * 10 + digit fits exactly when value is at most (max -
        // digit) / 10. After an overflow the unsigned value wraps harmlessly, since it is never
        // returned.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
        ++at;
    }
    if (at == start) {
        expected("a decimal digit");
        return std::nullopt;
    }
    if (overflow) {
        // Reported at the first digit, so the caret points at the start of the number.
        fail(start, "the number is too large");
        return std::nullopt;
    }
    position_ = at;
    return value;
}

std::optional<std::int64_t> Scanner::integer() {
    const std::size_t start = position_;
    bool negative = false;
    if (position_ < input_.size() && (input_[position_] == '+' || input_[position_] == '-')) {
        negative = input_[position_] == '-';
        ++position_;
    }
    // The sign is already passed, so a lone "-" reports its missing digit one character further
    // on.
    const auto magnitude = digits();
    if (!magnitude) {
        position_ = start;
        return std::nullopt;
    }
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is accepted only after "-".
    if (*magnitude > largest + (negative ? 1 : 0)) {
        fail(start, "a number that fits a signed 64-bit integer");
        position_ = start;
        return std::nullopt;
    }
    // That one magnitude has no positive signed counterpart to negate, so the minimum is returned
    // directly.
    if (negative) return *magnitude == largest + 1 ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int64_t>(*magnitude);
}

namespace {

// Every mark the key labels let extend a character, so that any key they hold
// reads back whole.
bool isCombiningMark(char32_t c) {
    // U+200D is the zero-width joiner. It extends the character before it, while the code point
    // after it is judged on its own.
    return Unicode::isGraphemeExtender(c) || c == 0x200D;
}

}  // namespace

std::optional<std::string_view> Scanner::character() {
    if (atEnd()) {
        expected("a character");
        return std::nullopt;
    }
    const std::size_t start = position_;
    // The first code point is taken whatever it is, even a combining mark, so a successful call
    // consumes at least one byte.
    std::size_t at = start + decodeUTF8(input_, start).length;
    while (at < input_.size()) {
        const auto next = decodeUTF8(input_, at);
        if (!isCombiningMark(next.codePoint)) break;
        at += next.length;
    }
    position_ = at;
    return input_.substr(start, at - start);
}

bool Scanner::end() {
    if (atEnd()) return true;
    expected("the end of the text");
    return false;
}

void Scanner::fail(std::size_t offset, std::string message) {
    // An earlier offset is ignored, an equal one adds its message once, and a later one replaces
    // everything. After a failure at 3 and another at 5, only the one at 5 is left, and a further
    // one at 4 changes nothing.
    if (!failure_.messages.empty() && offset < failure_.offset) return;
    if (failure_.messages.empty() || offset > failure_.offset) {
        failure_.offset = offset;
        failure_.messages.clear();
    }
    if (std::find(failure_.messages.begin(), failure_.messages.end(), message) == failure_.messages.end())
        failure_.messages.push_back(std::move(message));
}

void Scanner::expected(std::string_view what) {
    fail(position_, "expected " + std::string(what));
}

namespace {

// The characters of the failing line quoted on each side of the column.
constexpr std::size_t excerptReach = 30;

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The failing line around the offset, with a caret under its character: at
// most `excerptReach` characters before it and as many from it on, an
// ellipsis marking where the line was cut, so that a line of megabytes makes
// an error of a few dozen characters.
std::string excerptAround(std::string_view input, std::size_t offset) {
    offset = std::min(offset, input.size());
    std::size_t lineStart = offset;
    while (lineStart > 0 && !isLineEnd(input[lineStart - 1])) --lineStart;

    // Characters are counted forward from the line's start, as the column is,
    // so that a malformed byte counts alike here and there.
    // `starts` keeps where the last `excerptReach` of them begin.
    std::array<std::size_t, excerptReach> starts{};
    // Counts all characters before the offset, while the ring overwrites its oldest entry each
    // time it comes round.
    std::size_t before = 0;
    for (std::size_t at = lineStart; at < offset; at += decodeUTF8(input, at).length)
        starts[before++ % excerptReach] = at;
    const bool cutBefore = before > excerptReach;
    // The next slot to be written holds the oldest start still kept. With 45 characters before the
    // offset, slot 45 % 30 = 15 holds the start of character 15 (from 0), leaving 15 to 44, which
    // is 30 characters.
    const std::size_t from = cutBefore ? starts[before % excerptReach] : lineStart;

    std::size_t to = offset;
    std::size_t after = 0;
    while (to < input.size() && !isLineEnd(input[to]) && after < excerptReach) {
        to += decodeUTF8(input, to).length;
        ++after;
    }
    const bool cutAfter = to < input.size() && !isLineEnd(input[to]);

    constexpr std::string_view ellipsis = "\u2026";
    std::string excerpt;
    if (cutBefore) excerpt += ellipsis;
    excerpt += input.substr(from, to - from);
    if (cutAfter) excerpt += ellipsis;
    // One space for each quoted character before the offset and one for the ellipsis: 31 when the
    // line was cut, otherwise `before`.
    excerpt += "\n" + std::string((cutBefore ? 1 : 0) + std::min(before, excerptReach), ' ') + "^";
    return excerpt;
}

}  // namespace

Platform::Error Scanner::error() const {
    return parseError(input_, failure_);
}

Platform::Error parseError(std::string_view input, const Failure& failure) {
    const auto location = locate(input, failure.offset);
    std::string what;
    for (const auto& message : failure.messages) {
        if (!what.empty()) what += "; or ";
        what += message;
    }
    // A failure without messages still gets a description.
    if (what.empty()) what = "unreadable text";
    std::string description =
        "Line " + std::to_string(location.line) + ", column " + std::to_string(location.column) + ": " + what;

    std::string excerpt = excerptAround(input, failure.offset);
    return Platform::Error(TextFormatErrorDomain, TextFormatErrorParse, std::move(description), std::move(excerpt));
}

Platform::Error printError(std::string message) {
    return Platform::Error(TextFormatErrorDomain, TextFormatErrorPrint, std::move(message));
}

// Escapes only line feeds and double quotes. Other bytes, the backslash among them, go in
// unchanged, so the result is meant for people and not for reading back.
std::string quoted(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\n')
            result += "\\n";
        else if (c == '"')
            result += "\\\"";
        else
            result += c;
    }
    return result + "\"";
}

}  // namespace TeskRemoteControl::TextFormat
