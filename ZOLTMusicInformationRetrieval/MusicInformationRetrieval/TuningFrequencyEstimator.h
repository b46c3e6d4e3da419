#pragma once

// The concert pitch of a recording: the frequency its A4 is tuned to.
//
// SpectralTuningFrequencyEstimator reads short-time spectra: per frame the five
// strongest spectral peaks between 50 Hz and 5 kHz, each placed by parabolic
// interpolation, give their distance from the equal-tempered grid of A4 = 440 Hz as
// an angle (one semitone a full turn); the frame's mean angle, smoothed over time
// with a half-life of two seconds of audio, gives the frame's tuning. The estimate is
// the most frequent per-frame value in tenths of a hertz, counted over the frames with a
// peak. It answers within half a semitone of 440 Hz.
//
// TuningFrequencyEstimator follows the reference block by block with resonators one
// semitone apart, 12 cents either side, stepping towards the side with more energy.
// Its resonators (a few cents wide) start from silence in every 20 ms block, far
// shorter than they take to ring up, so the sides hardly differ and the reference
// mostly drifts to a bound: it is kept for the library's callers, and nothing in the
// system estimates the tuning with it.
//
// Threads: SpectralTuningFrequencyEstimator finds a batch's peaks on the work pool
// (concurrentPerform); one estimation at a time per estimator (they read their
// source).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Frequency.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

struct TuningEstimation {
    // Hz; 440 when no frame with a peak gave a value (silence, a recording shorter
    // than one window, or one without numbers).
    float estimation = 440;
    // One tuning frequency per frame of the STFT (440 Hz before the first frame with
    // a peak).
    Vector<float> frequencies;
    // |smoothed phasor| ÷ smoothed |phasor| per frame, 0 ... 1; NaN before the first
    // frame with a peak.
    Vector<float> confidence;
    // The source's error where a read failed after the first frame: the estimate is
    // of the frames before it, and the frames from `framesRead` on hold 0.
    std::optional<Platform::Error> readError;
    std::int64_t framesRead = 0;
};

class SpectralTuningFrequencyEstimator {
public:
    // sampleRate: of the audio the STFT reads (its peaks are placed in hertz with it).
    SpectralTuningFrequencyEstimator(std::shared_ptr<STFTDataSource> stft, Frequency sampleRate);

    const std::shared_ptr<STFTDataSource>& stft() const { return _stft; }
    Frequency sampleRate() const { return _sampleRate; }

    // Reads every frame of the STFT once, in order, a batch at a time; the peaks of a
    // batch's frames are found in parallel, then the frames are taken in order. A
    // read that fails ends the stream there: the estimate is of the frames read
    // before it, in its batch too (with the error beside it), or the error when not
    // even the first frame could be read. Among
    // quantised values counted equally often, the one that reached that count first
    // wins.
    Platform::Result<TuningEstimation> runEstimation() const;

private:
    std::shared_ptr<STFTDataSource> _stft;
    Frequency _sampleRate;
};

class TuningFrequencyEstimator {
public:
    // The reference never leaves one semitone either side of 440 Hz.
    static constexpr double lowestReference = 415.3046975799451;
    static constexpr double highestReference = 466.1637615180899;

    explicit TuningFrequencyEstimator(std::shared_ptr<AudioBufferDataSource> dataSource);

    const std::shared_ptr<AudioBufferDataSource>& dataSource() const { return _dataSource; }

    // One reference per block of nextPowerOfTwo(⌊rate x 0.02⌋) frames, channels summed;
    // the last whole block is not analysed, so a source of fewer than two blocks gives
    // none. A block that cannot be read ends the estimation with the source's error.
    Platform::Result<std::vector<Frequency>> runEstimation() const;

private:
    std::shared_ptr<AudioBufferDataSource> _dataSource;
};

}  // namespace ZOLTMIR
