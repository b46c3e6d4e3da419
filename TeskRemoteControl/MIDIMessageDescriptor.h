/*
 * Models a MIDI trigger as a kind plus a payload whose fields are either concrete values or small
 * variants saying fixed, variable or ignored. Descriptors are built through the static factories,
 * read back through payload accessors that return null for another kind, and compared and hashed
 * by content. To test messages, a parameter combines its stored value with a value type's matcher
 * into a function on one byte; fixed values are compared, the rest accept anything. The order of
 * the variant alternatives and of the kinds matters beyond the types, since hashing, naming and
 * sorting use it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Error.h"
#include "TeskRemoteControl/MIDIMessage.h"

namespace TeskRemoteControl {

// A trigger pattern over incoming MIDI messages: a kind and, per field, a fixed
// value, any value, or a variable read from the message.
class MIDIMessageDescriptor {
public:
    // How the byte a variable stands for is read. Only uint8 (absolute) and
    // uint8Relative (encoder step) are ever produced; `bool` is a keyword, hence bool_.
    enum class Ty { bool_, uint8, uint8Relative, sint8, uint16, sint16 };

    // The error of building a value outside its range.
    struct ValueError {
        std::string description;
        static ValueError channelOutOfRange(std::uint8_t value);
        friend bool operator==(const ValueError&, const ValueError&) = default;
    };

    // Compares a message byte with a stored value through a std::function, so the rule can differ
    // per value type. Calling it while match is empty throws std::bad_function_call.
    template <typename T>
    struct ValueMatcher {
        std::function<bool(std::uint8_t, const T&)> match;
        bool operator()(std::uint8_t byte, const T& value) const { return match(byte, value); }
    };

    template <typename T>
    struct ValueTransformer {
        std::function<T(std::uint8_t)> transform;
    };

    // A MIDI channel, 1...16.
    struct ChannelValue {
        // Starts at 1 so that a default value is within range. Direct initialisation such as
        // ChannelValue{0} is not checked; make() and checked() do the range test.
        std::uint8_t value = 1;
        static constexpr Ty T = Ty::uint8;
        // A ValueError's text as the error outside 1...16.
        static Platform::Result<ChannelValue> make(std::uint8_t value);
        static std::optional<ChannelValue> checked(std::uint8_t value);
        static const ValueMatcher<ChannelValue>& matcher();
        friend bool operator==(const ChannelValue&, const ChannelValue&) = default;
        friend auto operator<=>(const ChannelValue&, const ChannelValue&) = default;
    };

    // A note number (60 is middle C).
    struct PitchValue {
        std::uint8_t value = 0;
        static constexpr Ty T = Ty::uint8;
        static const ValueMatcher<PitchValue>& matcher();
        std::function<bool(std::uint8_t)> formValueMatcher() const;
        friend bool operator==(const PitchValue&, const PitchValue&) = default;
        friend auto operator<=>(const PitchValue&, const PitchValue&) = default;
    };

    // A data byte: velocity, controller number or value, program number.
    struct UInt8Value {
        std::uint8_t value = 0;
        static constexpr Ty T = Ty::uint8;
        static const ValueMatcher<UInt8Value>& matcher();
        std::function<bool(std::uint8_t)> formValueMatcher() const;
        friend bool operator==(const UInt8Value&, const UInt8Value&) = default;
        friend auto operator<=>(const UInt8Value&, const UInt8Value&) = default;
    };

    // Has no data, so two Ignored values are equal and parameters holding them compare equal too.
    struct Ignored {
        friend bool operator==(const Ignored&, const Ignored&) = default;
    };

    // `matches` a value or `ignored`.
    template <typename V>
    struct OptionalConstantParameter {
        // Index 0 is a fixed value and 1 is ignored. The hash and the sort order read this index,
        // so swapping the alternatives would put ignored channels before fixed ones in lists.
        std::variant<V, Ignored> storage;

        static OptionalConstantParameter matches(V value) { return {value}; }
        static OptionalConstantParameter ignored() { return {Ignored{}}; }
        // Points into storage, so it is valid only while this parameter lives and is not
        // reassigned; null when ignored.
        const V* matchedValue() const { return std::get_if<V>(&storage); }
        bool isIgnored() const { return std::holds_alternative<Ignored>(storage); }

        // Copies both the matcher and the value into the returned function, which can therefore
        // outlive the parameter. With channel 3 stored and the equality matcher, byte 3 passes and
        // 4 fails; when ignored, any byte passes.
        std::function<bool(std::uint8_t)> formValueMatcher(const ValueMatcher<V>& valueMatcher) const {
            if (const V* v = matchedValue())
                return [m = valueMatcher, v = *v](std::uint8_t byte) { return m(byte, v); };
            return [](std::uint8_t) { return true; };
        }
        friend bool operator==(const OptionalConstantParameter&, const OptionalConstantParameter&) = default;
    };

    // `matches` a value, `variable` of a type, or `ignored`.
    template <typename V>
    struct OptionalVariableParameter {
        std::variant<V, Ty, Ignored> storage;

        static OptionalVariableParameter matches(V value) { return {value}; }
        static OptionalVariableParameter variable(Ty type) { return {type}; }
        static OptionalVariableParameter ignored() { return {Ignored{}}; }
        const V* matchedValue() const { return std::get_if<V>(&storage); }
        // nullopt covers both a fixed value and an ignored one; isIgnored() tells them apart.
        std::optional<Ty> variableType() const {
            if (auto t = std::get_if<Ty>(&storage)) return *t;
            return std::nullopt;
        }
        bool isIgnored() const { return std::holds_alternative<Ignored>(storage); }

        // A variable accepts any byte here, just as an ignored parameter does: the test decides
        // only whether a message fits, and the type of the variable has no influence on it.
        std::function<bool(std::uint8_t)> formValueMatcher(const ValueMatcher<V>& valueMatcher) const {
            if (const V* v = matchedValue())
                return [m = valueMatcher, v = *v](std::uint8_t byte) { return m(byte, v); };
            return [](std::uint8_t) { return true; };
        }
        friend bool operator==(const OptionalVariableParameter&, const OptionalVariableParameter&) = default;
    };

    // `matches` a value or `variable` of a type.
    template <typename V>
    struct RequiredVariableParameter {
        // There is no Ignored alternative, so a control change trigger has to state either a fixed
        // value or a variable type.
        std::variant<V, Ty> storage;

        static RequiredVariableParameter matches(V value) { return {value}; }
        static RequiredVariableParameter variable(Ty type) { return {type}; }
        const V* matchedValue() const { return std::get_if<V>(&storage); }
        std::optional<Ty> variableType() const {
            if (auto t = std::get_if<Ty>(&storage)) return *t;
            return std::nullopt;
        }

        std::function<bool(std::uint8_t)> formValueMatcher(const ValueMatcher<V>& valueMatcher) const {
            if (const V* v = matchedValue())
                return [m = valueMatcher, v = *v](std::uint8_t byte) { return m(byte, v); };
            return [](std::uint8_t) { return true; };
        }
        friend bool operator==(const RequiredVariableParameter&, const RequiredVariableParameter&) = default;
    };

    // Shared by note on and note off, which differ only in the descriptor's kind. Pitch is a plain
    // value and so has to be fixed; channel and velocity may be left open.
    struct NoteMessage {
        OptionalConstantParameter<ChannelValue> channel;
        PitchValue pitch;
        OptionalVariableParameter<UInt8Value> velocity;
        friend bool operator==(const NoteMessage&, const NoteMessage&) = default;
    };
    struct ControlChange {
        OptionalConstantParameter<ChannelValue> channel;
        UInt8Value number;
        RequiredVariableParameter<UInt8Value> value;
        friend bool operator==(const ControlChange&, const ControlChange&) = default;
    };
    struct ProgramChange {
        OptionalConstantParameter<ChannelValue> channel;
        UInt8Value preset;
        friend bool operator==(const ProgramChange&, const ProgramChange&) = default;
    };

    // The numeric values index the table in caseName() and seed the hash, so a new kind needs a
    // name at the same position and a higher caseCount.
    enum class Kind { noteOff, noteOn, controlChange, programChange, startSequence, stopSequence };
    static constexpr std::size_t caseCount = 6;

    static MIDIMessageDescriptor noteOff(NoteMessage payload) { return {Kind::noteOff, payload}; }
    static MIDIMessageDescriptor noteOn(NoteMessage payload) { return {Kind::noteOn, payload}; }
    static MIDIMessageDescriptor controlChange(ControlChange payload) { return {Kind::controlChange, payload}; }
    static MIDIMessageDescriptor programChange(ProgramChange payload) { return {Kind::programChange, payload}; }
    // There is no data to match, so monostate fills the payload and the payload accessors return
    // null.
    static MIDIMessageDescriptor startSequence() { return {Kind::startSequence, std::monostate{}}; }
    static MIDIMessageDescriptor stopSequence() { return {Kind::stopSequence, std::monostate{}}; }

    // The descriptor that matches exactly this message; none for kinds that no
    // trigger describes.
    static std::optional<MIDIMessageDescriptor> exactDescriptor(const MIDIMessage& message);

    Kind kind() const { return kind_; }
    std::string_view caseName() const;  // "noteOff", ..., "stopSequence"

    // Case access: the payload when the descriptor is of that kind, otherwise null.
    const NoteMessage* noteOffPayload() const { return kind_ == Kind::noteOff ? std::get_if<NoteMessage>(&payload_) : nullptr; }
    // The kind is tested as well because both note kinds store a NoteMessage; the payload type
    // alone would let a note off through.
    const NoteMessage* noteOnPayload() const { return kind_ == Kind::noteOn ? std::get_if<NoteMessage>(&payload_) : nullptr; }
    const ControlChange* controlChangePayload() const { return std::get_if<ControlChange>(&payload_); }
    const ProgramChange* programChangePayload() const { return std::get_if<ProgramChange>(&payload_); }
    // The note payload of either note kind.
    const NoteMessage* notePayload() const { return std::get_if<NoteMessage>(&payload_); }

    // The channel parameter of the four channel kinds; none for start and stop.
    std::optional<OptionalConstantParameter<ChannelValue>> channel() const;

    friend bool operator==(const MIDIMessageDescriptor&, const MIDIMessageDescriptor&) = default;

private:
    using Payload = std::variant<std::monostate, NoteMessage, ControlChange, ProgramChange>;
    // Private so that kind_ and payload_ agree: the factories pair them, and code that
    // dereferences a payload after checking the kind relies on it.
    MIDIMessageDescriptor(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

std::size_t hashValue(const MIDIMessageDescriptor& descriptor);

}  // namespace TeskRemoteControl

// Lets descriptors be keys in unordered containers. Equal descriptors must give equal hashes, so
// hashValue() must not read anything that operator== ignores.
template <>
struct std::hash<TeskRemoteControl::MIDIMessageDescriptor> {
    std::size_t operator()(const TeskRemoteControl::MIDIMessageDescriptor& d) const noexcept {
        return TeskRemoteControl::hashValue(d);
    }
};
