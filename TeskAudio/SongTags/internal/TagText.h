#pragma once

// Text as tags store it, turned into valid UTF-8: a byte sequence that is not
// valid in its encoding becomes U+FFFD, so nothing malformed reaches the views.

#include <cstdint>
#include <span>
#include <string>

namespace TeskAudio::internal {

std::string textFromUTF8(std::span<const std::uint8_t> bytes);
std::string textFromLatin1(std::span<const std::uint8_t> bytes);
// A byte-order mark at the start chooses the order and is dropped; without one
// the given order holds.
std::string textFromUTF16(std::span<const std::uint8_t> bytes, bool bigEndianWithoutMark);

// The text without NUL characters at either end.
std::string trimmingNULs(std::string text);

}  // namespace TeskAudio::internal
