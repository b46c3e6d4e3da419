// The vector layer against plain loops on the same data: in-place arithmetic on an
// unshared vector must cost no allocation and about what the loop costs.

#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

namespace {

using ZOLTMIR::Vector;

// Times the vector type's addition, sum, log-sum-exp and median on 16384 floats, with plain loops
// beside the first two for comparison. Inputs are built before the timed loop, so only the
// operation is measured.
constexpr std::ptrdiff_t kCount = 16384;

// Rises from 0 in steps of 0.0001 to about 1.638, which keeps the exponentials in logSumExp small.
Vector<float> ramp() {
    Vector<float> v = Vector<float>::zeros(kCount);
    v.fillWithRamp(0.0f, 1e-4f);
    return v;
}

void BM_VectorAddInPlace(benchmark::State& state) {
    Vector<float> m = ramp();
    const Vector<float> b = ramp();
    for (auto _ : state) {
        // m is never reset, so it keeps growing by b from one iteration to the next.
        m += b;
        benchmark::DoNotOptimize(m.storage().buffer().data());
    }
}
BENCHMARK(BM_VectorAddInPlace);

void BM_RawAddLoop(benchmark::State& state) {
    std::vector<float> m(kCount), b(kCount);
    std::iota(m.begin(), m.end(), 0.0f);
    std::iota(b.begin(), b.end(), 0.0f);
    for (auto _ : state) {
        for (std::ptrdiff_t i = 0; i < kCount; ++i) m[i] += b[i];
        // Makes the result count as used; otherwise the compiler could drop the loop.
        benchmark::DoNotOptimize(m.data());
    }
}
BENCHMARK(BM_RawAddLoop);

void BM_VectorSum(benchmark::State& state) {
    const Vector<float> v = ramp();
    for (auto _ : state) benchmark::DoNotOptimize(v.sum());
}
BENCHMARK(BM_VectorSum);

void BM_RawSumLoop(benchmark::State& state) {
    std::vector<float> v(kCount);
    std::iota(v.begin(), v.end(), 0.0f);
    for (auto _ : state) {
        // Starts again at zero in each iteration, so each one does a full sum.
        float sum = 0;
        for (float x : v) sum += x;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RawSumLoop);

void BM_VectorLogSumExp(benchmark::State& state) {
    const Vector<float> v = ramp();
    for (auto _ : state) benchmark::DoNotOptimize(v.logSumExp());
}
BENCHMARK(BM_VectorLogSumExp);

void BM_VectorMedian(benchmark::State& state) {
    const Vector<float> v = ramp().shifted(kCount / 3);
    for (auto _ : state) benchmark::DoNotOptimize(v.median());
}
BENCHMARK(BM_VectorMedian);

}  // namespace
