/*
 * Answers questions about chord labels, matches a chord's intervals to a named quality, parses
 * timed label lines and edits a chord's intervals. A vocabulary sorts its interval lists once, in
 * its constructor, and the matching depends on that order. Parsing a line splits it with
 * blankLength() and reads the two times with number(); text that does not fit gives an empty
 * optional rather than an error. Edited chords are new values, and the chord passed in stays as it
 * was.
 */
#include "ZOLTMusicInformationRetrieval/ChordLabels/ChordLabel.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace ZOLTMIR {

std::optional<PitchClass> ChordLabel::root() const {
    if (_kind != Kind::chord) return std::nullopt;
    // The dereference rests on the factory functions: a label of kind chord is made only with a
    // chord, whereas an unknown label may lack one.
    return _chord->root();
}

std::optional<PitchClass> ChordLabel::bass() const {
    if (_kind != Kind::chord) return std::nullopt;
    return _chord->root() + _chord->inversionInterval();
}

std::array<float, 24> ChordLabel::extendedChroma() const {
    std::array<float, 24> chroma{};
    if (_kind != Kind::chord) return chroma;
    // By sound: the root's semitone class plus the interval's semitones, so that every
    // spelling has an entry.
    const int root = _chord->root().value();
    for (Interval interval : _chord->intervals()) {
        // With root 7, an interval of 4 semitones sets entry 11; one of 14 semitones, an octave or
        // more, sets 12 + (7 + 14) % 12 = 21.
        const int half = interval.octaves() == 0 ? 0 : 12;
        chroma[std::size_t(half + (root + interval.semitones()) % 12)] = 1.0f;
    }
    return chroma;
}

std::string ChordLabel::description() const {
    switch (_kind) {
        case Kind::chord:
            return _chord->description();
        case Kind::unknown:
            return "X";
        case Kind::noChord:
            break;
    }
    return "N";
}

ChordVocabulary::ChordVocabulary(std::vector<ChordQuality> supportedQualities)
    : _supportedQualities(std::move(supportedQualities)) {
    for (ChordQuality quality : _supportedQualities) _sorted.push_back({quality, quality.intervals()});
    // Shortest lists come first, and qualityMatching() relies on it. Being stable, the sort leaves
    // qualities with identical lists in the order the caller gave.
    std::stable_sort(_sorted.begin(), _sorted.end(), [](const QualityIntervals& a, const QualityIntervals& b) {
        if (a.intervals.size() != b.intervals.size()) return a.intervals.size() < b.intervals.size();
        return std::lexicographical_compare(a.intervals.begin(), a.intervals.end(), b.intervals.begin(),
                                            b.intervals.end());
    });
}

const ChordVocabulary& ChordVocabulary::vesko() {
    using Q = ChordQuality;
    static const ChordVocabulary vocabulary({Q::minor, Q::major, Q::diminished, Q::augmented, Q::minor6, Q::major6,
                                             Q::minor7, Q::minorMajor7, Q::major7, Q::dominant7, Q::diminished7,
                                             Q::halfDiminished7, Q::sus2, Q::sus4});
    return vocabulary;
}

const ChordVocabulary& ChordVocabulary::moderate() {
    using Q = ChordQuality;
    static const ChordVocabulary vocabulary({Q::minor, Q::major, Q::sus2, Q::sus4, Q::major7, Q::minor7, Q::dominant7});
    return vocabulary;
}

std::optional<ChordQuality> ChordVocabulary::qualityMatching(const std::vector<Interval>& intervals) const {
    // Walks from the longest list to the shortest, so the first match is the most specific one: a
    // list of four that begins the input wins over a list of three that does too. Of two identical
    // lists, the one given later to the constructor wins.
    for (auto pair = _sorted.rbegin(); pair != _sorted.rend(); ++pair) {
        // The length test must come first: std::equal is given no end for `intervals` and would
        // read past it if the list were longer.
        if (pair->intervals.size() <= intervals.size() &&
            std::equal(pair->intervals.begin(), pair->intervals.end(), intervals.begin())) {
            return pair->quality;
        }
    }
    return std::nullopt;
}

namespace {

// The length of the blank (a Unicode space separator or a tab) at the start of the
// text, or 0 when it does not start with one.
std::size_t blankLength(std::string_view text) {
    // Plain char may be signed, and a byte such as 0xC2 would then be negative and match none of
    // the constants below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    if (byte(0) == ' ' || byte(0) == '\t') return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) return 2;  // U+00A0
    if (text.size() < 3) return 0;
    const unsigned c0 = byte(0), c1 = byte(1), c2 = byte(2);
    if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                // U+1680
    if (c0 == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xAF)) return 3;  // U+2000-200A, U+202F
    if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                // U+205F
    if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                // U+3000
    return 0;
}

// A number in the C library's notation filling the whole field, read in the C locale.
std::optional<double> number(const std::string& field) {
    // strtod_l skips leading white space, so that is refused here. An empty field must be refused
    // too: nothing would be parsed, yet the end check below would pass and give 0.
    if (field.empty() || std::isspace(static_cast<unsigned char>(field.front()))) return std::nullopt;
    // Made once and kept for the life of the process. It fixes the decimal point as '.', whatever
    // locale the program has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = strtod_l(field.c_str(), &end, cLocale);
    if (end != field.c_str() + field.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Region> Region::fromString(std::string_view text) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t blank = blankLength(text.substr(i))) {
            // A blank after the third field has begun refuses the text, so "0.5 1.25 C" parses,
            // but a label with a space in it or a blank after it does not.
            if (fields.size() == 3) return std::nullopt;
            fields.emplace_back();
            i += blank;
        } else {
            // Going on byte by byte is sound in UTF-8: the blanks start with an ASCII or lead
            // byte, so none is found in the middle of another character.
            fields.back() += text[i++];
        }
    }
    if (fields.size() != 3) return std::nullopt;
    const auto start = number(fields[0]);
    const auto end = number(fields[1]);
    if (!start || !end) return std::nullopt;
    return Region{*start, *end, fields[2]};
}

Chord makeChord(PitchClass root, const std::vector<IntervalChange>& changes, Interval inversionInterval) {
    std::vector<Interval> intervals;
    // Inserted intervals go to the Chord constructor in the order given, repeats included;
    // applying() passes them sorted and without repeats.
    for (const IntervalChange& change : changes) {
        if (change.kind() == IntervalChange::Kind::insert) intervals.push_back(change.interval());
    }
    return Chord(root, intervals, inversionInterval);
}

Chord applying(const Chord& chord, const std::vector<IntervalChange>& changes) {
    // In a set, inserting an interval that is present or removing one that is absent changes
    // nothing. For the same interval the last change decides: insert then remove leaves it out.
    std::set<Interval> intervals(chord.intervals().begin(), chord.intervals().end());
    for (const IntervalChange& change : changes) {
        if (change.kind() == IntervalChange::Kind::insert) {
            intervals.insert(change.interval());
        } else {
            intervals.erase(change.interval());
        }
    }
    return Chord(chord.root(), std::vector<Interval>(intervals.begin(), intervals.end()), chord.inversionInterval());
}

}  // namespace ZOLTMIR
