/*
 * Wraps a multirate constant-Q plan behind the matrix and vector classes of the math library. The
 * factory builds the inner plan or passes its error on. A transform sizes a zeroed scratch matrix
 * from the plan's frame and bin counts, lets the plan fill it, then writes scaled squares into the
 * result. The scratch matrix is local to the call.
 */
#include "ZOLTMusicInformationRetrieval/ZOLTFastConstantQPlan.h"

#include <algorithm>
#include <span>

#include "Platform/Dispatch.h"

namespace ZOLTMIR {

Platform::Result<std::shared_ptr<ZOLTFastConstantQPlan>> ZOLTFastConstantQPlan::initWithSampleRate(
    std::int64_t sampleRate, std::int64_t blockLength, std::int64_t skipLength, std::int64_t minMIDINote,
    double minFrequency, double maxFrequency, std::int64_t binsPerOctave) {
    const auto poolSize = std::min<std::int64_t>(Platform::activeProcessorCount(), 16);
    // The lower bound keeps one working set even if the processor count comes back as 0; 24
    // processors give 16.
    auto plan = MultirateConstantQPlan::make(sampleRate, blockLength, skipLength, minMIDINote, minFrequency,
                                             maxFrequency, binsPerOctave, std::max<std::int64_t>(poolSize, 1));
    if (!plan) return plan.error();
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<ZOLTFastConstantQPlan>(new ZOLTFastConstantQPlan(std::move(*plan)));
}

std::shared_ptr<ZOLTRealMatrix> ZOLTFastConstantQPlan::constantQTransformForInput(const ZOLTRealVector& input,
                                                                                  std::int64_t,
                                                                                  std::int64_t withLeftPadding,
                                                                                  std::int64_t rightPadding) const {
    const Vector<float> signal(input.components(), static_cast<std::ptrdiff_t>(input.length()));
    const std::int64_t frames = _plan.outputFrameCount(signal, withLeftPadding, rightPadding);
    const std::int64_t bins = _plan.binCount();
    Matrix<float> power(frames, bins, 0.0f);
    // With no frames the plan is not run, and the result has 0 rows.
    if (frames > 0) _plan.transform(signal, withLeftPadding, rightPadding, power);
    auto result = ZOLTMutableRealMatrix::initWithRows(static_cast<std::size_t>(frames), static_cast<std::size_t>(bins));
    float* into = result->mutableComponents();
    power.withUnsafeBufferPointer([&](std::span<const float> values) {
        // Squares and scales in one pass over the flat buffer: a magnitude of 0.5 becomes 8.
        for (std::size_t i = 0; i < values.size(); ++i) into[i] = values[i] * values[i] * 32.0f;
    });
    return result;
}

}  // namespace ZOLTMIR
