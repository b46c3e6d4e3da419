// The layer against the raw libraries on the same data, in the same run: DFTs of
// DFTSetup against FFTW's own plans of the same length and planning flag, and a
// 512 x 512 single-precision product (r <<= a * b against cblas_sgemm).
//
// Each DFT case runs the layer and its floor in alternating rounds and keeps the
// fastest round of each, so that other load on the machine touches both alike;
// the counters give both times (microseconds) and their ratio.

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

using namespace ZOLTMIR;

namespace {

constexpr std::ptrdiff_t kMatrixSize = 512;

Vector<float> noise(std::ptrdiff_t count, unsigned seed = 3) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1, 1);
    return Vector<float>(count, [&](std::ptrdiff_t) { return uniform(random); });
}

// The fastest of many alternating rounds of each, in microseconds per call.
std::pair<double, double> race(const std::function<void()>& layer, const std::function<void()>& floor,
                               std::int64_t length) {
    using Clock = std::chrono::steady_clock;
    const int calls = static_cast<int>(std::max<std::int64_t>(1, 400000 / length));
    auto round = [&](const std::function<void()>& body) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) body();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    };
    layer();
    floor();
    double bestLayer = 1e300, bestFloor = 1e300;
    for (int r = 0; r < 40; ++r) {
        bestLayer = std::min(bestLayer, round(layer));
        bestFloor = std::min(bestFloor, round(floor));
    }
    return {bestLayer, bestFloor};
}

void report(benchmark::State& state, std::pair<double, double> times) {
    state.counters["layer_us"] = times.first;
    state.counters["fftw_us"] = times.second;
    state.counters["ratio"] = times.first / times.second;
}

// FFTW arrays of its own alignment, released with the case.
struct FFTWBuffers {
    explicit FFTWBuffers(std::size_t floats) : a(fftwf_alloc_real(floats)), b(fftwf_alloc_real(floats)) {
        std::fill_n(a, floats, 0.0f);
        std::fill_n(b, floats, 0.0f);
    }
    ~FFTWBuffers() {
        fftwf_free(a);
        fftwf_free(b);
    }
    float* a;
    float* b;
};

// A real vector to its packed spectrum (what the analysis calls on each frame)
// against FFTW's r2c of the same samples.
void BM_RealForwardFromSamples(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const auto setup = DFTSetup<float>::realDFTOfLength(n);
    const Vector<float> signal = noise(n);
    ComplexVector<float> spectrum(n / 2, 0.0f);
    FFTWBuffers raw(static_cast<std::size_t>(n) + 2);
    std::copy(signal.begin(), signal.end(), raw.a);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), raw.a, reinterpret_cast<fftwf_complex*>(raw.b), FFTW_ESTIMATE);
    for (auto _ : state) {
        report(state, race([&] { dft(signal, spectrum, *setup); },
                           [&] { fftwf_execute_dft_r2c(plan, raw.a, reinterpret_cast<fftwf_complex*>(raw.b)); }, n));
    }
    fftwf_destroy_plan(plan);
}
BENCHMARK(BM_RealForwardFromSamples)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Iterations(1)->Unit(benchmark::kSecond);

// Packed samples transformed in place, against the same r2c.
void BM_RealForwardPackedInPlace(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const auto setup = DFTSetup<float>::realDFTOfLength(n);
    ComplexVector<float> values = ComplexVector<float>::packingRealVector(noise(n));
    FFTWBuffers raw(static_cast<std::size_t>(n) + 2);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), raw.a, reinterpret_cast<fftwf_complex*>(raw.b), FFTW_ESTIMATE);
    for (auto _ : state) {
        report(state, race([&] { values.dft(*setup); },
                           [&] { fftwf_execute_dft_r2c(plan, raw.a, reinterpret_cast<fftwf_complex*>(raw.b)); }, n));
    }
    fftwf_destroy_plan(plan);
}
BENCHMARK(BM_RealForwardPackedInPlace)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Iterations(1)->Unit(benchmark::kSecond);

// A packed spectrum back to packed samples, against FFTW's c2r.
void BM_RealInverse(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const auto setup = DFTSetup<float>::realDFTOfLength(n);
    const ComplexVector<float> spectrum = dft(noise(n), *setup);
    ComplexVector<float> samples(n / 2, 0.0f);
    FFTWBuffers raw(static_cast<std::size_t>(n) + 2);
    const fftwf_plan plan = fftwf_plan_dft_c2r_1d(int(n), reinterpret_cast<fftwf_complex*>(raw.b), raw.a, FFTW_ESTIMATE);
    // c2r overwrites its input with values of the same size; its time does not
    // depend on them.
    for (auto _ : state) {
        report(state, race([&] { spectrum.idftOutOfPlace(*setup, samples); },
                           [&] { fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(raw.b), raw.a); }, n));
    }
    fftwf_destroy_plan(plan);
}
BENCHMARK(BM_RealInverse)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Iterations(1)->Unit(benchmark::kSecond);

// A split complex vector out of place, against FFTW's interleaved transform (its
// fastest form) and its split-array transform (the layer's own layout).
void BM_ComplexForward(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const auto setup = DFTSetup<float>::complexDFTOfLength(n);
    const ComplexVector<float> values(noise(n, 4), noise(n, 5));
    ComplexVector<float> output(n, 0.0f);
    FFTWBuffers interleaved(2 * static_cast<std::size_t>(n));
    auto* in = reinterpret_cast<fftwf_complex*>(interleaved.a);
    auto* out = reinterpret_cast<fftwf_complex*>(interleaved.b);
    const fftwf_plan plan = fftwf_plan_dft_1d(int(n), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    FFTWBuffers splitIn(static_cast<std::size_t>(n)), splitOut(static_cast<std::size_t>(n));
    fftwf_iodim dimension{int(n), 1, 1};
    const fftwf_plan split = fftwf_plan_guru_split_dft(1, &dimension, 0, nullptr, splitIn.a, splitIn.b, splitOut.a,
                                                       splitOut.b, FFTW_ESTIMATE);
    for (auto _ : state) {
        auto layer = [&] { values.dftOutOfPlace(*setup, output); };
        report(state, race(layer, [&] { fftwf_execute_dft(plan, in, out); }, n));
        const auto layout = race(layer, [&] { fftwf_execute_split_dft(split, splitIn.a, splitIn.b, splitOut.a, splitOut.b); }, n);
        state.counters["fftw_split_us"] = layout.second;
        state.counters["ratio_split"] = layout.first / layout.second;
    }
    fftwf_destroy_plan(split);
    fftwf_destroy_plan(plan);
}
BENCHMARK(BM_ComplexForward)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MatrixProduct_Layer(benchmark::State& state) {
    const Matrix<float> a(noise(kMatrixSize * kMatrixSize), kMatrixSize, kMatrixSize);
    const Matrix<float> b = a.transposed();
    Matrix<float> r = Matrix<float>::zeros(kMatrixSize, kMatrixSize);
    for (auto _ : state) {
        r <<= a * b;
        benchmark::DoNotOptimize(r.storage().buffer().data());
    }
}
BENCHMARK(BM_MatrixProduct_Layer)->Unit(benchmark::kMillisecond);

void BM_MatrixProduct_RawSgemm(benchmark::State& state) {
    const Vector<float> a = noise(kMatrixSize * kMatrixSize);
    const Vector<float> b = Matrix<float>(a, kMatrixSize, kMatrixSize).transposed().flattened();
    std::vector<float> r(kMatrixSize * kMatrixSize);
    const int n = int(kMatrixSize);
    for (auto _ : state) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0f, a.begin(), n, b.begin(), n, 0.0f,
                    r.data(), n);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_MatrixProduct_RawSgemm)->Unit(benchmark::kMillisecond);

}  // namespace
