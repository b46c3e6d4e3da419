/*
 * Forwards both products to BLIS's typed single-precision interface, turning the transpose flags
 * into BLIS constants and the row-major layout into BLIS's separate row and column strides.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BLAS.h"

#include <blis.h>

namespace ZOLTMIR::nnblas {

void sgemm(bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n, std::ptrdiff_t k, float alpha,
           const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb, float beta, float* c,
           std::ptrdiff_t ldc) {
    // An empty result returns early; k is not tested, because with k = 0 the product still has to
    // scale C by beta.
    if (m <= 0 || n <= 0) return;
    // Row stride lda with column stride 1 makes element (i, j) a[i * lda + j].
    bli_sgemm(transposeA ? BLIS_TRANSPOSE : BLIS_NO_TRANSPOSE, transposeB ? BLIS_TRANSPOSE : BLIS_NO_TRANSPOSE,
              dim_t(m), dim_t(n), dim_t(k), &alpha, const_cast<float*>(a), inc_t(lda), 1, const_cast<float*>(b),
              inc_t(ldb), 1, &beta, c, inc_t(ldc), 1);
}

void sgemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, float alpha, const float* a, std::ptrdiff_t lda,
           const float* x, std::ptrdiff_t incx, float beta, float* y, std::ptrdiff_t incy) {
    if (m <= 0 || n <= 0) return;
    bli_sgemv(transpose ? BLIS_TRANSPOSE : BLIS_NO_TRANSPOSE, BLIS_NO_CONJUGATE, dim_t(m), dim_t(n), &alpha,
              const_cast<float*>(a), inc_t(lda), 1, const_cast<float*>(x), inc_t(incx), &beta, y, inc_t(incy));
}

}  // namespace ZOLTMIR::nnblas
