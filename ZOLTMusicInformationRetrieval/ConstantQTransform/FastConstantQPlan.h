#pragma once

// A constant-Q transform prepared for one sample rate, frequency range and number of
// bins per octave: each frame then costs one real FFT and one short complex dot
// product per bin (Brown and Puckette's spectral-kernel method).
//
// A plan is a value: copies share its working-set pool and kernel.
// It never changes after construction and may be used from any number of threads at
// once. Designing its kernel is expensive (one complex DFT of fftSize points per
// bin), so kernels are kept for the process: plans of one geometry (sample rate,
// frequency range, bins per octave) share the one designed first, also when they
// are built at once on several threads; the eight geometries used last are kept.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQWorkingSet.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ResourcePool.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQKernel.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

inline constexpr const char* ConstantQTransformErrorDomain = "ZOLTMIR.ConstantQTransform";

enum class ConstantQTransformErrorCode : std::int64_t {
    unsupportedSampleRate = 1,  // outside minimumSampleRate ... maximumSampleRate
    invalidParameters = 2,      // frequency range, resolution, hop or pool size unusable
};

// The sizes a plan derives from its parameters, without designing its kernel.
struct FastConstantQDimensions {
    std::int64_t binCount = 0;
    double Q = 0;
    // Bins below minFrequency: binsPerOctave / 24.
    std::int64_t lowestBinOffset = 0;
    // Centre frequency of bin 0.
    double lowestFrequency = 0;
    // The longest window, of bin 0, in samples.
    std::int64_t longestWindowLength = 0;
    std::int64_t fftSize = 0;

    // Stops the process when the parameters give no usable sizes (a minimum
    // frequency of 0, a window beyond 32 bits, a negative bin count).
    static FastConstantQDimensions compute(std::int64_t sampleRate, double minFrequency, double maxFrequency,
                                           std::int64_t binsPerOctave);
};

class FastConstantQPlan {
public:
    using WorkingSet = FastConstantQWorkingSet<float>;
    using WorkingSetPool = ResourcePool<std::shared_ptr<WorkingSet>>;
    using Kernel = SpectralKernel<float>;

    // Sample rates a checked plan accepts; rates read from files are held to these.
    static constexpr std::int64_t minimumSampleRate = 8000;
    static constexpr std::int64_t maximumSampleRate = 384000;
    // The longest FFT a checked plan accepts (each working set holds 5 x fftSize floats).
    static constexpr std::int64_t maximumFFTSize = std::int64_t(1) << 21;

    // Builds the complete plan on the calling thread. Parameters that cannot give a
    // plan are a programming error and stop the process; use make() for values that
    // come from outside.
    FastConstantQPlan(std::int64_t sampleRate, std::int64_t blockLength, std::int64_t skipLength,
                      std::int64_t minMIDINote, double minFrequency, double maxFrequency,
                      std::int64_t binsPerOctave, std::int64_t poolSize);

    // The plan, or an error when the parameters are out of range: a sample rate
    // outside minimumSampleRate ... maximumSampleRate, a frequency range that is not
    // 0 < minFrequency <= maxFrequency <= sampleRate / 2, fewer than 1 bin per
    // octave, a hop below 1, a pool size below 1 or an FFT above maximumFFTSize.
    static Platform::Result<FastConstantQPlan> make(std::int64_t sampleRate, std::int64_t blockLength,
                                                    std::int64_t skipLength, std::int64_t minMIDINote,
                                                    double minFrequency, double maxFrequency,
                                                    std::int64_t binsPerOctave, std::int64_t poolSize);
    // The check of make() alone.
    static Platform::Status checkParameters(std::int64_t sampleRate, std::int64_t skipLength, double minFrequency,
                                            double maxFrequency, std::int64_t binsPerOctave, std::int64_t poolSize);

    // Lets go of the kept kernels (plans that hold one keep it); the next plan
    // of every geometry designs its kernel afresh.
    static void forgetKeptKernels();

    std::int64_t sampleRate() const { return _sampleRate; }
    std::int64_t blockLength() const { return _blockLength; }
    std::int64_t skipLength() const { return _skipLength; }
    std::int64_t minMIDINote() const { return _minMIDINote; }
    double minFrequency() const { return _minFrequency; }
    double maxFrequency() const { return _maxFrequency; }
    std::int64_t binsPerOctave() const { return _binsPerOctave; }
    std::int64_t fftSize() const { return _fftSize; }
    std::int64_t binCount() const { return _binCount; }
    std::int64_t maximumWindowLength() const { return _maximumWindowLength; }
    // Bins below minFrequency: bin k lies at minFrequency x 2^((k - lowestBinOffset())
    // ÷ binsPerOctave), so minFrequency (the note minMIDINote) is bin lowestBinOffset().
    std::int64_t lowestBinOffset() const { return _lowestBinOffset; }
    // The centre frequency of the bin, in hertz.
    double binFrequency(std::int64_t bin) const;
    const Kernel& kernel() const { return *_kernel; }
    WorkingSetPool& pool() const { return *_pool; }

    // Rows that transform() writes: (count - leftPadding - rightPadding) / skipLength + 1,
    // truncated; 0 when that is negative.
    std::int64_t outputFrameCount(const Vector<float>& signal, std::int64_t leftPadding,
                                  std::int64_t rightPadding) const;

    // Frame i, from samples i x skipLength ..< min(that + fftSize, count) of the signal
    // as given (paddings included), goes to row i of `into`, which must have at least
    // outputFrameCount() rows and binCount() columns. Runs of frames go to the parallel
    // loop, at most as many at once as the pool holds working sets; `into` is made
    // exclusive first and each frame is written straight into its row. Other rows are
    // left as they are. The frames do not depend on the pool size or the threads.
    void transform(const Vector<float>& signal, std::int64_t leftPadding, std::int64_t rightPadding,
                   Matrix<float>& into) const;

    // The frame of one block (at most fftSize samples) into the first binCount()
    // values of `into`, with a working set the caller uses exclusively.
    void transform(const Vector<float>& block, WorkingSet& workingSet, std::span<float> into) const;
    void transform(const VectorSlice<float>& block, WorkingSet& workingSet, std::span<float> into) const;

private:
    void computeFrame(const float* samples, std::int64_t length, WorkingSet& workingSet, float* output) const;
    std::shared_ptr<const Kernel> designKernel(const std::vector<std::shared_ptr<WorkingSet>>& scratches,
                                               const FastConstantQDimensions& dimensions) const;
    void designKernelRows(std::int64_t firstRow, std::int64_t rowStep, WorkingSet& scratch, vDSP_DFT_Setup setup,
                          const FastConstantQDimensions& dimensions, Kernel& kernel, std::mutex& assembly) const;

    std::shared_ptr<WorkingSetPool> _pool;
    std::int64_t _sampleRate;
    std::int64_t _minMIDINote;
    double _minFrequency;
    double _maxFrequency;
    std::int64_t _blockLength;
    std::int64_t _binsPerOctave;
    std::int64_t _fftSize = 0;
    std::int64_t _skipLength;
    std::int64_t _binCount = 0;
    std::int64_t _maximumWindowLength = 0;
    std::int64_t _lowestBinOffset = 0;
    std::shared_ptr<const Kernel> _kernel;
};

}  // namespace ZOLTMIR
