#pragma once

// Cache files of the user's songs (spectrograms, waveforms, chord scores):
// readable by the user alone (mode 0600) and put in place by a rename, so that a
// reader finds the old file or the complete new one, never a part.

#include <cstdint>
#include <filesystem>
#include <span>

#include "Platform/Error.h"

namespace ZOLTMIR {

// A new, empty temporary file of mode 0600 beside `destination` (where its links
// lead), open for reading and writing. The caller closes `fd`.
struct PrivateTemporaryFile {
    int fd = -1;
    std::filesystem::path path;
    std::filesystem::path destination;
};
Platform::Result<PrivateTemporaryFile> createPrivateTemporaryFile(const std::filesystem::path& destination);

// Flushes the temporary file (still open) and renames it over its destination,
// which ends with mode 0600. On failure the temporary file is removed.
Platform::Status commitPrivateTemporaryFile(const PrivateTemporaryFile& file);

// The bytes as a cache file: createPrivateTemporaryFile, write, commit.
Platform::Status writePrivateCacheFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace ZOLTMIR
