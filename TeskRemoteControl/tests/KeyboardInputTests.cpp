#include <gtest/gtest.h>

#include "Platform/Dispatch.h"

#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/Dependencies/Migration.h"
#include "TeskRemoteControl/KeyCodeTranslator.h"
#include "TeskRemoteControl/KeyEvent.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;
using M = KeyboardModifier;

namespace {

KeyEvent event(KeyEvent::Type type, std::string characters, std::uint64_t flags = 0,
               std::optional<std::string> unmodified = std::nullopt) {
    KeyEvent e;
    e.type = type;
    e.charactersIgnoringModifiers = std::move(characters);
    e.modifierFlags = flags;
    e.charactersWithoutModifiers = [unmodified] { return unmodified; };
    return e;
}

KeyboardKey key(std::set<KeyboardModifier> modifiers, CharacterKey k) { return {std::move(modifiers), std::move(k)}; }
CharacterKey alpha(const char* s) { return CharacterKey(*AlphaNumericLabel::fromRawValue(s)); }
CharacterKey symbol(const char* s) { return CharacterKey(*SymbolicLabel::fromRawValue(s)); }

}  // namespace

TEST(KeyEvents, ShiftedCharactersBecomeTheirUnshiftedKeys) {
    using T = KeyEvent::Type;
    const std::uint64_t shift = KeyEventModifierShift, command = KeyEventModifierCommand;
    struct Case {
        KeyEvent event;
        std::optional<KeyboardMessage> expected;
    };
    const Case cases[] = {
        {event(T::keyDown, "A", shift | command, "a"), KeyboardMessage::keyDown(key({M::shift, M::command}, alpha("a")))},
        {event(T::keyUp, "A", shift | command, "a"), KeyboardMessage::keyUp(key({M::shift, M::command}, alpha("a")))},
        {event(T::keyDown, "!", shift, "1"), KeyboardMessage::keyDown(key({M::shift}, alpha("1")))},
        // A layout that types "!" without shift: no key.
        {event(T::keyDown, "!", 0, "!"), std::nullopt},
        {event(T::keyDown, ":", shift, ";"), KeyboardMessage::keyDown(key({M::shift}, symbol(";")))},
        {event(T::keyDown, "\u00E9", 0, "\u00E9"), KeyboardMessage::keyDown(key({}, alpha("\u00E9")))},
        {event(T::keyDown, "\u00C9", shift, "\u00E9"), std::nullopt},
        {event(T::keyDown, " ", KeyEventModifierOption), KeyboardMessage::keyDown(key({M::option}, CharacterKey(NamedLabel::space)))},
        {event(T::keyDown, "\uF704"), KeyboardMessage::keyDown(key({}, CharacterKey(*FunctionLabel::fromNumber(1))))},
        {event(T::keyDown, "\uF710"), std::nullopt},  // F13
        {event(T::keyDown, "\r"), std::nullopt},
        {event(T::other, "a"), std::nullopt},
        {event(T::keyDown, ""), std::nullopt},
        {event(T::keyDown, "x", 0x10000 | 0x800000), KeyboardMessage::keyDown(key({}, alpha("x")))},  // other bits ignored
    };
    for (const auto& c : cases) EXPECT_EQ(keyboardMessageFromEvent(c.event), c.expected) << c.event.description();
}

TEST(KeyEvents, KeysFromStoredCodesAndCharacters) {
    EXPECT_EQ(keyboardKeyFromKeyCode(49, 0x100000), key({M::command}, CharacterKey(NamedLabel::space)));
    EXPECT_EQ(keyboardKeyFromKeyCode(126, 0), key({}, CharacterKey(NamedLabel::upArrow)));
    EXPECT_EQ(keyboardKeyFromKeyCode(0, 0), std::nullopt);
    EXPECT_EQ(keyboardKeyFromCharacters("x", 0), key({}, alpha("x")));
    EXPECT_EQ(keyboardKeyFromCharacters("X", 0), std::nullopt);
    EXPECT_EQ(keyboardKeyFromCharacters("", 0), std::nullopt);
}

TEST(KeyCodeTranslation, VirtualKeyCodesTypeWhatTheLayoutSays) {
    EXPECT_EQ(evdevKeyCode(0), 30u);    // a
    EXPECT_EQ(evdevKeyCode(49), 57u);   // space
    EXPECT_EQ(evdevKeyCode(126), 103u);  // up
    EXPECT_EQ(evdevKeyCode(52), std::nullopt);

    auto us = KeyCodeTranslator::forLayout("us");
    if (!us) GTEST_SKIP() << "no XKB keyboard data on this machine";
    EXPECT_EQ(us->translate(0), "a");
    EXPECT_EQ(us->translate(18), "1");
    EXPECT_EQ(us->translate(41), ";");
    EXPECT_EQ(us->translate(122), "\uF704");  // F1
    EXPECT_EQ(us->translate(123), "\uF702");  // left arrow
    EXPECT_EQ(us->translate(36), std::nullopt);  // return types no key
    EXPECT_EQ(us->translateEvdev(2, true), "!");

    auto de = KeyCodeTranslator::forLayout("de");
    ASSERT_TRUE(de);
    EXPECT_EQ(de->translate(6), "y");                // the key left of x types y on a German layout
    EXPECT_EQ(de->translate(24), std::nullopt);      // a dead accent types nothing by itself
    EXPECT_EQ(de->translate(33), "\u00FC");          // ü
}

// Keypad keys type their digits and signs whatever the state of Num Lock, as
// the keypads that stored shortcuts were made on do.
TEST(KeyCodeTranslation, KeypadKeysTypeTheirCharacters) {
    auto us = KeyCodeTranslator::forLayout("us");
    if (!us) GTEST_SKIP() << "no XKB keyboard data on this machine";
    const std::pair<std::uint16_t, const char*> cases[] = {
        {82, "0"}, {83, "1"}, {89, "7"}, {92, "9"}, {65, "."}, {78, "-"}, {75, "/"}, {81, "="}, {67, "*"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(us->translate(code), text) << code;
    EXPECT_EQ(us->translate(76), std::nullopt);  // keypad enter types no key
    EXPECT_EQ(us->translate(18), "1");           // the row above the letters is unchanged
    EXPECT_EQ(keyboardKeyFromCharacters(*us->translate(83), 0), key({}, alpha("1")));
}

namespace {
nlohmann::json command(const char* selector, nlohmann::json midi = nullptr, nlohmann::json keyboard = nullptr) {
    nlohmann::json c = {{"name", "ignored"}, {"selector", selector}};
    if (!midi.is_null()) c["midiMessage"] = midi;
    if (!keyboard.is_null()) c["keyboardMessage"] = keyboard;
    return c;
}
nlohmann::json midi(int status, int b1, int b2) { return {{"status", status}, {"bytes", {b1, b2}}, {"size", 3}}; }
nlohmann::json keys(int code, int flags) { return {{"keyCode", code}, {"modifierFlags", flags}}; }
std::optional<std::string> noLayout(std::uint16_t) { return std::nullopt; }
}  // namespace

TEST(Migration, ConvertsLegacyActionsInStoredOrder) {
    const nlohmann::json stored = nlohmann::json::array({
        {{"name", "Transport"},
         {"commands",
          {command("rewind:", midi(0x90, 60, 100), keys(49, 0x100000)), command("gotoBeat:", midi(0x90, 1, 1), keys(49, 0)),
           command("increaseSpeed:", midi(0xB3, 7, 0)), command("jumpToBeginning:", midi(0xE0, 0, 64), keys(126, 0)),
           command("noSuchAction:", midi(0x90, 2, 2))}}},
        {{"name", "Broken"}, {"commands", {command("playPause:", midi(0xFA, 0, 0)), 5}}},
        {{"name", "Keys"}, {"commands", {command("toggleMetronome:", nullptr, keys(0, 0))}}},
    });
    auto translate = [](std::uint16_t code) -> std::optional<std::string> {
        return code == 0 ? std::optional<std::string>("a") : std::nullopt;
    };
    auto bindings = Migration::convert(stored, translate);
    ASSERT_TRUE(bindings);
    const auto noteOn = MD::noteOn({MD::OptionalConstantParameter<MD::ChannelValue>::matches({1}), {60},
                                    MD::OptionalVariableParameter<MD::UInt8Value>::ignored()});
    const auto controlChange = MD::controlChange({MD::OptionalConstantParameter<MD::ChannelValue>::matches({4}), {7},
                                                  MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)});
    const std::vector<TeskRemoteCommandBindingDescriptor> expected{
        TeskMIDICommandBindingDescriptor(noteOn, {D::GoToPreviousEntry{D::NavigableEntry::bars}}),
        TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(key({M::command}, CharacterKey(NamedLabel::space))),
                                             {D::GoToPreviousEntry{D::NavigableEntry::bars}}),
        TeskMIDICommandBindingDescriptor(controlChange, {D::ChangeSpeed{D::Parameter<D::Percentage>::constant({25})}}),
        TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(key({}, CharacterKey(NamedLabel::upArrow))),
                                             {D::GoToSongBoundary{D::NavigableBoundary::beginning}}),
        TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(key({}, alpha("a"))), {D::ToggleMetronome{}}),
    };
    EXPECT_EQ(*bindings, expected);
}

TEST(Migration, UnusableStoredValues) {
    EXPECT_FALSE(Migration::convert("text", noLayout));
    EXPECT_FALSE(Migration::convert(nlohmann::json::array({1}), noLayout));
    EXPECT_TRUE(Migration::convert(nlohmann::json::array(), noLayout)->empty());
    for (int status : {0xE0, 0xA0, 0xFA, 0xFC, 0x40, 300}) EXPECT_FALSE(Migration::midiTrigger(midi(status, 1, 2))) << status;
    EXPECT_FALSE(Migration::midiTrigger({{"status", 0x90}, {"bytes", {60}}}));
    EXPECT_FALSE(Migration::midiTrigger(midi(0x90, 60, 300)));
    EXPECT_FALSE(Migration::keyboardKey(keys(0, -1), noLayout));
    EXPECT_FALSE(Migration::keyboardKey(keys(70000, 0), noLayout));
    EXPECT_EQ(Migration::legacyCommandDescriptor("decreasePitchByOneOctave:"),
              TeskRemoteCommandDescriptor(D::ChangeTransposeInterval{D::Parameter<std::int64_t>::constant(-12)}));
    EXPECT_FALSE(Migration::legacyCommandDescriptor("gotoTime:"));
    EXPECT_FALSE(Migration::legacyCommandDescriptor("PlayPause:"));
}

TEST(Migration, ClientReadsTheUserDefaults) {
    Platform::drainMainQueue();  // this thread is the main thread, where key codes are translated
    auto defaults = UserDefaultsClient::inMemory();
    auto client = TeskRemoteControlMigrationClient::live(defaults, noLayout);
    EXPECT_FALSE(client.needsMigration());
    EXPECT_EQ(client.performMigration().error().localizedDescription, "No TeskPlaybackCommands were found in UserDefaults");
    ASSERT_TRUE(defaults.setValue(TeskPlaybackCommandsKey, "text").ok());
    EXPECT_TRUE(client.needsMigration());
    EXPECT_EQ(client.performMigration().error().localizedDescription, "No TeskPlaybackCommands were found in UserDefaults");
}
