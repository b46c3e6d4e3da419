/*
 * Turns the provider's stream of incoming messages into notifications, one wait at a time: a
 * callback posts what it received, then asks for the next. A second loop waits for set-up changes
 * and replaces the stream after each. messages_ names the current stream, and both the waiting and
 * the stopping go by it.
 */
#include "ZMIDIMessageListener.h"

#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

namespace {
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "ZMIDIMessageListener");
    return logger;
}
}  // namespace

std::shared_ptr<ZMIDIMessageListener> ZMIDIMessageListener::make(TeskRemoteControl::MIDIMessageProvider provider) {
    // The listener must belong to a shared_ptr before it starts, since receiveNext takes a weak
    // pointer to it; the private constructor rules out make_shared.
    std::shared_ptr<ZMIDIMessageListener> listener(new ZMIDIMessageListener(std::move(provider)));
    if (auto status = listener->startMIDIListener(); !status) {
        log().error("(ERROR) ZMIDIMessageListener.cpp : Could not start MIDI listener: {}", status.error().localizedDescription);
        return nullptr;
    }
    listener->watchSetUp();
    return listener;
}

ZMIDIMessageListener::~ZMIDIMessageListener() {
    stopMIDIListener();
    if (setUpChanges_) setUpChanges_->cancel();
}

std::vector<ZMIDIMessage> ZMIDIMessageListener::messagesFor(const TeskRemoteControl::MIDIMessage& message) {
    const std::uint8_t bytes[3] = {message.status, message.byte1, message.byte2};
    return ZMIDIMessage::messagesInPacket(bytes);
}

Platform::Status ZMIDIMessageListener::startMIDIListener() {
    auto stream = provider_.incomingMIDIMessages();
    if (!stream) return Platform::Error(ZMIDIMessageListenerErrorDomain, -1, "Could not create MIDI input port");
    messages_ = *stream;
    receiveNext();
    return Platform::Status();
}

void ZMIDIMessageListener::stopMIDIListener() {
    // Clearing messages_ matters as much as the cancel: a callback still to come then finds that
    // its stream is not the current one and ends.
    if (messages_) messages_->cancel();
    messages_.reset();
}

void ZMIDIMessageListener::receiveNext() {
    std::weak_ptr<ZMIDIMessageListener> weak = weak_from_this();
    auto stream = messages_;
    if (!stream) return;
    stream->next([weak, stream](std::optional<TeskRemoteControl::MIDIMessage> message, std::optional<Platform::Error>) {
        auto self = weak.lock();
        // The wait ends here when the listener is gone, the stream has no more to give, or a
        // restart has replaced it. Without the last test a late callback of the old stream would
        // put a second wait on the new one.
        if (!self || !message || self->messages_ != stream) return;
        auto messages = messagesFor(*message);
        if (!messages.empty())
            Platform::NotificationCenter::defaultCenter().post(ZMIDIMessagesReceivedNotification, self.get(), messages);
        // If an observer of the notification stopped the listener, receiveNext finds no stream and
        // returns.
        self->receiveNext();
    });
}

void ZMIDIMessageListener::watchSetUp() {
    auto changes = provider_.configurationChanges();
    // Without a change stream the listener still runs, but only on the stream it started with.
    if (!changes) return;
    setUpChanges_ = *changes;
    waitForSetUpChange();
}

// Each wait holds the listener weakly and only until its change arrives: no
// callback keeps itself, or the listener, alive.
void ZMIDIMessageListener::waitForSetUpChange() {
    if (!setUpChanges_) return;
    std::weak_ptr<ZMIDIMessageListener> weak = weak_from_this();
    setUpChanges_->next([weak](std::optional<Platform::Unit> change, std::optional<Platform::Error>) {
        auto self = weak.lock();
        if (!self || !change) return;
        // Every source present after the change is listened to.
        self->stopMIDIListener();
        // A failed restart is only logged; the wait below goes on, so the next change tries again.
        if (auto status = self->startMIDIListener(); !status)
            log().error("(ERROR) ZMIDIMessageListener.cpp : Could not start MIDI listener: {}",
                        status.error().localizedDescription);
        self->waitForSetUpChange();
    });
}
