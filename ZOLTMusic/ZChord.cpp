/*
 * Parses, transposes, spells out, prints and archives chords built from a root note, a quality
 * record of gChords and an optional bass. Parsing splits the text into these three parts and looks
 * the quality up by name, while decoding looks it up by ID. The note and pitch methods then walk
 * the record's interval lists and offset the root by each entry. Transposing builds a new chord
 * and leaves the old one unchanged.
 */
#include "ZOLTMusic/ZChord.h"

#include <algorithm>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMusic/ZOLTHasher.h"
#include "ZOLTMusic/internal/Text.h"

namespace {

// The intervals before the first 0.
template <std::size_t N>
std::size_t listedCount(const std::int32_t (&intervals)[N]) {
    // A list shorter than its array ends at the first 0, so {4, 7, 0, 0} counts 2 and a full array
    // counts N. An interval of 0 can therefore not be listed; notes and pitchesAtOctave add the
    // root themselves.
    std::size_t count = 0;
    while (count < N && intervals[count] != 0) ++count;
    return count;
}

// The record whose display name or one of whose names equals the modifier,
// letter case aside. No name belongs to two records.
const ZChordIntervals* recordForModifier(std::string_view modifier) {
    for (const auto& record : gChords) {
        if (ZOLTMusicText::equalsIgnoringCase(record.mDisplayModifier, modifier)) return &record;
        for (const char* name : record.mAlternateModifiers) {
            // A null pointer ends the list of names when it does not fill the array.
            if (!name) break;
            if (ZOLTMusicText::equalsIgnoringCase(name, modifier)) return &record;
        }
    }
    return nullptr;
}

}  // namespace

ZChord::ZChord(const ZNote& root, const ZChordIntervals& intervals, std::optional<ZNote> addedBase)
    : mRoot(root), mAddedBase(std::move(addedBase)), mChordIntervals(intervals) {}

std::optional<ZChord> ZChord::chordWithString(std::string_view text) {
    // Later steps see neither case nor spaces: "G 7 / B" becomes "g7/b", and "M7" and "m7" become
    // the same modifier.
    const std::string name = ZOLTMusicText::lowercased(ZOLTMusicText::removingSpaces(text));
    if (name.empty()) return std::nullopt;

    std::optional<ZNote> root;
    std::size_t rootLength = 0;
    // Two characters are tried before one, so that "db/f#" gets the root "db" and not "d" with a
    // modifier starting with "b". For "g7/b" the pair "g7" is no note, and the root falls back to
    // "g".
    if (name.size() >= 2) {
        root = ZNote::noteWithString(name.substr(0, 2));
        rootLength = 2;
    }
    if (!root) {
        root = ZNote::noteWithString(name.substr(0, 1));
        rootLength = 1;
    }
    if (!root) return std::nullopt;

    const std::string_view rest = std::string_view(name).substr(rootLength);
    const std::size_t slash = rest.find('/');
    // Without a slash the position is npos and the whole rest is the modifier. It may be empty, as
    // in "c", and is then looked up like any other name.
    const std::string modifier(rest.substr(0, slash));
    std::optional<ZNote> bass;
    if (slash != std::string_view::npos) {
        std::string_view bassText = rest.substr(slash + 1);
        // Text from a second slash on is dropped. If what remains names no note, the chord is
        // built without a bass.
        bassText = bassText.substr(0, bassText.find('/'));
        bass = ZNote::noteWithString(bassText);
    }

    const ZChordIntervals* record = recordForModifier(modifier);
    if (!record) return std::nullopt;
    ZChord chord(*root, *record, bass);
    // This is the lower-cased text without spaces, not the record's own name for the quality.
    chord._modifier = modifier;
    return chord;
}

ZChord ZChord::majorChordWithRootNote(const ZNote& root) {
    // Relies on the position of this quality in gChords, as minorChordWithRootNote does;
    // reordering the table changes both.
    return ZChord(root, gChords[1]);
}

ZChord ZChord::minorChordWithRootNote(const ZNote& root) {
    return ZChord(root, gChords[2]);
}

ZChord ZChord::chordWithOffset(std::int8_t offset) const {
    // Offset 0 returns a full copy, modifier included. Other offsets build a new chord, whose
    // modifier is unset.
    if (offset == 0) return *this;
    std::optional<ZNote> bass;
    if (mAddedBase) bass = mAddedBase->noteWithOffset(offset);
    return ZChord(mRoot.noteWithOffset(offset), mChordIntervals, bass);
}

// The bass is taken as given, so passing none removes the present one.
ZChord ZChord::chordWithNewRoot(const ZNote& root, const std::optional<ZNote>& addedBase) const {
    return ZChord(root, mChordIntervals, addedBase);
}

ZChord ZChord::chordWithNewRoot(const ZNote& root) const {
    std::optional<ZNote> bass;
    if (mAddedBase) bass = mAddedBase->noteWithOffset(mRoot.offsetToNote(root));
    return ZChord(root, mChordIntervals, bass);
}

std::vector<ZNote> ZChord::notes() const {
    std::vector<ZNote> result{mRoot};
    const std::size_t count = listedCount(mChordIntervals.mIntervals);
    for (std::size_t i = 0; i < count; ++i) {
        result.push_back(mRoot.noteWithOffset(std::int8_t(mChordIntervals.mIntervals[i])));
    }
    if (mAddedBase && std::find(result.begin(), result.end(), *mAddedBase) == result.end()) {
        result.push_back(*mAddedBase);
    }
    return result;
}

std::vector<ZNote> ZChord::requiredNotes() const {
    std::vector<ZNote> result;
    const std::size_t count = listedCount(mChordIntervals.mRequiredIntervals);
    for (std::size_t i = 0; i < count; ++i) {
        result.push_back(mRoot.noteWithOffset(std::int8_t(mChordIntervals.mRequiredIntervals[i])));
    }
    return result;
}

std::vector<ZNote> ZChord::characteristicNotes() const {
    std::vector<ZNote> result = requiredNotes();
    const std::size_t count = listedCount(mChordIntervals.mIntervals);
    // No check for duplicates: when the last interval is also a required one, its note appears
    // twice.
    if (count > 0) result.push_back(mRoot.noteWithOffset(std::int8_t(mChordIntervals.mIntervals[count - 1])));
    return result;
}

std::vector<ZPitch> ZChord::pitchesAtOctave(std::int8_t octave) const {
    std::vector<ZPitch> pitches;
    std::optional<ZPitch> bassPitch;
    std::optional<ZPitch> rootPitch = ZPitch::pitchWithNote(mRoot, octave);
    if (!rootPitch) return {};
    if (mAddedBase) {
        bassPitch = ZPitch::pitchWithNote(*mAddedBase, octave);
        if (!bassPitch) return {};
        pitches.push_back(*bassPitch);
        // The bass has to be the lowest pitch. For C/E at octave 4 the bass is E4, so the root
        // moves from C4 to C5.
        if (bassPitch->offsetFromPitch(*rootPitch) > 0) {
            rootPitch = ZPitch::pitchWithNote(mRoot, std::int8_t(octave + 1));
            if (!rootPitch) return {};
        }
    }
    pitches.push_back(*rootPitch);

    const std::size_t count = listedCount(mChordIntervals.mIntervals);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t interval = mChordIntervals.mIntervals[i];
        const ZNote tone = mRoot.noteWithOffset(std::int8_t(interval));
        // The bass already stands first in the list, so its tone is not added again.
        if (mAddedBase && tone == *mAddedBase) continue;
        // Whole octaves in the interval raise the octave: 14 above C4 is D in octave 4 + 14 / 12 =
        // 5. The count starts from the requested octave even when the root was raised, so C/E
        // gives E4, C5, G4, which is not sorted by pitch.
        auto pitch = ZPitch::pitchWithNote(tone, std::int8_t(octave + interval / 12));
        if (pitch && bassPitch && bassPitch->offsetFromPitch(*pitch) > 0) {
            pitch = ZPitch::pitchWithNote(tone, std::int8_t(octave + interval / 12 + 1));
        }
        // One tone out of range empties the whole result, so callers never get part of a chord.
        if (!pitch) return {};
        pitches.push_back(*pitch);
    }
    return pitches;
}

// Looks for a minor third, 3 semitones above the root. This is not the opposite of isMajor, which
// looks for 4: a quality that lists neither interval makes both false.
bool ZChord::isMinor() const {
    const std::size_t count = listedCount(mChordIntervals.mIntervals);
    return std::find(mChordIntervals.mIntervals, mChordIntervals.mIntervals + count, 3) !=
           mChordIntervals.mIntervals + count;
}

bool ZChord::isMajor() const {
    const std::size_t count = listedCount(mChordIntervals.mIntervals);
    return std::find(mChordIntervals.mIntervals, mChordIntervals.mIntervals + count, 4) !=
           mChordIntervals.mIntervals + count;
}

std::string ZChord::formatStringWithRoot(std::string_view root, const std::optional<std::string>& modifier,
                                         const std::optional<std::string>& addedBase) {
    std::string result(root);
    if (modifier) result += *modifier;
    if (addedBase) result += "/" + *addedBase;
    return result;
}

std::string ZChord::stringValue() const {
    std::optional<std::string> bass;
    if (mAddedBase) bass = mAddedBase->string();
    // The first alternate name must not be null in any record, since a std::string cannot be built
    // from a null pointer.
    return formatStringWithRoot(mRoot.string(), std::string(mChordIntervals.mAlternateModifiers[0]), bass);
}

std::string ZChord::description() const {
    std::optional<std::string> bass;
    if (mAddedBase) bass = mAddedBase->displayString();
    return formatStringWithRoot(mRoot.displayString(), std::string(mChordIntervals.mDisplayModifier), bass);
}

// C# and Db share pitch class 1, so chords that differ only in spelling get the same text.
std::string ZChord::numericNoteStringValue() const {
    std::optional<std::string> bass;
    if (mAddedBase) bass = std::to_string(int(mAddedBase->noteValue()));
    return formatStringWithRoot(std::to_string(int(mRoot.noteValue())),
                                std::string(mChordIntervals.mAlternateModifiers[0]), bass);
}

std::int8_t ZChord::midiKeyValue() const {
    // Indexed by pitch class, 0 to 11. The tables differ at 1, 6 and 11, where the spelling
    // decides: C# major has 7 sharps, Db major 5 flats.
    static constexpr std::int8_t sharpKeys[12] = {0, 7, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    static constexpr std::int8_t flatKeys[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, -7};
    int value = (mRoot.isFlat() ? flatKeys : sharpKeys)[mRoot.noteValue()];
    if (isMinor()) {
        // A minor key has the signature of the major key three semitones higher, which is 3 less
        // on this scale: A gives 3 - 3 = 0. Db minor would be -5 - 3 = -8, beyond seven flats, so
        // adding 12 gives 4, the signature of C# minor.
        value -= 3;
        if (value < -7) value += 12;
    }
    return std::int8_t(value);
}

bool ZChord::isEqualToChord(const std::optional<ZChord>& other) const {
    return other && other->mChordIntervals.mID == mChordIntervals.mID && other->mRoot == mRoot &&
           other->mAddedBase == mAddedBase;
}

// Uses the same three parts as isEqualToChord, so equal chords hash alike. A part added to one
// must not be missing from the other's reasoning: hashing something equality ignores, such as the
// modifier, would break hashed containers.
std::uint64_t ZChord::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(mRoot.hash()));
    ZOLTHasherAddUnsignedInt(&hasher, mAddedBase ? std::uint32_t(mAddedBase->hash()) : 0);
    ZOLTHasherAddUnsignedInt(&hasher, mChordIntervals.mID);
    return ZOLTHasherGetResult(&hasher);
}

const Platform::ArchiveClass& ZChord::archiveClass() {
    static const auto& archiveClass = Platform::ArchiveClass::registerClass<ZChord>("ZChord");
    return archiveClass;
}

void ZChord::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    coder.encodeObject(mRoot, "root");
    if (mAddedBase) coder.encodeObject(*mAddedBase, "addedBase");
    // Only the ID stands for the quality, so an ID in the table must keep its meaning for stored
    // archives to decode to the same chord.
    coder.encodeObject(mChordIntervals.mID, "intervalID");
}

std::optional<ZChord> ZChord::initWithCoder(Platform::KeyedUnarchiver& coder) {
    const auto root = coder.decodeObjectOfClass<ZNote>("root");
    const auto identifier = coder.decodeObjectOfClass<std::int64_t>("intervalID");
    // The range is checked before the cast to 32 bits, which would turn 0x100000001 into 1 and
    // select a different quality.
    if (!root || !identifier || *identifier < 0 || *identifier > 0xFFFFFFFF) return std::nullopt;
    const ZChordIntervals* intervals = ZChordIntervalsWithID(std::uint32_t(*identifier));
    if (!intervals) return std::nullopt;
    return ZChord(*root, *intervals, coder.decodeObjectOfClass<ZNote>("addedBase"));
}
