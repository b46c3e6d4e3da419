#include "ZOLTMusicInformationRetrieval/ConstantQTransform/MultirateConstantQPlan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"
#include "ZOLTMusicInformationRetrieval/internal/VectorClones.h"

namespace ZOLTMIR {

namespace {

// Odd taps on each side of the half-band filter (79 taps, 20 distinct products per
// output sample) and the Kaiser window's beta: about 120 dB of stopband over a
// transition from 0.2 to 0.3 of the input rate.
constexpr int kHalfBandSide = 20;
constexpr double kKaiserBeta = 12.27;
// A bin goes to a decimated rate only when its band, taken as its centre plus this
// many bandwidths (f / Q), stays below kPassbandEdge of that rate: there the cascade
// is flat and nothing aliased lies.
constexpr double kBandMargin = 3.0;
constexpr double kPassbandEdge = 0.4;
// Kernel values below this fraction of a row's peak magnitude are cut, as the fast
// plan cuts its own (-40 dB).
constexpr double kKernelCut = 1e-2;
// Frames computed with one borrowed working set, and the most that one FFT serves.
constexpr std::int64_t kFramesPerRun = 16;
// Decimated samples one task of the parallel loop computes.
constexpr std::int64_t kSamplesPerTask = 16384;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

std::vector<double> designHalfBand() {
    std::vector<double> taps(kHalfBandSide);
    const double span = 2.0 * kHalfBandSide - 1.0;
    double sum = 0;
    for (int m = 0; m < kHalfBandSide; ++m) {
        const double n = 2.0 * m + 1.0;
        const double r = n / span;
        const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(kKaiserBeta);
        taps[m] = std::sin(std::numbers::pi * n / 2) / (std::numbers::pi * n) * window;
        sum += taps[m];
    }
    // Unit gain at DC: the odd taps of one side add up to a quarter.
    for (double& tap : taps) tap *= 0.25 / sum;
    return taps;
}

double halfBandResponse(double frequency) {
    const auto& taps = MultirateConstantQPlan::halfBandTaps();
    double value = 0.5;
    for (int m = 0; m < kHalfBandSide; ++m) {
        value += 2 * taps[m] * std::cos(2 * std::numbers::pi * frequency * (2.0 * m + 1.0));
    }
    return value;
}

using Float8 = float __attribute__((vector_size(32)));

// sums[j] = 0 + tap 0 x (before 0 + after 0) + tap 1 x (...) + ..., the taps in order,
// before m = odd[kHalfBandSide - 1 - m + j] and after m = odd[kHalfBandSide + m + j]
// (x[c + 2j - 2m - 1] and x[c + 2j + 2m + 1]): each output's one chain of sums, eight
// outputs to a vector.
TESK_VECTOR_CLONES void filterRun(const float* taps, const float* odd, std::int64_t n, float* sums) {
    std::int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        Float8 sum = {};
        for (int m = 0; m < kHalfBandSide; ++m) {
            Float8 before, after;
            std::memcpy(&before, odd + kHalfBandSide - 1 - m + j, sizeof before);
            std::memcpy(&after, odd + kHalfBandSide + m + j, sizeof after);
            sum += taps[m] * (before + after);
        }
        std::memcpy(sums + j, &sum, sizeof sum);
    }
    for (; j < n; ++j) {
        float sum = 0.0f;
        for (int m = 0; m < kHalfBandSide; ++m) sum += taps[m] * (odd[kHalfBandSide - 1 - m + j] + odd[kHalfBandSide + m + j]);
        sums[j] = sum;
    }
}

// out[j] = x[offset + 2j] / 2 + sum h[2m+1] (x[offset + 2j - 2m - 1] + x[offset + 2j + 2m + 1]),
// x being 0 outside 0 ..< count. Each output is the same sum whichever task computes it.
void decimate(const float* x, std::int64_t count, std::int64_t offset, float* out, std::int64_t outCount) {
    static const std::vector<float> taps = [] {
        std::vector<float> t;
        for (double tap : MultirateConstantQPlan::halfBandTaps()) t.push_back(static_cast<float>(tap));
        return t;
    }();
    const std::int64_t reach = 2 * kHalfBandSide - 1;
    const std::int64_t tasks = (outCount + kSamplesPerTask - 1) / kSamplesPerTask;
    Platform::concurrentPerform(static_cast<std::size_t>(tasks), [&](std::size_t task) {
        const std::int64_t first = static_cast<std::int64_t>(task) * kSamplesPerTask;
        const std::int64_t last = std::min(first + kSamplesPerTask, outCount);
        // Where every tap lies inside the input, a run of outputs at a time, tap by
        // tap over the odd samples gathered first (the taps only meet those): the
        // same sums in the same order, eight outputs to a vector.
        const std::int64_t inFirst = std::clamp<std::int64_t>((reach - offset + 1) / 2, first, last);
        const std::int64_t inLast = std::clamp<std::int64_t>((count - reach - offset + 1) / 2, inFirst, last);
        auto atEdge = [&](std::int64_t j) {
            const std::int64_t centre = offset + 2 * j;
            auto at = [&](std::int64_t i) { return i >= 0 && i < count ? x[i] : 0.0f; };
            float sum = 0;
            for (int m = 0; m < kHalfBandSide; ++m) sum += taps[m] * (at(centre - 2 * m - 1) + at(centre + 2 * m + 1));
            out[j] = sum + 0.5f * at(centre);
        };
        for (std::int64_t j = first; j < inFirst; ++j) atEdge(j);
        constexpr std::int64_t kRun = 256;
        float sums[kRun];
        // odd[i] = x[c - 2 kHalfBandSide + 1 + 2 i], c the run's first centre.
        float odd[kRun + 2 * kHalfBandSide];
        for (std::int64_t from = inFirst; from < inLast; from += kRun) {
            const std::int64_t n = std::min(kRun, inLast - from);
            const float* c = x + offset + 2 * from;
            for (std::int64_t i = 0; i < n + 2 * kHalfBandSide - 1; ++i) odd[i] = c[2 * (i - kHalfBandSide) + 1];
            filterRun(taps.data(), odd, n, sums);
            for (std::int64_t j = 0; j < n; ++j) out[from + j] = sums[j] + 0.5f * c[2 * j];
        }
        for (std::int64_t j = inLast; j < last; ++j) atEdge(j);
    });
}

// |sum over j < n of conj(k[j]) x[j]|, k and x interleaved (re, im). Bands are a
// dozen values or so: two plain running sums in a fixed order, no vector set-up.
float bandMagnitude(const float* __restrict k, const float* __restrict x, std::int64_t n) {
    float re = 0, im = 0;
    for (std::int64_t j = 0; j < 2 * n; j += 2) {
        re += k[j] * x[j] + k[j + 1] * x[j + 1];
        im += k[j] * x[j + 1] - k[j + 1] * x[j];
    }
    return std::sqrt(re * re + im * im);
}

}  // namespace

const std::vector<double>& MultirateConstantQPlan::halfBandTaps() {
    static const std::vector<double> taps = designHalfBand();
    return taps;
}

double MultirateConstantQPlan::halfBandStopbandAttenuation() {
    double worst = 0;
    for (int i = 0; i <= 20000; ++i) worst = std::max(worst, std::abs(halfBandResponse(0.3 + 0.2 * i / 20000.0)));
    return -20 * std::log10(worst);
}

namespace {

// Each octave's set-up, one made a distinct length (into `made`, for the caller to
// destroy).
template <typename T, typename Make>
std::vector<DFTSetupHandle<T>> setupsByLength(const std::vector<MultirateConstantQPlan::Octave>& octaves,
                                              std::vector<DFTSetupHandle<T>>& made, Make make) {
    std::vector<DFTSetupHandle<T>> byOctave;
    for (const auto& octave : octaves) {
        const auto length = static_cast<std::size_t>(octave.fftSize);
        const auto same =
            std::find_if(made.begin(), made.end(), [&](DFTSetupHandle<T> setup) { return dftLength(setup) == length; });
        if (same != made.end()) {
            byOctave.push_back(*same);
            continue;
        }
        DFTSetupHandle<T> setup = make(length);
        if (setup == nullptr) PLATFORM_FATAL("unexpected failure in vDSP_DFT_CreateSetup");
        made.push_back(setup);
        byOctave.push_back(setup);
    }
    return byOctave;
}

// One forward transform a length, for every octave of that length and every working
// set: plans of one length made the same way are one plan, and running a plan is
// thread-safe. Each plan made is a wait on the process's planner lock, which the
// analysis's other steps plan under too.
struct OctaveTransforms {
    // Declared first: byOctave's initialiser fills it.
    std::vector<DFTSetupHandle<float>> made;
    std::vector<DFTSetupHandle<float>> byOctave;

    explicit OctaveTransforms(const std::vector<MultirateConstantQPlan::Octave>& octaves)
        : byOctave(setupsByLength<float>(octaves, made, [](std::size_t length) {
              return dftCreateRealSetup<float>(nullptr, length, DFTDirection::forward);
          })) {}
    ~OctaveTransforms() {
        for (auto setup : made) dftDestroySetup<float>(setup);
    }
    OctaveTransforms(const OctaveTransforms&) = delete;
    OctaveTransforms& operator=(const OctaveTransforms&) = delete;
};

}  // namespace

struct MultirateConstantQPlan::WorkingSet {
    std::shared_ptr<const OctaveTransforms> transforms;
    Vector<float> frame;
    Vector<float> spectrum;

    WorkingSet(std::shared_ptr<const OctaveTransforms> shared, std::int64_t longestFFT)
        : transforms(std::move(shared)),
          frame(Vector<float>::zeros(std::max<std::int64_t>(longestFFT, 2))),
          spectrum(Vector<float>::zeros(std::max<std::int64_t>(longestFFT, 2) + 2)) {}
};

Platform::Result<MultirateConstantQPlan> MultirateConstantQPlan::make(std::int64_t sampleRate, std::int64_t,
                                                                      std::int64_t skipLength, std::int64_t minMIDINote,
                                                                      double minFrequency, double maxFrequency,
                                                                      std::int64_t binsPerOctave,
                                                                      std::int64_t poolSize) {
    Platform::Status status = FastConstantQPlan::checkParameters(sampleRate, skipLength, minFrequency, maxFrequency,
                                                                 binsPerOctave, poolSize);
    if (!status) return status.error();
    return MultirateConstantQPlan(sampleRate, skipLength, minMIDINote, minFrequency, maxFrequency, binsPerOctave,
                                  poolSize);
}

double MultirateConstantQPlan::binFrequency(std::int64_t bin) const {
    return _minFrequency * std::exp2(double(bin - _lowestBinOffset) / double(_binsPerOctave));
}

MultirateConstantQPlan::MultirateConstantQPlan(std::int64_t sampleRate, std::int64_t skipLength,
                                               std::int64_t minMIDINote, double minFrequency, double maxFrequency,
                                               std::int64_t binsPerOctave, std::int64_t poolSize)
    : _sampleRate(sampleRate),
      _skipLength(skipLength),
      _minMIDINote(minMIDINote),
      _minFrequency(minFrequency),
      _binsPerOctave(binsPerOctave) {
    const FastConstantQDimensions dimensions =
        FastConstantQDimensions::compute(sampleRate, minFrequency, maxFrequency, binsPerOctave);
    _binCount = dimensions.binCount;
    _lowestBinOffset = dimensions.lowestBinOffset;
    _maximumWindowLength = dimensions.fftSize;
    const double Q = dimensions.Q;
    const std::int64_t F = _maximumWindowLength;

    // Frame centres step by the hop, so every rate whose decimation divides the hop
    // has them all on its grid.
    const int deepest = std::min(std::countr_zero(static_cast<std::uint64_t>(skipLength)), 20);
    std::vector<int> octaveOfBin(static_cast<std::size_t>(_binCount), 0);
    for (std::int64_t k = 0; k < _binCount; ++k) {
        const double top = binFrequency(k) * (1 + kBandMargin / Q);
        int o = 0;
        while (o < deepest && top <= kPassbandEdge * static_cast<double>(sampleRate) / std::exp2(o + 1)) ++o;
        octaveOfBin[static_cast<std::size_t>(k)] = o;
    }

    auto octaves = std::make_shared<std::vector<Octave>>();
    // Higher bins sit at the same or a faster rate: each octave is one run of bins.
    for (std::int64_t k = _binCount - 1; k >= 0;) {
        const int o = octaveOfBin[static_cast<std::size_t>(k)];
        std::int64_t first = k;
        while (first > 0 && octaveOfBin[static_cast<std::size_t>(first - 1)] == o) --first;
        Octave octave;
        octave.factor = std::int64_t(1) << o;
        octave.firstBin = first;
        octave.binCount = k - first + 1;
        const double longest = std::lrint(static_cast<double>(sampleRate) * Q / binFrequency(first));
        // The frame spans the longest atom and little more: one twice as long costs
        // twice the FFT and twice the kernel values a band for the same inner
        // products.
        const std::int64_t span = static_cast<std::int64_t>(std::ceil(longest / double(octave.factor))) + 2;
        octave.fftSize = nextPowerOfTwo(std::max<std::int64_t>(2, span));
        // Frames whose atoms all fit the span share its FFT: at the low rates, where
        // the hop is a few samples, most of the span's FFTs are saved.
        const std::int64_t hop = skipLength / octave.factor;
        octave.framesPerTransform = kFramesPerRun;
        while (octave.framesPerTransform > 1 && (octave.framesPerTransform - 1) * hop + span > octave.fftSize) {
            octave.framesPerTransform /= 2;
        }
        octaves->push_back(std::move(octave));
        k = first - 1;
    }
    // From the full rate down, each octave's rate half the one before or lower.
    std::sort(octaves->begin(), octaves->end(), [](const Octave& a, const Octave& b) { return a.factor < b.factor; });

    std::int64_t longestFFT = 2;
    for (const Octave& octave : *octaves) longestFFT = std::max(longestFFT, octave.fftSize);

    // The kernels: each bin's atom is the fast plan's (a Hamming window of the bin's
    // length over its exponential, divided by the length) times the fast plan's frame
    // window, sampled every `factor` input samples and weighted by it. The octave's
    // frames take no window of their own: the atom's taper is the window, and one
    // that filled the frame would be divided out of the kernel again, broadening
    // its bands.
    const double r = std::exp2(1.0 / static_cast<double>(binsPerOctave));
    // One design transform a length for the octaves' tasks, made before they start
    // (see OctaveTransforms).
    std::vector<DFTSetupHandle<double>> designs;
    const auto designOfOctave = setupsByLength<double>(*octaves, designs, [](std::size_t length) {
        return dftCreateComplexSetup<double>(nullptr, length, DFTDirection::forward);
    });
    Platform::concurrentPerform(octaves->size(), [&](std::size_t index) {
        Octave& octave = (*octaves)[index];
        const std::int64_t n = octave.fftSize;
        const std::int64_t half = n / 2;
        const DFTSetupHandle<double> setup = designOfOctave[index];
        std::vector<double> inRe(static_cast<std::size_t>(n)), inIm(static_cast<std::size_t>(n));
        std::vector<double> outRe(static_cast<std::size_t>(n)), outIm(static_cast<std::size_t>(n));
        ComplexVector<float> candidate(half, 0.0f);
        const std::int64_t hop = skipLength / octave.factor;
        // Frame q of an FFT is centred `offset` samples (at the octave's rate) from the
        // span's centre.
        const std::int64_t base = (octave.framesPerTransform - 1) * hop / 2;
        for (std::int64_t q = 0; q < octave.framesPerTransform; ++q) {
            const std::int64_t offset = q * hop - base;
            auto kernel = std::make_shared<SpectralKernel<float>>(half, octave.binCount);
            for (std::int64_t row = 0; row < octave.binCount; ++row) {
                const std::int64_t k = octave.firstBin + row;
                const double frequency = std::pow(r, static_cast<double>(k - _lowestBinOffset)) * minFrequency;
                const double exactLength = static_cast<double>(sampleRate) * Q / frequency;
                const std::int64_t length = std::lrint(exactLength);
                const std::int64_t h = length / 2;
                std::fill(inRe.begin(), inRe.end(), 0.0);
                std::fill(inIm.begin(), inIm.end(), 0.0);
                // Over more than the span, so that an atom the span cut would stop here.
                for (std::int64_t i = -n; i < 2 * n; ++i) {
                    // Input samples from the frame's centre, and the index in the bin's window.
                    const std::int64_t t = (i - half - offset) * octave.factor;
                    const std::int64_t w = t + h;
                    if (w < 0 || w >= length) continue;
                    PLATFORM_ASSERT(i >= 0 && i < n);
                    const double hamming = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(w) / double(length));
                    const double frameWindow = 0.54 + 0.46 * std::cos(2 * std::numbers::pi * double(t) / double(F));
                    const double weight = hamming * frameWindow / exactLength * double(octave.factor);
                    const double angle = 2 * std::numbers::pi * Q * double(t) / exactLength;
                    inRe[static_cast<std::size_t>(i)] = weight * std::cos(angle);
                    inIm[static_cast<std::size_t>(i)] = weight * std::sin(angle);
                }
                dftExecute<double>(setup, inRe.data(), inIm.data(), outRe.data(), outIm.data());
                double peak = 0;
                for (std::int64_t j = 1; j < half; ++j) {
                    peak = std::max(peak, outRe[static_cast<std::size_t>(j)] * outRe[static_cast<std::size_t>(j)] +
                                              outIm[static_cast<std::size_t>(j)] * outIm[static_cast<std::size_t>(j)]);
                }
                // DC and the Nyquist bin share element 0 of a frame's spectrum: no band uses
                // it. At a decimated rate, the kernel's far tail stops at the passband edge:
                // above it lies the filters' transition band.
                const std::int64_t end =
                    octave.factor == 1 ? half : static_cast<std::int64_t>(std::floor(kPassbandEdge * double(n))) + 1;
                candidate.withUnsafeMutableBufferPointer([&](std::span<float> re, std::span<float> im) {
                    std::fill(re.begin(), re.end(), 0.0f);
                    std::fill(im.begin(), im.end(), 0.0f);
                    for (std::int64_t j = 1; j < end; ++j) {
                        re[static_cast<std::size_t>(j)] = static_cast<float>(outRe[static_cast<std::size_t>(j)]);
                        im[static_cast<std::size_t>(j)] = static_cast<float>(outIm[static_cast<std::size_t>(j)]);
                    }
                });
                kernel->assembleRow(row, candidate, static_cast<float>(peak * kKernelCut * kKernelCut));
            }
            kernel->finishAssembly();
            Octave::Kernel made;
            made.bandOffsets.assign(1, 0);
            for (const auto& row : kernel->rowEntries()) {
                const auto values = row.vector.splitComplex();
                for (std::int64_t j = 0; j < row.indices.count(); ++j) {
                    made.bands.push_back(values.realp[j]);
                    made.bands.push_back(values.imagp[j]);
                }
                made.bandOffsets.push_back(made.bandOffsets.back() + row.indices.count());
                made.bandStarts.push_back(row.indices.lowerBound);
            }
            octave.kernels.push_back(std::move(made));
        }
    });
    for (auto setup : designs) dftDestroySetup<double>(setup);
    _octaves = std::move(octaves);

    const auto transforms = std::make_shared<const OctaveTransforms>(*_octaves);
    std::vector<std::shared_ptr<WorkingSet>> workingSets;
    for (std::int64_t i = 0; i < poolSize; ++i) {
        workingSets.push_back(std::make_shared<WorkingSet>(transforms, longestFFT));
    }
    _pool = std::make_shared<ResourcePool<std::shared_ptr<WorkingSet>>>(workingSets);
}

std::int64_t MultirateConstantQPlan::outputFrameCount(const Vector<float>& signal, std::int64_t leftPadding,
                                                      std::int64_t rightPadding) const {
    const std::int64_t material = signal.count() - leftPadding - rightPadding;
    return std::max<std::int64_t>(material / _skipLength + 1, 0);
}

void MultirateConstantQPlan::transform(const Vector<float>& signal, std::int64_t leftPadding,
                                       std::int64_t rightPadding, Matrix<float>& into) const {
    const std::int64_t frames = outputFrameCount(signal, leftPadding, rightPadding);
    if (frames == 0 || _binCount == 0) return;
    PLATFORM_ASSERT(into.columns() == _binCount && into.rows() >= frames);
    const std::vector<Octave>& octaves = *_octaves;
    const std::int64_t deepestFactor = octaves.back().factor;
    // Decimated sample j of an octave lies at input sample origin + factor x j, and so
    // does every frame centre.
    const std::int64_t origin = (_maximumWindowLength / 2) % deepestFactor;

    // The cascade, once for the whole input: rates[s] is the input decimated by 2^s.
    std::vector<std::vector<float>> rates(static_cast<std::size_t>(std::countr_zero(std::uint64_t(deepestFactor))) + 1);
    const float* samples = signal.begin();
    for (std::size_t s = 1; s < rates.size(); ++s) {
        const float* from = s == 1 ? samples : rates[s - 1].data();
        const std::int64_t count = s == 1 ? signal.count() : static_cast<std::int64_t>(rates[s - 1].size());
        const std::int64_t offset = s == 1 ? origin : 0;
        const std::int64_t outCount = std::max<std::int64_t>((count - offset + 1) / 2, 0);
        rates[s].resize(static_cast<std::size_t>(outCount));
        decimate(from, count, offset, rates[s].data(), outCount);
    }

    float* const rows = into.withUnsafeMutableBufferPointer([](std::span<float> all) { return all.data(); });
    // Runs of whole FFTs' frames: none is computed twice.
    const std::int64_t run = kFramesPerRun;
    const std::int64_t runs = (frames - 1) / run + 1;
    Platform::concurrentPerform(static_cast<std::size_t>(runs), [&](std::size_t index) {
        const std::int64_t firstFrame = static_cast<std::int64_t>(index) * run;
        const std::int64_t lastFrame = std::min(firstFrame + run, frames);
        std::shared_ptr<WorkingSet> workingSet = _pool->take();
        float* frame = workingSet->frame.withUnsafeMutableBufferPointer([](std::span<float> f) { return f.data(); });
        float* spectrum =
            workingSet->spectrum.withUnsafeMutableBufferPointer([](std::span<float> s) { return s.data(); });
        for (std::size_t o = 0; o < octaves.size(); ++o) {
            const Octave& octave = octaves[o];
            const int stage = std::countr_zero(std::uint64_t(octave.factor));
            const float* x = stage == 0 ? samples : rates[static_cast<std::size_t>(stage)].data();
            const std::int64_t count =
                stage == 0 ? signal.count() : static_cast<std::int64_t>(rates[static_cast<std::size_t>(stage)].size());
            const std::int64_t n = octave.fftSize;
            const std::int64_t shared = octave.framesPerTransform;
            const std::int64_t base = (shared - 1) * (_skipLength / octave.factor) / 2;
            const float scale = 2.0f / static_cast<float>(n);
            // The FFTs start at multiples of `shared` frames, whatever the run.
            for (std::int64_t group = firstFrame - firstFrame % shared; group < lastFrame; group += shared) {
                const std::int64_t centre = group * _skipLength + _maximumWindowLength / 2;
                const std::int64_t start = (stage == 0 ? centre : (centre - origin) / octave.factor) + base - n / 2;
                // The octave's frame: the samples it reaches, zeros beyond.
                const std::int64_t from = std::clamp<std::int64_t>(-start, 0, n);
                const std::int64_t to = std::clamp<std::int64_t>(count - start, from, n);
                std::fill(frame, frame + from, 0.0f);
                std::copy(x + start + from, x + start + to, frame + from);
                std::fill(frame + to, frame + n, 0.0f);
                dftExecuteRealSamplesToHalfSpectrum(workingSet->transforms->byOctave[o], frame, static_cast<std::size_t>(n), spectrum);
                for (std::int64_t q = std::max<std::int64_t>(firstFrame - group, 0);
                     q < shared && group + q < lastFrame; ++q) {
                    const Octave::Kernel& kernel = octave.kernels[static_cast<std::size_t>(q)];
                    float* output = rows + (group + q) * _binCount;
                    for (std::int64_t b = 0; b < octave.binCount; ++b) {
                        const std::int64_t first = kernel.bandOffsets[static_cast<std::size_t>(b)];
                        const std::int64_t width = kernel.bandOffsets[static_cast<std::size_t>(b) + 1] - first;
                        const float* band = spectrum + 2 * kernel.bandStarts[static_cast<std::size_t>(b)];
                        output[octave.firstBin + b] = bandMagnitude(kernel.bands.data() + 2 * first, band, width) * scale;
                    }
                }
            }
        }
        _pool->add(std::move(workingSet));
    });
}

}  // namespace ZOLTMIR
