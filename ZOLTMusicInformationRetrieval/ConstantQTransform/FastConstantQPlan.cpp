#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"

namespace ZOLTMIR {

namespace {

// Values at or below this squared magnitude (0.0054 squared, about a hundredth of
// a row's peak) are cut from the ends of each kernel row.
constexpr float kKernelThreshold = 2.916e-05f;

// Frames computed with one borrowed working set, at most.
constexpr std::int64_t kFramesPerRun = 16;
// FFT points a run holds at least (16 frames of 8,192 points, 2 of 65,536): a
// shorter run costs more in waking a worker and borrowing a working set than its
// frames take, and a call of a few short frames then ran slower spread over the
// processors than on one.
constexpr std::int64_t kPointsPerRun = std::int64_t(1) << 17;

// The derived sizes, or none where the parameters give no usable plan.
std::optional<FastConstantQDimensions> derive(std::int64_t sampleRate, double minFrequency, double maxFrequency,
                                              std::int64_t binsPerOctave) {
    if (binsPerOctave < 1) return std::nullopt;
    FastConstantQDimensions d;
    const double r = std::exp2(1.0 / static_cast<double>(binsPerOctave));
    const double bins = std::log(maxFrequency / minFrequency) / std::log(r);
    if (!std::isfinite(bins) || bins < -0.5 || bins > 1e15) return std::nullopt;
    d.binCount = static_cast<std::int64_t>(std::lrint(bins));
    if (d.binCount < 0) return std::nullopt;
    d.Q = 1.0 / (r - 1.0);
    d.lowestBinOffset = binsPerOctave / 24;
    d.lowestFrequency = minFrequency * std::pow(r, -static_cast<double>(d.lowestBinOffset));
    const double longest = std::round(static_cast<double>(sampleRate) * d.Q / d.lowestFrequency);
    if (!std::isfinite(longest) || !(longest > -1.0) || !(longest < 4294967296.0)) return std::nullopt;
    const auto window = static_cast<std::uint32_t>(longest);
    // nextPowerOfTwo has no result for 0 or above 2^31.
    if (window == 0 || window > (std::uint32_t(1) << 31)) return std::nullopt;
    d.longestWindowLength = window;
    d.fftSize = static_cast<std::int64_t>(nextPowerOfTwo(window));
    return d;
}

Platform::Error parameterError(ConstantQTransformErrorCode code, std::string description) {
    return Platform::Error(ConstantQTransformErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

// w[n] = 0.54 - 0.46 cos(2 pi n / length), the Hamming window of the vector layer,
// with the cosine carried from sample to sample by a rotation that is set afresh
// from cos and sin every 256 samples: the values agree with those of the vector
// layer to a unit in the last place, at a tenth of the cost. The frames at the end
// of a signal each have a length of their own, so each needs its own window.
void fillHammingWindow(float* window, std::int64_t length) {
    if (length <= 0) return;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(length);
    const double stepCos = std::cos(step), stepSin = std::sin(step);
    constexpr std::int64_t kReseed = 256;
    for (std::int64_t start = 0; start < length; start += kReseed) {
        double c = std::cos(step * static_cast<double>(start));
        double s = std::sin(step * static_cast<double>(start));
        const std::int64_t end = std::min(start + kReseed, length);
        for (std::int64_t n = start; n < end; ++n) {
            window[n] = static_cast<float>(0.54 - 0.46 * c);
            const double next = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = next;
        }
    }
}

std::int64_t frameMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) PLATFORM_FATAL("integer overflow in the constant-Q transform");
    return result;
}

std::int64_t frameAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) PLATFORM_FATAL("integer overflow in the constant-Q transform");
    return result;
}

std::int64_t frameSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) PLATFORM_FATAL("integer overflow in the constant-Q transform");
    return result;
}

// The kernels designed so far, the one used last first. A kernel being designed
// is a future that plans of its geometry wait for.
struct KernelGeometry {
    std::int64_t sampleRate;
    double minFrequency;
    double maxFrequency;
    std::int64_t binsPerOctave;
    bool operator==(const KernelGeometry&) const = default;
};

class KeptKernels {
public:
    using Kernel = FastConstantQPlan::Kernel;
    static constexpr std::size_t kKept = 8;

    static KeptKernels& shared() {
        static KeptKernels kept;
        return kept;
    }

    template <class Design>
    std::shared_ptr<const Kernel> kernel(const KernelGeometry& geometry, Design design) {
        std::promise<std::shared_ptr<const Kernel>> promise;
        std::shared_future<std::shared_ptr<const Kernel>> existing;
        {
            std::lock_guard lock(_mutex);
            const auto entry = std::find_if(_entries.begin(), _entries.end(),
                                            [&](const Entry& kept) { return kept.geometry == geometry; });
            if (entry != _entries.end()) {
                _entries.splice(_entries.begin(), _entries, entry);
                existing = entry->kernel;
            } else {
                _entries.push_front({geometry, promise.get_future().share()});
                if (_entries.size() > kKept) _entries.pop_back();
            }
        }
        // Waited for outside the lock: its design may still run.
        if (existing.valid()) return existing.get();
        try {
            std::shared_ptr<const Kernel> kernel = design();
            promise.set_value(kernel);
            return kernel;
        } catch (...) {
            promise.set_exception(std::current_exception());
            forget(geometry);
            throw;
        }
    }

    void forgetAll() {
        std::lock_guard lock(_mutex);
        _entries.clear();
    }

private:
    void forget(const KernelGeometry& geometry) {
        std::lock_guard lock(_mutex);
        _entries.remove_if([&](const Entry& entry) { return entry.geometry == geometry; });
    }

    struct Entry {
        KernelGeometry geometry;
        std::shared_future<std::shared_ptr<const Kernel>> kernel;
    };
    std::mutex _mutex;
    std::list<Entry> _entries;
};

}  // namespace

void FastConstantQPlan::forgetKeptKernels() {
    KeptKernels::shared().forgetAll();
}

double FastConstantQPlan::binFrequency(std::int64_t bin) const {
    return _minFrequency * std::exp2(double(bin - _lowestBinOffset) / double(_binsPerOctave));
}

FastConstantQDimensions FastConstantQDimensions::compute(std::int64_t sampleRate, double minFrequency,
                                                         double maxFrequency, std::int64_t binsPerOctave) {
    auto dimensions = derive(sampleRate, minFrequency, maxFrequency, binsPerOctave);
    if (!dimensions) PLATFORM_FATAL("constant-Q parameters give no bin count or window length");
    return *dimensions;
}

Platform::Status FastConstantQPlan::checkParameters(std::int64_t sampleRate, std::int64_t skipLength,
                                                    double minFrequency, double maxFrequency,
                                                    std::int64_t binsPerOctave, std::int64_t poolSize) {
    using Code = ConstantQTransformErrorCode;
    if (sampleRate < minimumSampleRate || sampleRate > maximumSampleRate) {
        return parameterError(Code::unsupportedSampleRate,
                              "The sample rate " + std::to_string(sampleRate) + " Hz is not between " +
                                  std::to_string(minimumSampleRate) + " Hz and " +
                                  std::to_string(maximumSampleRate) + " Hz.");
    }
    if (!std::isfinite(minFrequency) || !std::isfinite(maxFrequency) || !(minFrequency > 0) ||
        !(maxFrequency >= minFrequency) || maxFrequency > static_cast<double>(sampleRate) / 2) {
        return parameterError(Code::invalidParameters,
                              "The frequency range must lie between 0 Hz and half the sample rate.");
    }
    if (binsPerOctave < 1) return parameterError(Code::invalidParameters, "At least one bin per octave is needed.");
    if (skipLength < 1) return parameterError(Code::invalidParameters, "The hop must be at least one sample.");
    if (poolSize < 1) return parameterError(Code::invalidParameters, "The plan needs at least one working set.");
    const auto dimensions = derive(sampleRate, minFrequency, maxFrequency, binsPerOctave);
    if (!dimensions || dimensions->fftSize > maximumFFTSize) {
        return parameterError(Code::invalidParameters, "The lowest frequency needs a window that is too long.");
    }
    if (dimensions->binCount > dimensions->fftSize / 2) {
        return parameterError(Code::invalidParameters, "There are more bins than the FFT has spectral bins.");
    }
    return {};
}

Platform::Result<FastConstantQPlan> FastConstantQPlan::make(std::int64_t sampleRate, std::int64_t blockLength,
                                                            std::int64_t skipLength, std::int64_t minMIDINote,
                                                            double minFrequency, double maxFrequency,
                                                            std::int64_t binsPerOctave, std::int64_t poolSize) {
    Platform::Status status =
        checkParameters(sampleRate, skipLength, minFrequency, maxFrequency, binsPerOctave, poolSize);
    if (!status) return status.error();
    return FastConstantQPlan(sampleRate, blockLength, skipLength, minMIDINote, minFrequency, maxFrequency,
                             binsPerOctave, poolSize);
}

FastConstantQPlan::FastConstantQPlan(std::int64_t sampleRate, std::int64_t blockLength, std::int64_t skipLength,
                                     std::int64_t minMIDINote, double minFrequency, double maxFrequency,
                                     std::int64_t binsPerOctave, std::int64_t poolSize)
    : _sampleRate(sampleRate),
      _minMIDINote(minMIDINote),
      _minFrequency(minFrequency),
      _maxFrequency(maxFrequency),
      _blockLength(blockLength),
      _binsPerOctave(binsPerOctave),
      _skipLength(skipLength) {
    const FastConstantQDimensions dimensions =
        FastConstantQDimensions::compute(sampleRate, minFrequency, maxFrequency, binsPerOctave);
    _binCount = dimensions.binCount;
    _lowestBinOffset = dimensions.lowestBinOffset;
    _fftSize = dimensions.fftSize;
    _maximumWindowLength = _fftSize;
    // A frame's buffers hold fftSize / 2 bins; more would run past them.
    if (_binCount > _fftSize / 2) PLATFORM_FATAL("more constant-Q bins than spectral bins");
    // With no working set a transform would wait for one for ever.
    if (poolSize < 1) PLATFORM_FATAL("a constant-Q plan needs at least one working set");

    std::vector<std::shared_ptr<WorkingSet>> workingSets;
    workingSets.reserve(static_cast<std::size_t>(poolSize));
    const auto setup = WorkingSet::makeSharedSetup(_fftSize);
    for (std::int64_t i = 0; i < poolSize; ++i) {
        workingSets.push_back(std::make_shared<WorkingSet>(_fftSize, binsPerOctave, _binCount, minMIDINote, setup));
    }
    _pool = std::make_shared<WorkingSetPool>(workingSets);
    // The working sets are the scratch of the design; no transform runs yet.
    _kernel = KeptKernels::shared().kernel({sampleRate, minFrequency, maxFrequency, binsPerOctave},
                                           [&] { return designKernel(workingSets, dimensions); });
}

std::shared_ptr<const FastConstantQPlan::Kernel> FastConstantQPlan::designKernel(
    const std::vector<std::shared_ptr<WorkingSet>>& scratches, const FastConstantQDimensions& dimensions) const {
    auto kernel = std::make_shared<Kernel>(_fftSize / 2, _binCount);
    // Each bin's row is one DFT of fftSize points: the rows are designed in parallel,
    // one working set per task, and handed to the kernel one at a time. A row does
    // not depend on the others, so the kernel is the same whatever the tasks.
    const auto tasks = static_cast<std::int64_t>(
        std::min<std::size_t>(scratches.size(), std::max<std::int64_t>(_binCount, 1)));
    std::mutex assembly;
    // One complex transform for every task: running it at once on many threads is
    // safe, and each one made would be a turn of the process's planner lock.
    DFTSetupHandle<float> setup = vDSP_DFT_zop_CreateSetup(nullptr, static_cast<std::size_t>(_fftSize), vDSP_DFT_FORWARD);
    if (setup == nullptr) PLATFORM_FATAL("unexpected failure in vDSP_DFT_zop_CreateSetup");
    Platform::concurrentPerform(static_cast<std::size_t>(tasks), [&](std::size_t task) {
        designKernelRows(static_cast<std::int64_t>(task), tasks, *scratches[task], setup, dimensions, *kernel,
                         assembly);
    });
    vDSP_DFT_DestroySetup(setup);
    kernel->finishAssembly();
    return kernel;
}

void FastConstantQPlan::designKernelRows(std::int64_t firstRow, std::int64_t rowStep, WorkingSet& scratch,
                                         vDSP_DFT_Setup setup, const FastConstantQDimensions& dimensions, Kernel& kernel,
                                         std::mutex& assembly) const {
    const std::int64_t n = _fftSize;
    const std::int64_t half = n / 2;
    const double r = std::exp2(1.0 / static_cast<double>(_binsPerOctave));
    const double minusTwoPiQ = -2.0 * std::numbers::pi * dimensions.Q;

    Vector<float> a = Vector<float>::zeros(n);
    Vector<float> b = Vector<float>::zeros(n);
    Vector<float> w = Vector<float>::zeros(n);
    ComplexVector<float> c(n, 0.0f);

    for (std::int64_t k = firstRow; k < _binCount; k += rowStep) {
        const double frequency =
            std::pow(r, static_cast<double>(k - dimensions.lowestBinOffset)) * _minFrequency;
        const double exactLength = static_cast<double>(_sampleRate) * dimensions.Q / frequency;
        const std::int64_t length = std::lrint(exactLength);
        if (length > n || length < 0) PLATFORM_FATAL("constant-Q window longer than the FFT");
        const std::int64_t h = length / 2;
        const auto count = static_cast<vDSP_Length>(length);
        const int vforceCount = static_cast<int>(length);
        const float phase = static_cast<float>(minusTwoPiQ / exactLength);
        const float windowScale = static_cast<float>(1.0 / exactLength);
        const float minusOne = -1.0f;

        a.clear();
        b.clear();
        w.fillWithHammingWindow(length);
        a.withUnsafeMutableBufferPointer([&](std::span<float> pa) {
            b.withUnsafeMutableBufferPointer([&](std::span<float> pb) {
                w.withUnsafeMutableBufferPointer([&](std::span<float> pw) {
                    // A ramp from -h in steps of 1, times the phase step: the angle of
                    // sample n is -2 pi Q (n - h) / N_k.
                    const float start = static_cast<float>(-h);
                    const float step = 1.0f;
                    vDSP_vramp(&start, &step, pa.data(), 1, count);
                    vDSP_vsmul(pa.data(), 1, &phase, pa.data(), 1, count);
                    std::memcpy(pb.data(), pa.data(), count * sizeof(float));
                    vvcosf(pa.data(), pa.data(), &vforceCount);
                    vvsinf(pb.data(), pb.data(), &vforceCount);
                    vDSP_vsmul(pw.data(), 1, &windowScale, pw.data(), 1, count);
                    vDSP_vmul(pa.data(), 1, pw.data(), 1, pa.data(), 1, count);
                    vDSP_vmul(pb.data(), 1, pw.data(), 1, pb.data(), 1, count);
                    // Conjugate: the row is (hamming / N_k) e^(+i 2 pi Q (n - h) / N_k).
                    vDSP_vsmul(pb.data(), 1, &minusOne, pb.data(), 1, count);
                });
            });
        });
        // Centre the windowed exponential on index fftSize / 2; nothing wraps round
        // because the window fits the FFT.
        a.shift(half - h);
        b.shift(half - h);
        c.copyRealValuesFrom(a);
        c.copyImagValuesFrom(b);
        c.dft(setup);

        // The candidate row is the spectrum below half the FFT length.
        c.withUnsafeBufferPointer([&](std::span<const float> re, std::span<const float> im) {
            scratch.kernelWorkingSplit.withUnsafeMutableBufferPointer([&](std::span<float> kr, std::span<float> ki) {
                std::memcpy(kr.data(), re.data(), static_cast<std::size_t>(half) * sizeof(float));
                std::memcpy(ki.data(), im.data(), static_cast<std::size_t>(half) * sizeof(float));
            });
        });
        std::lock_guard lock(assembly);
        kernel.assembleRow(k, scratch.kernelWorkingSplit, kKernelThreshold);
    }
}

std::int64_t FastConstantQPlan::outputFrameCount(const Vector<float>& signal, std::int64_t leftPadding,
                                                 std::int64_t rightPadding) const {
    if (_skipLength == 0) PLATFORM_FATAL("a constant-Q plan with a hop of 0 has no frames");
    const std::int64_t material = frameSubtract(frameSubtract(signal.count(), leftPadding), rightPadding);
    if (material == INT64_MIN && _skipLength == -1) PLATFORM_FATAL("integer overflow in the constant-Q transform");
    const std::int64_t frames = frameAdd(material / _skipLength, 1);
    // Padding longer than the signal leaves nothing to transform.
    return std::max<std::int64_t>(frames, 0);
}

void FastConstantQPlan::transform(const Vector<float>& signal, std::int64_t leftPadding, std::int64_t rightPadding,
                                  Matrix<float>& into) const {
    const std::int64_t frames = outputFrameCount(signal, leftPadding, rightPadding);
    if (frames == 0) return;
    PLATFORM_ASSERT(into.columns() == _binCount && into.rows() >= frames);
    const std::int64_t count = signal.count();
    const float* samples = signal.begin();
    // The matrix is made exclusive once, here; then every frame goes straight into
    // its own row, and rows never overlap, so the frames need no lock or queue.
    float* const rows = into.withUnsafeMutableBufferPointer([](std::span<float> all) { return all.data(); });

    // Runs of frames share one borrowed working set: the pool is visited once per
    // run, not once per frame.
    const std::int64_t shortest = std::max<std::int64_t>(1, kPointsPerRun / _fftSize);
    const std::int64_t run = std::clamp<std::int64_t>(frames / (4 * Platform::activeProcessorCount()), shortest,
                                                      std::max(kFramesPerRun, shortest));
    const std::int64_t runs = (frames - 1) / run + 1;
    Platform::concurrentPerform(static_cast<std::size_t>(runs), [&](std::size_t index) {
        const std::int64_t first = static_cast<std::int64_t>(index) * run;
        const std::int64_t last = std::min(first + run, frames);
        std::shared_ptr<WorkingSet> workingSet = _pool->take();
        for (std::int64_t i = first; i < last; ++i) {
            const std::int64_t start = frameMultiply(_skipLength, i);
            const std::int64_t end = std::min(frameAdd(start, _maximumWindowLength), count);
            if (start < 0 || end < start) PLATFORM_FATAL("constant-Q frame starts outside the signal");
            computeFrame(samples + start, end - start, *workingSet, rows + i * _binCount);
        }
        _pool->add(std::move(workingSet));
    });
}

void FastConstantQPlan::transform(const Vector<float>& block, WorkingSet& workingSet, std::span<float> into) const {
    PLATFORM_ASSERT(static_cast<std::int64_t>(into.size()) >= _binCount);
    computeFrame(block.begin(), block.count(), workingSet, into.data());
}

void FastConstantQPlan::transform(const VectorSlice<float>& block, WorkingSet& workingSet,
                                  std::span<float> into) const {
    PLATFORM_ASSERT(static_cast<std::int64_t>(into.size()) >= _binCount);
    computeFrame(block.begin(), block.count(), workingSet, into.data());
}

void FastConstantQPlan::computeFrame(const float* samples, std::int64_t length, WorkingSet& workingSet,
                                     float* output) const {
    PLATFORM_ASSERT(workingSet.FFTSize() == _fftSize);
    if (length > _fftSize) PLATFORM_FATAL("constant-Q block longer than the FFT size");

    // The window is kept for as long as frames keep their length.
    if (workingSet.workingWindowLength != length) {
        workingSet.workingWindowVector.withUnsafeMutableBufferPointer([&](std::span<float> window) {
            fillHammingWindow(window.data(), length);
            std::fill(window.begin() + length, window.end(), 0.0f);
        });
        workingSet.workingWindowLength = length;
    }
    // Windowed samples from index 0, zeros after them; the window is zero there too.
    float* frame = workingSet.workingVector.withUnsafeMutableBufferPointer([](std::span<float> f) { return f.data(); });
    const float* window = workingSet.workingWindowVector.begin();
    applyWindow(samples, window, frame, length);
    if (length < _fftSize) std::memset(frame + length, 0, static_cast<std::size_t>(_fftSize - length) * sizeof(float));

    // The half spectrum straight from the windowed samples. The kernel was designed
    // on the packed layout, whose element 0 holds DC and Nyquist: the same here.
    float* spectrum = workingSet.workingSpectrum.withUnsafeMutableBufferPointer([](std::span<float> s) { return s.data(); });
    dftExecuteRealSamplesToHalfSpectrum(workingSet.dftSetup, frame, static_cast<std::size_t>(_fftSize), spectrum);
    spectrum[1] = spectrum[_fftSize];

    if (_binCount == 0) return;
    const auto values = workingSet.kernelWorkingSplit.mutableSplitComplex();
    _kernel->multiply(spectrum, values.realp, values.imagp);
    // The packed layout holds twice the spectrum; the doubling joins the scale.
    const auto bins = static_cast<vDSP_Length>(_binCount);
    const float scale = 2.0f / static_cast<float>(_fftSize);
    vDSP_zvabs(&values, 1, output, 1, bins);
    vDSP_vsmul(output, 1, &scale, output, 1, bins);
}

}  // namespace ZOLTMIR
