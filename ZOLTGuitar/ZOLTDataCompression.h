#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Whole-buffer compression for the shape-cache files.

// The largest buffer decompressedData() produces; a stream that inflates to more
// is refused rather than filling memory.
inline constexpr std::size_t kZOLTMaximumDecompressedSize = 64u * 1024u * 1024u;

// A gzip stream (deflate level 9) of the bytes; an empty input comes back empty.
// None when zlib cannot be set up.
std::optional<std::vector<std::uint8_t>> compressedData(std::span<const std::uint8_t> bytes);

// The inflated bytes of a zlib or gzip stream (the header decides); an empty input
// comes back empty. None for bytes that are no such stream, a truncated stream, or
// one that inflates past `limit` bytes.
std::optional<std::vector<std::uint8_t>> decompressedData(std::span<const std::uint8_t> bytes,
                                                          std::size_t limit = kZOLTMaximumDecompressedSize);
