#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ParallelProducts.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"

namespace ZOLTMIR {

void parallelSgemm(const ComputeDevice& device, bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n,
                   std::ptrdiff_t k, float alpha, const float* a, std::ptrdiff_t lda, const float* b,
                   std::ptrdiff_t ldb, float beta, float* c, std::ptrdiff_t ldc) {
    PLATFORM_ASSERT(m >= 0 && n >= 0 && k >= 0);
    if (m == 0 || n == 0) return;
    // Cut the larger side of C into blocks of about a million multiply-adds, in multiples of 16.
    const bool byRows = m >= n;
    const std::ptrdiff_t side = byRows ? m : n;
    const std::ptrdiff_t other = std::max<std::ptrdiff_t>(1, (byRows ? n : m) * std::max<std::ptrdiff_t>(k, 1));
    std::size_t grain = std::size_t(std::max<std::ptrdiff_t>(16, (std::ptrdiff_t(1) << 20) / other));
    grain = (grain + 15) / 16 * 16;
    device.parallelFor(std::size_t(side), grain, [&](std::size_t begin, std::size_t end) {
        const std::ptrdiff_t first = std::ptrdiff_t(begin), count = std::ptrdiff_t(end - begin);
        if (byRows) {
            // Rows [first, first + count) of C: rows of op(A).
            const float* aPart = transposeA ? a + first : a + first * lda;
            blas::sgemm(transposeA, transposeB, count, n, k, alpha, aPart, lda, b, ldb, beta, c + first * ldc, ldc);
        } else {
            // Columns [first, first + count) of C: columns of op(B).
            const float* bPart = transposeB ? b + first * ldb : b + first;
            blas::sgemm(transposeA, transposeB, m, count, k, alpha, a, lda, bPart, ldb, beta, c + first, ldc);
        }
    });
}

}  // namespace ZOLTMIR
