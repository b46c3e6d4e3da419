#pragma once

#include <cstddef>

// The prepared-transform layer under DFTSetup: a handle per length, kind and
// direction, created and destroyed under one process-wide lock (the FFTW planner
// is not re-entrant) and executed from any thread on the caller's own arrays.
//
// Layouts and scales (no transform scales its result):
// - Complex, length N: split input and output of N elements each.
//   Forward Y[k] = sum z[n] e^(-2 pi i kn/N), inverse with e^(+2 pi i kn/N).
// - Real, length N (even): the N samples x arrive packed as N/2 complex values
//   z[k] = x[2k] + i x[2k+1]. The forward result is twice the mathematical
//   spectrum X in N/2 values: element 0 holds 2 X[0] in its real part and
//   2 X[N/2] in its imaginary part, element k the value 2 X[k]. The inverse
//   reads that layout and writes the unscaled packed samples, so forward then
//   inverse gives 2N times the input.
// Input and output may be the same arrays.

namespace ZOLTMIR {

enum class DFTDirection : int { forward = 1, inverse = -1 };

template <typename T>
struct DFTEngineSetup;

// Owned by whoever created it; release with dftDestroySetup.
template <typename T>
using DFTSetupHandle = DFTEngineSetup<T>*;

// Null when the length cannot be prepared (0, or odd for the real form).
// `previous` is accepted for callers that build the inverse from the forward
// set-up; FFTW shares its tables on its own, so it is not needed.
template <typename T>
DFTSetupHandle<T> dftCreateRealSetup(DFTSetupHandle<T> previous, std::size_t length, DFTDirection direction);

template <typename T>
DFTSetupHandle<T> dftCreateComplexSetup(DFTSetupHandle<T> previous, std::size_t length, DFTDirection direction);

// Runs the set-up once: N/2 elements in and out for a real set-up of length N,
// N for a complex one.
template <typename T>
void dftExecute(DFTSetupHandle<T> setup, const T* inputReal, const T* inputImag, T* outputReal, T* outputImag);

// A forward real set-up of length N on N contiguous samples (x[0 ..< count], zeros
// after them when count < N; count above N reads N), giving the packed layout
// above: the same values as packing the samples and running dftExecute, without
// packing them first.
template <typename T>
void dftExecuteRealSamples(DFTSetupHandle<T> setup, const T* samples, std::size_t count, T* outputReal,
                           T* outputImag);

// The same transform without the packed layout: the unscaled half spectrum
// X[0 ..< N/2 + 1] interleaved (re, im) into `spectrum`, N + 2 values, as FFTW
// writes it (no copy when `spectrum` is SIMD-aligned, as vector storage is). For
// callers that read the spectrum once and can take it as it comes.
template <typename T>
void dftExecuteRealSamplesToHalfSpectrum(DFTSetupHandle<T> setup, const T* samples, std::size_t count,
                                         T* spectrum);

// Accepts null.
template <typename T>
void dftDestroySetup(DFTSetupHandle<T> setup);

template <typename T>
std::size_t dftLength(DFTSetupHandle<T> setup);

template <typename T>
DFTDirection dftDirection(DFTSetupHandle<T> setup);

template <typename T>
bool dftIsReal(DFTSetupHandle<T> setup);

// The same layer under the platform's names, for code that keeps raw handles.
using vDSP_DFT_Setup = DFTSetupHandle<float>;
using vDSP_DFT_SetupD = DFTSetupHandle<double>;
using vDSP_DFT_Direction = DFTDirection;
inline constexpr DFTDirection vDSP_DFT_FORWARD = DFTDirection::forward;
inline constexpr DFTDirection vDSP_DFT_INVERSE = DFTDirection::inverse;

inline vDSP_DFT_Setup vDSP_DFT_zrop_CreateSetup(vDSP_DFT_Setup previous, std::size_t length, DFTDirection direction) {
    return dftCreateRealSetup<float>(previous, length, direction);
}
inline vDSP_DFT_SetupD vDSP_DFT_zrop_CreateSetupD(vDSP_DFT_SetupD previous, std::size_t length, DFTDirection direction) {
    return dftCreateRealSetup<double>(previous, length, direction);
}
inline vDSP_DFT_Setup vDSP_DFT_zop_CreateSetup(vDSP_DFT_Setup previous, std::size_t length, DFTDirection direction) {
    return dftCreateComplexSetup<float>(previous, length, direction);
}
inline vDSP_DFT_SetupD vDSP_DFT_zop_CreateSetupD(vDSP_DFT_SetupD previous, std::size_t length, DFTDirection direction) {
    return dftCreateComplexSetup<double>(previous, length, direction);
}
inline void vDSP_DFT_Execute(vDSP_DFT_Setup setup, const float* ir, const float* ii, float* outR, float* outI) {
    dftExecute<float>(setup, ir, ii, outR, outI);
}
inline void vDSP_DFT_ExecuteD(vDSP_DFT_SetupD setup, const double* ir, const double* ii, double* outR, double* outI) {
    dftExecute<double>(setup, ir, ii, outR, outI);
}
inline void vDSP_DFT_DestroySetup(vDSP_DFT_Setup setup) { dftDestroySetup<float>(setup); }
inline void vDSP_DFT_DestroySetupD(vDSP_DFT_SetupD setup) { dftDestroySetup<double>(setup); }

}  // namespace ZOLTMIR
