/*
 * Builds the metronome sounds from a fixed name table, where a sound's position is both its
 * identifier and the offset of its MIDI note.
 */
#include "TeskFoundation/TeskMetronomeInstrument.h"

#include <array>

namespace {

// Order matters: moving a name changes its identifier and its note. Both functions below take
// their limit from the array's size.
constexpr std::array<const char*, 5> soundNames{"Metronome", "Rim Click", "Cowbell", "Square Click", "Wood Block"};
constexpr std::uint8_t firstSoundNote = 24;
constexpr std::uint8_t beatVelocity = 64;
constexpr std::uint8_t accentVelocity = 127;

}  // namespace

TeskMetronomeInstrument::TeskMetronomeInstrument(std::string name, std::uint8_t midiNote,
                                                 std::uint8_t accentedMidiNote, std::uint8_t velocity,
                                                 std::uint8_t accentedVelocity)
    : name_(std::move(name)),
      midiNote_(midiNote),
      accentedMidiNote_(accentedMidiNote),
      velocity_(velocity),
      accentedVelocity_(accentedVelocity) {}

std::shared_ptr<TeskMetronomeInstrument> TeskMetronomeInstrument::instrumentWithIdentifier(std::int64_t identifier) {
    if (identifier < 0 || identifier >= std::int64_t(soundNames.size())) return nullptr;
    // Ordinary and accented beats share one note and differ only in velocity, 64 against 127;
    // identifier 2 gives note 26.
    const auto note = std::uint8_t(firstSoundNote + identifier);
    return std::make_shared<TeskMetronomeInstrument>(soundNames[std::size_t(identifier)], note, note, beatVelocity,
                                                     accentVelocity);
}

std::vector<std::shared_ptr<TeskMetronomeInstrument>> TeskMetronomeInstrument::instruments() {
    // The objects are made anew on every call, so pointers from two calls never compare equal.
    std::vector<std::shared_ptr<TeskMetronomeInstrument>> all;
    for (std::int64_t identifier = 0; identifier < std::int64_t(soundNames.size()); ++identifier)
        all.push_back(instrumentWithIdentifier(identifier));
    return all;
}
