/*
 * Pins down the order that compare gives to MIDI descriptors, keyboard keys and messages, and
 * text. Lists are written in the expected order and expectStrictlyAscending checks them pair by
 * pair; single compare calls cover values that rank the same.
 */
#include <gtest/gtest.h>

#include "TeskRemoteControl/Ordering.h"

using namespace TeskRemoteControl;
using MD = MIDIMessageDescriptor;

namespace {

MD::OptionalConstantParameter<MD::ChannelValue> ch(std::uint8_t c) {
    return MD::OptionalConstantParameter<MD::ChannelValue>::matches({c});
}
const auto anyChannel = MD::OptionalConstantParameter<MD::ChannelValue>::ignored();
MD::OptionalVariableParameter<MD::UInt8Value> vel(std::uint8_t v) {
    return MD::OptionalVariableParameter<MD::UInt8Value>::matches({v});
}
// The default velocity keeps notes equal in that field, so a list can test the others.
MD note(bool on, MD::OptionalConstantParameter<MD::ChannelValue> channel, std::uint8_t pitch,
        MD::OptionalVariableParameter<MD::UInt8Value> velocity = vel(100)) {
    MD::NoteMessage n{channel, {pitch}, velocity};
    return on ? MD::noteOn(n) : MD::noteOff(n);
}
MD cc(MD::OptionalConstantParameter<MD::ChannelValue> channel, std::uint8_t number) {
    return MD::controlChange({channel, {number}, MD::RequiredVariableParameter<MD::UInt8Value>::matches({0})});
}

// Every element is before every later one, and the order is antisymmetric.
template <typename T>
void expectStrictlyAscending(const std::vector<T>& values) {
    // Compares all pairs, not just neighbours, so a break in transitivity shows; a list of 5 gives
    // 10 pairs, each tried both ways.
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = i + 1; j < values.size(); ++j) {
            EXPECT_EQ(compare(values[i], values[j]), Ordering::ascending) << i << " < " << j;
            EXPECT_EQ(compare(values[j], values[i]), Ordering::descending) << j << " > " << i;
        }
}

KeyboardKey key(std::set<KeyboardModifier> m, CharacterKey k) { return {std::move(m), std::move(k)}; }
// s must be a valid label, since the optional is dereferenced.
CharacterKey alpha(const char* s) { return CharacterKey(*AlphaNumericLabel::fromRawValue(s)); }

}  // namespace

TEST(MIDIDescriptorOrder, NotesByPitchChannelKindAndVelocity) {
    // Pitch ranks first, so 59 leads in spite of its channel 16. Then comes the channel, so a note
    // off on 1 precedes a note on for 2, and at last on before off. Any channel sorts after the
    // numbered ones.
    expectStrictlyAscending(std::vector<MD>{
        note(false, ch(16), 59),
        note(true, ch(1), 60),
        note(false, ch(1), 60),
        note(true, ch(2), 60),
        note(true, anyChannel, 60),
    });
    expectStrictlyAscending(std::vector<MD>{
        note(true, ch(1), 60, vel(10)),
        note(true, ch(1), 60, vel(100)),
        note(true, ch(1), 60, MD::OptionalVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)),
        note(true, ch(1), 60, MD::OptionalVariableParameter<MD::UInt8Value>::ignored()),
    });
    // The order is coarser than equality: compare passes over whether a variable is absolute or
    // relative, so a result of same must not be taken to mean equal.
    const auto absolute = note(true, ch(1), 60, MD::OptionalVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8));
    const auto relative = note(true, ch(1), 60, MD::OptionalVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8Relative));
    EXPECT_EQ(compare(absolute, relative), Ordering::same);
    EXPECT_NE(absolute, relative);
}

TEST(MIDIDescriptorOrder, KindsThenTheirFields) {
    // The kind decides first: a note at pitch 127 still precedes controller 7. Within a kind the
    // number outranks the channel, so controller 7 on channel 16 precedes 8 on channel 1.
    expectStrictlyAscending(std::vector<MD>{
        note(true, anyChannel, 127),
        cc(ch(16), 7),
        cc(ch(1), 8),
        MD::programChange({ch(16), {0}}),
        MD::programChange({ch(1), {1}}),
        MD::startSequence(),
        MD::stopSequence(),
    });
    EXPECT_EQ(compare(MD::startSequence(), MD::startSequence()), Ordering::same);
    auto fixedValue = cc(ch(1), 7);
    auto variableValue = MD::controlChange({ch(1), {7}, MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)});
    EXPECT_EQ(compare(fixedValue, variableValue), Ordering::ascending);
}

TEST(KeyboardOrder, KeyClassLabelModifiersAndKind) {
    using M = KeyboardModifier;
    expectStrictlyAscending(std::vector<KeyboardKey>{
        key({}, CharacterKey(NamedLabel::space)),
        key({}, CharacterKey(NamedLabel::upArrow)),
        key({}, CharacterKey(NamedLabel::downArrow)),
        key({}, CharacterKey(NamedLabel::leftArrow)),
        key({}, CharacterKey(NamedLabel::rightArrow)),
        key({}, alpha("0")),
        key({}, alpha("a")),
        key({}, CharacterKey(*SymbolicLabel::fromRawValue(","))),
        key({}, CharacterKey(*FunctionLabel::fromNumber(1))),
        key({}, CharacterKey(*FunctionLabel::fromNumber(2))),
    });
    // The order fits weights of 1 for command, 2 for shift, 4 for option and 8 for control:
    // command with shift makes 3 and lands between shift and option.
    expectStrictlyAscending(std::vector<KeyboardKey>{
        key({}, alpha("k")),
        key({M::command}, alpha("k")),
        key({M::shift}, alpha("k")),
        key({M::command, M::shift}, alpha("k")),
        key({M::option}, alpha("k")),
        key({M::control}, alpha("k")),
    });
    const auto k = key({M::command}, alpha("k"));
    EXPECT_EQ(compare(KeyboardMessage::keyDown(k), KeyboardMessage::keyUp(k)), Ordering::ascending);
    EXPECT_EQ(compare(KeyboardMessage::keyUp(k), KeyboardMessage::keyUp(k)), Ordering::same);
    // One precomposed character against a letter with a combining accent: different bytes, the
    // same text.
    EXPECT_EQ(compareText("\u00E9", "e\u0301"), Ordering::same);
}
