/*
 * Turns a matrix of floats into 8-bit palette indices and saves them as a TIFF. draw fills pixels_
 * with indices, and writeTIFF stores them unchanged next to the colour table from palette(), so
 * colours are applied by whatever shows the file. make is the way in, because the private
 * constructor checks nothing itself.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/SpectralImage.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "Platform/Assert.h"

namespace ZOLTMIR::MachineLearning {

namespace {
// Pictures are for people: a side of a million pixels is plenty.
constexpr double largestSide = 1 << 20;
}  // namespace

std::optional<SpectralImage> SpectralImage::make(double width, double height) {
    // The range test is negated so that NaN, which fails both comparisons, is refused too. Sides
    // that pass convert exactly, and their product is at most 2^40.
    for (double side : {width, height})
        if (!(side >= 1 && side <= largestSide) || side != std::floor(side)) return std::nullopt;
    return SpectralImage(std::ptrdiff_t(width), std::ptrdiff_t(height));
}

SpectralImage::SpectralImage(std::ptrdiff_t width, std::ptrdiff_t height)
    : width_(width), height_(height), pixels_(std::size_t(width * height), 0) {}

const std::array<SpectralImage::Colour, 256>& SpectralImage::palette() {
    static const std::array<Colour, 256> colours = [] {
        std::array<Colour, 256> p{};
        for (int k = 0; k < 128; ++k) {
            const auto blend = std::uint8_t(255.0 * (double(k) / 128.0));
            const auto fade = std::uint8_t(255.0 * (1.0 - double(k) / 128.0));
            // Entry 128 (k = 0 of the second half) is full white, matching the pixel value that
            // draw gives to zero.
            p[std::size_t(k)] = {255, blend, blend};
            p[std::size_t(128 + k)] = {fade, fade, 255};
        }
        return p;
    }();
    return colours;
}

void SpectralImage::draw(const float* values, std::ptrdiff_t count, std::ptrdiff_t rows, std::ptrdiff_t rowStride) {
    PLATFORM_ASSERT(count >= 0 && rows >= 0 && rows <= height_ && rowStride >= 0);
    if (rows > 0) PLATFORM_ASSERT((rows - 1) * rowStride + width_ <= count);
    float scale = 0.0f;
    // A NaN never becomes the scale: std::max keeps its first argument when the comparison is
    // false.
    for (std::ptrdiff_t i = 0; i < count; ++i) scale = std::max(scale, std::fabs(values[i]));
    for (std::ptrdiff_t r = 0; r < rows; ++r)
        for (std::ptrdiff_t x = 0; x < width_; ++x) {
            const float v = values[r * rowStride + x];
            // With scale 2, the values −2, 0, 1 and 2 give 0, 127.5, 191.25 and 255.
            float level = scale > 0.0f ? (v + scale) * 255.0f / (2.0f * scale) : 127.5f;
            // An infinite scale makes the division NaN, so the whole picture turns 128 (127.5
            // rounds to the even neighbour).
            level = std::clamp(std::nearbyint(std::isnan(level) ? 127.5f : level), 0.0f, 255.0f);
            pixels_[std::size_t(r * width_ + x)] = std::uint8_t(level);
        }
}

Platform::Status SpectralImage::writeTIFF(const std::filesystem::path& file) const {
    TIFF* tiff = TIFFOpen(file.c_str(), "w");
    if (!tiff) return Platform::posixError(errno ? errno : EIO, "create " + file.string());
    std::array<std::uint16_t, 256> red{}, green{}, blue{};
    for (std::size_t i = 0; i < 256; ++i) {
        // TIFF colour maps hold 16-bit components; 257 takes 255 to exactly 65535.
        red[i] = std::uint16_t(palette()[i][0] * 257);
        green[i] = std::uint16_t(palette()[i][1] * 257);
        blue[i] = std::uint16_t(palette()[i][2] * 257);
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width_));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height_));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height_));
    bool ok = true;
    for (std::ptrdiff_t y = 0; y < height_ && ok; ++y)
        ok = TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(pixels_.data() + y * width_), std::uint32_t(y), 0) == 1;
    // TIFFClose returns nothing, so flushing first is how a late write error is noticed.
    ok = ok && TIFFFlush(tiff) == 1;
    TIFFClose(tiff);
    if (!ok) return Platform::posixError(EIO, "write " + file.string());
    return {};
}

}  // namespace ZOLTMIR::MachineLearning
