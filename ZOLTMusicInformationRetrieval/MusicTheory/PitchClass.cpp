/*
 * Does the arithmetic of spelled music with a table of seven letters, each holding the code of its
 * natural and its semitone class. A spelling's distance from its natural's code is its alteration,
 * and from that follow its sign, its sound and its text forms. Adding an interval works twice
 * over: the codes, modulo 40, pick the letter and accidental, while the semitone table says how
 * far the sound moves. Pitch arithmetic joins the two by choosing the octave in which the spelled
 * result sounds at the target.
 */
#include "ZOLTMusicInformationRetrieval/MusicTheory/PitchClass.h"

#include <cmath>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

struct Letter {
    char name;
    int code;   // the natural's code
    int value;  // the natural's semitone class
};
// Neighbouring naturals are 6 codes apart for a whole tone and 5 for a semitone (E 14 to F 19, and
// B 37 to C 42, which is 2 modulo 40). The extra code of each whole tone is the gap that names no
// pitch class.
constexpr Letter kLetters[7] = {{'C', 2, 0},  {'D', 8, 2},  {'E', 14, 4}, {'F', 19, 5},
                                {'G', 25, 7}, {'A', 31, 9}, {'B', 37, 11}};

// The letter whose block holds the code, or null for the five codes between blocks.
const Letter* letterOf(int code) {
    for (const Letter& letter : kLetters) {
        if (code >= letter.code - 2 && code <= letter.code + 2) return &letter;
    }
    return nullptr;
}

// The signs of each alteration, -2 ... 2, as fromString() reads them (lower case).
struct Signs {
    const char* texts[3];
};
// Indexed by alteration + 2. The empty text in the middle row lets a bare letter match its
// natural; null entries are padding that isSign() skips.
constexpr Signs kSigns[5] = {
    {{"\U0001D12B", "bb", nullptr}},
    {{"\u266D", "b", nullptr}},
    {{"", nullptr, nullptr}},
    {{"\u266F", "#", nullptr}},
    {{"\U0001D12A", "x", "##"}},
};

// The whole text must match, so "bb" is never taken for a flat with something left over. The
// alteration must lie in -2 ... 2.
bool isSign(std::string_view text, int alteration) {
    for (const char* sign : kSigns[alteration + 2].texts) {
        if (sign != nullptr && text == sign) return true;
    }
    return false;
}

// C++ remainders take the sign of the dividend; this one stays in 0 ... m - 1, so -1 modulo 12 is
// 11.
constexpr int floorMod(int a, int m) { return ((a % m) + m) % m; }

// Semitones of each interval, by its position in allCases().
constexpr int kSemitones[33] = {0,  1,  0,  1,  2,  3,  2,  3,  4,  5,  4,  5,  6,  6,  7,  8, 7,
                                8,  9,  10, 9,  10, 11, 12, 11, 12, 13, 14, 15, 17, 18, 20, 21};

}  // namespace

std::optional<PitchClass> PitchClass::fromRawValue(int rawValue) {
    // Codes in the gaps are refused here, which is what lets the members below dereference
    // letterOf() without a check.
    if (rawValue < 0 || rawValue > 39 || letterOf(rawValue) == nullptr) return std::nullopt;
    return PitchClass(static_cast<Case>(rawValue));
}

std::optional<PitchClass> PitchClass::fromValue(int value, bool flat) {
    if (value < 0 || value > 11) return std::nullopt;
    for (const Letter& letter : kLetters) {
        if (letter.value == value) {
            if (flat) return std::nullopt;
            return PitchClass(static_cast<Case>(letter.code));
        }
    }
    // A black key: the sharp of the letter below, or the flat of the letter above.
    for (const Letter& letter : kLetters) {
        // Value 1 matches C (0) as a sharp and gives code 3, cs; with flat set it matches D (2)
        // and gives code 7, df.
        if (!flat && letter.value == value - 1) return PitchClass(static_cast<Case>(letter.code + 1));
        if (flat && letter.value == value + 1) return PitchClass(static_cast<Case>(letter.code - 1));
    }
    return std::nullopt;
}

std::optional<PitchClass> PitchClass::fromString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string lowered(text);
    // Only ASCII capitals change, so the UTF-8 bytes of the musical signs pass through intact.
    // Lowering must come before the comparison because the sign table is in lower case.
    for (char& ch : lowered) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    const auto first = lowered.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = lowered.find_last_not_of(" \t");
    const std::string_view trimmed = std::string_view(lowered).substr(first, last - first + 1);
    const auto candidates = possiblePitchClasses(trimmed.front());
    if (!candidates) return std::nullopt;
    const std::string_view rest = trimmed.substr(1);
    // The first character is always the letter, so "Bb" becomes "bb" and reads as letter B with
    // the sign "b", giving bf; "bbb" gives bff.
    for (PitchClass candidate : *candidates) {
        if (isSign(rest, candidate.alteration())) return candidate;
    }
    return std::nullopt;
}

const std::array<PitchClass, 35>& PitchClass::allCases() {
    static const std::array<PitchClass, 35> cases = {
        cff, cf, c, cs, css, dff, df, d, ds, dss, eff, ef, e, es, ess, fff, ff, f,
        fs,  fss, gff, gf, g, gs, gss, aff, af, a, as, ass, bff, bf, b, bs, bss};
    return cases;
}

int PitchClass::alteration() const { return _code - letterOf(_code)->code; }

// The wrap matters at the ends of the octave: cf is 0 - 1, which becomes 11, and bs is 11 + 1,
// which becomes 0.
int PitchClass::value() const { return floorMod(letterOf(_code)->value + alteration(), 12); }

std::string PitchClass::base() const { return std::string(1, letterOf(_code)->name); }

Modifier PitchClass::modifier() const {
    constexpr Modifier modifiers[5] = {Modifier::doubleFlat, Modifier::flat, Modifier::none, Modifier::sharp,
                                       Modifier::doubleSharp};
    return modifiers[alteration() + 2];
}

bool PitchClass::flat() const { return alteration() == -1; }

std::string PitchClass::displayString() const {
    constexpr const char* signs[5] = {"\U0001D12B", "\u266D", "", "\u266F", "\U0001D12A"};
    return base() + signs[alteration() + 2];
}

bool PitchClass::parse(std::string_view text) const {
    if (text.empty()) return false;
    const char letter = letterOf(_code)->name;
    // The text is compared as given, without the lowering done in fromString(), so both cases of
    // the letter are tried here.
    if (text.front() != letter && text.front() != char(letter - 'A' + 'a')) return false;
    return isSign(text.substr(1), alteration());
}

int PitchClass::offsetToPitchClass(PitchClass other) const { return other.value() - value(); }

int PitchClass::offsetFromPitchClass(PitchClass other) const { return value() - other.value(); }

std::optional<std::array<PitchClass, 5>> possiblePitchClasses(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    for (const Letter& l : kLetters) {
        if (l.name == letter) {
            // Two codes either side of a natural stay inside its block, so the cast always yields
            // a named spelling.
            const auto at = [&](int k) { return PitchClass(static_cast<PitchClass::Case>(l.code + k)); };
            return std::array<PitchClass, 5>{at(-2), at(-1), at(0), at(1), at(2)};
        }
    }
    return std::nullopt;
}

std::optional<Interval> Interval::fromRawValue(int rawValue) {
    for (Interval interval : allCases()) {
        if (interval.rawValue() == rawValue) return interval;
    }
    return std::nullopt;
}

const std::array<Interval, 33>& Interval::allCases() {
    // kSemitones is read by position in this list, so the two must keep the same order and length.
    static const std::array<Interval, 33> cases = {
        perfectUnison,     augmentedUnison, diminishedSecond,  minorSecond,     majorSecond,     augmentedSecond,
        diminishedThird,   minorThird,      majorThird,        augmentedThird,  diminishedFourth, perfectFourth,
        augmentedFourth,   diminishedFifth, perfectFifth,      augmentedFifth,  diminishedSixth, minorSixth,
        majorSixth,        augmentedSixth,  diminishedSeventh, minorSeventh,    majorSeventh,    augmentedSeventh,
        diminishedOctave,  perfectOctave,   minorNinth,        majorNinth,      augmentedNinth,  perfectEleventh,
        augmentedEleventh, minorThirteenth, majorThirteenth};
    return cases;
}

int Interval::semitones() const {
    const auto& cases = allCases();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (cases[k] == *this) return kSemitones[k];
    }
    PLATFORM_FATAL("an interval outside the table");
}

std::optional<PitchClass> operator+(PitchClass pitchClass, Interval interval) {
    // A (31) plus a minor third (11) is 42, which wraps to 2, c. css (4) plus an augmented unison
    // (1) is 5, a gap, so the result is none.
    return PitchClass::fromRawValue(floorMod(pitchClass.rawValue() + interval.rawValue(), 40));
}

std::optional<PitchClass> operator-(PitchClass pitchClass, Interval interval) {
    // The difference can be negative: c (2) less a minor second (5) is -3, which wraps to 37, b.
    return PitchClass::fromRawValue(floorMod(pitchClass.rawValue() - interval.rawValue(), 40));
}

std::optional<Pitch> Pitch::fromMidiNote(std::int64_t midiNote) {
    // The quotient truncates toward zero, so -1 leaves a remainder of -1, which fromValue()
    // refuses, while -12 leaves 0 and becomes c in octave -2.
    const auto pitchClass = PitchClass::fromValue(int(midiNote - 12 * (midiNote / 12)), false);
    if (!pitchClass) return std::nullopt;
    return Pitch(*pitchClass, midiNote / 12 - 1);
}

std::int64_t Pitch::midiNote() const {
    std::int64_t octaves = 0, semitones = 0, result = 0;
    // Checked step by step because signed overflow is undefined in C++ and could not be detected
    // afterwards.
    const bool overflow = __builtin_add_overflow(_octave, 1, &octaves) ||
                          __builtin_mul_overflow(octaves, 12, &semitones) ||
                          __builtin_add_overflow(semitones, _pitchClass.value(), &result);
    PLATFORM_ASSERT(!overflow);
    return result;
}

double Pitch::frequency() const { return 440.0 * std::exp2(double(midiNote() - 69) / 12.0); }

std::string Pitch::description() const {
    // From octave -1 up the MIDI number is at least 0, so the remainder below is in 0 ... 11 and
    // fromValue() has a value to dereference.
    PLATFORM_ASSERT(_octave >= -1);
    return PitchClass::fromValue(int(midiNote() % 12), false)->displayString() + std::to_string(_octave);
}

namespace {

// The spelled pitch class, in the octave where it sounds `semitones` away from the pitch.
std::optional<Pitch> moved(const Pitch& pitch, std::optional<PitchClass> spelled, int semitones) {
    if (!spelled) return std::nullopt;
    std::int64_t target = 0;
    PLATFORM_ASSERT(!__builtin_add_overflow(pitch.midiNote(), std::int64_t(semitones), &target));
    // value + 12 (octave + 1) = target. Past a double sharp or double flat the spelled
    // sum is no longer that many semitones away; it takes the octave nearest the target.
    const std::int64_t steps = target - spelled->value() + 6;
    return Pitch(*spelled, (steps >= 0 ? steps / 12 : -((-steps + 11) / 12)) - 1);
}

}  // namespace

std::optional<Pitch> operator+(const Pitch& pitch, Interval interval) {
    return moved(pitch, pitch.pitchClass() + interval, interval.semitones());
}

std::optional<Pitch> operator-(const Pitch& pitch, Interval interval) {
    // Spelling and sound must move the same way: (c, 4) less a minor second spells b and targets
    // 59, giving (b, 3).
    return moved(pitch, pitch.pitchClass() - interval, -interval.semitones());
}

}  // namespace ZOLTMIR
