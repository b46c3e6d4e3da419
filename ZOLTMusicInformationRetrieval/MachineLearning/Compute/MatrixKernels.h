#pragma once

// The base of every kernel, and the kernels that move data between matrices and images:
// row-block copies between matrices, sums of matrices, and whole-image copies into and
// out of matrix rows.
//
// Copies neither check nor lower the read counts of temporary images they read: the
// layers that use them account for those reads themselves.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNImage.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNMatrix.h"

namespace ZOLTMIR {

enum KernelOptions : unsigned {
    kernelOptionsNone = 0,
    kernelOptionsSkipAPIValidation = 1,
    kernelOptionsAllowReducedPrecision = 2,
    kernelOptionsVerbose = 16,
};

class NNKernel {
public:
    explicit NNKernel(std::shared_ptr<ComputeDevice> device);
    virtual ~NNKernel() = default;
    NNKernel(const NNKernel&) = delete;
    NNKernel& operator=(const NNKernel&) = delete;

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    unsigned options() const { return options_; }
    void setOptions(unsigned options) { options_ = options; }

private:
    std::shared_ptr<ComputeDevice> device_;
    std::string label_;
    unsigned options_ = kernelOptionsNone;
};

struct MatrixCopyOffsets {
    std::uint32_t sourceRowOffset = 0;
    std::uint32_t sourceColumnOffset = 0;
    std::uint32_t destinationRowOffset = 0;
    std::uint32_t destinationColumnOffset = 0;
};

// A list of copy operations for NNMatrixCopy: each copies the kernel's block of rows and
// columns from a source matrix at its offsets to a destination matrix at its offsets.
class NNMatrixCopyDescriptor {
public:
    NNMatrixCopyDescriptor(std::shared_ptr<ComputeDevice> device, std::size_t count);
    std::size_t count() const { return operations_.size(); }
    void setCopyOperation(std::size_t index, std::shared_ptr<NNMatrix> source, std::shared_ptr<NNMatrix> destination,
                          const MatrixCopyOffsets& offsets);

    struct Operation {
        std::shared_ptr<NNMatrix> source;
        std::shared_ptr<NNMatrix> destination;
        MatrixCopyOffsets offsets;
    };
    const std::vector<Operation>& operations() const { return operations_; }

private:
    std::vector<Operation> operations_;
};

class NNMatrixCopy : public NNKernel {
public:
    // Copies blocks of copyRows × copyColumns. A transposed side stores the block with
    // rows and columns swapped (its offsets are then column, row of its storage).
    NNMatrixCopy(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t copyRows, std::ptrdiff_t copyColumns,
                 bool sourcesAreTransposed, bool destinationsAreTransposed);

    std::ptrdiff_t copyRows() const { return copyRows_; }
    std::ptrdiff_t copyColumns() const { return copyColumns_; }

    // Every operation must be set and lie inside its matrices; operations run in index
    // order, so a later one wins where two destinations overlap.
    void encode(CommandBuffer& commandBuffer, const NNMatrixCopyDescriptor& descriptor) const;

private:
    std::ptrdiff_t copyRows_, copyColumns_;
    bool sourcesAreTransposed_, destinationsAreTransposed_;
};

// result = Σ scale[startIndex + i] · sources[i] + bias (per column), over `count` sources
// of rows × columns. Missing scale or bias vectors mean 1 and 0. The result may be one of
// the sources.
class NNMatrixSum : public NNKernel {
public:
    NNMatrixSum(std::shared_ptr<ComputeDevice> device, std::size_t count, std::ptrdiff_t rows, std::ptrdiff_t columns,
                bool transpose);

    std::size_t count() const { return count_; }
    std::ptrdiff_t rows() const { return rows_; }
    std::ptrdiff_t columns() const { return columns_; }

    void encode(CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                const std::shared_ptr<NNMatrix>& resultMatrix, const std::shared_ptr<NNVector>& scaleVector = nullptr,
                const std::shared_ptr<NNVector>& offsetVector = nullptr,
                const std::shared_ptr<NNVector>& biasVector = nullptr, std::size_t startIndex = 0) const;

private:
    std::size_t count_;
    std::ptrdiff_t rows_, columns_;
};

// Image i of a batch becomes row origin.row + i of a matrix, from column origin.column:
// width × height × featureChannels values in the given layout (as 32-bit floats).
class NNImageCopyToMatrix : public NNKernel {
public:
    NNImageCopyToMatrix(std::shared_ptr<ComputeDevice> device, DataLayout layout);
    DataLayout dataLayout() const { return layout_; }
    std::ptrdiff_t destinationMatrixOriginRow = 0;
    std::ptrdiff_t destinationMatrixOriginColumn = 0;
    std::ptrdiff_t destinationMatrixBatchIndex = 0;

    void encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNImage>& sourceImage,
                const std::shared_ptr<NNMatrix>& destinationMatrix) const;
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceImages,
                     const std::shared_ptr<NNMatrix>& destinationMatrix) const;

private:
    DataLayout layout_;
};

// Row origin.row + i of a matrix, from column origin.column, becomes image i of a batch.
class NNMatrixCopyToImage : public NNKernel {
public:
    NNMatrixCopyToImage(std::shared_ptr<ComputeDevice> device, DataLayout layout);
    DataLayout dataLayout() const { return layout_; }
    std::ptrdiff_t sourceMatrixOriginRow = 0;
    std::ptrdiff_t sourceMatrixOriginColumn = 0;
    std::ptrdiff_t sourceMatrixBatchIndex = 0;

    void encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& sourceMatrix,
                const std::shared_ptr<NNImage>& destinationImage) const;
    void encodeBatch(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& sourceMatrix,
                     const ImageBatch& destinationImages) const;

private:
    DataLayout layout_;
};

// Helpers shared by the copies and the image helpers: image 0 of `image` to or from
// `count` floats in a layout, converting from or to the image's storage type.
void readImageFloats(const NNImage& image, float* destination, DataLayout layout, std::ptrdiff_t imageIndex = 0);
void writeImageFloats(NNImage& image, const float* source, DataLayout layout, std::ptrdiff_t imageIndex = 0);

}  // namespace ZOLTMIR
