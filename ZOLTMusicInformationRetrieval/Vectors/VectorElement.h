/*
 * Selects a routine at compile time from the element type, so one template body serves both
 * precisions without a runtime branch. The vector algorithms pass these constants as callables to
 * helpers such as reduce, which supply buffers, strides and counts. Both specializations must
 * offer the same names with matching argument shapes, since generic code compiles against either
 * one.
 */
#pragma once

// The element binding: for each element type, once, the routine behind every elementary
// vector operation. Generic code calls `VectorElement<T>::vadd(...)` and gets the
// single- or double-precision routine, with the routine's own argument list and order.

#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorRoutines.h"

#include <cmath>
#include <concepts>

namespace ZOLTMIR {

// A split-complex record: two addresses, owning nothing.
template <class R>
concept SplitComplex = requires(R r, typename R::Element* p) {
    typename R::Element;
    { r.realp } -> std::convertible_to<const typename R::Element*>;
    { r.imagp } -> std::convertible_to<const typename R::Element*>;
    // Records of mutable or of const pointers both qualify, since a mutable pointer can initialise
    // either kind.
    R{p, p};
};

// Left undefined, so using a member with any other element type fails to compile.
template <class T>
struct VectorElement;

template <>
struct VectorElement<float> {
    using Element = float;
    using DSPSplitComplex = ZOLTMIR::DSPSplitComplex;

    static constexpr auto vsmul = &vDSP_vsmul;
    static constexpr auto vsadd = &vDSP_vsadd;
    static constexpr auto vmul = &vDSP_vmul;
    static constexpr auto vadd = &vDSP_vadd;
    // Computes second operand minus first: passing {1} and then {5} yields {4}.
    static constexpr auto vsub = &vDSP_vsub;
    static constexpr auto maxvi = &vDSP_maxvi;
    // Takes data, stride, result address and count, the shape that lets reduce accept this and the
    // other single-result reductions interchangeably.
    static constexpr auto maxv = &vDSP_maxv;
    // Compares magnitudes: {-3, 2} gives 3, where maxv gives 2.
    static constexpr auto maxmgv = &vDSP_maxmgv;
    static constexpr auto minv = &vDSP_minv;
    static constexpr auto minmgv = &vDSP_minmgv;
    static constexpr auto rmsqv = &vDSP_rmsqv;
    static constexpr auto vabs = &vDSP_vabs;
    static constexpr auto vclr = &vDSP_vclr;
    static constexpr auto vrvrs = &vDSP_vrvrs;
    static constexpr auto vfill = &vDSP_vfill;
    static constexpr auto vramp = &vDSP_vramp;
    static constexpr auto sve = &vDSP_sve;
    static constexpr auto svesq = &vDSP_svesq;
    static constexpr auto meanv = &vDSP_meanv;
    // The last argument sets the direction; median passes 1 for ascending order.
    static constexpr auto vsort = &vDSP_vsort;
    // With the half flag set, a window routine writes (length + 1) / 2 elements. A half window of
    // 4 therefore passes length 8 and fills exactly 4.
    static constexpr auto blkman_window = &vDSP_blkman_window;
    static constexpr auto hann_window = &vDSP_hann_window;
    static constexpr auto hamm_window = &vDSP_hamm_window;
    static constexpr auto mmul = &vDSP_mmul;
    static constexpr auto mmov = &vDSP_mmov;
    static constexpr auto mtrans = &vDSP_mtrans;
    static constexpr auto gemv = &blas::sgemv;
    static constexpr auto dot = &blas::sdot;
    // The vv routines take the output first and the count as the address of an int, hence the
    // count32 check in callers.
    static constexpr auto vvexp = &ZOLTMIR::vvexpf;
    static constexpr auto vvlog = &ZOLTMIR::vvlogf;
    static constexpr auto vvsin = &ZOLTMIR::vvsinf;
    static constexpr auto vvcos = &ZOLTMIR::vvcosf;
    // Exponents come before bases: exponent 3 and base 2 give 8.
    static constexpr auto vvpow = &ZOLTMIR::vvpowf;
    static constexpr auto vvpows = &ZOLTMIR::vvpowsf;
    static constexpr auto zvphas = &vDSP_zvphas;
    // Squared magnitude, without the root: 3 + 4i gives 25 here and 5 from zvabs.
    static constexpr auto zvmags = &vDSP_zvmags;
    static constexpr auto zvmul = &vDSP_zvmul;
    static constexpr auto zvabs = &vDSP_zvabs;
    static float log(float x) { return std::log(x); }
    static float exp(float x) { return std::exp(x); }
    static DSPSplitComplex makeSplitComplex(float* realp, float* imagp) { return {realp, imagp}; }
};

template <>
struct VectorElement<double> {
    using Element = double;
    using DSPSplitComplex = DSPDoubleSplitComplex;

    static constexpr auto vsmul = &vDSP_vsmulD;
    static constexpr auto vsadd = &vDSP_vsaddD;
    static constexpr auto vmul = &vDSP_vmulD;
    static constexpr auto vadd = &vDSP_vaddD;
    static constexpr auto vsub = &vDSP_vsubD;
    static constexpr auto maxvi = &vDSP_maxviD;
    static constexpr auto maxv = &vDSP_maxvD;
    static constexpr auto maxmgv = &vDSP_maxmgvD;
    static constexpr auto minv = &vDSP_minvD;
    static constexpr auto minmgv = &vDSP_minmgvD;
    static constexpr auto rmsqv = &vDSP_rmsqvD;
    static constexpr auto vabs = &vDSP_vabsD;
    static constexpr auto vclr = &vDSP_vclrD;
    static constexpr auto vrvrs = &vDSP_vrvrsD;
    static constexpr auto vfill = &vDSP_vfillD;
    static constexpr auto vramp = &vDSP_vrampD;
    static constexpr auto sve = &vDSP_sveD;
    static constexpr auto svesq = &vDSP_svesqD;
    static constexpr auto meanv = &vDSP_meanvD;
    static constexpr auto vsort = &vDSP_vsortD;
    static constexpr auto blkman_window = &vDSP_blkman_windowD;
    static constexpr auto hann_window = &vDSP_hann_windowD;
    static constexpr auto hamm_window = &vDSP_hamm_windowD;
    static constexpr auto mmul = &vDSP_mmulD;
    static constexpr auto mmov = &vDSP_mmovD;
    static constexpr auto mtrans = &vDSP_mtransD;
    static constexpr auto gemv = &blas::dgemv;
    static constexpr auto dot = &blas::ddot;
    // The namespace qualifier is required: a bare vvexp would name the member being declared.
    static constexpr auto vvexp = &ZOLTMIR::vvexp;
    static constexpr auto vvlog = &ZOLTMIR::vvlog;
    static constexpr auto vvsin = &ZOLTMIR::vvsin;
    static constexpr auto vvcos = &ZOLTMIR::vvcos;
    static constexpr auto vvpow = &ZOLTMIR::vvpow;
    static constexpr auto vvpows = &ZOLTMIR::vvpows;
    static constexpr auto zvphas = &vDSP_zvphasD;
    static constexpr auto zvmags = &vDSP_zvmagsD;
    static constexpr auto zvmul = &vDSP_zvmulD;
    static constexpr auto zvabs = &vDSP_zvabsD;
    // Without std:: the call would find this member and recurse.
    static double log(double x) { return std::log(x); }
    static double exp(double x) { return std::exp(x); }
    static DSPSplitComplex makeSplitComplex(double* realp, double* imagp) { return {realp, imagp}; }
};

// The two element types: single and double precision.
template <class T>
concept VectorElementType =
    (std::same_as<T, float> || std::same_as<T, double>) && requires { VectorElement<T>::vadd; };

}  // namespace ZOLTMIR
