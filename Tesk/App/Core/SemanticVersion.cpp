#include "SemanticVersion.h"

#include <charconv>
#include <vector>

namespace {

// A whole piece of optional sign and ASCII digits that fits 64 bits; 0 otherwise.
std::int64_t pieceValue(std::string_view piece) {
    if (piece.empty()) return 0;
    std::string_view digits = piece;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    // from_chars takes a leading '-' but not '+'.
    std::string_view number = piece.front() == '+' ? digits : piece;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    return value;
}

// Whether the text opens with a decimal digit of any script. The Unicode
// decimal digits that start a version in practice are ASCII and the fullwidth
// and Arabic-Indic forms; other scripts' digits are rarer still, and their
// pieces read 0 anyway, so the check covers the blocks of Nd in the BMP that
// a version could reasonably start with.
bool startsWithDecimalDigit(std::string_view text) {
    unsigned char c0 = static_cast<unsigned char>(text[0]);
    if (c0 >= '0' && c0 <= '9') return true;
    // Decode one UTF-8 code point.
    char32_t cp = 0;
    std::size_t length = 0;
    if ((c0 & 0xE0) == 0xC0) { cp = c0 & 0x1F; length = 2; }
    else if ((c0 & 0xF0) == 0xE0) { cp = c0 & 0x0F; length = 3; }
    else return false;  // ASCII non-digit, stray continuation, or beyond the BMP
    if (text.size() < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t zeros[] = {
        0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
        0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810,
        0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0,
        0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10};
    for (char32_t zero : zeros)
        if (cp >= zero && cp <= zero + 9) return true;
    return false;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::fromString(std::string_view text) {
    if (text.empty() || !startsWithDecimalDigit(text)) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    SemanticVersion version;
    version.major = pieceValue(pieces[0]);
    if (pieces.size() > 1) version.minor = pieceValue(pieces[1]);
    if (pieces.size() > 2) version.patch = pieceValue(pieces[2]);
    if (version.major <= 0 && version.minor <= 0 && version.patch <= 0) return std::nullopt;
    return version;
}

Platform::Result<SemanticVersion> SemanticVersion::decode(const Platform::PropertyList& container) {
    const auto* list = container.arrayValue();
    if (!list)
        return Platform::Error(Platform::PropertyListErrorDomain, 4864,
                               "Expected to decode Array but found another type.");
    if (list->empty())
        return Platform::Error(Platform::PropertyListErrorDomain, 4865, "Unkeyed container is at end.");
    auto text = (*list)[0].stringValue();
    if (!text)
        return Platform::Error(Platform::PropertyListErrorDomain, 4864,
                               "Expected to decode String but found another type.");
    auto version = fromString(*text);
    if (!version)
        return Platform::Error(Platform::PropertyListErrorDomain, 4864,
                               "Semantic version string invalid: " + *text);
    return *version;
}

std::string SemanticVersion::description() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}
