/*
 * Turns the first input channel of each convolution kernel into a coloured tile and writes the
 * tiles as one TIFF. The grid function alone decides the layout; the picture function checks the
 * sizes against it and fills an RGBA buffer, and the dump function asks for the same grid again to
 * describe that buffer to libtiff. Both calls must use the same kernel count and sizes, or the
 * scanlines would be cut at the wrong width.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/ConvolutionWeightVisualization.h"

#include <tiffio.h>

#include <cerrno>
#include <cmath>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/SpectralImage.h"

namespace ZOLTMIR {

namespace {
// Checked before the buffer is allocated: at 16384 pixels a side and 4 bytes a pixel, a picture
// takes at most 2^30 bytes.
constexpr std::ptrdiff_t largestSide = 1 << 14;
}

// For 10 kernels of 3 x 3: 3 columns, 10 / 3 + 1 = 4 rows, 3 * 3 + 2 = 11 pixels wide and 3 * 4 +
// 3 = 15 high. With 9 kernels the fourth row exists too and stays empty.
ConvolutionWeightGrid convolutionWeightGrid(std::ptrdiff_t kernels, std::ptrdiff_t kernelWidth,
                                            std::ptrdiff_t kernelHeight) {
    ConvolutionWeightGrid grid;
    grid.columns = std::max<std::ptrdiff_t>(1, std::ptrdiff_t(std::sqrt(float(kernels))));
    grid.rows = kernels / grid.columns + 1;
    grid.width = kernelWidth * grid.columns + grid.columns - 1;
    grid.height = kernelHeight * grid.rows + grid.rows - 1;
    return grid;
}

Platform::Result<std::vector<std::uint8_t>> convolutionWeightPicture(const ConvolutionNodeWeights& weights) {
    const std::ptrdiff_t n = weights.outputFeatureChannels, w = weights.kernelWidth, h = weights.kernelHeight,
                         inputs = weights.inputFeatureChannels;
    if (n < 0 || w < 1 || h < 1 || inputs < 1)
        return machineLearningError(MachineLearningErrorCode::malformedFile, "Kernel sizes that cannot be drawn.");
    const ConvolutionWeightGrid grid = convolutionWeightGrid(n, w, h);
    if (grid.width > largestSide || grid.height > largestSide)
        return machineLearningError(MachineLearningErrorCode::sizeLimit, "Too many kernels to draw.");
    // Surplus weights are accepted; only a shortage is an error, since the loop below indexes up
    // to the last kernel.
    if (std::ptrdiff_t(weights.weights.size()) < n * h * w * inputs)
        return machineLearningError(MachineLearningErrorCode::malformedFile, "The weights do not cover every kernel.");
    std::vector<std::uint8_t> rgba(std::size_t(grid.width * grid.height * 4), 0);
    auto tile = MachineLearning::SpectralImage::make(double(w), double(h));
    std::vector<float> kernel(std::size_t(w * h));
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        // Weights lie by output channel, row, column, then input channel, so stepping by the input
        // count picks input 0. With 3 x 3 kernels and 2 inputs, k = 1, y = 0, x = 2 reads index (3
        // * 3 + 2) * 2 = 22.
        for (std::ptrdiff_t y = 0; y < h; ++y)
            for (std::ptrdiff_t x = 0; x < w; ++x)
                kernel[std::size_t(y * w + x)] = weights.weights[std::size_t(((k * h + y) * w + x) * inputs)];
        tile->draw(kernel.data(), w * h, h, w);
        const std::ptrdiff_t column = k % grid.columns, row = k / grid.columns;
        // Grid rows count from the bottom of the picture; kernel row 0 is a tile's top.
        const std::ptrdiff_t left = column * (w + 1), top = grid.height - row * (h + 1) - h;
        for (std::ptrdiff_t y = 0; y < h; ++y)
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                // The tile's pixels are palette indexes, not colours.
                const auto& colour = MachineLearning::SpectralImage::palette()[tile->pixels()[std::size_t(y * w + x)]];
                std::uint8_t* pixel = rgba.data() + ((top + y) * grid.width + left + x) * 4;
                pixel[0] = colour[0];
                pixel[1] = colour[1];
                pixel[2] = colour[2];
                pixel[3] = 255;
            }
    }
    return rgba;
}

Platform::Status dumpVisualization(const ConvolutionNodeWeights& weights, const std::filesystem::path& toDirectoryURL,
                                   const std::string& nodeName) {
    auto picture = convolutionWeightPicture(weights);
    // Returning here leaves the disk untouched when the weights cannot be drawn.
    if (!picture) return picture.error();
    const ConvolutionWeightGrid grid =
        convolutionWeightGrid(weights.outputFeatureChannels, weights.kernelWidth, weights.kernelHeight);
    const std::filesystem::path file = toDirectoryURL / (nodeName + "weights_all.tiff");
    TIFF* tiff = TIFFOpen(file.c_str(), "w");
    if (!tiff) return Platform::posixError(errno ? errno : EIO, "create " + file.string());
    const std::uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(grid.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(grid.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    // RGB accounts for three of the four samples; the fourth has to be declared as an extra
    // sample, here alpha.
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(grid.height));
    bool ok = true;
    for (std::ptrdiff_t y = 0; ok && y < grid.height; ++y)
        ok = TIFFWriteScanline(tiff, picture->data() + y * grid.width * 4, std::uint32_t(y), 0) == 1;
    // TIFFClose returns nothing, so flushing first is what lets a late write error reach the
    // caller.
    ok = ok && TIFFFlush(tiff) == 1;
    TIFFClose(tiff);
    if (!ok) return Platform::posixError(EIO, "write " + file.string());
    return {};
}

}  // namespace ZOLTMIR
