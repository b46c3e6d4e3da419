#pragma once

// The metronome's selectable sounds: which note of the metronome sampler each
// plays, on ordinary beats and on accented beats (downbeats), and how loud.
// Immutable once made; any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TeskMetronomeInstrument {
public:
    // Identifiers 0 … 4: "Metronome", "Rim Click", "Cowbell", "Square Click",
    // "Wood Block" on MIDI notes 24 … 28; null for any other identifier. The
    // names are fixed (they name sampler sounds, not words to translate).
    static std::shared_ptr<TeskMetronomeInstrument> instrumentWithIdentifier(std::int64_t identifier);
    // The five, in identifier order.
    static std::vector<std::shared_ptr<TeskMetronomeInstrument>> instruments();

    TeskMetronomeInstrument(std::string name, std::uint8_t midiNote, std::uint8_t accentedMidiNote,
                            std::uint8_t velocity, std::uint8_t accentedVelocity);

    const std::string& name() const { return name_; }
    std::uint8_t midiNote() const { return midiNote_; }
    std::uint8_t accentedMidiNote() const { return accentedMidiNote_; }
    std::uint8_t velocity() const { return velocity_; }
    std::uint8_t accentedVelocity() const { return accentedVelocity_; }

private:
    std::string name_;
    std::uint8_t midiNote_;
    std::uint8_t accentedMidiNote_;
    std::uint8_t velocity_;
    std::uint8_t accentedVelocity_;
};
