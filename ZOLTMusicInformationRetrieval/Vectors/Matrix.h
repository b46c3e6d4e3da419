#pragma once

// Dense row-major matrix: rows x columns elements in one storage, element (i, j) at
// i * columns + j, no padding. A value with copy-on-write storage like Vector: copies,
// row slices, flattened() and the adopting constructors share the storage; every
// write goes through `mutableStorage()` or `withUnsafeMutableBufferPointer`, which
// make it exclusive first.
//
// Shapes are the caller's to keep: positions, operand shapes and copy lengths are
// not checked. Threads: a matrix may be read from several threads at once; a write
// needs exclusive use of the matrix value.
//
// Spelling: `<<=` evaluates into a matrix (the platform's `<~`), `%` and `%=`
// multiply element by element (`.*`, `.*=`), `T()` is the deferred transpose.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorElement.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorStorage.h"

namespace ZOLTMIR {

enum class MatrixDimension { rows, columns };

// The shape a matrix operation's result should have.
struct MatrixSize {
    std::ptrdiff_t rows = 0;
    std::ptrdiff_t columns = 0;
    friend bool operator==(const MatrixSize&, const MatrixSize&) = default;
};

namespace matrixdetail {
inline std::ptrdiff_t multiply(std::ptrdiff_t a, std::ptrdiff_t b) {
    std::ptrdiff_t result;
    if (__builtin_mul_overflow(a, b, &result)) trap();
    return result;
}
inline std::ptrdiff_t add(std::ptrdiff_t a, std::ptrdiff_t b) {
    std::ptrdiff_t result;
    if (__builtin_add_overflow(a, b, &result)) trap();
    return result;
}
}  // namespace matrixdetail

template <class E>
class Matrix;

// A deferred matrix operation: carried out into a caller's matrix by applyResult.
template <class Op>
concept MatrixOperation = requires(const Op& op, Matrix<typename Op::Element>& result) {
    typename Op::Element;
    op.applyResult(result);
    { op.resultSize } -> std::convertible_to<MatrixSize>;
};

template <class E>
class Matrix {
    static_assert(VectorElementType<E>, "matrices hold float or double");

    std::ptrdiff_t _rows = 0;
    std::ptrdiff_t _columns = 0;

public:
    using Element = E;
    using Storage = VectorStorage<E>;

    // Write access to one element; reading through it never copies the storage.
    class ElementReference {
    public:
        operator E() const { return _matrix->_mutableStorage->data()[_position]; }
        ElementReference& operator=(E value) {
            _matrix->mutableStorage().mutableBuffer()[static_cast<std::size_t>(_position)] = value;
            return *this;
        }
        ElementReference& operator=(const ElementReference& other) { return *this = E(other); }
        ElementReference& operator+=(E value) { return *this = E(*this) + value; }
        ElementReference& operator-=(E value) { return *this = E(*this) - value; }
        ElementReference& operator*=(E value) { return *this = E(*this) * value; }
        ElementReference& operator/=(E value) { return *this = E(*this) / value; }

    private:
        friend class Matrix;
        ElementReference(Matrix* matrix, std::ptrdiff_t position) : _matrix(matrix), _position(position) {}
        Matrix* _matrix;
        std::ptrdiff_t _position;
    };

    // Construction.
    Matrix() : Matrix(0, 0, E(0)) {}
    Matrix(std::ptrdiff_t rows, std::ptrdiff_t columns, E repeating)
        : _rows(rows), _columns(columns), _mutableStorage(Storage::repeating(checkedCount(rows, columns), repeating)) {}
    static Matrix zeros(std::ptrdiff_t rows, std::ptrdiff_t columns) { return Matrix(rows, columns, E(0)); }
    static Matrix ones(std::ptrdiff_t rows, std::ptrdiff_t columns) { return Matrix(rows, columns, E(1)); }
    // A copy of rows * columns elements in row-major order.
    Matrix(const E* bytes, std::ptrdiff_t rows, std::ptrdiff_t columns)
        : _rows(rows), _columns(columns), _mutableStorage(Storage::contentsOf(bytes, checkedCount(rows, columns))) {}
    // Zeros, then element (i, j) = setter(i, j) in row-major order.
    template <class Setter>
        requires std::is_invocable_r_v<E, Setter, std::ptrdiff_t, std::ptrdiff_t>
    Matrix(std::ptrdiff_t rows, std::ptrdiff_t columns, Setter&& setter) : Matrix(rows, columns, E(0)) {
        fill(std::forward<Setter>(setter));
    }
    // An independent copy: never shares the argument's storage.
    static Matrix copying(const Matrix& other) {
        return Matrix(Storage::copyOf(*other._mutableStorage), other._rows, other._columns);
    }
    // A column: v's count rows, one column.
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, E>
    explicit Matrix(const V& v) : Matrix(Storage::copyOf(v.storage()), v.count(), 1) {}
    // The first rows * columns elements of any vector-like value, copied.
    template <VectorProtocol V>
        requires(std::same_as<typename V::Element, E> && !std::same_as<V, Vector<E>>)
    Matrix(const V& v, std::ptrdiff_t rows, std::ptrdiff_t columns)
        : _rows(rows),
          _columns(columns),
          _mutableStorage(Storage::contentsOf(v.storage().buffer().data(), checkedCount(rows, columns))) {}
    // Adopts the vector's storage: shared, nothing copied.
    Matrix(const Vector<E>& v, std::ptrdiff_t rows, std::ptrdiff_t columns)
        : Matrix(v.storageObject(), rows, columns) {}
    // Adopts the storage; the caller passes one of rows * columns elements.
    Matrix(Ref<Storage> mutableStorage, std::ptrdiff_t rows, std::ptrdiff_t columns)
        : _rows(rows), _columns(columns), _mutableStorage(std::move(mutableStorage)) {
        if (!_mutableStorage) trap();
    }
    // One row per vector, the first vector's count as the column count.
    template <std::ranges::forward_range R>
        requires std::same_as<std::ranges::range_value_t<R>, Vector<E>>
    static Matrix withRows(const R& vectors) {
        const auto n = static_cast<std::ptrdiff_t>(std::ranges::distance(vectors));
        if (n == 0) return Matrix(0, 0, E(0));
        const std::ptrdiff_t c = std::ranges::begin(vectors)->count();
        Matrix result(n, c, E(0));
        std::ptrdiff_t k = 0;
        for (const Vector<E>& v : vectors) {
            const AnyVectorStorage<E> source = v.storage();
            E* destination = result.mutableStorage().mutableBuffer().data();
            blockCopy(source.buffer().data(), destination + matrixdetail::multiply(k, c), source.count());
            ++k;
        }
        return result;
    }
    // A list of row vectors: the first c elements of each, c the first vector's count.
    Matrix(std::initializer_list<Vector<E>> vectors)
        : Matrix(static_cast<std::ptrdiff_t>(vectors.size()), vectors.size() ? vectors.begin()->count() : 0, E(0)) {
        std::ptrdiff_t k = 0;
        for (const Vector<E>& v : vectors) replaceRow(k++, v);
    }
    // A matrix of the operation's result size, the operation carried out into it.
    template <MatrixOperation Op>
        requires std::same_as<typename Op::Element, E>
    explicit Matrix(const Op& operation)
        : Matrix(operation.resultSize.rows, operation.resultSize.columns, E(0)) {
        operation.applyResult(*this);
    }

    // Shape. Setting either reshapes without moving elements.
    std::ptrdiff_t rows() const { return _rows; }
    std::ptrdiff_t columns() const { return _columns; }
    void setRows(std::ptrdiff_t rows) { _rows = rows; }
    void setColumns(std::ptrdiff_t columns) { _columns = columns; }
    MatrixSize size() const { return {_rows, _columns}; }
    std::ptrdiff_t countOfElements() const { return matrixdetail::multiply(_rows, _columns); }

    // Elements.
    E operator()(std::ptrdiff_t i, std::ptrdiff_t j) const { return _mutableStorage->data()[position(i, j)]; }
    ElementReference operator()(std::ptrdiff_t i, std::ptrdiff_t j) { return ElementReference(this, position(i, j)); }
    template <class F>
    void modifyElement(std::ptrdiff_t i, std::ptrdiff_t j, F&& change) {
        E value = (*this)(i, j);
        change(value);
        (*this)(i, j) = value;
    }

    // Row i as a slice sharing the storage.
    VectorSlice<E> operator[](std::ptrdiff_t i) const {
        const std::ptrdiff_t start = matrixdetail::multiply(i, _columns);
        const std::ptrdiff_t end = matrixdetail::multiply(matrixdetail::add(i, 1), _columns);
        if (end < start) trap();
        return VectorSlice<E>(_mutableStorage->owner(), _mutableStorage->data(), start, end);
    }
    // Copies the first `columns` elements of the slice into row i.
    void setRow(std::ptrdiff_t i, const VectorSlice<E>& row) {
        const AnyVectorStorage<E> source = row.storage();
        const std::ptrdiff_t start = matrixdetail::multiply(i, _columns);
        mutableStorage().replaceSubrange(IndexRange(start, matrixdetail::add(start, _columns)), source);
    }
    template <class F>
    void modifyRow(std::ptrdiff_t i, F&& change) {
        VectorSlice<E> row = (*this)[i];
        change(row);
        setRow(i, row);
    }

    AnyVectorStorage<E> storage() const { return AnyVectorStorage<E>(*_mutableStorage); }
    AnyMutableVectorStorage<E> mutableStorage() {
        makeUnique();
        return AnyMutableVectorStorage<E>(*_mutableStorage);
    }
    // The stored reference, without the copy-on-write step.
    Ref<Storage> _mutableStorage;

    // All elements in row-major order, sharing the storage.
    Vector<E> flattened() const { return Vector<E>(_mutableStorage); }

    template <class F>
    decltype(auto) withUnsafeBufferPointer(F&& body) const {
        return std::forward<F>(body)(_mutableStorage->buffer());
    }
    template <class F>
    decltype(auto) withUnsafeMutableBufferPointer(F&& body) {
        makeUnique();
        return std::forward<F>(body)(_mutableStorage->mutableBuffer());
    }

    // Row editing and bulk replacement.
    void copyRow(std::ptrdiff_t sourceRow, const Matrix& source, std::ptrdiff_t targetRow) {
        const E* from = source._mutableStorage->data();
        if (from == nullptr) trap();
        const Matrix keepAlive = source;
        E* to = mutableStorage().mutableBuffer().data();
        blockCopy(from + matrixdetail::multiply(sourceRow, source._columns),
                  to + matrixdetail::multiply(targetRow, _columns), source._columns);
    }
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, E>
    void replaceRow(std::ptrdiff_t i, const V& v) {
        const AnyVectorStorage<E> source = v.storage();
        if (source.buffer().data() == nullptr) trap();
        E* to = mutableStorage().mutableBuffer().data();
        blockCopy(source.buffer().data(), to + matrixdetail::multiply(i, _columns), _columns);
    }
    // body(Vector&, row): each call starts from a row of zeros; the row is written back.
    template <class F>
    void replaceRows(F&& body) {
        if (_rows < 0) trap();
        Vector<E> scratch = Vector<E>::zeros(_columns);
        for (std::ptrdiff_t i = 0; i < _rows; ++i) {
            scratch.withUnsafeMutableBufferPointer([](std::span<E> b) {
                VectorElement<E>::vclr(b.data(), 1, static_cast<vDSP_Length>(b.size()));
            });
            body(scratch, i);
            replaceRow(i, scratch);
        }
    }
    // body(Vector&, row): each call sees the current row i; the row is written back.
    template <class F>
    void modifyRows(F&& body) {
        if (_rows < 0) trap();
        Vector<E> scratch = Vector<E>::zeros(_columns);
        for (std::ptrdiff_t i = 0; i < _rows; ++i) {
            scratch.replaceElements((*this)[i]);
            body(scratch, i);
            replaceRow(i, scratch);
        }
    }
    // body(VectorSlice, row) for every row in order.
    template <class F>
    void forEachRow(F&& body) const {
        if (_rows < 0) trap();
        for (std::ptrdiff_t i = 0; i < _rows; ++i) body((*this)[i], i);
    }
    // Element (i, j) = setter(i, j), row by row.
    template <class F>
    void fill(F&& setter) {
        if (_rows < 0 || _columns < 0) trap();
        E* data = mutableStorage().mutableBuffer().data();
        for (std::ptrdiff_t i = 0; i < _rows; ++i)
            for (std::ptrdiff_t j = 0; j < _columns; ++j) data[position(i, j)] = setter(i, j);
    }
    // Overwrites all rows * columns elements with the first as many of the source.
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, E>
    void replaceElementsWithFlattened(const V& v) {
        const AnyVectorStorage<E> source = v.storage();
        copyElementsFrom(source.buffer().data());
    }
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, E>
    void replaceElements(const V& v) {
        replaceElementsWithFlattened(v);
    }
    // The source's storage in storage order; its shape plays no part.
    void replaceElements(const Matrix& m) {
        const Matrix keepAlive = m;
        copyElementsFrom(m._mutableStorage->data());
    }
    Matrix& operator<<=(const Matrix& m) {
        replaceElements(m);
        return *this;
    }
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, E>
    Matrix& operator<<=(const V& v) {
        replaceElementsWithFlattened(v);
        return *this;
    }
    // Carries out a deferred operation into this matrix; its shape stays.
    template <MatrixOperation Op>
        requires std::same_as<typename Op::Element, E>
    Matrix& operator<<=(const Op& operation) {
        operation.applyResult(*this);
        return *this;
    }

    // "[1.0, 2.0; 3.0, 4.0]": every element, rows separated by "; ".
    std::string description() const {
        if (_rows < 0 || _columns < 0) trap();
        std::string text = "[";
        for (std::ptrdiff_t i = 0; i < _rows; ++i) {
            for (std::ptrdiff_t j = 0; j < _columns; ++j) {
                text += formatElement((*this)(i, j));
                if (j < _columns - 1) text += ", ";
            }
            if (i < _rows - 1) text += "; ";
        }
        return text + "]";
    }

    // Equal storage counts and elements in storage order; the shapes are not compared.
    friend bool operator==(const Matrix& a, const Matrix& b) {
        return elementsEqual(a._mutableStorage->buffer(), b._mutableStorage->buffer());
    }

    // ---- Arithmetic, transposition, tiling, element-wise functions (MatrixOperation.h).

    // In place over this matrix's element count; the operand holds at least as many.
    Matrix& operator+=(const Matrix& b);
    Matrix& operator%=(const Matrix& b);
    Matrix& operator%=(E s);
    Matrix& operator-=(E s);
    template <MatrixOperation Op>
        requires std::same_as<typename Op::Element, E>
    Matrix& operator+=(const Op& operation);
    template <MatrixOperation Op>
        requires std::same_as<typename Op::Element, E>
    Matrix& operator-=(const Op& operation);

    void transpose();
    Matrix transposed() const;
    auto T() const;  // deferred transpose
    Matrix repeated(std::ptrdiff_t rowCount, std::ptrdiff_t columnCount) const;
    void repeated(std::ptrdiff_t rowCount, std::ptrdiff_t columnCount, Matrix& into) const;
    void exp();
    void log();

    // ---- Linear algebra, reductions and products (MatrixLinearAlgebra.h).

    // Of a square matrix, accumulated in double precision; 0 for a singular one.
    E determinant() const;
    // Absent when the matrix is singular to working precision.
    std::optional<Matrix> inverse() const;
    // L, lower triangular with a positive diagonal, with L L' equal to this symmetric
    // matrix (only its lower triangle is read); absent when the matrix is not positive
    // definite.
    std::optional<Matrix> choleskyFactor() const;
    // x with M x = b; absent when M is singular to working precision.
    std::optional<Vector<E>> solution(const Vector<E>& b) const
        requires std::same_as<E, float>;

    E sumOfElements() const;
    E maxOfElements() const;
    Vector<E> sum(MatrixDimension dimension) const
        requires std::same_as<E, float>;
    Vector<E> max(MatrixDimension dimension) const
        requires std::same_as<E, float>;
    Vector<E> argmax(MatrixDimension dimension) const
        requires std::same_as<E, float>;

    Vector<E> multiplied(const Vector<E>& v) const;
    template <VectorProtocol V>
        requires(std::same_as<E, float> && std::same_as<typename V::Element, E> && !std::same_as<V, Vector<E>>)
    Vector<E> multiplied(const V& v) const {
        return multiplied(Vector<E>(v));
    }
    void multiply(const Vector<E>& v, Vector<E>& into) const
        requires std::same_as<E, float>;
    Matrix multiplied(const Matrix& b) const;
    void multiply(const Matrix& b, Matrix& into) const
        requires std::same_as<E, float>;
    void multiplyIntoRealOf(const Vector<E>& v, ComplexVector<E>& z) const;
    void multiplyIntoImaginaryOf(const Vector<E>& v, ComplexVector<E>& z) const;

    void add(const Matrix& b)
        requires std::same_as<E, float>;
    void subtract(const Matrix& b)
        requires std::same_as<E, float>;
    void clear()
        requires std::same_as<E, float>;

private:
    static std::ptrdiff_t checkedCount(std::ptrdiff_t rows, std::ptrdiff_t columns) {
        if (rows < 0 || columns < 0) trap();
        return matrixdetail::multiply(rows, columns);
    }
    std::ptrdiff_t position(std::ptrdiff_t i, std::ptrdiff_t j) const {
        return matrixdetail::add(matrixdetail::multiply(i, _columns), j);
    }
    void makeUnique() {
        if (!_mutableStorage->isUniquelyReferenced()) _mutableStorage = _mutableStorage->copy();
    }
    void copyElementsFrom(const E* source) {
        if (source == nullptr) trap();
        const std::ptrdiff_t n = countOfElements();
        blockCopy(source, mutableStorage().mutableBuffer().data(), n);
    }
};

// Copies the first (upper - lower) elements of the matrix, in row-major order, into
// the range of the vector.
template <class E>
void replaceSubrange(Vector<E>& vector, IndexRange range, const Matrix<E>& matrix) {
    vector.replaceSubrange(range, matrix.flattened());
}

// Buffer functions: the result is made exclusive first, then the operands' buffers
// are read, so evaluating into an operand reads its values as they were. Operands
// come by value, which keeps their storages counted while the result is written.
template <class E, class F>
decltype(auto) unsafeUnaryBufferOperation(const Matrix<E> a, Matrix<E>& result, F&& operation) {
    return result.withUnsafeMutableBufferPointer([&](std::span<E> r) -> decltype(auto) {
        return a.withUnsafeBufferPointer([&](std::span<const E> x) -> decltype(auto) { return operation(x, r); });
    });
}
template <class E, class F>
decltype(auto) unsafeBinaryBufferOperation(const Matrix<E> a, const Matrix<E> b, Matrix<E>& result, F&& operation) {
    return result.withUnsafeMutableBufferPointer([&](std::span<E> r) -> decltype(auto) {
        return a.withUnsafeBufferPointer([&](std::span<const E> x) -> decltype(auto) {
            return b.withUnsafeBufferPointer([&](std::span<const E> y) -> decltype(auto) { return operation(x, y, r); });
        });
    });
}

extern template class Matrix<float>;
#if !defined(__clang__)
extern template class Matrix<double>;
#endif

}  // namespace ZOLTMIR

#include "ZOLTMusicInformationRetrieval/Vectors/MatrixOperation.h"
#include "ZOLTMusicInformationRetrieval/Vectors/MatrixLinearAlgebra.h"
