/*
 * Answers the callbacks of five analysis operations from a few public fields, through which one
 * operation's result reaches the next. The tuning estimate is stored for the spectrogram operation
 * to ask for, and the detected beats for the downbeat search. Nothing here locks or waits, so the
 * program has to order the operations, for instance with dependencies, so that a value is stored
 * before it is asked for.
 */
#pragma once

// The delegate of the analysis operations for the programs run by hand (the folder
// tool, the memory tool, the benchmark): it answers as the song's analysis
// controller does. Every analysis is wanted; the spectrogram is tuned to the tuning
// estimate once that has arrived; the downbeat search gets the beats found and the
// chord changes the program puts in `chordChanges`.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTWaveformOperation.h"

namespace ZOLTMIR {

// One object has to serve as delegate of all the operations of a song, or the values do not pass
// between them. Nothing clears the fields, so an object reused for a second song still holds the
// first song's results until they are overwritten.
class StandInAnalysisController final : public ZOLTSpectrogramOperationDelegate,
                                        public ZOLTWaveformOperationDelegate,
                                        public TuningEstimationOperationDelegate,
                                        public BeatDetectionOperationDelegate,
                                        public BeatAlignmentOperationDelegate {
public:
    // In Hz; 440 is the answer when the spectrogram operation asks before an estimate has been
    // stored.
    double tuning = 440;
    // Empty until beat detection reports, and the downbeat search is handed that empty list if it
    // asks earlier.
    std::vector<std::int64_t> beats;
    // Kept for the program to read; no callback here uses it.
    double tempo = 0;
    // No callback fills this, so the program sets it before the downbeat search asks; left alone,
    // the search gets an empty list.
    std::vector<std::int64_t> chordChanges;
    // The downbeat's location and the bar's length in beats, once found.
    std::optional<std::pair<std::int64_t, std::int64_t>> downbeat;

    void spectrogramOperationDidBegin(ZOLTSpectrogramOperation&) override {}
    // Answers yes without looking at the fields, so results already held here do not stop an
    // operation from running again.
    bool spectrogramOperationRequiresProcessing(ZOLTSpectrogramOperation&) override { return true; }
    void spectrogramOperationDidBeginProcessing(ZOLTSpectrogramOperation&) override {}
    // Gives the value at the moment of the call; an estimate stored afterwards does not change an
    // answer already given.
    double tuningFrequencyForSpectrogramOperation(ZOLTSpectrogramOperation&) override { return tuning; }
    void spectrogramOperationDidEndProcessing(ZOLTSpectrogramOperation&) override {}
    void spectrogramOperationDidEnd(ZOLTSpectrogramOperation&) override {}

    void waveformOperationDidBegin(ZOLTWaveformOperation&) override {}
    bool waveformOperationRequiresProcessing(ZOLTWaveformOperation&) override { return true; }
    void waveformOperationDidBeginProcessing(ZOLTWaveformOperation&) override {}
    void waveformOperationDidEndProcessing(ZOLTWaveformOperation&) override {}
    void waveformOperationDidEnd(ZOLTWaveformOperation&) override {}

    bool requiresTuningEstimationFor(TuningEstimationOperation&) override { return true; }
    void tuningEstimationOperationDidBegin(TuningEstimationOperation&) override {}
    void tuningEstimationOperationDidBeginProcessing(TuningEstimationOperation&) override {}
    void tuningEstimationOperationDidFinishProcessing(TuningEstimationOperation&) override {}
    // The callback passes no number, so the estimate is fetched from the operation itself and
    // replaces the starting value.
    void tuningEstimationOperationDidFinish(TuningEstimationOperation& operation) override {
        tuning = operation.tuningEstimate();
    }

    void beatDetectionOperationDidBeginIn(BeatDetectionOperation&) override {}
    bool requiresBeatDetectionIn(BeatDetectionOperation&) override { return true; }
    void beatDetectionOperationDidBeginProcessingIn(BeatDetectionOperation&) override {}
    void beatDetectionOperationDidEndProcessingWithBeats(const std::vector<std::int64_t>& found, double overall,
                                                         BeatDetectionOperation&) override {
        // Copied, because the list arrives by reference and has to outlast this call for
        // beatLocationsFor.
        beats = found;
        tempo = overall;
    }
    void beatDetectionOperationDidEndIn(BeatDetectionOperation&) override {}

    void beatAlignmentOperationDidBeginIn(BeatAlignmentOperation&) override {}
    bool requiresBeatAlignmentFor(BeatAlignmentOperation&) override { return true; }
    // Returns a copy, so the caller's list is independent of later changes to the field.
    std::vector<std::int64_t> beatLocationsFor(BeatAlignmentOperation&) override { return beats; }
    std::vector<std::int64_t> chordChangeLocationsFor(BeatAlignmentOperation&) override { return chordChanges; }
    void beatAlignmentOperationDidBeginProcessingIn(BeatAlignmentOperation&) override {}
    void beatAlignmentOperation(BeatAlignmentOperation&, std::int64_t location, std::int64_t tatumCount) override {
        // Makes the optional non-empty, which is how the program can tell that a downbeat was
        // found; a later report replaces the earlier one.
        downbeat = {location, tatumCount};
    }
    void beatAlignmentOperationDidEndIn(BeatAlignmentOperation&) override {}
};

}  // namespace ZOLTMIR
