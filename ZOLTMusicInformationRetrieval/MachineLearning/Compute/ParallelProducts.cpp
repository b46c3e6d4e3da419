#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ParallelProducts.h"

#include <cblas.h>

#include <algorithm>

#include "Platform/Assert.h"

namespace ZOLTMIR {

void parallelSgemm(const ComputeDevice& device, bool transposeA, bool transposeB, std::ptrdiff_t m, std::ptrdiff_t n,
                   std::ptrdiff_t k, float alpha, const float* a, std::ptrdiff_t lda, const float* b,
                   std::ptrdiff_t ldb, float beta, float* c, std::ptrdiff_t ldc) {
    PLATFORM_ASSERT(m >= 0 && n >= 0 && k >= 0);
    if (m == 0 || n == 0) return;
    const auto ta = transposeA ? CblasTrans : CblasNoTrans, tb = transposeB ? CblasTrans : CblasNoTrans;
    // About a million multiply-adds per block, in whole multiples of 16.
    const std::ptrdiff_t work = std::max<std::ptrdiff_t>(1, n * k);
    const bool byRows = m >= n;
    const std::ptrdiff_t side = byRows ? m : n;
    const std::ptrdiff_t other = byRows ? n * k : m * k;
    std::size_t grain =
        std::size_t(std::max<std::ptrdiff_t>(16, (std::ptrdiff_t(1) << 20) / std::max<std::ptrdiff_t>(1, other)));
    grain = (grain + 15) / 16 * 16;
    (void)work;
    device.parallelFor(std::size_t(side), grain, [&](std::size_t begin, std::size_t end) {
        const std::ptrdiff_t first = std::ptrdiff_t(begin), count = std::ptrdiff_t(end - begin);
        if (byRows) {
            // Rows [first, first + count) of C: rows of op(A).
            const float* aPart = transposeA ? a + first : a + first * lda;
            cblas_sgemm(CblasRowMajor, ta, tb, int(count), int(n), int(k), alpha, aPart, int(lda), b, int(ldb), beta,
                        c + first * ldc, int(ldc));
        } else {
            // Columns [first, first + count) of C: columns of op(B).
            const float* bPart = transposeB ? b + first * ldb : b + first;
            cblas_sgemm(CblasRowMajor, ta, tb, int(m), int(count), int(k), alpha, a, int(lda), bPart, int(ldb), beta,
                        c + first, int(ldc));
        }
    });
}

}  // namespace ZOLTMIR
