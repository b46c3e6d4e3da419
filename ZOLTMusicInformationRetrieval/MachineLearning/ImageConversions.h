#pragma once

// Between the float vectors and matrices of the analysis and the images and matrices of
// the neural-network kernels: half-float conversions, image reads in two layouts and in
// slice order, images made from matrices and vectors, single matrices and vectors as
// MatrixData weight files, a throttle of two units of work in flight, and the adapter
// that lays a batch of sequences out as one matrix for the recurrent layers.
//
// Slice order (toFloatArray, copy): slice after slice, the channel groups of image 0 first,
// then those of image 1, …; within a slice rows from the top, pixels from the left, the
// slice's channels innermost, padding channels of the last slice included. Only 16- and
// 32-bit float images are read this way; other formats stop the program.
//
// The image functions read pixels directly: call them once the work that writes the
// image has completed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// Half floats (bit patterns) to floats and back; rounding to nearest even.
void float16to32(const std::uint16_t* input, float* output, std::size_t count);
std::vector<float> float16to32(const std::uint16_t* input, std::size_t count);
void float32to16(const float* input, std::uint16_t* output, std::size_t count);
std::vector<std::uint16_t> float32to16(const float* input, std::size_t count);

struct ImageSize {
    std::ptrdiff_t width = 0;
    std::ptrdiff_t height = 0;
    std::ptrdiff_t featureChannels = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// Image 0 into the matrix's elements from element 0 (width × height × channels values).
void read(const NNImage& image, Matrix<float>& into, DataLayout layout);
// Every value, padding included, in slice order.
std::vector<float> toFloatArray(const NNImage& image);
// The same into row `row` of a matrix whose column count is that number of values.
void copy(const NNImage& image, std::ptrdiff_t toRow, Matrix<float>& in);
// The same into a vector of that many values.
void copy(const NNImage& image, Vector<float>& to);
// The index of the largest value of toFloatArray() (the first of equal maxima).
std::ptrdiff_t oneHotIndex(const NNImage& image);
float scalarValue(const NNImage& image);

// A 32-bit float image of that size whose image 0 holds the matrix's values in the layout.
std::shared_ptr<NNImage> image(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device,
                               const ImageSize& size, DataLayout layout);
// The same from width × height × channels values in the layout.
std::shared_ptr<NNImage> image(std::span<const float> values, const std::shared_ptr<ComputeDevice>& device,
                               const ImageSize& size, DataLayout layout);
// A one-channel image, `columns` wide and `rows` high: pixel (x, y) is element (y, x).
std::shared_ptr<NNImage> image(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device);
// A one-channel image, `count` wide and 1 high.
std::shared_ptr<NNImage> image(const Vector<float>& vector, const std::shared_ptr<ComputeDevice>& device);
// Writes the matrix's values into image 0 of an existing image.
void write(const Matrix<float>& matrix, NNImage& to, const ImageSize& size, DataLayout layout);
// `count` images of the size: image i holds values from i × width × height × channels on
// (as far as the matrix reaches; the rest stays zero).
ImageBatch imageBatch(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device, const ImageSize& size,
                      DataLayout layout, std::ptrdiff_t count);
// One image per row: `columns` wide, 1 high, one channel.
ImageBatch imageBatch(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device);

// MatrixData weight files. A matrix file must hold rows × columns values (non-negative
// counts); a vector takes the data as it stands.
Platform::Result<Matrix<float>> matrixFromProtobuf(const std::filesystem::path& file);
Platform::Result<Vector<float>> vectorFromProtobuf(const std::filesystem::path& file);
Platform::Status writeProtobuf(const Matrix<float>& matrix, const std::filesystem::path& file);
Platform::Status writeProtobuf(const Vector<float>& vector, const std::filesystem::path& file);

// At most two units of work in flight: getNextItem() waits while two are out, then makes
// a new item; signalNextItem() (once per unit, when it has completed, from any thread)
// lets the next one start.
template <class Item>
class DoubleBuffer {
public:
    explicit DoubleBuffer(std::function<Item()> makeItem) : makeItem_(std::move(makeItem)) {}
    Item getNextItem() {
        semaphore_.wait();
        return makeItem_();
    }
    void signalNextItem() { semaphore_.signal(); }

private:
    std::function<Item()> makeItem_;
    Platform::DispatchSemaphore semaphore_{2};
};

// B sequences of S steps of C channels as one B × (S·C) matrix (row b: sequence b, step t
// in columns t·C …), and as S per-step matrices of B × C over the same buffer.
class ImageToMatrixSequenceAdapter {
public:
    ImageToMatrixSequenceAdapter(const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t sequenceLength,
                                 std::ptrdiff_t batchSize, std::ptrdiff_t featureChannels);

    std::ptrdiff_t sequenceLength() const { return sequenceLength_; }
    std::ptrdiff_t batchSize() const { return batchSize_; }
    std::ptrdiff_t featureChannels() const { return featureChannels_; }
    const std::shared_ptr<ComputeBuffer>& forwardMatrixBuffer() const { return buffer_; }
    const std::shared_ptr<NNMatrix>& forwardMatrix() const { return forwardMatrix_; }
    const std::vector<std::shared_ptr<NNMatrix>>& sequenceMatrices() const { return sequenceMatrices_; }
    const std::vector<std::size_t>& sequenceOffsets() const { return sequenceOffsets_; }
    const ImageBatch& imageBatch() const { return imageBatch_; }
    void setImageBatch(ImageBatch batch) { imageBatch_ = std::move(batch); }
    const NNImageCopyToMatrix& imageToMatrix() const { return imageToMatrix_; }
    const NNMatrixCopyToImage& matrixToImage() const { return matrixToImage_; }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }

private:
    std::ptrdiff_t sequenceLength_, batchSize_, featureChannels_;
    std::shared_ptr<ComputeBuffer> buffer_;
    std::shared_ptr<NNMatrix> forwardMatrix_;
    std::vector<std::shared_ptr<NNMatrix>> sequenceMatrices_;
    std::vector<std::size_t> sequenceOffsets_;
    ImageBatch imageBatch_;
    NNImageCopyToMatrix imageToMatrix_;
    NNMatrixCopyToImage matrixToImage_;
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

}  // namespace ZOLTMIR
