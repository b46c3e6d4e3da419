#pragma once

// Finds the beats and the overall tempo of a recording, as an analysis operation
// (see MusicInformationRetrievalOperation.h), with the beat tracker of the
// analysis library: the grid comes back at eighth-note spacing, the tempo is the
// quarter note's.
//
// main(): beatDetectionOperationDidBeginIn; requiresBeatDetectionIn (no delegate
// counts as no) — on no, progress 1 of 0; otherwise
// beatDetectionOperationDidBeginProcessingIn, total 1, the tracker made — a
// cancellation by then ends the run at once, progress 0 of 1, no further call —,
// the beats tracked and turned into sample frames of the file (time x rate,
// rounded half to even; times that are not finite or whose frame does not fit a
// signed 64-bit integer are dropped), completed 1,
// beatDetectionOperationDidEndProcessingWithBeats; then
// beatDetectionOperationDidEndIn. A file the tracker cannot read, or one too short
// to hold two beats of the tempo found (holdsTwoBeats), gives no beats and a tempo
// of 0; error() tells the first from the second.
//
// Threads: main() and the delegate calls on the operation's thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"

namespace ZOLTMIR {

class BeatDetectionOperation;
class BeatTracker;
struct MeterEvidence;

class BeatDetectionOperationDelegate {
public:
    virtual ~BeatDetectionOperationDelegate() = default;
    virtual void beatDetectionOperationDidBeginIn(BeatDetectionOperation& operation) = 0;
    virtual bool requiresBeatDetectionIn(BeatDetectionOperation& operation) = 0;
    virtual void beatDetectionOperationDidBeginProcessingIn(BeatDetectionOperation& operation) = 0;
    // Beats in sample frames of the file, ascending; the tempo in beats per minute.
    virtual void beatDetectionOperationDidEndProcessingWithBeats(const std::vector<std::int64_t>& beats,
                                                                 double overallTempo,
                                                                 BeatDetectionOperation& in) = 0;
    virtual void beatDetectionOperationDidEndIn(BeatDetectionOperation& operation) = 0;
};

// Times in seconds as sample frames at the rate: each time x rate rounded half to
// even; a time that is not finite, or whose frame does not fit a signed 64-bit
// integer, is left out.
std::vector<std::int64_t> sampleFramesOfTimes(const std::vector<double>& times, double sampleRate);

// The fastest beat a tempo is taken for: a quarter note of 0.15 s.
inline constexpr double maximumBeatsPerMinute = 400;

// Whether `beatsPerMinute` is a tempo that `seconds` of audio can show: finite,
// positive, at most maximumBeatsPerMinute, and with two beats of it in the audio.
// A tempo is a repetition: in a clip too short for one the estimator answers what
// its shortest lags give, hundreds to thousands of beats per minute.
bool holdsTwoBeats(double seconds, double beatsPerMinute);

class BeatDetectionOperation : public Platform::Operation {
public:
    static constexpr std::int64_t readBufferSize = 65536;

    // The file at its own rate, mono; null when it cannot be opened.
    static std::shared_ptr<BeatDetectionOperation> initWithAudioFileAtURL(const std::filesystem::path& url);
    explicit BeatDetectionOperation(std::shared_ptr<AudioFileInput> audioDataSource);

    const std::shared_ptr<AudioFileInput>& audioDataSource() const { return _audioDataSource; }
    std::shared_ptr<BeatDetectionOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<BeatDetectionOperationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }
    // The onset strength of each beat of the last delivery, in order; empty when the
    // run had no beats. Read in beatDetectionOperationDidEndProcessingWithBeats or later.
    const std::vector<double>& beatStrengths() const { return _beatStrengths; }
    // Why the last run had no beats to find: the tracker could not be made, or the
    // recording's onsets could not be read (a file cut, samples the disk would not
    // give back). None for a run that read the whole recording, silent or not. Read
    // as beatStrengths().
    const std::optional<Platform::Error>& error() const { return _error; }
    // The evidence the bar step reads the beats with (MeterChoice.h); null when the run
    // had no beats. Read in beatDetectionOperationDidEndProcessingWithBeats or later.
    const std::shared_ptr<const MeterEvidence>& meterEvidence() const { return _meterEvidence; }
    // Whether the last run read the whole recording and heard no beat in it (silence,
    // noise, a drone). Read as beatStrengths().
    bool heardNoBeat() const { return _heardNoBeat; }

protected:
    void main() override;

private:
    std::shared_ptr<AudioFileInput> _audioDataSource;

    std::weak_ptr<BeatDetectionOperationDelegate> _delegate;
    std::shared_ptr<Platform::Progress> _progress;
    std::vector<double> _beatStrengths;
    std::optional<Platform::Error> _error;
    std::shared_ptr<const MeterEvidence> _meterEvidence;
    bool _heardNoBeat = false;
    // Made with the operation, so that the file is opened where the operation is
    // made (an analysis shares one decode among the readers it opens there).
    std::optional<Platform::Result<std::shared_ptr<BeatTracker>>> _tracker;
};

}  // namespace ZOLTMIR
