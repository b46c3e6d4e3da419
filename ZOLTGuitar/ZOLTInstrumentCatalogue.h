#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/PropertyList.h"
#include "Platform/UUID.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

// The instruments the application offers, read from a property list:
//
//     {"tablature": {"instruments": [{"name", "frets", "capo": [text], "tunings": [
//         {"name", "noteString", "notes": [{"note", "octave"}], "stringOrderTransform"?}]}]}}
//
// Instrument and tuning descriptors get a fresh identifier whenever one is made
// or read, so two reads of one file never give equal values.

inline constexpr const char* ZOLTGuitarErrorDomain = "com.quorvane.ZOLTGuitar";

enum class ZOLTGuitarErrorCode : std::int64_t {
    invalidNote = 1,         // a note name that is no spelling, or an octave outside -1 ... 127
    valueOutOfRange = 2,     // a fret count or capo outside 0 ... 255
    invalidStringOrder = 3,  // a string order that is not a permutation of the strings
};

struct PitchDescriptor {
    std::string noteName;  // an ASCII spelling such as "E" or "Bb"
    std::int64_t octave = 0;

    PitchDescriptor(std::string noteName, std::int64_t octave) : noteName(std::move(noteName)), octave(octave) {}

    // {"note": noteName, "octave": octave}
    Platform::PropertyList propertyList() const;

    friend bool operator==(const PitchDescriptor&, const PitchDescriptor&) = default;
};

struct StringedInstrumentTuningDescriptor {
    Platform::UUID id;
    std::string tuningName;
    std::string noteString;
    std::vector<PitchDescriptor> notes;  // string 0 first
    std::optional<std::vector<std::int64_t>> stringOrderTransform;

    StringedInstrumentTuningDescriptor(std::string tuningName, std::string noteString,
                                       std::vector<PitchDescriptor> notes,
                                       std::optional<std::vector<std::int64_t>> stringOrderTransform)
        : tuningName(std::move(tuningName)),
          noteString(std::move(noteString)),
          notes(std::move(notes)),
          stringOrderTransform(std::move(stringOrderTransform)) {}

    friend bool operator==(const StringedInstrumentTuningDescriptor&,
                           const StringedInstrumentTuningDescriptor&) = default;
};

struct StringedInstrumentDescriptor {
    Platform::UUID id;
    std::string name;
    std::int64_t frets = 0;
    std::vector<std::string> capos;  // the capo positions offered, as shown
    std::vector<StringedInstrumentTuningDescriptor> tunings;

    StringedInstrumentDescriptor(std::string name, std::int64_t frets, std::vector<std::string> capos,
                                 std::vector<StringedInstrumentTuningDescriptor> tunings)
        : name(std::move(name)), frets(frets), capos(std::move(capos)), tunings(std::move(tunings)) {}

    friend bool operator==(const StringedInstrumentDescriptor&, const StringedInstrumentDescriptor&) = default;
};

struct TablatureNoteEntrySettings {
    std::vector<StringedInstrumentDescriptor> instruments;
    friend bool operator==(const TablatureNoteEntrySettings&, const TablatureNoteEntrySettings&) = default;
};

struct NoteEntrySettings {
    TablatureNoteEntrySettings tablature;

    // The catalogue in the file (XML or binary). Any failure to read it, a missing
    // key or a value of another type is the error; nothing is defaulted.
    static Platform::Result<NoteEntrySettings> load(const std::filesystem::path& path);
    static Platform::Result<NoteEntrySettings> decode(const Platform::PropertyList& root);

    friend bool operator==(const NoteEntrySettings&, const NoteEntrySettings&) = default;
};

// Bridges to the music values. They refuse (with a ZOLTGuitarErrorDomain error) a
// note name that does not parse, an octave outside -1 ... 127, a fret count or
// capo outside 0 ... 255 and a string order that is no permutation of the strings.
Platform::Result<ZPitch> ZPitchWithDescriptor(const PitchDescriptor& descriptor);
Platform::Result<ZStringedInstrumentTuning> ZStringedInstrumentTuningWithDescriptors(
    const StringedInstrumentTuningDescriptor& tuning, const StringedInstrumentDescriptor& instrument,
    std::int64_t capo);
Platform::Result<ZStringedInstrumentDescription> ZStringedInstrumentDescriptionWithDescriptors(
    const StringedInstrumentDescriptor& instrument, const StringedInstrumentTuningDescriptor& tuning,
    std::int64_t capo);

template <>
struct std::hash<PitchDescriptor> {
    std::size_t operator()(const PitchDescriptor& value) const;
};
template <>
struct std::hash<StringedInstrumentTuningDescriptor> {
    std::size_t operator()(const StringedInstrumentTuningDescriptor& value) const;
};
template <>
struct std::hash<StringedInstrumentDescriptor> {
    std::size_t operator()(const StringedInstrumentDescriptor& value) const;
};
