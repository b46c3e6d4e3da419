/*
 * Feeds the file's size and then three stretches into one hash through a single descriptor, and
 * gives none as soon as the open, the stat or a read fails.
 */
#include "TeskFoundation/TeskRecordingFingerprint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Platform/FileSystem.h"
#include "TeskFoundation/internal/WideHash.h"

std::optional<std::string> recordingFingerprint(const std::filesystem::path& file) {
    constexpr std::uint64_t kStretch = 64 * 1024;
    auto opened = Platform::openRegularFileForReading(file);
    if (!opened) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{*opened};
    struct stat info {};
    if (::fstat(closer.fd, &info) != 0) return std::nullopt;
    const auto size = std::uint64_t(info.st_size);

    TeskFoundation::detail::WideHash hash;
    // The size goes in lowest byte first, so the digest does not depend on the machine's byte
    // order.
    for (int shift = 0; shift < 64; shift += 8) {
        const auto byte = static_cast<unsigned char>(size >> shift);
        hash.add(std::span(&byte, 1));
    }
    // A 200 KiB file is read at 0, 68 and 136 KiB; one of 64 KiB or less has all three offsets at
    // 0, so its whole content is hashed three times.
    const std::uint64_t middle = size > kStretch ? (size - kStretch) / 2 : 0;
    const std::uint64_t end = size > kStretch ? size - kStretch : 0;
    std::vector<unsigned char> buffer(kStretch);
    for (std::uint64_t offset : {std::uint64_t(0), middle, end}) {
        const auto length = std::size_t(std::min(kStretch, size - offset));
        if (length > 0 && !Platform::readFullyAt(closer.fd, buffer.data(), length, std::int64_t(offset)))
            return std::nullopt;
        hash.add(std::span(buffer.data(), length));
    }
    return hash.hex();
}
