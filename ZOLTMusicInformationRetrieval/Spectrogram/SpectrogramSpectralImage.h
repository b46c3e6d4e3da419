#pragma once

// The 8-bit grey bitmap behind one spectrogram tile (one byte per pixel, bytes
// per row = width, row 0 first), and the image mask the spectrogram view draws
// with it. The views turn the bitmap or the mask into an image of their toolkit.
//
// Threads: fill on one thread, then read from any.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ZOLTMIR {

struct SpectralImageSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const SpectralImageSize&, const SpectralImageSize&) = default;
};

// An image mask over a bitmap's bytes (shared, not copied): a pixel of value v
// masks with decode[0] + v / 255 x (decode[1] - decode[0]).
struct SpectralImageMask {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t bitsPerComponent = 8;
    std::size_t bitsPerPixel = 8;
    std::size_t bytesPerRow = 0;
    double decode[2] = {1.0, 0.0};
    bool shouldInterpolate = true;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

class SpectrogramSpectralImage {
public:
    // A black bitmap of the size; none when a side is not a whole number from 0 to
    // 2^20.
    static std::shared_ptr<SpectrogramSpectralImage> initWithSize(SpectralImageSize size);

    SpectralImageSize size() const { return _size; }
    std::size_t width() const { return _width; }
    std::size_t height() const { return _height; }
    std::size_t bytesPerRow() const { return _width; }
    std::span<const std::uint8_t> bytes() const { return *_bytes; }

    // Writes width x height values, row-major: 0 and below (and NaN) give 0, 1 and
    // above give 255, values between 255 x value rounded to nearest. Fewer values
    // than pixels is a programming error.
    void fillImageRows(std::span<const float> values);

    // The mask sharing this bitmap's bytes, with the decode array {scale, 0}.
    SpectralImageMask newImageMaskWithScale(double scale) const;
    SpectralImageMask newImageMask() const { return newImageMaskWithScale(1.0); }

private:
    SpectrogramSpectralImage(SpectralImageSize size, std::size_t width, std::size_t height);

    SpectralImageSize _size;
    std::size_t _width;
    std::size_t _height;
    std::shared_ptr<std::vector<std::uint8_t>> _bytes;
};

}  // namespace ZOLTMIR
