#pragma once

#include <optional>
#include <string>

#include "Platform/Error.h"
#include "TeskRemoteControl/TextFormat/Scanner.h"

namespace TeskRemoteControl::MIDIMessageParsers {

// A note name such as C4 (60), F#2 or Bb-1: a capital letter, an optional "#" or
// "b", and the octave from -1 to 9; C4 is middle C. Every MIDI note 0 to 127
// has a name (C-1 to G9), so any learned trigger can be saved. Sharps are
// printed; flats are read.
struct Note {
    std::optional<int> parse(TextFormat::Scanner& scanner) const;
    Platform::Status print(int noteNumber, std::string& out) const;
};

}  // namespace TeskRemoteControl::MIDIMessageParsers

namespace TeskRemoteControl {

// The note name of a MIDI note number (C4 for 60, C#4 for 61), or none outside 0...127.
std::optional<std::string> noteName(int pitch);

}  // namespace TeskRemoteControl
