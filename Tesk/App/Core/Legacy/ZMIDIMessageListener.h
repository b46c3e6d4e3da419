#pragma once

// The older shortcut system's MIDI input: every source's channel messages,
// posted on the main queue as ZMIDIMessagesReceivedNotification (the listener
// as object, the messages as a std::vector<ZMIDIMessage>). It listens again
// after every change of the MIDI set-up.
//
// Main thread only.

#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "TeskPlaybackCommand.h"
#include "TeskRemoteControl/Dependencies/Clients.h"

inline constexpr const char* ZMIDIMessagesReceivedNotification = "ZMIDIMessagesReceivedNotification";
inline constexpr const char* ZMIDIMessageListenerErrorDomain = "ZMIDIMessageListenerErrorDomain";

class ZMIDIMessageListener : public std::enable_shared_from_this<ZMIDIMessageListener> {
public:
    // Started; none (with the reason logged) when no MIDI client can be made.
    static std::shared_ptr<ZMIDIMessageListener> make(
        TeskRemoteControl::MIDIMessageProvider provider = TeskRemoteControl::MIDIMessageProvider::liveValue());
    ~ZMIDIMessageListener();

    Platform::Status startMIDIListener();
    void stopMIDIListener();

    // The channel messages one incoming message stands for (none for system ones).
    static std::vector<ZMIDIMessage> messagesFor(const TeskRemoteControl::MIDIMessage& message);

private:
    explicit ZMIDIMessageListener(TeskRemoteControl::MIDIMessageProvider provider) : provider_(std::move(provider)) {}
    void receiveNext();
    void watchSetUp();
    void waitForSetUpChange();

    TeskRemoteControl::MIDIMessageProvider provider_;
    std::shared_ptr<TeskRemoteControl::MIDIMessageStream> messages_;
    std::shared_ptr<TeskRemoteControl::ConfigurationChangeStream> setUpChanges_;
};
