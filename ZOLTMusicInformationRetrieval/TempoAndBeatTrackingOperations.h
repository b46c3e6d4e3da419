#pragma once

// The tempo and the beat locations of a recording, or of a range of it, as
// MusicInformationRetrievalOperations (see MusicInformationRetrievalOperation.h):
// the audio at 8000 Hz mono, an onset envelope (STFT of 256 samples every 32, 40
// mel bands, the mean rise), then the tempo calculator or the dynamic beat
// tracker. The stages are deferred values (MIROperation) run in order by
// executeMIRTask on the operation's thread.
//
// A range of length 0 means the whole file; for the tempo a range whose location
// is notFound gives no operation. Beat locations of a range count from the range's
// start. A failure leaves the results at their first values (0 beats per minute,
// no beats); it is not reported.
//
// Threads: as every operation; read the results once the operation has finished.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Deferred.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TempoEstimation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

namespace ZOLTMIR {

// The location of a range that stands for nothing found.
inline constexpr std::int64_t NotFound = std::numeric_limits<std::int64_t>::max();

// The continuation the stages are built with: a deferred value.
template <class T>
using MIROperation = Deferred<T>;

namespace MIROperations {

inline constexpr double sampleRate = 8000;
inline constexpr std::int64_t cacheSize = 12800;

// The onset envelope of the whole source (8000 Hz mono): STFT of 256 samples every
// 32, 40 mel bands, the mean rise (median onsets off), one value per STFT frame.
// Fails with the source's error.
MIROperation<OnsetEnvelope> calculateOnsetEnvelope(std::shared_ptr<AudioBufferDataSource> audioInput);

// The tempo calculator over the envelope (mean 180, spread 0.7, 90 seconds): tactus
// the slower and tatum the faster of its two tempi, or its error; an error too when
// the envelope is too short to hold two beats of the tactus (holdsTwoBeats).
MIROperation<TempoEstimate> estimateTempo(const OnsetEnvelope& input);

// The dynamic beat tracker at the initial tempo (tightness 6, alpha 0.8): beat
// times in seconds, ascending, moved to where the notes begin as the library's
// beat tracker does (alignedBeatTimes).
MIROperation<std::vector<double>> detectBeatLocations(const OnsetEnvelope& input, double initialBPM);

}  // namespace MIROperations

class TempoEstimationOperation final : public MusicInformationRetrievalOperation {
public:
    // None when the file cannot be opened, the range's location is NotFound, or the
    // range lies outside the file.
    static std::shared_ptr<TempoEstimationOperation> initWithAudioFileAtURL(const std::filesystem::path& url,
                                                                            SampleRange inRange);

    // Beats per minute; 0 until the analysis has succeeded.
    double tactus() const { return _tactus; }
    void setTactus(double tactus) { _tactus = tactus; }
    double tatum() const { return _tatum; }
    void setTatum(double tatum) { _tatum = tatum; }

    TempoEstimationOperation();

private:
    double _tactus = 0;
    double _tatum = 0;
};

class BeatTrackingOperation final : public MusicInformationRetrievalOperation {
public:
    // None when the file cannot be opened or the range lies outside the file.
    static std::shared_ptr<BeatTrackingOperation> initWithAudioFileAtURL(const std::filesystem::path& url,
                                                                         SampleRange inRange, double initialBPM);

    // Sample frames at the file's rate, from the range's start; empty until the
    // analysis has run.
    const std::vector<std::int64_t>& beatLocations() const { return _beatLocations; }
    void setBeatLocations(std::vector<std::int64_t> beatLocations) { _beatLocations = std::move(beatLocations); }
    // The same values, made afresh on every call.
    std::vector<std::int64_t> beatLocationValues() const { return _beatLocations; }

    BeatTrackingOperation();

private:
    std::vector<std::int64_t> _beatLocations;
};

}  // namespace ZOLTMIR
