/*
 * Builds the words for notes and chords from the note's name and the chord's interval identifier.
 * Both chord functions join the root's text to quality words. The speech form takes those words
 * from spokenIntervalDescription, except for minor and the sus chords, which get versions of their
 * own with synthesiser commands.
 */
#include "TeskUIKit/Core/ChordStrip/SpokenChordDescriptions.h"

#include <cctype>

namespace {

// Matched against chordIntervals().mID; an identifier not listed here gets no quality words.
enum : std::uint32_t {
    minorTriad = 2,
    minorSeventh = 11,
    dominantSeventh = 13,
    majorSeventh = 14,
    sus2 = 35,
    sus4 = 36
};

}  // namespace

std::optional<std::string> accidentalAccessibilityDescription(const ZNote& note) {
    const std::string& name = note.string();
    if (name.size() < 2) return std::nullopt;
    // All that follows the letter is compared whole: "Bb" leaves "b" and gives "-flat", while
    // "Bbb" leaves "bb" and gives nothing.
    const std::string tail = name.substr(1);
    if (tail == "b") return "-flat";
    if (tail == "#") return "-sharp";
    return std::nullopt;
}

std::string accessibilityDescription(const ZNote& note) {
    const std::string& name = note.string();
    std::string text = "\"";
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast.
    if (!name.empty()) text += char(std::tolower(static_cast<unsigned char>(name[0])));
    text += "\"";
    return text + accidentalAccessibilityDescription(note).value_or("");
}

std::string speechSynthesisDescription(const ZNote& note) {
    const std::string& name = note.string();
    const std::string letter =
        name.empty() ? "" : std::string(1, char(std::toupper(static_cast<unsigned char>(name[0]))));
    // Normal reading is restored before the accidental, so that "-flat" is read as a word and not
    // spelled out.
    return "[[char ltrl]] " + letter + " [[char norm]]" + accidentalAccessibilityDescription(note).value_or("");
}

std::string spokenIntervalDescription(const ZChord& chord) {
    switch (chord.chordIntervals().mID) {
        case minorTriad:
            return "minor";
        case minorSeventh:
            return "minor 7";
        case dominantSeventh:
            return "7";
        case majorSeventh:
            return "major 7";
        case sus2:
            return "sus 2";
        case sus4:
            return "sus 4";
        default:
            return "";
    }
}

std::string accessibilityDescription(const ZChord& chord) {
    return accessibilityDescription(chord.root()) + " " + spokenIntervalDescription(chord);
}

std::string speechSynthesisDescription(const ZChord& chord) {
    std::string quality;
    switch (chord.chordIntervals().mID) {
        case minorTriad:
            quality = "[[emph -]] minor";
            break;
        case sus2:
            quality = "[[inpt PHON]] sUXs [[inpt TEXT]] 2";
            break;
        case sus4:
            quality = "[[inpt PHON]] sUXs [[inpt TEXT]] 4";
            break;
        default:
            quality = spokenIntervalDescription(chord);
            break;
    }
    // The rate is raised for the bass and lowered by the same amount after it, so later speech
    // keeps its pace.
    if (chord.addedBase())
        quality +=
            " [[emph -]] [[rate +100]] over " + speechSynthesisDescription(*chord.addedBase()) + " [[rate -100]]";
    return speechSynthesisDescription(chord.root()) + " " + quality;
}
