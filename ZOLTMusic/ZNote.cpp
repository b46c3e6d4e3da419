/*
 * Turns text, pitch classes and archived values into notes by finding a row in the parallel
 * spelling tables. Each factory ends in the private row constructor, so a new note's strings,
 * value and flat flag agree. Equality and hash use the value and the flag, not the strings.
 */
#include "ZOLTMusic/ZNote.h"

#include <mutex>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMusic/ZOLTHasher.h"
#include "ZOLTMusic/internal/Text.h"

ZNote::ZNote(std::size_t row)
    : mString(kNamedNoteEntries[row]),
      mDisplayString(gNoteDisplayStrings[row]),
      mNoteValue(gNoteValueIndexes[row]),
      mFlat(gFlatNoteMapping[row]) {}

std::optional<ZNote> ZNote::noteWithString(std::string_view text) {
    const std::string lower = ZOLTMusicText::lowercased(text);
    // This is a view into `lower`, which must therefore stay a named local for as long as the
    // search runs.
    const std::string_view spelling = ZOLTMusicText::trimmingSpaces(lower);
    for (std::size_t row = 0; row < kNamedNoteEntriesCount; ++row) {
        if (spelling == kNamedNoteEntries[row]) return ZNote(row);
    }
    return std::nullopt;
}

std::optional<ZNote> ZNote::noteWithValue(std::uint8_t value) {
    return noteWithValue(value, false);
}

std::optional<ZNote> ZNote::noteWithValue(std::uint8_t value, bool flat) {
    for (std::size_t row = 0; row < kNamedNoteEntriesCount; ++row) {
        if (gNoteValueIndexes[row] != value) continue;
        // Relies on the flat row directly following its sharp row: for 3, row 4 is "d#" and row 5
        // is "eb". A natural has no second row, so it stays put; the bound covers the last row,
        // "b".
        if (flat && row + 1 < kNamedNoteEntriesCount && gNoteValueIndexes[row + 1] == value) ++row;
        ZNote note(row);
        // A natural never carries the flat flag, even when flat was asked for. A row has matched
        // by now, so the value is at most 11 and within the mapping.
        note.mFlat = flat && gNoteHasAccidentalMapping[value];
        return note;
    }
    return std::nullopt;
}

const std::vector<std::string>& ZNote::allNoteNames() {
    static const std::vector<std::string> names(std::begin(kNamedNoteEntries), std::end(kNamedNoteEntries));
    return names;
}

void ZNote::setNoteValue(std::uint8_t noteValue) {
    // Only the number changes; the strings and the flat flag stay as they were.
    if (noteValue < 12) mNoteValue = noteValue;
}

ZNote ZNote::noteWithOffset(std::int8_t offset) const {
    int value = (int(mNoteValue) + offset) % 12;
    if (value < 0) value += 12;
    // Flatness is lost on a natural: "db" moved by 2 gives "eb", but moved by 1 twice it goes
    // through "d" and gives "d#".
    return *noteWithValue(std::uint8_t(value), mFlat && gNoteHasAccidentalMapping[value]);
}

std::int8_t ZNote::offsetToNote(const ZNote& other) const {
    // The result is 0 to 11, always counted upwards: from B to C is 1, from C to B is 11.
    return std::int8_t((int(other.mNoteValue) - int(mNoteValue) + 12) % 12);
}

std::int8_t ZNote::offsetFromNote(const ZNote& other) const {
    return other.offsetToNote(*this);
}

bool ZNote::isEqualToNote(const std::optional<ZNote>& other) const {
    return other && other->mNoteValue == mNoteValue && other->mFlat == mFlat;
}

bool ZNote::isEnharmonicallyEquivalentToNote(const std::optional<ZNote>& other) const {
    return other && other->mNoteValue == mNoteValue;
}

std::uint64_t ZNote::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, mNoteValue);
    ZOLTHasherAddUnsignedInt(&hasher, mFlat ? 1 : 0);
    return ZOLTHasherGetResult(&hasher);
}

const Platform::ArchiveClass& ZNote::archiveClass() {
    static const auto& archiveClass = Platform::ArchiveClass::registerClass<ZNote>("ZNote");
    return archiveClass;
}

void ZNote::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    coder.encodeObject(mNoteValue, "noteValue");
    coder.encodeObject(mFlat, "flatNote");
}

std::optional<ZNote> ZNote::initWithCoder(Platform::KeyedUnarchiver& coder) {
    // Read wide, so that a pitch class out of range gives none rather than wrapping.
    const auto value = coder.decodeObjectOfClass<std::int64_t>("noteValue");
    if (!value || *value < 0 || *value > 11) return std::nullopt;
    // An archive without the flag decodes to the sharp or natural spelling.
    const bool flat = coder.decodeObjectOfClass<bool>("flatNote").value_or(false);
    return noteWithValue(std::uint8_t(*value), flat);
}
