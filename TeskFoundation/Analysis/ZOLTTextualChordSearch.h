#pragma once

// Chord search by typed text, for the chord chooser: "C" lists every quality on C,
// "Cm" the qualities whose names begin with "m", "C/e" C over the basses whose
// names begin with "e", "C/" the slash chords of C, "Am7/G" the "m7" qualities over
// G. The exact match comes first. Results carry the score −1, apart from the
// recogniser's candidates, which share their type.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusicInformationRetrieval/ChordDetectionResult.h"

// What the displayed transposition undoes: the chord as stored for the chord as shown.
class ZOLTChordUntransposing {
public:
    virtual ~ZOLTChordUntransposing() = default;
    virtual ZChord untransposedChord(const ZChord& chord) const = 0;
};

// The search functions; they keep no state and may run on any thread.
struct ChordDetectionResults {
    using Results = std::vector<ZOLTMIR::ZOLTChordDetectionResult>;

    static Results arrayWithChordsMatchingSearchString(std::string_view query);
    // A copy with the result matching `text` (by name, or as the chord `text` names) first.
    static Results arrayByPromotingExactMatchTo(const Results& results, std::string_view text);
    static Results arrayOfUntransposedResultsUsingChordManager(const Results& results,
                                                               const ZOLTChordUntransposing& manager);

    // Every quality of the chord table on the root, in table order.
    static std::vector<ZChord> arrayWithChordsForRootNote(const ZNote& root);
    // At most one chord per quality: its first name beginning with `intervals`.
    static std::vector<ZChord> arrayWithChordsForRootNote(const ZNote& root, std::string_view queryingIntervals);
    // The major chord of the root over every bass whose name begins with `baseNotes`.
    static std::vector<ZChord> arrayWithChordsForRootNoteQueryingBaseNotes(const ZNote& root,
                                                                           std::string_view queryingBaseNotes);
    // The qualities by prefix over the one bass `baseNote` names in full.
    static std::vector<ZChord> arrayWithChordsForRootNote(const ZNote& root, std::string_view queryingIntervals,
                                                          std::string_view baseNoteWithString);
    // The chord over each of its own tones but the root.
    static std::vector<ZChord> arrayWithPossibleSlashChordsForChord(const std::optional<ZChord>& chord);
};

class ZOLTTextualChordSearchController;

class ZOLTTextualChordSearchControllerDelegate {
public:
    virtual ~ZOLTTextualChordSearchControllerDelegate() = default;
    virtual void chordSearchController(ZOLTTextualChordSearchController& controller,
                                       const std::vector<ZOLTMIR::ZOLTChordDetectionResult>& didReceiveResults) = 0;
};

// Searches off the main thread and hands each search's results to the delegate on
// the main queue, in the order the searches finish. Nothing is delivered once the
// controller is gone.
class ZOLTTextualChordSearchController : public std::enable_shared_from_this<ZOLTTextualChordSearchController> {
public:
    static std::shared_ptr<ZOLTTextualChordSearchController> make();

    std::shared_ptr<ZOLTTextualChordSearchControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<ZOLTTextualChordSearchControllerDelegate>& delegate) {
        _delegate = delegate;
    }

    void performSearchUsingString(std::string query);

private:
    ZOLTTextualChordSearchController() = default;
    std::weak_ptr<ZOLTTextualChordSearchControllerDelegate> _delegate;
};
