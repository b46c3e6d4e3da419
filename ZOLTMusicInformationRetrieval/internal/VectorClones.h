#pragma once
// A hot loop marked TESK_VECTOR_CLONES gets an AVX2 version chosen at run time beside
// the baseline one (GCC on x86-64, outside the sanitizers, which do not take them).
// Elementwise work and the lanes' own order keep the values of the baseline version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TESK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESK_VECTOR_CLONES
#endif
