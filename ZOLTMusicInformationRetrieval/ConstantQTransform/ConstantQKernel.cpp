#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQKernel.h"

#include <cstring>

namespace ZOLTMIR {

namespace {

// Two dot products over the same interleaved spectrum values, each in sixteen
// lanes: the lanes keep the partial sums apart, so the products run as vectors
// without reassociation and the result does not depend on the processor's vector
// width. The lanes are added up in a fixed order at the end.
constexpr int kLanes = 16;

// Value j of b = (-im k, re k), from k.
template <class T>
__attribute__((always_inline)) inline T rotated(const T* k, std::int64_t j) {
    return j % 2 == 0 ? -k[j + 1] : k[j - 1];
}

template <class T>
__attribute__((always_inline)) inline void finishBand(T* sumA, T* sumB, const T* k, const T* x, std::int64_t j,
                                                      std::int64_t values, T* re, T* im) {
    for (int l = 0; j < values; ++j, ++l) {
        sumA[l] += k[j] * x[j];
        sumB[l] += rotated(k, j) * x[j];
    }
    for (int width = kLanes / 2; width > 0; width /= 2) {
        for (int l = 0; l < width; ++l) {
            sumA[l] += sumA[l + width];
            sumB[l] += sumB[l + width];
        }
    }
    *re = sumA[0];
    *im = sumB[0];
}

using Float8 = float __attribute__((vector_size(32)));

// Eight floats read where they lie, at any alignment: a copy, which both compilers
// make one unaligned load. (An alignment attribute on a vector type is not kept
// alike by both: clang kept 32 bytes and emitted aligned loads.)
// (Through a reference: a vector returned by value would change the ABI of the
// default clone.)
__attribute__((always_inline)) inline void load8(Float8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// b from eight values of k: each pair (re, im) swapped, the first of it negated.
// Both steps are exact, so b x x has the bits a stored b would give.
__attribute__((always_inline)) inline void rotated8(Float8& b, const Float8& k) {
    const Float8 signs = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    b = __builtin_shufflevector(k, k, 1, 0, 3, 2, 5, 4, 7, 6) * signs;
}

}  // namespace

// The one product every constant-Q frame spends its time in beside the FFT: wider
// vectors where the processor has them.
__attribute__((target_clones("avx2", "default"))) void conjugateDotProduct(const float* k, const float* x,
                                                                            std::int64_t n, float* re, float* im) {
    Float8 a0 = {}, a1 = {}, b0 = {}, b1 = {};
    const std::int64_t values = 2 * n;
    std::int64_t j = 0;
    for (; j + kLanes <= values; j += kLanes) {
        Float8 x0, x1, k0, k1, l0, l1;
        load8(x0, x + j);
        load8(x1, x + j + 8);
        load8(k0, k + j);
        load8(k1, k + j + 8);
        rotated8(l0, k0);
        rotated8(l1, k1);
        a0 += k0 * x0;
        a1 += k1 * x1;
        b0 += l0 * x0;
        b1 += l1 * x1;
    }
    float sumA[kLanes], sumB[kLanes];
    std::memcpy(sumA, &a0, sizeof a0);
    std::memcpy(sumA + 8, &a1, sizeof a1);
    std::memcpy(sumB, &b0, sizeof b0);
    std::memcpy(sumB + 8, &b1, sizeof b1);
    finishBand(sumA, sumB, k, x, j, values, re, im);
}

void conjugateDotProduct(const double* k, const double* x, std::int64_t n, double* re, double* im) {
    double sumA[kLanes] = {}, sumB[kLanes] = {};
    const std::int64_t values = 2 * n;
    std::int64_t j = 0;
    for (; j + kLanes <= values; j += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            sumA[l] += k[j + l] * x[j + l];
            sumB[l] += rotated(k, j + l) * x[j + l];
        }
    }
    finishBand(sumA, sumB, k, x, j, values, re, im);
}

// out[n] = samples[n] x window[n]: the one pass over a whole frame beside its FFT,
// eight products at a time (each the same single product as one at a time), wider
// where the processor has it. Loads and stores through memcpy: any alignment.
__attribute__((target_clones("avx2", "default"))) void applyWindow(const float* __restrict samples,
                                                                   const float* __restrict window,
                                                                   float* __restrict out, std::int64_t count) {
    std::int64_t n = 0;
    for (; n + 8 <= count; n += 8) {
        Float8 s, w;
        std::memcpy(&s, samples + n, sizeof s);
        std::memcpy(&w, window + n, sizeof w);
        s *= w;
        std::memcpy(out + n, &s, sizeof s);
    }
    for (; n < count; ++n) out[n] = samples[n] * window[n];
}

}  // namespace ZOLTMIR
