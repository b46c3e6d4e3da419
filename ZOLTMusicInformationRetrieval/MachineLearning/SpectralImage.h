#pragma once

// A picture of a matrix of floats for inspection: one 8-bit pixel per value, scaled so
// that the largest magnitude reaches the ends of the scale, shown through a 256-entry
// palette from red (negative) through white (zero) to blue (positive). Written as an
// 8-bit palette TIFF (docs/decisions/0133-debug-images-as-tiff.md).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Platform/Error.h"

// The neural-network library's own picture; the spectrogram's grey tiles are
// ZOLTMIR::SpectralImage.
namespace ZOLTMIR::MachineLearning {

class SpectralImage {
public:
    using Colour = std::array<std::uint8_t, 3>;

    // None unless both sizes are whole, finite and positive.
    static std::optional<SpectralImage> make(double width, double height);

    // Entries 0 … 127 blend red into white, 128 … 255 white into blue (components ×255,
    // truncated).
    static const std::array<Colour, 256>& palette();

    std::ptrdiff_t width() const { return width_; }
    std::ptrdiff_t height() const { return height_; }
    // Rows from the top, one byte per pixel.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    // Row r of the picture from values r·rowStride … r·rowStride + width − 1, mapped
    // linearly from [−m, m] onto 0 … 255 (m the largest magnitude of all `count` values;
    // every pixel 128 when m is 0). The rows must lie within the values and the picture.
    void draw(const float* values, std::ptrdiff_t count, std::ptrdiff_t rows, std::ptrdiff_t rowStride);

    Platform::Status writeTIFF(const std::filesystem::path& file) const;

private:
    SpectralImage(std::ptrdiff_t width, std::ptrdiff_t height);
    std::ptrdiff_t width_, height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace ZOLTMIR::MachineLearning
