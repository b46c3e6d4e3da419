#pragma once

// A picture from a song's tags (cover art): the encoded bytes as the file holds
// them, checked by decoding them once. JPEG, PNG, GIF, BMP, TIFF and WebP are
// recognised by their first bytes and decoded through FFmpeg.
//
// A value: copies share the bytes. Any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/Error.h"

namespace TeskAudio {

class SongTagImage {
public:
    // Pictures beyond these are refused before they are decoded.
    static constexpr std::size_t kMaximumDataSize = 64 * 1024 * 1024;
    static constexpr std::int64_t kMaximumPixelCount = 8192LL * 8192LL;

    // The picture the bytes hold; an error (SongTagsErrorDomain) when they are
    // not one of the kinds above, do not decode, or are too large.
    static Platform::Result<SongTagImage> fromData(std::span<const std::uint8_t> data);

    const std::vector<std::uint8_t>& data() const { return *data_; }
    // "image/jpeg", "image/png", "image/gif", "image/bmp", "image/tiff" or "image/webp".
    const std::string& mimeType() const { return mimeType_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The picture as a PNG file of its pixels alone: whatever the bytes carried
    // besides (colour profiles, text, camera data) is left out.
    Platform::Result<std::vector<std::uint8_t>> PNGRepresentation() const;

    // The picture's pixels as 8-bit RGBA rows (width × 4 bytes each), scaled to
    // `width` × `height` with bicubic interpolation (the aspect ratio is not
    // kept); the picture's own size when both are 0.
    struct RGBAPixels {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bytes;
    };
    Platform::Result<RGBAPixels> pixels(int width = 0, int height = 0) const;
    // Such pixels as a PNG file (RGBA).
    static Platform::Result<std::vector<std::uint8_t>> PNGData(const RGBAPixels& pixels);

    friend bool operator==(const SongTagImage& a, const SongTagImage& b) { return a.data() == b.data(); }

private:
    SongTagImage() = default;

    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    std::string mimeType_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace TeskAudio
