/*
 * Converts between spelled notes with octaves and MIDI numbers, and does arithmetic on the
 * numbers. The MIDI number alone decides equality, order, hash and archive; the kept spelling only
 * affects note() and description().
 */
#include "ZOLTMusic/ZPitch.h"

#include <cmath>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMusic/ZOLTHasher.h"

std::optional<ZPitch> ZPitch::pitchWithNote(const ZNote& note, std::int8_t octave) {
    if (octave < -1) return std::nullopt;
    // Computed as int so the limit can be tested before narrowing: A4 is 48 + 9 + 12 = 69, while E
    // in octave 20 is 256 and gives none.
    const int midi = octave * 12 + note.noteValue() + 12;
    if (midi > 255) return std::nullopt;
    ZPitch pitch(static_cast<std::uint8_t>(midi));
    pitch._note = note;
    return pitch;
}

ZNote ZPitch::note() const {
    return _note ? *_note : *ZNote::noteWithValue(noteNumber());
}

ZPitch ZPitch::pitchAtOffset(std::int8_t semitones) const {
    // The cast does the wrapping: 250 + 10 gives 4, and 0 - 1 gives 255.
    return ZPitch(std::uint8_t(mMIDINote + semitones));
}

std::int8_t ZPitch::offsetFromPitch(const ZPitch& other) const {
    // Distances beyond a signed byte change sign: 60 - 72 gives -12, but 200 - 0 gives -56.
    return static_cast<std::int8_t>(std::uint8_t(mMIDINote - other.mMIDINote));
}

double ZPitch::frequency() const {
    // Twelve semitones double the frequency: 69 gives 440, 81 gives 880.
    return 440.0 * std::exp2((double(mMIDINote) - 69.0) / 12.0);
}

int ZPitch::compare(const ZPitch& other) const {
    if (mMIDINote > other.mMIDINote) return -1;
    if (mMIDINote < other.mMIDINote) return 1;
    return 0;
}

std::uint64_t ZPitch::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, mMIDINote);
    return ZOLTHasherGetResult(&hasher);
}

std::string ZPitch::description() const {
    return note().description() + std::to_string(int(octave()));
}

const Platform::ArchiveClass& ZPitch::archiveClass() {
    static const auto& archiveClass = Platform::ArchiveClass::registerClass<ZPitch>("ZPitch");
    return archiveClass;
}

void ZPitch::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    coder.encodeObject(mMIDINote, "midiNote");
}

std::optional<ZPitch> ZPitch::initWithCoder(Platform::KeyedUnarchiver& coder) {
    const auto midiNote = coder.decodeObjectOfClass<std::int64_t>("midiNote");
    // Checked before narrowing, or 256 would decode as 0.
    if (!midiNote || *midiNote < 0 || *midiNote > 255) return std::nullopt;
    return ZPitch(std::uint8_t(*midiNote));
}
