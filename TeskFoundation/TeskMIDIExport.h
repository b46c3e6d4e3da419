#pragma once

// Writing a song's note and chord entries as a Standard MIDI File
// (TeskNoteEntryStorage::exportToMIDIFile): the option keys, the error domain and
// the note list the tracks are made from.
//
// The file is format 1 with 480 ticks per quarter note: a tempo track with the
// tempo and time-signature changes of the song's MIDIExportTimeline, then the
// track "Notes" (channel 1 of the file, number 0) and the track "Chords" (number
// 1), each opening with its name, the song's key signature and a program change
// to program 0. Every note has velocity 127 and release velocity 0; chords are
// voiced from octave 4.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

// Options, a JSON object; a missing key or a value of another type counts as the default.
// Boolean, default false: write the track "Notes".
inline constexpr const char* TeskNoteEntryStorageMIDIExportNotesOptionKey = "exportNotes";
// Boolean, default false: write the track "Chords".
inline constexpr const char* TeskNoteEntryStorageMIDIExportChordsOptionKey = "exportChords";
// Integer semitones, default 0, clamped to −128 … 127: moves notes, chords and the key.
inline constexpr const char* TeskNoteEntryStorageMIDITransposeAmountOptionKey = "transposeAmount";
// Integer MIDIExportTiming code, default 0 (seconds).
inline constexpr const char* TeskNoteEntryStorageMIDITimingOptionKey = "timing";

// Every failure of the export has this domain and code −1, with a message for people.
inline constexpr const char* TeskMIDIFileExporterDomain = "TeskMIDIFileExporterDomain";
inline constexpr std::int64_t TeskMIDIFileExporterErrorCode = -1;

// The file's resolution, and the shortest gap between two notes of one pitch.
inline constexpr std::uint16_t TeskMIDIExportTicksPerQuarterNote = 480;

// One note of an exported track, in quarter notes from the start of the file.
struct MIDIExportNote {
    std::uint8_t pitch = 0;  // MIDI note number
    double position = 0;
    double duration = 0;
    friend bool operator==(const MIDIExportNote&, const MIDIExportNote&) = default;
};

// The notes a track can hold: notes without length dropped; of two notes of one
// pitch starting within `gap` of each other only the first (for equal starts the
// longer) kept; an earlier note that runs into a later one of its pitch cut to end
// `gap` before it. Sorted by position, then pitch.
std::vector<MIDIExportNote> normalizedMIDIExportNotes(std::vector<MIDIExportNote> notes, double gap);

// An error of TeskMIDIFileExporterDomain whose message is `message` looked up in
// the library's strings.
Platform::Error makeMIDIExportError(std::string_view message);
