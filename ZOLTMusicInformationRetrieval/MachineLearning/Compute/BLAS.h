#pragma once

// The matrix products of the neural-network kernels. The kernels run them from many
// threads at once, which the serial OpenBLAS the rest of the library links does not allow
// (its packing buffers are shared without a lock, so concurrent products now and then
// read each other's data); these run on BLIS, whose serial build is safe to call from any
// number of threads and starts none of its own (docs/decisions/0144-thread-safe-products.md).
//
// Row-major operands, as cblas_sgemm and cblas_sgemv take them.

#include <cstddef>

namespace ZOLTMIR::nnblas {

// C (m × n) = alpha · op(A) · op(B) + beta · C.
void sgemm(bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n, std::ptrdiff_t k, float alpha,
           const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb, float beta, float* c,
           std::ptrdiff_t ldc);
// y = alpha · op(A) · x + beta · y, A stored m × n.
void sgemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, float alpha, const float* a, std::ptrdiff_t lda,
           const float* x, std::ptrdiff_t incx, float beta, float* y, std::ptrdiff_t incy);

}  // namespace ZOLTMIR::nnblas
