#pragma once

// The base of the chord operations (the neural-network and the Gaussian-mixture
// recognisers): an analysis operation (see MusicInformationRetrievalOperation.h)
// that hands the song's chords to its delegate and serves scored candidates for
// any sample frame. Each subclass supplies main() and chordResultsAtSample().
//
// The delegate's usual order of calls: chordDetectionDidBeginIn,
// requiresChordDetectionIn (asked), chordDetectionDidBeginProcessingIn, the
// inputs the subclass needs (beat locations, tuning, key; asked),
// chordDetectionDidFinishProcessingWithResults, chordDetectionDidFinishIn. Each
// subclass says exactly which it makes and what cancellation does.
//
// Threads: main() and the delegate calls on the operation's thread;
// chordResultsAtSample and chordsEnd from any thread once the operation has finished.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"
#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusicInformationRetrieval/ChordDetectionResult.h"

namespace ZOLTMIR {

class ChordDetectionOperation;

class ChordDetectionOperationDelegate {
public:
    virtual ~ChordDetectionOperationDelegate() = default;
    virtual void chordDetectionDidBeginIn(ChordDetectionOperation& operation) = 0;
    virtual bool requiresChordDetectionIn(ChordDetectionOperation& operation) = 0;
    virtual void chordDetectionDidBeginProcessingIn(ChordDetectionOperation& operation) = 0;
    // Beat locations in sample frames of the file, ascending.
    virtual std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ChordDetectionOperation& operation) = 0;
    // A4 in hertz.
    virtual double tuningEstimationForChordDetectionOperation(ChordDetectionOperation& operation) = 0;
    virtual ZKey keyForChordDetectionOperation(ChordDetectionOperation& operation) = 0;
    virtual void chordDetectionDidFinishProcessingWithResults(const std::vector<ChordDetectionResult>& results,
                                                              ChordDetectionOperation& in) = 0;
    virtual void chordDetectionDidFinishIn(ChordDetectionOperation& operation) = 0;
    // Part of the protocol for the analysis controller; the operations do not call it.
    virtual void chordDetectionDidFinishProcessingIn(ChordDetectionOperation& operation) = 0;
};

class ChordDetectionOperation : public Platform::Operation, public ZOLTChordDetectionResultsProvider {
public:
    std::shared_ptr<ChordDetectionOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<ChordDetectionOperationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }

    // The candidates at a sample frame; every subclass answers its own.
    std::vector<ZOLTChordDetectionResult> chordResultsAtSample(std::int64_t sample) const override = 0;

    // Where the chords end: the sample frame where the no-chord run that closes the
    // recording begins (the music has stopped; what follows is its decaying tail or
    // silence), or where the step stopped listening. None when the last chord sounds to
    // the recording's end, when there are no chords, and until the chords are handed
    // over (set before the delegate has them).
    std::optional<std::int64_t> chordsEnd() const;

protected:
    ChordDetectionOperation();
    void setChordsEnd(std::optional<std::int64_t> location);

private:
    mutable std::mutex _chordsEndMutex;
    std::optional<std::int64_t> _chordsEnd;
    std::weak_ptr<ChordDetectionOperationDelegate> _delegate;
    std::shared_ptr<Platform::Progress> _progress;
};

}  // namespace ZOLTMIR
