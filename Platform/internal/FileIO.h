#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "Platform/Error.h"

namespace Platform::internal {

// The whole file, or an error when it cannot be read or is larger than `maxSize`.
Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path, std::size_t maxSize);

// Writes a temporary file in the same folder, flushes it and renames it over
// `path`, so that a reader sees either the old or the new contents.
Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace Platform::internal
