#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

// The scanner that every grammar of the remote-control text files reads with.
// Parsers work on the UTF-8 bytes; a parser that fails records what it expected
// at which position and leaves the scanner where it began. Only the failure that
// got furthest into the text is kept, with every message recorded there, so a
// failed choice reports what each alternative wanted at that point.
namespace TeskRemoteControl::TextFormat {

inline constexpr const char* TextFormatErrorDomain = "com.quorvane.tesk.TeskRemoteControl.TextFormat";

enum TextFormatErrorCode : std::int64_t {
    TextFormatErrorParse = 1,
    TextFormatErrorPrint = 2,
};

enum class WhitespaceConfiguration { all, horizontal, vertical };

bool isHorizontalWhitespace(char32_t c);
bool isVerticalWhitespace(char32_t c);
bool isWhitespace(char32_t c, WhitespaceConfiguration configuration);

// One decoded code point and its length in bytes; a malformed sequence decodes
// as U+FFFD of length 1 so that scanning always moves on.
struct DecodedCharacter {
    char32_t codePoint = 0;
    std::size_t length = 0;
};
DecodedCharacter decodeUTF8(std::string_view text, std::size_t offset);

// 1-based line and column (in characters) of a byte offset. CR LF, CR and LF
// each end a line.
struct TextLocation {
    std::size_t line = 1;
    std::size_t column = 1;
};
TextLocation locate(std::string_view text, std::size_t offset);

struct Failure {
    std::size_t offset = 0;
    std::vector<std::string> messages;
};

class Scanner {
public:
    // The scanner reads the text in place; the text must outlive it.
    explicit Scanner(std::string_view input) : input_(input) {}
    explicit Scanner(const char* input) : input_(input) {}
    explicit Scanner(std::string&&) = delete;

    std::string_view input() const { return input_; }
    std::size_t position() const { return position_; }
    void reset(std::size_t position) { position_ = position; }
    bool atEnd() const { return position_ >= input_.size(); }
    std::string_view rest() const { return input_.substr(position_); }

    // Consumes `text` when the input continues with it, byte for byte.
    bool literal(std::string_view text);
    bool startsWith(std::string_view text) const { return rest().starts_with(text); }

    // Consumes as many whitespace characters of the class as follow, at most
    // `maximum`; records a failure and consumes nothing when fewer than `minimum`.
    bool whitespace(WhitespaceConfiguration configuration, std::size_t minimum,
                    std::size_t maximum = SIZE_MAX);

    // Optional "+" or "-" and decimal digits, as a signed 64-bit number.
    std::optional<std::int64_t> integer();
    // Decimal digits without a sign.
    std::optional<std::uint64_t> digits();
    // One user-perceived character: a code point and the combining marks after it.
    std::optional<std::string_view> character();
    // End of input.
    bool end();

    // Records that `message` describes what was wanted at `offset`.
    void fail(std::size_t offset, std::string message);
    void expected(std::string_view what);  // "expected <what>" at the current position

    const Failure& furthestFailure() const { return failure_; }
    Failure saveFailures() const { return failure_; }
    void restoreFailures(Failure saved) { failure_ = std::move(saved); }

    // The error of a failed parse of the whole input, naming line and column.
    Platform::Error error() const;

private:
    std::string_view input_;
    std::size_t position_ = 0;
    Failure failure_;  // no messages: nothing failed yet
};

// A parse error as described by Scanner::error(), for texts that are not run
// through a scanner.
Platform::Error parseError(std::string_view input, const Failure& failure);
Platform::Error printError(std::string message);

// Quotes a literal for an error message.
std::string quoted(std::string_view text);

}  // namespace TeskRemoteControl::TextFormat
