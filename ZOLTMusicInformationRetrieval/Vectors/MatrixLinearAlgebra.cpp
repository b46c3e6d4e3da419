#include <cstddef>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

// The condition estimate of reference LAPACK; the trailing length is the hidden
// length of the character argument.
extern "C" {
void sgecon_(const char* norm, const int* n, const float* a, const int* lda, const float* anorm, float* rcond,
             float* work, int* iwork, int* info, std::size_t normLength);
void spotrf_(const char* uplo, const int* n, float* a, const int* lda, int* info, std::size_t uploLength);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLength);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t normLength);
}

namespace ZOLTMIR {

namespace {

template <class E>
int factor(E* a, int n, int* pivots) {
    const int lda = std::max(1, n);
    int info = 0;
    VectorElement<E>::getrf_(&n, &n, a, &lda, pivots, &info);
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
    VectorElement<E>::getri_(&n, a, &lda, pivots, work.data(), &lwork, &info);
    return info;
}

template <class E, class Gecon>
double condition(const E* lu, int n, E norm, Gecon gecon) {
    if (n == 0) return 1.0;
    const int lda = std::max(1, n);
    E rcond = 0;
    std::vector<E> work(static_cast<std::size_t>(4) * static_cast<std::size_t>(n));
    std::vector<int> iwork(static_cast<std::size_t>(n));
    int info = 0;
    gecon("1", &n, lu, &lda, &norm, &rcond, work.data(), iwork.data(), &info, 1);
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
    sgesv_(&n, &one, a, &lda, pivots, b, &lda, &info);
    return info;
}
int luSolve(double* a, int n, int* pivots, double* b) {
    const int one = 1, lda = std::max(1, n);
    int info = 0;
    dgesv_(&n, &one, a, &lda, pivots, b, &lda, &info);
    return info;
}

int choleskyFactor(float* a, int n) {
    const int lda = std::max(1, n);
    int info = 0;
    spotrf_("L", &n, a, &lda, &info, 1);
    return info;
}
int choleskyFactor(double* a, int n) {
    const int lda = std::max(1, n);
    int info = 0;
    dpotrf_("L", &n, a, &lda, &info, 1);
    return info;
}

double reciprocalCondition(const float* lu, int n, float oneNorm) { return condition(lu, n, oneNorm, &sgecon_); }
double reciprocalCondition(const double* lu, int n, double oneNorm) { return condition(lu, n, oneNorm, &dgecon_); }

template class Matrix<float>;
// clang 14 instantiates the float-only members of an explicit instantiation too,
// so there the double form is instantiated where it is used.
#if !defined(__clang__)
template class Matrix<double>;
#endif

}  // namespace ZOLTMIR
