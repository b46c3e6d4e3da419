#pragma once

#include <memory>
#include <optional>

#include "TeskRemoteControl/Dependencies/Clients.h"

namespace TeskRemoteControl {

// Converts one decoded sequencer event into the MIDI 1.0 message it stands for;
// none for events that carry no such message (system exclusive, sequencer
// bookkeeping).
struct AlsaEventFields {
    int type;
    std::uint8_t channel;
    std::uint8_t note;
    std::uint8_t velocity;
    unsigned param;
    int value;
};
std::optional<MIDIMessage> midiMessageFromSequencerEvent(const AlsaEventFields& event);

// MIDI input through the ALSA sequencer: one client "MIDIDispatcher" for the life
// of the provider, subscribed to the announcements of the system so that devices
// plugged in or out count as set-up changes, and for every message stream a new
// "Input Port" subscribed to every readable source present at that moment.
// Without a sequencer (no /dev/snd/seq) the set-up change stream ends at once
// with failedToCreateClient and every message stream with failedToCreateInputPort.
//
// Thread-safe: a reader thread of its own feeds the streams; streams may be asked
// for on any thread.
MIDIMessageProvider makeAlsaMIDIMessageProvider(const char* sequencerName = "default");

}  // namespace TeskRemoteControl
