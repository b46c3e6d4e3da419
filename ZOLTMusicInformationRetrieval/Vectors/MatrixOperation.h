#pragma once

// Matrix arithmetic, immediate and deferred. A deferred operation (a + b, a - b,
// a % b, a * b, m.T()) records its operand matrices (shared, not copied) and its work,
// and is carried out into a caller's matrix by `r <<= op`, `Matrix(op)`, `m += op` or
// `m -= op`; it converts to a new Matrix where one is expected, which gives the
// immediate form of + and %. Only the outermost operation of a chain waits: an operand
// that is itself an operation is evaluated when the chain is built, so records never
// nest.

#include <concepts>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>

#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/MatrixBLAS.h"

namespace ZOLTMIR {

template <class E>
struct UnaryMatrixOperation;
template <class E>
struct BinaryMatrixOperation;

// What every deferred operation offers besides its own work.
template <class Derived, class E>
struct MatrixOperationBase {
    // Evaluated into a new matrix of zeros of the result size.
    operator Matrix<E>() const { return Matrix<E>(derived()); }
    // Deferred transpose of the evaluated operation.
    UnaryMatrixOperation<E> T() const { return Matrix<E>(derived()).T(); }
    // Deferred negation of the evaluated operation.
    UnaryMatrixOperation<E> operator-() const;
    // Deferred tiling of the evaluated operation.
    UnaryMatrixOperation<E> repeated(std::ptrdiff_t rowCount, std::ptrdiff_t columnCount) const;

private:
    const Derived& derived() const { return static_cast<const Derived&>(*this); }
};

template <class E>
struct UnaryMatrixOperation : MatrixOperationBase<UnaryMatrixOperation<E>, E> {
    using Element = E;
    using Operation = std::function<void(const Matrix<E>&, Matrix<E>&)>;

    Matrix<E> matrix;
    Operation operation;
    MatrixSize resultSize;

    UnaryMatrixOperation(Matrix<E> matrix, MatrixSize resultSize, Operation operation)
        : matrix(std::move(matrix)), operation(std::move(operation)), resultSize(resultSize) {}

    // The result is not reshaped: it must already have resultSize.
    void applyResult(Matrix<E>& result) const { operation(matrix, result); }
};

template <class E>
struct BinaryMatrixOperation : MatrixOperationBase<BinaryMatrixOperation<E>, E> {
    using Element = E;
    using Operation = std::function<void(const Matrix<E>&, const Matrix<E>&, Matrix<E>&)>;

    Matrix<E> lhs;
    Matrix<E> rhs;
    Operation operation;
    MatrixSize resultSize;

    BinaryMatrixOperation(Matrix<E> lhs, Matrix<E> rhs, MatrixSize resultSize, Operation operation)
        : lhs(std::move(lhs)), rhs(std::move(rhs)), operation(std::move(operation)), resultSize(resultSize) {}

    void applyResult(Matrix<E>& result) const { operation(lhs, rhs, result); }
};

// A matrix or a deferred operation on matrices of E.
template <class X, class E>
concept MatrixOperand = std::same_as<X, Matrix<E>> || (MatrixOperation<X> && std::same_as<typename X::Element, E>);

namespace matrixdetail {

// The element type of a matrix or a matrix operation; nothing for other types, so
// the operators below stay out of other types' arithmetic.
template <class X>
struct OperandElement {};
template <class E>
struct OperandElement<Matrix<E>> {
    using type = E;
};
template <MatrixOperation Op>
struct OperandElement<Op> {
    using type = typename Op::Element;
};

// A matrix as it is (shared), an operation evaluated into a new matrix.
template <class E, class X>
Matrix<E> evaluated(const X& operand) {
    if constexpr (std::same_as<X, Matrix<E>>) {
        return operand;
    } else {
        return Matrix<E>(operand);
    }
}

template <class E>
void addWork(const Matrix<E>& a, const Matrix<E>& b, Matrix<E>& result) {
    unsafeBinaryBufferOperation(a, b, result, [](std::span<const E> x, std::span<const E> y, std::span<E> r) {
        VectorElement<E>::vadd(x.data(), 1, y.data(), 1, r.data(), 1, r.size());
    });
}
template <class E>
void subtractWork(const Matrix<E>& a, const Matrix<E>& b, Matrix<E>& result) {
    unsafeBinaryBufferOperation(a, b, result, [](std::span<const E> x, std::span<const E> y, std::span<E> r) {
        // The subtrahend goes first.
        VectorElement<E>::vsub(y.data(), 1, x.data(), 1, r.data(), 1, r.size());
    });
}
template <class E>
void multiplyWork(const Matrix<E>& a, const Matrix<E>& b, Matrix<E>& result) {
    unsafeBinaryBufferOperation(a, b, result, [](std::span<const E> x, std::span<const E> y, std::span<E> r) {
        VectorElement<E>::vmul(x.data(), 1, y.data(), 1, r.data(), 1, r.size());
    });
}
template <class E>
void productWork(const Matrix<E>& a, const Matrix<E>& b, Matrix<E>& result) {
    const std::ptrdiff_t m = a.rows(), n = b.columns(), p = a.columns();
    unsafeBinaryBufferOperation(a, b, result, [&](std::span<const E> x, std::span<const E> y, std::span<E> r) {
        matrixProduct(x.data(), y.data(), r.data(), m, n, p);
    });
}
// m[n] = routine(m[n], b[n]) over m's whole buffer. m is made exclusive first and only then
// is b read: an unshared m is written where it is, b = m itself is read from the same
// buffer (element by element, before each write), and a b that merely shared m's storage
// keeps the old one.
template <class E, class Routine>
void updateInPlace(Matrix<E>& m, const Matrix<E>& b, Routine routine) {
    m.withUnsafeMutableBufferPointer([&](std::span<E> r) {
        b.withUnsafeBufferPointer([&](std::span<const E> y) { routine(r.data(), y.data(), r.size()); });
    });
}
template <class E>
void addInPlace(Matrix<E>& m, const Matrix<E>& b) {
    updateInPlace(m, b, [](E* r, const E* y, std::size_t n) { VectorElement<E>::vadd(r, 1, y, 1, r, 1, n); });
}
template <class E>
void subtractInPlace(Matrix<E>& m, const Matrix<E>& b) {
    // The subtrahend goes first.
    updateInPlace(m, b, [](E* r, const E* y, std::size_t n) { VectorElement<E>::vsub(y, 1, r, 1, r, 1, n); });
}
template <class E>
void multiplyInPlace(Matrix<E>& m, const Matrix<E>& b) {
    updateInPlace(m, b, [](E* r, const E* y, std::size_t n) { VectorElement<E>::vmul(r, 1, y, 1, r, 1, n); });
}

template <class E>
void transposeWork(const Matrix<E>& a, Matrix<E>& result) {
    const std::ptrdiff_t rows = a.rows(), columns = a.columns();
    unsafeUnaryBufferOperation(a, result, [&](std::span<const E> x, std::span<E> r) {
        VectorElement<E>::mtrans(x.data(), 1, r.data(), 1, length(columns), length(rows));
    });
}

}  // namespace matrixdetail

// Evaluates each operand that is an operation (the left one first) and combines the
// two matrices with `applying`.
template <class L, class R, class F>
auto reduceResults(const L& lhs, const R& rhs, F&& applying) {
    using E = typename matrixdetail::OperandElement<L>::type;
    Matrix<E> left = matrixdetail::evaluated<E>(lhs);
    Matrix<E> right = matrixdetail::evaluated<E>(rhs);
    return std::forward<F>(applying)(std::move(left), std::move(right));
}

// Deferred operators on two matrices. The shape of + - % is the left operand's.
template <class E>
BinaryMatrixOperation<E> operator+(const Matrix<E>& a, const Matrix<E>& b) {
    return {a, b, a.size(), &matrixdetail::addWork<E>};
}
template <class E>
BinaryMatrixOperation<E> operator-(const Matrix<E>& a, const Matrix<E>& b) {
    return {a, b, a.size(), &matrixdetail::subtractWork<E>};
}
template <class E>
BinaryMatrixOperation<E> operator%(const Matrix<E>& a, const Matrix<E>& b) {
    return {a, b, a.size(), &matrixdetail::multiplyWork<E>};
}
// The matrix product, a.rows() x b.columns().
template <class E>
BinaryMatrixOperation<E> operator*(const Matrix<E>& a, const Matrix<E>& b) {
    return {a, b, MatrixSize{a.rows(), b.columns()}, &matrixdetail::productWork<E>};
}

// The same with an operation on either side, evaluated now.
#define ZOLTMIR_DEFERRED_MATRIX_OPERATOR(op)                                                                  \
    template <class L, class R, class E = typename matrixdetail::OperandElement<L>::type>                   \
        requires(MatrixOperand<L, E> && MatrixOperand<R, E> && (MatrixOperation<L> || MatrixOperation<R>)) \
    BinaryMatrixOperation<E> operator op(const L& lhs, const R& rhs) {                                     \
        return reduceResults(lhs, rhs, [](const Matrix<E>& a, const Matrix<E>& b) { return a op b; });     \
    }
ZOLTMIR_DEFERRED_MATRIX_OPERATOR(+)
ZOLTMIR_DEFERRED_MATRIX_OPERATOR(-)
ZOLTMIR_DEFERRED_MATRIX_OPERATOR(%)
ZOLTMIR_DEFERRED_MATRIX_OPERATOR(*)
#undef ZOLTMIR_DEFERRED_MATRIX_OPERATOR

// Immediate operators.
template <class E>
Matrix<E>& Matrix<E>::operator+=(const Matrix& b) {
    matrixdetail::addInPlace(*this, b);
    return *this;
}
template <class E>
Matrix<E>& Matrix<E>::operator%=(const Matrix& b) {
    matrixdetail::multiplyInPlace(*this, b);
    return *this;
}
template <class E>
Matrix<E>& Matrix<E>::operator%=(E s) {
    withUnsafeMutableBufferPointer([&](std::span<E> r) {
        VectorElement<E>::vsmul(r.data(), 1, &s, r.data(), 1, r.size());
    });
    return *this;
}
template <class E>
Matrix<E>& Matrix<E>::operator-=(E s) {
    const E negated = -s;
    withUnsafeMutableBufferPointer([&](std::span<E> r) {
        VectorElement<E>::vsadd(r.data(), 1, &negated, r.data(), 1, r.size());
    });
    return *this;
}
template <class E>
Matrix<E> operator%(const Matrix<E>& a, E s) {
    Matrix<E> result = a;
    result %= s;
    return result;
}
template <class E>
Matrix<E> operator-(const Matrix<E>& a) {
    Matrix<E> result = a;
    result %= E(-1);
    return result;
}

// m += op, m -= op: op is evaluated, then added into m from m's values as they were.
template <class E>
template <MatrixOperation Op>
    requires std::same_as<typename Op::Element, E>
Matrix<E>& Matrix<E>::operator+=(const Op& operation) {
    BinaryMatrixOperation<E>(*this, Matrix(operation), size(), &matrixdetail::addWork<E>).applyResult(*this);
    return *this;
}
template <class E>
template <MatrixOperation Op>
    requires std::same_as<typename Op::Element, E>
Matrix<E>& Matrix<E>::operator-=(const Op& operation) {
    BinaryMatrixOperation<E>(*this, Matrix(operation), size(), &matrixdetail::subtractWork<E>).applyResult(*this);
    return *this;
}

// Transposition.
template <class E>
auto Matrix<E>::T() const {
    return UnaryMatrixOperation<E>(*this, MatrixSize{_columns, _rows}, &matrixdetail::transposeWork<E>);
}
template <class E>
void Matrix<E>::transpose() {
    // The extra reference makes the write below copy, so the source is never
    // overwritten while it is read.
    const Ref<Storage> source = _mutableStorage;
    withUnsafeMutableBufferPointer([&](std::span<E> r) {
        VectorElement<E>::mtrans(source->data(), 1, r.data(), 1, length(_columns), length(_rows));
    });
    std::swap(_rows, _columns);
}
template <class E>
Matrix<E> Matrix<E>::transposed() const {
    Matrix result = *this;
    result.transpose();
    return result;
}

// Tiling.
template <class E>
void Matrix<E>::repeated(std::ptrdiff_t rowCount, std::ptrdiff_t columnCount, Matrix& into) const {
    if (rowCount < 0 || (rowCount > 0 && columnCount < 0)) trap();
    const Matrix source = *this;
    for (std::ptrdiff_t p = 0; p < rowCount; ++p) {
        for (std::ptrdiff_t q = 0; q < columnCount; ++q) {
            const std::ptrdiff_t offset =
                matrixdetail::add(matrixdetail::multiply(matrixdetail::multiply(p, _rows), into.columns()),
                                  matrixdetail::multiply(q, _columns));
            E* target = into.mutableStorage().mutableBuffer().data();
            VectorElement<E>::mmov(source._mutableStorage->data(), target + offset, length(_columns), length(_rows),
                                   length(_columns), length(into.columns()));
        }
    }
}
template <class E>
Matrix<E> Matrix<E>::repeated(std::ptrdiff_t rowCount, std::ptrdiff_t columnCount) const {
    Matrix result = zeros(matrixdetail::multiply(_rows, rowCount), matrixdetail::multiply(_columns, columnCount));
    repeated(rowCount, columnCount, result);
    return result;
}

template <class Derived, class E>
UnaryMatrixOperation<E> MatrixOperationBase<Derived, E>::operator-() const {
    Matrix<E> evaluated(derived());
    return UnaryMatrixOperation<E>(evaluated, evaluated.size(), [](const Matrix<E>& operand, Matrix<E>& result) {
        result.replaceElements(operand % E(-1));
    });
}
template <class Derived, class E>
UnaryMatrixOperation<E> MatrixOperationBase<Derived, E>::repeated(std::ptrdiff_t rowCount,
                                                                  std::ptrdiff_t columnCount) const {
    Matrix<E> evaluated(derived());
    const MatrixSize size{matrixdetail::multiply(evaluated.rows(), rowCount),
                          matrixdetail::multiply(evaluated.columns(), columnCount)};
    return UnaryMatrixOperation<E>(evaluated, size, [rowCount, columnCount](const Matrix<E>& operand, Matrix<E>& result) {
        operand.repeated(rowCount, columnCount, result);
    });
}

// Element-wise functions.
namespace matrixdetail {
template <class E, class Routine>
Matrix<E> mapped(const Matrix<E>& m, Routine routine) {
    const int n = count32(m.storage().count());
    Matrix<E> result = m;
    const Matrix<E> source = m;
    result.withUnsafeMutableBufferPointer([&](std::span<E> r) { routine(r.data(), source.storage().buffer().data(), &n); });
    return result;
}
}  // namespace matrixdetail

template <class E>
void Matrix<E>::exp() {
    const int n = count32(_mutableStorage->count());
    withUnsafeMutableBufferPointer([&](std::span<E> r) { VectorElement<E>::vvexp(r.data(), r.data(), &n); });
}
template <class E>
void Matrix<E>::log() {
    const int n = count32(_mutableStorage->count());
    withUnsafeMutableBufferPointer([&](std::span<E> r) { VectorElement<E>::vvlog(r.data(), r.data(), &n); });
}
template <class E>
Matrix<E> exp(const Matrix<E>& m) {
    return matrixdetail::mapped(m, VectorElement<E>::vvexp);
}
template <class E>
Matrix<E> log(const Matrix<E>& m) {
    return matrixdetail::mapped(m, VectorElement<E>::vvlog);
}
template <class E>
Matrix<E> sin(const Matrix<E>& m) {
    return matrixdetail::mapped(m, VectorElement<E>::vvsin);
}
template <class E>
Matrix<E> cos(const Matrix<E>& m) {
    return matrixdetail::mapped(m, VectorElement<E>::vvcos);
}

}  // namespace ZOLTMIR
