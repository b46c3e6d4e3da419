// The display spectrogram's transform, old and new on the same 30 s of noise: the
// fast plan (one 65,536-point FFT a frame) and the multirate plan the spectrogram
// operation uses, each over the operation's blocks (65,536 samples with half a
// window of context each side, a frame every 128 samples at 11,025 Hz, MIDI 22 to
// 108 at 60 bins an octave). Prints the least CPU time of three passes of each (the
// process's, so that the pool's threads count too, and other processes' load does
// not) and their ratio (multirate ÷ fast; below 1 is faster). Run under
// `taskset -c N` for one core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/MultirateConstantQPlan.h"

using namespace ZOLTMIR;

namespace {

constexpr std::int64_t kRate = 11025;
constexpr std::int64_t kBlock = 65536;
constexpr std::int64_t kSkip = 128;

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Every block of the signal, as the operation cuts it, through the plan: CPU seconds.
template <class Plan>
double secondsForBlocks(const Plan& plan, const std::vector<float>& signal) {
    const std::int64_t half = plan.maximumWindowLength() / 2;
    const auto length = static_cast<std::int64_t>(signal.size());
    Vector<float> work = Vector<float>::zeros(2 * half + kBlock - kSkip);
    Matrix<float> out = Matrix<float>::zeros(kBlock / kSkip, plan.binCount());
    const double start = processSeconds();
    for (std::int64_t from = 0; from < length; from += kBlock) {
        work.withUnsafeMutableBufferPointer([&](std::span<float> w) {
            std::fill(w.begin(), w.end(), 0.0f);
            const std::int64_t first = std::max<std::int64_t>(from - half, 0);
            const std::int64_t last = std::min(from + kBlock - kSkip + half, length);
            std::copy(signal.begin() + first, signal.begin() + last, w.begin() + (from < half ? half - from : 0));
        });
        plan.transform(work, half, half, out);
        benchmark::DoNotOptimize(out.withUnsafeMutableBufferPointer([](std::span<float> o) { return o.data(); }));
    }
    return processSeconds() - start;
}

void BM_SpectrogramPlanOldAgainstNew(benchmark::State& state) {
    const double lowest = 440.0 * std::exp2((22 - 69) / 12.0);
    const double highest = 440.0 * std::exp2((108 - 69) / 12.0);
    const auto pool = std::max<std::int64_t>(std::min<std::int64_t>(Platform::activeProcessorCount(), 16), 1);
    const FastConstantQPlan fast(kRate, kBlock, kSkip, 22, lowest, highest, 60, pool);
    const auto multirate = *MultirateConstantQPlan::make(kRate, kBlock, kSkip, 22, lowest, highest, 60, pool);
    // 30 s, padded to whole blocks as the operation pads it.
    std::vector<float> signal(static_cast<std::size_t>((30 * kRate + kBlock - 1) / kBlock * kBlock), 0.0f);
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::generate_n(signal.begin(), 30 * kRate, [&] { return uniform(generator); });
    double oldSeconds = 1e300, newSeconds = 1e300;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            oldSeconds = std::min(oldSeconds, secondsForBlocks(fast, signal));
            newSeconds = std::min(newSeconds, secondsForBlocks(multirate, signal));
        }
    }
    state.counters["fast_plan_s"] = oldSeconds;
    state.counters["multirate_s"] = newSeconds;
    state.counters["ratio"] = newSeconds / oldSeconds;
}
BENCHMARK(BM_SpectrogramPlanOldAgainstNew)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
