/*
 * Turns shape, stride and byte offset into checked views of float storage and into element
 * addresses. Both view constructors work out how many bytes the view spans and stop the program
 * unless offset plus span fits the buffer, so the accessors can compute pointers with no checks of
 * their own. Size sums go through the overflow-checked helpers, because a wrapped sum could look
 * small enough to fit.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNMatrix.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

namespace ZOLTMIR {

namespace {
std::size_t mul(std::size_t a, std::size_t b) {
    std::size_t r;
    if (__builtin_mul_overflow(a, b, &r)) PLATFORM_FATAL("matrix size overflows");
    return r;
}
std::size_t add(std::size_t a, std::size_t b) {
    std::size_t r;
    if (__builtin_add_overflow(a, b, &r)) PLATFORM_FATAL("matrix size overflows");
    return r;
}
}  // namespace

// The last row counts only its columns, not its full stride, so a view may end before the padding.
// With 3 rows of 2 columns, rowBytes 16 and one matrix: 0 + 2·16 + 2·4 = 40 bytes, not 48.
std::size_t MatrixDescriptor::extent() const {
    PLATFORM_ASSERT(rows >= 0 && columns >= 0 && matrices >= 0);
    // An empty shape must leave here: a count of 0 less 1 would convert to a huge size_t below.
    if (rows == 0 || columns == 0 || matrices == 0) return 0;
    return add(add(mul(std::size_t(matrices - 1), matrixBytes), mul(std::size_t(rows - 1), rowBytes)),
               mul(std::size_t(columns), sizeof(float)));
}

NNMatrix::NNMatrix(std::shared_ptr<ComputeBuffer> buffer, const MatrixDescriptor& descriptor, std::size_t offset)
    : buffer_(std::move(buffer)), descriptor_(descriptor), offset_(offset) {
    PLATFORM_ASSERT(buffer_ != nullptr);
    // Rows must not overlap; with at most one row the stride is never stepped over, so its value
    // is free.
    PLATFORM_ASSERT(descriptor_.rowBytes >= std::size_t(descriptor_.columns) * sizeof(float) || descriptor_.rows <= 1);
    if (!fits(0)) PLATFORM_FATAL("matrix view outside its buffer");
}

std::shared_ptr<NNMatrix> NNMatrix::makeTemporary(CommandBuffer& commandBuffer, const MatrixDescriptor& descriptor) {
    auto buffer = commandBuffer.device()->makeBuffer(descriptor.extent(), ResourceOptions::storageModePrivate);
    if (!buffer) PLATFORM_FATAL("no memory for a temporary matrix");
    return std::make_shared<NNMatrix>(std::move(buffer), descriptor);
}

bool NNMatrix::fits(std::size_t extraOffset) const {
    const std::size_t start = add(offset_, extraOffset);
    return add(start, descriptor_.extent()) <= buffer_->length();
}

// Nothing is range-checked here. The constructor vouches only for extraOffset 0, so a caller that
// moves the view asks fits() first.
float* NNMatrix::element(std::ptrdiff_t row, std::ptrdiff_t column, std::size_t extraOffset,
                         std::ptrdiff_t index) const {
    const std::size_t byte = offset_ + extraOffset + std::size_t(index) * descriptor_.matrixBytes +
                             std::size_t(row) * descriptor_.rowBytes + std::size_t(column) * sizeof(float);
    return reinterpret_cast<float*>(static_cast<std::uint8_t*>(buffer_->contents()) + byte);
}

NNVector::NNVector(std::shared_ptr<ComputeBuffer> buffer, const VectorDescriptor& descriptor, std::size_t offset)
    : buffer_(std::move(buffer)), descriptor_(descriptor), offset_(offset) {
    PLATFORM_ASSERT(buffer_ != nullptr && descriptor_.length >= 0 && descriptor_.vectors >= 1);
    const std::size_t extent = descriptor_.length == 0
                                   ? 0
                                   : add(mul(std::size_t(descriptor_.vectors - 1), descriptor_.vectorBytes),
                                         mul(std::size_t(descriptor_.length), sizeof(float)));
    if (add(offset_, extent) > buffer_->length()) PLATFORM_FATAL("vector view outside its buffer");
}

float* NNVector::elements() const {
    return reinterpret_cast<float*>(static_cast<std::uint8_t*>(buffer_->contents()) + offset_);
}

}  // namespace ZOLTMIR
