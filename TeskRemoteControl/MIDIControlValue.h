#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "TeskRemoteControl/MIDIMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"

namespace TeskRemoteControl {

// The data byte of a variable trigger parameter: an absolute position (fader,
// knob) or a relative step of an endless encoder.
struct MIDIControlValue {
    enum class Kind { absolute, relative };
    Kind kind;
    std::uint8_t byte;

    static constexpr MIDIControlValue absolute(std::uint8_t byte) { return {Kind::absolute, byte}; }
    static constexpr MIDIControlValue relative(std::uint8_t byte) { return {Kind::relative, byte}; }
};

// Takes the control value out of a message the trigger's matcher accepted.
struct MIDIMessageParameterReader {
    std::function<std::optional<MIDIControlValue>(const MIDIMessage&)> read;

    std::optional<MIDIControlValue> operator()(const MIDIMessage& message) const { return read(message); }

    // The reader for a trigger. A variable of a type other than uint8 or
    // uint8Relative is a programming error.
    static MIDIMessageParameterReader forDescriptor(const MIDIMessageDescriptor& trigger);
};

// The conversions of a control value into a command parameter. An encoder step
// d of -3...+3 (in the offset-64, offset-16 or two's-complement encodings)
// chooses a position in the range: -3 the lower end, 0 the middle, +3 the upper.
namespace MIDIControlValueReading {

// Onto [0, 100].
std::int64_t percentage(MIDIControlValue value);
// Onto [0, 127].
std::int64_t integer(MIDIControlValue value);
// Onto [lo, hi]. The span is computed without signed overflow and the result
// is clamped to the range (which also keeps it representable).
std::int64_t range(MIDIControlValue value, std::int64_t lo, std::int64_t hi);
// Absolute bytes of 64 and above are true. A relative value has no Boolean
// reading: none.
std::optional<bool> boolean(MIDIControlValue value);

}  // namespace MIDIControlValueReading

}  // namespace TeskRemoteControl
