/*
 * Reads and prints three small pieces of text: free whitespace, ranges such as [1:8] and names
 * such as $value. The readers work on the caller's scanner; those that can fail return nothing and
 * leave it at their start. The printers append to the caller's string, and those that can refuse a
 * value check it before they append anything, so a refusal leaves the string as it was.
 */
#include "TeskRemoteControl/TextFormat/SharedParsers.h"

namespace TeskRemoteControl::SharedParsers {

void FlexibleWhitespace::parse(Scanner& scanner) const {
    scanner.whitespace(WhitespaceConfiguration::all, 0);
}

void FlexibleWhitespace::print(std::string& out) const {
    out.append(length, configuration == WhitespaceConfiguration::vertical ? '\n' : ' ');
}

std::optional<ClosedRange<std::int64_t>> ClosedRangeExpression::parse(Scanner& scanner) const {
    const std::size_t start = scanner.position();
    std::optional<std::int64_t> lower, upper;
    // The chain stops at the first missing piece, so both bounds are set once the body is entered.
    if (scanner.literal("[") && (lower = scanner.integer()) && scanner.literal(":") && (upper = scanner.integer()) &&
        scanner.literal("]")) {
        if (auto range = SharedConversions::TupleToClosedRange::apply(*lower, *upper)) return range;
        // [5:5] passes every piece and is refused only here, with the message placed at the
        // bracket.
        scanner.fail(start, "a range whose lower bound is below its upper bound");
    }
    scanner.reset(start);
    return std::nullopt;
}

Platform::Status ClosedRangeExpression::print(const ClosedRange<std::int64_t>& range, std::string& out) const {
    const auto [lower, upper] = SharedConversions::TupleToClosedRange::unapply(range);
    if (!(lower < upper))
        return TextFormat::printError("The range [" + std::to_string(lower) + ":" + std::to_string(upper) +
                                      "] cannot be saved: its lower bound must be below its upper bound, "
                                      "otherwise the file would not read back");
    out += "[" + std::to_string(lower) + ":" + std::to_string(upper) + "]";
    return {};
}

namespace {

bool isNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Leaves out the space, control characters below it and the bytes of multi-byte UTF-8
    // characters.
    if (byte < 0x21 || byte > 0x7F) return false;
    return std::string_view("'(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> VariableName::parse(Scanner& scanner) const {
    if (!scanner.literal("$")) return std::nullopt;
    const auto rest = scanner.rest();
    std::size_t length = 0;
    while (length < rest.size() && isNameCharacter(rest[length])) ++length;
    scanner.reset(scanner.position() + length);
    // The name may be empty: "$" followed by a space gives an empty string, not a failure.
    return std::string(rest.substr(0, length));
}

Platform::Status VariableName::print(std::string_view name, std::string& out) const {
    for (const char c : name)
        if (!isNameCharacter(c))
            return TextFormat::printError("A variable name cannot hold " + TextFormat::quoted(std::string_view(&c, 1)));
    out += "$";
    out += name;
    return {};
}

}  // namespace TeskRemoteControl::SharedParsers
