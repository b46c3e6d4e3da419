/*
 * Provides the case folding and space removal that name parsing uses, working on UTF-8 bytes
 * without a locale. Both trimming and removal rest on spaceLength, so they agree on what a space
 * is; line breaks are not included.
 */
#include "ZOLTMusic/internal/Text.h"

namespace ZOLTMusicText {

namespace {

// The byte length of a space or tab starting at `at`, or 0.
std::size_t spaceLength(std::string_view text, std::size_t at) {
    // Reads past the end give 0, so a sequence cut short matches nothing.
    auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const unsigned b0 = byte(0);
    if (b0 == ' ' || b0 == '\t') return 1;
    if (b0 == 0xC2 && byte(1) == 0xA0) return 2;                     // U+00A0
    if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && byte(1) == 0x80) {                             // U+2000..200A, U+202F
        const unsigned b2 = byte(2);
        if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xAF) return 3;
    }
    if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// The byte length of a space or tab ending at `end`, or 0.
std::size_t spaceLengthBefore(std::string_view text, std::size_t end) {
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        // The match must end exactly at `end`. For a trailing U+00A0, length 1 sees only 0xA0 and
        // fails, then length 2 sees the whole sequence.
        if (spaceLength(text, end - length) == length) return length;
    }
    return 0;
}

}  // namespace

std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // Only ASCII letters change, so the bytes of "♯" and the overall length stay the same.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result points into the caller's text, which must outlive it; text made only of spaces gives
// an empty view.
std::string_view trimmingSpaces(std::string_view text) {
    while (auto length = spaceLength(text, 0)) text.remove_prefix(length);
    while (auto length = spaceLengthBefore(text, text.size())) text.remove_suffix(length);
    return text;
}

std::string removingSpaces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    // No step in the loop header, because a space may take up to three bytes: "m 7" becomes "m7".
    for (std::size_t i = 0; i < text.size();) {
        if (auto length = spaceLength(text, i)) {
            i += length;
        } else {
            result.push_back(text[i++]);
        }
    }
    return result;
}

}  // namespace ZOLTMusicText
