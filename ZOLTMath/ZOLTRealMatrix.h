#pragma once

// Row-major matrices of 32-bit floats over a ZOLTRealVector: element (r, c) is
// value r x columns + c of the underlying vector, which the matrix shares.
//
// Keyed archive of the class "ZOLTRealMatrix" (the mutable matrix archives as the
// same class): "rows" and "columns" (unsigned integers) and "data", the values as
// little-endian 32-bit floats, rows x columns x 4 bytes. Decoding checks the sizes
// against each other and against maximumArchivedElementCount before anything is
// allocated.
//
// Threads: as ZOLTRealVector.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ZOLTMath/ZOLTRealVector.h"

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace Platform

class ZOLTMutableRealMatrix;

class ZOLTRealMatrix {
public:
    // The most values a decoded matrix may hold: 2^28 floats (1 GiB).
    static constexpr std::uint64_t maximumArchivedElementCount = std::uint64_t(1) << 28;

    // A matrix over the first rows x columns values of the vector, shared. A vector
    // shorter than that is a programming error.
    static std::shared_ptr<ZOLTRealMatrix> initWithRealVector(std::shared_ptr<ZOLTRealVector> vector, std::size_t rows,
                                                              std::size_t columns);

    virtual ~ZOLTRealMatrix() = default;
    ZOLTRealMatrix(const ZOLTRealMatrix&) = delete;
    ZOLTRealMatrix& operator=(const ZOLTRealMatrix&) = delete;

    std::size_t rows() const { return _rows; }
    std::size_t columns() const { return _columns; }
    const std::shared_ptr<ZOLTRealVector>& underlyingVector() const { return _vector; }
    const float* components() const { return _vector->components(); }
    float valueAt(std::size_t row, std::size_t column) const { return components()[row * _columns + column]; }

    // An owned copy that may be changed.
    std::shared_ptr<ZOLTMutableRealMatrix> mutableCopy() const;

    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    // Null, with the error recorded on the coder, for missing or inconsistent sizes.
    static std::shared_ptr<ZOLTRealMatrix> initWithCoder(Platform::KeyedUnarchiver& coder);

protected:
    ZOLTRealMatrix(std::shared_ptr<ZOLTRealVector> vector, std::size_t rows, std::size_t columns)
        : _vector(std::move(vector)), _rows(rows), _columns(columns) {}

    std::shared_ptr<ZOLTRealVector> _vector;
    std::size_t _rows;
    std::size_t _columns;
};

class ZOLTMutableRealMatrix : public ZOLTRealMatrix {
public:
    // rows x columns zeros. A size that overflows is a programming error.
    static std::shared_ptr<ZOLTMutableRealMatrix> initWithRows(std::size_t rows, std::size_t columns);
    // The first rows x columns values of the vector, shared.
    static std::shared_ptr<ZOLTMutableRealMatrix> initWithRealVector(std::shared_ptr<ZOLTMutableRealVector> vector,
                                                                     std::size_t rows, std::size_t columns);

    const std::shared_ptr<ZOLTMutableRealVector>& mutableUnderlyingVector() const { return _mutableVector; }
    float* mutableComponents() { return _mutableVector->mutableComponents(); }

private:
    ZOLTMutableRealMatrix(std::shared_ptr<ZOLTMutableRealVector> vector, std::size_t rows, std::size_t columns)
        : ZOLTRealMatrix(vector, rows, columns), _mutableVector(std::move(vector)) {}

    std::shared_ptr<ZOLTMutableRealVector> _mutableVector;
};
