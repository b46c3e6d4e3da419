#include <cstddef>
#include <mutex>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

// LAPACK, every argument by address, column-major; a trailing length is the hidden
// length of a character argument.
extern "C" {
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void sgetri_(const int* n, float* a, const int* lda, const int* ipiv, float* work, const int* lwork, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
void sgesv_(const int* n, const int* nrhs, float* a, const int* lda, int* ipiv, float* b, const int* ldb, int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void sgecon_(const char* norm, const int* n, const float* a, const int* lda, const float* anorm, float* rcond,
             float* work, int* iwork, int* info, std::size_t normLength);
void spotrf_(const char* uplo, const int* n, float* a, const int* lda, int* info, std::size_t uploLength);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t normLength);
}

namespace ZOLTMIR {

// The serial OpenBLAS shares its buffers between callers without a lock, inside its
// LAPACK as in its BLAS: one LAPACK step at a time in the process. Nothing calls its
// BLAS (BLAS.h), and these steps are small and rare (a mixture's covariances, a
// network's first weights). Each function that calls a routine takes the lock itself,
// as the tests' list of the callers checks.
std::mutex& lapackLock() {
    static std::mutex lock;
    return lock;
}

namespace {

void getrf(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info) {
    const std::lock_guard lock(lapackLock());
    sgetrf_(m, n, a, lda, ipiv, info);
}
void getrf(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info) {
    const std::lock_guard lock(lapackLock());
    dgetrf_(m, n, a, lda, ipiv, info);
}
void getri(const int* n, float* a, const int* lda, const int* ipiv, float* work, const int* lwork, int* info) {
    const std::lock_guard lock(lapackLock());
    sgetri_(n, a, lda, ipiv, work, lwork, info);
}
void getri(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info) {
    const std::lock_guard lock(lapackLock());
    dgetri_(n, a, lda, ipiv, work, lwork, info);
}
void gecon(const int* n, const float* a, const int* lda, const float* anorm, float* rcond, float* work, int* iwork,
           int* info) {
    const std::lock_guard lock(lapackLock());
    sgecon_("1", n, a, lda, anorm, rcond, work, iwork, info, 1);
}
void gecon(const int* n, const double* a, const int* lda, const double* anorm, double* rcond, double* work,
           int* iwork, int* info) {
    const std::lock_guard lock(lapackLock());
    dgecon_("1", n, a, lda, anorm, rcond, work, iwork, info, 1);
}

template <class E>
int factor(E* a, int n, int* pivots) {
    const int lda = std::max(1, n);
    int info = 0;
    getrf(&n, &n, a, &lda, pivots, &info);
    return info;
}

template <class E>
int invert(E* a, int n, const int* pivots) {
    const int lda = std::max(1, n);
    int lwork = 0;
    if (__builtin_mul_overflow(3, n, &lwork)) trap();
    lwork = std::max(1, lwork);
    std::vector<E> work(static_cast<std::size_t>(lwork), E(0));
    int info = 0;
    getri(&n, a, &lda, pivots, work.data(), &lwork, &info);
    return info;
}

template <class E>
double condition(const E* lu, int n, E norm) {
    if (n == 0) return 1.0;
    const int lda = std::max(1, n);
    E rcond = 0;
    std::vector<E> work(static_cast<std::size_t>(4) * static_cast<std::size_t>(n));
    std::vector<int> iwork(static_cast<std::size_t>(n));
    int info = 0;
    gecon(&n, lu, &lda, &norm, &rcond, work.data(), iwork.data(), &info);
    return info == 0 ? double(rcond) : 0.0;
}

}  // namespace

int luFactor(float* a, int n, int* pivots) { return factor(a, n, pivots); }
int luFactor(double* a, int n, int* pivots) { return factor(a, n, pivots); }
int luInverse(float* a, int n, const int* pivots) { return invert(a, n, pivots); }
int luInverse(double* a, int n, const int* pivots) { return invert(a, n, pivots); }

int luSolve(float* a, int n, int* pivots, float* b) {
    const int one = 1, lda = std::max(1, n);
    int info = 0;
    const std::lock_guard lock(lapackLock());
    sgesv_(&n, &one, a, &lda, pivots, b, &lda, &info);
    return info;
}
int luSolve(double* a, int n, int* pivots, double* b) {
    const int one = 1, lda = std::max(1, n);
    int info = 0;
    const std::lock_guard lock(lapackLock());
    dgesv_(&n, &one, a, &lda, pivots, b, &lda, &info);
    return info;
}

int choleskyFactor(float* a, int n) {
    const int lda = std::max(1, n);
    int info = 0;
    const std::lock_guard lock(lapackLock());
    spotrf_("L", &n, a, &lda, &info, 1);
    return info;
}
int choleskyFactor(double* a, int n) {
    const int lda = std::max(1, n);
    int info = 0;
    const std::lock_guard lock(lapackLock());
    dpotrf_("L", &n, a, &lda, &info, 1);
    return info;
}

double reciprocalCondition(const float* lu, int n, float oneNorm) { return condition(lu, n, oneNorm); }
double reciprocalCondition(const double* lu, int n, double oneNorm) { return condition(lu, n, oneNorm); }

template class Matrix<float>;
// clang 14 instantiates the float-only members of an explicit instantiation too,
// so there the double form is instantiated where it is used.
#if !defined(__clang__)
template class Matrix<double>;
#endif

}  // namespace ZOLTMIR
