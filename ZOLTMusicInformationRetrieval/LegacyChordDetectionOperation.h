#pragma once

// Chords without a neural network: one chroma frame per beat interval (four registers
// of a constant-Q spectrum from A0 to C8, tuned to the delegate's reference), scored
// against the Gaussian-mixture chord model of the library's resources
// (modelParameters.json, see ChordDetector.h), the most probable chord sequence chosen
// by the model's Viterbi pass, and one chord reported per change, at the beat where it
// begins, spelled in the song's key. The chords end (chordsEnd) where the no-chord
// intervals after the last chord begin, or at the last beat, where the last interval ends.
//
// Calls to the delegate, in this order when all run: tuningEstimationForChordDetectionOperation,
// beatLocationsForChordDetectionOperation, chordDetectionDidBeginIn,
// requiresChordDetectionIn, chordDetectionDidBeginProcessingIn,
// keyForChordDetectionOperation, chordDetectionDidFinishProcessingWithResults,
// chordDetectionDidFinishIn. Without a delegate, without detection required, or with
// fewer than two beats, it ends after chordDetectionDidBeginIn with its progress at 1.
// When the model or the constant-Q plan cannot be made, or a chroma frame cannot be
// read, it ends the same way (chordDetectionDidBeginIn, chordDetectionDidFinishIn, no
// results) and error() says why. Cancelled before it runs, it makes no call; cancelled
// later, it stops at the next frame or step and makes no further call.
//
// Threads: main() and the delegate calls on the operation's thread. chordResultsAtSample
// may be called from any thread, also while the operation runs (it then waits for the
// step in progress).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusicInformationRetrieval/ChordDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetector.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChromagramDataSource.h"

namespace ZOLTMIR {

inline constexpr const char* LegacyChordDetectionErrorDomain = "ZOLTMIR.LegacyChordDetectionError";
enum class LegacyChordDetectionError : std::int64_t {
    // The notes A0 to C8 at the tuning do not fit the analysis's sample rate.
    unsupportedTuning = 1,
};

class LegacyChordDetectionOperation final : public ChordDetectionOperation {
public:
    static constexpr std::int64_t readBufferSize = 65536;
    static constexpr double sampleRate = 22050;
    static constexpr std::int64_t streamCount = 4;

    // The file as 22050 Hz mono; none when it cannot be opened.
    static std::shared_ptr<LegacyChordDetectionOperation> make(const std::filesystem::path& audioFileAtURL);
    // The chromagram the operation scores: one frame of streamCount chroma streams per
    // interval between the beats (seconds), over A0 to C8 at the tuning (A4 in hertz);
    // the plan's error when those notes do not fit the input's sample rate.
    static Platform::Result<std::unique_ptr<BeatSynchronousChromagram>> chromagram(
        const std::shared_ptr<BoundedAudioInput>& audioDataSource, const std::vector<double>& beats, double tuning);
    // Channel 0 of the input; result locations are sample frames at originalSampleRate.
    LegacyChordDetectionOperation(std::shared_ptr<BoundedAudioInput> audioDataSource, double originalSampleRate);

    double originalSampleRate() const { return _originalSampleRate; }
    // Seconds; empty until the operation runs.
    std::vector<double> beatLocations() const;
    // The results handed to the delegate by the last run.
    std::vector<ChordDetectionResult> results() const;
    // Why the last run ended without results when it failed; none otherwise.
    std::optional<Platform::Error> error() const;
    // The labels the last run decoded, one per beat interval.
    std::vector<std::int64_t> chordLabels() const;

    // Up to five chords for the beat interval before the sample (the first interval for
    // a sample at or before the first beat), best first, scored by the model's
    // log-likelihood; no chord uses up a place without a result. Empty before the
    // operation has run, after the last beat, or when the frame cannot be read. Not
    // spelled in the key.
    std::vector<ZOLTChordDetectionResult> chordResultsAtSample(std::int64_t sample) const override;

    // The chord of a model label: none for 0 and for labels outside the model's seven
    // chord types (major, minor, major seventh, minor seventh, dominant seventh, sus4,
    // sus2) over twelve roots.
    static std::optional<ZChord> chordForLabel(std::int64_t label);

protected:
    void main() override;

private:
    // Returns the error that ends the run, if any.
    std::optional<Platform::Error> setUpModel();
    void end(std::optional<Platform::Error> failure);

    std::shared_ptr<BoundedAudioInput> _audioDataSource;
    double _originalSampleRate;

    mutable std::mutex _mutex;
    std::unique_ptr<BeatSynchronousChromagram> _chromagram;
    std::unique_ptr<ChordDetector> _detect;
    std::vector<double> _beatLocations;
    std::vector<ChordDetectionResult> _results;
    std::optional<Platform::Error> _error;
};

}  // namespace ZOLTMIR
