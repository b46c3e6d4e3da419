#pragma once

// Decides the song's meter and where its bars start, as an analysis operation (see
// MusicInformationRetrievalOperation.h). With the beat step's evidence (its delegate's
// meterEvidenceFor) it reads the bars from the downbeats the beat step heard and the
// chord changes (chordChangeLocationsFor, MeterChoice.h) and reports the choice: the eighth notes the song is to count, its
// first downbeat, the bar's length. Without evidence (beats the song already had), it
// reads the beat locations as eighth notes and tries bars of 8 and of 6 of them (4/4
// and 3/4) at every phase, and reports the beat at which chord changes most often fall
// on a bar start, with the bar length whose bar starts most often carry a change.
//
// main() (reads no cancellation flag once it runs): beatAlignmentOperationDidBeginIn;
// requiresBeatAlignmentFor and beatLocationsFor — with no delegate, a no, or no
// beats: progress 1 of 0 and beatAlignmentOperationDidEndIn; otherwise
// chordChangeLocationsFor, beatAlignmentOperationDidBeginProcessingIn, total 1,
// the search, completed 1, beatAlignmentOperation(didFindDownbeatLocation:
// tatumCount:) or, with evidence, beatAlignmentOperationDidChooseMeter,
// beatAlignmentOperationDidEndIn. A delegate gone after the beats were asked ends the
// run without further calls.
//
// Threads: main() and the delegate calls on the operation's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"

namespace ZOLTMIR {

class BeatAlignmentOperation;
struct MeterChoice;
struct MeterEvidence;

class BeatAlignmentOperationDelegate {
public:
    virtual ~BeatAlignmentOperationDelegate() = default;
    virtual void beatAlignmentOperationDidBeginIn(BeatAlignmentOperation& operation) = 0;
    virtual bool requiresBeatAlignmentFor(BeatAlignmentOperation& operation) = 0;
    // Sample frames, ascending.
    virtual std::vector<std::int64_t> beatLocationsFor(BeatAlignmentOperation& operation) = 0;
    // Sample frames.
    virtual std::vector<std::int64_t> chordChangeLocationsFor(BeatAlignmentOperation& operation) = 0;
    virtual void beatAlignmentOperationDidBeginProcessingIn(BeatAlignmentOperation& operation) = 0;
    // The downbeat is one of the beat locations; the tatum count is 8 or 6.
    virtual void beatAlignmentOperation(BeatAlignmentOperation& operation, std::int64_t didFindDownbeatLocation,
                                        std::int64_t tatumCount) = 0;
    // The beat step's evidence and the file's sample rate (what the locations count);
    // none: the beat locations are read as eighth notes as they are.
    virtual std::shared_ptr<const MeterEvidence> meterEvidenceFor(BeatAlignmentOperation&) { return nullptr; }
    virtual double sampleRateFor(BeatAlignmentOperation&) { return 0; }
    // The meter chosen from the evidence; its times are seconds.
    virtual void beatAlignmentOperationDidChooseMeter(BeatAlignmentOperation&, const MeterChoice&) {}
    virtual void beatAlignmentOperationDidEndIn(BeatAlignmentOperation& operation) = 0;
};

struct DownbeatAlignment {
    // Index into the beat list of the first downbeat; below tatumCount.
    std::size_t phase = 0;
    // Beats per bar: 8 or 6.
    std::int64_t tatumCount = 8;
    // Chord changes that fall on the bar starts of the choice.
    std::int64_t score = 0;
    friend bool operator==(const DownbeatAlignment&, const DownbeatAlignment&) = default;
};

// Whether bars of six eighth notes, the first from beat index `downbeat` of a grid with
// these onset strengths, are in 6/8 rather than 3/4: the strengths of the bar's six
// eighths, summed over its whole bars, repeat more strongly every three eighths (6/8's
// two dotted-quarter beats) than every two (3/4's three quarter-note beats). Which of
// the bar's eighths is the downbeat does not change the answer, so a bar search one
// eighth off still tells the meter. A tie is 3/4; false without a whole bar.
bool barsOfSixAreCompound(const std::vector<double>& strengths, std::size_t downbeat);

class BeatAlignmentOperation : public Platform::Operation {
public:
    // Bar lengths tried, in beats, in this order; a later one wins only with a
    // higher score.
    static constexpr std::int64_t candidateTatumCounts[2] = {8, 6};

    BeatAlignmentOperation();

    std::shared_ptr<BeatAlignmentOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<BeatAlignmentOperationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }
    // The meter chosen by the last run, with every candidate it was chosen from; none
    // when the run had no evidence. Read once the run has ended.
    const std::shared_ptr<const MeterChoice>& meterChoice() const { return _meterChoice; }

    // The search itself. Each chord change marks the last beat at or before it
    // (changes before the first beat mark nothing); a bar length p scores, at phase
    // s, the marked beats among s, s + p, s + 2p, ...; the best phase of each length
    // (the lowest on ties), then 6 only when a larger share of its bar starts than of
    // 8's carries a change. Beats must be ascending and not empty (a programming error
    // otherwise).
    static DownbeatAlignment alignDownbeat(const std::vector<std::int64_t>& beatLocations,
                                           const std::vector<std::int64_t>& chordChangeLocations);

protected:
    void main() override;

private:
    std::weak_ptr<BeatAlignmentOperationDelegate> _delegate;
    std::shared_ptr<Platform::Progress> _progress;
    std::shared_ptr<const MeterChoice> _meterChoice;
};

}  // namespace ZOLTMIR
