#include "TeskFoundation/TeskRecordingFingerprint.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

std::optional<std::string> recordingFingerprint(const std::filesystem::path& file) {
    constexpr std::uint64_t kStretch = 64 * 1024;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;

    // Two FNV-1a passes with different offsets: 128 bits.
    std::array<std::uint64_t, 2> state = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
    auto mix = [&state](const unsigned char* bytes, std::size_t count) {
        for (std::uint64_t& h : state) {
            for (std::size_t k = 0; k < count; ++k) {
                h ^= bytes[k];
                h *= 0x100000001b3ull;
            }
        }
    };
    for (int shift = 0; shift < 64; shift += 8) {
        const auto byte = static_cast<unsigned char>(size >> shift);
        mix(&byte, 1);
    }
    const std::uint64_t middle = size > kStretch ? (size - kStretch) / 2 : 0;
    const std::uint64_t end = size > kStretch ? size - kStretch : 0;
    std::vector<char> buffer(kStretch);
    for (std::uint64_t offset : {std::uint64_t(0), middle, end}) {
        stream.clear();
        stream.seekg(std::streamoff(offset));
        stream.read(buffer.data(), std::streamsize(std::min(kStretch, size - offset)));
        if (stream.bad()) return std::nullopt;
        mix(reinterpret_cast<const unsigned char*>(buffer.data()), std::size_t(stream.gcount()));
    }
    char text[40];
    std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, state[0], state[1]);
    return std::string(text);
}
