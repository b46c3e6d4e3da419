#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZOLTMusic/ZChordIntervals.h"
#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusic/ZPitch.h"

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace Platform

// A chord: a root, one quality of gChords and an optional bass note written
// after a slash. A value that never changes after construction except for
// `modifier`, which takes no part in equality, hashing or printing.
class ZChord {
public:
    ZChord(const ZNote& root, const ZChordIntervals& intervals, std::optional<ZNote> addedBase = std::nullopt);

    // Parses a typed chord name such as "C#m7/E", "Db/F#" or "G 7 / B". Letter
    // case and spaces never matter; roots and basses use ASCII "#" and "b".
    // None when the text names no chord.
    static std::optional<ZChord> chordWithString(std::string_view text);
    static ZChord majorChordWithRootNote(const ZNote& root);
    static ZChord minorChordWithRootNote(const ZNote& root);

    const ZNote& root() const { return mRoot; }
    const std::optional<ZNote>& addedBase() const { return mAddedBase; }
    const ZChordIntervals& chordIntervals() const { return mChordIntervals; }
    // The quality text as typed, set by the parser only.
    const std::optional<std::string>& modifier() const { return _modifier; }
    void setModifier(std::optional<std::string> modifier) { _modifier = std::move(modifier); }

    // Root and bass moved, spellings following the old root and bass.
    ZChord chordWithOffset(std::int8_t offset) const;
    ZChord chordWithNewRoot(const ZNote& root, const std::optional<ZNote>& addedBase) const;
    // The bass moves by as many semitones as the root.
    ZChord chordWithNewRoot(const ZNote& root) const;

    // The root, each interval's note in table order, then the bass unless already listed.
    std::vector<ZNote> notes() const;
    std::vector<ZNote> requiredNotes() const;
    // The required notes, then the note of the last listed interval.
    std::vector<ZNote> characteristicNotes() const;
    // The bass (when there is one), the root, then the other tones, none below
    // the bass. Empty when the octave is below −1 or a tone would pass MIDI 255.
    std::vector<ZPitch> pitchesAtOctave(std::int8_t octave) const;

    bool isMinor() const;
    bool isMajor() const;

    static std::string formatStringWithRoot(std::string_view root, const std::optional<std::string>& modifier,
                                            const std::optional<std::string>& addedBase);
    // "c#m7/e": parses back to an equal chord.
    std::string stringValue() const;
    // "C♯m7/E", for people.
    std::string description() const;
    // "1m7/4": pitch classes instead of spellings; a cache key, never parsed.
    std::string numericNoteStringValue() const;
    // Sharps (positive) or flats (negative) of the key whose tonic this chord is,
    // as in a MIDI key-signature event.
    std::int8_t midiKeyValue() const;

    // Same quality, root and bass (spellings included).
    bool isEqualToChord(const std::optional<ZChord>& other) const;
    std::uint64_t hash() const;

    friend bool operator==(const ZChord& a, const ZChord& b) { return a.isEqualToChord(b); }

    // Keyed archive: "root", "addedBase" (left out when there is none) and
    // "intervalID"; the quality's strings come from the table.
    static constexpr bool supportsSecureCoding() { return true; }
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZChord> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    ZNote mRoot;
    std::optional<ZNote> mAddedBase;
    ZChordIntervals mChordIntervals;
    std::optional<std::string> _modifier;
};

template <>
struct std::hash<ZChord> {
    std::size_t operator()(const ZChord& chord) const { return chord.hash(); }
};
