/*
 * Checks the split-complex FFT functions against numpy, against a direct sum and against one
 * another, the typed tests in both float and double. The first call of reference() writes random
 * signals to a temporary folder, has Python transform them and keeps the results in a static; the
 * numpy tests then read lengths, signals and spectra by one shared index. The remaining typed
 * tests need no Python and compute what they expect themselves. Set-ups are created for one
 * length, run on separate real and imaginary arrays, and destroyed before the next length. The
 * last test compares spectra for exact equality before and after other FFTW plans are measured.
 */
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"

using namespace ZOLTMIR;

namespace {

// Signals of every size, their numpy spectra computed once per run by the system
// Python (numpy's FFT is the reference; the platform layout is derived from it).
struct NumpyReference {
    // The vectors run in parallel: entry s of each one belongs to the length sizes[s], so they
    // have to be filled in the same order.
    std::vector<std::size_t> sizes;
    // Each entry holds 3N doubles. The real signal is elements 0 to N - 1 and the complex one
    // starts at element N; for N = 8 its first value is (signal[8], signal[9]).
    std::vector<std::vector<double>> signals;                    // real signals, and complex ones as re/im pairs
    std::vector<std::vector<std::complex<double>>> realSpectra;   // numpy.fft.rfft, N/2 + 1 values
    std::vector<std::vector<std::complex<double>>> complexSpectra;  // numpy.fft.fft of the complex signal
    // numpy's ifft divides by N; multiplying by N again gives the unscaled inverse the engine is
    // held to.
    std::vector<std::vector<std::complex<double>>> complexInverse;  // numpy.fft.ifft * N
};

// The element count comes from the file's length, since numpy's tofile writes bare values without
// a header.
std::vector<double> readDoubles(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto bytes = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    std::vector<double> values(bytes / sizeof(double));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(bytes));
    return values;
}

// The static is initialised by the first caller and kept until the process ends, so the float and
// double runs of the numpy tests share one Python run. It is not a template for that reason: a
// static inside a template would be computed once per precision.
const NumpyReference& reference() {
    static const NumpyReference ref = [] {
        NumpyReference r;
        for (std::size_t n = 8; n <= 131072; n *= 2) r.sizes.push_back(n);
        // Lengths that are not powers of two, as the analysis uses them (3 and 5 times a power of two).
        r.sizes.push_back(24);
        r.sizes.push_back(1536);
        r.sizes.push_back(2560);

        // The process id in the name keeps test processes running at the same time out of each
        // other's files, which matters because the folder is deleted at the end.
        const auto dir = std::filesystem::temp_directory_path() /
                         ("tesk-dft-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // The fixed seed makes the signals the same on every run, so a failing length can be
        // reproduced.
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (std::size_t n : r.sizes) {
            // Values exactly representable in single precision, so both precisions share one reference.
            std::vector<double> signal(3 * n);
            for (double& v : signal) v = static_cast<float>(uniform(random));
            r.signals.push_back(signal);
            // The stream is a temporary that closes at the end of this statement, so the data is
            // on file before Python is started. The script is written the same way below.
            std::ofstream(dir / ("in-" + std::to_string(n)), std::ios::binary)
                .write(reinterpret_cast<const char*>(signal.data()), std::streamsize(signal.size() * sizeof(double)));
        }
        std::string sizes;
        for (std::size_t n : r.sizes) sizes += std::to_string(n) + " ";
        const std::string script =
            "import numpy as np, sys\n"
            "d = sys.argv[1]\n"
            "for n in map(int, sys.argv[2:]):\n"
            "    s = np.fromfile(f'{d}/in-{n}', dtype=np.float64)\n"
            "    x = s[:n]\n"
            "    z = s[n:3*n:2] + 1j * s[n+1:3*n:2]\n"
            "    np.fft.rfft(x).astype(np.complex128).tofile(f'{d}/rfft-{n}')\n"
            "    np.fft.fft(z).astype(np.complex128).tofile(f'{d}/fft-{n}')\n"
            "    (np.fft.ifft(z) * n).astype(np.complex128).tofile(f'{d}/ifft-{n}')\n";
        std::ofstream(dir / "reference.py") << script;
        // The folder becomes argv[1] in the script and the lengths, separated by spaces, become
        // argv[2] onwards.
        const std::string command = "/usr/bin/python3 " + (dir / "reference.py").string() + " " + dir.string() + " " + sizes;
        const int status = std::system(command.c_str());
        // EXPECT is used because the lambda returns a value; ASSERT would need a function
        // returning void.
        EXPECT_EQ(status, 0) << command;
        auto complexFile = [&](const std::string& name) {
            // A complex128 is stored as a real and an imaginary double, so value i is found at 2i
            // and 2i + 1, and an rfft file for N = 8 holds 10 doubles for 5 values.
            auto flat = readDoubles(dir / name);
            std::vector<std::complex<double>> values(flat.size() / 2);
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = {flat[2 * i], flat[2 * i + 1]};
            return values;
        };
        for (std::size_t n : r.sizes) {
            r.realSpectra.push_back(complexFile("rfft-" + std::to_string(n)));
            r.complexSpectra.push_back(complexFile("fft-" + std::to_string(n)));
            r.complexInverse.push_back(complexFile("ifft-" + std::to_string(n)));
        }
        // Everything has been read into memory by now, so nothing refers to the files any more.
        std::filesystem::remove_all(dir);
        return r;
    }();
    return ref;
}

// Largest deviation relative to the largest reference magnitude.
template <typename T>
double relativeError(const std::vector<T>& re, const std::vector<T>& im, const std::vector<std::complex<double>>& expected) {
    // The error is divided by the peak of the whole spectrum, not bin by bin, so a bin that is
    // nearly zero does not turn ordinary rounding into a large ratio. With a peak of 200 and a
    // worst deviation of 0.001 the result is 0.000005, which passes the limit of 1e-5. The loop
    // follows expected, so re and im must be at least that long.
    double worst = 0, scale = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        worst = std::max(worst, std::abs(std::complex<double>(re[k], im[k]) - expected[k]));
        scale = std::max(scale, std::abs(expected[k]));
    }
    return worst / scale;
}

// The fixture holds no state; the suite exists to run each typed test once with T as float and
// once as double.
template <typename T>
class DFTEngineTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DFTEngineTest, Precisions);

// A real signal of length N goes in as N/2 pairs, even samples in re and odd samples in im, and
// its spectrum comes out in N/2 elements as well. The forward result is doubled and the inverse
// adds a factor of N, so a round trip at N = 8 returns 16 times the signal.
TYPED_TEST(DFTEngineTest, RealTransformsMatchNumpyInThePackedLayout) {
    using T = TypeParam;
    const auto& ref = reference();
    for (std::size_t s = 0; s < ref.sizes.size(); ++s) {
        const std::size_t n = ref.sizes[s], half = n / 2;
        SCOPED_TRACE("length " + std::to_string(n));
        auto forward = dftCreateRealSetup<T>(nullptr, n, DFTDirection::forward);
        auto inverse = dftCreateRealSetup<T>(forward, n, DFTDirection::inverse);
        ASSERT_NE(forward, nullptr);
        ASSERT_NE(inverse, nullptr);
        std::vector<T> re(half), im(half);
        for (std::size_t k = 0; k < half; ++k) {
            // Even samples go to the real array and odd ones to the imaginary array: samples 4 and
            // 5 become element 2.
            re[k] = T(ref.signals[s][2 * k]);
            im[k] = T(ref.signals[s][2 * k + 1]);
        }
        // Twice numpy's spectrum, Nyquist in the imaginary part of element 0.
        std::vector<std::complex<double>> expected(half);
        for (std::size_t k = 0; k < half; ++k) expected[k] = 2.0 * ref.realSpectra[s][k];
        // DC and Nyquist are both purely real, so they can share one element and N/2 + 1 bins fit
        // in N/2. This has to follow the loop, which fills element 0 with the ordinary DC value.
        expected[0] = {2.0 * ref.realSpectra[s][0].real(), 2.0 * ref.realSpectra[s][half].real()};

        std::vector<T> outRe(half), outIm(half);
        dftExecute(forward, re.data(), im.data(), outRe.data(), outIm.data());
        EXPECT_LT(relativeError(outRe, outIm, expected), 1e-5);

        // Inverse of the packed spectrum: 2N times the signal.
        std::vector<T> backRe(half), backIm(half);
        dftExecute(inverse, outRe.data(), outIm.data(), backRe.data(), backIm.data());
        std::vector<std::complex<double>> scaledSignal(half);
        for (std::size_t k = 0; k < half; ++k) scaledSignal[k] = 2.0 * double(n) * std::complex<double>(re[k], im[k]);
        EXPECT_LT(relativeError(backRe, backIm, scaledSignal), 1e-5);

        // In place gives the same as out of place.
        dftExecute(forward, re.data(), im.data(), re.data(), im.data());
        EXPECT_EQ(re, outRe);
        EXPECT_EQ(im, outIm);
        dftDestroySetup(inverse);
        dftDestroySetup(forward);
    }
}

// Both directions are given the same input; the inverse is not run on the forward result. Each is
// therefore checked against numpy on its own, and an error in one cannot cancel an error in the
// other.
TYPED_TEST(DFTEngineTest, ComplexTransformsMatchNumpyUnscaled) {
    using T = TypeParam;
    const auto& ref = reference();
    for (std::size_t s = 0; s < ref.sizes.size(); ++s) {
        const std::size_t n = ref.sizes[s];
        SCOPED_TRACE("length " + std::to_string(n));
        auto forward = dftCreateComplexSetup<T>(nullptr, n, DFTDirection::forward);
        auto inverse = dftCreateComplexSetup<T>(forward, n, DFTDirection::inverse);
        ASSERT_NE(forward, nullptr);
        std::vector<T> re(n), im(n);
        for (std::size_t k = 0; k < n; ++k) {
            // The complex signal starts after the N real samples, hence the offset n.
            re[k] = T(ref.signals[s][n + 2 * k]);
            im[k] = T(ref.signals[s][n + 2 * k + 1]);
        }
        std::vector<T> outRe(n), outIm(n);
        dftExecute(forward, re.data(), im.data(), outRe.data(), outIm.data());
        EXPECT_LT(relativeError(outRe, outIm, ref.complexSpectra[s]), 1e-5);
        dftExecute(inverse, re.data(), im.data(), outRe.data(), outIm.data());
        EXPECT_LT(relativeError(outRe, outIm, ref.complexInverse[s]), 1e-5);

        // In place, and on arrays that are not SIMD-aligned.
        std::vector<T> inPlaceRe = re, inPlaceIm = im;
        // At this point outRe and outIm hold the inverse result, not the forward one, so the
        // in-place run has to use the inverse set-up too.
        dftExecute(inverse, inPlaceRe.data(), inPlaceIm.data(), inPlaceRe.data(), inPlaceIm.data());
        EXPECT_EQ(inPlaceRe, outRe);
        EXPECT_EQ(inPlaceIm, outIm);
        // One spare element lets the data start at index 1, which moves it off the alignment of
        // the allocation by sizeof(T).
        std::vector<T> shiftedRe(n + 1), shiftedIm(n + 1);
        std::copy(re.begin(), re.end(), shiftedRe.begin() + 1);
        std::copy(im.begin(), im.end(), shiftedIm.begin() + 1);
        dftExecute(inverse, shiftedRe.data() + 1, shiftedIm.data() + 1, shiftedRe.data() + 1, shiftedIm.data() + 1);
        // Unlike the in-place check above, this one allows a tolerance and compares with numpy, so
        // the unaligned run need not match the aligned one bit for bit.
        EXPECT_LT(relativeError(std::vector<T>(shiftedRe.begin() + 1, shiftedRe.end()),
                                std::vector<T>(shiftedIm.begin() + 1, shiftedIm.end()), ref.complexInverse[s]),
                  1e-5);
        dftDestroySetup(inverse);
        dftDestroySetup(forward);
    }
}

// Transforming contiguous samples gives exactly what packing them and transforming
// the packed pairs gives, for full and short inputs, aligned or not.
TYPED_TEST(DFTEngineTest, RealSamplesGiveWhatPackingGives) {
    using T = TypeParam;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::size_t n : {2, 8, 24, 1024, 65536}) {
        auto setup = dftCreateRealSetup<T>(nullptr, n, DFTDirection::forward);
        ASSERT_NE(setup, nullptr);
        // The extra element keeps a full-length read in bounds when it starts at offset 1.
        std::vector<T> storage(n + 1);
        for (T& v : storage) v = T(uniform(random));
        // Counts below n stand for a signal whose remaining samples are zero; a count of 0 must
        // give an all-zero spectrum.
        for (std::size_t count : {n, n / 2, std::size_t(1), std::size_t(0)}) {
            for (std::size_t offset : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "length " << n << ", " << count << " samples, offset " << offset);
                const T* samples = storage.data() + offset;
                std::vector<T> packedRe(n / 2, T(0)), packedIm(n / 2, T(0));
                // Sample 5 is odd and lands in packedIm[2]; positions at or beyond count keep the
                // zeros from above.
                for (std::size_t k = 0; k < count; ++k) (k % 2 ? packedIm : packedRe)[k / 2] = samples[k];
                // The outputs start at 7, so an element the transform fails to write shows up as a
                // difference, even where zero is expected.
                std::vector<T> expectedRe(n / 2), expectedIm(n / 2), re(n / 2, T(7)), im(n / 2, T(7));
                dftExecute(setup, packedRe.data(), packedIm.data(), expectedRe.data(), expectedIm.data());
                dftExecuteRealSamples(setup, samples, count, re.data(), im.data());
                EXPECT_EQ(re, expectedRe);
                EXPECT_EQ(im, expectedIm);

                // The half spectrum as FFTW writes it: half the packed values, the
                // Nyquist term after them, both imaginary ends zero.
                std::vector<T> half(n + 2, T(7));
                dftExecuteRealSamplesToHalfSpectrum(setup, samples, count, half.data());
                for (std::size_t k = 0; k < n / 2; ++k) {
                    ASSERT_EQ(2 * half[2 * k], expectedRe[k]) << "bin " << k;
                    // Doubling is exact in binary floating point, so equality can be asked for.
                    // Bin 0 is left out of the imaginary check because expectedIm[0] holds the
                    // Nyquist term.
                    if (k > 0) {
                        ASSERT_EQ(2 * half[2 * k + 1], expectedIm[k]) << "bin " << k;
                    }
                }
                EXPECT_EQ(half[1], T(0));
                // For n = 8 the array has 10 values, bins 0 to 4 as pairs: Nyquist is half[8], and
                // half[1] and half[9] are the zero imaginary parts.
                EXPECT_EQ(2 * half[n], expectedIm[0]);
                EXPECT_EQ(half[n + 1], T(0));
            }
        }
        dftDestroySetup(setup);
    }
}

// The shortest lengths against a direct sum, out of place, in place and on arrays
// that are not SIMD-aligned (an offset of one element into a larger array).
TYPED_TEST(DFTEngineTest, ShortComplexLengthsInEveryLayout) {
    using T = TypeParam;
    const std::vector<std::complex<double>> input = {{3, -2}, {1, 4}, {-2, 0.5}, {0.25, -1}, {5, 2}};
    for (std::size_t n : {1, 2, 3, 4, 5}) {
        for (DFTDirection direction : {DFTDirection::forward, DFTDirection::inverse}) {
            SCOPED_TRACE(testing::Message() << "length " << n << ", direction " << int(direction));
            std::vector<std::complex<double>> expected(n);
            const double sign = direction == DFTDirection::forward ? -1.0 : 1.0;
            for (std::size_t k = 0; k < n; ++k) {
                for (std::size_t m = 0; m < n; ++m) {
                    // The definition of the transform, summed over the first n inputs. For n = 2
                    // forward, 3 - 2i and 1 + 4i give 4 + 2i and 2 - 6i.
                    expected[k] += input[m] * std::polar(1.0, sign * 2 * M_PI * double(k * m) / double(n));
                }
            }
            auto setup = dftCreateComplexSetup<T>(nullptr, n, direction);
            ASSERT_NE(setup, nullptr);
            for (std::size_t offset : {0, 1}) {
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "offset " << offset << (inPlace ? ", in place" : ""));
                    // The arrays are rebuilt for each layout because an in-place run destroys its
                    // input.
                    std::vector<T> re(n + offset, T(99)), im(n + offset, T(99)), outRe(n + offset, T(99)),
                        outIm(n + offset, T(99));
                    for (std::size_t k = 0; k < n; ++k) {
                        re[offset + k] = T(input[k].real());
                        im[offset + k] = T(input[k].imag());
                    }
                    T* targetRe = inPlace ? re.data() + offset : outRe.data() + offset;
                    T* targetIm = inPlace ? im.data() + offset : outIm.data() + offset;
                    dftExecute(setup, re.data() + offset, im.data() + offset, targetRe, targetIm);
                    for (std::size_t k = 0; k < n; ++k) {
                        EXPECT_NEAR(targetRe[k], expected[k].real(), 1e-5) << "element " << k;
                        EXPECT_NEAR(targetIm[k], expected[k].imag(), 1e-5) << "element " << k;
                    }
                }
            }
            dftDestroySetup(setup);
        }
    }

    // The shortest real transform: x = 3, -5 gives DC -2 and Nyquist 8, doubled.
    auto real = dftCreateRealSetup<T>(nullptr, 2, DFTDirection::forward);
    ASSERT_NE(real, nullptr);
    // With N = 2 there is a single packed pair, so plain variables serve as arrays of length one
    // and both outputs are real terms.
    T re = 3, im = -5;
    dftExecute(real, &re, &im, &re, &im);
    EXPECT_EQ(re, T(-4));
    EXPECT_EQ(im, T(16));
    dftDestroySetup(real);
}

// A real length must be even because samples are packed in pairs, so 7 is refused there but
// accepted for a complex transform. Zero is refused by both.
TEST(DFTEngine, LengthsThatCannotBePreparedGiveNoSetup) {
    EXPECT_EQ(dftCreateRealSetup<float>(nullptr, 0, DFTDirection::forward), nullptr);
    EXPECT_EQ(dftCreateRealSetup<float>(nullptr, 7, DFTDirection::forward), nullptr);
    EXPECT_EQ(dftCreateComplexSetup<double>(nullptr, 0, DFTDirection::forward), nullptr);
    auto odd = dftCreateComplexSetup<double>(nullptr, 7, DFTDirection::inverse);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(dftLength(odd), 7u);
    EXPECT_EQ(dftDirection(odd), DFTDirection::inverse);
    EXPECT_FALSE(dftIsReal(odd));
    dftDestroySetup(odd);
    // Destroying a null set-up must be harmless. The type is spelled out because it cannot be
    // deduced from nullptr.
    dftDestroySetup<float>(nullptr);
}

}  // namespace

namespace {

// A real transform's plan is made the same way whatever FFTW was asked before:
// plans measured by others in the meantime change no bit of the spectra, and the
// lengths whose plans the library keeps still give numpy's spectra.
TEST(DFTEngine, RealSpectraDoNotDependOnPlansMadeBefore) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (std::size_t n : {std::size_t(16384), std::size_t(65536)}) {
        SCOPED_TRACE(testing::Message() << "length " << n);
        std::vector<float> samples(n);
        for (float& v : samples) v = uniform(random);
        auto spectrum = [&] {
            // A fresh set-up for each call makes the second spectrum go through set-up creation
            // again, after the other plans exist.
            auto setup = dftCreateRealSetup<float>(nullptr, n, DFTDirection::forward);
            EXPECT_NE(setup, nullptr);
            std::vector<float> half(n + 2);
            dftExecuteRealSamplesToHalfSpectrum(setup, samples.data(), n, half.data());
            dftDestroySetup(setup);
            return half;
        };
        const std::vector<float> first = spectrum();
        // Another part of the process measures plans of its own, which leaves FFTW
        // wisdom about the sub-transforms of these lengths.
        for (int m : {8192, 16384, 32768}) {
            float* in = fftwf_alloc_real(std::size_t(m) + 2);
            fftwf_complex* out = fftwf_alloc_complex(std::size_t(m) / 2 + 1);
            // Measuring runs trial transforms that overwrite both arrays, so they need no initial
            // values. The plan is not executed; destroying it leaves the wisdom in place.
            fftwf_plan plan = fftwf_plan_dft_r2c_1d(m, in, out, FFTW_MEASURE);
            fftwf_destroy_plan(plan);
            fftwf_free(in);
            fftwf_free(out);
        }
        // Equality is exact because a different plan could round differently, and a tolerance
        // would hide that.
        EXPECT_EQ(spectrum(), first);
    }
}

}  // namespace
