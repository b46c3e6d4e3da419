#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TuningFrequencyEstimator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/AudioFileBlockReader.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TempoEstimation.h"

namespace ZOLTMIR {

namespace {

// Spectra read from the STFT at once; their peaks are found in parallel, in groups.
constexpr std::int64_t framesPerRead = 256;
constexpr std::int64_t framesPerTask = 16;
// Peaks used per frame.
constexpr std::size_t peaksPerFrame = 5;

// The mean phasor of the frame's strongest peaks between the bins (0 without a peak):
// one semitone is a full turn.
std::complex<float> framePhasor(const Vector<float>& x, std::int64_t loBin, std::int64_t hiBin, double binWidth,
                                std::vector<std::int64_t>& peaks) {
    const float delta = 0.001f * (x.max() - x.min());
    const Vector<float> marks = peakValleyMarks(x, delta);
    peaks.clear();
    for (std::int64_t k = std::max<std::int64_t>(loBin, 1); k <= hiBin; ++k) {
        if (marks[k] > 0) peaks.push_back(k);
    }
    std::stable_sort(peaks.begin(), peaks.end(), [&](std::int64_t a, std::int64_t b) { return x[a] > x[b]; });
    if (peaks.size() > peaksPerFrame) peaks.resize(peaksPerFrame);

    std::complex<float> sum(0.0f, 0.0f);
    float weight = 0.0f;
    for (std::int64_t k : peaks) {
        const float a = x[k - 1], b = x[k], c = x[k + 1];
        const float d = (c - a) / (2.0f * (2.0f * b - a - c));
        const float m = b + (c - a) / 4.0f * d;
        const double f = (double(k) + double(d)) * binWidth;
        const double cents = 1200.0 * std::log2(f / 440.0);
        const auto theta = static_cast<float>(cents * 2.0 * std::numbers::pi / 100.0);
        sum += m * std::polar(1.0f, theta);
        weight += m;
    }
    return weight > 0.0f ? sum / weight : std::complex<float>(0.0f, 0.0f);
}

}  // namespace

SpectralTuningFrequencyEstimator::SpectralTuningFrequencyEstimator(std::shared_ptr<STFTDataSource> stft,
                                                                   Frequency sampleRate)
    : _stft(std::move(stft)), _sampleRate(sampleRate) {
    PLATFORM_ASSERT(_stft != nullptr);
}

Platform::Result<TuningEstimation> SpectralTuningFrequencyEstimator::runEstimation() const {
    const double sr = _sampleRate.value;
    const std::int64_t fftSize = _stft->fftSize();
    const std::int64_t half = fftSize / 2;
    const std::int64_t hop = _stft->skipLength();
    PLATFORM_ASSERT(std::isfinite(sr) && sr > 0 && hop > 0);
    const double binWidth = sr / double(fftSize);
    const auto loBin = static_cast<std::int64_t>(std::nearbyint(50.0 / binWidth));
    // The interpolation reads a neighbour on each side.
    const std::int64_t hiBin = std::min(static_cast<std::int64_t>(std::nearbyint(5000.0 / binWidth)), half - 2);
    const float decay = std::exp2(-0.5f * float(hop) / float(sr));

    const std::int64_t count = _stft->frameCount();
    TuningEstimation result{0.0f, Vector<float>::zeros(count), Vector<float>::zeros(count), std::nullopt, 0};
    std::complex<float> smoothed(0.0f, 0.0f);
    float smoothedMagnitude = 0.0f;
    std::map<std::int64_t, std::int64_t> counts;
    std::int64_t bestCount = 0, bestValue = 0;

    // A spectrum a row of its own, read one at a time: a read that fails keeps the
    // spectra read before it in the batch (the STFT reads its frames in order anyway).
    std::vector<Matrix<float>> spectra;
    for (std::int64_t i = 0; i < std::min(framesPerRead, count); ++i) spectra.push_back(Matrix<float>::zeros(1, half));
    std::vector<std::complex<float>> phasors(spectra.size());
    for (std::int64_t first = 0; first < count && !result.readError; first += framesPerRead) {
        std::int64_t last = std::min(first + framesPerRead, count);
        for (std::int64_t f = first; f < last; ++f) {
            if (auto status = _stft->copyFrames(FrameRange{f, f + 1}, spectra[std::size_t(f - first)]); !status) {
                // A recording that can no longer be read to its end (cut, a failing
                // disk) is tuned as far as it was read.
                if (f == 0) return status.error();
                result.readError = status.error();
                last = f;
                break;
            }
        }
        result.framesRead = last;
        const std::int64_t tasks = (last - first + framesPerTask - 1) / framesPerTask;
        Platform::concurrentPerform(static_cast<std::size_t>(tasks), [&](std::size_t task) {
            std::vector<std::int64_t> peaks;
            const std::int64_t from = std::int64_t(task) * framesPerTask;
            for (std::int64_t i = from; i < std::min(from + framesPerTask, last - first); ++i) {
                const Vector<float> spectrum(spectra[std::size_t(i)][0]);
                phasors[std::size_t(i)] = framePhasor(spectrum, loBin, hiBin, binWidth, peaks);
            }
        });
        // The smoothing and the count take the frames in order.
        for (std::int64_t i = first; i < last; ++i) {
            const std::complex<float> phasor = phasors[std::size_t(i - first)];
            smoothed = decay * smoothed + (1.0f - decay) * phasor;
            smoothedMagnitude = decay * smoothedMagnitude + (1.0f - decay) * std::abs(phasor);

            const float deviation = std::arg(smoothed) * 100.0f / (2.0f * std::numbers::pi_v<float>);
            const float frequency = 440.0f * std::exp2(deviation / 1200.0f);
            result.frequencies[i] = frequency;
            result.confidence[i] = std::abs(smoothed) / smoothedMagnitude;
            // A frame without a peak (silence) holds the grid's 440 before the first peak
            // and the last smoothed value after one: counted, a silent start, end or pause
            // a few seconds long outvotes any tuning played.
            if (std::abs(phasor) > 0 && std::isnormal(frequency)) {
                const auto tenths = static_cast<std::int64_t>(std::nearbyint(frequency * 10.0f));
                const std::int64_t seen = ++counts[tenths];
                if (seen > bestCount) {
                    bestCount = seen;
                    bestValue = tenths;
                }
            }
        }
    }
    // Without a frame with a peak and a value (silence, shorter than one window, or
    // no numbers) the estimate is the grid's own reference: 0 Hz would be taken for
    // a tuning.
    result.estimation = bestCount > 0 ? float(bestValue) / 10.0f : 440.0f;
    return result;
}

namespace {

// A two-pole resonator at f with a bandwidth of f / 500: numerator (1, 0, -r),
// denominator (1, -2 r cos w, r^2), started from a zero state for every block.
struct Resonator {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // The RMS of the output over the block.
    double run(const Vector<float>& block, double f, double sr) {
        const double r = std::exp(-std::numbers::pi * (f / 500.0) / sr);
        const double w = 2.0 * std::numbers::pi * f / sr;
        const double a1 = -2.0 * r * std::cos(w), a2 = r * r, b2 = -r;
        double energy = 0;
        for (float sample : block) {
            const double x = sample;
            const double y = x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            energy += y * y;
        }
        return block.count() > 0 ? std::sqrt(energy / double(block.count())) : 0.0;
    }
};

}  // namespace

TuningFrequencyEstimator::TuningFrequencyEstimator(std::shared_ptr<AudioBufferDataSource> dataSource)
    : _dataSource(std::move(dataSource)) {
    PLATFORM_ASSERT(_dataSource != nullptr);
}

Platform::Result<std::vector<Frequency>> TuningFrequencyEstimator::runEstimation() const {
    const auto& format = _dataSource->audioFormat();
    const double sr = format.sampleRate();
    const auto blockLength =
        static_cast<std::int64_t>(nextPowerOfTwo(static_cast<std::uint64_t>(std::max(1.0, std::floor(sr * 0.02)))));
    const std::int64_t blocks = (_dataSource->frameCount() - blockLength) / blockLength;
    std::vector<Frequency> references;
    double reference = 440.0, step = 1e-9;
    int previous = 0;
    for (std::int64_t j = 0; j < blocks; ++j) {
        std::vector<Resonator> below(23), above(23);
        auto buffer = _dataSource->pcmBuffer(FrameRange{j * blockLength, (j + 1) * blockLength});
        if (!buffer) return buffer.error();
        const Vector<float> mono = monoVector(**buffer, format);
        // The resonators 12 cents below and above each semitone; the step compares their
        // mean energies (the one on the semitone itself does not take part).
        double lo = 0, hi = 0;
        for (int k = -11; k <= 11; ++k) {
            const double centre = reference * std::exp2(double(k) / 12.0);
            lo += below[std::size_t(k + 11)].run(mono, centre * std::exp2(-12.0 / 1200.0), sr);
            hi += above[std::size_t(k + 11)].run(mono, centre * std::exp2(12.0 / 1200.0), sr);
        }
        lo /= 23.0;
        hi /= 23.0;
        const int direction = hi > lo ? 1 : (hi < lo ? -1 : 0);
        reference = std::clamp(reference * (1.0 + step * double(direction)), lowestReference, highestReference);
        step *= direction == previous ? 1.2 : 0.5;
        previous = direction;
        references.push_back(Frequency(reference));
    }
    return references;
}

}  // namespace ZOLTMIR
