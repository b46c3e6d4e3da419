/*
 * Turns events of the ALSA sequencer into MIDI messages and pushes them into streams that
 * consumers read. One AlsaSequencer owns the client handle and a reader thread, and both closures
 * of the provider share it. Each message stream gets an input port of its own, and the reader uses
 * an event's destination port to find the stream it belongs to. Calls on the handle and the port
 * map are made under one mutex once the reader runs, while elements are yielded after it is
 * released. Set-up must be complete before the reader starts, and the reader must be joined before
 * the handle closes.
 */
#include "TeskRemoteControl/Dependencies/AlsaMIDIMessageProvider.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Log.h"

namespace TeskRemoteControl {

namespace {

const Platform::Logger& logger() {
    static const Platform::Logger instance(TeskRemoteControlLogSubsystem, "CoreMIDIMessageProvider");
    return instance;
}

// Puts the channel in the low four bits of a status byte: base 0x90 with channel 2 gives 0x92. The
// mask keeps a channel above 15 from changing the kind of message.
std::uint8_t channelStatus(std::uint8_t base, std::uint8_t channel) { return std::uint8_t(base | (channel & 0x0F)); }

// Timing messages that may arrive many times a second: at most one of each waits
// in a stream while the consumer is busy.
std::optional<int> realTimeCoalescingKey(const MIDIMessage& message) {
    // The status itself is the key, so a waiting clock message does not hold back an active
    // sensing message. Other messages get no key, so notes and controllers all stay in the buffer.
    if (message.status == 0xF8 || message.status == 0xFE) return message.status;
    return std::nullopt;
}

class AlsaSequencer : public std::enable_shared_from_this<AlsaSequencer> {
public:
    // Construction goes through here because incomingMIDIMessages calls shared_from_this, which
    // works only on an object already owned by a shared_ptr. The plain new is needed because
    // make_shared cannot reach the private constructor.
    static std::shared_ptr<AlsaSequencer> make(const char* name) {
        auto sequencer = std::shared_ptr<AlsaSequencer>(new AlsaSequencer());
        sequencer->setUp(name);
        return sequencer;
    }

    // The order matters: the reader uses both the pipe and the handle, so it is stopped and joined
    // before either is closed. If set-up failed no thread exists and there is nothing to join.
    ~AlsaSequencer() {
        if (reader_.joinable()) {
            stopping_ = true;
            // Ends the reader's poll at once. Without a pipe the reader notices stopping_ when its
            // poll times out, so the join may take about half a second.
            if (wakePipe_[1] >= 0) (void)!::write(wakePipe_[1], "x", 1);
            reader_.join();
        }
        for (int fd : wakePipe_)
            if (fd >= 0) ::close(fd);
        if (seq_) snd_seq_close(seq_);
    }

    std::shared_ptr<ConfigurationChangeStream> configurationChanges() const { return changes_; }

    std::shared_ptr<MIDIMessageStream> incomingMIDIMessages() {
        auto stream = MIDIMessageStream::make();
        stream->setCoalescingKey(realTimeCoalescingKey);
        // Held to the end of the method. The reader needs the same lock to take an event, so it
        // cannot look up the new port between the subscriptions and the entry in streams_.
        std::lock_guard lock(mutex_);
        if (!seq_) {
            // No port without the client: the client's failure is why.
            stream->finish(makeError(CoreMIDIMessageProviderError::failedToCreateInputPort)
                               .causedBy(makeError(CoreMIDIMessageProviderError::failedToCreateClient)));
            return stream;
        }
        const int port = snd_seq_create_simple_port(seq_, "Input Port",
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) {
            stream->finish(makeError(CoreMIDIMessageProviderError::failedToCreateInputPort));
            return stream;
        }
        logger().debug("Successfully created MIDI input port");
        std::vector<snd_seq_addr_t> sources = readableSources();
        // The result is not checked: a source that has vanished since the query is passed over and
        // the others are still connected.
        for (const auto& source : sources) snd_seq_connect_from(seq_, port, source.client, source.port);
        streams_[port] = stream;

        // A weak reference, so that a stream its consumer still holds does not keep the client and
        // its thread alive. Once the sequencer is gone, closing its handle has already removed the
        // port and its subscriptions, and the handler has nothing to do.
        std::weak_ptr<AlsaSequencer> weak = shared_from_this();
        stream->setOnTermination([weak, port, sources] {
            auto self = weak.lock();
            if (!self) return;
            logger().debug("Disconnecting and closing input port");
            std::lock_guard lock(self->mutex_);
            for (const auto& source : sources) snd_seq_disconnect_from(self->seq_, port, source.client, source.port);
            snd_seq_delete_simple_port(self->seq_, port);
            self->streams_.erase(port);
        });
        return stream;
    }

private:
    AlsaSequencer() = default;

    // Runs before the object is handed out and before the reader exists, so it needs no lock. Each
    // early return leaves seq_ null, which incomingMIDIMessages and the destructor take as "no
    // client".
    void setUp(const char* name) {
        changes_ = ConfigurationChangeStream::make();
        changes_->setOnTermination([] { logger().debug("MIDI client sequence TERMINATED"); });
        // The device check applies to the name "default" alone; with another name the open call
        // itself decides.
        if (::access("/dev/snd/seq", F_OK) != 0 && std::string_view(name) == "default") {
            // No sequencer on this machine (build machines, containers).
            logger().info("No ALSA sequencer (/dev/snd/seq): MIDI input is off");
            changes_->finish(makeError(CoreMIDIMessageProviderError::failedToCreateClient));
            return;
        }
        // Non-blocking mode lets drainEvents read until the queue is empty and then return,
        // instead of waiting inside the library with the mutex held.
        if (snd_seq_open(&seq_, name, SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            logger().info("Could not open the ALSA sequencer: MIDI input is off");
            changes_->finish(makeError(CoreMIDIMessageProviderError::failedToCreateClient));
            return;
        }
        snd_seq_set_client_name(seq_, "MIDIDispatcher");
        ownClient_ = snd_seq_client_id(seq_);
        logger().debug("Successfully created MIDI client");
        // If this port cannot be made, announcePort_ stays negative and matches no event's
        // destination. Messages still flow, but set-up changes go unreported.
        announcePort_ = snd_seq_create_simple_port(seq_, "Announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                   SND_SEQ_PORT_TYPE_APPLICATION);
        if (announcePort_ >= 0)
            snd_seq_connect_from(seq_, announcePort_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
        // Must come last: the thread reads the handle, the port number, the client number and the
        // pipe without further checks. Capturing the bare pointer works because the destructor
        // joins the thread.
        reader_ = std::thread([this] { readEvents(); });
    }

    // Every port other clients offer for reading and subscription.
    std::vector<snd_seq_addr_t> readableSources() {
        std::vector<snd_seq_addr_t> sources;
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The queries return the next number above the given one, so -1 starts before client 0,
        // and likewise for ports below.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            // Leaving out our own client keeps its ports from being wired to each other; the
            // system client carries announcements and timers, not an instrument's messages.
            if (id == ownClient_ || id == SND_SEQ_CLIENT_SYSTEM) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                sources.push_back(*snd_seq_port_info_get_addr(port));
            }
        }
        return sources;
    }

    // Body of the reader thread. The descriptors are fetched once under the lock, and waiting is
    // done without it, so that streams can be opened and closed while no events arrive.
    void readEvents() {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(mutex_);
            const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
            fds.resize(std::size_t(count));
            snd_seq_poll_descriptors(seq_, fds.data(), unsigned(count), POLLIN);
        }
        if (wakePipe_[0] >= 0) fds.push_back({wakePipe_[0], POLLIN, 0});
        while (!stopping_) {
            // The timeout lets the loop look at stopping_ even if there is no wake pipe. An
            // interrupted poll is no failure: it goes on to a drain that finds nothing and
            // returns.
            if (::poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR) break;
            if (stopping_) break;
            drainEvents();
        }
    }

    // Takes one event per pass. Whatever is needed from it is copied out under the lock, because
    // the event lies in the library's own buffer, and is delivered after the lock is released.
    void drainEvents() {
        for (;;) {
            std::shared_ptr<MIDIMessageStream> target;
            std::optional<MIDIMessage> message;
            bool setupChanged = false;
            {
                std::lock_guard lock(mutex_);
                snd_seq_event_t* event = nullptr;
                const int result = snd_seq_event_input(seq_, &event);
                if (result == -ENOSPC) continue;  // the input queue overran; read on
                // Usually -EAGAIN, meaning the queue is empty; any other failure also ends this
                // drain, and the next poll leads to a new try.
                if (result < 0 || !event) return;
                if (event->dest.port == announcePort_) {
                    setupChanged = isSetupChange(*event);
                } else if (auto it = streams_.find(event->dest.port); it != streams_.end()) {
                    // Null if the consumer has dropped the stream without cancelling it; the
                    // message is then discarded.
                    target = it->second.lock();
                    message = convert(*event);
                }
            }
            if (setupChanged) {
                logger().debug("Setup changed");
                changes_->yield(Unit{});
            }
            // Yielded outside the lock because a stream's executor may run the consumer right
            // here. If that cancels the stream, the termination handler locks mutex_, which this
            // thread must not hold already.
            if (target && message) target->yield(*message);
        }
    }

    // Clients and ports of others coming and going; our own ports and all
    // subscriptions are no change of the set-up.
    bool isSetupChange(const snd_seq_event_t& event) const {
        switch (event.type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
            // The address in the event's data names the client that came or went, not the sender
            // of the announcement.
            return event.data.addr.client != ownClient_;
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
            return event.data.addr.client != ownClient_;
        default:
            return false;
        }
    }

    static std::optional<MIDIMessage> convert(const snd_seq_event_t& event) {
        // The fields start at zero, and the event's union is read only through the member that
        // fits its type. Start, stop or clock need none of the fields.
        AlsaEventFields fields{event.type, 0, 0, 0, 0, 0};
        if (snd_seq_ev_is_note_type(&event)) {
            fields.channel = event.data.note.channel;
            fields.note = event.data.note.note;
            fields.velocity = event.data.note.velocity;
        } else if (snd_seq_ev_is_control_type(&event)) {
            fields.channel = event.data.control.channel;
            fields.param = event.data.control.param;
            fields.value = event.data.control.value;
        }
        return midiMessageFromSequencerEvent(fields);
    }

    std::mutex mutex_;
    snd_seq_t* seq_ = nullptr;
    int ownClient_ = -1;
    int announcePort_ = -1;
    std::shared_ptr<ConfigurationChangeStream> changes_;
    std::map<int, std::weak_ptr<MIDIMessageStream>> streams_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    int wakePipe_[2] = {-1, -1};
};

}  // namespace

std::optional<MIDIMessage> midiMessageFromSequencerEvent(const AlsaEventFields& e) {
    const auto ch = e.channel;
    // Data bytes have seven bits, so the top bit is cleared: 200 becomes 72.
    auto byte = [](int v) { return std::uint8_t(v & 0x7F); };
    switch (e.type) {
    case SND_SEQ_EVENT_NOTEON: return MIDIMessage(channelStatus(0x90, ch), byte(e.note), byte(e.velocity));
    case SND_SEQ_EVENT_NOTEOFF: return MIDIMessage(channelStatus(0x80, ch), byte(e.note), byte(e.velocity));
    case SND_SEQ_EVENT_KEYPRESS: return MIDIMessage(channelStatus(0xA0, ch), byte(e.note), byte(e.velocity));
    case SND_SEQ_EVENT_CONTROLLER: return MIDIMessage(channelStatus(0xB0, ch), byte(int(e.param)), byte(e.value));
    // Controllers 0 to 31 carry a 14-bit value here, and the shift keeps the upper seven bits:
    // 1000 becomes 7. From 32 on the value is taken as a plain seven-bit one.
    case SND_SEQ_EVENT_CONTROL14:
        // The sequencer joins a controller pair; the coarse half is the controller.
        if (e.param < 32) return MIDIMessage(channelStatus(0xB0, ch), byte(int(e.param)), byte(e.value >> 7));
        return MIDIMessage(channelStatus(0xB0, ch), byte(int(e.param)), byte(e.value));
    case SND_SEQ_EVENT_PGMCHANGE: return MIDIMessage(channelStatus(0xC0, ch), byte(e.value), 0);
    case SND_SEQ_EVENT_CHANPRESS: return MIDIMessage(channelStatus(0xD0, ch), byte(e.value), 0);
    case SND_SEQ_EVENT_PITCHBEND: {
        // The sequencer centres the bend on 0, MIDI on 8192. A value of 0 becomes 8192, sent as
        // low byte 0 and high byte 64; the clamp keeps the high byte within seven bits.
        const int v = std::clamp(e.value + 8192, 0, 16383);
        return MIDIMessage(channelStatus(0xE0, ch), std::uint8_t(v & 0x7F), std::uint8_t(v >> 7));
    }
    case SND_SEQ_EVENT_START: return MIDIMessage(0xFA, 0, 0);
    case SND_SEQ_EVENT_CONTINUE: return MIDIMessage(0xFB, 0, 0);
    case SND_SEQ_EVENT_STOP: return MIDIMessage(0xFC, 0, 0);
    case SND_SEQ_EVENT_CLOCK: return MIDIMessage(0xF8, 0, 0);
    case SND_SEQ_EVENT_SENSING: return MIDIMessage(0xFE, 0, 0);
    // Low seven bits first: position 300 is sent as 44 and 2, since 2 * 128 + 44 = 300.
    case SND_SEQ_EVENT_SONGPOS: return MIDIMessage(0xF2, byte(e.value), byte(e.value >> 7));
    case SND_SEQ_EVENT_SONGSEL: return MIDIMessage(0xF3, byte(e.value), 0);
    case SND_SEQ_EVENT_QFRAME: return MIDIMessage(0xF1, byte(e.value), 0);
    case SND_SEQ_EVENT_TUNE_REQUEST: return MIDIMessage(0xF6, 0, 0);
    case SND_SEQ_EVENT_RESET: return MIDIMessage(0xFF, 0, 0);
    default: return std::nullopt;
    }
}

// Both closures hold the sequencer, so the client and its thread last as long as any copy of the
// provider.
MIDIMessageProvider makeAlsaMIDIMessageProvider(const char* sequencerName) {
    auto sequencer = AlsaSequencer::make(sequencerName);
    return {[sequencer]() -> Platform::Result<std::shared_ptr<ConfigurationChangeStream>> {
                return sequencer->configurationChanges();
            },
            [sequencer]() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> { return sequencer->incomingMIDIMessages(); }};
}

MIDIMessageProvider MIDIMessageProvider::liveValue() {
    static const MIDIMessageProvider provider = makeAlsaMIDIMessageProvider();
    return provider;
}

}  // namespace TeskRemoteControl
