#pragma once

#include <functional>

#include "TeskRemoteControl/MIDIMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"

namespace TeskRemoteControl {

// Decides whether an incoming message fires a MIDI trigger. Immutable; any
// thread may call it.
struct MIDIMessageMatcher {
    std::function<bool(const MIDIMessage&)> match;

    bool operator()(const MIDIMessage& message) const { return match(message); }

    static MIDIMessageMatcher create(const MIDIMessageDescriptor& trigger);
};

// Decides whether an incoming keyboard message is the stored one.
template <typename Incoming, typename Stored = Incoming>
struct KeyEventMatcher {
    std::function<bool(const Incoming&, const Stored&)> matches;

    bool operator()(const Incoming& incoming, const Stored& stored) const { return matches(incoming, stored); }
};

}  // namespace TeskRemoteControl
