#pragma once

// What the chord recogniser says about a stretch of music: a chord label (a chord, an
// unknown chord or no chord), the vocabularies that fix which qualities a recogniser
// names, the quality that best explains a chord's intervals, one timed line of a label
// list (Region), and interval edits applied to chords. Values; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicTheory/Chord.h"

namespace ZOLTMIR {

class ChordLabel {
public:
    enum class Kind { chord, unknown, noChord };

    static ChordLabel chord(Chord chord) { return ChordLabel(Kind::chord, std::move(chord)); }
    // An unknown chord, with or without a chord attached.
    static ChordLabel unknown(std::optional<Chord> chord = std::nullopt) {
        return ChordLabel(Kind::unknown, std::move(chord));
    }
    static ChordLabel noChord() { return ChordLabel(Kind::noChord, std::nullopt); }

    Kind kind() const { return _kind; }
    // The chord of a chord label, or the one attached to an unknown label.
    const std::optional<Chord>& attachedChord() const { return _chord; }

    // The chord's root; none for unknown and no chord.
    std::optional<PitchClass> root() const;
    // root + inversion interval; none for unknown and no chord, and where the sum names
    // no pitch class.
    std::optional<PitchClass> bass() const;
    // 12 values for the chord's simple intervals, then 12 for its compound ones (an
    // octave and above): 1 at the semitone class of each tone, enharmonic spellings
    // sharing an entry. All zeros for unknown and no chord.
    std::array<float, 24> extendedChroma() const;
    // The chord's description; "X" for unknown, "N" for no chord.
    std::string description() const;

    // Same kind and equal chords (both absent counts as equal for unknown).
    friend bool operator==(const ChordLabel& a, const ChordLabel& b) = default;

private:
    ChordLabel(Kind kind, std::optional<Chord> chord) : _kind(kind), _chord(std::move(chord)) {}

    Kind _kind;
    std::optional<Chord> _chord;
};

struct QualityIntervals {
    ChordQuality quality;
    std::vector<Interval> intervals;
};

class ChordVocabulary {
public:
    explicit ChordVocabulary(std::vector<ChordQuality> supportedQualities);

    // minor, major, diminished, augmented, minor6, major6, minor7, minorMajor7, major7,
    // dominant7, diminished7, halfDiminished7, sus2, sus4.
    static const ChordVocabulary& vesko();
    // minor, major, sus2, sus4, major7, minor7, dominant7.
    static const ChordVocabulary& moderate();

    const std::vector<ChordQuality>& supportedQualities() const { return _supportedQualities; }
    // Each quality with its intervals, by the number of intervals, then by the
    // intervals' sizes (the first that differs decides, smaller first).
    const std::vector<QualityIntervals>& supportedQualityIntervals() const { return _sorted; }

    // The quality with the longest interval list that begins `intervals` (a chord's
    // sorted intervals); none when no list does.
    std::optional<ChordQuality> qualityMatching(const std::vector<Interval>& intervals) const;

private:
    std::vector<ChordQuality> _supportedQualities;
    std::vector<QualityIntervals> _sorted;
};

// One line of a timed label list.
struct Region {
    double start = 0;
    double end = 0;
    std::string label;

    // "start end label", the three fields separated by single blanks or tabs (every
    // blank ends a field, so two in a row make an empty one). The times in the C
    // library's notation, read in the C locale, with nothing before or after them in
    // their field. The label is taken as it stands (a trailing line break included).
    // None for any other text.
    static std::optional<Region> fromString(std::string_view text);

    friend bool operator==(const Region&, const Region&) = default;
};

class IntervalChange {
public:
    enum class Kind { remove, insert };
    static IntervalChange remove(Interval interval) { return {Kind::remove, interval}; }
    static IntervalChange insert(Interval interval) { return {Kind::insert, interval}; }

    Kind kind() const { return _kind; }
    Interval interval() const { return _interval; }
    friend bool operator==(const IntervalChange&, const IntervalChange&) = default;

private:
    IntervalChange(Kind kind, Interval interval) : _kind(kind), _interval(interval) {}
    Kind _kind;
    Interval _interval;
};

// The chord of the inserted intervals (removals are ignored) on the root.
Chord makeChord(PitchClass root, const std::vector<IntervalChange>& changes, Interval inversionInterval);
// The chord's intervals with the changes applied in order, same root and inversion.
// Removing the unison or the inversion interval has no lasting effect.
Chord applying(const Chord& chord, const std::vector<IntervalChange>& changes);

}  // namespace ZOLTMIR
