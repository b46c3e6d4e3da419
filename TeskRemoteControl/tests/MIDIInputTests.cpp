/*
 * Checks how ALSA sequencer input turns into MIDI messages: the translation of event fields alone,
 * the errors that end the streams when no sequencer opens, and a real note sent by a second client
 * where a sequencer exists. The stream tests go through nextOf, which asks a channel for one
 * element and drains the main queue until the answer has come.
 */
#include <gtest/gtest.h>

#include <alsa/seq_event.h>
#include <unistd.h>

#include "Platform/Dispatch.h"
#include "TeskRemoteControl/Dependencies/AlsaMIDIMessageProvider.h"

using namespace TeskRemoteControl;

namespace {

// done tells an answer with neither message nor failure apart from no answer yet.
struct Received {
    std::optional<MIDIMessage> message;
    std::optional<Platform::Error> failure;
    bool done = false;
};

template <typename T>
Received nextOf(const std::shared_ptr<Platform::Channel<T>>& stream) {
    // Shared with the callback, so an answer that comes after the wait below has timed out still
    // writes to living memory.
    auto received = std::make_shared<Received>();
    stream->next([received](std::optional<T> element, std::optional<Platform::Error> failure) {
        // For another element type this branch is not compiled, and only failure and done are
        // kept.
        if constexpr (std::is_same_v<T, MIDIMessage>) received->message = element;
        received->failure = failure;
        received->done = true;
    });
    // EXPECT and not ASSERT, since ASSERT needs a function returning void; after a timeout the
    // caller goes on with an empty result.
    EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return received->done; }, std::chrono::seconds(5)));
    return *received;
}

}  // namespace

TEST(AlsaMIDIMessageProvider, WithoutASequencerBothStreamsEndWithTheirErrors) {
    // A sequencer name that does not exist stands for a machine without /dev/snd/seq.
    auto provider = makeAlsaMIDIMessageProvider("tesk-no-such-sequencer");
    auto changes = provider.configurationChanges();
    ASSERT_TRUE(changes.ok());
    auto end = nextOf(*changes);
    ASSERT_TRUE(end.failure);
    EXPECT_EQ(end.failure->code, failedToCreateClientCode);

    auto messages = provider.incomingMIDIMessages();
    ASSERT_TRUE(messages.ok());
    auto first = nextOf(*messages);
    EXPECT_FALSE(first.message);
    ASSERT_TRUE(first.failure);
    EXPECT_EQ(first.failure->code, failedToCreateInputPortCode);
}

TEST(AlsaMIDIMessageProvider, TheLiveProviderOpensOrReportsItsFailure) {
    auto provider = MIDIMessageProvider::liveValue();
    auto messages = provider.incomingMIDIMessages();
    ASSERT_TRUE(messages.ok());
    if (::access("/dev/snd/seq", F_OK) != 0) {
        auto first = nextOf(*messages);
        ASSERT_TRUE(first.failure);
        EXPECT_EQ(first.failure->code, failedToCreateInputPortCode);
    } else {
        // With a sequencer the port exists; closing it must not hang.
        (*messages)->cancel();
        EXPECT_TRUE((*messages)->isCancelled());
    }
}

TEST(AlsaMIDIMessageProvider, SequencerEventsBecomeMIDIMessages) {
    // Fields run type, channel, note, velocity, parameter, value. The channel fills the low half
    // of the status, so note on with channel 3 is 0x93. Pitch bend is signed around 0: 0 + 8192 =
    // 64 * 128 gives bytes 0 and 64, and -8192 gives 0 and 0.
    const std::pair<AlsaEventFields, std::optional<MIDIMessage>> cases[] = {
        {{SND_SEQ_EVENT_NOTEON, 3, 60, 0, 0, 0}, MIDIMessage(0x93, 60, 0)},
        {{SND_SEQ_EVENT_NOTEOFF, 15, 48, 64, 0, 0}, MIDIMessage(0x8F, 48, 64)},
        {{SND_SEQ_EVENT_CONTROLLER, 1, 0, 0, 7, 127}, MIDIMessage(0xB1, 7, 127)},
        {{SND_SEQ_EVENT_PGMCHANGE, 9, 0, 0, 0, 3}, MIDIMessage(0xC9, 3, 0)},
        {{SND_SEQ_EVENT_PITCHBEND, 0, 0, 0, 0, 0}, MIDIMessage(0xE0, 0, 64)},
        {{SND_SEQ_EVENT_PITCHBEND, 0, 0, 0, 0, -8192}, MIDIMessage(0xE0, 0, 0)},
        {{SND_SEQ_EVENT_START, 0, 0, 0, 0, 0}, MIDIMessage(0xFA, 0, 0)},
        {{SND_SEQ_EVENT_STOP, 0, 0, 0, 0, 0}, MIDIMessage(0xFC, 0, 0)},
        {{SND_SEQ_EVENT_CLOCK, 0, 0, 0, 0, 0}, MIDIMessage(0xF8, 0, 0)},
        {{SND_SEQ_EVENT_SYSEX, 0, 0, 0, 0, 0}, std::nullopt},
    };
    for (const auto& [event, expected] : cases) EXPECT_EQ(midiMessageFromSequencerEvent(event), expected) << event.type;
}

#include <alsa/asoundlib.h>

// Runs only where a sequencer exists (for instance with snd-seq-dummy loaded).
TEST(AlsaMIDIMessageProvider, LiveSourcesReachTheStream) {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer on this machine";
    Platform::drainMainQueue();
    snd_seq_t* source = nullptr;
    ASSERT_GE(snd_seq_open(&source, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
    snd_seq_set_client_name(source, "Tesk Test Keyboard");
    const int port = snd_seq_create_simple_port(source, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);

    auto provider = makeAlsaMIDIMessageProvider();
    auto messages = provider.incomingMIDIMessages();
    ASSERT_TRUE(messages.ok());
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, port);
    // Goes to the port's subscribers, so the note arrives only if the provider has subscribed to
    // this port.
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_ev_set_noteon(&event, 3, 60, 100);
    // Skips the output buffer, so no drain call has to follow.
    snd_seq_event_output_direct(source, &event);
    auto received = nextOf(*messages);
    EXPECT_EQ(received.message, MIDIMessage(0x93, 60, 100));
    (*messages)->cancel();
    snd_seq_close(source);
}
