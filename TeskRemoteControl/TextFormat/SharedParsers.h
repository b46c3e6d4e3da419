#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Error.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"
#include "TeskRemoteControl/TextFormat/Scanner.h"

// Small pieces that the bindings and command grammars share.
namespace TeskRemoteControl::SharedParsers {

using TextFormat::Scanner;
using TextFormat::WhitespaceConfiguration;

// Reads any run of whitespace, possibly none, whatever its fields say; prints
// `length` line feeds (vertical) or `length` spaces (otherwise). So a file may be
// laid out freely while printing always gives the same layout.
struct FlexibleWhitespace {
    std::size_t length = 1;
    WhitespaceConfiguration configuration = WhitespaceConfiguration::horizontal;

    void parse(Scanner& scanner) const;
    void print(std::string& out) const;
};

// "[" lower ":" upper "]" with integer bounds and nothing between the pieces.
// The lower bound must be below the upper bound, when reading and when printing:
// a range with equal bounds would print as text that does not read back.
struct ClosedRangeExpression {
    std::optional<ClosedRange<std::int64_t>> parse(Scanner& scanner) const;
    Platform::Status print(const ClosedRange<std::int64_t>& range, std::string& out) const;
};

// "$" and a name of the characters 0x21-0x7F other than ' ( ) , / : ; < = > ? @ [ \ ] { }.
struct VariableName {
    std::optional<std::string> parse(Scanner& scanner) const;
    Platform::Status print(std::string_view name, std::string& out) const;
};

}  // namespace TeskRemoteControl::SharedParsers

namespace TeskRemoteControl::SharedConversions {

// Between (lower, upper) and a closed range; lower must be below upper.
struct TupleToClosedRange {
    enum class Error { invalidRange };

    template <typename Bound>
    static std::optional<ClosedRange<Bound>> apply(Bound lower, Bound upper) {
        if (!(lower < upper)) return std::nullopt;
        return ClosedRange<Bound>{lower, upper};
    }
    template <typename Bound>
    static std::pair<Bound, Bound> unapply(const ClosedRange<Bound>& range) {
        return {range.lowerBound, range.upperBound};
    }
};

}  // namespace TeskRemoteControl::SharedConversions
