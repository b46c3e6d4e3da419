#pragma once

// Matrices and vectors of 32-bit floats laid over compute buffers: a matrix names a
// buffer, a byte offset into it, and its shape with strides (rows, columns, bytes from
// one row to the next, and for a stack of matrices the bytes from one matrix to the
// next). Several matrices may view one buffer, as the recurrent layers' per-step views do.
//
// A view must lie inside its buffer; making one that does not stops the program.

#include <cstddef>
#include <memory>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ComputeDevice.h"

namespace ZOLTMIR {

class CommandBuffer;

struct MatrixDescriptor {
    std::ptrdiff_t rows = 0;
    std::ptrdiff_t columns = 0;
    std::ptrdiff_t matrices = 1;
    std::size_t rowBytes = 0;
    std::size_t matrixBytes = 0;

    // Rows `rowBytes` apart; one matrix.
    static MatrixDescriptor make(std::ptrdiff_t rows, std::ptrdiff_t columns, std::size_t rowBytes) {
        return {rows, columns, 1, rowBytes, std::size_t(rows) * rowBytes};
    }
    // Densely packed rows.
    static MatrixDescriptor dense(std::ptrdiff_t rows, std::ptrdiff_t columns) {
        return make(rows, columns, std::size_t(columns) * sizeof(float));
    }
    // Bytes a view with this descriptor spans from its first element to past its last.
    std::size_t extent() const;
};

class NNMatrix {
public:
    NNMatrix(std::shared_ptr<ComputeBuffer> buffer, const MatrixDescriptor& descriptor, std::size_t offset = 0);

    // A matrix over a fresh buffer, for work that lives as long as a command buffer.
    static std::shared_ptr<NNMatrix> makeTemporary(CommandBuffer& commandBuffer, const MatrixDescriptor& descriptor);

    std::ptrdiff_t rows() const { return descriptor_.rows; }
    std::ptrdiff_t columns() const { return descriptor_.columns; }
    std::ptrdiff_t matrices() const { return descriptor_.matrices; }
    std::size_t rowBytes() const { return descriptor_.rowBytes; }
    std::size_t matrixBytes() const { return descriptor_.matrixBytes; }
    std::size_t offset() const { return offset_; }
    const MatrixDescriptor& descriptor() const { return descriptor_; }
    const std::shared_ptr<ComputeBuffer>& data() const { return buffer_; }

    // The element (row, column) of matrix `index`, `extraOffset` bytes further on.
    float* element(std::ptrdiff_t row, std::ptrdiff_t column, std::size_t extraOffset = 0,
                   std::ptrdiff_t index = 0) const;
    // Whether the view, moved on by `extraOffset` bytes, still lies inside its buffer.
    bool fits(std::size_t extraOffset) const;

    void synchronize(CommandBuffer&) const {}

private:
    std::shared_ptr<ComputeBuffer> buffer_;
    MatrixDescriptor descriptor_;
    std::size_t offset_;
};

struct VectorDescriptor {
    std::ptrdiff_t length = 0;
    std::ptrdiff_t vectors = 1;
    std::size_t vectorBytes = 0;
    static VectorDescriptor make(std::ptrdiff_t length) { return {length, 1, std::size_t(length) * sizeof(float)}; }
};

class NNVector {
public:
    NNVector(std::shared_ptr<ComputeBuffer> buffer, const VectorDescriptor& descriptor, std::size_t offset = 0);

    std::ptrdiff_t length() const { return descriptor_.length; }
    std::ptrdiff_t vectors() const { return descriptor_.vectors; }
    std::size_t offset() const { return offset_; }
    const std::shared_ptr<ComputeBuffer>& data() const { return buffer_; }
    float* elements() const;

    void synchronize(CommandBuffer&) const {}

private:
    std::shared_ptr<ComputeBuffer> buffer_;
    VectorDescriptor descriptor_;
    std::size_t offset_;
};

}  // namespace ZOLTMIR
