/*
 * Turns rows of float values into an 8-bit grey bitmap and lends it out as an image mask. The size
 * is checked once at creation, and masks share the bitmap's bytes, so a later fill shows through
 * masks already made.
 */
#include "ZOLTMusicInformationRetrieval/Spectrogram/SpectrogramSpectralImage.h"

#include <cmath>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

constexpr double kMaximumSide = 1 << 20;

// Negating the comparison also refuses NaN; infinity fails the upper limit and 12.5 the floor
// test, while 2^20 itself passes.
std::optional<std::size_t> side(double value) {
    if (!(value >= 0) || value > kMaximumSide || std::floor(value) != value) return std::nullopt;
    return static_cast<std::size_t>(value);
}

}  // namespace

SpectrogramSpectralImage::SpectrogramSpectralImage(SpectralImageSize size, std::size_t width, std::size_t height)
    : _size(size), _width(width), _height(height),
      _bytes(std::make_shared<std::vector<std::uint8_t>>(width * height, std::uint8_t(0))) {}

std::shared_ptr<SpectrogramSpectralImage> SpectrogramSpectralImage::initWithSize(SpectralImageSize size) {
    const auto width = side(size.width);
    const auto height = side(size.height);
    if (!width || !height) return nullptr;
    return std::shared_ptr<SpectrogramSpectralImage>(new SpectrogramSpectralImage(size, *width, *height));
}

void SpectrogramSpectralImage::fillImageRows(std::span<const float> values) {
    const std::size_t count = _width * _height;
    PLATFORM_ASSERT(values.size() >= count);
    std::uint8_t* bytes = _bytes->data();
    for (std::size_t i = 0; i < count; ++i) {
        const float value = values[i];
        // NaN fails this comparison and lands on 0, so lround only sees values between 0 and 1:
        // 0.5 gives 127.5, stored as 128.
        if (!(value > 0.0f)) bytes[i] = 0;
        else if (value >= 1.0f) bytes[i] = 255;
        else bytes[i] = static_cast<std::uint8_t>(std::lround(255.0f * value));
    }
}

SpectralImageMask SpectrogramSpectralImage::newImageMaskWithScale(double scale) const {
    SpectralImageMask mask;
    mask.width = _width;
    mask.height = _height;
    mask.bytesPerRow = _width;
    // With scale 1 the decode array is inverted: byte 255 masks with 0 and byte 0 with 1.
    mask.decode[0] = scale;
    mask.decode[1] = 0.0;
    mask.bytes = _bytes;
    return mask;
}

}  // namespace ZOLTMIR
