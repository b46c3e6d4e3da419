/*
 * Converts between note names such as C#4 and the MIDI numbers 0 to 127, in both directions over
 * the same two tables. Reading takes a letter, an optional accidental and an octave from the
 * scanner, and puts the scanner back at its start when a later piece is missing or the result is
 * out of range. Printing looks the letter up by its pitch class and writes the black keys as
 * sharps. noteName wraps the printer for callers that want a text or nothing.
 */
#include "TeskRemoteControl/TextFormat/MIDINoteNames.h"

#include <array>
#include <string_view>
#include <utility>

namespace TeskRemoteControl::MIDIMessageParsers {

namespace {

// Letters in the order they are tried, with their pitch classes.
constexpr std::array<std::pair<std::string_view, int>, 7> letters{
    {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5}, {"G", 7}, {"A", 9}, {"B", 11}}};
constexpr std::array<std::pair<std::string_view, int>, 2> accidentals{{{"#", 1}, {"b", -1}}};

constexpr int lowestOctave = -1;
constexpr int highestOctave = 9;
constexpr int highestNote = 127;

}  // namespace

std::optional<int> Note::parse(TextFormat::Scanner& scanner) const {
    const std::size_t start = scanner.position();
    std::optional<int> pitchClass;
    for (const auto& [letter, value] : letters)
        if (scanner.literal(letter)) {
            pitchClass = value;
            break;
        }
    // No reset is needed here: a literal that does not match consumes nothing.
    if (!pitchClass) return std::nullopt;

    int accidental = 0;
    // startsWith is asked first because literal would record a failure for an accidental that may
    // rightly be absent.
    for (const auto& [text, value] : accidentals)
        if (scanner.startsWith(text)) {
            scanner.literal(text);
            accidental = value;
            break;
        }

    const std::size_t octaveStart = scanner.position();
    const bool negative = scanner.startsWith("-") && scanner.literal("-");
    const auto digits = scanner.digits();
    if (!digits) {
        scanner.reset(start);
        return std::nullopt;
    }
    // A digit run above 9 becomes 10, which the range check refuses, so the cast and the sum below
    // cannot overflow.
    const long long octave = *digits > highestOctave ? highestOctave + 1
                             : negative              ? -static_cast<long long>(*digits)
                                                     : static_cast<long long>(*digits);
    // C4 gives 0 + 0 + 12 * 5 = 60 and Bb-1 gives 11 - 1 + 0 = 10. The number needs its own check
    // besides the octave: Cb-1 gives -1 and G#9 gives 128.
    const long long number = *pitchClass + accidental + 12 * (octave + 1);
    if (octave < lowestOctave || octave > highestOctave || number < 0 || number > highestNote) {
        scanner.fail(octaveStart, "a note between C-1 and G9");
        scanner.reset(start);
        return std::nullopt;
    }
    return static_cast<int>(number);
}

Platform::Status Note::print(int noteNumber, std::string& out) const {
    if (noteNumber < 0 || noteNumber > highestNote)
        return TextFormat::printError("The MIDI note " + std::to_string(noteNumber) +
                                      " has no note name: notes run from 0 (C-1) to 127 (G9)");
    // Note 61: 61 / 12 - 1 is octave 4 and 61 % 12 is 1, a black key, so it is written as the
    // letter one step lower, C, with "#".
    const int octave = noteNumber / 12 - 1;
    int pitchClass = noteNumber % 12;
    const bool sharp = pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
    if (sharp) --pitchClass;
    for (const auto& [letter, value] : letters)
        if (value == pitchClass) out += letter;
    if (sharp) out += accidentals[0].first;
    out += std::to_string(octave);
    return {};
}

}  // namespace TeskRemoteControl::MIDIMessageParsers

namespace TeskRemoteControl {

std::optional<std::string> noteName(int pitch) {
    std::string text;
    if (!MIDIMessageParsers::Note{}.print(pitch, text)) return std::nullopt;
    return text;
}

}  // namespace TeskRemoteControl
