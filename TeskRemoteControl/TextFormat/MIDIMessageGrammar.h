#pragma once

#include <optional>
#include <string>

#include "Platform/Error.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"
#include "TeskRemoteControl/TextFormat/Scanner.h"

namespace TeskRemoteControl::MIDIMessageParsers {

// A MIDI trigger: noteOn(channel: 1, pitch: C4, velocity: $value),
// controlChange(number: 7, value: $value{relative}), programChange(preset: 0),
// startSequence(), stopSequence(). Parameters come in a fixed order; "channel"
// and "velocity" may be left out and then match any value.
struct Descriptor {
    std::optional<MIDIMessageDescriptor> parse(TextFormat::Scanner& scanner) const;
    // Fails, writing nothing, for what the text cannot hold: a pitch above 127,
    // a channel outside 1...16, a variable other than $value and $value{relative}.
    Platform::Status print(const MIDIMessageDescriptor& descriptor, std::string& out) const;
};

// The error a parameter list fails with when a parameter that may not be left
// out is missing or unreadable.
inline constexpr const char* requiredParameterMessage = "Required parameter";

}  // namespace TeskRemoteControl::MIDIMessageParsers

namespace TeskRemoteControl {

// The trigger in the notation of the bindings file, for logs and summaries.
Platform::Result<std::string> printMIDIMessageDescriptor(const MIDIMessageDescriptor& descriptor);

}  // namespace TeskRemoteControl
