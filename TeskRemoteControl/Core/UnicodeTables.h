#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TeskRemoteControl::Unicode {

struct CodePointRange {
    char32_t first;
    char32_t last;
};
struct Decomposition {
    char32_t codePoint;
    char32_t first;
    char32_t second;  // 0 for a single-character decomposition
};
struct CombiningClassRange {
    char32_t first;
    char32_t last;
    std::uint8_t combiningClass;
};

extern const CodePointRange lowercaseLetters[];
extern const std::size_t lowercaseLettersCount;
extern const CodePointRange decimalDigits[];
extern const std::size_t decimalDigitsCount;
extern const CodePointRange graphemeExtenders[];
extern const std::size_t graphemeExtendersCount;
extern const Decomposition canonicalDecompositions[];
extern const std::size_t canonicalDecompositionsCount;
extern const CombiningClassRange combiningClasses[];
extern const std::size_t combiningClassesCount;

bool isLowercaseLetter(char32_t c);
bool isDecimalDigit(char32_t c);
bool isGraphemeExtender(char32_t c);

// Decodes UTF-8; none for malformed input.
bool decodeUTF8(std::string_view text, std::u32string& out);
std::string encodeUTF8(std::u32string_view text);

// Whether the text is exactly one user-perceived character: one scalar
// followed only by combining marks and joiners.
bool isSingleCharacter(const std::u32string& scalars);

// The canonical decomposition (NFD) of the scalars, for comparing texts
// "as text": canonically equivalent texts give the same result.
std::u32string canonicalDecomposition(std::u32string_view scalars);

}  // namespace TeskRemoteControl::Unicode
