/*
 * Checks the older playback commands: MIDI and keyboard messages, their stored form, the
 * controller that binds them to actions, and the listener that brings MIDI input in. Stored
 * commands are JSON, and the tests write it, read it back and pass it to the remote-control
 * migration. The learner merges shipped groups with saved ones, matches incoming messages and
 * sends action names to a callback. The listener test feeds messages through streams and receives
 * them as notifications once the main queue is drained.
 */
#include <gtest/gtest.h>

#include "Legacy/TeskLearningPlaybackController.h"
#include "Legacy/TeskPlaybackCommand.h"
#include "Platform/UserDefaults.h"
#include "TeskRemoteControl/Dependencies/Migration.h"

namespace {

// Builds the byte layout that the parser reads: a four-byte packet count, then for each packet
// eight bytes of time stamp, two of length and the data. Numbers go low byte first with the upper
// bytes 0, so counts and lengths must stay below 256. One packet of three bytes makes 4 + 8 + 2 +
// 3 = 17 bytes.
std::vector<std::uint8_t> packetList(const std::vector<std::vector<std::uint8_t>>& packets) {
    std::vector<std::uint8_t> list = {std::uint8_t(packets.size()), 0, 0, 0};
    for (const auto& packet : packets) {
        for (int i = 0; i < 8; ++i) list.push_back(0);  // time stamp
        list.push_back(std::uint8_t(packet.size()));
        list.push_back(0);
        list.insert(list.end(), packet.begin(), packet.end());
    }
    return list;
}

TEST(LegacyMIDIMessages, PacketListsYieldChannelMessagesOnly) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> packets;
        std::vector<ZMIDIMessage> expected;
    };
    // Expected messages give the status, the length including the status byte, and the data. Data
    // bytes without a new status are dropped, a clock byte and a whole sysex are skipped without
    // disturbing their neighbours, and a message that lacks its last byte yields nothing.
    const Case cases[] = {
        {"note-on then stray data", {{0x90, 60, 100, 61, 90}}, {ZMIDIMessage(0x90, 3, 60, 100)}},
        {"clock between controllers",
         {{0xB2, 7, 10, 0xF8, 0xB2, 7, 20}},
         {ZMIDIMessage(0xB2, 3, 7, 10), ZMIDIMessage(0xB2, 3, 7, 20)}},
        {"sysex then note-on", {{0xF0, 1, 2, 3, 0xF7, 0x91, 64, 1}}, {ZMIDIMessage(0x91, 3, 64, 1)}},
        {"two packets, one empty", {{}, {0xC0, 5}}, {ZMIDIMessage(0xC0, 2, 5)}},
        {"no packets", {}, {}},
        {"cut-off message", {{0x90, 60}}, {}},
    };
    for (const auto& c : cases) {
        auto list = packetList(c.packets);
        EXPECT_EQ(ZMIDIMessage::messagesWithMIDIPacketList(list), c.expected) << c.name;
    }
    // A list that claims more packets than it holds ends where its bytes do.
    auto truncated = packetList({{0x90, 60, 100}});
    // Byte 0 is the low byte of the count, so the list now claims five packets while holding one.
    // The parser must return that one and not read past the end.
    truncated[0] = 5;
    EXPECT_EQ(ZMIDIMessage::messagesWithMIDIPacketList(truncated).size(), 1u);
}

TEST(LegacyMIDIMessages, KindsEqualityAndStoredForm) {
    ZMIDIMessage cc10(0xB3, 3, 7, 10), cc120(0xB3, 3, 7, 120);
    // Ignoring the value leaves out only the last data byte here. Status still counts, so note-on
    // and note-off for the same key differ below.
    EXPECT_TRUE(cc10.isEqualIgnoringValue(cc120));
    EXPECT_FALSE(cc10 == cc120);
    EXPECT_FALSE(ZMIDIMessage(0x90, 3, 60, 1).isEqualIgnoringValue(ZMIDIMessage(0x80, 3, 60, 1)));
    // Two seven-bit halves form the value: 127 + 127 * 128 = 16383.
    EXPECT_EQ(ZMIDIMessage(0xE0, 3, 0x7F, 0x7F).bendValue(), 16383);
    ZMIDIMessage clock(0xF8, 1);
    // For a system message the low four bits belong to the type, whereas in 0xB3 they are the
    // channel, 3.
    EXPECT_EQ(clock.type(), 0xF8);
    EXPECT_EQ(clock.messageKindString(), "0xf8");
    EXPECT_EQ(cc10.channel(), 3);
    EXPECT_EQ(cc10.condensedDescription(), "ContChg: 0x07 (0x0a)");
    EXPECT_EQ(ZMIDIMessage(0xC0, 2, 5).condensedDescription(), "ProgChg: 0x05");
    EXPECT_EQ(ZMIDIMessage(0x90, 3, 60, 1).condensedDescription().rfind("NoteOn: ", 0), 0u);
    EXPECT_EQ(ZMIDIMessage(0xD0, 2, 9).condensedDescription(), "ChanPres: len=2");
    EXPECT_EQ(cc10.hash(), cc10.hash());

    auto program = ZMIDIMessage(0xC4, 2, 9).plistRepresentation();
    // The size counts the status byte but the array does not, and it has two places even for a
    // message with one data byte, the spare one being 0.
    EXPECT_EQ(program["size"], 2);
    EXPECT_EQ(program["bytes"], nlohmann::json::array({9, 0}));
    EXPECT_EQ(ZMIDIMessage::fromPlistRepresentation(&program), ZMIDIMessage(0xC4, 2, 9));
    EXPECT_EQ(ZMIDIMessage::fromPlistRepresentation(nullptr), std::nullopt);
}

TEST(LegacyKeyboardMessages, NamesAndStoredForm) {
    // The translator is shared by all messages in the process, so the end of this test puts in one
    // that knows no key, to keep these names out of later tests.
    ZKeyboardMessage::setKeyTranslator([](std::uint16_t code) -> std::optional<std::string> {
        if (code == 0) return "a";
        if (code == 83) return "1";
        return std::nullopt;
    });
    ZKeyboardMessage commandShiftA(0, ZKeyboardMessage::commandFlag | ZKeyboardMessage::shiftFlag);
    // The command flag prints as Ctrl, while the control flag further down prints as Super. The
    // letter is upper case in the full description and unchanged in the unmodified one.
    EXPECT_EQ(commandShiftA.description(), "Ctrl+Shift+A");
    EXPECT_EQ(commandShiftA.unmodifiedDescription(), "a");
    // Codes 49 and 123 are unknown to the translator above, so their names come from the message
    // class itself.
    EXPECT_EQ(ZKeyboardMessage(49, 0).unmodifiedDescription(), " ");
    EXPECT_EQ(ZKeyboardMessage(83, ZKeyboardMessage::controlFlag | ZKeyboardMessage::optionFlag).description(),
              "Super+Alt+Pad 1");
    EXPECT_EQ(ZKeyboardMessage(123, 0).description(), "Left");

    EXPECT_EQ(ZKeyboardMessage::keyboardMessageWithKeyDown(false, 0, 0), std::nullopt);
    auto fromEvent = ZKeyboardMessage::keyboardMessageWithKeyDown(true, 0, 0x1F00000 | 0x100);
    ASSERT_TRUE(fromEvent);
    // Of the bits 20 to 24 and 0x100 that go in, just 20 to 22 remain, which is 0x700000.
    EXPECT_EQ(fromEvent->modifierFlags(), 0x700000);

    nlohmann::json empty = nlohmann::json::object();
    // An empty record is read with zeros for the missing fields, unlike a null pointer for a MIDI
    // message, which gives none.
    EXPECT_EQ(ZKeyboardMessage::fromPlistRepresentation(&empty), ZKeyboardMessage(0, 0));
    ZKeyboardMessage::setKeyTranslator([](std::uint16_t) { return std::optional<std::string>(); });
}

TEST(LegacyCommands, StoredFormRoundTripsAndMigrates) {
    TeskPlaybackCommand plain("toggleMetronome:", "Toggle Metronome");
    auto plainForm = plain.plistRepresentation();
    // Messages that are not set are left out of the stored form, so a plain command has two
    // entries.
    EXPECT_EQ(plainForm.size(), 2u);
    auto back = TeskPlaybackCommand::fromPlistRepresentation(plainForm);
    EXPECT_FALSE(back.keyboardMessage());
    EXPECT_FALSE(back.midiMessage());

    TeskPlaybackCommand play("playPause:", "Play");
    play.setKeyboardMessage(ZKeyboardMessage(49, 0));
    play.setMidiMessage(ZMIDIMessage(0xB0, 3, 64, 127));
    nlohmann::json stored = nlohmann::json::array({TeskPlaybackCommandGroup("Playback", {play, plain}).plistRepresentation()});

    // The remote-control migration reads what this writes.
    auto bindings = TeskRemoteControl::Migration::convert(stored, [](std::uint16_t) { return std::optional<std::string>(" "); });
    ASSERT_TRUE(bindings);
    EXPECT_EQ(bindings->size(), 2u);

    auto groups = TeskLearningPlaybackController::commandGroupArrayWithPlistArray(&stored);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].commands()[0].midiMessage(), ZMIDIMessage(0xB0, 3, 64, 127));
    // Storing the groups that were read must reproduce the input exactly, so that loading and
    // saving alone changes nothing.
    EXPECT_EQ(groups[0].plistRepresentation(), stored[0]);
}

TEST(LegacyLearner, MergesNamesMatchesAndSaves) {
    nlohmann::json shipped = nlohmann::json::array({
        {{"name", "Playback"},
         {"commands",
          {{{"name", "Play"}, {"selector", "playPause:"}, {"keyboardMessage", {{"keyCode", 49}, {"modifierFlags", 0}}}},
           {{"name", "Metronome"}, {"selector", "toggleMetronome:"}}}}},
        {{"name", "Navigation"}, {"commands", {{{"name", "Rewind"}, {"selector", "rewind:"}}}}},
    });
    // The saved groups differ from the shipped ones on purpose: Playback lacks Play, binds
    // Metronome to a controller and adds a command, Navigation is absent, and "Mine" is new.
    auto defaults = Platform::UserDefaults::inMemory();
    (void)defaults->setObject(
        nlohmann::json::array({
            {{"name", "Playback"},
             {"commands",
              {{{"name", "Metronome"},
                {"selector", "toggleMetronome:"},
                {"midiMessage", {{"status", 0xB0}, {"size", 3}, {"bytes", {7, 0}}}}},
               {{"name", "Extra"}, {"selector", "jumpToEnd:"}}}}},
            {{"name", "Mine"}, {"commands", {{{"name", "Mark"}, {"selector", "dropMarker:"}}}}},
        }),
        TeskPlaybackCommandsDefaultsKey);
    std::vector<std::string> sent;
    TeskLearningPlaybackController learner({defaults, shipped,
                                            [] { return std::map<std::string, std::string>{{"rewind:", "Back a Bar"}}; },
                                            [&](const std::string& action) { sent.push_back(action); }});
    auto groups = learner.commandGroups();
    // Two shipped groups plus the saved "Mine" make three, with the saved one at the end. Inside
    // Playback the shipped order stays, and the extra command follows at index 2.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].groupDescription(), "Mine");
    ASSERT_EQ(groups[0].commands().size(), 3u);
    EXPECT_EQ(groups[0].commands()[0].keyboardMessage(), ZKeyboardMessage(49, 0));  // never saved: default kept
    EXPECT_EQ(groups[0].commands()[2].action(), "jumpToEnd:");
    // The name map is applied by action, replacing the shipped "Rewind".
    EXPECT_EQ(groups[1].commands()[0].commandDescription(), "Back a Bar");

    // A controller bound at value 0 fires at any value; the exact check needs the value.
    ZMIDIMessage moved(0xB0, 3, 7, 99);
    // The binding was stored with value 0 and this message carries 99, so the exact check fails.
    EXPECT_FALSE(learner.canHandleMIDIMessage(moved));
    // The first message fires in spite of its value. The second has the bound value but another
    // channel, 1 instead of 0, and is ignored, which leaves a single action.
    learner.handleMIDIMessages({moved, ZMIDIMessage(0xB1, 3, 7, 0)});
    EXPECT_EQ(sent, std::vector<std::string>{"toggleMetronome:"});
    EXPECT_TRUE(learner.handleKeyboardMessage(ZKeyboardMessage(49, 0)));
    // Modifiers are part of the match: the same key with Shift is not bound.
    EXPECT_FALSE(learner.handleKeyboardMessage(ZKeyboardMessage(49, ZKeyboardMessage::shiftFlag)));
    EXPECT_EQ(learner.keyboardMessageForAction("playPause:"), ZKeyboardMessage(49, 0));
    // This command has a MIDI binding only, so there is no key to report.
    EXPECT_EQ(learner.keyboardMessageForAction("toggleMetronome:"), std::nullopt);

    learner.saveCommandsToUserDefaults();
    // Saving writes the merged result, all three groups, and not just the differences from the
    // shipped ones.
    EXPECT_EQ(defaults->arrayForKey(TeskPlaybackCommandsDefaultsKey)->size(), 3u);
    learner.resetCommandsToDefaults();
    EXPECT_EQ(learner.commandGroups().size(), 2u);
    // Resetting also replaces the stored list, so the old bindings do not return at the next load.
    EXPECT_EQ(*defaults->arrayForKey(TeskPlaybackCommandsDefaultsKey), shipped);
}

TEST(LegacyLearner, ShippedGroupsLoadAndNameMigratableActions) {
    auto shipped = TeskLearningPlaybackController::bundledDefaultGroups();
    ASSERT_TRUE(shipped);
    auto groups = TeskLearningPlaybackController::commandGroupArrayWithPlistArray(&*shipped);
    // Without this the loops below would pass on an empty list and prove nothing.
    ASSERT_FALSE(groups.empty());
    for (const auto& group : groups)
        for (const auto& command : group.commands())
            EXPECT_TRUE(TeskRemoteControl::Migration::legacyCommandDescriptor(command.action())) << command.action();
}

}  // namespace

#include "Legacy/ZMIDIMessageListener.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"

namespace {

TEST(LegacyMIDIListener, PostsChannelMessagesAndListensAgainAfterASetUpChange) {
    using namespace TeskRemoteControl;
    // Every stream handed out is kept, so the size tells how often the listener has asked for
    // input, and back() is the stream it listens to now.
    std::vector<std::shared_ptr<MIDIMessageStream>> streams;
    auto setUp = ConfigurationChangeStream::make();
    MIDIMessageProvider provider;
    provider.incomingMIDIMessages = [&]() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> {
        streams.push_back(MIDIMessageStream::make());
        return streams.back();
    };
    provider.configurationChanges = [&]() -> Platform::Result<std::shared_ptr<ConfigurationChangeStream>> { return setUp; };
    auto listener = ZMIDIMessageListener::make(provider);
    ASSERT_NE(listener, nullptr);

    std::vector<std::vector<ZMIDIMessage>> received;
    // The listener is the sender to observe, which keeps out notifications posted by others. The
    // returned observation is held for as long as messages are expected.
    auto observation = Platform::NotificationCenter::defaultCenter().addObserver(
        ZMIDIMessagesReceivedNotification, listener.get(), [&](const Platform::Notification& notification) {
            received.push_back(*notification.userInfoAs<std::vector<ZMIDIMessage>>());
        });
    streams.back()->yield(MIDIMessage(0xB2, 7, 10));
    streams.back()->yield(MIDIMessage(0xF8, 0, 0));  // a clock: no channel message
    Platform::drainMainQueue();
    // One notification for two messages: the clock does not even produce an empty list.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::vector<ZMIDIMessage>{ZMIDIMessage(0xB2, 3, 7, 10)});

    setUp->yield(Platform::Unit{});
    Platform::drainMainQueue();
    // Handling the change made the listener ask the provider again, hence the second stream. The
    // observer stays registered and hears the new stream too.
    ASSERT_EQ(streams.size(), 2u);
    streams.back()->yield(MIDIMessage(0x90, 60, 100));
    Platform::drainMainQueue();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1][0], ZMIDIMessage(0x90, 3, 60, 100));

    // Released, it goes with what waited for the next change (the leak checker
    // of the sanitized run sees anything left), and a later change starts nothing.
    std::weak_ptr<ZMIDIMessageListener> released = listener;
    observation = {};
    listener.reset();
    // With the last outside reference gone the object must be destroyed at once, so neither the
    // streams nor the pending wait for a change may own it.
    EXPECT_TRUE(released.expired());
    setUp->yield(Platform::Unit{});
    Platform::drainMainQueue();
    // Still two: the change yielded after the release asked for no further stream.
    EXPECT_EQ(streams.size(), 2u);

    // No input port: no listener.
    MIDIMessageProvider broken;
    // Only the input callback is set, and it returns an error; make answers with a null pointer.
    broken.incomingMIDIMessages = []() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> {
        return Platform::Error("test", 1, "no sequencer");
    };
    EXPECT_EQ(ZMIDIMessageListener::make(broken), nullptr);
}

}  // namespace
