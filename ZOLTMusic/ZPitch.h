#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ZOLTMusic/ZNote.h"

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace Platform

// A concrete pitch as a MIDI note number (C4 = 60), optionally keeping the
// spelling it was made from. Arithmetic on the number wraps modulo 256 and is
// never clamped to the MIDI range. A value; equality ignores the spelling.
class ZPitch {
public:
    explicit ZPitch(std::uint8_t midiNote) : mMIDINote(midiNote) {}
    static ZPitch pitchWithMIDINote(std::uint8_t midiNote) { return ZPitch(midiNote); }
    // None when the octave is below −1 or the pitch would lie above MIDI 255.
    static std::optional<ZPitch> pitchWithNote(const ZNote& note, std::int8_t octave);

    std::uint8_t midiNote() const { return mMIDINote; }
    std::int8_t octave() const { return std::int8_t(mMIDINote / 12 - 1); }
    std::uint8_t noteNumber() const { return mMIDINote % 12; }
    // The kept spelling, or the sharp spelling of the pitch class.
    ZNote note() const;
    // Replaces the kept spelling; the MIDI number stays.
    void setNote(const ZNote& note) { _note = note; }

    // A new pitch without a kept spelling, MIDI (self + offset) mod 256.
    ZPitch pitchAtOffset(std::int8_t semitones) const;
    // self − other, wrapped to a signed byte.
    std::int8_t offsetFromPitch(const ZPitch& other) const;
    // In Hz, with A4 fixed at 440.
    double frequency() const;

    bool isEqualToPitch(const ZPitch& other) const { return mMIDINote == other.mMIDINote; }
    // −1 when this pitch is higher, 0 when equal, +1 when lower: an ascending
    // sort with it lists the highest pitch first.
    int compare(const ZPitch& other) const;

    std::uint64_t hash() const;
    // Spelling and octave, such as "C♯4" or "C-1".
    std::string description() const;

    friend bool operator==(const ZPitch& a, const ZPitch& b) { return a.isEqualToPitch(b); }

    // Keyed archive: "midiNote" only, so a decoded pitch spells itself with sharps.
    static constexpr bool supportsSecureCoding() { return true; }
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZPitch> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    std::uint8_t mMIDINote;
    std::optional<ZNote> _note;
};

template <>
struct std::hash<ZPitch> {
    std::size_t operator()(const ZPitch& pitch) const { return pitch.hash(); }
};
