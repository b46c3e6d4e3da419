/*
 * Turns a random column-major matrix into one with orthonormal columns, or orthonormal rows when
 * it is wider than tall, using LAPACK. The singular value decomposition is tried first on a copy,
 * and a QR decomposition of the untouched input takes over if it fails. Each helper holds the
 * shared LAPACK lock for its own calls only and reports failure as false; a failure of the QR path
 * is fatal.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"

#include <climits>
#include <mutex>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/MatrixBLAS.h"

extern "C" {
// Fortran routines: scalars are passed by address and matrices are column-major, with the leading
// dimension being the row count here.
void sgesdd_(const char* jobz, const int* m, const int* n, float* a, const int* lda, float* s, float* u, const int* ldu,
             float* vt, const int* ldvt, float* work, const int* lwork, int* iwork, int* info);
void sgeqrf_(const int* m, const int* n, float* a, const int* lda, float* tau, float* work, const int* lwork,
             int* info);
void sorgqr_(const int* m, const int* n, const int* k, float* a, const int* lda, const float* tau, float* work,
             const int* lwork, int* info);
}

namespace ZOLTMIR::detail {

namespace {

// The singular value decomposition in job mode "O": the orthonormal factor overwrites a.
bool singularVectors(std::vector<float>& a, int m, int n) {
    // In mode "O" the factor with the shape of a replaces it and only the other, square one needs
    // storage. For m = 2, n = 3, u takes 4 floats and vt a single placeholder.
    const int k = std::min(m, n);
    std::vector<float> s(static_cast<std::size_t>(k)), u(m < n ? std::size_t(m) * std::size_t(m) : 1),
        vt(m >= n ? std::size_t(n) * std::size_t(n) : 1);
    std::vector<int> iwork(std::size_t(8) * std::size_t(k));
    const int ldu = m < n ? m : 1, ldvt = m >= n ? n : 1;
    int info = 0, lwork = -1;
    float query = 0.0f;
    const std::lock_guard lock(lapackLock());
    // A work length of −1 only asks for the workspace size, returned in query; a is left as it
    // was.
    sgesdd_("O", &m, &n, a.data(), &m, s.data(), u.data(), &ldu, vt.data(), &ldvt, &query, &lwork, iwork.data(), &info);
    // The negated comparison also rejects a NaN, which a plain "query < 1" would let through.
    if (info != 0 || !(query >= 1.0f) || query > float(INT_MAX)) return false;
    lwork = int(query);
    std::vector<float> work(static_cast<std::size_t>(lwork));
    sgesdd_("O", &m, &n, a.data(), &m, s.data(), u.data(), &ldu, vt.data(), &ldvt, work.data(), &lwork, iwork.data(),
            &info);
    return info == 0;
}

// Orthonormal columns of the m × n matrix (m ≥ n) by Householder QR.
bool orthonormalColumns(std::vector<float>& a, int m, int n) {
    std::vector<float> tau(static_cast<std::size_t>(n));
    int info = 0, lwork = -1;
    float query = 0.0f;
    const std::lock_guard lock(lapackLock());
    sgeqrf_(&m, &n, a.data(), &m, tau.data(), &query, &lwork, &info);
    if (info != 0) return false;
    // At least n floats, the minimum both QR routines accept, as the same workspace serves the two
    // calls.
    lwork = std::max(int(query), std::max(1, n));
    std::vector<float> work(static_cast<std::size_t>(lwork));
    sgeqrf_(&m, &n, a.data(), &m, tau.data(), work.data(), &lwork, &info);
    if (info != 0) return false;
    // The factorisation leaves R and packed reflectors in a; this call expands the reflectors into
    // the explicit orthonormal columns, overwriting R.
    sorgqr_(&m, &n, &n, a.data(), &m, tau.data(), work.data(), &lwork, &info);
    return info == 0;
}

}  // namespace

void orthonormalizeByQR(std::span<float> matrix, std::ptrdiff_t m, std::ptrdiff_t n) {
    // LAPACK takes int sizes. Each factor is bounded before the product is formed, so the product
    // itself cannot overflow a 64-bit ptrdiff_t.
    PLATFORM_ASSERT(m >= 1 && n >= 1 && m <= INT_MAX && n <= INT_MAX && m * n <= INT_MAX);
    PLATFORM_ASSERT(matrix.size() == std::size_t(m * n));
    if (m >= n) {
        std::vector<float> a(matrix.begin(), matrix.end());
        if (!orthonormalColumns(a, int(m), int(n))) PLATFORM_FATAL("no orthonormal factor of the random matrix");
        std::copy(a.begin(), a.end(), matrix.begin());
        return;
    }
    // A wide matrix: the orthonormal columns of its transpose are its orthonormal rows.
    std::vector<float> t(std::size_t(m * n));
    // The transpose is n × m, so its leading dimension is n. For m = 2, n = 3, the element at row
    // 1, column 0 moves from index 1 to index 3.
    for (std::ptrdiff_t r = 0; r < m; ++r)
        for (std::ptrdiff_t c = 0; c < n; ++c) t[std::size_t(c + r * n)] = matrix[std::size_t(r + c * m)];
    if (!orthonormalColumns(t, int(n), int(m))) PLATFORM_FATAL("no orthonormal factor of the random matrix");
    for (std::ptrdiff_t r = 0; r < m; ++r)
        for (std::ptrdiff_t c = 0; c < n; ++c) matrix[std::size_t(r + c * m)] = t[std::size_t(c + r * n)];
}

void orthonormalize(std::span<float> matrix, std::ptrdiff_t m, std::ptrdiff_t n) {
    PLATFORM_ASSERT(m >= 1 && n >= 1 && m <= INT_MAX && n <= INT_MAX && m * n <= INT_MAX);
    PLATFORM_ASSERT(matrix.size() == std::size_t(m * n));
    // A failed decomposition may leave its input overwritten, so it works on a copy and the
    // fallback still gets the original values.
    std::vector<float> a(matrix.begin(), matrix.end());
    if (singularVectors(a, int(m), int(n))) {
        std::copy(a.begin(), a.end(), matrix.begin());
        return;
    }
    // The decomposition reported a failure: the QR decomposition of the same matrix gives
    // an orthonormal factor as well.
    orthonormalizeByQR(matrix, m, n);
}

}  // namespace ZOLTMIR::detail
