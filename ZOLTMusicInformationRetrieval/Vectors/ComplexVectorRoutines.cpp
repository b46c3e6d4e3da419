/*
 * Converts complex vectors between interleaved and split storage, and divides, adds, subtracts and
 * scales split ones element by element. The conversions and division are templates shared by float
 * and double entry points; the other loops are written out for float. Strides count scalars, and N
 * = 0 leaves the output untouched.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVectorRoutines.h"

namespace ZOLTMIR {

namespace {

using S = vDSP_Stride;
using L = vDSP_Length;

// The cast comes before the product so that a negative stride steps backwards: n = 3 with stride
// -2 gives -6.
inline S at(L n, S stride) { return static_cast<S>(n) * stride; }

template <class T, class Split>
void ctoz(const T* A, S IA, const Split* C, S IC, L N) {
    T* re = C->realp;
    T* im = C->imagp;
    if (IA == 2 && IC == 1) {
        for (L n = 0; n < N; ++n) {
            re[n] = A[2 * n];
            im[n] = A[2 * n + 1];
        }
        return;
    }
    // IA is not doubled here: with IA = 4, n = 1 reads A[4] and A[5], skipping one pair.
    for (L n = 0; n < N; ++n) {
        re[at(n, IC)] = A[at(n, IA)];
        im[at(n, IC)] = A[at(n, IA) + 1];
    }
}

template <class T, class Split>
void ztoc(const Split* A, S IA, T* C, S IC, L N) {
    const T* re = A->realp;
    const T* im = A->imagp;
    if (IA == 1 && IC == 2) {
        for (L n = 0; n < N; ++n) {
            C[2 * n] = re[n];
            C[2 * n + 1] = im[n];
        }
        return;
    }
    // With IC = 1 each real part would overwrite the imaginary part stored just before it.
    for (L n = 0; n < N; ++n) {
        C[at(n, IC)] = re[at(n, IA)];
        C[at(n, IC) + 1] = im[at(n, IA)];
    }
}

// Each output element is computed from both inputs before it is stored, so the
// output may be either input.
template <class T, class Split>
void zvdiv(const Split* A, S IA, const Split* B, S IB, const Split* C, S IC, L N) {
    for (L n = 0; n < N; ++n) {
        const T ar = A->realp[at(n, IA)], ai = A->imagp[at(n, IA)];
        const T br = B->realp[at(n, IB)], bi = B->imagp[at(n, IB)];
        // Multiplying by the conjugate of A leaves a real divisor: B = 1+2i over A = 3+4i gives
        // 11/25 and 2/25. A zero A gives NaN for finite B.
        const T denominator = ar * ar + ai * ai;
        C->realp[at(n, IC)] = (br * ar + bi * ai) / denominator;
        C->imagp[at(n, IC)] = (bi * ar - br * ai) / denominator;
    }
}

}  // namespace

void vDSP_ctoz(const float* A, S IA, const DSPSplitComplex* C, S IC, L N) { ctoz(A, IA, C, IC, N); }
void vDSP_ctozD(const double* A, S IA, const DSPDoubleSplitComplex* C, S IC, L N) { ctoz(A, IA, C, IC, N); }
void vDSP_ztoc(const DSPSplitComplex* A, S IA, float* C, S IC, L N) { ztoc(A, IA, C, IC, N); }
void vDSP_ztocD(const DSPDoubleSplitComplex* A, S IA, double* C, S IC, L N) { ztoc(A, IA, C, IC, N); }

void vDSP_zvdiv(const DSPSplitComplex* A, S IA, const DSPSplitComplex* B, S IB, const DSPSplitComplex* C, S IC, L N) {
    // T is named because it appears only inside the template's body and cannot be deduced.
    zvdiv<float>(A, IA, B, IB, C, IC, N);
}
void vDSP_zvdivD(const DSPDoubleSplitComplex* A, S IA, const DSPDoubleSplitComplex* B, S IB,
                 const DSPDoubleSplitComplex* C, S IC, L N) {
    zvdiv<double>(A, IA, B, IB, C, IC, N);
}

void vDSP_zvadd(const DSPSplitComplex* A, S IA, const DSPSplitComplex* B, S IB, const DSPSplitComplex* C, S IC, L N) {
    for (L n = 0; n < N; ++n) {
        // This store precedes the imaginary reads, so C's real array must not be an input's
        // imaginary array.
        C->realp[at(n, IC)] = A->realp[at(n, IA)] + B->realp[at(n, IB)];
        C->imagp[at(n, IC)] = A->imagp[at(n, IA)] + B->imagp[at(n, IB)];
    }
}

void vDSP_zvsub(const DSPSplitComplex* A, S IA, const DSPSplitComplex* B, S IB, const DSPSplitComplex* C, S IC, L N) {
    for (L n = 0; n < N; ++n) {
        C->realp[at(n, IC)] = A->realp[at(n, IA)] - B->realp[at(n, IB)];
        C->imagp[at(n, IC)] = A->imagp[at(n, IA)] - B->imagp[at(n, IB)];
    }
}

void vDSP_zrvmul(const DSPSplitComplex* A, S IA, const float* B, S IB, const DSPSplitComplex* C, S IC, L N) {
    for (L n = 0; n < N; ++n) {
        // Held in a local so that B may also be C's real array at the same stride.
        const float b = B[at(n, IB)];
        C->realp[at(n, IC)] = A->realp[at(n, IA)] * b;
        C->imagp[at(n, IC)] = A->imagp[at(n, IA)] * b;
    }
}

}  // namespace ZOLTMIR
