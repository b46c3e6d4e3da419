#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZOLTChordDrawing::Utf8 {

// One code point of UTF-8 text and how many bytes it took. A byte that starts
// no valid sequence reads as U+FFFD of length 1, so every text can be walked.
struct Decoded {
    char32_t codePoint = 0;
    std::size_t length = 0;
};
Decoded decode(std::string_view text, std::size_t offset);

std::u32string toUtf32(std::string_view text);
std::string fromUtf32(std::u32string_view text);
void append(std::string& text, char32_t codePoint);

}  // namespace ZOLTChordDrawing::Utf8
