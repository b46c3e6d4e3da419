/*
 * Translates between chords and dense label indices over a list of chord qualities, and writes
 * chords as text. Index 0 is no chord, then come twelve roots for each quality in the caller's
 * order, and the last index is unknown. labelIndex passes a chord through vetted, finds the
 * longest quality it contains and combines that quality's position with the root; label and zChord
 * go the other way through rootIndex and qualityIndex. The const lookups share two memos under
 * _memoLock, which adjustedLabel and labelIndex take before they call vetted.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/ZOLTMusicConversions.h"

namespace ZOLTMIR {

namespace {

// The semitone must be 0 to 11, as the result is dereferenced unchecked; label passes a root index
// it knows to exist.
PitchClass sharpSpelling(std::int64_t semitone) { return *PitchClass::fromValue(int(semitone), false); }

}  // namespace

// The order of the intervals counts, as it does in vector equality: {a, b} gives (2 · 71 + a) · 71
// + b. Unsigned overflow simply wraps.
std::size_t QualityChordLabeling::VectorHash::operator()(const std::vector<Interval>& intervals) const {
    std::size_t h = intervals.size();
    for (Interval interval : intervals) h = h * 71 + std::size_t(interval.rawValue());
    return h;
}

std::size_t QualityChordLabeling::ChordIndexHash::operator()(const ChordIndex& index) const {
    // The multiplication binds before the XOR, so one interval list on different roots gives
    // different values.
    return std::size_t(index.root) * 1000003u ^ VectorHash()(index.intervals);
}

QualityChordLabeling::QualityChordLabeling(const ChordVocabulary& vocabulary, std::string cacheFileExtension)
    : QualityChordLabeling(vocabulary.supportedQualities(), std::move(cacheFileExtension)) {}

QualityChordLabeling::QualityChordLabeling(std::vector<ChordQuality> qualities, std::string cacheFileExtension)
    : _labelQualities(std::move(qualities)), _cacheFileExtension(std::move(cacheFileExtension)) {
    for (ChordQuality quality : _labelQualities) {
        const bool added = _testIntervals.emplace(quality.intervals(), quality).second;
        // An interval list is the key that leads back to a quality, so two qualities sharing a
        // list could not be told apart in labelIndex.
        if (!added) PLATFORM_FATAL("a chord labeling needs qualities with different interval lists");
        _sortedIntervals.push_back(quality.intervals());
    }
    // Longest lists come first because the search takes the first match: a dominant seventh also
    // contains the major triad and would otherwise be labelled major. _labelQualities keeps the
    // caller's order, which fixes the indices.
    std::stable_sort(_sortedIntervals.begin(), _sortedIntervals.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

QualityChordLabeling::QualityChordLabeling(const QualityChordLabeling& other)
    : _labelQualities(other._labelQualities),
      _testIntervals(other._testIntervals),
      _sortedIntervals(other._sortedIntervals),
      _cacheFileExtension(other._cacheFileExtension) {
    // Lookups on `other` may be filling its memos at this moment, so they are copied under its
    // lock. The remaining fields are not changed by lookups.
    std::lock_guard lock(other._memoLock);
    _vettedChordMemo = other._vettedChordMemo;
    _labelIndexMemo = other._labelIndexMemo;
}

QualityChordLabeling& QualityChordLabeling::operator=(const QualityChordLabeling& other) {
    if (this == &other) return *this;
    // The copy takes and releases the other object's lock before this one's is taken. The two are
    // never held together, so crosswise assignments on two threads cannot deadlock.
    QualityChordLabeling copy(other);
    std::scoped_lock lock(_memoLock);
    _labelQualities = std::move(copy._labelQualities);
    _testIntervals = std::move(copy._testIntervals);
    _sortedIntervals = std::move(copy._sortedIntervals);
    _cacheFileExtension = std::move(copy._cacheFileExtension);
    _vettedChordMemo = std::move(copy._vettedChordMemo);
    _labelIndexMemo = std::move(copy._labelIndexMemo);
    return *this;
}

const QualityChordLabeling& QualityChordLabeling::moderateVocabularyLabeling() {
    using Q = ChordQuality;
    // Built at the first call and shared afterwards. Seven qualities give 12 · 7 + 2 = 86 labels.
    // The order of the list decides the indices, so inserting a quality shifts the labels behind
    // it.
    static const QualityChordLabeling labeling(
        std::vector<ChordQuality>{Q::major, Q::minor, Q::sus2, Q::sus4, Q::major7, Q::minor7, Q::dominant7},
        "cModPlusUnknown");
    return labeling;
}

const QualityChordLabeling& QualityChordLabeling::expandedVocabularyLabeling() {
    using Q = ChordQuality;
    // Eleven qualities give 12 · 11 + 2 = 134 labels, so indices after the first two qualities do
    // not carry over from the moderate labeling.
    static const QualityChordLabeling labeling(
        std::vector<ChordQuality>{Q::major, Q::minor, Q::augmented, Q::diminished, Q::sus2, Q::sus4, Q::major7,
                                  Q::minor7, Q::dominant7, Q::minorMajor7, Q::halfDiminished7},
        "cExtPlusUnknown");
    return labeling;
}

std::int64_t QualityChordLabeling::labelCount() const { return 12 * std::int64_t(_labelQualities.size()) + 2; }

// An index out of range, negative ones included, gives unknown rather than an error, just like the
// last index.
ChordLabel QualityChordLabeling::label(std::int64_t forIndex) const {
    if (forIndex == 0) return ChordLabel::noChord();
    const std::int64_t q = qualityIndex(forIndex);
    if (q < 0) return ChordLabel::unknown();
    // A quality index of 0 or more means the index passed the range check that rootIndex also
    // makes, so the root has a value.
    return ChordLabel::chord(
        Chord(sharpSpelling(*rootIndex(forIndex)), _labelQualities[std::size_t(q)], Interval::perfectUnison));
}

// Undoes 12 · quality + root + 1. In the moderate labeling index 15 gives root (15 - 1) % 12 = 2,
// which is D.
std::optional<std::int64_t> QualityChordLabeling::rootIndex(std::int64_t forLabelIndex) const {
    if (forLabelIndex < 1 || forLabelIndex > labelCount() - 2) return std::nullopt;
    return (forLabelIndex - 1) % 12;
}

// Index 15 gives 14 / 12 = 1, minor in the moderate labeling. No chord, unknown and indices out of
// range give -1.
std::int64_t QualityChordLabeling::qualityIndex(std::int64_t forLabelIndex) const {
    if (forLabelIndex < 1 || forLabelIndex > labelCount() - 2) return -1;
    return (forLabelIndex - 1) / 12;
}

// True when the chord contains the whole candidate in the same order; further intervals of the
// chord are ignored, so a seventh chord matches its triad. An interval that the chord repeats
// breaks the equality.
bool QualityChordLabeling::matches(const Chord& chord, const std::vector<Interval>& candidate) {
    std::vector<Interval> shared;
    for (Interval interval : chord.intervals()) {
        if (std::find(candidate.begin(), candidate.end(), interval) != candidate.end()) shared.push_back(interval);
    }
    return shared == candidate;
}

// The caller must hold _memoLock, since the memo is read and written here. A match returns the
// chord itself, not one reduced to the matched quality, so labelIndex has to search again.
ChordLabel QualityChordLabeling::vetted(const ChordLabel& label) const {
    if (label.kind() != ChordLabel::Kind::chord) return label;
    const Chord& chord = *label.attachedChord();
    const ChordIndex key{chord.root().value(), chord.intervals()};
    if (auto found = _vettedChordMemo.find(key); found != _vettedChordMemo.end()) {
        return ChordLabel::chord(found->second);
    }
    for (const auto& candidate : _sortedIntervals) {
        if (matches(chord, candidate)) {
            // Only matches are remembered; an unmatched chord goes through the whole list each
            // time.
            _vettedChordMemo.emplace(key, chord);
            return label;
        }
    }
    return ChordLabel::unknown();
}

ChordLabel QualityChordLabeling::adjustedLabel(const ChordLabel& label) const {
    std::lock_guard lock(_memoLock);
    return vetted(label);
}

std::int64_t QualityChordLabeling::labelIndex(const ChordLabel& label) const {
    // Held to the end because both memos are used; vetted takes no lock itself and can be called
    // under this one.
    std::lock_guard lock(_memoLock);
    const ChordLabel adjusted = vetted(label);
    switch (adjusted.kind()) {
        case ChordLabel::Kind::noChord:
            return 0;
        case ChordLabel::Kind::unknown:
            return labelCount() - 1;
        case ChordLabel::Kind::chord:
            break;
    }
    const Chord& chord = *adjusted.attachedChord();
    std::int64_t q = -1;
    // Keyed by the intervals alone, as the quality does not depend on the root: one entry serves
    // all twelve roots.
    if (auto found = _labelIndexMemo.find(chord.intervals()); found != _labelIndexMemo.end()) {
        q = found->second;
    } else {
        for (const auto& candidate : _sortedIntervals) {
            if (!matches(chord, candidate)) continue;
            const ChordQuality quality = _testIntervals.at(candidate);
            // The index is the position in the caller's list, not in the sorted one.
            q = std::find(_labelQualities.begin(), _labelQualities.end(), quality) - _labelQualities.begin();
            break;
        }
        // vetted lets a chord through only after a match against this same list, so reaching this
        // means the two searches disagree.
        if (q < 0) PLATFORM_FATAL("Vetted chord should have matched intervals.");
        _labelIndexMemo.emplace(chord.intervals(), q);
    }
    // D minor in the moderate labeling: quality 1 and root 2 give 12 + 2 + 1 = 15. The 1 keeps
    // index 0 free for no chord.
    return 12 * q + chord.root().value() + 1;
}

// No value for no chord, unknown and indices out of range.
std::optional<ZChord> QualityChordLabeling::zChord(std::int64_t forLabelIndex, std::optional<std::int64_t> bass) const {
    const std::int64_t q = qualityIndex(forLabelIndex);
    if (q < 0) return std::nullopt;
    const ZNote root = *ZNote::noteWithValue(std::uint8_t(*rootIndex(forLabelIndex)));
    const ZChordIntervals* row = ZChordIntervalsWithID(zChordIntervalsIdentifier(_labelQualities[std::size_t(q)]));
    // Each quality used in a labeling needs a row in the interval table.
    PLATFORM_ASSERT(row != nullptr);
    std::optional<ZNote> addedBase;
    // A bass outside 0 to 11 is dropped and the chord is still returned.
    if (bass && *bass >= 0 && *bass < 12) addedBase = *ZNote::noteWithValue(std::uint8_t(*bass));
    return ZChord(root, *row, addedBase);
}

std::string chordlabString(PitchClass pitchClass) {
    constexpr const char* signs[5] = {"bb", "b", "", "#", "##"};
    // The alteration must lie between -2 and 2: a single flat, -1, picks signs[1], "b".
    return pitchClass.base() + signs[pitchClass.alteration() + 2];
}

std::optional<std::string> labString(Interval interval) {
    // Spelling matters here: the augmented fourth and the diminished fifth span the same six
    // semitones but give "#4" and "b5".
    switch (interval.rawValue()) {
        case Interval::perfectUnison: return "1";
        case Interval::minorSecond: return "b2";
        case Interval::majorSecond: return "2";
        case Interval::augmentedSecond: return "#2";
        case Interval::minorThird: return "b3";
        case Interval::majorThird: return "3";
        case Interval::augmentedThird: return "#3";
        case Interval::diminishedFourth: return "b4";
        case Interval::perfectFourth: return "4";
        case Interval::augmentedFourth: return "#4";
        case Interval::diminishedFifth: return "b5";
        case Interval::perfectFifth: return "5";
        case Interval::augmentedFifth: return "#5";
        case Interval::minorSixth: return "b6";
        case Interval::majorSixth: return "6";
        case Interval::augmentedSixth: return "#6";
        case Interval::minorSeventh: return "b7";
        case Interval::majorSeventh: return "7";
        case Interval::augmentedSeventh: return "#7";
        case Interval::diminishedOctave: return "b8";
        case Interval::perfectOctave: return "8";
        case Interval::minorNinth: return "b9";
        case Interval::majorNinth: return "9";
        case Interval::augmentedNinth: return "#9";
        case Interval::perfectEleventh: return "11";
        case Interval::augmentedEleventh: return "#11";
        case Interval::minorThirteenth: return "b13";
        case Interval::majorThirteenth: return "13";
        default: return std::nullopt;
    }
}

// A quality without a shorthand gives no value, which makeLabel writes as ":<unknown>".
std::optional<std::string> labShorthandString(ChordQuality quality) {
    switch (quality.quality()) {
        case ChordQuality::major: return "";
        case ChordQuality::minor: return "min";
        case ChordQuality::augmented: return "aug";
        case ChordQuality::diminished: return "dim";
        case ChordQuality::diminished7: return "dim7";
        case ChordQuality::halfDiminished7: return "hdim7";
        case ChordQuality::minor7: return "min7";
        case ChordQuality::minorMajor7: return "minmaj7";
        case ChordQuality::dominant7: return "7";
        case ChordQuality::major7: return "maj7";
        case ChordQuality::major9: return "maj9";
        case ChordQuality::minor9: return "min9";
        case ChordQuality::dominant9: return "9";
        case ChordQuality::major6: return "maj6";
        case ChordQuality::minor6: return "min6";
        case ChordQuality::sus2: return "sus2";
        case ChordQuality::sus4: return "sus4";
        default: return std::nullopt;
    }
}

std::string makeLabel(const ChordLabel& label, const ChordVocabulary& vocabulary,
                      std::optional<std::int64_t> withInversion) {
    if (label.kind() == ChordLabel::Kind::unknown) return "X";
    if (label.kind() == ChordLabel::Kind::noChord) return "N";
    // The two kinds without a chord have returned above, so there is a chord to dereference.
    const Chord& chord = *label.attachedChord();
    std::string text = chordlabString(chord.root());
    // A chord whose intervals match no quality of the vocabulary is written with its root alone.
    if (const auto quality = vocabulary.qualityMatching(chord.intervals())) {
        const auto shorthand = labShorthandString(*quality);
        if (!shorthand) {
            text += ":<unknown>";
        } else if (!shorthand->empty()) {
            text += ":" + *shorthand;
        }
    }
    // The value is the pitch class of the bass itself, not a distance from the root; values
    // outside 0 to 11 add no bass.
    if (withInversion && *withInversion >= 0 && *withInversion < 12) {
        const int semitone = int(*withInversion);
        const bool blackKey = PitchClass::fromValue(semitone, true).has_value();
        // Flat spelling is requested only where it exists, or the dereference would find nothing.
        // Over an Eb root semitone 10 becomes Bb, a fifth, rather than A#.
        const PitchClass bass = *PitchClass::fromValue(semitone, blackKey && chord.root().flat());
        int d = bass.rawValue() - chord.root().rawValue();
        // Wraps a bass letter below the root into a rising interval: C under an A root becomes a
        // minor third, written "/b3".
        if (d < 0) d += 40;
        if (const auto interval = Interval::fromRawValue(d)) {
            // A bass whose interval has no degree name is left out, and the rest of the label
            // stands.
            if (const auto degree = labString(*interval)) text += "/" + *degree;
        }
    }
    return text;
}

}  // namespace ZOLTMIR
