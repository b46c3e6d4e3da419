/*
 * Plain portable loops behind a set of vDSP and vForce style functions for strided vectors,
 * matrices and split-complex data. The templates in the unnamed namespace hold much of the shared
 * arithmetic, and a macro then stamps out thin float and double entry points over them.
 * Split-complex, widening and elementwise math functions are written out by hand below the macro.
 * Nothing is allocated or kept between calls: each function reads the caller's buffers, writes the
 * caller's output and returns, so buffer sizes, strides and overlap are up to the caller.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/VectorRoutines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ZOLTMIR {
namespace {

using S = vDSP_Stride;
using L = vDSP_Length;

// Converts the element number to the signed stride type before multiplying, so a negative stride
// walks backwards from the pointer: element 3 at stride -2 is offset -6. With such a stride the
// caller passes the address of the element to be visited first, not the lowest address.
inline S at(L n, S stride) { return static_cast<S>(n) * stride; }

template <class T>
void vsmul(const T* A, S IA, const T* B, T* C, S IC, L N) {
    // The scalar is copied before the loop, so an output range that covers B cannot change the
    // factor halfway through. B is read even when N is 0, so it must point to a valid value.
    const T b = *B;
    // Both branches compute the same values. The contiguous case is split off because plain
    // indexing is easier for the compiler to vectorise than a stride known only at run time.
    if (IA == 1 && IC == 1) {
        for (L n = 0; n < N; ++n) C[n] = A[n] * b;
    } else {
        for (L n = 0; n < N; ++n) C[at(n, IC)] = A[at(n, IA)] * b;
    }
}

template <class T>
void vsadd(const T* A, S IA, const T* B, T* C, S IC, L N) {
    // Copied up front for the same reason as in vsmul: writing C must not alter the addend.
    const T b = *B;
    if (IA == 1 && IC == 1) {
        for (L n = 0; n < N; ++n) C[n] = A[n] + b;
    } else {
        for (L n = 0; n < N; ++n) C[at(n, IC)] = A[at(n, IA)] + b;
    }
}

// The operation arrives as a template parameter, so each lambda can be inlined into its own loop.
// Operand order is kept as op(A, B), which matters for subtraction.
template <class T, class Op>
void binary(const T* A, S IA, const T* B, S IB, T* C, S IC, L N, Op op) {
    if (IA == 1 && IB == 1 && IC == 1) {
        for (L n = 0; n < N; ++n) C[n] = op(A[n], B[n]);
    } else {
        // Both inputs of an element are read before its output is written, so C may be the same
        // buffer as A or B with the same stride. A shifted overlap would feed results back in as
        // inputs.
        for (L n = 0; n < N; ++n) C[at(n, IC)] = op(A[at(n, IA)], B[at(n, IB)]);
    }
}

// Sums with eight partial sums, so the loop vectorises without reassociation flags.
template <class T, class Term>
T accumulate(const T* A, S IA, L N, Term term) {
    // Strided data is summed strictly in order, while contiguous data goes through the partial
    // sums. The same values can therefore differ in the last bits between the two paths.
    if (IA != 1) {
        T sum = 0;
        for (L n = 0; n < N; ++n) sum += term(A[at(n, IA)]);
        return sum;
    }
    T partial[8] = {};
    L n = 0;
    // Written as n + 8 <= N because N is unsigned and N - 8 would wrap for short inputs. For N =
    // 19 the blocks start at 0 and 8, leaving n at 16.
    for (; n + 8 <= N; n += 8)
        for (int k = 0; k < 8; ++k) partial[k] += term(A[n + k]);
    T sum = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
            ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    // Adds the up to seven elements left after the last full block, 16 to 18 in the case of 19.
    // With N = 0 neither loop runs and the sum is 0.
    for (; n < N; ++n) sum += term(A[n]);
    return sum;
}

// Linear scan that keeps the value preferred by the predicate. The start value is the result for
// empty input, so it must lose to real data. A NaN element never replaces it, because ordered
// comparisons with NaN are false.
template <class T, class Better>
T extreme(const T* A, S IA, L N, T start, Better better) {
    T best = start;
    for (L n = 0; n < N; ++n) {
        T value = A[at(n, IA)];
        if (better(value, best)) best = value;
    }
    return best;
}

template <class T>
void maxvi(const T* A, S IA, T* C, L* I, L N) {
    T best = -std::numeric_limits<T>::infinity();
    // Index 0 and negative infinity are what the caller gets when N is 0, or when no element is
    // greater than negative infinity, such as all NaN.
    L index = 0;
    for (L n = 0; n < N; ++n) {
        T value = A[at(n, IA)];
        if (value > best) {  // strictly greater: the first of equal maxima wins
            best = value;
            // The reported index is an offset into A with the stride included, not an element
            // count: at IA = 2 a maximum in the third element gives 4, so A[index] finds it
            // directly.
            index = static_cast<L>(at(n, IA));
        }
    }
    *C = best;
    *I = index;
}

template <class T>
void vsort(T* C, L N, int order) {
    // NaNs go to the end, so the comparison stays a strict weak order.
    T* end = std::partition(C, C + N, [](T x) { return !std::isnan(x); });
    // A negative order sorts descending; zero and positive values sort ascending. Only the range
    // before end is sorted, so NaNs stay last in both directions.
    if (order < 0)
        std::sort(C, end, [](T a, T b) { return b < a; });
    else
        std::sort(C, end);
}

// Periodic windows of length N; the half form writes only the first (N + 1) / 2 values.
template <class T, class Formula>
void window(T* C, L N, int flag, Formula formula) {
    // The integer division rounds up for odd lengths: N = 8 writes 4 values and N = 7 also writes
    // 4. The step below still uses the full N, so the half form is an exact prefix of the full
    // window.
    L written = flag == 1 ? (N + 1) / 2 : N;
    // Angles and cosines are computed in double even for float output and narrowed once at the
    // end. Dividing by N rather than N - 1 makes it periodic: the Hann formula with N = 4 gives 0,
    // 0.5, 1, 0.5.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(N);
    for (L n = 0; n < written; ++n) C[n] = static_cast<T>(formula(step * static_cast<double>(n)));
}

// Row-major product: A has M rows of P, B has P rows of N, and C has M rows of N. Strides apply to
// the flat element number, not to rows. The j loop is innermost so that B and C are walked along
// their rows.
template <class T>
void mmul(const T* A, S IA, const T* B, S IB, T* C, S IC, L M, L N, L P) {
    for (L i = 0; i < M; ++i) {
        // The row must be cleared first because the products are added into it, which also makes P
        // = 0 yield zeros. For the same reason C must not overlap A or B.
        for (L j = 0; j < N; ++j) C[at(i * N + j, IC)] = 0;
        for (L k = 0; k < P; ++k) {
            const T a = A[at(i * P + k, IA)];
            for (L j = 0; j < N; ++j) C[at(i * N + j, IC)] += a * B[at(k * N + j, IB)];
        }
    }
}

// Copies a block of N rows with M columns each; note that M is the width. TA and TC are the row
// pitches in elements, so with TA = 5 the source rows start at 0, 5 and 10. Columns of C beyond M
// are left untouched.
template <class T>
void mmov(const T* A, T* C, L M, L N, L TA, L TC) {
    for (L row = 0; row < N; ++row) std::copy_n(A + row * TA, M, C + row * TC);
}

// M and N give the shape of the output: C has M rows of N, read from A with N rows of M. For M =
// 2, N = 3, C[2] comes from A[4]. It does not work in place, since early writes would destroy
// elements still to be read.
template <class T>
void mtrans(const T* A, S IA, T* C, S IC, L M, L N) {
    for (L i = 0; i < M; ++i)
        for (L j = 0; j < N; ++j) C[at(i * N + j, IC)] = A[at(j * M + i, IA)];
}

template <class T>
T magnitude(T re, T im) {
    // Squares of floats fit in double without overflow or underflow, so a part of 1e30 is handled
    // by a simple square root. Double has no wider type to rely on here, so it uses hypot, which
    // avoids overflow in the intermediate squares.
    if constexpr (std::is_same_v<T, float>) {
        double r = re, i = im;
        return static_cast<float>(std::sqrt(r * r + i * i));
    } else {
        return std::hypot(re, im);
    }
}

template <class Split, class T>
void zvmul(const Split* A, S IA, const Split* B, S IB, const Split* C, S IC, L N, int conjugate) {
    // Only -1 conjugates, and it conjugates A, not B; other values give the plain product. For A =
    // 1+2i and B = 3+4i the plain result is -5+10i and the conjugated one is 11-2i.
    const T sign = conjugate == -1 ? T(-1) : T(1);
    for (L n = 0; n < N; ++n) {
        // All four parts are loaded before either output is stored, so C may share its arrays with
        // A or B at equal strides.
        const T ar = A->realp[at(n, IA)], ai = sign * A->imagp[at(n, IA)];
        const T br = B->realp[at(n, IB)], bi = B->imagp[at(n, IB)];
        C->realp[at(n, IC)] = ar * br - ai * bi;
        C->imagp[at(n, IC)] = ar * bi + ai * br;
    }
}

// The length comes through a pointer to a signed int and is read once; zero or a negative value
// does nothing. Y may equal X, as each element depends only on its own input.
template <class T, class F>
void elementwise(T* Y, const T* X, const int* N, F f) {
    const int n = *N;
    for (int i = 0; i < n; ++i) Y[i] = f(X[i]);
}

}  // namespace

// Defines one whole family for element type T, pasting S_ onto each name. In vsub the subtrahend B
// comes first in the parameter list and the result is A - B, so the arguments are reordered for
// the helper. The ramp multiplies by n instead of adding repeatedly, so rounding does not build
// up. The reversal keeps hi exclusive, which lets N = 0 pass without unsigned wrap; for N = 5 it
// swaps 0 with 4 and 1 with 3.
#define ZOLTMIR_DEFINE_VDSP(T, S_)                                                               \
    void vDSP_vsmul##S_(const T* A, S IA, const T* B, T* C, S IC, L N) {                          \
        vsmul(A, IA, B, C, IC, N);                                                                \
    }                                                                                             \
    void vDSP_vsadd##S_(const T* A, S IA, const T* B, T* C, S IC, L N) {                          \
        vsadd(A, IA, B, C, IC, N);                                                                \
    }                                                                                             \
    void vDSP_vmul##S_(const T* A, S IA, const T* B, S IB, T* C, S IC, L N) {                     \
        binary(A, IA, B, IB, C, IC, N, [](T a, T b) { return a * b; });                           \
    }                                                                                             \
    void vDSP_vadd##S_(const T* A, S IA, const T* B, S IB, T* C, S IC, L N) {                     \
        binary(A, IA, B, IB, C, IC, N, [](T a, T b) { return a + b; });                           \
    }                                                                                             \
    void vDSP_vsub##S_(const T* B, S IB, const T* A, S IA, T* C, S IC, L N) {                     \
        binary(A, IA, B, IB, C, IC, N, [](T a, T b) { return a - b; });                           \
    }                                                                                             \
    void vDSP_maxvi##S_(const T* A, S IA, T* C, L* I, L N) { maxvi(A, IA, C, I, N); }             \
    void vDSP_maxv##S_(const T* A, S IA, T* C, L N) {                                             \
        *C = extreme(A, IA, N, -std::numeric_limits<T>::infinity(),                               \
                     [](T v, T best) { return v > best; });                                       \
    }                                                                                             \
    void vDSP_maxmgv##S_(const T* A, S IA, T* C, L N) {                                           \
        *C = std::abs(extreme(A, IA, N, T(0),                                                     \
                              [](T v, T best) { return std::abs(v) > std::abs(best); }));         \
    }                                                                                             \
    void vDSP_minv##S_(const T* A, S IA, T* C, L N) {                                             \
        *C = extreme(A, IA, N, std::numeric_limits<T>::infinity(),                                \
                     [](T v, T best) { return v < best; });                                       \
    }                                                                                             \
    void vDSP_minmgv##S_(const T* A, S IA, T* C, L N) {                                           \
        *C = std::abs(extreme(A, IA, N, std::numeric_limits<T>::infinity(),                       \
                              [](T v, T best) { return std::abs(v) < std::abs(best); }));         \
    }                                                                                             \
    void vDSP_rmsqv##S_(const T* A, S IA, T* C, L N) {                                            \
        *C = std::sqrt(accumulate(A, IA, N, [](T x) { return x * x; }) / static_cast<T>(N));      \
    }                                                                                             \
    void vDSP_vabs##S_(const T* A, S IA, T* C, S IC, L N) {                                       \
        for (L n = 0; n < N; ++n) C[at(n, IC)] = std::abs(A[at(n, IA)]);                          \
    }                                                                                             \
    void vDSP_vclr##S_(T* C, S IC, L N) {                                                         \
        for (L n = 0; n < N; ++n) C[at(n, IC)] = 0;                                               \
    }                                                                                             \
    void vDSP_vrvrs##S_(T* C, S IC, L N) {                                                        \
        for (L lo = 0, hi = N; lo + 1 < hi; ++lo, --hi) std::swap(C[at(lo, IC)], C[at(hi - 1, IC)]); \
    }                                                                                             \
    void vDSP_vfill##S_(const T* A, T* C, S IC, L N) {                                            \
        const T a = *A;                                                                           \
        for (L n = 0; n < N; ++n) C[at(n, IC)] = a;                                               \
    }                                                                                             \
    void vDSP_vramp##S_(const T* A, const T* B, T* C, S IC, L N) {                                \
        const T a = *A, b = *B;                                                                   \
        for (L n = 0; n < N; ++n) C[at(n, IC)] = a + static_cast<T>(n) * b;                       \
    }                                                                                             \
    void vDSP_sve##S_(const T* A, S IA, T* C, L N) {                                              \
        *C = accumulate(A, IA, N, [](T x) { return x; });                                         \
    }                                                                                             \
    void vDSP_svesq##S_(const T* A, S IA, T* C, L N) {                                            \
        *C = accumulate(A, IA, N, [](T x) { return x * x; });                                     \
    }                                                                                             \
    void vDSP_meanv##S_(const T* A, S IA, T* C, L N) {                                            \
        *C = accumulate(A, IA, N, [](T x) { return x; }) / static_cast<T>(N);                     \
    }                                                                                             \
    void vDSP_vsort##S_(T* C, L N, int order) { vsort(C, N, order); }                             \
    void vDSP_blkman_window##S_(T* C, L N, int flag) {                                            \
        window(C, N, flag,                                                                        \
               [](double x) { return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x); });       \
    }                                                                                             \
    void vDSP_hann_window##S_(T* C, L N, int flag) {                                              \
        window(C, N, flag, [](double x) { return 0.5 * (1 - std::cos(x)); });                     \
    }                                                                                             \
    void vDSP_hamm_window##S_(T* C, L N, int flag) {                                              \
        window(C, N, flag, [](double x) { return 0.54 - 0.46 * std::cos(x); });                   \
    }                                                                                             \
    void vDSP_mmul##S_(const T* A, S IA, const T* B, S IB, T* C, S IC, L M, L N, L P) {           \
        mmul(A, IA, B, IB, C, IC, M, N, P);                                                       \
    }                                                                                             \
    void vDSP_mmov##S_(const T* A, T* C, L M, L N, L TA, L TC) { mmov(A, C, M, N, TA, TC); }      \
    void vDSP_mtrans##S_(const T* A, S IA, T* C, S IC, L M, L N) { mtrans(A, IA, C, IC, M, N); }

// The empty second argument gives the float functions their unsuffixed names, and D marks double.
// With N = 0 the maximum is negative infinity, the minimum and smallest magnitude are positive
// infinity, the largest magnitude and sums are 0, and the mean and RMS are NaN from 0 / 0.
ZOLTMIR_DEFINE_VDSP(float, )
ZOLTMIR_DEFINE_VDSP(double, D)
#undef ZOLTMIR_DEFINE_VDSP

void vDSP_zvphas(const DSPSplitComplex* A, S IA, float* C, S IC, L N) {
    // atan2 takes the imaginary part first and uses both signs to pick the quadrant, giving
    // radians from -pi to pi. A zero real part needs no special case.
    for (L n = 0; n < N; ++n) C[at(n, IC)] = std::atan2(A->imagp[at(n, IA)], A->realp[at(n, IA)]);
}
void vDSP_zvphasD(const DSPDoubleSplitComplex* A, S IA, double* C, S IC, L N) {
    for (L n = 0; n < N; ++n) C[at(n, IC)] = std::atan2(A->imagp[at(n, IA)], A->realp[at(n, IA)]);
}
void vDSP_zvmags(const DSPSplitComplex* A, S IA, float* C, S IC, L N) {
    for (L n = 0; n < N; ++n) {
        // Both parts are read before the store, so C may be one of A's own arrays at the same
        // stride. The squares stay in float, so a part above roughly 1.8e19 gives infinity, unlike
        // vDSP_zvabs, which squares in double.
        const float re = A->realp[at(n, IA)], im = A->imagp[at(n, IA)];
        C[at(n, IC)] = re * re + im * im;
    }
}
void vDSP_zvmagsD(const DSPDoubleSplitComplex* A, S IA, double* C, S IC, L N) {
    for (L n = 0; n < N; ++n) {
        const double re = A->realp[at(n, IA)], im = A->imagp[at(n, IA)];
        C[at(n, IC)] = re * re + im * im;
    }
}
void vDSP_zvabs(const DSPSplitComplex* A, S IA, float* C, S IC, L N) {
    // Takes the square root, where vDSP_zvmags does not: 3+4i gives 5 here and 25 there.
    for (L n = 0; n < N; ++n) C[at(n, IC)] = magnitude(A->realp[at(n, IA)], A->imagp[at(n, IA)]);
}
void vDSP_zvabsD(const DSPDoubleSplitComplex* A, S IA, double* C, S IC, L N) {
    for (L n = 0; n < N; ++n) C[at(n, IC)] = magnitude(A->realp[at(n, IA)], A->imagp[at(n, IA)]);
}
void vDSP_zvmul(const DSPSplitComplex* A, S IA, const DSPSplitComplex* B, S IB,
                const DSPSplitComplex* C, S IC, L N, int conjugate) {
    // The element type is spelled out because it appears in no parameter of zvmul and so cannot be
    // deduced.
    zvmul<DSPSplitComplex, float>(A, IA, B, IB, C, IC, N, conjugate);
}
void vDSP_zvmulD(const DSPDoubleSplitComplex* A, S IA, const DSPDoubleSplitComplex* B, S IB,
                 const DSPDoubleSplitComplex* C, S IC, L N, int conjugate) {
    zvmul<DSPDoubleSplitComplex, double>(A, IA, B, IB, C, IC, N, conjugate);
}

// Widening float to double is exact, so no rounding takes place.
void vDSP_vspdp(const float* A, S IA, double* C, S IC, L N) {
    for (L n = 0; n < N; ++n) C[at(n, IC)] = A[at(n, IA)];
}

// The lambda picks one overload of std::exp; the overloaded name alone could not be deduced as a
// template argument. The same holds for the functions below.
void vvexpf(float* Y, const float* X, const int* N) { elementwise(Y, X, N, [](float x) { return std::exp(x); }); }
void vvexp(double* Y, const double* X, const int* N) { elementwise(Y, X, N, [](double x) { return std::exp(x); }); }
// Inputs are not clamped: zero gives negative infinity and negative values give NaN, so callers
// that need finite logs must apply a floor first.
void vvlogf(float* Y, const float* X, const int* N) { elementwise(Y, X, N, [](float x) { return std::log(x); }); }
void vvlog(double* Y, const double* X, const int* N) { elementwise(Y, X, N, [](double x) { return std::log(x); }); }
void vvsinf(float* Y, const float* X, const int* N) { elementwise(Y, X, N, [](float x) { return std::sin(x); }); }
void vvsin(double* Y, const double* X, const int* N) { elementwise(Y, X, N, [](double x) { return std::sin(x); }); }
void vvcosf(float* Y, const float* X, const int* N) { elementwise(Y, X, N, [](float x) { return std::cos(x); }); }
void vvcos(double* Y, const double* X, const int* N) { elementwise(Y, X, N, [](double x) { return std::cos(x); }); }

// The exponents Y come before the bases X in the parameter list: X = 2 with Y = 3 gives 8, and
// swapping the two arrays would give 9.
void vvpowf(float* Z, const float* Y, const float* X, const int* N) {
    for (int n = 0; n < *N; ++n) Z[n] = std::pow(X[n], Y[n]);
}
void vvpow(double* Z, const double* Y, const double* X, const int* N) {
    for (int n = 0; n < *N; ++n) Z[n] = std::pow(X[n], Y[n]);
}
void vvpowsf(float* Z, const float* Y, const float* X, const int* N) {
    // One exponent serves the whole vector. It is copied first, so writing Z over it does not
    // affect later elements.
    const float y = *Y;
    for (int n = 0; n < *N; ++n) Z[n] = std::pow(X[n], y);
}
void vvpows(double* Z, const double* Y, const double* X, const int* N) {
    const double y = *Y;
    for (int n = 0; n < *N; ++n) Z[n] = std::pow(X[n], y);
}

}  // namespace ZOLTMIR
