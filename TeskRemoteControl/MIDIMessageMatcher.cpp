/*
 * Turns a trigger pattern into one predicate on whole messages. The pattern is read once, when the
 * matcher is created: its fields become byte tests that own their values, so the descriptor can be
 * changed or destroyed afterwards.
 */
#include "TeskRemoteControl/MIDIMessageMatcher.h"

namespace TeskRemoteControl {

MIDIMessageMatcher MIDIMessageMatcher::create(const MIDIMessageDescriptor& trigger) {
    using MD = MIDIMessageDescriptor;
    using Kind = MIDIMessage::Kind;
    using ByteTest = std::function<bool(std::uint8_t)>;

    // Kind, then channel, first and second data byte; the first failing test ends it.
    auto threeTests = [](Kind kind, ByteTest channel, ByteTest first, ByteTest second) {
        // Captured by copy, since the tests are parameters of the outer lambda and would be gone
        // when the matcher runs. The kind comes first, so for other kinds the channel and data
        // bytes are not tested.
        return MIDIMessageMatcher{[=](const MIDIMessage& m) {
            return m.kind() == kind && channel(m.channel()) && first(m.byte1) && second(m.byte2);
        }};
    };

    switch (trigger.kind()) {
    case MD::Kind::noteOff:
    case MD::Kind::noteOn: {
        const auto& note = *trigger.notePayload();
        return threeTests(trigger.kind() == MD::Kind::noteOn ? Kind::noteOn : Kind::noteOff,
                          note.channel.formValueMatcher(MD::ChannelValue::matcher()), note.pitch.formValueMatcher(),
                          note.velocity.formValueMatcher(MD::UInt8Value::matcher()));
    }
    case MD::Kind::controlChange: {
        const auto& cc = *trigger.controlChangePayload();
        return threeTests(Kind::controlChange, cc.channel.formValueMatcher(MD::ChannelValue::matcher()),
                          cc.number.formValueMatcher(), cc.value.formValueMatcher(MD::UInt8Value::matcher()));
    }
    case MD::Kind::programChange: {
        const auto& pc = *trigger.programChangePayload();
        // The second data byte means nothing in a program change, so its test accepts any value.
        return threeTests(Kind::programChange, pc.channel.formValueMatcher(MD::ChannelValue::matcher()),
                          pc.preset.formValueMatcher(), [](std::uint8_t) { return true; });
    }
    case MD::Kind::startSequence:
        return {[](const MIDIMessage& m) { return m.kind() == Kind::startSequence; }};
    case MD::Kind::stopSequence:
        return {[](const MIDIMessage& m) { return m.kind() == Kind::stopSequence; }};
    }
    // Reached only if the kind holds a value outside the enumeration; such a trigger matches
    // nothing.
    return {[](const MIDIMessage&) { return false; }};
}

}  // namespace TeskRemoteControl
