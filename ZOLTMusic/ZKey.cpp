/*
 * Derives a key signature from a tonic chord and respells notes and chords to suit it. The
 * constructor reads the fifths from the tables once; afterwards fifths and tonic are separate
 * state, and each setter leaves the other field alone. Spelling follows the fifths, while scale
 * positions follow the tonic's root.
 */
#include "ZOLTMusic/ZKey.h"

#include "ZOLTMusic/ZOLTHasher.h"

namespace {

// Each name must parse, because the result is dereferenced unchecked. Position is pitch class,
// which transposedKeyWithOffset relies on when it indexes the list.
std::vector<ZChord> chordsNamed(const char* const (&names)[12]) {
    std::vector<ZChord> chords;
    chords.reserve(12);
    for (const char* name : names) chords.push_back(*ZChord::chordWithString(name));
    return chords;
}

// The root's spelling picks the table: Db major gives -5, C# major gives 7.
std::int32_t fifthsForTonic(const ZChord& tonic) {
    const ZNote& root = tonic.root();
    if (tonic.isMajor()) {
        return (root.isFlat() ? ZNOTE_TO_MAJOR_FIFTHS_FLAT : ZNOTE_TO_MAJOR_FIFTHS_SHARP)[root.noteValue()];
    }
    return (root.isFlat() ? ZNOTE_TO_MINOR_FIFTHS_FLAT : ZNOTE_TO_MINOR_FIFTHS_SHARP)[root.noteValue()];
}

}  // namespace

ZKey::ZKey(const ZChord& tonicChord) : _fifths(fifthsForTonic(tonicChord)), _tonicChord(tonicChord) {}

std::vector<ZChord> ZKey::majorTonicChords() {
    static constexpr const char* names[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    return chordsNamed(names);
}

std::vector<ZChord> ZKey::minorTonicChords() {
    static constexpr const char* names[12] = {"cm",  "c#m", "dm",  "ebm", "em",  "fm",
                                              "f#m", "gm",  "g#m", "am",  "bbm", "bm"};
    return chordsNamed(names);
}

ZKey ZKey::transposedKeyWithOffset(std::int8_t semitones) const {
    // The remainder keeps the sign of a negative sum, hence the correction below: C moved by -1
    // gives -1, then 11, B. The new key takes its fifths from the tables, not from an earlier
    // setFifths.
    int p = (int(_tonicChord.root().noteValue()) + semitones) % 12;
    if (p < 0) p += 12;
    const auto tonics = _tonicChord.isMinor() ? minorTonicChords() : majorTonicChords();
    return ZKey(tonics[std::size_t(p)]);
}

ZNote ZKey::scaleNormalizedNote(const ZNote& note) const {
    // Accidentals have two-character ASCII spellings, naturals one. In F (-1 fifths) "a#" becomes
    // "bb".
    if (note.string().size() != 2) return note;
    return *ZNote::noteWithValue(note.noteValue(), _fifths < 0);
}

std::optional<ZNote> ZKey::scaleNormalizedNote(const std::optional<ZNote>& note) const {
    if (!note) return std::nullopt;
    return scaleNormalizedNote(*note);
}

ZChord ZKey::scaleNormalizedChord(const ZChord& chord) const {
    return chord.chordWithNewRoot(scaleNormalizedNote(chord.root()), scaleNormalizedNote(chord.addedBase()));
}

std::uint8_t ZKey::noteIndexForNote(const ZNote& note) const {
    // Adding 12 keeps the difference from going negative: C in B is 0 - 11 + 12 = 1.
    return std::uint8_t((int(note.noteValue()) - int(_tonicChord.root().noteValue()) + 12) % 12);
}

ZNote ZKey::noteAtIndex(std::uint8_t index) const {
    const int value = (int(_tonicChord.root().noteValue()) + index) % 12;
    // The value is looked up with a sharp first, then respelled: index 7 in Eb is 10, A#, then Bb.
    return scaleNormalizedNote(*ZNote::noteWithValue(std::uint8_t(value)));
}

bool ZKey::isEqualToKey(const ZKey& other) const {
    return _fifths == other._fifths && _tonicChord == other._tonicChord;
}

std::uint64_t ZKey::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(_fifths));
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(_tonicChord.hash()));
    return ZOLTHasherGetResult(&hasher);
}
