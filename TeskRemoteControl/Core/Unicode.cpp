/*
 * Converts text between UTF-8 and code points, decomposes it canonically and answers questions
 * about character classes. The lookups are binary searches, so the tables they use must stay
 * sorted by code point. Decomposition first expands each code point recursively, then reorders the
 * combining marks by class. No state is kept between calls.
 */
#include <algorithm>

#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl::Unicode {

namespace {

// upper_bound finds the first range starting after c, so only the range before it can hold c. With
// ranges 10-20 and 30-40, the value 25 lands on 10-20 and fails the end check. Ranges must not
// overlap.
bool inRanges(const CodePointRange* ranges, std::size_t count, char32_t c) {
    auto end = ranges + count;
    auto it = std::upper_bound(ranges, end, c, [](char32_t v, const CodePointRange& r) { return v < r.first; });
    if (it == ranges) return false;
    --it;
    return c >= it->first && c <= it->last;
}

// Code points outside the table get 0, the class of starters, which the reordering never moves.
std::uint8_t combiningClass(char32_t c) {
    auto end = combiningClasses + combiningClassesCount;
    auto it = std::upper_bound(combiningClasses, end, c,
                               [](char32_t v, const CombiningClassRange& r) { return v < r.first; });
    if (it == combiningClasses) return 0;
    --it;
    return (c >= it->first && c <= it->last) ? it->combiningClass : 0;
}

void decompose(char32_t c, std::u32string& out) {
    // Hangul syllables decompose by arithmetic.
    constexpr char32_t SBase = 0xAC00, LBase = 0x1100, VBase = 0x1161, TBase = 0x11A7;
    constexpr char32_t TCount = 28, NCount = 588, SCount = 11172;
    if (c >= SBase && c < SBase + SCount) {
        // For U+D55C, s is 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives
        // U+1161, and 4 % 28 = 4 gives U+11AB.
        char32_t s = c - SBase;
        out.push_back(LBase + s / NCount);
        out.push_back(VBase + (s % NCount) / TCount);
        // A remainder of 0 means the syllable has no trailing consonant, so only two code points
        // come out.
        if (s % TCount) out.push_back(TBase + s % TCount);
        return;
    }
    auto end = canonicalDecompositions + canonicalDecompositionsCount;
    auto it = std::lower_bound(canonicalDecompositions, end, c,
                               [](const Decomposition& d, char32_t v) { return d.codePoint < v; });
    if (it == end || it->codePoint != c) {
        out.push_back(c);
        return;
    }
    // The parts may decompose further, so each goes through again; a zero second part marks a
    // mapping to one code point. A cycle in the table would never end.
    decompose(it->first, out);
    if (it->second) decompose(it->second, out);
}

}  // namespace

bool isLowercaseLetter(char32_t c) { return inRanges(lowercaseLetters, lowercaseLettersCount, c); }
bool isDecimalDigit(char32_t c) { return inRanges(decimalDigits, decimalDigitsCount, c); }
bool isGraphemeExtender(char32_t c) {
    return inRanges(graphemeExtenders, graphemeExtendersCount, c) || (c >= 0xFE00 && c <= 0xFE0F);
}

// When this returns false, out still holds the code points decoded before the malformed sequence.
bool decodeUTF8(std::string_view text, std::u32string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c;
        int extra;
        if (b0 < 0x80) { c = b0; extra = 0; }
        else if ((b0 & 0xE0) == 0xC0) { c = b0 & 0x1F; extra = 1; }
        else if ((b0 & 0xF0) == 0xE0) { c = b0 & 0x0F; extra = 2; }
        else if ((b0 & 0xF8) == 0xF0) { c = b0 & 0x07; extra = 3; }
        else return false;
        // The last continuation byte sits at i + extra, which must lie inside the text.
        if (extra > 0 && i + std::size_t(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogates and values past U+10FFFF. The bytes C0 80 decode to
        // 0, below the two-byte minimum of 0x80, and so fail.
        if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out.push_back(c);
        i += std::size_t(extra) + 1;
    }
    return true;
}

std::string encodeUTF8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) out.push_back(char(c));
        else if (c < 0x800) { out.push_back(char(0xC0 | (c >> 6))); out.push_back(char(0x80 | (c & 0x3F))); }
        else if (c < 0x10000) {
            // U+20AC takes this branch and becomes E2 82 AC.
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool isSingleCharacter(const std::u32string& scalars) {
    // Also keeps begin() + 1 valid below. The first scalar itself is not tested, so a lone
    // extender counts as a character.
    if (scalars.empty()) return false;
    // CR LF is one character, but it is no label candidate either way.
    return std::all_of(scalars.begin() + 1, scalars.end(), [](char32_t c) { return isGraphemeExtender(c); });
}

std::u32string canonicalDecomposition(std::u32string_view scalars) {
    std::u32string out;
    for (char32_t c : scalars) decompose(c, out);
    // Canonical ordering: stable sort of each run of non-starters by class.
    std::size_t i = 0;
    while (i < out.size()) {
        if (combiningClass(out[i]) == 0) { ++i; continue; }
        std::size_t j = i;
        while (j < out.size() && combiningClass(out[j]) != 0) ++j;
        // The sort must be stable, since marks of equal class keep their order. Runs stop at class
        // 0, so no mark crosses a base character.
        std::stable_sort(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(j),
                         [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
        i = j;
    }
    return out;
}

}  // namespace TeskRemoteControl::Unicode
