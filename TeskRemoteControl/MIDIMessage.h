#pragma once

#include <cstdint>
#include <string>

namespace TeskRemoteControl {

// One incoming MIDI 1.0 message: a status byte and two data bytes (0 where the
// message has fewer).
struct MIDIMessage {
    enum class Kind {
        noteOff,
        noteOn,
        aftertouch,
        controlChange,
        programChange,
        channelPressure,
        pitchBend,
        unrecognized,
        startSequence,
        stopSequence
    };

    std::uint8_t status = 0;
    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;

    constexpr MIDIMessage() = default;
    constexpr MIDIMessage(std::uint8_t status, std::uint8_t byte1, std::uint8_t byte2)
        : status(status), byte1(byte1), byte2(byte2) {}

    // From one 32-bit word of a MIDI 1.0 universal packet; the top byte (type
    // and group) is ignored.
    static constexpr MIDIMessage fromWord(std::uint32_t word) {
        return {std::uint8_t((word >> 16) & 0xFF), std::uint8_t((word >> 8) & 0xFF), std::uint8_t(word & 0xFF)};
    }

    // Channels are 1...16; a channel outside that range is wrapped into its low
    // four bits after subtracting one, so the status byte keeps its kind.
    static MIDIMessage noteOn(std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity);
    static MIDIMessage noteOff(std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity);
    static MIDIMessage controlChange(std::uint8_t channel, std::uint8_t number, std::uint8_t value);
    static MIDIMessage programChange(std::uint8_t channel, std::uint8_t preset);
    static constexpr MIDIMessage startSequence() { return {0xFA, 0, 0}; }
    static constexpr MIDIMessage stopSequence() { return {0xFC, 0, 0}; }

    Kind kind() const;
    std::uint8_t channel() const { return std::uint8_t((status & 0x0F) + 1); }
    std::uint8_t pitch() const { return byte1; }
    std::uint8_t velocity() const { return byte2; }
    std::int16_t twoByteValue() const { return std::int16_t((int(byte2) * 128) | int(byte1)); }

    std::string description() const;

    friend bool operator==(const MIDIMessage&, const MIDIMessage&) = default;
};

}  // namespace TeskRemoteControl
