#pragma once

// A constant-Q transform by direct correlation: every bin k has a windowed
// complex sinusoid of its own length (Q x rate ÷ its centre frequency, a Hamming
// window), and each frame is correlated with every bin's kernel. It stands beside
// the fast plan (FastConstantQPlan) as a self-contained alternative; nothing in
// the system creates it. Where the original ran the correlation on the GPU, this
// one runs it on the processor's work pool.
//
// Bin k's centre is minFrequency x r^(k - k0), r = 2^(1 / binsPerOctave),
// k0 = ⌊binsPerOctave ÷ 24⌋ (the bins that lie below minFrequency); there are
// round(log(max ÷ min) ÷ log r) bins. Bins whose centre lies at or above half the
// sample rate have no kernel and give 0.
//
// A value is the magnitude of the frame's correlation with the kernel divided by
// the window's sum: a sinusoid of amplitude A at the bin's centre gives A / 2.
//
// Threads: transforms may run on several threads at once (the plan is immutable).

#include <cstdint>
#include <memory>
#include <vector>

#include "ZOLTMath/ZOLTRealVector.h"

namespace ZOLTMIR {

class ZOLTMetalConstantQPlan {
public:
    // Parameters with no usable plan (a rate of 0, a frequency range that is not
    // 0 < min <= max, no bins per octave, no hop, a window beyond 2^26 samples) are
    // programming errors.
    ZOLTMetalConstantQPlan(std::uint32_t sampleRate, std::uint32_t blockLength, std::uint32_t skipLength,
                           float minFrequency, float maxFrequency, std::uint32_t binsPerOctave);

    std::uint32_t binCount() const { return _binCount; }
    std::int64_t maxWinLen() const { return _maxWinLen; }
    std::uint32_t skipLength() const { return _skipLength; }
    std::uint32_t lowestBinOffset() const { return _lowestBinOffset; }
    double Q() const { return _Q; }
    // The kernel length of bin k (0 for a bin above the Nyquist frequency).
    std::size_t kernelLength(std::uint32_t bin) const { return _kernels[bin].cosine.size(); }

    // frames = (input length - left - right) ÷ skipLength (0 when negative) rows of
    // binCount values, row f for the frame centred on input sample left + f x skip;
    // input outside the vector counts as 0. An input longer than blockLength +
    // maxWinLen is a programming error.
    std::shared_ptr<ZOLTRealVector> constantQTransformForInput(const ZOLTRealVector& input,
                                                               std::uint64_t withLeftPadding,
                                                               std::uint64_t rightPadding) const;

private:
    struct Kernel {
        std::vector<float> sine;
        std::vector<float> cosine;
        float windowSum = 0;
    };

    std::uint32_t _sampleRate;
    std::uint32_t _blockLength;
    std::uint32_t _skipLength;
    float _minFrequency;
    std::uint32_t _lowestBinOffset = 0;
    std::uint32_t _binCount = 0;
    double _Q = 0;
    std::int64_t _maxWinLen = 0;
    std::vector<Kernel> _kernels;
};

}  // namespace ZOLTMIR
