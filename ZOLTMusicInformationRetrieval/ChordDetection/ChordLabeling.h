#pragma once

// The numbered label sets of the chord recognisers and the label texts.
//
// A QualityChordLabeling of Q qualities numbers 12 Q + 2 labels: 0 is no chord ("N"),
// 1 + 12 q + r the q-th quality on the root r semitones above C (roots spelled with
// naturals and sharps), 12 Q + 1 the unknown chord ("X"). label() and rootIndex() turn
// numbers into chords (what the decoders need); labelIndex() and adjustedLabel() turn
// annotated chords into numbers (what training needs): a chord gets the most detailed
// quality of the labeling it contains, or the unknown label.
//
// Texts follow the chord-label syntax of Harte et al. (2005): root, ":" and a quality
// shorthand, "/" and a bass degree (makeLabel).
//
// Threads: every operation may be called from any thread; the two memo tables behind
// adjustedLabel() and labelIndex() are guarded by a lock. A copy carries its own copy
// of the memo tables.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusicInformationRetrieval/ChordLabels/ChordLabel.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConfusionMatrix.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/Chord.h"

namespace ZOLTMIR {

// The key of the vetting memo: a root's semitone class and an interval list.
struct ChordIndex {
    std::int64_t root = 0;
    std::vector<Interval> intervals;
    friend bool operator==(const ChordIndex&, const ChordIndex&) = default;
};

class QualityChordLabeling {
public:
    using Label = ChordLabel;

    // The vocabulary's qualities in its order. Two qualities with equal interval lists
    // are a programming error.
    QualityChordLabeling(const ChordVocabulary& vocabulary, std::string cacheFileExtension);
    QualityChordLabeling(std::vector<ChordQuality> qualities, std::string cacheFileExtension);
    QualityChordLabeling(const QualityChordLabeling& other);
    QualityChordLabeling& operator=(const QualityChordLabeling& other);

    // major, minor, sus2, sus4, major7, minor7, dominant7: "cModPlusUnknown", 86 labels.
    static const QualityChordLabeling& moderateVocabularyLabeling();
    // major, minor, augmented, diminished, sus2, sus4, major7, minor7, dominant7,
    // minorMajor7, halfDiminished7: "cExtPlusUnknown", 134 labels.
    static const QualityChordLabeling& expandedVocabularyLabeling();

    const std::vector<ChordQuality>& labelQualities() const { return _labelQualities; }
    // Each quality's interval list mapped to the quality.
    const std::map<std::vector<Interval>, ChordQuality>& testIntervals() const { return _testIntervals; }
    // The keys of testIntervals(), longest first; lists of one length in the order of
    // their qualities in labelQualities().
    const std::vector<std::vector<Interval>>& sortedIntervals() const { return _sortedIntervals; }
    // A name of the labeling for clients; nothing here reads or writes a file by it.
    const std::string& cacheFileExtension() const { return _cacheFileExtension; }

    // 12 Q + 2.
    std::int64_t labelCount() const;
    // No chord for 0, the chord in root position for 1 ... 12 Q, unknown for any other.
    ChordLabel label(std::int64_t forIndex) const;
    // (index - 1) mod 12 for 1 ... 12 Q; none otherwise.
    std::optional<std::int64_t> rootIndex(std::int64_t forLabelIndex) const;
    // (index - 1) div 12 for 1 ... 12 Q; -1 otherwise.
    std::int64_t qualityIndex(std::int64_t forLabelIndex) const;

    // Unknown and no chord unchanged; a chord that contains one of the qualities (every
    // interval of the quality is one of its intervals) is answered as the chord first
    // vetted with its root's semitone class and intervals; any other chord is unknown.
    ChordLabel adjustedLabel(const ChordLabel& label) const;
    // 0 for no chord, 12 Q + 1 for unknown (also after vetting), else 12 q + root + 1
    // with q the first position of the most detailed quality the chord contains. The
    // spelling and the inversion play no part.
    std::int64_t labelIndex(const ChordLabel& label) const;

    // The ZChord of a chord label number (root spelled with naturals and sharps, the
    // quality's chord-table row, the bass pitch class 0-11 as its added bass); none for
    // numbers outside 1 ... 12 Q.
    std::optional<ZChord> zChord(std::int64_t forLabelIndex, std::optional<std::int64_t> bass) const;

private:
    struct VectorHash {
        std::size_t operator()(const std::vector<Interval>& intervals) const;
    };
    struct ChordIndexHash {
        std::size_t operator()(const ChordIndex& index) const;
    };
    // Whether the chord's intervals include every interval of the candidate.
    static bool matches(const Chord& chord, const std::vector<Interval>& candidate);
    ChordLabel vetted(const ChordLabel& label) const;

    std::vector<ChordQuality> _labelQualities;
    std::map<std::vector<Interval>, ChordQuality> _testIntervals;
    std::vector<std::vector<Interval>> _sortedIntervals;
    std::string _cacheFileExtension;

    mutable std::mutex _memoLock;
    mutable std::unordered_map<ChordIndex, Chord, ChordIndexHash> _vettedChordMemo;
    mutable std::unordered_map<std::vector<Interval>, std::int64_t, VectorHash> _labelIndexMemo;
};

// A labeling of chords: numbered ChordLabels with a name for its clients.
template <class L>
concept ChordLabeling = DataLabeling<L> && std::same_as<typename L::Label, ChordLabel> && requires(const L& labeling) {
    { labeling.cacheFileExtension() } -> std::convertible_to<std::string>;
};
static_assert(ChordLabeling<QualityChordLabeling>);

// The letter and its accidental in ASCII: "C", "C#", "Db", "Cbb", "C##".
std::string chordlabString(PitchClass pitchClass);
// The degree text of a simple or compound interval: "1", "b3", "#5", "9", "#11"; none
// for the intervals that have none (augmented unison, diminished second, ...).
std::optional<std::string> labString(Interval interval);
// "" for major, "min", "aug", "dim", "dim7", "hdim7", "min7", "minmaj7", "7", "maj7",
// "maj9", "min9", "9", "maj6", "min6", "sus2", "sus4"; none for the other thirteen.
std::optional<std::string> labShorthandString(ChordQuality quality);

// The label text: "N", "X", or the root, the vocabulary's quality for the chord's
// intervals (":min", nothing for major or when no quality matches, ":<unknown>" for a
// quality without shorthand) and, when a bass pitch class 0-11 is given, "/" and the
// degree of the bass above the root. A black-key bass is spelled flat under a flat
// root, sharp otherwise; a bass whose interval has no degree text adds nothing. The
// chord's own inversion is not used.
std::string makeLabel(const ChordLabel& label, const ChordVocabulary& vocabulary,
                      std::optional<std::int64_t> withInversion);

}  // namespace ZOLTMIR
