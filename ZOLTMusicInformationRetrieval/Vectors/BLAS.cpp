/*
 * Forwards real-valued matrix and vector products to BLIS's typed interface. BLIS takes a row
 * stride and a column stride for each matrix, so row-major storage is expressed as (ld, 1), and
 * scalars go by address. Empty sizes are answered here before BLIS is called, and no state is kept
 * between calls.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"

#include <blis.h>

namespace ZOLTMIR::blas {

namespace {

trans_t op(bool transpose) { return transpose ? BLIS_TRANSPOSE : BLIS_NO_TRANSPOSE; }

}  // namespace

void sgemm(bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n, std::ptrdiff_t k, float alpha,
           const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb, float beta, float* c,
           std::ptrdiff_t ldc) {
    // With no rows or columns in C there is nothing to write. k is not tested: k = 0 goes on to
    // BLIS, where the empty product leaves C = beta · C.
    if (m <= 0 || n <= 0) return;
    // Row stride lda and column stride 1 put element (i, j) at a[i · lda + j]: with lda = 5,
    // element (2, 3) is a[13].
    bli_sgemm(op(transposeA), op(transposeB), dim_t(m), dim_t(n), dim_t(k), &alpha, const_cast<float*>(a),
              inc_t(lda), 1, const_cast<float*>(b), inc_t(ldb), 1, &beta, c, inc_t(ldc), 1);
}

void dgemm(bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n, std::ptrdiff_t k, double alpha,
           const double* a, std::ptrdiff_t lda, const double* b, std::ptrdiff_t ldb, double beta, double* c,
           std::ptrdiff_t ldc) {
    if (m <= 0 || n <= 0) return;
    bli_dgemm(op(transposeA), op(transposeB), dim_t(m), dim_t(n), dim_t(k), &alpha, const_cast<double*>(a),
              inc_t(lda), 1, const_cast<double*>(b), inc_t(ldb), 1, &beta, c, inc_t(ldc), 1);
}

void sgemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, float alpha, const float* a, std::ptrdiff_t lda,
           const float* x, std::ptrdiff_t incx, float beta, float* y, std::ptrdiff_t incy) {
    // Returns with y untouched, so beta is not applied either.
    if (m <= 0 || n <= 0) return;
    // m and n describe A as stored, so transposing swaps the vector lengths: for m = 2, n = 3, x
    // has 2 elements and y has 3.
    bli_sgemv(op(transpose), BLIS_NO_CONJUGATE, dim_t(m), dim_t(n), &alpha, const_cast<float*>(a), inc_t(lda), 1,
              const_cast<float*>(x), inc_t(incx), &beta, y, inc_t(incy));
}

void dgemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, double alpha, const double* a, std::ptrdiff_t lda,
           const double* x, std::ptrdiff_t incx, double beta, double* y, std::ptrdiff_t incy) {
    if (m <= 0 || n <= 0) return;
    bli_dgemv(op(transpose), BLIS_NO_CONJUGATE, dim_t(m), dim_t(n), &alpha, const_cast<double*>(a), inc_t(lda), 1,
              const_cast<double*>(x), inc_t(incx), &beta, y, inc_t(incy));
}

float sdot(std::ptrdiff_t n, const float* x, std::ptrdiff_t incx, const float* y, std::ptrdiff_t incy) {
    float result = 0.0f;
    // An empty sum is 0.
    if (n <= 0) return result;
    // Strides count elements: n = 3 with incx = 2 reads x[0], x[2] and x[4].
    bli_sdotv(BLIS_NO_CONJUGATE, BLIS_NO_CONJUGATE, dim_t(n), const_cast<float*>(x), inc_t(incx),
              const_cast<float*>(y), inc_t(incy), &result);
    return result;
}

double ddot(std::ptrdiff_t n, const double* x, std::ptrdiff_t incx, const double* y, std::ptrdiff_t incy) {
    double result = 0.0;
    if (n <= 0) return result;
    bli_ddotv(BLIS_NO_CONJUGATE, BLIS_NO_CONJUGATE, dim_t(n), const_cast<double*>(x), inc_t(incx),
              const_cast<double*>(y), inc_t(incy), &result);
    return result;
}

float snrm2(std::ptrdiff_t n, const float* x, std::ptrdiff_t incx) {
    float result = 0.0f;
    if (n <= 0) return result;
    // The root is already taken: x = (3, 4) gives 5, not 25.
    bli_snormfv(dim_t(n), const_cast<float*>(x), inc_t(incx), &result);
    return result;
}

}  // namespace ZOLTMIR::blas
