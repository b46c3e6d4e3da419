/*
 * Builds chords, scales and key signatures by adding intervals to a root or tonic. A sum that has
 * no name makes the whole result empty, so callers never get a partial chord or scale. Chords
 * bring their intervals into one sorted form without duplicates when they are made, and
 * description() and hash() rely on that form. Chord qualities look their intervals up in a table
 * by case number, and key signatures are derived from the tonic's place in a row of fifths.
 */
#include "ZOLTMusicInformationRetrieval/MusicTheory/Chord.h"

#include <algorithm>

namespace ZOLTMIR {

namespace {

using I = Interval;

// Each quality's intervals, in the order of ChordQuality's cases.
const std::vector<Interval> kQualityIntervals[ChordQuality::caseCount] = {
    {I::perfectUnison, I::perfectFifth},
    {I::perfectUnison, I::majorThird, I::perfectFifth},
    {I::perfectUnison, I::minorThird, I::perfectFifth},
    {I::perfectUnison, I::majorThird, I::augmentedFifth},
    {I::perfectUnison, I::minorThird, I::diminishedFifth},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::majorNinth},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::perfectFourth},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::majorNinth},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::perfectFourth},
    {I::perfectUnison, I::minorThird, I::diminishedFifth, I::diminishedSeventh},
    {I::perfectUnison, I::minorThird, I::diminishedFifth, I::minorSeventh},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::minorSeventh},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::majorSeventh},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::minorSeventh},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::majorSeventh},
    {I::perfectUnison, I::majorThird, I::augmentedFifth, I::minorSeventh},
    {I::perfectUnison, I::majorThird, I::augmentedFifth, I::majorSeventh},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::majorSeventh, I::majorNinth},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::minorSeventh, I::majorNinth},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::minorSeventh, I::majorNinth},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::majorSeventh, I::majorNinth, I::perfectEleventh},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::minorSeventh, I::minorNinth, I::perfectEleventh},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::minorSeventh, I::majorNinth, I::perfectEleventh},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::majorSeventh, I::majorNinth, I::perfectEleventh,
     I::majorThirteenth},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::minorSeventh, I::minorNinth, I::perfectEleventh,
     I::majorThirteenth},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::minorSeventh, I::majorNinth, I::perfectEleventh,
     I::majorThirteenth},
    {I::perfectUnison, I::majorThird, I::perfectFifth, I::majorSixth},
    {I::perfectUnison, I::minorThird, I::perfectFifth, I::majorSixth},
    {I::perfectUnison, I::majorSecond, I::perfectFifth},
    {I::perfectUnison, I::perfectFourth, I::perfectFifth},
};

// root + each interval, or none when one sum names no pitch class.
std::optional<std::vector<PitchClass>> sums(PitchClass root, const std::vector<Interval>& intervals) {
    std::vector<PitchClass> result;
    result.reserve(intervals.size());
    for (Interval interval : intervals) {
        const auto p = root + interval;
        if (!p) return std::nullopt;
        result.push_back(*p);
    }
    return result;
}

// Adds the root and the inversion tone, then sorts, because std::unique removes only neighbouring
// duplicates. A major triad with inversion perfectFifth keeps its three intervals, while one with
// inversion minorSeventh gains a fourth and ends up with the same list as dominant7.
std::vector<Interval> normalised(std::vector<Interval> intervals, Interval inversionInterval) {
    intervals.push_back(Interval::perfectUnison);
    intervals.push_back(inversionInterval);
    std::sort(intervals.begin(), intervals.end());
    intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
    return intervals;
}

}  // namespace

const std::array<ChordQuality, ChordQuality::caseCount>& ChordQuality::allCases() {
    static const std::array<ChordQuality, caseCount> cases = [] {
        // Listed in the same order as the rows of kQualityIntervals; a new quality needs its place
        // in both.
        std::array<ChordQuality, caseCount> result{
            power, major, minor, augmented, diminished, add9, major4, minorAdd9, minor4, diminished7,
            halfDiminished7, minor7, minorMajor7, dominant7, major7, augmented7, augmentedMajor7, major9, minor9,
            dominant9, major11, minor11, dominant11, major13, minor13, dominant13, major6, minor6, sus2, sus4};
        return result;
    }();
    return cases;
}

// The case number is the row number, so a row inserted or moved in the table without the matching
// change to the cases gives other qualities the wrong intervals.
const std::vector<Interval>& ChordQuality::intervals() const { return kQualityIntervals[_case]; }

std::optional<std::vector<PitchClass>> ChordQuality::pitchClasses(PitchClass root) const {
    return sums(root, intervals());
}

// The inversion interval is also stored by itself, since the normalised list no longer shows which
// tone it was.
Chord::Chord(PitchClass root, const std::vector<Interval>& intervals, Interval inversionInterval)
    : _root(root), _intervals(normalised(intervals, inversionInterval)), _inversionInterval(inversionInterval) {}

Chord::Chord(PitchClass root, ChordQuality quality, Interval inversionInterval)
    : Chord(root, quality.intervals(), inversionInterval) {}

// The tones follow the sorted intervals; the inversion tone is not moved to the front.
std::optional<std::vector<PitchClass>> Chord::pitchClasses() const { return sums(_root, _intervals); }

std::optional<std::vector<Pitch>> Chord::pitchesAtOctave(std::int64_t octave) const {
    // The intervals are added to a full pitch rather than a pitch class, so the sum decides each
    // tone's octave.
    const Pitch root(_root, octave);
    std::vector<Pitch> result;
    result.reserve(_intervals.size());
    for (Interval interval : _intervals) {
        const auto p = root + interval;
        if (!p) return std::nullopt;
        result.push_back(*p);
    }
    return result;
}

// Gives every tone the same duration, and passes on the empty result when a pitch has no name.
std::optional<std::vector<Note>> Chord::notesAtOctave(std::int64_t octave, Duration withDuration) const {
    const auto pitches = pitchesAtOctave(octave);
    if (!pitches) return std::nullopt;
    std::vector<Note> result;
    result.reserve(pitches->size());
    for (const Pitch& pitch : *pitches) result.emplace_back(pitch, withDuration);
    return result;
}

// Names the chord by comparing its whole interval list with a few known ones. The inversion is not
// shown: a major triad with its fifth as inversion reads like the plain triad. Lists without a
// row, such as a diminished triad, give the root followed by <unknown>.
std::string Chord::description() const {
    struct Suffix {
        std::vector<Interval> intervals;
        const char* text;
    };
    // Vectors compare element by element, so each row must be in the sorted order that
    // normalised() produces and include the unison; a row in another order would never match.
    static const Suffix suffixes[] = {
        {{I::perfectUnison, I::majorThird, I::perfectFifth}, ""},
        {{I::perfectUnison, I::minorThird, I::perfectFifth}, "m"},
        {{I::perfectUnison, I::majorThird, I::perfectFifth, I::minorSeventh}, "7"},
        {{I::perfectUnison, I::majorThird, I::perfectFifth, I::majorSeventh}, "maj7"},
        {{I::perfectUnison, I::minorThird, I::perfectFifth, I::minorSeventh}, "min7"},
        {{I::perfectUnison, I::perfectFourth, I::perfectFifth}, "sus4"},
        {{I::perfectUnison, I::majorSecond, I::perfectFifth}, "sus2"},
    };
    for (const Suffix& suffix : suffixes) {
        if (suffix.intervals == _intervals) return _root.displayString() + suffix.text;
    }
    return _root.displayString() + "<unknown>";
}

std::size_t Chord::hash() const {
    std::size_t h = std::size_t(_root.rawValue());
    h = h * 31 + _intervals.size();
    for (Interval interval : _intervals) h = h * 71 + std::size_t(interval.rawValue());
    // The inversion goes in separately because the inversions of one triad share the same interval
    // list. Overflow in the products merely wraps, as std::size_t is unsigned.
    return h * 71 + std::size_t(_inversionInterval.rawValue());
}

// These are steps from one degree to the next, not distances from the tonic as in the chord table.
// Six steps make seven degrees; the last step back to the octave is left out. In semitones, major
// is 2 2 1 2 2 2 and minor is 2 1 2 2 1 2.
const std::vector<Interval>& intervals(ScaleIntervalPattern pattern) {
    static const std::vector<Interval> major = {I::majorSecond, I::majorSecond, I::minorSecond,
                                                I::majorSecond, I::majorSecond, I::majorSecond};
    static const std::vector<Interval> minor = {I::majorSecond, I::minorSecond, I::majorSecond,
                                                I::majorSecond, I::minorSecond, I::majorSecond};
    return pattern == ScaleIntervalPattern::major ? major : minor;
}

std::string description(ScaleIntervalPattern pattern) {
    return pattern == ScaleIntervalPattern::major ? "Major" : "Minor";
}

std::optional<std::vector<PitchClass>> Scale::pitchClasses() const {
    std::vector<PitchClass> result{_tonic};
    // Each step is added to the degree found last, so the order of the steps matters. From c in
    // major this gives c, d, e, f, g, a, b.
    for (Interval step : intervals(_intervalPattern)) {
        const auto next = result.back() + step;
        if (!next) return std::nullopt;
        result.push_back(*next);
    }
    return result;
}

std::optional<std::vector<Pitch>> Scale::pitchesAtOctave(std::int64_t octave) const {
    const auto classes = pitchClasses();
    if (!classes) return std::nullopt;
    std::vector<Pitch> result;
    for (PitchClass p : *classes) result.emplace_back(p, octave);
    return result;
}

std::string Scale::description() const {
    // The qualified name is needed because the member description() hides the free function inside
    // the class.
    return _tonic.displayString() + " " + ZOLTMIR::description(_intervalPattern);
}

// Both tonic tables run in fifths from seven flats to seven sharps, with the tonic without
// accidentals in the middle at index 7. The distance from there is the number of accidentals and
// its sign tells their kind. d major is at index 9, so n = 2 gives the sharps f and c; c minor is
// at index 4, so n = -3 gives the flats b, e and a.
Platform::Result<KeySignature> KeySignature::make(PitchClass pitchClass, ScaleIntervalPattern intervalPattern) {
    using P = PitchClass;
    static const PitchClass majorTonics[15] = {P::cf, P::gf, P::df, P::af, P::ef, P::bf, P::f, P::c,
                                               P::g,  P::d,  P::a,  P::e,  P::b,  P::fs, P::cs};
    static const PitchClass minorTonics[15] = {P::af, P::ef, P::bf, P::f, P::c,  P::g,  P::d, P::a,
                                               P::e,  P::b,  P::fs, P::cs, P::gs, P::ds, P::as};
    const PitchClass* tonics = intervalPattern == ScaleIntervalPattern::major ? majorTonics : minorTonics;
    const auto found = std::find(tonics, tonics + 15, pitchClass);
    // A tonic outside the table is reported as an error rather than respelled; gs, for example,
    // has no entry in majorTonics.
    if (found == tonics + 15) {
        return Platform::Error(KeySignatureErrorDomain, std::int64_t(KeySignatureError::UnknownKeySignature),
                               "No key signature has the tonic " + pitchClass.displayString() + " in " +
                                   ZOLTMIR::description(intervalPattern) + ".");
    }
    const int n = int(found - tonics) - 7;
    // Accidentals are added in a fixed order, so a signature is the first n entries of its table.
    // The flats are the sharps in reverse. As n lies between -7 and 7, the prefix stays within the
    // seven entries.
    static const PitchClass sharps[7] = {P::f, P::c, P::g, P::d, P::a, P::e, P::b};
    static const PitchClass flats[7] = {P::b, P::e, P::a, P::d, P::g, P::c, P::f};
    if (n > 0) return KeySignature(std::vector<PitchClass>(sharps, sharps + n), Modifier::sharp);
    // n is negative here, so flats - n points -n entries past the start.
    if (n < 0) return KeySignature(std::vector<PitchClass>(flats, flats - n), Modifier::flat);
    return KeySignature({}, Modifier::none);
}

}  // namespace ZOLTMIR
