#pragma once

#include <functional>
#include <optional>

#include "TeskRemoteControl/MIDIControlValue.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

namespace TeskRemoteControl {

// Turns a stored command into the concrete command, filling its variable
// parameters from the trigger's control value. Everything that depends on the
// descriptor alone is decided when the builder is made; the function keeps no
// mutable state and may be called from any thread.
struct TeskRemoteCommandBuilder {
    // None when the control value has no reading for one of the parameters (a
    // relative encoder step for an on/off parameter); the caller logs and skips it.
    std::function<std::optional<TeskRemoteCommand>(std::optional<MIDIControlValue>)> build;

    std::optional<TeskRemoteCommand> operator()(std::optional<MIDIControlValue> value) const { return build(value); }

    // A variable whose type its parameter cannot take (a floating-point type,
    // or a Boolean parameter read as a number) is a programming error.
    static TeskRemoteCommandBuilder create(const TeskRemoteCommandDescriptor& descriptor);
};

}  // namespace TeskRemoteControl
