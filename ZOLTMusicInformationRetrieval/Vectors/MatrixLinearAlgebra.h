#pragma once

// Determinant, inverse and linear solve through LAPACK; sums, maxima and positions of
// maxima; matrix-vector and matrix-matrix products through BLAS; the bilinear form
// x' M y; vertical concatenation.
//
// LAPACK works column-major, so each LAPACK step runs on a transposed copy (whose
// row-major buffer is the matrix's column-major one); the matrix itself never changes.
// A matrix that is singular to working precision (an exactly zero pivot, or a
// reciprocal condition number below the element type's epsilon) has no inverse and
// gives no solution: those answer none rather than numbers that mean nothing.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/MatrixBLAS.h"

namespace ZOLTMIR {

namespace matrixdetail {

// Singular to working precision; NaN counts as singular.
template <class E>
bool wellConditioned(double reciprocalConditionNumber) {
    return reciprocalConditionNumber >= double(std::numeric_limits<E>::epsilon());
}

// One reduction routine over each row (collapsing the columns) or each column
// (collapsing the rows, through a transposed copy).
template <class E, class Reduce>
Vector<E> reduceAlong(const Matrix<E>& m, MatrixDimension dimension, Reduce reduce) {
    const Matrix<E> source = dimension == MatrixDimension::rows ? m.transposed() : m;
    const std::ptrdiff_t lines = source.rows(), run = source.columns();
    if (lines < 0 || run < 0) trap();
    Vector<E> result = Vector<E>::zeros(lines);
    const E* data = source.storage().buffer().data();
    for (std::ptrdiff_t i = 0; i < lines; ++i) result[i] = reduce(data + multiply(i, run), run);
    return result;
}

}  // namespace matrixdetail

template <class E>
E Matrix<E>::determinant() const {
    const int n = count32(_rows);
    if (n == 0) return E(1);
    Matrix t = transposed();
    std::vector<int> pivots(static_cast<std::size_t>(n), 0);
    // A zero pivot is no failure here: the product below is then 0.
    t.withUnsafeMutableBufferPointer([&](std::span<E> a) { luFactor(a.data(), n, pivots.data()); });
    double product = 1.0;
    bool odd = false;
    for (int i = 0; i < n; ++i) {
        product *= double(t(i, i));
        if (pivots[static_cast<std::size_t>(i)] != i + 1) odd = !odd;
    }
    return E(odd ? -product : product);
}

template <class E>
std::optional<Matrix<E>> Matrix<E>::inverse() const {
    const int n = count32(_rows);
    if (n == 0) return Matrix(0, 0, E(0));
    Matrix t = transposed();
    std::vector<int> pivots(static_cast<std::size_t>(n), 0);
    const bool invertible = t.withUnsafeMutableBufferPointer([&](std::span<E> a) {
        const E norm = oneNorm(a.data(), n);
        if (luFactor(a.data(), n, pivots.data()) != 0) return false;
        if (!matrixdetail::wellConditioned<E>(reciprocalCondition(a.data(), n, norm))) return false;
        return luInverse(a.data(), n, pivots.data()) == 0;
    });
    if (!invertible) return std::nullopt;
    t.transpose();
    return t;
}

template <class E>
std::optional<Matrix<E>> Matrix<E>::choleskyFactor() const {
    const int n = count32(_rows);
    if (n == 0) return Matrix(0, 0, E(0));
    // LAPACK reads the row-major buffer of the transpose as this matrix, column-major.
    Matrix t = transposed();
    const bool factored = t.withUnsafeMutableBufferPointer([&](std::span<E> a) {
        if (!std::all_of(a.begin(), a.end(), [](E v) { return std::isfinite(v); })) return false;
        return ZOLTMIR::choleskyFactor(a.data(), n) == 0;
    });
    if (!factored) return std::nullopt;
    // L's element (i, j) sits where column-major (i, j) does: t's row-major (j, i).
    Matrix l = zeros(_rows, _rows);
    for (std::ptrdiff_t i = 0; i < _rows; ++i)
        for (std::ptrdiff_t j = 0; j <= i; ++j) l(i, j) = t(j, i);
    return l;
}

template <class E>
std::optional<Vector<E>> Matrix<E>::solution(const Vector<E>& b) const
    requires std::same_as<E, float>
{
    const int n = count32(_rows);
    Matrix a = transposed();
    Vector<E> x(b.storage().buffer().data(), b.count());
    std::vector<int> pivots(static_cast<std::size_t>(n), 0);
    const bool solved = a.withUnsafeMutableBufferPointer([&](std::span<E> lu) {
        return x.withUnsafeMutableBufferPointer([&](std::span<E> rhs) {
            const E norm = oneNorm(lu.data(), n);
            if (luSolve(lu.data(), n, pivots.data(), rhs.data()) != 0) return false;
            return matrixdetail::wellConditioned<E>(reciprocalCondition(lu.data(), n, norm));
        });
    });
    if (!solved) return std::nullopt;
    return x;
}

template <class E>
E Matrix<E>::sumOfElements() const {
    E result = 0;
    withUnsafeBufferPointer([&](std::span<const E> a) { VectorElement<E>::sve(a.data(), 1, &result, a.size()); });
    return result;
}

template <class E>
E Matrix<E>::maxOfElements() const {
    E result = 0;
    withUnsafeBufferPointer([&](std::span<const E> a) { VectorElement<E>::maxv(a.data(), 1, &result, a.size()); });
    return result;
}

template <class E>
Vector<E> Matrix<E>::sum(MatrixDimension dimension) const
    requires std::same_as<E, float>
{
    return matrixdetail::reduceAlong(*this, dimension, [](const E* run, std::ptrdiff_t n) {
        E result = 0;
        vDSP_sve(run, 1, &result, length(n));
        return result;
    });
}

template <class E>
Vector<E> Matrix<E>::max(MatrixDimension dimension) const
    requires std::same_as<E, float>
{
    return matrixdetail::reduceAlong(*this, dimension, [](const E* run, std::ptrdiff_t n) {
        E result = 0;
        vDSP_maxv(run, 1, &result, length(n));
        return result;
    });
}

template <class E>
Vector<E> Matrix<E>::argmax(MatrixDimension dimension) const
    requires std::same_as<E, float>
{
    return matrixdetail::reduceAlong(*this, dimension, [](const E* run, std::ptrdiff_t n) {
        E value = 0;
        vDSP_Length position = 0;
        vDSP_maxvi(run, 1, &value, &position, length(n));
        if (position > vDSP_Length(PTRDIFF_MAX)) trap();
        return E(static_cast<std::ptrdiff_t>(position));
    });
}

// Matrix-vector products: M v with M rows x columns and v of `columns` elements.
namespace matrixdetail {
template <class E>
void matrixTimesVector(const Matrix<E>& m, const E* v, E* out) {
    m.withUnsafeBufferPointer([&](std::span<const E> a) { matrixProduct(a.data(), v, out, m.rows(), 1, m.columns()); });
}
}  // namespace matrixdetail

template <class E>
Vector<E> Matrix<E>::multiplied(const Vector<E>& v) const {
    Vector<E> result = Vector<E>::zeros(_rows);
    result.withUnsafeMutableBufferPointer([&](std::span<E> out) {
        matrixdetail::matrixTimesVector(*this, v.storage().buffer().data(), out.data());
    });
    return result;
}

template <class E>
void Matrix<E>::multiply(const Vector<E>& v, Vector<E>& into) const
    requires std::same_as<E, float>
{
    const Vector<E> operand = v;
    into.withUnsafeMutableBufferPointer([&](std::span<E> out) {
        matrixdetail::matrixTimesVector(*this, operand.storage().buffer().data(), out.data());
    });
}

template <class E>
Matrix<E> Matrix<E>::multiplied(const Matrix& b) const {
    Matrix result = zeros(_rows, b._columns);
    matrixdetail::productWork(*this, b, result);
    return result;
}

template <class E>
void Matrix<E>::multiply(const Matrix& b, Matrix& into) const
    requires std::same_as<E, float>
{
    matrixdetail::productWork(*this, b, into);
}

template <class E>
void Matrix<E>::multiplyIntoRealOf(const Vector<E>& v, ComplexVector<E>& z) const {
    const Vector<E> operand = v;
    const Matrix self = *this;
    z.withUnsafeMutableBufferPointerToReal([&](std::span<E> out) {
        matrixdetail::matrixTimesVector(self, operand.storage().buffer().data(), out.data());
    });
}

template <class E>
void Matrix<E>::multiplyIntoImaginaryOf(const Vector<E>& v, ComplexVector<E>& z) const {
    const Vector<E> operand = v;
    const Matrix self = *this;
    z.withUnsafeMutableBufferPointerToImaginary([&](std::span<E> out) {
        matrixdetail::matrixTimesVector(self, operand.storage().buffer().data(), out.data());
    });
}

template <class E>
void Matrix<E>::add(const Matrix& b)
    requires std::same_as<E, float>
{
    matrixdetail::addInPlace(*this, b);
}

template <class E>
void Matrix<E>::subtract(const Matrix& b)
    requires std::same_as<E, float>
{
    matrixdetail::subtractInPlace(*this, b);
}

template <class E>
void Matrix<E>::clear()
    requires std::same_as<E, float>
{
    const std::ptrdiff_t n = countOfElements();
    withUnsafeMutableBufferPointer([&](std::span<E> a) { vDSP_vclr(a.data(), 1, length(n)); });
}

// x' M y with M r x c, x of r elements, y of c. The intermediate x' M lands in the
// first c elements of the caller's scratch matrix, so nothing is allocated.
template <VectorProtocol X, VectorProtocol Y, class E = typename X::Element>
    requires(std::same_as<typename Y::Element, E>)
E vecMatrixVec(const X& x, const Matrix<E>& m, const Y& y, Matrix<E>& scratch) {
    const int r = count32(m.rows()), c = count32(m.columns()), n = count32(y.count());
    return scratch.withUnsafeMutableBufferPointer([&](std::span<E> s) {
        return x.withUnsafeBufferPointer([&](std::span<const E> xb) {
            return y.withUnsafeBufferPointer([&](std::span<const E> yb) {
                const E* a = m.storage().buffer().data();
                VectorElement<E>::gemv(true, r, c, E(1), a, std::max(1, c), xb.data(), 1,
                                             E(0), s.data(), 1);
                return VectorElement<E>::dot(n, s.data(), 1, yb.data(), 1);
            });
        });
    });
}

// The matrices stacked vertically, the first on top; all have the first one's columns.
inline Matrix<float> concatenated(const std::vector<Matrix<float>>& matrices, MatrixDimension dimension) {
    if (matrices.empty()) return Matrix<float>(0, 0, 0.0f);
    if (dimension == MatrixDimension::columns) PLATFORM_FATAL("Unsupported concatenation");
    std::ptrdiff_t total = 0;
    for (const auto& m : matrices) total = matrixdetail::add(total, m.rows());
    const std::ptrdiff_t c = matrices.front().columns();
    Matrix<float> result = Matrix<float>::zeros(total, c);
    float* target = result.mutableStorage().mutableBuffer().data();
    std::ptrdiff_t placed = 0;
    for (const auto& m : matrices) {
        blockCopy(m.storage().buffer().data(), target + matrixdetail::multiply(placed, c), m.countOfElements());
        placed = matrixdetail::add(placed, m.rows());
    }
    return result;
}

}  // namespace ZOLTMIR
