#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZNote.h"

// Key signatures in fifths (sharps positive, flats negative), by the tonic root's
// pitch class. The entries beyond seven accidentals are kept as they are.
inline constexpr std::int32_t ZNOTE_TO_MAJOR_FIFTHS_SHARP[12] = {0, 7, 2, 6, 4, -1, 6, 1, 8, 3, 7, 5};
inline constexpr std::int32_t ZNOTE_TO_MAJOR_FIFTHS_FLAT[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};
inline constexpr std::int32_t ZNOTE_TO_MINOR_FIFTHS_SHARP[12] = {-3, 4, -1, 6, 1, -4, 3, -2, 5, 0, 7, 2};
inline constexpr std::int32_t ZNOTE_TO_MINOR_FIFTHS_FLAT[12] = {-3, -8, -1, -6, 1, -4, 3, -2, -7, 0, -5, 2};

// The key of a song: a tonic chord and a key signature counted in fifths. A value.
class ZKey {
public:
    // The fifths come from the tables: the major ones when the tonic has a major
    // third, the minor ones otherwise (minor, suspended, power chord ...).
    explicit ZKey(const ZChord& tonicChord);

    // Twelve plain triads by pitch class, spelled as keys usually are; made anew on each call.
    static std::vector<ZChord> majorTonicChords();
    static std::vector<ZChord> minorTonicChords();

    std::int32_t fifths() const { return _fifths; }
    void setFifths(std::int32_t fifths) { _fifths = fifths; }
    const ZChord& tonicChord() const { return _tonicChord; }
    void setTonicChord(const ZChord& tonicChord) { _tonicChord = tonicChord; }

    // The key of the plain triad `semitones` away, spelled as in the tonic lists.
    ZKey transposedKeyWithOffset(std::int8_t semitones) const;

    // Accidentals respelled flat in flat keys (fifths below 0), sharp otherwise;
    // naturals unchanged.
    ZNote scaleNormalizedNote(const ZNote& note) const;
    std::optional<ZNote> scaleNormalizedNote(const std::optional<ZNote>& note) const;
    ZChord scaleNormalizedChord(const ZChord& chord) const;

    // (note − tonic root) mod 12.
    std::uint8_t noteIndexForNote(const ZNote& note) const;
    ZNote noteAtIndex(std::uint8_t index) const;

    bool isEqualToKey(const ZKey& other) const;
    std::uint64_t hash() const;

    friend bool operator==(const ZKey& a, const ZKey& b) { return a.isEqualToKey(b); }

private:
    std::int32_t _fifths = 0;
    ZChord _tonicChord;
};

template <>
struct std::hash<ZKey> {
    std::size_t operator()(const ZKey& key) const { return key.hash(); }
};
