// The layer against the raw libraries on the same data: a forward real DFT of
// 16384 points (DFTSetup + packed ComplexVector against fftwf_execute_dft_r2c with
// the same planning flag) and a 512 x 512 single-precision product (r <<= a * b
// against cblas_sgemm). The layer should cost at most 1.5 times the raw call.

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <fftw3.h>

#include <random>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

using namespace ZOLTMIR;

namespace {

constexpr std::ptrdiff_t kDFTLength = 16384;
constexpr std::ptrdiff_t kMatrixSize = 512;

Vector<float> noise(std::ptrdiff_t count) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1, 1);
    return Vector<float>(count, [&](std::ptrdiff_t) { return uniform(random); });
}

void BM_RealDFT_Layer(benchmark::State& state) {
    const auto setup = DFTSetup<float>::realDFTOfLength(kDFTLength);
    const Vector<float> signal = noise(kDFTLength);
    ComplexVector<float> spectrum(kDFTLength / 2, 0.0f);
    for (auto _ : state) {
        dft(signal, spectrum, *setup);
        benchmark::DoNotOptimize(spectrum.splitComplex().realp);
    }
}
BENCHMARK(BM_RealDFT_Layer);

void BM_RealDFT_RawFFTW(benchmark::State& state) {
    const Vector<float> signal = noise(kDFTLength);
    float* in = fftwf_alloc_real(kDFTLength);
    fftwf_complex* out = fftwf_alloc_complex(kDFTLength / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(kDFTLength), in, out, FFTW_ESTIMATE);
    std::copy(signal.begin(), signal.end(), in);
    for (auto _ : state) {
        fftwf_execute_dft_r2c(plan, in, out);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_RealDFT_RawFFTW);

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
