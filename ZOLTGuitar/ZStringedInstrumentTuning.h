#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusic/ZPitch.h"

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
class PropertyList;
}  // namespace Platform

class ZOLTChordShape;

// The open strings of a fretted instrument with its fret count, capo and name.
// Strings are numbered from 0 in the order of stringPitches(); in the standard
// guitar tuning string 0 is E4, the highest-pitched string. The note string runs
// the other way, lowest string first ("EADGBE").
//
// An immutable value apart from the string order; any thread may read it.
class ZStringedInstrumentTuning {
public:
    using StringOrder = std::vector<std::int64_t>;

    // A string order that is not a permutation of 0 ..< pitches.size() is not kept:
    // the tuning then has none (see isValidStringOrder).
    ZStringedInstrumentTuning(std::vector<ZPitch> pitches, std::uint8_t fretCount, std::uint8_t capo, std::string name,
                              std::string noteString, std::optional<StringOrder> stringOrderTransform);

    // E4 B3 G3 D3 A2 E2, 22 frets, no capo, named by the localised "Standard".
    static ZStringedInstrumentTuning stringedInstrumentTuning();

    const std::string& name() const { return mName; }
    const std::string& noteString() const { return mNoteString; }
    const std::vector<ZPitch>& stringPitches() const { return mStringPitches; }
    std::uint8_t capo() const { return mCapo; }
    std::uint8_t fretCount() const { return mFretCount; }
    std::uint8_t stringCount() const { return static_cast<std::uint8_t>(mStringPitches.size()); }

    const std::optional<StringOrder>& stringOrderTransform() const { return mStringOrderTransform; }
    // Refuses (answers false, keeps the old order) an order that is no permutation.
    bool setStringOrderTransform(std::optional<StringOrder> order);

    // The pitch at `position`, through the string order when there is one; none
    // for a position outside the strings.
    std::optional<ZPitch> pitchForString(std::int64_t position) const;

    // The open strings' ASCII spellings from the last string to string 0, with
    // "b" written "-" and "#" written "+": "eadgbe" for the standard tuning.
    // The tuning's part of the shape-cache keys.
    std::string asciiNoteString() const;

    // The pitches a shape sounds, string 0 first, each open string raised by the
    // capo and `offset`. Indicators on strings the tuning lacks are ignored.
    std::vector<ZPitch> pitchesForShape(const ZOLTChordShape& shape, std::int8_t offset) const;

    bool isEqualToTuning(const ZStringedInstrumentTuning& other) const;
    friend bool operator==(const ZStringedInstrumentTuning& a, const ZStringedInstrumentTuning& b) {
        return a.isEqualToTuning(b);
    }
    std::uint64_t hash() const;

    static bool isValidStringOrder(const StringOrder& order, std::size_t stringCount);

    // Keyed archive "ZStringedInstrumentTuning": "fretCount", "capo", "stringPitches",
    // "name", "noteString" and, when there is one, "stringOrderTransform". Without
    // "fretCount" or "stringPitches", or with a string order that is no permutation,
    // decoding gives none.
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZStringedInstrumentTuning> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    std::string mName;
    std::string mNoteString;
    std::vector<ZPitch> mStringPitches;
    std::uint8_t mCapo = 0;
    std::uint8_t mFretCount = 0;
    std::optional<StringOrder> mStringOrderTransform;
};

// An instrument's name together with its tuning.
class ZStringedInstrumentDescription {
public:
    ZStringedInstrumentDescription(ZStringedInstrumentTuning tuning, std::string instrumentName);

    // The standard tuning, named by the localised "Guitar".
    static ZStringedInstrumentDescription stringedInstrumentDescription();

    // From the dictionary form {"name", "frets", "capo", "tuning": {"notes": [{"note",
    // "octave"}], "name", "noteString", "stringOrderTransform"?}}. Missing values read
    // as empty or 0 (a tuning without "notes" has no strings); a note that does not
    // parse, an octave that makes no pitch or a string order that is no permutation
    // gives none.
    static std::optional<ZStringedInstrumentDescription> stringedInstrumentDescriptionWithDictionary(
        const Platform::PropertyList& dictionary);

    const ZStringedInstrumentTuning& tuning() const { return mTuning; }
    const std::string& instrumentName() const { return mInstrumentName; }
    void setInstrumentName(std::string name) { mInstrumentName = std::move(name); }

    // The same instrument with the capo taken off.
    ZStringedInstrumentDescription copyWithoutCapo() const;

    bool isEqualToDescription(const ZStringedInstrumentDescription& other) const;
    friend bool operator==(const ZStringedInstrumentDescription& a, const ZStringedInstrumentDescription& b) {
        return a.isEqualToDescription(b);
    }
    std::uint64_t hash() const;

    // Keyed archive "ZStringedInstrumentDescription": "instrumentName" and "tuning",
    // both required.
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZStringedInstrumentDescription> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    ZStringedInstrumentTuning mTuning;
    std::string mInstrumentName;
};

template <>
struct std::hash<ZStringedInstrumentTuning> {
    std::size_t operator()(const ZStringedInstrumentTuning& tuning) const { return tuning.hash(); }
};

template <>
struct std::hash<ZStringedInstrumentDescription> {
    std::size_t operator()(const ZStringedInstrumentDescription& description) const { return description.hash(); }
};

// Fret look-ups that place a note or a pitch on a string. They index stringPitches()
// directly (no string order); a string index at or beyond the tuning's strings
// finds nothing (an empty list, or -1).

// Every fret below the fret count at which `note` sounds on the string; with the
// capo regarded the frets count from the capo.
std::vector<std::int8_t> fretsForString(const ZNote& note, std::uint8_t string, const ZStringedInstrumentTuning& tuning,
                                        bool adjustForCapo);

// The fret, counted from the capo, that sounds exactly `pitch` on the string; -1
// when it cannot be played there.
std::int8_t fretForString(const ZPitch& pitch, std::uint8_t string, const ZStringedInstrumentTuning& tuning);

// fretForString of every string, string 0 first.
std::vector<std::int8_t> possibleFretsWithTuning(const ZPitch& pitch, const ZStringedInstrumentTuning& tuning);

// The `userSelection`-th playable fret (counting playable strings from 0), or the
// last playable one when there are fewer; writes its string to `onString` when given.
// -1, leaving `onString` alone, when the pitch is playable on no string.
std::int8_t fretWithTuning(const ZPitch& pitch, const ZStringedInstrumentTuning& tuning, std::int8_t userSelection,
                           std::uint8_t* onString);
