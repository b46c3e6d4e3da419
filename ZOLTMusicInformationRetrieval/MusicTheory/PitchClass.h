#pragma once

// Spelled music: pitch classes that keep their letter and accidental (C♯ is not D♭),
// intervals that keep their diatonic size (an augmented fourth is not a diminished
// fifth), and pitches (a pitch class in an octave).
//
// All spelled arithmetic runs on one integer scale, the spelling code (rawValue): each
// letter owns five consecutive codes, double flat to double sharp (C 0-4, D 6-10,
// E 12-16, F 17-21, G 23-27, A 29-33, B 35-39), and an interval's code is its size on
// that scale, so that (pitch class + interval) mod 40 is the pitch class that interval
// above, with its letter. The five codes 5, 11, 22, 28 and 34 name no pitch class: a
// sum that lands there has no answer and gives none.
//
// Pitch classes compare by spelling (isEnharmonicTo() compares sounds); pitches compare
// by MIDI note number. All are values and may be used from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ZOLTMIR {

enum class Modifier { doubleFlat, flat, natural, none, sharp, doubleSharp };

class Interval;

class PitchClass {
public:
    // The 35 spellings by their codes; PitchClass::cs converts to a PitchClass.
    enum Case : std::int8_t {
        cff = 0, cf, c, cs, css,
        dff = 6, df, d, ds, dss,
        eff = 12, ef, e, es, ess,
        fff = 17, ff, f, fs, fss,
        gff = 23, gf, g, gs, gss,
        aff = 29, af, a, as, ass,
        bff = 35, bf, b, bs, bss,
    };

    constexpr PitchClass(Case spelling) : _code(spelling) {}

    // The spelling with that code; none for 5, 11, 22, 28, 34 and anything outside 0-39.
    static std::optional<PitchClass> fromRawValue(int rawValue);
    // From a semitone class 0-11 (0 = C): naturals and sharps, or with `flat` the flat of
    // a black key (none for a white key). None outside 0-11.
    static std::optional<PitchClass> fromValue(int value, bool flat);
    // Text to spelling, case and surrounding blanks ignored: a letter A-G, then nothing,
    // "#", "♯", "##", "x", "𝄪", "b", "♭", "bb" or "𝄫". None for anything else ("Db7",
    // "C ♯", "H", "C♮").
    static std::optional<PitchClass> fromString(std::string_view text);
    // Every spelling, in code order.
    static const std::array<PitchClass, 35>& allCases();

    constexpr int rawValue() const { return _code; }
    // The semitone class, 0-11.
    int value() const;
    // The letter: "C" ... "B".
    std::string base() const;
    // doubleFlat, flat, none, sharp or doubleSharp (never natural).
    Modifier modifier() const;
    // -2 (double flat) ... 2 (double sharp).
    int alteration() const;
    // True for the seven single flats only.
    bool flat() const;
    // The letter and its sign: "C", "C♯", "D♭", "E𝄪", "B𝄫".
    std::string displayString() const;
    std::string description() const { return displayString(); }

    // Whether the text names exactly this spelling: the letter in either case, then one
    // of its accidental's signs, nothing else (no trimming; for a double sharp only a
    // lower-case "x" is accepted).
    bool parse(std::string_view text) const;

    // other.value() - value() and value() - other.value(), in -11 ... 11, not wrapped.
    int offsetToPitchClass(PitchClass other) const;
    int offsetFromPitchClass(PitchClass other) const;
    // The same semitone class, whatever the spelling.
    bool isEnharmonicTo(PitchClass other) const { return value() == other.value(); }

    friend constexpr bool operator==(PitchClass a, PitchClass b) { return a._code == b._code; }

private:
    std::int8_t _code;
};

// The five spellings of a letter (A-G in either case), double flat first; none for any
// other character.
std::optional<std::array<PitchClass, 5>> possiblePitchClasses(char letter);

class Interval {
public:
    // Sizes on the spelling scale; the cases run in this order.
    enum Case : std::int8_t {
        perfectUnison = 0,
        augmentedUnison = 1,
        diminishedSecond = 4,
        minorSecond = 5,
        majorSecond = 6,
        augmentedSecond = 7,
        diminishedThird = 10,
        minorThird = 11,
        majorThird = 12,
        augmentedThird = 13,
        diminishedFourth = 16,
        perfectFourth = 17,
        augmentedFourth = 18,
        diminishedFifth = 22,
        perfectFifth = 23,
        augmentedFifth = 24,
        diminishedSixth = 27,
        minorSixth = 28,
        majorSixth = 29,
        augmentedSixth = 30,
        diminishedSeventh = 33,
        minorSeventh = 34,
        majorSeventh = 35,
        augmentedSeventh = 36,
        diminishedOctave = 39,
        perfectOctave = 40,
        minorNinth = 45,
        majorNinth = 46,
        // The size of a minor tenth: added to a root it gives the flattened third.
        augmentedNinth = 51,
        perfectEleventh = 57,
        // The size of a diminished twelfth: added to a root it gives the flattened fifth.
        augmentedEleventh = 62,
        minorThirteenth = 68,
        majorThirteenth = 69,
    };

    constexpr Interval(Case interval) : _size(interval) {}

    // The interval of that size; none for sizes no interval has (47, for one).
    static std::optional<Interval> fromRawValue(int rawValue);
    static const std::array<Interval, 33>& allCases();

    constexpr int rawValue() const { return _size; }
    // 0 below perfectOctave, 1 from it on.
    int octaves() const { return _size >= perfectOctave ? 1 : 0; }
    // Its size in semitones: 0 for a diminished second, 12 for an augmented seventh,
    // 15 for an augmented ninth.
    int semitones() const;

    friend constexpr bool operator==(Interval a, Interval b) { return a._size == b._size; }
    friend constexpr auto operator<=>(Interval a, Interval b) { return a._size <=> b._size; }

private:
    std::int8_t _size;
};

// The spelling that interval above or below; none when the sum lands on a code that
// names no pitch class (css + augmentedUnison). Past a double sharp the sum runs into
// the next letter's block (ess + augmentedUnison is fff).
std::optional<PitchClass> operator+(PitchClass pitchClass, Interval interval);
std::optional<PitchClass> operator-(PitchClass pitchClass, Interval interval);

// A pitch class in an octave. Octave numbers follow the sound, not the letter: the
// number changes between B and C of the semitone scale, so (bs, 3) sounds as (c, 3) and
// (cf, 4) as (b, 4); MIDI note = value + 12 × (octave + 1), (c, 4) is 60.
class Pitch {
public:
    Pitch(PitchClass pitchClass, std::int64_t octave) : _pitchClass(pitchClass), _octave(octave) {}

    // Octave n ÷ 12 - 1 (truncated), spelled with naturals and sharps: 61 is (cs, 4).
    // None for a negative number that is not a multiple of 12.
    static std::optional<Pitch> fromMidiNote(std::int64_t midiNote);

    PitchClass pitchClass() const { return _pitchClass; }
    void setPitchClass(PitchClass pitchClass) { _pitchClass = pitchClass; }
    std::int64_t octave() const { return _octave; }
    void setOctave(std::int64_t octave) { _octave = octave; }

    // An octave whose MIDI number does not fit 64 bits is a programming error.
    std::int64_t midiNote() const;
    // midiNote() mod 12, truncated.
    std::int64_t noteNumber() const { return midiNote() % 12; }
    // 440 × 2^((midiNote - 69) ÷ 12) hertz.
    double frequency() const;
    // The sound named with naturals and sharps, then the octave as stored: (df, 4) is
    // "C♯4". Needs an octave of -1 or more.
    std::string description() const;

    // Same MIDI note number: (cs, 4) == (df, 4).
    friend bool operator==(const Pitch& a, const Pitch& b) { return a.midiNote() == b.midiNote(); }

private:
    PitchClass _pitchClass;
    std::int64_t _octave;
};

// The pitch that interval above or below: the spelled pitch class of the sum, in the
// octave that keeps the sound exactly that many semitones away ((a, 4) + majorThird is
// (cs, 5), (a, 4) + perfectEleventh is (d, 6), (c, 4) + augmentedSeventh is (bs, 5)).
// None when the spelled sum has no pitch class.
std::optional<Pitch> operator+(const Pitch& pitch, Interval interval);
std::optional<Pitch> operator-(const Pitch& pitch, Interval interval);

}  // namespace ZOLTMIR

template <>
struct std::hash<ZOLTMIR::PitchClass> {
    std::size_t operator()(ZOLTMIR::PitchClass p) const { return std::hash<int>()(p.rawValue()); }
};
template <>
struct std::hash<ZOLTMIR::Interval> {
    std::size_t operator()(ZOLTMIR::Interval i) const { return std::hash<int>()(i.rawValue()); }
};
template <>
struct std::hash<ZOLTMIR::Pitch> {
    std::size_t operator()(const ZOLTMIR::Pitch& p) const { return std::hash<std::int64_t>()(p.midiNote()); }
};
