#pragma once

#include <utility>
#include <variant>
#include <vector>

#include "TeskRemoteControl/KeyboardMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

namespace TeskRemoteControl {

// The stored form of a binding: a trigger and the commands it fires, in order.
struct TeskMIDICommandBindingDescriptor {
    MIDIMessageDescriptor trigger;
    std::vector<TeskRemoteCommandDescriptor> commands;

    TeskMIDICommandBindingDescriptor(MIDIMessageDescriptor from, std::vector<TeskRemoteCommandDescriptor> to)
        : trigger(std::move(from)), commands(std::move(to)) {}
    friend bool operator==(const TeskMIDICommandBindingDescriptor&, const TeskMIDICommandBindingDescriptor&) = default;
};

struct TeskKeyboardCommandBindingDescriptor {
    KeyboardMessage trigger;
    std::vector<TeskRemoteCommandDescriptor> commands;

    TeskKeyboardCommandBindingDescriptor(KeyboardMessage from, std::vector<TeskRemoteCommandDescriptor> to)
        : trigger(std::move(from)), commands(std::move(to)) {}
    friend bool operator==(const TeskKeyboardCommandBindingDescriptor&, const TeskKeyboardCommandBindingDescriptor&) = default;
};

struct TeskRemoteCommandBindingDescriptor {
    std::variant<TeskMIDICommandBindingDescriptor, TeskKeyboardCommandBindingDescriptor> value;

    TeskRemoteCommandBindingDescriptor(TeskMIDICommandBindingDescriptor midi) : value(std::move(midi)) {}
    TeskRemoteCommandBindingDescriptor(TeskKeyboardCommandBindingDescriptor keyboard) : value(std::move(keyboard)) {}

    static TeskRemoteCommandBindingDescriptor midi(TeskMIDICommandBindingDescriptor d) { return {std::move(d)}; }
    static TeskRemoteCommandBindingDescriptor keyboard(TeskKeyboardCommandBindingDescriptor d) { return {std::move(d)}; }

    const TeskMIDICommandBindingDescriptor* asMIDI() const { return std::get_if<0>(&value); }
    const TeskKeyboardCommandBindingDescriptor* asKeyboard() const { return std::get_if<1>(&value); }

    friend bool operator==(const TeskRemoteCommandBindingDescriptor&, const TeskRemoteCommandBindingDescriptor&) = default;
};

}  // namespace TeskRemoteControl
