#pragma once

#include <vector>

#include "Platform/UUID.h"
#include "TeskRemoteControl/KeyboardMessage.h"
#include "TeskRemoteControl/MIDIControlValue.h"
#include "TeskRemoteControl/MIDIMessageMatcher.h"
#include "TeskRemoteControl/TeskRemoteCommandBindingDescriptor.h"
#include "TeskRemoteControl/TeskRemoteCommandBuilder.h"

namespace TeskRemoteControl {

// The resolved form of a binding, ready for matching: every stored description
// has become a function once. Each resolution draws a new identifier.
struct TeskMIDICommandBinding {
    Platform::UUID id;
    MIDIMessageMatcher messageMatcher;
    MIDIMessageParameterReader messageReader;
    std::vector<TeskRemoteCommandBuilder> commandBuilders;

    explicit TeskMIDICommandBinding(const TeskMIDICommandBindingDescriptor& descriptor);
    static TeskMIDICommandBinding create(MIDIMessageDescriptor from, std::vector<TeskRemoteCommandDescriptor> to);

    // One command per builder, in order, from the value the reader takes out of
    // the message. Commands that cannot be built from that value are logged
    // and left out.
    std::vector<TeskRemoteCommand> buildCommand(const MIDIMessage& msg) const;
};

struct TeskKeyboardCommandBinding {
    Platform::UUID id;
    KeyboardMessage message;
    KeyEventMatcher<KeyboardMessage> messageMatcher;
    std::vector<TeskRemoteCommandBuilder> commandBuilders;

    explicit TeskKeyboardCommandBinding(const TeskKeyboardCommandBindingDescriptor& descriptor);
    static TeskKeyboardCommandBinding create(KeyboardMessage from, std::vector<TeskRemoteCommandDescriptor> to);

    // The builders read absolute 127 when the incoming message is of the stored
    // kind (both down or both up), otherwise absolute 0.
    std::vector<TeskRemoteCommand> buildCommand(const KeyboardMessage& msg) const;
};

}  // namespace TeskRemoteControl
