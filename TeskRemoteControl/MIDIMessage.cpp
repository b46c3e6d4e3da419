/*
 * Builds channel messages by packing a kind and a 1-based channel into the status byte, and reads
 * them back by masking that byte. Everything starts from the status: the factories write it, the
 * kind is decoded from it, and the text is chosen by the decoded kind.
 */
#include "TeskRemoteControl/MIDIMessage.h"

#include <fmt/format.h>

namespace TeskRemoteControl {

namespace {
std::uint8_t statusFor(std::uint8_t base, std::uint8_t channel) {
    // The subtraction is done in int, so channel 0 gives -1 and wraps to 15: base 0x90 yields 0x9F
    // for channel 0, 0x99 for channel 10, and 0x90 for both 1 and 17.
    return std::uint8_t(base | ((channel - 1) & 0x0F));
}
}  // namespace

MIDIMessage MIDIMessage::noteOn(std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    return {statusFor(0x90, channel), pitch, velocity};
}
MIDIMessage MIDIMessage::noteOff(std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity) {
    return {statusFor(0x80, channel), pitch, velocity};
}
MIDIMessage MIDIMessage::controlChange(std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
    return {statusFor(0xB0, channel), number, value};
}
MIDIMessage MIDIMessage::programChange(std::uint8_t channel, std::uint8_t preset) {
    // A program change carries one data byte, so byte2 is 0, and equality with a received message
    // needs 0 there too.
    return {statusFor(0xC0, channel), preset, 0};
}

MIDIMessage::Kind MIDIMessage::kind() const {
    switch (status & 0xF0) {
    case 0x80: return Kind::noteOff;
    case 0x90: return Kind::noteOn;
    case 0xA0: return Kind::aftertouch;
    case 0xB0: return Kind::controlChange;
    case 0xC0: return Kind::programChange;
    case 0xD0: return Kind::channelPressure;
    case 0xE0: return Kind::pitchBend;
    default: break;
    }
    // These messages have no channel nibble, so the whole byte is compared; masking would turn
    // both 0xFA and 0xFC into 0xF0.
    if (status == 0xFA) return Kind::startSequence;
    if (status == 0xFC) return Kind::stopSequence;
    return Kind::unrecognized;
}

std::string MIDIMessage::description() const {
    const int c = channel();
    switch (kind()) {
    case Kind::noteOff: return fmt::format("Note Off {} Velocity {} Channel {}", byte1, byte2, c);
    case Kind::noteOn: return fmt::format("Note On {} Velocity {} Channel {}", byte1, byte2, c);
    case Kind::aftertouch: return fmt::format("Aftertound {} Velocity {} Channel {}", byte1, byte2, c);
    case Kind::controlChange: return fmt::format("CC#{} 0x{:x} ({}) Channel {}", byte1, byte2, byte2, c);
    case Kind::programChange: return fmt::format("Program Change Preset {} Channel {}", byte1, c);
    case Kind::channelPressure: return fmt::format("Channel Pressure {} Channel {}", byte1, c);
    case Kind::pitchBend: return fmt::format("Pitch Bend {} Channel {}", twoByteValue(), c);
    case Kind::unrecognized: return "Unhandled";
    case Kind::startSequence: return "Start Sequence";
    case Kind::stopSequence: return "Stop Sequence";
    }
    return "Unhandled";
}

}  // namespace TeskRemoteControl
