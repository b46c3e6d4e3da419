/*
 * Keeps the open strings of an instrument and works out what sounds where: the pitches of a chord
 * shape, and the frets that give a note or pitch. A string number is an index into mStringPitches
 * throughout; only pitchForString goes through the string order. That order enters by
 * setStringOrderTransform alone, which the constructor also uses, so a stored order fits the
 * strings. The pitches are stored without the capo, and each calculation adds it. A description
 * delegates equality and hashing to its tuning, and the pitch look-ups at the end all rest on
 * fretForString.
 */
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

#include <algorithm>
#include <map>

#include "ZOLTGuitar/ZOLTChordShape.h"
#include "ZOLTGuitar/internal/GuitarBundle.h"
#include "ZOLTMusic/ZOLTHasher.h"

namespace {

// The hasher is fed 32-bit pieces, so 64-bit values give it their low half.
std::uint32_t low32(std::uint64_t value) {
    return static_cast<std::uint32_t>(value);
}

std::uint64_t hashOfString(const std::string& text) {
    return murmur3_32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), kZOLTHasherSeed);
}

}  // namespace

// MARK: - ZStringedInstrumentTuning

ZStringedInstrumentTuning::ZStringedInstrumentTuning(std::vector<ZPitch> pitches, std::uint8_t fretCount,
                                                     std::uint8_t capo, std::string name, std::string noteString,
                                                     std::optional<StringOrder> stringOrderTransform)
    : mName(std::move(name)),
      mNoteString(std::move(noteString)),
      mStringPitches(std::move(pitches)),
      mCapo(capo),
      mFretCount(fretCount) {
    // Runs in the body because the check needs mStringPitches filled. The answer is not used: a
    // refused order leaves the member at none.
    setStringOrderTransform(std::move(stringOrderTransform));
}

ZStringedInstrumentTuning ZStringedInstrumentTuning::stringedInstrumentTuning() {
    std::vector<ZPitch> pitches;
    // MIDI numbers, highest string first: 64 is E4 and 40 is E2.
    for (std::uint8_t midi : {64, 59, 55, 50, 45, 40}) {
        ZPitch pitch(midi);
        pitch.setNote(pitch.note());
        pitches.push_back(pitch);
    }
    return ZStringedInstrumentTuning(std::move(pitches), 22, 0,
                                     ZOLTGuitar::detail::guitarBundle().localizedString("Standard"), "EADGBE",
                                     std::nullopt);
}

// Equal length, every index in range and no repeat together mean that each string occurs exactly
// once. For three strings {2, 0, 1} passes, {0, 0, 1} repeats a string and {0, 1, 3} leaves the
// range.
bool ZStringedInstrumentTuning::isValidStringOrder(const StringOrder& order, std::size_t stringCount) {
    if (order.size() != stringCount) return false;
    std::vector<bool> seen(stringCount, false);
    for (auto index : order) {
        // The range tests must stay ahead of the `seen` look-up, which would otherwise read
        // outside the vector.
        if (index < 0 || static_cast<std::uint64_t>(index) >= stringCount || seen[static_cast<std::size_t>(index)]) {
            return false;
        }
        seen[static_cast<std::size_t>(index)] = true;
    }
    return true;
}

bool ZStringedInstrumentTuning::setStringOrderTransform(std::optional<StringOrder> order) {
    // The generator and pitchForString index the strings through the order, so
    // only a permutation of the strings is taken.
    if (order && !isValidStringOrder(*order, mStringPitches.size())) return false;
    // Passing none is accepted and clears the order.
    mStringOrderTransform = std::move(order);
    return true;
}

std::optional<ZPitch> ZStringedInstrumentTuning::pitchForString(std::int64_t position) const {
    if (position < 0 || static_cast<std::uint64_t>(position) >= mStringPitches.size()) return std::nullopt;
    // The order is as long as the string list, so `position` fits both. With {5, 4, 3, 2, 1, 0},
    // position 0 gives string 5.
    const auto index = mStringOrderTransform ? (*mStringOrderTransform)[static_cast<std::size_t>(position)] : position;
    return mStringPitches[static_cast<std::size_t>(index)];
}

std::string ZStringedInstrumentTuning::asciiNoteString() const {
    std::string result;
    for (const auto& pitch : mStringPitches) {
        std::string spelling = pitch.note().string();
        if (spelling.size() == 2) {
            // Only the second character is replaced, so B flat, "bb", becomes "b-". Without the
            // signs, "eb" could mean either one E flat string or an E string next to a B string.
            if (spelling[1] == 'b') spelling[1] = '-';
            if (spelling[1] == '#') spelling[1] = '+';
        }
        result.insert(0, spelling);
    }
    return result;
}

std::vector<ZPitch> ZStringedInstrumentTuning::pitchesForShape(const ZOLTChordShape& shape, std::int8_t offset) const {
    const auto raise = static_cast<std::int8_t>(mCapo + offset);
    std::vector<ZPitch> start;
    start.reserve(mStringPitches.size());
    for (const auto& pitch : mStringPitches) start.push_back(pitch.pitchAtOffset(raise));

    // Frets in a shape count from its base fret: base 3 and fret 2 raise the string by 5 on top of
    // capo and offset.
    const auto sounding = [&](std::size_t string, std::int8_t fret) {
        return start[string].pitchAtOffset(static_cast<std::int8_t>(shape.baseFret() + fret));
    };
    // Holds at most one pitch for each string, and its key order puts string 0 first in the
    // result.
    std::map<std::size_t, ZPitch> table;
    std::vector<const ZOLTFretIndicator*> rest;
    for (const auto& indicator : shape.indicators()) {
        if (indicator.isBarre()) {
            // With no strings, size() - 1 wraps to the largest value; the second loop condition
            // then keeps the body from running.
            const std::size_t last = std::min<std::size_t>(indicator.endString(), start.size() - 1);
            for (std::size_t string = indicator.string(); string <= last && string < start.size(); ++string) {
                table.insert_or_assign(string, sounding(string, indicator.fret()));
            }
        } else if (indicator.isMuted()) {
            // Takes away the pitch that a barre earlier in the list gave this string.
            table.erase(indicator.string());
        } else {
            rest.push_back(&indicator);
        }
    }
    // Fingers and open strings win over a barre on the same string.
    for (const auto* indicator : rest) {
        if (indicator->string() >= start.size()) continue;
        table.insert_or_assign(indicator->string(), sounding(indicator->string(), indicator->fret()));
    }
    std::vector<ZPitch> result;
    result.reserve(table.size());
    // Silent strings leave no gap, so an index into the result is not a string number.
    for (auto& [string, pitch] : table) result.push_back(pitch);
    return result;
}

// The spellings are compared as well because equal pitches may be spelled differently, such as D#
// and Eb.
bool ZStringedInstrumentTuning::isEqualToTuning(const ZStringedInstrumentTuning& other) const {
    return mStringOrderTransform == other.mStringOrderTransform && mFretCount == other.mFretCount &&
           mName == other.mName && mNoteString == other.mNoteString && asciiNoteString() == other.asciiNoteString() &&
           stringCount() == other.stringCount() && mCapo == other.mCapo && mStringPitches == other.mStringPitches;
}

// The fret count is left out, although equality compares it. Equal tunings still hash alike; two
// that differ only in frets share a hash and are told apart by equality.
std::uint64_t ZStringedInstrumentTuning::hash() const {
    ZOLTHasher pitchesHasher = ZOLTHasherCreate();
    for (const auto& pitch : mStringPitches) ZOLTHasherAddUnsignedInt(&pitchesHasher, low32(pitch.hash()));
    std::uint64_t orderHash = 0;
    if (mStringOrderTransform) {
        ZOLTHasher orderHasher = ZOLTHasherCreate();
        for (auto index : *mStringOrderTransform) ZOLTHasherAddUnsignedInt(&orderHasher, low32(index));
        orderHash = ZOLTHasherGetResult(&orderHasher);
    }
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, low32(hashOfString(mName)));
    ZOLTHasherAddUnsignedInt(&hasher, low32(hashOfString(mNoteString)));
    ZOLTHasherAddUnsignedInt(&hasher, low32(hashOfString(asciiNoteString())));
    ZOLTHasherAddUnsignedInt(&hasher, stringCount());
    ZOLTHasherAddUnsignedInt(&hasher, mCapo);
    ZOLTHasherAddUnsignedInt(&hasher, low32(ZOLTHasherGetResult(&pitchesHasher)));
    ZOLTHasherAddUnsignedInt(&hasher, low32(orderHash));
    return ZOLTHasherGetResult(&hasher);
}

// MARK: - ZStringedInstrumentDescription

ZStringedInstrumentDescription::ZStringedInstrumentDescription(ZStringedInstrumentTuning tuning,
                                                               std::string instrumentName)
    : mTuning(std::move(tuning)), mInstrumentName(std::move(instrumentName)) {}

ZStringedInstrumentDescription ZStringedInstrumentDescription::stringedInstrumentDescription() {
    return ZStringedInstrumentDescription(ZStringedInstrumentTuning::stringedInstrumentTuning(),
                                          ZOLTGuitar::detail::guitarBundle().localizedString("Guitar"));
}

// The pitches need no change, since they never include the capo.
ZStringedInstrumentDescription ZStringedInstrumentDescription::copyWithoutCapo() const {
    ZStringedInstrumentTuning tuning(mTuning.stringPitches(), mTuning.fretCount(), 0, mTuning.name(),
                                     mTuning.noteString(), mTuning.stringOrderTransform());
    return ZStringedInstrumentDescription(std::move(tuning), mInstrumentName);
}

bool ZStringedInstrumentDescription::isEqualToDescription(const ZStringedInstrumentDescription& other) const {
    return mInstrumentName == other.mInstrumentName && mTuning.isEqualToTuning(other.mTuning);
}

std::uint64_t ZStringedInstrumentDescription::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, low32(hashOfString(mInstrumentName)));
    ZOLTHasherAddUnsignedInt(&hasher, low32(mTuning.hash()));
    return ZOLTHasherGetResult(&hasher);
}

// MARK: - Fret look-ups

std::vector<std::int8_t> fretsForString(const ZNote& note, std::uint8_t string, const ZStringedInstrumentTuning& tuning,
                                        bool adjustForCapo) {
    std::vector<std::int8_t> frets;
    if (string >= tuning.stringCount()) return frets;
    ZNote open = tuning.stringPitches()[string].note();
    if (adjustForCapo) open = open.noteWithOffset(static_cast<std::int8_t>(tuning.capo()));
    // Steps by octaves: G on an open E string starts at 3 and, with 22 frets, gives 3 and 15, as
    // 27 is past the end. With a capo at 2 regarded, the open note is F# and the frets are 1 and
    // 13.
    for (int fret = note.offsetFromNote(open); fret < tuning.fretCount(); fret += 12) {
        frets.push_back(static_cast<std::int8_t>(fret));
    }
    return frets;
}

std::int8_t fretForString(const ZPitch& pitch, std::uint8_t string, const ZStringedInstrumentTuning& tuning) {
    if (string >= tuning.stringCount()) return -1;
    const auto open = tuning.stringPitches()[string].pitchAtOffset(static_cast<std::int8_t>(tuning.capo()));
    const std::int8_t distance = pitch.offsetFromPitch(open);
    // The capo uses up part of the neck. With 22 frets and a capo at 2 the highest answer is 20; a
    // negative distance means the pitch lies below the open string.
    if (distance < 0 || distance > static_cast<int>(tuning.fretCount()) - tuning.capo()) return -1;
    return distance;
}

std::vector<std::int8_t> possibleFretsWithTuning(const ZPitch& pitch, const ZStringedInstrumentTuning& tuning) {
    std::vector<std::int8_t> frets;
    for (std::uint8_t string = 0; string < tuning.stringCount(); ++string) {
        // Unplayable strings keep their place as -1, so the index in the list is the string
        // number.
        frets.push_back(fretForString(pitch, string, tuning));
    }
    return frets;
}

// Each playable string overwrites the choice before the count is tested, so a selection that is
// too high ends on the last one. E4 in the standard tuning is playable at frets 0, 5, 9, 14 and 19
// on strings 0 to 4: selection 1 gives fret 5 on string 1, and selection 9 gives fret 19 on string
// 4. A negative selection matches no count and also gives the last.
std::int8_t fretWithTuning(const ZPitch& pitch, const ZStringedInstrumentTuning& tuning, std::int8_t userSelection,
                           std::uint8_t* onString) {
    std::int8_t chosen = -1;
    int playable = 0;
    for (std::uint8_t string = 0; string < tuning.stringCount(); ++string) {
        const auto fret = fretForString(pitch, string, tuning);
        if (fret < 0) continue;
        chosen = fret;
        if (onString) *onString = string;
        if (playable == userSelection) break;
        ++playable;
    }
    return chosen;
}
