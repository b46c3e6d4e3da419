#pragma once

// The constant-Q plan the spectrogram operation uses: the bins, windows and frames
// of a FastConstantQPlan of the same parameters, computed octave by octave at
// decimated rates (MultirateConstantQPlan), as power (each magnitude squared,
// times 32) in a matrix of the vector library, frames down and bins across.
//
// Threads: a plan may transform on several threads at once.

#include <cstdint>
#include <memory>

#include "Platform/Error.h"
#include "ZOLTMath/ZOLTRealMatrix.h"
#include "ZOLTMath/ZOLTRealVector.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/MultirateConstantQPlan.h"

namespace ZOLTMIR {

class ZOLTFastConstantQPlan {
public:
    // The plan with a pool of min(active processors, 16) working sets, or the
    // plan's error for parameters out of range (see FastConstantQPlan::make).
    static Platform::Result<std::shared_ptr<ZOLTFastConstantQPlan>> initWithSampleRate(
        std::int64_t sampleRate, std::int64_t blockLength, std::int64_t skipLength, std::int64_t minMIDINote,
        double minFrequency, double maxFrequency, std::int64_t binsPerOctave);

    const MultirateConstantQPlan& plan() const { return _plan; }
    std::int64_t binCount() const { return _plan.binCount(); }
    // The longest kernel, in samples.
    std::int64_t maxWinLen() const { return _plan.maximumWindowLength(); }

    // (input length - left - right) / skip + 1 frames (none when that is below 1)
    // of binCount() values: 32 |X|^2 of the frame centred on input sample
    // left + f x skip. `atIndex` is not used.
    std::shared_ptr<ZOLTRealMatrix> constantQTransformForInput(const ZOLTRealVector& input, std::int64_t atIndex,
                                                               std::int64_t withLeftPadding,
                                                               std::int64_t rightPadding) const;

private:
    explicit ZOLTFastConstantQPlan(MultirateConstantQPlan plan) : _plan(std::move(plan)) {}
    MultirateConstantQPlan _plan;
};

}  // namespace ZOLTMIR
