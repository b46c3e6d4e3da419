/*
 * Follows a MIDI or keyboard message on its way to finished commands. A matcher decides whether a
 * trigger accepts the message, a parameter reader takes the control value out of it, and a command
 * builder resolves each descriptor's parameters from that value; a binding runs the last two for
 * its whole list. The tests take these stages one at a time and then together, with the expected
 * numbers worked out by the readings tested first.
 */
#include <gtest/gtest.h>

#include <limits>

#include "TeskRemoteControl/MIDIControlValue.h"
#include "TeskRemoteControl/MIDIMessageMatcher.h"
#include "TeskRemoteControl/TeskCommandBinding.h"
#include "TeskRemoteControl/TeskRemoteCommandBuilder.h"

using namespace TeskRemoteControl;
using C = TeskRemoteCommand;
using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;
namespace R = MIDIControlValueReading;

namespace {
// An absolute byte is a position from 0 to 127; a relative byte is a step of an encoder. The same
// byte therefore reads differently: 127 is the top of a range when absolute and one step down when
// relative.
MIDIControlValue absolute(std::uint8_t b) { return MIDIControlValue::absolute(b); }
MIDIControlValue rel(std::uint8_t b) { return MIDIControlValue::relative(b); }
}  // namespace

TEST(ControlValueReadings, PercentageIntegerAndRange) {
    // The reading is byte * 100 / 127 with the fraction dropped: 64 gives 50.4 and reads 50, 126
    // gives 99.2 and reads 99. Only 127 reaches 100.
    const std::pair<std::uint8_t, std::int64_t> percentages[] = {{0, 0}, {1, 0}, {64, 50}, {126, 99}, {127, 100}};
    for (auto [b, expected] : percentages) EXPECT_EQ(R::percentage(absolute(b)), expected) << int(b);
    for (int b = 0; b <= 127; ++b) EXPECT_EQ(R::integer(absolute(std::uint8_t(b))), b);

    // Reads low + (high - low) * byte / 127, with the fraction of the sum dropped toward zero.
    // Byte 1 gives -10 + 0.16 = -9.84 and reads -9, where rounding down would give -10. Bytes 63
    // and 64 fall on either side of the middle and both read 0.
    const std::pair<std::uint8_t, std::int64_t> absolutes[] = {{0, -10}, {1, -9}, {63, 0}, {64, 0}, {127, 10}};
    for (auto [b, expected] : absolutes) EXPECT_EQ(R::range(absolute(b), -10, 10), expected) << int(b);
    // 1 + 15 * 64 / 127 = 8.56, which reads 8.
    EXPECT_EQ(R::range(absolute(64), 1, 16), 8);
}

TEST(ControlValueReadings, RelativeEncodingsChooseAPositionInTheRange) {
    // Steps from -3 to 3 are spread evenly over the range, so the value is low + width * (step +
    // 3) / 6. Byte 62 is step -2: -10 + 20 / 6 = -6.67, which reads -6. A byte that fits none of
    // the three encodings counts as step 0 and lands in the middle.
    const std::pair<int, std::int64_t> cases[] = {
        {61, -10}, {62, -6}, {63, -3}, {64, 0},  {65, 3},   {66, 6},  {67, 10},  // offset 64
        {13, -10}, {19, 10},                                                     // offset 16
        {1, 3},    {2, 6},   {3, 10},  {127, -3}, {126, -6}, {125, -10},         // two's complement
        {0, 0},    {5, 0},   {68, 0},  {128, 0}, {255, 0},                       // no step
    };
    for (auto [b, expected] : cases) EXPECT_EQ(R::range(rel(std::uint8_t(b)), -10, 10), expected) << b;
    // The same spread over 0 to 100: step -2 gives 100 / 6 = 16.7 and step 2 gives 500 / 6 = 83.3.
    EXPECT_EQ(R::percentage(rel(62)), 16);
    EXPECT_EQ(R::percentage(rel(66)), 83);
    // Step 0 is the middle of 0 to 127, which is 63.5 and reads 63.
    EXPECT_EQ(R::integer(rel(64)), 63);
}

TEST(ControlValueReadings, HugeRangesNeitherOverflowNorLeaveTheRange) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // high - low is 2^64 - 1 here and does not fit a signed 64-bit integer, so the width cannot be
    // formed by a plain subtraction.
    EXPECT_EQ(R::range(absolute(0), lo, hi), lo);
    EXPECT_EQ(R::range(absolute(127), lo, hi), hi);
    // Only the bounds are checked, which leaves the rounding of the middle of so wide a range
    // open.
    const auto middle = R::range(rel(64), lo, hi);
    EXPECT_GE(middle, lo);
    EXPECT_LE(middle, hi);
    // A double cannot tell hi - 1 from hi, so this range also shows any loss of precision on the
    // way.
    EXPECT_EQ(R::range(absolute(127), hi - 1, hi), hi);
    // Ends given the wrong way round read as the range they span.
    EXPECT_EQ(R::range(absolute(0), 10, -10), -10);
}

TEST(ControlValueReadings, BooleanOnlyForAbsoluteValues) {
    // The switch lies between 63 and 64. The results are optionals, and an empty one equals
    // neither false nor true, so a missing reading cannot pass for off.
    EXPECT_EQ(R::boolean(absolute(63)), false);
    EXPECT_EQ(R::boolean(absolute(64)), true);
    EXPECT_EQ(R::boolean(absolute(127)), true);
    EXPECT_EQ(R::boolean(rel(65)), std::nullopt);
}

namespace {
MD ccTrigger(MD::OptionalConstantParameter<MD::ChannelValue> channel, std::uint8_t number,
             MD::RequiredVariableParameter<MD::UInt8Value> value) {
    return MD::controlChange({channel, {number}, value});
}
MD noteTrigger(bool on, MD::OptionalConstantParameter<MD::ChannelValue> channel, std::uint8_t pitch,
               MD::OptionalVariableParameter<MD::UInt8Value> velocity) {
    MD::NoteMessage note{channel, {pitch}, velocity};
    return on ? MD::noteOn(note) : MD::noteOff(note);
}
const auto anyChannel = MD::OptionalConstantParameter<MD::ChannelValue>::ignored();
// Channels count from 1 while the status byte counts from 0: channel(1) accepts 0x90 and
// channel(16) accepts 0x8F.
MD::OptionalConstantParameter<MD::ChannelValue> channel(std::uint8_t c) {
    return MD::OptionalConstantParameter<MD::ChannelValue>::matches({c});
}
}  // namespace

TEST(MIDIMessageMatching, TriggersAcceptTheirMessagesOnly) {
    // The rejected messages mostly differ from an accepted one in a single byte, so a failure
    // points at the part of the trigger that was not compared.
    struct Case {
        MD trigger;
        std::vector<MIDIMessage> accepted;
        std::vector<MIDIMessage> rejected;
    };
    // A note on with velocity 0 still counts as a note on: 0x9F 60 0 is accepted by the on
    // trigger, and 0x9F 48 0 is refused by the off trigger. A program change passes over the
    // second data byte, and start looks at the status alone.
    const Case cases[] = {
        {noteTrigger(true, anyChannel, 60, MD::OptionalVariableParameter<MD::UInt8Value>::ignored()),
         {{0x90, 60, 100}, {0x9F, 60, 0}, {0x95, 60, 1}},
         {{0x80, 60, 0}, {0x90, 61, 100}, {0xA0, 60, 100}}},
        {noteTrigger(true, channel(1), 60, MD::OptionalVariableParameter<MD::UInt8Value>::matches({127})),
         {{0x90, 60, 127}},
         {{0x90, 60, 126}, {0x91, 60, 127}}},
        {noteTrigger(false, channel(16), 48, MD::OptionalVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)),
         {{0x8F, 48, 0}, {0x8F, 48, 77}},
         {{0x8E, 48, 0}, {0x9F, 48, 0}}},
        {ccTrigger(channel(3), 7, MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8Relative)),
         {{0xB2, 7, 0}, {0xB2, 7, 64}},
         {{0xB2, 8, 64}, {0xB3, 7, 64}}},
        {ccTrigger(anyChannel, 64, MD::RequiredVariableParameter<MD::UInt8Value>::matches({0})),
         {{0xB0, 64, 0}, {0xBF, 64, 0}},
         {{0xB0, 64, 127}}},
        {MD::programChange({anyChannel, {5}}), {{0xC0, 5, 0}, {0xCF, 5, 99}}, {{0xC0, 6, 0}, {0xB0, 5, 0}}},
        {MD::startSequence(), {{0xFA, 0, 0}, {0xFA, 3, 4}}, {{0xFB, 0, 0}, {0xFC, 0, 0}, {0xF8, 0, 0}}},
        {MD::stopSequence(), {{0xFC, 0, 0}}, {{0xFA, 0, 0}, {0xE0, 0, 64}}},
    };
    for (const auto& c : cases) {
        // One matcher serves all messages of its case, so an answer that depended on earlier
        // messages would show.
        const auto matcher = MIDIMessageMatcher::create(c.trigger);
        for (const auto& m : c.accepted) EXPECT_TRUE(matcher(m)) << c.trigger.caseName() << " " << m.description();
        for (const auto& m : c.rejected) EXPECT_FALSE(matcher(m)) << c.trigger.caseName() << " " << m.description();
    }
}

TEST(MIDIMessageMatching, ParameterTests) {
    // Ignored and variable accept any byte, and just the fixed value compares. The two differ
    // later on: a variable byte is handed on as a control value, an ignored one is not part of the
    // command.
    const auto ignored = MD::OptionalVariableParameter<MD::UInt8Value>::ignored().formValueMatcher(MD::UInt8Value::matcher());
    const auto variable =
        MD::OptionalVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8).formValueMatcher(MD::UInt8Value::matcher());
    const auto nine = MD::OptionalVariableParameter<MD::UInt8Value>::matches({9}).formValueMatcher(MD::UInt8Value::matcher());
    // 255 is above what a MIDI data byte can hold; the parameter test sets no limit of its own.
    for (std::uint8_t b : {0, 127, 255}) {
        EXPECT_TRUE(ignored(b));
        EXPECT_TRUE(variable(b));
        EXPECT_FALSE(nine(b));
    }
    EXPECT_TRUE(nine(9));
}

TEST(ParameterReaders, ReadTheVariableByteOfTheirKindOnly) {
    // The descriptor, not the message, decides whether the byte is read as absolute or relative,
    // because both look the same on the wire.
    const auto relativeCC =
        MIDIMessageParameterReader::forDescriptor(ccTrigger(channel(2), 7, MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8Relative)));
    auto value = relativeCC(MIDIMessage(0xB1, 7, 65));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind, MIDIControlValue::Kind::relative);
    EXPECT_EQ(value->byte, 65);
    // A message of another kind yields no value, even though its data bytes would fit.
    EXPECT_FALSE(relativeCC(MIDIMessage(0x90, 7, 65)));

    const auto absoluteNote = MIDIMessageParameterReader::forDescriptor(
        noteTrigger(true, anyChannel, 60, MD::OptionalVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)));
    // Velocity 0 is a value like any other and must not be mistaken for a missing one.
    value = absoluteNote(MIDIMessage(0x90, 60, 0));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind, MIDIControlValue::Kind::absolute);
    EXPECT_EQ(value->byte, 0);

    // With a fixed value there is nothing variable to read, so even a message that matches yields
    // nothing. The same holds for the program change below.
    const auto fixedValue = MIDIMessageParameterReader::forDescriptor(
        ccTrigger(channel(2), 7, MD::RequiredVariableParameter<MD::UInt8Value>::matches({127})));
    EXPECT_FALSE(fixedValue(MIDIMessage(0xB1, 7, 127)));
    const auto program = MIDIMessageParameterReader::forDescriptor(MD::programChange({anyChannel, {5}}));
    EXPECT_FALSE(program(MIDIMessage(0xC0, 5, 0)));
}

namespace {
// An empty v stands for a trigger that feeds no value. An empty result means that the command
// cannot be built from the value given.
std::optional<TeskRemoteCommand> build(const TeskRemoteCommandDescriptor& d, std::optional<MIDIControlValue> v) {
    return TeskRemoteCommandBuilder::create(d)(v);
}
D::Parameter<D::Percentage> percentVariable(D::Ty ty) { return D::Parameter<D::Percentage>::variable(ty); }
D::Parameter<std::int64_t> intVariable(D::Ty ty) { return D::Parameter<std::int64_t>::variable(ty); }
}  // namespace

TEST(CommandBuilder, ResolvesParametersFromTheControlValue) {
    const TeskRemoteCommandDescriptor playback = D::SetPlayback{D::Parameter<D::Boolean>::variable(D::Ty::boolean())};
    EXPECT_EQ(build(playback, absolute(63)), TeskRemoteCommand(C::SetPlayback{false}));
    EXPECT_EQ(build(playback, absolute(64)), TeskRemoteCommand(C::SetPlayback{true}));
    EXPECT_EQ(build(playback, absolute(127)), TeskRemoteCommand(C::SetPlayback{true}));
    // Without a value a variable reads as absolute 0, which is off here and the low end of the
    // range for the speed below.
    EXPECT_EQ(build(playback, std::nullopt), TeskRemoteCommand(C::SetPlayback{false}));
    // An on/off parameter has no reading of an encoder step: nothing is built.
    EXPECT_EQ(build(playback, rel(65)), std::nullopt);

    // A constant passes over the control value, so the encoder step that stops the on/off variable
    // above does no harm here.
    const TeskRemoteCommandDescriptor metronome = D::SetMetronome{D::Parameter<D::Boolean>::constant({true})};
    for (auto v : {absolute(0), rel(61), absolute(127)}) EXPECT_EQ(build(metronome, v), TeskRemoteCommand(C::SetMetronomeEnabled{true}));

    // 50 + 100 * 64 / 127 = 100.4, so the middle of the controller gives 100.
    const TeskRemoteCommandDescriptor speed = D::SetSpeed{percentVariable(D::Ty::percentageInRange({50, 150}))};
    EXPECT_EQ(build(speed, absolute(0)), TeskRemoteCommand(C::SetSpeed{50}));
    EXPECT_EQ(build(speed, absolute(64)), TeskRemoteCommand(C::SetSpeed{100}));
    EXPECT_EQ(build(speed, absolute(127)), TeskRemoteCommand(C::SetSpeed{150}));
    EXPECT_EQ(build(speed, std::nullopt), TeskRemoteCommand(C::SetSpeed{50}));
    // 25 + 125 * 64 / 127 = 87.99. The fraction is dropped and not rounded, so the result is 87
    // and not 88.
    const TeskRemoteCommandDescriptor speed25 = D::SetSpeed{percentVariable(D::Ty::percentageInRange({25, 150}))};
    EXPECT_EQ(build(speed25, absolute(64)), TeskRemoteCommand(C::SetSpeed{87}));
    EXPECT_EQ(build(D::SetSpeed{D::Parameter<D::Percentage>::constant({75})}, absolute(3)), TeskRemoteCommand(C::SetSpeed{75}));

    // The steps spread over -10 to 10 as in the readings above: byte 1 is step 1, 3.3, and byte
    // 127 is step -1, -3.3.
    const TeskRemoteCommandDescriptor change = D::ChangeSpeed{percentVariable(D::Ty::percentageInRange({-10, 10}))};
    const std::pair<std::uint8_t, std::int64_t> relatives[] = {{61, -10}, {64, 0}, {67, 10}, {1, 3}, {127, -3}};
    for (auto [b, expected] : relatives) EXPECT_EQ(build(change, rel(b)), TeskRemoteCommand(C::ChangeSpeed{expected}));

    const TeskRemoteCommandDescriptor volume = D::SetVolume{D::VolumeControllable::metronome, percentVariable(D::Ty::percentage())};
    EXPECT_EQ(build(volume, absolute(127)), TeskRemoteCommand(C::SetVolume{C::VolumeControllable::metronome, 100}));
    EXPECT_EQ(build(volume, absolute(64)), TeskRemoteCommand(C::SetVolume{C::VolumeControllable::metronome, 50}));
    EXPECT_EQ(build(volume, absolute(1)), TeskRemoteCommand(C::SetVolume{C::VolumeControllable::metronome, 0}));

    // An integer without a range takes the byte as it is.
    const TeskRemoteCommandDescriptor beats = D::MovePlayheadBeats{intVariable(D::Ty::integer())};
    for (int b = 0; b <= 127; ++b)
        EXPECT_EQ(build(beats, absolute(std::uint8_t(b))), TeskRemoteCommand(C::MovePlayheadBeats{b}));

    // Byte 1 gives -12 + 24 / 127 = -11.8 and reads -11, cut toward zero again.
    const TeskRemoteCommandDescriptor transpose = D::SetTransposeInterval{intVariable(D::Ty::integerInRange({-12, 12}))};
    const std::pair<std::uint8_t, std::int64_t> transposes[] = {{0, -12}, {1, -11}, {64, 0}, {127, 12}};
    for (auto [b, expected] : transposes) EXPECT_EQ(build(transpose, absolute(b)), TeskRemoteCommand(C::SetTransposeInterval{expected}));

    // The value fills the amount alone; boundary, grid and collision rule pass from the descriptor
    // to the command.
    const TeskRemoteCommandDescriptor resize = D::ResizeRegion{D::RegionBoundary::end, intVariable(D::Ty::integerInRange({-4, 4})),
                                                               D::SnapGrid::bar, D::RegionNeighborCollisionRule::deleteNeighbor};
    EXPECT_EQ(build(resize, absolute(127)), TeskRemoteCommand(C::ResizeRegion{C::RegionBoundary::end, 4, C::SnapGrid::bar,
                                                                         C::RegionNeighborCollisionRule::deleteNeighbor}));
}

TEST(CommandBuilder, MapsCasesByMeaning) {
    // Descriptor and command have enums of their own, with names that differ, such as
    // regionBoundaries and regionBoundary. The pairs guard the translation between them, which a
    // cast by position would not.
    const std::pair<TeskRemoteCommandDescriptor, TeskRemoteCommand> cases[] = {
        {D::GoToNextEntry{D::NavigableEntry::regionBoundaries}, C::GoToNext{C::NavigableEntry::regionBoundary}},
        {D::GoToPreviousEntry{D::NavigableEntry::bars}, C::GoToPrevious{C::NavigableEntry::bar}},
        {D::DeleteSelectedEntry{D::SelectableEntry::regions}, C::DeleteSelectedEntry{C::SelectableEntry::region}},
        {D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::beat, false},
         C::CreateNewEntry{C::SelectableEntry::marker, C::SnapGrid::beat, false}},
        {D::SetMetronomeCountIn{D::CountInAmount::fourBars}, C::SetCountInAmount{C::CountInAmount::fourBars}},
        {D::SetMetronomeDownbeats{D::Parameter<D::Boolean>::constant({true})}, C::SetMetronomeAccentsDownbeat{true}},
        {D::ToggleMute{D::VolumeControllable::song}, C::ToggleMute{C::VolumeControllable::song}},
        {D::ResetKey{}, C::ResetKey{}},
        {D::ResetPitchAdjustment{}, C::ResetPitchAdjustment{}},
        {D::ToggleTranscriptionPlayhead{}, C::ToggleTranscriptionPlayhead{}},
        {D::PlaceTranscriptionPlayhead{}, C::PlaceTranscriptionPlayhead{}},
        {D::ToggleMetronomeAccentsDownbeat{}, C::ToggleMetronomeAccentsDownbeat{}},
        {D::SetTranscriptionPlayhead{D::Parameter<D::Boolean>::constant({false})}, C::SetTranscriptionPlayhead{false}},
    };
    for (const auto& [descriptor, command] : cases) {
        EXPECT_EQ(build(descriptor, absolute(127)), command) << descriptor.caseName();
        // Building twice must give equal commands: the result depends on nothing but descriptor
        // and value.
        EXPECT_EQ(build(descriptor, absolute(127)), build(descriptor, absolute(127)));
    }
}

TEST(CommandBindings, FiringBuildsEveryCommandInOrder) {
    // One control value feeds each variable in the list: 127 sets both the speed and the volume to
    // 100, while the toggle between them needs no value and keeps its place.
    const auto trigger = ccTrigger(channel(1), 7, MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8));
    const auto binding = TeskMIDICommandBinding::create(
        trigger, {D::SetSpeed{percentVariable(D::Ty::percentage())}, D::TogglePlayback{},
                  D::SetVolume{D::VolumeControllable::song, percentVariable(D::Ty::percentage())}});
    EXPECT_EQ(binding.buildCommand(MIDIMessage(0xB0, 7, 127)),
              (std::vector<TeskRemoteCommand>{C::SetSpeed{100}, C::TogglePlayback{},
                                              C::SetVolume{C::VolumeControllable::song, 100}}));
    // A binding without commands is valid and fires nothing.
    EXPECT_TRUE(TeskMIDICommandBinding::create(trigger, {}).buildCommand(MIDIMessage(0xB0, 7, 1)).empty());

    // A program change feeds no value: variables read absolute 0.
    const auto program = TeskMIDICommandBinding::create(MD::programChange({anyChannel, {1}}),
                                                        {D::SetSpeed{percentVariable(D::Ty::percentage())}});
    // The 99 is the second data byte, which a program change does not use; it must not leak into
    // the speed.
    EXPECT_EQ(program.buildCommand(MIDIMessage(0xC0, 1, 99)), (std::vector<TeskRemoteCommand>{C::SetSpeed{0}}));

    // A relative trigger with an on/off variable drops that command and keeps the rest.
    const auto relative = TeskMIDICommandBinding::create(
        ccTrigger(anyChannel, 1, MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8Relative)),
        {D::SetPlayback{D::Parameter<D::Boolean>::variable(D::Ty::boolean())}, D::ToggleFreezer{}});
    EXPECT_EQ(relative.buildCommand(MIDIMessage(0xB0, 1, 65)), (std::vector<TeskRemoteCommand>{C::ToggleFreezer{}}));

    // Each binding made gets an id of its own, even from the same descriptor, so ids cannot serve
    // to tell whether two bindings are equal.
    const TeskMIDICommandBindingDescriptor descriptor(trigger, {D::TogglePlayback{}});
    EXPECT_NE(TeskMIDICommandBinding(descriptor).id, TeskMIDICommandBinding(descriptor).id);
}

TEST(CommandBindings, KeyboardBindingsReadTheKindOfTheMessage) {
    KeyboardKey k{{KeyboardModifier::command}, CharacterKey(*AlphaNumericLabel::fromRawValue("k"))};
    const auto binding = TeskKeyboardCommandBinding::create(
        KeyboardMessage::keyDown(k), {D::SetPlayback{D::Parameter<D::Boolean>::variable(D::Ty::boolean())}});
    // Matching is a step of its own that the caller has to take first: buildCommand below gives a
    // command for the key up too, although the matcher refuses it.
    EXPECT_TRUE(binding.messageMatcher(KeyboardMessage::keyDown(k), binding.message));
    EXPECT_FALSE(binding.messageMatcher(KeyboardMessage::keyUp(k), binding.message));
    // The boolean comes from the message that arrived, not from the one stored in the binding:
    // down reads as true and up as false.
    EXPECT_EQ(binding.buildCommand(KeyboardMessage::keyDown(k)), (std::vector<TeskRemoteCommand>{C::SetPlayback{true}}));
    EXPECT_EQ(binding.buildCommand(KeyboardMessage::keyUp(k)), (std::vector<TeskRemoteCommand>{C::SetPlayback{false}}));
}
