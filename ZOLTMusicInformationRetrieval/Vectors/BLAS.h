#pragma once

// Every BLAS call of the library: the analysis's products, the neural networks' kernels,
// the vector and matrix types. The analysis runs its steps on many threads at once, and
// these may be called from any number of them together.
//
// They run on the serial BLIS build, which is made for concurrent callers (its memory
// pools are locked) and starts no threads of its own. The serial OpenBLAS the library
// also links is not: built without locking, it hands out its packing buffers from a
// table without a lock, so two products that start together can share one and return
// each other's numbers, on most of the kernels it picks for desktop processors
// (docs/decisions/0910-one-blas-for-concurrent-callers.md). OpenBLAS stays for LAPACK
// only, behind a lock of its own (MatrixBLAS.h).
//
// Row-major operands, as cblas_sgemm and cblas_sgemv take them.

#include <cstddef>

namespace ZOLTMIR::blas {

// C (m × n) = alpha · op(A) · op(B) + beta · C.
void sgemm(bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n, std::ptrdiff_t k, float alpha,
           const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb, float beta, float* c,
           std::ptrdiff_t ldc);
void dgemm(bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n, std::ptrdiff_t k, double alpha,
           const double* a, std::ptrdiff_t lda, const double* b, std::ptrdiff_t ldb, double beta, double* c,
           std::ptrdiff_t ldc);
// y = alpha · op(A) · x + beta · y, A stored m × n.
void sgemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, float alpha, const float* a, std::ptrdiff_t lda,
           const float* x, std::ptrdiff_t incx, float beta, float* y, std::ptrdiff_t incy);
void dgemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, double alpha, const double* a, std::ptrdiff_t lda,
           const double* x, std::ptrdiff_t incx, double beta, double* y, std::ptrdiff_t incy);
// x[0]·y[0] + ... + x[n-1]·y[n-1], with strides.
float sdot(std::ptrdiff_t n, const float* x, std::ptrdiff_t incx, const float* y, std::ptrdiff_t incy);
double ddot(std::ptrdiff_t n, const double* x, std::ptrdiff_t incx, const double* y, std::ptrdiff_t incy);
// The Euclidean norm of x, with a stride.
float snrm2(std::ptrdiff_t n, const float* x, std::ptrdiff_t incx);

// Overloads by element type, for the templates.
inline void gemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, float alpha, const float* a, std::ptrdiff_t lda,
                 const float* x, std::ptrdiff_t incx, float beta, float* y, std::ptrdiff_t incy) {
    sgemv(transpose, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
inline void gemv(bool transpose, std::ptrdiff_t m, std::ptrdiff_t n, double alpha, const double* a,
                 std::ptrdiff_t lda, const double* x, std::ptrdiff_t incx, double beta, double* y,
                 std::ptrdiff_t incy) {
    dgemv(transpose, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
inline float dot(std::ptrdiff_t n, const float* x, std::ptrdiff_t incx, const float* y, std::ptrdiff_t incy) {
    return sdot(n, x, incx, y, incy);
}
inline double dot(std::ptrdiff_t n, const double* x, std::ptrdiff_t incx, const double* y, std::ptrdiff_t incy) {
    return ddot(n, x, incx, y, incy);
}

}  // namespace ZOLTMIR::blas
