/*
 * Declares strided array arithmetic, reductions, window generators, matrix moves, split-complex
 * operations and elementwise math functions in float and double pairs. The double form adds a D
 * suffix, or in the vv family drops the f. The functions work on raw addresses and counts, so the
 * caller owns the buffers and must size them for the count and stride it passes. They return void,
 * and results come back through output pointers. Being inside the namespace, the names are
 * distinct from global platform functions of the same name.
 */
#pragma once

// Our stand-in for the platform's vector library: the vDSP and vForce routines the
// vectors use, as plain loops the compiler vectorises. Argument lists, argument order
// and quirks follow the platform (vsub and vvpow take the subtrahend or the exponent
// first, windows are periodic, maxvi reports the first maximum as an element offset).
// BLAS and LAPACK are the real ones (BLAS.h, MatrixBLAS.h).

#include <cstddef>

namespace ZOLTMIR {

using vDSP_Stride = std::ptrdiff_t;
using vDSP_Length = std::size_t;

// The platform's split-complex records: two addresses, owning nothing.
struct DSPSplitComplex {
    using Element = float;
    // Parallel arrays: complex element n is realp[n * stride] + i * imagp[n * stride], so both
    // must cover the same range.
    float* realp;
    // A const record fixes only the two addresses. The floats behind them stay writable, which is
    // why an output can be passed as a const DSPSplitComplex*.
    float* imagp;
};
// A separate type rather than a template, so single and double records cannot be mixed in one
// call.
struct DSPDoubleSplitComplex {
    using Element = double;
    double* realp;
    double* imagp;
};

// T is the element type and S the name suffix. Strides count elements, not bytes: N = 4 with
// stride 2 touches offsets 0, 2, 4 and 6. Scalar operands also go by address, such as B in vsmul
// and A in vfill. In mmul the result is M x N and P is the shared inner dimension. In mmov M
// counts columns and N rows, with TA and TC the full row widths. In mtrans M and N are the rows
// and columns of the result, not of the source. For vsort, order 1 is ascending and -1 descending.
#define ZOLTMIR_DECLARE_VDSP(T, S)                                                              \
    void vDSP_vsmul##S(const T* A, vDSP_Stride IA, const T* B, T* C, vDSP_Stride IC,             \
                       vDSP_Length N);                                                           \
    void vDSP_vsadd##S(const T* A, vDSP_Stride IA, const T* B, T* C, vDSP_Stride IC,             \
                       vDSP_Length N);                                                           \
    void vDSP_vmul##S(const T* A, vDSP_Stride IA, const T* B, vDSP_Stride IB, T* C,              \
                      vDSP_Stride IC, vDSP_Length N);                                            \
    void vDSP_vadd##S(const T* A, vDSP_Stride IA, const T* B, vDSP_Stride IB, T* C,              \
                      vDSP_Stride IC, vDSP_Length N);                                            \
    /* C = A - B, with the subtrahend B first. */                                                \
    void vDSP_vsub##S(const T* B, vDSP_Stride IB, const T* A, vDSP_Stride IA, T* C,              \
                      vDSP_Stride IC, vDSP_Length N);                                            \
    void vDSP_maxvi##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length* I, vDSP_Length N);         \
    void vDSP_maxv##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                          \
    void vDSP_maxmgv##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                        \
    void vDSP_minv##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                          \
    void vDSP_minmgv##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                        \
    void vDSP_rmsqv##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                         \
    void vDSP_vabs##S(const T* A, vDSP_Stride IA, T* C, vDSP_Stride IC, vDSP_Length N);          \
    void vDSP_vclr##S(T* C, vDSP_Stride IC, vDSP_Length N);                                      \
    void vDSP_vrvrs##S(T* C, vDSP_Stride IC, vDSP_Length N);                                     \
    void vDSP_vfill##S(const T* A, T* C, vDSP_Stride IC, vDSP_Length N);                         \
    void vDSP_vramp##S(const T* A, const T* B, T* C, vDSP_Stride IC, vDSP_Length N);             \
    void vDSP_sve##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                           \
    void vDSP_svesq##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                         \
    void vDSP_meanv##S(const T* A, vDSP_Stride IA, T* C, vDSP_Length N);                         \
    void vDSP_vsort##S(T* C, vDSP_Length N, int order);                                          \
    void vDSP_blkman_window##S(T* C, vDSP_Length N, int flag);                                   \
    void vDSP_hann_window##S(T* C, vDSP_Length N, int flag);                                     \
    void vDSP_hamm_window##S(T* C, vDSP_Length N, int flag);                                     \
    void vDSP_mmul##S(const T* A, vDSP_Stride IA, const T* B, vDSP_Stride IB, T* C,              \
                      vDSP_Stride IC, vDSP_Length M, vDSP_Length N, vDSP_Length P);              \
    void vDSP_mmov##S(const T* A, T* C, vDSP_Length M, vDSP_Length N, vDSP_Length TA,            \
                      vDSP_Length TC);                                                           \
    void vDSP_mtrans##S(const T* A, vDSP_Stride IA, T* C, vDSP_Stride IC, vDSP_Length M,         \
                        vDSP_Length N);

// The empty second argument pastes nothing, so this line yields vDSP_vsub and the next one
// vDSP_vsubD.
ZOLTMIR_DECLARE_VDSP(float, )
ZOLTMIR_DECLARE_VDSP(double, D)
#undef ZOLTMIR_DECLARE_VDSP

void vDSP_zvphas(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
// The phase is atan2(imaginary, real) in radians, between -pi and pi: 1 + 1i gives pi / 4.
void vDSP_zvphasD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC,
                  vDSP_Length N);
// Squared magnitude with no square root: 3 + 4i gives 25. Use zvabs where the magnitude itself is
// needed.
void vDSP_zvmags(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvmagsD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC,
                  vDSP_Length N);
// Magnitude, the square root of what zvmags gives: 3 + 4i gives 5.
void vDSP_zvabs(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvabsD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC,
                 vDSP_Length N);
// C = A * B, or conj(A) * B when conjugate is -1.
void vDSP_zvmul(const DSPSplitComplex* A, vDSP_Stride IA, const DSPSplitComplex* B, vDSP_Stride IB,
                const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N, int conjugate);
// With A = 1 + 2i and B = 3 + 4i, conjugate 1 gives -5 + 10i and conjugate -1 gives 11 - 2i. Only
// A is conjugated, so swapping the operands changes the result.
void vDSP_zvmulD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, const DSPDoubleSplitComplex* B,
                 vDSP_Stride IB, const DSPDoubleSplitComplex* C, vDSP_Stride IC, vDSP_Length N,
                 int conjugate);

// Single to double precision.
void vDSP_vspdp(const float* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);

// vForce: output first, the count by address.
void vvexpf(float* Y, const float* X, const int* N);
// N is an int, narrower than vDSP_Length, so a longer count has to be split by the caller. Inputs
// above about 709.78 overflow to infinity; in the float form that starts near 88.72.
void vvexp(double* Y, const double* X, const int* N);
// Natural logarithm: 0 gives minus infinity and a negative input NaN, so spectra with empty bins
// need a floor first.
void vvlogf(float* Y, const float* X, const int* N);
void vvlog(double* Y, const double* X, const int* N);
void vvsinf(float* Y, const float* X, const int* N);
// Angles are in radians.
void vvsin(double* Y, const double* X, const int* N);
void vvcosf(float* Y, const float* X, const int* N);
void vvcos(double* Y, const double* X, const int* N);
// Z = X to the power Y, with the exponents Y first.
void vvpowf(float* Z, const float* Y, const float* X, const int* N);
// With Y = {2} and X = {3} the result is 9, not 8.
void vvpow(double* Z, const double* Y, const double* X, const int* N);
// Y points to a single exponent applied to the whole of X, unlike vvpowf, which reads one exponent
// per element.
void vvpowsf(float* Z, const float* Y, const float* X, const int* N);
void vvpows(double* Z, const double* Y, const double* X, const int* N);

}  // namespace ZOLTMIR

