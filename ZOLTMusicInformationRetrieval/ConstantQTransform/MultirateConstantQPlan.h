#pragma once

// The constant-Q transform of a FastConstantQPlan of the same parameters, computed
// one octave of bins at a time on the signal decimated to that octave's rate.
//
// A fast plan spends each frame on one FFT as long as the lowest bin's window
// (65,536 points for A0 at 11,025 Hz), and the high bins' kernels are wide in it.
// Here the signal is first run once through a cascade of half-band low-pass
// filters, each halving the rate, and every bin is computed at the lowest rate
// whose passband still holds its band: each octave costs one short FFT per frame
// (as long as its longest window at its rate, a few hundred points), or one for
// several frames where the hop is short at its rate, and a kernel product of a few
// values per bin.
//
// The bins, their centre frequencies and window lengths, the frame centres and
// the scale are those of the fast plan: a bin's atom is the fast plan's Hamming-
// windowed exponential times the fast plan's frame window, sampled at the octave's
// rate. What differs is within the kernel threshold of either plan and the
// filters' stopband (see halfBandStopbandAttenuation), far below what a display
// of the values shows.
//
// Frame i is centred on input sample i x skipLength + maximumWindowLength / 2,
// as in the fast plan (the sample leftPadding + i x skipLength when leftPadding is
// maximumWindowLength / 2, as the spectrogram passes it). Samples outside the
// input count as 0; unlike the fast plan, a frame that runs past the end of the
// input keeps its full-length atoms.
//
// A plan never changes after construction and may transform on any number of
// threads at once; the frames do not depend on the pool size or the threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQKernel.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ResourcePool.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class MultirateConstantQPlan {
public:
    // The decimation filter's half-band taps h[1], h[3], ..., h[2m-1] (h[0] = 1/2, even
    // taps 0, symmetric): passband up to 0.2 of the input rate, stopband from 0.3.
    static const std::vector<double>& halfBandTaps();
    // The filter's least attenuation over 0.3 ... 0.5 of the input rate, in dB.
    static double halfBandStopbandAttenuation();

    // Bins of one rate.
    struct Octave {
        // 2^octave: the decimation of the octave's signal.
        std::int64_t factor = 1;
        std::int64_t fftSize = 0;
        std::int64_t firstBin = 0;
        std::int64_t binCount = 0;
        // Consecutive frames read from one FFT, a power of two (see kernels): the
        // frames from a multiple of it on share one.
        std::int64_t framesPerTransform = 1;
        // binCount rows of a kernel over fftSize / 2 spectral values, each kept as
        // its band alone (the assembled kernel's rows would hold on to a whole row's
        // values each, some megabytes over all the frames' kernels).
        struct Kernel {
            // The rows end to end, interleaved (re, im), as the frames read them: row r
            // from bandOffsets[r] to bandOffsets[r + 1] (in complex values), over the
            // spectral values from bandStarts[r] on.
            std::vector<float> bands;
            std::vector<std::int64_t> bandOffsets;
            std::vector<std::int64_t> bandStarts;
        };
        // One a frame of an FFT: kernels[q] reads frame q of it, its atoms where that
        // frame's centre lies in the FFT's span. Where the hop at the octave's rate is
        // short against the FFT, a frame's atoms and the next ones' fit one span.
        std::vector<Kernel> kernels;
    };

    // As FastConstantQPlan::make: the plan, or the same error for parameters out of range.
    static Platform::Result<MultirateConstantQPlan> make(std::int64_t sampleRate, std::int64_t blockLength,
                                                         std::int64_t skipLength, std::int64_t minMIDINote,
                                                         double minFrequency, double maxFrequency,
                                                         std::int64_t binsPerOctave, std::int64_t poolSize);

    std::int64_t sampleRate() const { return _sampleRate; }
    std::int64_t skipLength() const { return _skipLength; }
    std::int64_t binsPerOctave() const { return _binsPerOctave; }
    std::int64_t binCount() const { return _binCount; }
    std::int64_t minMIDINote() const { return _minMIDINote; }
    // Bins below minFrequency, as FastConstantQPlan::lowestBinOffset.
    std::int64_t lowestBinOffset() const { return _lowestBinOffset; }
    // The fast plan's FFT size: the span of a frame, in input samples.
    std::int64_t maximumWindowLength() const { return _maximumWindowLength; }
    double binFrequency(std::int64_t bin) const;
    // From the full rate down.
    const std::vector<Octave>& octaves() const { return *_octaves; }

    // As FastConstantQPlan::outputFrameCount.
    std::int64_t outputFrameCount(const Vector<float>& signal, std::int64_t leftPadding,
                                  std::int64_t rightPadding) const;

    // Row i of `into` (at least outputFrameCount() rows, binCount() columns) gets the
    // magnitudes of frame i; other rows are left as they are. The decimation and
    // runs of frames go to the parallel loop.
    void transform(const Vector<float>& signal, std::int64_t leftPadding, std::int64_t rightPadding,
                   Matrix<float>& into) const;

    struct WorkingSet;

private:
    MultirateConstantQPlan(std::int64_t sampleRate, std::int64_t skipLength, std::int64_t minMIDINote,
                           double minFrequency, double maxFrequency, std::int64_t binsPerOctave, std::int64_t poolSize);

    std::int64_t _sampleRate;
    std::int64_t _skipLength;
    std::int64_t _minMIDINote;
    double _minFrequency;
    std::int64_t _binsPerOctave;
    std::int64_t _binCount = 0;
    std::int64_t _lowestBinOffset = 0;
    std::int64_t _maximumWindowLength = 0;
    std::shared_ptr<const std::vector<Octave>> _octaves;
    std::shared_ptr<ResourcePool<std::shared_ptr<WorkingSet>>> _pool;
};

}  // namespace ZOLTMIR
