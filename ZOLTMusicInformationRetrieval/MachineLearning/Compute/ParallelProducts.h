#pragma once

// Single-precision matrix products spread over a device's threads: BLAS runs serially, so
// the larger side of the result is cut into blocks of rows (or columns) that threads take.
// Row-major operands, as cblas_sgemm takes them.

#include <cstddef>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ComputeDevice.h"

namespace ZOLTMIR {

// C (m × n) = alpha · op(A) · op(B) + beta · C, op(X) = Xᵀ when transposed.
void parallelSgemm(const ComputeDevice& device, bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n,
                   std::ptrdiff_t k, float alpha, const float* a, std::ptrdiff_t lda, const float* b,
                   std::ptrdiff_t ldb, float beta, float* c, std::ptrdiff_t ldc);

}  // namespace ZOLTMIR
