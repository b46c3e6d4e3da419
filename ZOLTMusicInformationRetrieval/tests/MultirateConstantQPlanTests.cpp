#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/MultirateConstantQPlan.h"

using namespace ZOLTMIR;

namespace {

// The spectrogram's geometry: A4 = 440 Hz, MIDI 22 to 108, 60 bins an octave, a
// frame every 128 samples at 11025 Hz.
constexpr std::int64_t kRate = 11025;
constexpr std::int64_t kSkip = 128;
const double kLowest = 440.0 * std::exp2((22 - 69) / 12.0);
const double kHighest = 440.0 * std::exp2((108 - 69) / 12.0);

const FastConstantQPlan& fastPlan() {
    static const FastConstantQPlan plan(kRate, 65536, kSkip, 22, kLowest, kHighest, 60, 16);
    return plan;
}

const MultirateConstantQPlan& multiratePlan() {
    static const MultirateConstantQPlan plan = *MultirateConstantQPlan::make(kRate, 65536, kSkip, 22, kLowest,
                                                                             kHighest, 60, 16);
    return plan;
}

// Frames as the spectrogram lays them out: half a window of context each side.
constexpr std::int64_t kFrames = 24;
std::int64_t half() { return fastPlan().maximumWindowLength() / 2; }
std::int64_t inputLength() { return 2 * half() + (kFrames - 1) * kSkip; }
// The input sample frame i is centred on.
std::int64_t centreOf(std::int64_t frame) { return half() + frame * kSkip; }

Matrix<float> transformed(const auto& plan, const Vector<float>& input) {
    Matrix<float> out = Matrix<float>::zeros(plan.outputFrameCount(input, half(), half()), plan.binCount());
    plan.transform(input, half(), half(), out);
    return out;
}

struct Signal {
    std::string name;
    Vector<float> samples;
};

Vector<float> tones(const std::vector<std::int64_t>& bins, double amplitude) {
    std::vector<double> frequencies;
    for (std::int64_t bin : bins) frequencies.push_back(fastPlan().binFrequency(bin));
    return Vector<float>(inputLength(), [&](std::ptrdiff_t n) {
        double value = 0;
        for (double f : frequencies) value += amplitude * std::sin(2 * std::numbers::pi * f * double(n) / double(kRate) + 0.3);
        return static_cast<float>(value);
    });
}

std::vector<Signal> signals() {
    std::vector<Signal> all;
    // Bins at the ends of every octave of rates, the lowest, and the top ones near
    // the Nyquist frequency.
    for (std::int64_t bin : {0, 9, 10, 25, 55, 70, 115, 130, 175, 190, 235, 250, 295, 310, 355, 369, 370, 400, 428, 429}) {
        all.push_back({"sine at bin " + std::to_string(bin), tones({bin}, 0.5)});
    }
    Vector<float> chord = tones({237}, 0.4);
    chord += tones({262}, 0.25);
    all.push_back({"two-note chord", chord});
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    all.push_back({"white noise", Vector<float>(inputLength(), [&](std::ptrdiff_t) { return uniform(generator); })});
    Vector<float> click = Vector<float>::zeros(inputLength());
    click[centreOf(10)] = 1.0f;
    all.push_back({"click", click});
    return all;
}

std::int64_t loudest(const Matrix<float>& m, std::int64_t row) {
    std::int64_t best = 0;
    for (std::int64_t k = 1; k < m.columns(); ++k) {
        if (m(row, k) > m(row, best)) best = k;
    }
    return best;
}

double decibels(double magnitude) { return 20 * std::log10(magnitude); }

// 2 |sum x(t) H(t) conj(a(t))| straight from the samples: the fast plan's atom of
// the bin (a Hamming window of the bin's length over its exponential, divided by
// the length) times its frame window H, at frame centre `centre`.
double directBin(const Vector<float>& x, std::int64_t centre, std::int64_t k) {
    const auto& fast = fastPlan();
    const double Q = 1.0 / (std::exp2(1.0 / 60.0) - 1.0);
    const double exactLength = double(kRate) * Q / fast.binFrequency(k);
    const std::int64_t length = std::lrint(exactLength);
    const std::int64_t h = length / 2;
    const double F = double(fast.fftSize());
    double re = 0, im = 0;
    for (std::int64_t w = 0; w < length; ++w) {
        const std::int64_t t = w - h;
        const double v = x[centre + t] * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(w) / double(length))) *
                         (0.54 + 0.46 * std::cos(2 * std::numbers::pi * double(t) / F)) / exactLength;
        const double angle = 2 * std::numbers::pi * Q * double(t) / exactLength;
        re += v * std::cos(angle);
        im -= v * std::sin(angle);
    }
    return 2 * std::hypot(re, im);
}

}  // namespace

// The cascade's filter: flat where the bins are computed, and the aliases it lets
// through far below the quietest value the spectrogram shows (about 90 dB under a
// full-scale tone).
TEST(MultirateConstantQPlan, HalfBandFilterStopsAliases) {
    const double attenuation = MultirateConstantQPlan::halfBandStopbandAttenuation();
    std::printf("half-band stopband: %.1f dB\n", attenuation);
    EXPECT_GE(attenuation, 110.0);
    const auto& taps = MultirateConstantQPlan::halfBandTaps();
    double sum = 0.5;
    for (double tap : taps) sum += 2 * tap;
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(MultirateConstantQPlan, SharesTheFastPlansBinsAndFrames) {
    const auto& fast = fastPlan();
    const auto& plan = multiratePlan();
    EXPECT_EQ(plan.binCount(), 430);
    EXPECT_EQ(plan.binCount(), fast.binCount());
    EXPECT_EQ(plan.maximumWindowLength(), fast.maximumWindowLength());
    for (std::int64_t k : {0, 100, 429}) EXPECT_EQ(plan.binFrequency(k), fast.binFrequency(k));
    // Every bin in exactly one octave, from the full rate down to 1/128 of it.
    std::int64_t next = plan.binCount();
    std::int64_t factor = 0;
    for (const auto& octave : plan.octaves()) {
        EXPECT_GT(octave.factor, factor);
        factor = octave.factor;
        EXPECT_EQ(octave.firstBin + octave.binCount, next);
        next = octave.firstBin;
        // Each kernel band of a decimated rate lies in the cascade's passband.
        EXPECT_EQ(std::int64_t(octave.kernels.size()), octave.framesPerTransform);
        for (const auto& kernel : octave.kernels) {
            ASSERT_EQ(std::int64_t(kernel.bandStarts.size()), octave.binCount);
            for (std::size_t b = 0; b < kernel.bandStarts.size(); ++b) {
                const std::int64_t last = kernel.bandStarts[b] + kernel.bandOffsets[b + 1] - kernel.bandOffsets[b] - 1;
                EXPECT_LE(double(last) / double(octave.fftSize), octave.factor == 1 ? 0.5 : 0.4) << octave.factor;
                EXPECT_GT(kernel.bandStarts[b], 0);
            }
        }
    }
    EXPECT_EQ(next, 0);
    EXPECT_EQ(factor, 128);
    EXPECT_EQ(plan.octaves().size(), 8u);
    Vector<float> input = Vector<float>::zeros(inputLength());
    EXPECT_EQ(plan.outputFrameCount(input, half(), half()), kFrames);
}

// Against the transform computed straight from the samples with the fast plan's
// atoms: bins within 20 dB of the frame's loudest within 0.1 dB for tones and
// clicks, and no value off by more than -42 dB of the loudest. What is left is
// the kernel cut at a hundredth of each row's peak (the fast plan's cut), which
// takes the atoms' sidelobes away; noise, in every band, meets more of it: 1 dB
// and -34 dB there.
TEST(MultirateConstantQPlan, AgreesWithTheDirectTransform) {
    for (const Signal& signal : signals()) {
        SCOPED_TRACE(signal.name);
        const Matrix<float> multirate = transformed(multiratePlan(), signal.samples);
        double worstNear = 0, worstAbsolute = -300;
        // A click counts in its own frame: in the others it meets the atoms' ends,
        // where sampling them at a lower rate moves their cut-off edge. The chord and
        // tones in the octaves whose frames share an FFT also at the first and last
        // frames of one FFT and of the next.
        const bool everyPlace = signal.name == "two-note chord" || signal.name == "sine at bin 10" ||
                                signal.name == "sine at bin 55" || signal.name == "sine at bin 115";
        for (std::int64_t i : everyPlace ? std::vector<std::int64_t>{0, 10, 15, 16, 23} : std::vector<std::int64_t>{10}) {
            std::vector<double> direct;
            for (std::int64_t k = 0; k < multirate.columns(); ++k) direct.push_back(directBin(signal.samples, centreOf(i), k));
            const double top = *std::max_element(direct.begin(), direct.end());
            for (std::int64_t k = 0; k < multirate.columns(); ++k) {
                worstAbsolute = std::max(worstAbsolute, decibels(std::abs(multirate(i, k) - direct[k]) / top));
                if (decibels(top) - decibels(direct[k]) > 20) continue;
                worstNear = std::max(worstNear, std::abs(decibels(multirate(i, k)) - decibels(direct[k])));
            }
        }
        std::printf("%-18s worst %.3f dB within 20 dB of the loudest bin; largest difference %.1f dB of it\n",
                    signal.name.c_str(), worstNear, worstAbsolute);
        const bool noise = signal.name == "white noise";
        EXPECT_LE(worstNear, noise ? 1.0 : 0.1);
        EXPECT_LE(worstAbsolute, noise ? -34.0 : -42.0);
    }
}

// Against the fast plan on the same input. Both compute the same atoms and cut
// each kernel row at a hundredth of its peak, but in spectra of different lengths
// and frame windows, so what the cuts leave differs a little, and the fast plan's
// cut in its 65,536-point spectrum smears the atoms in time (a click reaches a
// few frames before and after its own). So: the same loudest bin in every frame
// of a steady signal; bins within 20 dB of a tone's frame maximum within 0.05 dB;
// noise averaged over the frames within 0.5 dB per bin (single values in a fade
// of the noise differ more); a click loudest in the same frame and alike there;
// and nowhere a difference above -40 dB of the frame's loudest value (the
// spectrogram image rounds values 37 dB under a full-scale tone to 0).
TEST(MultirateConstantQPlan, AgreesWithTheFastPlan) {
    for (const Signal& signal : signals()) {
        SCOPED_TRACE(signal.name);
        const bool click = signal.name == "click", noise = signal.name == "white noise";
        const Matrix<float> fast = transformed(fastPlan(), signal.samples);
        const Matrix<float> multirate = transformed(multiratePlan(), signal.samples);
        ASSERT_EQ(multirate.rows(), kFrames);
        double worstNear = 0, worstAbsolute = -300;
        std::vector<double> energyFast(kFrames), energyMultirate(kFrames);
        std::vector<double> meanFast(fast.columns()), meanMultirate(fast.columns());
        for (std::int64_t i = 0; i < kFrames; ++i) {
            const double top = fast(i, loudest(fast, i));
            for (std::int64_t k = 0; k < fast.columns(); ++k) {
                energyFast[i] += double(fast(i, k)) * fast(i, k);
                energyMultirate[i] += double(multirate(i, k)) * multirate(i, k);
                meanFast[k] += double(fast(i, k)) * fast(i, k) / kFrames;
                meanMultirate[k] += double(multirate(i, k)) * multirate(i, k) / kFrames;
                if (click && i != 10) continue;
                worstAbsolute = std::max(worstAbsolute, decibels(std::abs(multirate(i, k) - fast(i, k)) / top));
                if (click || noise || decibels(top) - decibels(fast(i, k)) > 20) continue;
                worstNear = std::max(worstNear, std::abs(decibels(multirate(i, k)) - decibels(fast(i, k))));
            }
            if (!click) {
                EXPECT_EQ(loudest(multirate, i), loudest(fast, i)) << "frame " << i;
            }
        }
        EXPECT_LE(worstAbsolute, -40.0);
        if (click) {
            EXPECT_EQ(std::max_element(energyFast.begin(), energyFast.end()) - energyFast.begin(), 10);
            EXPECT_EQ(std::max_element(energyMultirate.begin(), energyMultirate.end()) - energyMultirate.begin(), 10);
            EXPECT_EQ(loudest(multirate, 10), loudest(fast, 10));
            EXPECT_NEAR(decibels(energyMultirate[10]), decibels(energyFast[10]), 0.1);
        } else if (noise) {
            for (std::int64_t k = 0; k < fast.columns(); ++k) {
                EXPECT_NEAR(decibels(meanMultirate[k]) / 2, decibels(meanFast[k]) / 2, 0.5) << "bin " << k;
            }
        } else {
            EXPECT_LE(worstNear, 0.05);
        }
        std::printf("%-18s worst %.3f dB within 20 dB of a frame's loudest bin; largest difference %.1f dB of it\n",
                    signal.name.c_str(), worstNear, worstAbsolute);
    }
}

TEST(MultirateConstantQPlan, SilenceStaysSilent) {
    const Matrix<float> out = transformed(multiratePlan(), Vector<float>::zeros(inputLength()));
    EXPECT_EQ(out.flattened().max(), 0.0f);
}

// The result does not depend on how many working sets run at once.
TEST(MultirateConstantQPlan, PoolSizeDoesNotChangeTheOutput) {
    const auto one = *MultirateConstantQPlan::make(kRate, 65536, kSkip, 22, kLowest, kHighest, 60, 1);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const Vector<float> input(inputLength() + 300 * kSkip, [&](std::ptrdiff_t) { return uniform(generator); });
    const Matrix<float> a = transformed(one, input);
    const Matrix<float> b = transformed(multiratePlan(), input);
    EXPECT_EQ(a.rows(), kFrames + 300);
    EXPECT_EQ(a.flattened(), b.flattened());
    EXPECT_GT(a.flattened().max(), 0.0f);
}

// Other rates, hops and resolutions: bins up to the Nyquist frequency (the
// spectrogram at 8000 Hz), a hop that allows only 32-fold decimation, a coarser
// resolution, the chord network's input (36 bins an octave from C1 at 22,050 Hz, a hop
// of 2,048). Tones on bins across the range peak in the same bin as with the fast
// plan, with the same value to 0.05 dB.
TEST(MultirateConstantQPlan, OtherGeometriesAgreeWithTheFastPlan) {
    struct Case {
        std::int64_t rate, skip, binsPerOctave;
        double minFrequency, maxFrequency;
        std::int64_t deepestFactor;
    };
    const double nyquistCut = kLowest * std::pow(std::exp2(1.0 / 60), 426.0);
    for (const Case& c : {Case{8000, 128, 60, kLowest, nyquistCut, 64}, Case{11025, 96, 60, kLowest, kHighest, 32},
                          Case{22050, 256, 24, 65.4, 2093, 64}, Case{22050, 2048, 36, 32.70, 2093, 256}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, hop " << c.skip << ", " << c.binsPerOctave << " bins");
        const FastConstantQPlan fast(c.rate, 0, c.skip, 0, c.minFrequency, c.maxFrequency, c.binsPerOctave, 4);
        const auto plan = *MultirateConstantQPlan::make(c.rate, 0, c.skip, 0, c.minFrequency, c.maxFrequency,
                                                        c.binsPerOctave, 4);
        ASSERT_EQ(plan.binCount(), fast.binCount());
        EXPECT_EQ(plan.octaves().back().factor, c.deepestFactor);
        const std::int64_t half = fast.maximumWindowLength() / 2;
        const std::int64_t frames = 6;
        for (std::int64_t bin : {std::int64_t(0), fast.binCount() / 3, fast.binCount() * 2 / 3, fast.binCount() - 1}) {
            const double f = fast.binFrequency(bin);
            const Vector<float> input(2 * half + (frames - 1) * c.skip, [&](std::ptrdiff_t n) {
                return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f * double(n) / double(c.rate)));
            });
            Matrix<float> a = Matrix<float>::zeros(frames, fast.binCount());
            Matrix<float> b = Matrix<float>::zeros(frames, fast.binCount());
            fast.transform(input, half, half, a);
            plan.transform(input, half, half, b);
            for (std::int64_t i = 0; i < frames; ++i) {
                EXPECT_EQ(loudest(b, i), bin) << "frame " << i;
                EXPECT_EQ(loudest(a, i), bin) << "frame " << i;
                EXPECT_NEAR(decibels(b(i, bin)), decibels(a(i, bin)), 0.05) << "frame " << i << ", bin " << bin;
            }
        }
    }
}
