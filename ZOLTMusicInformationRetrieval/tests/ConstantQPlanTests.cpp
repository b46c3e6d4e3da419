/*
 * Tests the constant-Q plan: the sizes it derives, its sparse kernel, its frame counts and the
 * frames it computes. A plan turns sample rate, frequency range and bins per octave into an FFT
 * size and a kernel with one band of spectral values per bin; transform() then windows a block,
 * takes its spectrum and weighs it with each band. Frames are checked against single-block
 * transforms, which must agree exactly, and against a slow time-domain reference, which may differ
 * by what the kernel's threshold cuts away. Kernels are shared between plans of one geometry, so
 * some tests compare addresses and not only values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <thread>
#include <random>
#include <vector>

#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"

using namespace ZOLTMIR;

namespace {

constexpr double kA0 = 27.5;
constexpr double kC8 = 4186.009044809578;

// The phase is worked out in double from the sample index, so no error builds up along a long
// signal; only the result is narrowed to float.
Vector<float> sine(std::int64_t count, double frequency, double sampleRate, double amplitude = 1.0) {
    return Vector<float>(count, [&](std::ptrdiff_t n) {
        return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / sampleRate));
    });
}

Vector<float> noise(std::int64_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    return Vector<float>(count, [&](std::ptrdiff_t) { return uniform(generator); });
}

// Transforms one block on its own and gives the reference row for tests of longer signals. The
// output must hold exactly one value per bin, and the working set is built from the plan's own
// sizes because it carries the scratch space of the transform.
std::vector<float> frameOf(const FastConstantQPlan& plan, const Vector<float>& block) {
    FastConstantQPlan::WorkingSet workingSet(plan.fftSize(), plan.binsPerOctave(), plan.binCount(), 0);
    std::vector<float> out(static_cast<std::size_t>(plan.binCount()));
    plan.transform(block, workingSet, out);
    return out;
}

std::vector<float> rowOf(const Matrix<float>& m, std::int64_t i) {
    std::vector<float> row;
    for (std::int64_t j = 0; j < m.columns(); ++j) row.push_back(m(i, j));
    return row;
}

}  // namespace

// The first row traced: at 24 bins per octave Q = 1 / (2^(1/24) - 1) = 34.13. An offset of 1 puts
// bin 0 one step below 27.5 Hz, at 26.72 Hz, so the longest window is 44100 x 34.13 / 26.72, about
// 56,331 samples. The FFT is the next power of two, 65,536.
TEST(ConstantQPlan, DerivedSizesFollowTheParameters) {
    struct Case {
        std::int64_t sampleRate, binsPerOctave;
        double minFrequency, maxFrequency;
        std::int64_t binCount, offset, longestWindow, fftSize;
    };
    const Case cases[] = {
        {44100, 24, kA0, kC8, 174, 1, 56331, 65536},
        {48000, 24, kA0, kC8, 174, 1, 61313, 65536},
        {44100, 36, kA0, 4186.01, 261, 1, 84092, 131072},
        {22050, 36, kA0, 4186.01, 261, 1, 42046, 65536},
        {44100, 12, 440, 880, 12, 0, 1686, 2048},
        {44100, 60, 29.13523509488062, kC8, 430, 2, 133312, 262144},
        {22050, 24, kA0, kC8, 174, 1, 28166, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, B = " << c.binsPerOctave);
        auto d = FastConstantQDimensions::compute(c.sampleRate, c.minFrequency, c.maxFrequency, c.binsPerOctave);
        EXPECT_EQ(d.binCount, c.binCount);
        EXPECT_EQ(d.lowestBinOffset, c.offset);
        EXPECT_EQ(d.longestWindowLength, c.longestWindow);
        EXPECT_EQ(d.fftSize, c.fftSize);
    }
}

TEST(ConstantQPlan, KernelRowsAreBandsAroundTheirCentreFrequencies) {
    // The longest window here is 1686 samples, yet the plan reports 2048 as its maximum window
    // length: frames are taken at the FFT size, not at the length of the lowest bin's window.
    FastConstantQPlan plan(44100, 4096, 128, 69, 440, 880, 12, 2);
    EXPECT_EQ(plan.binCount(), 12);
    EXPECT_EQ(plan.fftSize(), 2048);
    EXPECT_EQ(plan.maximumWindowLength(), 2048);
    EXPECT_EQ(plan.minMIDINote(), 69);
    EXPECT_EQ(plan.blockLength(), 4096);
    EXPECT_EQ(plan.skipLength(), 128);

    const auto& rows = plan.kernel().rowEntries();
    ASSERT_EQ(rows.size(), 12u);
    // The kernel covers only half of the 2048 FFT bins, the positive frequencies.
    EXPECT_EQ(plan.kernel().columns(), 1024);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& row = rows[k];
        EXPECT_EQ(row.vector.count(), row.indices.count());
        ASSERT_GT(row.indices.count(), 0);
        EXPECT_GE(row.indices.lowerBound, 0);
        // The upper bound is exclusive, so it may equal the column count.
        EXPECT_LE(row.indices.upperBound, 1024);
        // The row's peak sits on the bin's centre frequency; B = 12 puts bin 0 on 440 Hz.
        std::int64_t peakAt = 0;
        float peak = 0;
        for (std::int64_t j = 0; j < row.vector.count(); ++j) {
            auto v = row.vector[j];
            float magnitude = std::hypot(v.real, v.imag);
            // Positions in a row count from the start of its band; adding the lower bound turns
            // them into spectral bins.
            if (magnitude > peak) peak = magnitude, peakAt = j + row.indices.lowerBound;
        }
        // Converts hertz to FFT bins: bin 0 gives 440 x 2048 / 44100 = 20.4, so the peak has to
        // fall on a whole bin within 1 of that.
        const double centre = 440 * std::pow(2.0, double(k) / 12) * 2048 / 44100;
        EXPECT_NEAR(double(peakAt), centre, 1.0);
        // A Hamming window averages 0.54 and the kernel is divided by its length, so a row can
        // hardly exceed 0.54. When the centre frequency falls between two FFT bins the highest
        // sample is a little lower, which the lower limit allows for.
        EXPECT_LT(peak, 0.55f);
        EXPECT_GT(peak, 0.4f);
        // The ends of the band are above the threshold.
        for (std::int64_t j : {std::int64_t(0), row.vector.count() - 1}) {
            auto v = row.vector[j];
            EXPECT_GT(v.real * v.real + v.imag * v.imag, 2.916e-05f);
        }
    }
}

TEST(ConstantQPlan, EqualFrequenciesGiveNoBins) {
    // An empty frequency range is valid and gives an empty kernel. Frames are still counted by the
    // hop, 300 / 128 + 1 = 3, and the transform has to accept a matrix with rows but no columns.
    FastConstantQPlan plan(44100, 0, 128, 0, 440, 440, 12, 1);
    EXPECT_EQ(plan.binCount(), 0);
    EXPECT_TRUE(plan.kernel().rowEntries().empty());
    Matrix<float> out = Matrix<float>::zeros(plan.outputFrameCount(noise(300, 1), 0, 0), 0);
    plan.transform(noise(300, 1), 0, 0, out);
    EXPECT_EQ(out.rows(), 3);
}

// make() reports bad parameters as errors, whereas the constructor stops the process, as the death
// test at the end shows. Each case spoils one parameter of a valid set, and the code tells a bad
// sample rate from all other faults.
TEST(ConstantQPlan, CheckedConstructionRejectsParametersFromOutside) {
    using Code = ConstantQTransformErrorCode;
    struct Case {
        std::int64_t sampleRate;
        double minFrequency, maxFrequency;
        std::int64_t binsPerOctave, skipLength, poolSize;
        Code code;
    };
    // NaN needs a case of its own: every ordering comparison with it is false, so a check written
    // as "reject if at most 0" would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0, 440, 880, 12, 128, 1, Code::unsupportedSampleRate},
        {7999, 440, 880, 12, 128, 1, Code::unsupportedSampleRate},
        {384001, 440, 880, 12, 128, 1, Code::unsupportedSampleRate},
        {-44100, 440, 880, 12, 128, 1, Code::unsupportedSampleRate},
        {INT64_MAX, 440, 880, 12, 128, 1, Code::unsupportedSampleRate},
        {44100, 0, 880, 12, 128, 1, Code::invalidParameters},
        {44100, nan, 880, 12, 128, 1, Code::invalidParameters},
        {44100, 880, 440, 12, 128, 1, Code::invalidParameters},
        {44100, 440, 30000, 12, 128, 1, Code::invalidParameters},
        {44100, 440, 880, 0, 128, 1, Code::invalidParameters},
        {44100, 440, 880, 12, 0, 1, Code::invalidParameters},
        {44100, 440, 880, 12, 128, 0, Code::invalidParameters},
        {384000, 0.5, 880, 12, 128, 1, Code::invalidParameters},  // a window of millions of samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.minFrequency << " to " << c.maxFrequency);
        auto plan = FastConstantQPlan::make(c.sampleRate, 0, c.skipLength, 0, c.minFrequency, c.maxFrequency,
                                            c.binsPerOctave, c.poolSize);
        ASSERT_FALSE(plan.ok());
        EXPECT_EQ(plan.error().domain, ConstantQTransformErrorDomain);
        EXPECT_EQ(plan.error().code, static_cast<std::int64_t>(c.code));
    }
    // Both ends of the accepted range belong to it; 7999 and 384,001 above are the nearest values
    // outside.
    for (std::int64_t rate : {std::int64_t(8000), std::int64_t(384000)}) {
        auto plan = FastConstantQPlan::make(rate, 0, 128, 0, 440, 880, 12, 1);
        ASSERT_TRUE(plan.ok()) << plan.error().debugDescription();
        EXPECT_EQ(plan->binCount(), 12);
    }
}

TEST(ConstantQPlan, SineOf440HzPeaksInItsBin) {
    FastConstantQPlan plan(44100, 65536, 128, 21, kA0, kC8, 24, 1);
    // 440 Hz lies four octaves (96 bins) above 27.5 Hz, which is bin 1 at B = 24.
    auto frame = frameOf(plan, sine(plan.fftSize(), 440, 44100));
    ASSERT_EQ(frame.size(), 174u);
    auto peak = std::max_element(frame.begin(), frame.end()) - frame.begin();
    EXPECT_EQ(peak, 97);
    // Bins 96 and 98 are left out on purpose. A window of Q periods resolves just one bin spacing,
    // and the main lobe of a Hamming window reaches two such units to each side, so direct
    // neighbours still respond strongly while bins two away lie near its edge.
    EXPECT_GT(frame[97], 10 * frame[95]);
    EXPECT_GT(frame[97], 10 * frame[99]);
}

TEST(ConstantQPlan, FrameCountsFollowTheHop) {
    FastConstantQPlan plan(44100, 0, 128, 0, 440, 880, 12, 1);
    struct Case {
        std::int64_t samples, left, right, frames;
    };
    // The counts follow (samples - left - right) / 128 + 1, with the division truncating towards
    // zero and negative results raised to 0. So 1000 gives 7 + 1 = 8; 1023 with 1024 of padding
    // gives -1 / 128 = 0, plus 1, hence 1; 896 gives -1 + 1 = 0. A frame that starts exactly at
    // the end counts too, which is why 128 samples give 2.
    for (auto c : {Case{1000, 0, 0, 8}, {128, 0, 0, 2}, {127, 0, 0, 1}, {0, 0, 0, 1}, {2024, 512, 512, 8},
                   {1023, 512, 512, 1}, {896, 512, 512, 0}, {0, 512, 512, 0}, {100, 5000, 0, 0}}) {
        EXPECT_EQ(plan.outputFrameCount(Vector<float>::zeros(c.samples), c.left, c.right), c.frames)
            << c.samples << " samples, paddings " << c.left << " and " << c.right;
    }
    // A signal shorter than its paddings writes nothing.
    Matrix<float> untouched(2, 12, -1.0f);
    plan.transform(Vector<float>::zeros(100), 5000, 0, untouched);
    EXPECT_EQ(rowOf(untouched, 1), std::vector<float>(12, -1.0f));
}

TEST(ConstantQPlan, FramesLandInTheirRowsAndMatchSingleBlocks) {
    FastConstantQPlan plan(44100, 0, 1000, 0, 440, 880, 12, 3);
    ASSERT_EQ(plan.fftSize(), 2048);
    Vector<float> signal = noise(3000, 7);
    ASSERT_EQ(plan.outputFrameCount(signal, 0, 0), 4);

    // Two rows more than the four frames, filled with a marker, show that the transform leaves
    // surplus rows alone.
    Matrix<float> out(6, 12, -1.0f);
    Matrix<float> before = out;  // shares the storage until the transform writes
    plan.transform(signal, 0, 0, out);
    // The write must detach the storage first, or it would show through in the copy.
    EXPECT_EQ(before(0, 0), -1.0f);

    struct Frame {
        std::int64_t start, end;
    };
    // Each frame takes up to 2048 samples from its start. The second would end at 3048 and is cut
    // at 3000; the fourth starts at the very end and is empty.
    const Frame frames[] = {{0, 2048}, {1000, 3000}, {2000, 3000}, {3000, 3000}};
    for (std::int64_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Vector<float> block(signal[IndexRange(frames[i].start, frames[i].end)]);
        EXPECT_EQ(rowOf(out, i), frameOf(plan, block));
    }
    // An empty block still owns a row and must overwrite the marker with zeros.
    EXPECT_EQ(rowOf(out, 3), std::vector<float>(12, 0.0f));
    EXPECT_EQ(rowOf(out, 4), std::vector<float>(12, -1.0f));
    EXPECT_EQ(rowOf(out, 5), std::vector<float>(12, -1.0f));
}

TEST(ConstantQPlan, PoolSizeDoesNotChangeTheOutput) {
    FastConstantQPlan one(22050, 0, 128, 0, 220, 3520, 24, 1);
    // Same plan apart from the pool, so 313 frames are spread over up to sixteen working sets.
    // Values must match exactly, not nearly, since each frame is computed independently of the
    // others.
    FastConstantQPlan sixteen(22050, 0, 128, 0, 220, 3520, 24, 16);
    Vector<float> signal = noise(40000, 3);
    const std::int64_t frames = one.outputFrameCount(signal, 0, 0);
    Matrix<float> a = Matrix<float>::zeros(frames, one.binCount());
    Matrix<float> b = Matrix<float>::zeros(frames, sixteen.binCount());
    one.transform(signal, 0, 0, a);
    sixteen.transform(signal, 0, 0, b);
    EXPECT_EQ(a.flattened(), b.flattened());
    // Two matrices of zeros would also be equal; this rules that out.
    EXPECT_GT(a.flattened().max(), 0.0f);
}

// Plans of one geometry share one kernel, whatever their hop, block length,
// lowest note or pool, also when built at once on several threads; another
// geometry has its own; a kernel designed afresh gives the same frames.
TEST(ConstantQPlan, KernelsAreDesignedOncePerGeometry) {
    // Kept kernels outlive the plans of earlier tests, so the store is emptied first to start from
    // a known state.
    FastConstantQPlan::forgetKeptKernels();
    FastConstantQPlan first(22050, 0, 128, 0, 220, 3520, 24, 1);
    FastConstantQPlan sameGeometry(22050, 4096, 512, 45, 220, 3520, 24, 3);
    EXPECT_EQ(&first.kernel(), &sameGeometry.kernel());
    // Each plan changes one parameter of the geometry: bins per octave, sample rate, lowest and
    // highest frequency. The list keeps all four alive during the loop, and an address can only
    // stand for a separate kernel while its owner lives.
    for (const auto& other : {FastConstantQPlan(22050, 0, 128, 0, 220, 3520, 36, 1),
                              FastConstantQPlan(44100, 0, 128, 0, 220, 3520, 24, 1),
                              FastConstantQPlan(22050, 0, 128, 0, 110, 3520, 24, 1),
                              FastConstantQPlan(22050, 0, 128, 0, 220, 1760, 24, 1)}) {
        EXPECT_NE(&first.kernel(), &other.kernel());
    }

    // The vector has its full size before a thread starts, so the references to its elements stay
    // valid, and each thread fills its own element. The inner scope joins them all before the
    // results are read.
    std::vector<std::optional<FastConstantQPlan>> built(8);
    {
        std::vector<std::thread> threads;
        for (auto& plan : built) threads.emplace_back([&plan] { plan.emplace(11025, 0, 256, 0, 65.4, 2093, 36, 1); });
        for (auto& thread : threads) thread.join();
    }
    for (const auto& plan : built) EXPECT_EQ(&plan->kernel(), &built[0]->kernel());

    // Forgetting drops the kept entry but not a kernel in use: the first plan still transforms
    // with its own further down. Because that kernel stays alive, the new one cannot land at the
    // same address.
    FastConstantQPlan::forgetKeptKernels();
    FastConstantQPlan afresh(22050, 0, 128, 0, 220, 3520, 24, 1);
    EXPECT_NE(&afresh.kernel(), &first.kernel());
    const Vector<float> signal = noise(20000, 5);
    const std::int64_t frames = first.outputFrameCount(signal, 0, 0);
    Matrix<float> a = Matrix<float>::zeros(frames, first.binCount());
    Matrix<float> b = Matrix<float>::zeros(frames, afresh.binCount());
    first.transform(signal, 0, 0, a);
    afresh.transform(signal, 0, 0, b);
    EXPECT_EQ(a.flattened(), b.flattened());
}

// The time-domain definition, in double precision: the Hamming-windowed frame
// against the conjugate of each bin's windowed exponential, centred on fftSize / 2.
// The fast transform's packed spectrum holds twice the positive half of the
// spectrum, hence the factor 2.
std::vector<double> directConstantQ(const FastConstantQPlan& plan, const Vector<float>& block) {
    const std::int64_t n = plan.fftSize();
    const std::int64_t length = block.count();
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t m = 0; m < length; ++m) {
        // The window spans the block's own length, not the FFT size, so a short block is tapered
        // to its real end and then followed by zeros.
        const double hamming = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(m) / double(length));
        y[m] = double(block[m]) * hamming;
    }
    const auto d = FastConstantQDimensions::compute(plan.sampleRate(), plan.minFrequency(), plan.maxFrequency(),
                                                    plan.binsPerOctave());
    const double r = std::exp2(1.0 / double(plan.binsPerOctave()));
    std::vector<double> out;
    for (std::int64_t k = 0; k < plan.binCount(); ++k) {
        // With an offset of 1, bin 0 lies one step below the minimum frequency and bin 1 lies on
        // it.
        const double frequency = plan.minFrequency() * std::pow(r, double(k - d.lowestBinOffset));
        const double exactLength = double(plan.sampleRate()) * d.Q / frequency;
        // Only the number of samples is rounded. Phase and scale keep the exact length, so the bin
        // stays on its exact frequency.
        const std::int64_t window = std::lrint(exactLength);
        const std::int64_t h = window / 2;
        std::complex<double> sum = 0;
        for (std::int64_t i = 0; i < window; ++i) {
            const double hamming = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(window));
            const double theta = 2 * std::numbers::pi * d.Q * double(i - h) / exactLength;
            const std::complex<double> kernel = hamming / exactLength * std::polar(1.0, theta);
            // Puts the middle of the kernel window on the middle of the FFT frame. With n = 2048
            // and a window of 1686, h is 843 and samples 181 to 1866 are read; as no window is
            // longer than the FFT, the index stays in range.
            sum += std::conj(kernel) * y[static_cast<std::size_t>(i + n / 2 - h)];
        }
        out.push_back(2 * std::abs(sum));
    }
    return out;
}

// Sum of |Y_j| over the whole spectrum of the windowed frame, by a plain DFT.
double spectrumMagnitudeSum(const Vector<float>& block, std::int64_t n) {
    const std::int64_t length = block.count();
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t m = 0; m < length; ++m)
        y[m] = double(block[m]) * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(m) / double(length)));
    std::vector<std::complex<double>> twiddle;
    // One turn of the unit circle is tabulated once. The exponential depends on j x m only modulo
    // n, so the remainder picks the entry and no sine or cosine is needed in the inner loop.
    for (std::int64_t k = 0; k < n; ++k) twiddle.push_back(std::polar(1.0, -2 * std::numbers::pi * double(k) / double(n)));
    double total = 0;
    for (std::int64_t j = 0; j < n; ++j) {
        std::complex<double> value = 0;
        for (std::int64_t m = 0; m < length; ++m) value += y[m] * twiddle[static_cast<std::size_t>(j * m % n)];
        total += std::abs(value);
    }
    return total;
}

TEST(ConstantQPlan, AgreesWithTheDirectTransformWithinTheKernelThreshold) {
    struct Case {
        std::int64_t sampleRate, binsPerOctave;
        double minFrequency, maxFrequency;
    };
    for (const Case& c : {Case{44100, 12, 440, 880}, Case{22050, 24, 220, 3520}}) {
        FastConstantQPlan plan(c.sampleRate, 0, 128, 0, c.minFrequency, c.maxFrequency, c.binsPerOctave, 1);
        // Tones on, between and outside the bins, and some noise.
        Vector<float> signal = noise(plan.fftSize(), 11);
        signal %= 0.002f;
        // For the 440 to 880 Hz plan these are 440, 602.8, 712.8 and 1232 Hz. The last lies above
        // the top bin, so leakage from outside the range is covered too.
        for (double f : {c.minFrequency, c.minFrequency * 1.37, c.maxFrequency * 0.81, c.maxFrequency * 1.4}) {
            signal += sine(plan.fftSize(), f, double(c.sampleRate), 0.3);
        }
        // A full-length frame and a short one, as at the end of a signal.
        for (std::int64_t length : {plan.fftSize(), plan.fftSize() * 5 / 8}) {
            SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, B = " << c.binsPerOctave << ", " << length);
            Vector<float> block(signal[IndexRange(0, length)]);
            auto fast = frameOf(plan, block);
            auto direct = directConstantQ(plan, block);
            // Every kernel value cut from a row is at most sqrt(threshold) = 0.0054 in
            // magnitude, so the cut changes a bin by at most 2 x 0.0054 x sum |Y_j| / N;
            // single precision adds its own rounding on top.
            const double peak = *std::max_element(direct.begin(), direct.end());
            const double bound = 2 * 0.0054 * spectrumMagnitudeSum(block, plan.fftSize()) / double(plan.fftSize()) +
                                 1e-4 * peak;
            double worst = 0;
            for (std::size_t k = 0; k < fast.size(); ++k) worst = std::max(worst, std::abs(fast[k] - direct[k]));
            // This bound follows from the threshold and the actual spectrum; the one below it is
            // relative to the peak and catches errors that a generous sum would hide.
            EXPECT_LE(worst, bound) << "peak " << peak;
            // Cut values are below a hundredth of a row's peak, so each tone moves a bin
            // by about a hundredth of its own response; with four tones, a few hundredths.
            EXPECT_LE(worst, 0.03 * peak) << "bound " << bound;
        }
    }
}

TEST(ConstantQPlanDeathTest, BrokenContractsStopTheProcess) {
    // The threadsafe style runs the test binary anew for each death statement, so threads already
    // started in this process do not disturb the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Building the plan inside the death statement keeps it in the child process. It has a
    // 2048-point FFT and 12 bins, so 2049 samples are one too many and 11 columns one too few; ten
    // rows are enough for the eight frames of 1000 samples.
    auto plan = [] { return FastConstantQPlan(44100, 0, 128, 0, 440, 880, 12, 1); };
    // A block longer than the FFT.
    EXPECT_DEATH(frameOf(plan(), Vector<float>::zeros(2049)), "longer than the FFT");
    // An output matrix of the wrong shape.
    EXPECT_DEATH(
        {
            Matrix<float> narrow = Matrix<float>::zeros(10, 11);
            plan().transform(Vector<float>::zeros(1000), 0, 0, narrow);
        },
        "assertion failed");
    // Parameters that give no plan: no working set, a minimum frequency of 0, more bins
    // than the FFT has spectral bins.
    EXPECT_DEATH(FastConstantQPlan(44100, 0, 128, 0, 440, 880, 12, 0), "working set");
    EXPECT_DEATH(FastConstantQPlan(44100, 0, 128, 0, 0, 880, 12, 1), "");
    // Two decades are 12 x log2(100) = 79.7, so about 80 bins, while the longest window is only 45
    // samples. That gives a 64-point FFT with 32 spectral bins, fewer than the constant-Q bins.
    EXPECT_DEATH(FastConstantQPlan(8000, 0, 128, 0, 3000, 300000, 12, 1), "more constant-Q bins");
}
