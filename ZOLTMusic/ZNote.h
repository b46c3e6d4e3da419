#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The 17 spellings the system knows, in table order: for each accidental pitch
// class the sharp spelling comes directly before the flat one. The four tables
// run in parallel.
inline constexpr std::uint64_t kNamedNoteEntriesCount = 17;

inline constexpr const char* kNamedNoteEntries[kNamedNoteEntriesCount] = {
    "c", "c#", "db", "d", "d#", "eb", "e", "f", "f#", "gb", "g", "g#", "ab", "a", "a#", "bb", "b",
};

inline constexpr const char* gNoteDisplayStrings[kNamedNoteEntriesCount] = {
    "C", "C♯", "D♭", "D", "D♯", "E♭", "E", "F", "F♯", "G♭", "G", "G♯", "A♭", "A", "A♯", "B♭", "B",
};

inline constexpr std::uint8_t gNoteValueIndexes[kNamedNoteEntriesCount] = {
    0, 1, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 8, 9, 10, 10, 11,
};

inline constexpr bool gFlatNoteMapping[kNamedNoteEntriesCount] = {
    false, false, true, false, false, true, false, false, false, true, false, false, true, false, false, true, false,
};

inline constexpr bool gNoteHasAccidentalMapping[12] = {
    false, true, false, true, false, false, true, false, true, false, true, false,
};

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace Platform

// A pitch class (C = 0 ... B = 11) with its spelling. A value: copies are
// independent and may be read from any thread.
class ZNote {
public:
    // Parses one of the ASCII spellings, in any letter case, with spaces or tabs
    // around it. Anything else ("C♯", "E#", "H") gives none.
    static std::optional<ZNote> noteWithString(std::string_view text);
    // The sharp (or natural) spelling; none above 11.
    static std::optional<ZNote> noteWithValue(std::uint8_t value);
    // The flat spelling when one is wished and the pitch class has one; none above 11.
    static std::optional<ZNote> noteWithValue(std::uint8_t value, bool flat);
    // The 17 ASCII spellings in table order, built once and shared.
    static const std::vector<std::string>& allNoteNames();

    const std::string& string() const { return mString; }
    const std::string& displayString() const { return mDisplayString; }
    std::uint8_t noteValue() const { return mNoteValue; }
    bool isFlat() const { return mFlat; }

    void setString(std::string string) { mString = std::move(string); }
    void setDisplayString(std::string displayString) { mDisplayString = std::move(displayString); }
    // Pitch classes above 11 are ignored: tables are indexed by the value.
    void setNoteValue(std::uint8_t noteValue);
    void setFlat(bool flat) { mFlat = flat; }

    // Moved by `offset` semitones; spelled flat when the result has an accidental
    // and this note is flat.
    ZNote noteWithOffset(std::int8_t offset) const;
    // (other − self) mod 12.
    std::int8_t offsetToNote(const ZNote& other) const;
    // (self − other) mod 12.
    std::int8_t offsetFromNote(const ZNote& other) const;

    // Pitch class and spelling equal; none is never equal.
    bool isEqualToNote(const std::optional<ZNote>& other) const;
    bool isEnharmonicallyEquivalentToNote(const std::optional<ZNote>& other) const;
    bool hasAccidental() const { return gNoteHasAccidentalMapping[mNoteValue]; }

    std::uint64_t hash() const;
    // The display spelling.
    std::string description() const { return mDisplayString; }

    friend bool operator==(const ZNote& a, const ZNote& b) { return a.isEqualToNote(b); }

    // Keyed archive: "noteValue" and "flatNote"; the spelling strings come from the table.
    static constexpr bool supportsSecureCoding() { return true; }
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZNote> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    explicit ZNote(std::size_t row);

    std::string mString;
    std::string mDisplayString;
    std::uint8_t mNoteValue = 0;
    bool mFlat = false;
};

template <>
struct std::hash<ZNote> {
    std::size_t operator()(const ZNote& note) const { return note.hash(); }
};
