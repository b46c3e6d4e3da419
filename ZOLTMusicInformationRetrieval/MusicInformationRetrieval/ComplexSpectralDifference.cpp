/*
 * Measures how far each block's spectrum lies from a prediction carried over from earlier blocks.
 * The calculator picks the hop from the sample rate, mixes overlapping blocks to mono and hands
 * them in time order to a processor made for that run. The processor keeps the last magnitudes,
 * the last phases and the predicted phases between calls, so one instance serves a single pass
 * over one signal.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ComplexSpectralDifference.h"

#include <cmath>
#include <span>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"

namespace ZOLTMIR {

namespace {

// v - rint(v / 6.283185) x 6.283185 for every value: into -pi ... pi.
void wrapPhases(Vector<float>& phases) {
    constexpr float turn = 6.283185f;
    phases.withUnsafeMutableBufferPointer([](std::span<float> values) {
        // A phase of 7 is 1.11 turns, rounds to one turn and becomes about 0.717.
        for (float& v : values) v = v - std::nearbyint(v / turn) * turn;
    });
}

}  // namespace

ComplexSpectralDifferenceProcessor::ComplexSpectralDifferenceProcessor(std::int64_t hopSize, std::int64_t frameCount,
                                                                       double sampleRate)
    : _hopSize(hopSize),
      _blockSize(2 * hopSize),
      _frameCount(frameCount),
      _sampleRate(sampleRate),
      _dftSetup(DFTSetup<float>::realDFTOfLength(2 * hopSize)),
      _hannWindow(Vector<float>::hannWindow(2 * hopSize, false)),
      _gamma(Vector<float>::zeros(frameCount)) {
    PLATFORM_ASSERT(hopSize >= 1 && frameCount >= 0 && _dftSetup != nullptr);
}

// The index just selects the output slot; the prediction comes from the previous call, so frames
// must arrive in order without gaps.
void ComplexSpectralDifferenceProcessor::processFrame(const Vector<float>& frame, std::int64_t index) {
    PLATFORM_ASSERT(frame.count() == _blockSize && index >= 0 && index < _frameCount);
    Vector<float> windowed = frame.multiplied(_hannWindow);
    const ComplexVector<float> spectrum = dft(windowed, *_dftSetup);
    const Vector<float> magnitudes = spectrum.absoluteValues();
    const Vector<float> phases = spectrum.phaseInRadians();
    // The three optionals are set together, so testing one is enough. The first frame becomes its
    // own prediction and scores about 0. With the previous phases equal to its own, its phase
    // advance is 0, so the second frame is compared with the first one unchanged.
    if (!_rHat) {
        _rHat = magnitudes;
        _phiPrev = phases;
        _phiHat = phases;
        wrapPhases(*_phiHat);
    }
    const ComplexVector<float> predicted = ComplexVector<float>::withMagnitude(*_rHat, *_phiHat);
    ComplexVector<float> difference = spectrum;
    difference.subtract(predicted);
    _gamma[index] = difference.magnitudeSquared().sum();

    _rHat = magnitudes;
    Vector<float> advance = phases;
    // The advance needs the old previous phases, so they are replaced afterwards. Phases of 2.0
    // and then 3.0 give an advance of 1.0 and a next phase of 4.0, wrapped to about -2.283.
    advance.subtract(*_phiPrev);
    _phiPrev = phases;
    Vector<float> next = phases;
    next.add(advance);
    wrapPhases(next);
    _phiHat = std::move(next);
}

ComplexSpectralDifferenceCalculator::ComplexSpectralDifferenceCalculator(std::shared_ptr<AudioBufferDataSource> dataSource)
    : _dataSource(std::move(dataSource)) {
    PLATFORM_ASSERT(_dataSource != nullptr);
}

Platform::Result<Vector<float>> ComplexSpectralDifferenceCalculator::process() const {
    const auto& format = _dataSource->audioFormat();
    const double rate = format.sampleRate();
    const double scaled = std::floor(0.0116 * rate);
    // Written as a negated range so that a NaN rate fails too; the upper bound keeps the cast to
    // 32 bits in range.
    if (!(scaled >= 1.0 && scaled <= double(1 << 30))) {
        return musicInformationRetrievalError("The sample rate gives no hop for the complex spectral difference.");
    }
    const auto hop = static_cast<std::int64_t>(nextPowerOfTwo(static_cast<std::uint32_t>(scaled)));
    const std::int64_t block = 2 * hop;
    // With a hop of 512, 1024 samples give 0 frames and 1536 give 1. The maximum turns the
    // negative count of a shorter source into 0.
    const std::int64_t frames = std::max<std::int64_t>(0, (_dataSource->frameCount() - block) / hop);
    ComplexSpectralDifferenceProcessor processor(hop, frames, rate);
    const std::uint32_t channels = format.channelCount();
    Vector<float> mono = Vector<float>::zeros(block);
    for (std::int64_t i = 0; i < frames; ++i) {
        auto buffer = _dataSource->pcmBuffer(FrameRange{i * hop, i * hop + block});
        if (!buffer) return buffer.error();
        const std::int64_t length = (*buffer)->frameLength();
        mono.withUnsafeMutableBufferPointer([&](std::span<float> out) {
            // The buffer is reused, so a short read would otherwise leave samples of the previous
            // block in its tail.
            std::fill(out.begin(), out.end(), 0.0f);
            const float* left = (*buffer)->channelData(0);
            // A mono source uses its one channel for both sides, so the mean below returns the
            // sample itself.
            const float* right = channels >= 2 ? (*buffer)->channelData(1) : left;
            for (std::int64_t n = 0; n < length && n < block; ++n) out[std::size_t(n)] = (left[n] + right[n]) * 0.5f;
        });
        processor.processFrame(mono, i);
    }
    return processor.gamma();
}

}  // namespace ZOLTMIR
