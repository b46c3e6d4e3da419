#pragma once

#include <string>
#include <string_view>

namespace ZOLTMusicText {

// Lower-cases ASCII letters only. Every spelling and quality name is ASCII, and
// the non-ASCII signs of display names (°, ♭, ♯) have no case.
std::string lowercased(std::string_view text);

// True when the texts differ at most in the case of ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Removes spaces (Unicode category Zs, in UTF-8) and tabs at both ends.
std::string_view trimmingSpaces(std::string_view text);

// Removes every space (Zs) and tab; line breaks stay.
std::string removingSpaces(std::string_view text);

}  // namespace ZOLTMusicText
