#pragma once

// An onset detection function of the complex-domain kind: each frame's spectrum is
// predicted from the two before it (magnitude kept, phase advancing at the same rate)
// and the frame's value is the energy of the difference. Notes that start and
// changes of pitch give large values, steady sound small ones.
//
// Threads: none; process() reads the source in order on the caller's thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// The per-frame state of one run.
class ComplexSpectralDifferenceProcessor {
public:
    // blockSize = 2 x hopSize, even; frameCount >= 0.
    ComplexSpectralDifferenceProcessor(std::int64_t hopSize, std::int64_t frameCount, double sampleRate);

    std::int64_t hopSize() const { return _hopSize; }
    std::int64_t blockSize() const { return _blockSize; }
    std::int64_t frameCount() const { return _frameCount; }
    double sampleRate() const { return _sampleRate; }
    const Vector<float>& gamma() const { return _gamma; }

    // Updates the value at the index (below frameCount) from a frame of blockSize mono
    // samples, and the prediction for the next frame.
    void processFrame(const Vector<float>& frame, std::int64_t index);

private:
    std::int64_t _hopSize;
    std::int64_t _blockSize;
    std::int64_t _frameCount;
    double _sampleRate;
    std::shared_ptr<DFTSetup<float>> _dftSetup;
    Vector<float> _hannWindow;
    Vector<float> _gamma;
    std::optional<Vector<float>> _rHat;
    std::optional<Vector<float>> _phiHat;
    std::optional<Vector<float>> _phiPrev;
};

class ComplexSpectralDifferenceCalculator {
public:
    explicit ComplexSpectralDifferenceCalculator(std::shared_ptr<AudioBufferDataSource> dataSource);

    const std::shared_ptr<AudioBufferDataSource>& dataSource() const { return _dataSource; }

    // One value per frame: hops of nextPowerOfTwo(⌊0.0116 x rate⌋) samples (512 at 44.1
    // kHz), blocks of two hops, (samples - block) ÷ hop frames (none for a source of at
    // most one block). Stereo sources are mixed as the mean of their first two channels,
    // mono ones read as they are. The source's read error, or an error for a sample
    // rate that gives no hop; no partial result.
    Platform::Result<Vector<float>> process() const;

private:
    std::shared_ptr<AudioBufferDataSource> _dataSource;
};

}  // namespace ZOLTMIR
