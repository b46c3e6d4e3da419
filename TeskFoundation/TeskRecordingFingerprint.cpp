#include "TeskFoundation/TeskRecordingFingerprint.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "TeskFoundation/internal/WideHash.h"

std::optional<std::string> recordingFingerprint(const std::filesystem::path& file) {
    constexpr std::uint64_t kStretch = 64 * 1024;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;

    TeskFoundation::detail::WideHash hash;
    for (int shift = 0; shift < 64; shift += 8) {
        const auto byte = static_cast<unsigned char>(size >> shift);
        hash.add(std::span(&byte, 1));
    }
    const std::uint64_t middle = size > kStretch ? (size - kStretch) / 2 : 0;
    const std::uint64_t end = size > kStretch ? size - kStretch : 0;
    std::vector<char> buffer(kStretch);
    for (std::uint64_t offset : {std::uint64_t(0), middle, end}) {
        stream.clear();
        stream.seekg(std::streamoff(offset));
        stream.read(buffer.data(), std::streamsize(std::min(kStretch, size - offset)));
        if (stream.bad()) return std::nullopt;
        hash.add(std::span(reinterpret_cast<const unsigned char*>(buffer.data()), std::size_t(stream.gcount())));
    }
    return hash.hex();
}
