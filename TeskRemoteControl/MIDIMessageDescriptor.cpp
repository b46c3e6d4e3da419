/*
 * Supplies the byte tests, range checks and hashing behind the trigger patterns, and turns a
 * received message into the pattern that describes it. A value type hands out a shared equality
 * matcher, which a parameter's formValueMatcher copies into a one-byte test. The hash walks the
 * same fields that equality compares, so a field added to a payload has to be added here as well
 * for descriptors that differ only in it to hash apart.
 */
#include "TeskRemoteControl/MIDIMessageDescriptor.h"

#include <array>

#include "TeskRemoteControl/Core/Support.h"

namespace TeskRemoteControl {

namespace {

// One matcher per value type, built on first use and kept until the program ends, so the reference
// returned by matcher() stays valid for callers that hold on to it.
template <typename V>
const MIDIMessageDescriptor::ValueMatcher<V>& equalityMatcher() {
    static const MIDIMessageDescriptor::ValueMatcher<V> matcher{
        [](std::uint8_t byte, const V& value) { return byte == value.value; }};
    return matcher;
}

}  // namespace

MIDIMessageDescriptor::ValueError MIDIMessageDescriptor::ValueError::channelOutOfRange(std::uint8_t value) {
    return {"The given channel " + std::to_string(value) + " is outside the range [1-16]"};
}

Platform::Result<MIDIMessageDescriptor::ChannelValue> MIDIMessageDescriptor::ChannelValue::make(std::uint8_t value) {
    if (auto channel = checked(value)) return *channel;
    return Platform::Error("TeskRemoteControl.ValueError", 1, ValueError::channelOutOfRange(value).description);
}

// Tests both ends of the range: 0 and 17 give nullopt, 1 and 16 pass. make() builds on this and
// adds the error.
std::optional<MIDIMessageDescriptor::ChannelValue> MIDIMessageDescriptor::ChannelValue::checked(std::uint8_t value) {
    if (value < 1 || value > 16) return std::nullopt;
    return ChannelValue{value};
}

const MIDIMessageDescriptor::ValueMatcher<MIDIMessageDescriptor::ChannelValue>&
MIDIMessageDescriptor::ChannelValue::matcher() {
    return equalityMatcher<ChannelValue>();
}
const MIDIMessageDescriptor::ValueMatcher<MIDIMessageDescriptor::PitchValue>& MIDIMessageDescriptor::PitchValue::matcher() {
    return equalityMatcher<PitchValue>();
}
const MIDIMessageDescriptor::ValueMatcher<MIDIMessageDescriptor::UInt8Value>& MIDIMessageDescriptor::UInt8Value::matcher() {
    return equalityMatcher<UInt8Value>();
}

std::function<bool(std::uint8_t)> MIDIMessageDescriptor::PitchValue::formValueMatcher() const {
    // Captures a copy of the number, so the test may outlive this PitchValue.
    return [v = value](std::uint8_t byte) { return byte == v; };
}
std::function<bool(std::uint8_t)> MIDIMessageDescriptor::UInt8Value::formValueMatcher() const {
    return [v = value](std::uint8_t byte) { return byte == v; };
}

std::optional<MIDIMessageDescriptor> MIDIMessageDescriptor::exactDescriptor(const MIDIMessage& message) {
    // channel() adds 1 to a four-bit number, so the result is 1...16 and needs no range check.
    const auto channel = OptionalConstantParameter<ChannelValue>::matches(ChannelValue{message.channel()});
    switch (message.kind()) {
    case MIDIMessage::Kind::noteOff:
    case MIDIMessage::Kind::noteOn: {
        NoteMessage note{channel, PitchValue{message.byte1},
                         OptionalVariableParameter<UInt8Value>::matches(UInt8Value{message.byte2})};
        return message.kind() == MIDIMessage::Kind::noteOn ? noteOn(note) : noteOff(note);
    }
    case MIDIMessage::Kind::controlChange:
        return controlChange(ControlChange{channel, UInt8Value{message.byte1},
                                           RequiredVariableParameter<UInt8Value>::matches(UInt8Value{message.byte2})});
    case MIDIMessage::Kind::programChange: return programChange(ProgramChange{channel, UInt8Value{message.byte1}});
    default: return std::nullopt;
    }
}

std::string_view MIDIMessageDescriptor::caseName() const {
    // Indexed by the numeric value of kind_, so the names must stand in the declaration order of
    // Kind. caseCount sets the array size: with too few names the rest would be empty.
    static constexpr std::array<std::string_view, caseCount> names{"noteOff",       "noteOn",        "controlChange",
                                                                   "programChange", "startSequence", "stopSequence"};
    return names[std::size_t(kind_)];
}

// nullopt means the kind has no channel field; a channel that matches anything comes back as a
// parameter holding Ignored, so callers must test the two cases separately.
std::optional<MIDIMessageDescriptor::OptionalConstantParameter<MIDIMessageDescriptor::ChannelValue>>
MIDIMessageDescriptor::channel() const {
    if (auto n = notePayload()) return n->channel;
    if (auto c = controlChangePayload()) return c->channel;
    if (auto p = programChangePayload()) return p->channel;
    return std::nullopt;
}

namespace {


// Each parameter feeds its case index, then its value or type.
template <typename Variant>
std::size_t hashParameter(const Variant& storage) {
    return std::visit(
        [&](const auto& v) -> std::size_t {
            using V = std::decay_t<decltype(v)>;
            // The index keeps alternatives apart that feed the same number next: in a velocity,
            // fixed value 1 and variable type uint8 both feed 2, but start from 0 and 1.
            std::size_t h = storage.index();
            if constexpr (std::is_same_v<V, MIDIMessageDescriptor::Ty>) return Support::combineHash(h, std::size_t(v) + 1);
            else if constexpr (std::is_same_v<V, MIDIMessageDescriptor::Ignored>) return Support::combineHash(h, 0);
            else return Support::combineHash(h, std::size_t(v.value) + 1);
        },
        storage);
}

}  // namespace

std::size_t hashValue(const MIDIMessageDescriptor& d) {
    // Seeding with the kind separates a note on from a note off with equal payloads, and is all
    // that start and stop contribute.
    std::size_t h = std::size_t(d.kind()) * 0x9e3779b1u;
    if (auto n = d.notePayload()) {
        h = Support::combineHash(h, hashParameter(n->channel.storage));
        h = Support::combineHash(h, n->pitch.value);
        h = Support::combineHash(h, hashParameter(n->velocity.storage));
    } else if (auto c = d.controlChangePayload()) {
        h = Support::combineHash(h, hashParameter(c->channel.storage));
        h = Support::combineHash(h, c->number.value);
        h = Support::combineHash(h, hashParameter(c->value.storage));
    } else if (auto p = d.programChangePayload()) {
        h = Support::combineHash(h, hashParameter(p->channel.storage));
        h = Support::combineHash(h, p->preset.value);
    }
    return h;
}

}  // namespace TeskRemoteControl
