/*
 * Converts between UTF-8 and UTF-32 one code point at a time. Decoding replaces bad input with
 * U+FFFD and moves on by one byte, so damaged text still converts to its end but does not come
 * back as the same bytes.
 */
#include "ZOLTChordDrawing/Core/internal/Utf8.h"

namespace ZOLTChordDrawing::Utf8 {

// The offset must be less than the text's size, since the lead byte is read without a check.
Decoded decode(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) return {lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        // A stray continuation byte (80 to BF) or a lead of F8 and above.
        return {0xFFFD, 1};
    }
    if (offset + length > text.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(offset + i);
        // Only the lead is consumed, so the offending byte is read again as a possible start: E2
        // 41 gives U+FFFD, then A.
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
        // Each continuation byte adds six bits: E2 99 AF goes 2, 0x99, 0x266F, the sharp sign.
        value = (value << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by sequence length: C0 80 yields 0, below the 0x80 that two bytes must
    // reach.
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0xFFFD, 1};
    return {value, length};
}

std::u32string toUtf32(std::string_view text) {
    std::u32string result;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        result.push_back(d.codePoint);
        // The length is at least 1, which guarantees that the loop ends.
        i += d.length;
    }
    return result;
}

void append(std::string& text, char32_t c) {
    if (c < 0x80) {
        text.push_back(char(c));
    } else if (c < 0x800) {
        text.push_back(char(0xC0 | (c >> 6)));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(char(0xE0 | (c >> 12)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else {
        text.push_back(char(0xF0 | (c >> 18)));
        text.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string fromUtf32(std::u32string_view text) {
    std::string result;
    for (char32_t c : text) append(result, c);
    return result;
}

}  // namespace ZOLTChordDrawing::Utf8
