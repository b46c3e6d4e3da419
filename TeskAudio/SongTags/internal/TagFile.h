#pragma once

// An open file that the tag readers read at explicit offsets: every read must
// deliver all it asks for, and every read is checked against the file's size
// before memory is set aside for it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "Platform/Error.h"

namespace TeskAudio::internal {

class TagFile {
public:
    // open(2) with the flags (O_CLOEXEC is added), of a regular file only: the open
    // of a pipe or a device given a song's name fails instead of waiting.
    static Platform::Result<TagFile> open(const std::filesystem::path& path, int flags);
    TagFile() = default;
    ~TagFile();
    TagFile(TagFile&& other) noexcept;
    TagFile& operator=(TagFile&& other) noexcept;
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;

    int descriptor() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int flags() const { return flags_; }

    Platform::Result<std::uint64_t> size() const;
    // Exactly out.size() bytes at the offset, or an error.
    Platform::Status read(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // `length` bytes at the offset; an error when they lie past the end of the
    // file (checked before allocating) or come back short.
    Platform::Result<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) const;

private:
    int fd_ = -1;
    int flags_ = 0;
};

// Big-endian numbers.
inline std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
inline std::uint64_t readBigEndian64(const std::uint8_t* p) {
    return std::uint64_t(readBigEndian32(p)) << 32 | readBigEndian32(p + 4);
}
inline void writeBigEndian32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}
inline void writeBigEndian64(std::uint8_t* p, std::uint64_t v) {
    writeBigEndian32(p, std::uint32_t(v >> 32));
    writeBigEndian32(p + 4, std::uint32_t(v));
}
inline void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    writeBigEndian32(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace TeskAudio::internal
