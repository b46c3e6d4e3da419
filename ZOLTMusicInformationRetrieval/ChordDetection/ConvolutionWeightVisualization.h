#pragma once

// A picture of what a convolution layer has learned: every output channel's kernel
// (its first input channel) as a tile of the spectral debug palette (red negative, white
// zero, blue positive, scaled per tile by its largest magnitude), tiles in a grid with one
// transparent pixel between neighbours, written as an RGBA TIFF
// "<nodeName>weights_all.tiff". The first tile sits at the bottom left; tiles fill a row
// of the grid from the left, then the row above.
//
// Grid of n kernels w wide and h high: c = ⌊√n⌋ columns (1 when n is 0), r = ⌊n ÷ c⌋ + 1
// rows, a picture of (w·c + c − 1) × (h·r + r − 1) pixels whose untouched pixels stay
// transparent.

#include <filesystem>
#include <string>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

struct ConvolutionWeightGrid {
    std::ptrdiff_t columns = 0;
    std::ptrdiff_t rows = 0;
    std::ptrdiff_t width = 0;
    std::ptrdiff_t height = 0;
    friend bool operator==(const ConvolutionWeightGrid&, const ConvolutionWeightGrid&) = default;
};

ConvolutionWeightGrid convolutionWeightGrid(std::ptrdiff_t kernels, std::ptrdiff_t kernelWidth,
                                            std::ptrdiff_t kernelHeight);

// The picture's RGBA pixels (rows from the top, 4 bytes each; tiles opaque, the rest
// transparent black, so premultiplied or not alike), or an error for sizes that are negative, a picture beyond 2^14
// pixels a side, or weights too short for the kernels.
Platform::Result<std::vector<std::uint8_t>> convolutionWeightPicture(const ConvolutionNodeWeights& weights);

// Writes the picture into the directory; the file system's error when that fails.
Platform::Status dumpVisualization(const ConvolutionNodeWeights& weights, const std::filesystem::path& toDirectoryURL,
                                   const std::string& nodeName);

}  // namespace ZOLTMIR
