/*
 * Pins the behaviour of the plain value types for remote commands, command descriptors, MIDI
 * messages, keyboard messages and bindings. The tests build values directly and compare equality,
 * hashes, raw names and description strings, with no controller or device involved. Commands and
 * their descriptors are separate types with similar option enumerations, and the tests keep the
 * two apart. Equality and hashing are checked together where values have more than one spelling,
 * because equal keys must hash alike to work in hashed containers.
 */
#include <gtest/gtest.h>

#include "TeskRemoteControl/KeyboardMessage.h"
#include "TeskRemoteControl/MIDIMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"
#include "TeskRemoteControl/TeskRemoteCommandBindingDescriptor.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

using namespace TeskRemoteControl;
using C = TeskRemoteCommand;
using D = TeskRemoteCommandDescriptor;

TEST(TeskRemoteCommand, DescriptionsMatchTheLogForms) {
    struct Case {
        TeskRemoteCommand command;
        const char* text;
    };
    // The expected strings are exact, including labels, spacing and the percent sign. Commands
    // whose amount is relative keep the minus sign, as in changeSpeed(by: -5%), and commands
    // without fields still print empty brackets.
    const Case cases[] = {
        {C::ChangeSpeed{-5}, "changeSpeed(by: -5%)"},
        {C::SetSpeed{80}, "setSpeed(percent: 80)"},
        {C::MovePlayheadSeconds{2}, "movePlayheadSeconds(delta: 2)"},
        {C::MovePlayheadBars{-3}, "movePlayheadBars(delta: -3)"},
        {C::GoToSongBoundary{C::NavigableBoundary::end}, "goToSongBoundary(end)"},
        {C::GoToNext{C::NavigableEntry::regionStart}, "goToNext(entry: regionStart)"},
        {C::ResizeRegion{C::RegionBoundary::start, -1, C::SnapGrid::beat, C::RegionNeighborCollisionRule::clipToNeighbor},
         "resizeRegion(at: start, by: -1, snapTo: beat, onCollision: clipToNeighbor)"},
        {C::ShiftRegion{4, C::SnapGrid::bar, C::RegionNeighborCollisionRule::deleteNeighbor},
         "shiftRegion(by: 4, snapTo: bar, onCollision: deleteNeighbor)"},
        {C::SetVolume{C::VolumeControllable::metronome, 80}, "setVolume(metronome, 80%)"},
        {C::ChangeVolume{C::VolumeControllable::song, -10}, "changeVolume(song, -10%)"},
        {C::MuteVolume{C::VolumeControllable::all}, "muteVolume(all)"},
        {C::CreateNewEntry{C::SelectableEntry::marker, C::SnapGrid::none, true},
         "createNewEntry(entry: marker, snapTo: none, selected: true)"},
        {C::SetPlayback{false}, "setPlayback(active: false)"},
        {C::SetMetronomeEnabled{true}, "setMetronomeEnabled(true)"},
        {C::SetCountInAmount{C::CountInAmount::twoBars}, "setCountInAmount(twoBars)"},
        {C::ChangePitchAdjustment{-7}, "changePitchAdjustment(by: -7)"},
        {C::TogglePlayback{}, "togglePlayback()"},
        {C::ResetKey{}, "resetKey()"},
        {C::ToggleMetronomeAccentsDownbeat{}, "toggleMetronomeAccentsDownbeat()"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.command.description(), c.text);
}

TEST(TeskRemoteCommand, EqualityComparesCaseAndEveryField) {
    EXPECT_NE(TeskRemoteCommand(C::SetPlayback{true}), TeskRemoteCommand(C::SetPlayback{false}));
    EXPECT_EQ(TeskRemoteCommand(C::SetPlayback{true}), TeskRemoteCommand(C::SetPlayback{true}));
    // Equality is probed one field at a time: each variant differs from base in a single member,
    // so a comparison that skipped that member would be caught.
    const C::ShiftRegion base{1, C::SnapGrid::beat, C::RegionNeighborCollisionRule::doNotMove};
    auto other = base;
    other.collisionRule = C::RegionNeighborCollisionRule::clipToNeighbor;
    EXPECT_NE(TeskRemoteCommand(base), TeskRemoteCommand(other));
    // Starting again from base undoes the collision rule, leaving amount as the only difference in
    // the next check.
    other = base;
    other.amount = 2;
    EXPECT_NE(TeskRemoteCommand(base), TeskRemoteCommand(other));
    // Neither command has fields, so only the case itself can tell them apart.
    EXPECT_NE(TeskRemoteCommand(C::ToggleFreezer{}), TeskRemoteCommand(C::TogglePlayback{}));
}

TEST(OptionEnumerations, RawValuesAreExactCaseNames) {
    // Raw names must match in full and in letter case. The command enumeration uses singular names
    // such as regionStart, and the descriptor enumeration uses plural ones such as regionStarts,
    // so a name from one is refused by the other.
    EXPECT_EQ(fromRawValue<C::NavigableEntry>("regionBoundary"), C::NavigableEntry::regionBoundary);
    EXPECT_EQ(fromRawValue<C::NavigableEntry>("regionBoundaries"), std::nullopt);
    EXPECT_EQ(fromRawValue<C::NavigableEntry>("Bar"), std::nullopt);
    EXPECT_EQ(fromRawValue<D::NavigableEntry>("regionStarts"), D::NavigableEntry::regionStarts);
    EXPECT_EQ(fromRawValue<D::NavigableEntry>("regionStart"), std::nullopt);
    EXPECT_EQ(fromRawValue<D::NavigableEntry>(""), std::nullopt);
    EXPECT_EQ(rawValue(D::SelectableEntry::regions), "regions");
    EXPECT_EQ(rawValue(C::SelectableEntry::region), "region");
    const auto grids = allCases<D::SnapGrid>();
    // Comparing as vectors makes the order count as well as the contents: reordering the cases
    // would fail here.
    EXPECT_EQ(std::vector(grids.begin(), grids.end()),
              (std::vector{D::SnapGrid::none, D::SnapGrid::beat, D::SnapGrid::bar}));
    const auto counts = allCases<D::CountInAmount>();
    EXPECT_EQ(std::vector(counts.begin(), counts.end()),
              (std::vector{D::CountInAmount::off, D::CountInAmount::oneBar, D::CountInAmount::twoBars,
                           D::CountInAmount::fourBars}));
    // The hash of an option is the hash of its raw name, so renaming a case changes its hash too.
    EXPECT_EQ(OptionEnumHash<C::SnapGrid>{}(C::SnapGrid::bar), std::hash<std::string_view>{}("bar"));
}

TEST(TeskRemoteCommandDescriptor, EqualityAndCaseAccess) {
    // Three descriptors of the same case that differ only in their parameter: a constant, a free
    // variable and a variable limited to a range. None may equal another just because the command
    // is the same.
    const TeskRemoteCommandDescriptor constant = D::SetSpeed{D::Parameter<D::Percentage>::constant({50})};
    const TeskRemoteCommandDescriptor variable = D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentage())};
    const TeskRemoteCommandDescriptor ranged =
        D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({0, 100}))};
    EXPECT_NE(constant, variable);
    EXPECT_NE(variable, ranged);
    EXPECT_EQ(ranged, TeskRemoteCommandDescriptor(D::SetSpeed{D::Parameter<D::Percentage>::variable(
                          D::Ty::percentageInRange({0, 100}))}));
    // The payload is identical on both sides, so the inequality must come from the case.
    EXPECT_NE(TeskRemoteCommandDescriptor(D::SelectNext{D::SelectableEntry::markers}),
              TeskRemoteCommandDescriptor(D::SelectPrevious{D::SelectableEntry::markers}));
    // Asking for a case the descriptor does not hold gives a null pointer, which callers can test
    // before reading fields.
    EXPECT_EQ(TeskRemoteCommandDescriptor(D::ChangeSpeed{D::Parameter<D::Percentage>::constant({-5})}).as<D::SetSpeed>(),
              nullptr);
    const TeskRemoteCommandDescriptor mute = D::ToggleMute{D::VolumeControllable::song};
    EXPECT_EQ(mute.caseName(), "toggleMute");
    // caseIndex() must be a valid position in caseNames(), so both have to keep the same order.
    EXPECT_EQ(D::caseNames()[mute.caseIndex()], "toggleMute");
    // The size and the last name fix the list of cases. Adding or moving a case means updating
    // these two lines.
    EXPECT_EQ(D::caseNames().size(), 39u);
    EXPECT_EQ(D::caseNames().back(), "setMetronomeCountIn");
    const TeskRemoteCommandDescriptor big = D::SetVolume{D::VolumeControllable::all, D::Parameter<D::Percentage>::constant({250})};
    // The descriptor keeps a constant of 250 percent unchanged; it neither clamps nor rejects it.
    EXPECT_EQ(big.as<D::SetVolume>()->to.constantValue()->rawValue, 250);
}

TEST(MIDIMessage, KindChannelAndDescription) {
    // The high half of the status byte gives the kind and the low half the channel less one: 0x93
    // is note on, channel 3 + 1 = 4. A velocity of zero does not turn it into a note off.
    EXPECT_EQ(MIDIMessage(0x93, 0, 0).kind(), MIDIMessage::Kind::noteOn);
    EXPECT_EQ(MIDIMessage(0x93, 0, 0).channel(), 4);
    EXPECT_EQ(MIDIMessage(0x8F, 0, 0).kind(), MIDIMessage::Kind::noteOff);
    EXPECT_EQ(MIDIMessage(0x8F, 0, 0).channel(), 16);
    // 0x7F lacks the top bit that marks a status byte. 0xF8 has it, but of the 0xF_ statuses tried
    // here only 0xFA and 0xFC have a kind of their own.
    EXPECT_EQ(MIDIMessage(0x7F, 0, 0).kind(), MIDIMessage::Kind::unrecognized);
    EXPECT_EQ(MIDIMessage(0xF8, 0, 0).kind(), MIDIMessage::Kind::unrecognized);
    EXPECT_EQ(MIDIMessage(0xFA, 0, 0).kind(), MIDIMessage::Kind::startSequence);
    EXPECT_EQ(MIDIMessage(0xFC, 0, 0).kind(), MIDIMessage::Kind::stopSequence);
    // The top byte of the word is ignored. The other three are status and two data bytes: 0x903C64
    // splits into 0x90, 0x3C = 60 and 0x64 = 100.
    for (std::uint32_t top : {0x00u, 0x20u, 0xFFu}) {
        auto m = MIDIMessage::fromWord((top << 24) | 0x903C64);
        EXPECT_EQ(m, MIDIMessage(0x90, 60, 100));
        EXPECT_EQ(m.description(), "Note On 60 Velocity 100 Channel 1");
    }
    // The value is shown in hexadecimal without padding and then in decimal, so 5 prints as 0x5
    // and not 0x05.
    EXPECT_EQ(MIDIMessage::controlChange(2, 7, 127).description(), "CC#7 0x7f (127) Channel 2");
    EXPECT_EQ(MIDIMessage::controlChange(2, 7, 5).description(), "CC#7 0x5 (5) Channel 2");
    // The second data byte holds the upper seven bits: 64 * 128 + 0 = 8192, the middle of the
    // pitch bend range.
    EXPECT_EQ(MIDIMessage(0xE0, 0, 64).twoByteValue(), 8192);
    EXPECT_EQ(MIDIMessage(0xE0, 0, 64).description(), "Pitch Bend 8192 Channel 1");
    // Channel 10 is stored as 9 in the low half, giving 0xC9. Program change has one data byte, so
    // the second is zero.
    EXPECT_EQ(MIDIMessage::programChange(10, 3), MIDIMessage(0xC9, 3, 0));
    EXPECT_EQ(MIDIMessage::programChange(10, 3).description(), "Program Change Preset 3 Channel 10");
    EXPECT_NE(MIDIMessage(0x90, 1, 2), MIDIMessage(0x90, 1, 3));
    EXPECT_EQ(MIDIMessage(0xA0, 1, 2).description(), "Aftertound 1 Velocity 2 Channel 1");
    EXPECT_EQ(MIDIMessage(0xD1, 9, 0).description(), "Channel Pressure 9 Channel 2");
    EXPECT_EQ(MIDIMessage(0xF3, 0, 0).description(), "Unhandled");
    // A channel outside 1...16 wraps instead of changing the message's kind.
    EXPECT_EQ(MIDIMessage::noteOn(0, 60, 1).kind(), MIDIMessage::Kind::noteOn);
    // Channel 17 is stored as (17 - 1) modulo 16 = 0 and reads back as channel 1.
    EXPECT_EQ(MIDIMessage::noteOn(17, 60, 1).channel(), 1);
}

TEST(MIDIMessageDescriptor, ChannelValidationAndAccess) {
    using MD = MIDIMessageDescriptor;
    // make() is the checked way to get a channel: it returns an error value, not an exception,
    // outside 1 to 16. The tests cover both limits and the first value past each.
    auto zero = MD::ChannelValue::make(0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().localizedDescription, "The given channel 0 is outside the range [1-16]");
    EXPECT_EQ(MD::ValueError::channelOutOfRange(17).description, "The given channel 17 is outside the range [1-16]");
    EXPECT_TRUE(MD::ChannelValue::make(1).ok());
    EXPECT_TRUE(MD::ChannelValue::make(16).ok());
    EXPECT_FALSE(MD::ChannelValue::make(17).ok());

    // An empty channel() means the message kind has no channel at all. Program change has one, so
    // it returns a value even when that value is "ignored"; callers must keep the two apart.
    EXPECT_FALSE(MD::startSequence().channel().has_value());
    auto program = MD::programChange({MD::OptionalConstantParameter<MD::ChannelValue>::ignored(), {5}});
    ASSERT_TRUE(program.channel().has_value());
    EXPECT_TRUE(program.channel()->isIgnored());

    // The two descriptors differ only in the variable's type, relative against absolute, and must
    // still be unequal.
    auto relative = MD::controlChange({MD::OptionalConstantParameter<MD::ChannelValue>::matches({2}), {7},
                                       MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8Relative)});
    auto absolute = MD::controlChange({MD::OptionalConstantParameter<MD::ChannelValue>::matches({2}), {7},
                                       MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)});
    EXPECT_NE(relative, absolute);
    EXPECT_EQ(relative.caseName(), "controlChange");
    // A copy must hash like its source, which is what lookup in a hashed container relies on.
    EXPECT_EQ(std::hash<MD>{}(absolute), std::hash<MD>{}(MD(absolute)));

    // An exact descriptor turns each part of a received message into a constant: 0x91, 60, 100
    // becomes channel 2, pitch 60, velocity 100.
    auto exact = MD::exactDescriptor(MIDIMessage(0x91, 60, 100));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(*exact, MD::noteOn({MD::OptionalConstantParameter<MD::ChannelValue>::matches({2}), {60},
                                  MD::OptionalVariableParameter<MD::UInt8Value>::matches({100})}));
    // Pitch bend has no exact descriptor. Neither does a start message, even though
    // startSequence() exists as a descriptor, so callers have to handle the empty result.
    EXPECT_FALSE(MD::exactDescriptor(MIDIMessage(0xE0, 0, 64)).has_value());
    EXPECT_FALSE(MD::exactDescriptor(MIDIMessage(0xFA, 0, 0)).has_value());
}

TEST(KeyboardLabels, ValidationFollowsTheLabelSets) {
    for (const char* text : {"a", "z", "0", "9", "\u00E9", "\u00DF", "e\u0301", "\u0663"})
        EXPECT_TRUE(AlphaNumericLabel::fromRawValue(text).has_value()) << text;
    // Capitals, longer text, empty text, spaces, symbols and a byte that is not valid UTF-8 are
    // refused.
    for (const char* text : {"A", "ab", "", " ", ";", "\xFF"})
        EXPECT_FALSE(AlphaNumericLabel::fromRawValue(text).has_value()) << text;
    for (const char* text : {";", "/", "`", "\\", "'"}) EXPECT_TRUE(SymbolicLabel::fromRawValue(text).has_value()) << text;
    // Characters typed with Shift, such as ":" and "~", are not labels of their own, and neither
    // are letters or repeated symbols.
    for (const char* text : {":", "!", "~", "a", ";;"}) {
        EXPECT_FALSE(SymbolicLabel::fromRawValue(text).has_value()) << text;
    }
    EXPECT_FALSE(AlphaNumericLabel::fromRawValue(":").has_value());

    auto f1 = FunctionLabel::fromNumber(1);
    ASSERT_TRUE(f1.has_value());
    // Function keys occupy consecutive code points from U+F704, so F12 is U+F704 + 11 = U+F70F.
    // The next one, U+F710, is refused below, as is number 13.
    EXPECT_EQ(f1->rawValue(), "\uF704");
    EXPECT_EQ(f1->description(), "F1");
    EXPECT_EQ(FunctionLabel::fromNumber(12)->description(), "F12");
    for (int n : {0, 13, 32}) EXPECT_FALSE(FunctionLabel::fromNumber(n).has_value());
    EXPECT_FALSE(FunctionLabel::fromRawValue("\uF710").has_value());
    EXPECT_TRUE(FunctionLabel::fromRawValue("\uF70F").has_value());

    // Lookup uses the character the key produces, not its name: " " is found and "space" is not.
    EXPECT_EQ(namedLabelFromRawValue(" "), NamedLabel::space);
    EXPECT_EQ(namedLabelFromRawValue("\uF703"), NamedLabel::rightArrow);
    EXPECT_EQ(namedLabelFromRawValue("space"), std::nullopt);
    EXPECT_EQ(keyName(NamedLabel::space), "Space");
    // The displayed names differ from the enumerators here: command is shown as Ctrl and control
    // as Super.
    EXPECT_EQ(keyName(KeyboardModifier::command), "Ctrl");
    EXPECT_EQ(keyName(KeyboardModifier::control), "Super");
}

namespace {
// The letter must be a valid AlphaNumericLabel, because the optional is dereferenced without a
// check.
KeyboardKey key(std::set<KeyboardModifier> modifiers, const char* letter) {
    return {std::move(modifiers), CharacterKey(*AlphaNumericLabel::fromRawValue(letter))};
}
}  // namespace

TEST(KeyboardMessage, EqualityHashingAndText) {
    using M = KeyboardModifier;
    EXPECT_NE(KeyboardMessage::keyDown(key({M::command}, "s")), KeyboardMessage::keyUp(key({M::command}, "s")));
    // Modifiers are kept in a std::set, so the order in which they are listed affects neither
    // equality nor the hash.
    EXPECT_EQ(KeyboardMessage::keyDown(key({M::command, M::shift}, "s")),
              KeyboardMessage::keyDown(key({M::shift, M::command}, "s")));
    EXPECT_NE(KeyboardMessage::keyDown(key({M::command}, "s")), KeyboardMessage::keyDown(key({}, "s")));
    EXPECT_EQ(std::hash<KeyboardMessage>{}(KeyboardMessage::keyDown(key({M::command, M::shift}, "s"))),
              std::hash<KeyboardMessage>{}(KeyboardMessage::keyDown(key({M::shift, M::command}, "s"))));
    // Canonically equivalent labels are equal and hash alike.
    EXPECT_EQ(key({}, "\u00E9"), key({}, "e\u0301"));
    // Both spellings of the accented letter must hash alike, otherwise equal keys could land in
    // different buckets.
    EXPECT_EQ(std::hash<KeyboardKey>{}(key({}, "\u00E9")), std::hash<KeyboardKey>{}(key({}, "e\u0301")));

    EXPECT_EQ(KeyboardMessage::keyDown(key({}, "a")).description(), "keyDown(a)");
    EXPECT_EQ(KeyboardMessage::keyUp({{}, CharacterKey(NamedLabel::space)}).description(), "keyUp(space)");
    // Modifiers come before the key and are separated from it by a space.
    EXPECT_EQ(KeyboardMessage::keyDown({{M::option}, CharacterKey(*FunctionLabel::fromNumber(5))}).description(),
              "keyDown(option F5)");
}

TEST(BindingDescriptors, EqualityByTriggerAndCommands) {
    using M = KeyboardModifier;
    const std::vector<TeskRemoteCommandDescriptor> commands{D::TogglePlayback{}};
    // The commands are the same on both sides, so only key down against key up can make the
    // bindings differ.
    TeskKeyboardCommandBindingDescriptor down(KeyboardMessage::keyDown(key({M::command}, "k")), commands);
    TeskKeyboardCommandBindingDescriptor up(KeyboardMessage::keyUp(key({M::command}, "k")), commands);
    EXPECT_NE(down, up);
    EXPECT_EQ(down, TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(key({M::command}, "k")), commands));
    TeskMIDICommandBindingDescriptor midi(MIDIMessageDescriptor::startSequence(), commands);
    // Once wrapped in the common binding type, a MIDI binding and a keyboard binding stay unequal
    // even with the same commands.
    EXPECT_NE(TeskRemoteCommandBindingDescriptor(midi), TeskRemoteCommandBindingDescriptor(down));
    auto longer = midi;
    // One extra command is enough to make a binding different, although its trigger is unchanged.
    longer.commands.push_back(D::ToggleFreezer{});
    EXPECT_NE(midi, longer);
}

// Every label kind compares its text canonically (a key with two combining marks
// typed in either order is the same key), and equal keys hash alike.
TEST(KeyboardLabels, CanonicallyEquivalentLabelsOfEveryKindAreEqual) {
    // Optionals let a refused label reach the assertion in the loop, so it fails there before
    // anything is dereferenced.
    struct Case {
        std::optional<CharacterKey> a, b;
    };
    auto symbolic = [](const char* t) -> std::optional<CharacterKey> {
        if (auto l = SymbolicLabel::fromRawValue(t)) return CharacterKey(*l);
        return std::nullopt;
    };
    auto function = [](const char* t) -> std::optional<CharacterKey> {
        if (auto l = FunctionLabel::fromRawValue(t)) return CharacterKey(*l);
        return std::nullopt;
    };
    auto alphanumeric = [](const char* t) -> std::optional<CharacterKey> {
        if (auto l = AlphaNumericLabel::fromRawValue(t)) return CharacterKey(*l);
        return std::nullopt;
    };
    // In the last two rows the same marks come in opposite order. U+0301 sits above the base and
    // U+0323 below it, so their order carries no meaning and canonical ordering makes both texts
    // the same.
    const Case cases[] = {
        {alphanumeric("\u00E9"), alphanumeric("e\u0301")},
        {symbolic(";\u0301\u0323"), symbolic(";\u0323\u0301")},
        {function("\uF704\u0301\u0323"), function("\uF704\u0323\u0301")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.a && c.b);
        EXPECT_EQ(*c.a, *c.b) << c.a->description();
        EXPECT_EQ(std::hash<CharacterKey>{}(*c.a), std::hash<CharacterKey>{}(*c.b)) << c.a->description();
    }
    // Canonical comparison must not drop marks: a symbol with an accent is a different key from
    // the bare symbol.
    EXPECT_NE(*symbolic(";"), *symbolic(";\u0301"));
    EXPECT_NE(*function("\uF704"), *function("\uF705"));
}
