#pragma once

// Matrix products and the LAPACK steps of the linear algebra, over contiguous
// row-major buffers. Both may be called from any number of threads at once: the
// products run on BLIS (BLAS.h); LAPACK comes from the serial OpenBLAS, which is
// not made for concurrent callers, so its steps take turns behind one lock.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorProtocol.h"

namespace ZOLTMIR {

// C (m x n) = A (m x p) B (p x n), all row-major and contiguous; C must not overlap
// A or B.
inline void matrixProduct(const float* a, const float* b, float* c, std::ptrdiff_t m, std::ptrdiff_t n,
                          std::ptrdiff_t p) {
    if (m == 0 || n == 0) return;
    if (p == 0) {
        std::fill_n(c, m * n, 0.0f);
        return;
    }
    // One column or one row: BLIS's gemm takes some twenty times as long as its gemv
    // for these (it packs as for a block), and the onset chain's mel bands are one a
    // frame.
    if (n == 1) return blas::sgemv(false, m, p, 1.0f, a, p, b, 1, 0.0f, c, 1);
    if (m == 1) return blas::sgemv(true, p, n, 1.0f, b, n, a, 1, 0.0f, c, 1);
    blas::sgemm(false, false, m, n, p, 1.0f, a, p, b, n, 0.0f, c, n);
}
inline void matrixProduct(const double* a, const double* b, double* c, std::ptrdiff_t m, std::ptrdiff_t n,
                          std::ptrdiff_t p) {
    if (m == 0 || n == 0) return;
    if (p == 0) {
        std::fill_n(c, m * n, 0.0);
        return;
    }
    if (n == 1) return blas::dgemv(false, m, p, 1.0, a, p, b, 1, 0.0, c, 1);
    if (m == 1) return blas::dgemv(true, p, n, 1.0, b, n, a, 1, 0.0, c, 1);
    blas::dgemm(false, false, m, n, p, 1.0, a, p, b, n, 0.0, c, n);
}

// Held by every call into the serial OpenBLAS's LAPACK in the process, from the
// routine's first call (a workspace query too) to its last: OpenBLAS hands out its
// buffers without a lock of its own.
std::mutex& lapackLock();

// The LAPACK steps on a column-major n x n matrix (the row-major buffer of the
// transposed matrix). Each answers LAPACK's info.
int luFactor(float* a, int n, int* pivots);
int luFactor(double* a, int n, int* pivots);
// Inverse from the LU factors, in place.
int luInverse(float* a, int n, const int* pivots);
int luInverse(double* a, int n, const int* pivots);
// Factorises a and solves for one right-hand side b, in place.
int luSolve(float* a, int n, int* pivots, float* b);
int luSolve(double* a, int n, int* pivots, double* b);
// The Cholesky factor of a symmetric positive definite matrix, in place in its lower
// triangle (column-major); a positive info when it is not positive definite.
int choleskyFactor(float* a, int n);
int choleskyFactor(double* a, int n);
// The reciprocal of the 1-norm condition number of the matrix whose LU factors are in
// lu and whose 1-norm was oneNorm; 0 for a singular one.
double reciprocalCondition(const float* lu, int n, float oneNorm);
double reciprocalCondition(const double* lu, int n, double oneNorm);

// Largest column sum of magnitudes of a column-major n x n matrix.
template <class E>
E oneNorm(const E* a, int n) {
    E largest = 0;
    for (int j = 0; j < n; ++j) {
        E sum = 0;
        for (int i = 0; i < n; ++i) sum += std::abs(a[std::ptrdiff_t(j) * n + i]);
        largest = std::max(largest, sum);
    }
    return largest;
}

}  // namespace ZOLTMIR
