/*
 * Reads and writes MIDI triggers from one table, messageKinds(), whose entries each offer parse,
 * accepts and print. Descriptor::parse takes the first entry that reads the text, and
 * Descriptor::print uses the entry that accepts the descriptor. MessageKind walks its labelled
 * elements and leaves each value to the parseValue or printValue overload for its type. While a
 * list is read, anyPresent tells whether a comma is due, and the hard flag separates a number that
 * is out of range from a parameter that was simply left out. A kind that fails to read resets the
 * scanner, so the next starts at the same position.
 */
#include "TeskRemoteControl/TextFormat/MIDIMessageGrammar.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "TeskRemoteControl/TextFormat/MIDINoteNames.h"

namespace TeskRemoteControl::MIDIMessageParsers {

namespace {

using TextFormat::Scanner;
using TextFormat::WhitespaceConfiguration;
using M = MIDIMessageDescriptor;
using Channel = M::OptionalConstantParameter<M::ChannelValue>;
using Velocity = M::OptionalVariableParameter<M::UInt8Value>;
using ControllerValue = M::RequiredVariableParameter<M::UInt8Value>;

// The two variable keywords; the longer is tried first because the other is its prefix.
constexpr std::array<std::pair<M::Ty, std::string_view>, 2> variableKeywords{
    {{M::Ty::uint8Relative, "$value{relative}"}, {M::Ty::uint8, "$value"}}};

// Parameters that may be left out, and what they then are.
template <typename V>
constexpr bool isIgnorable = std::is_same_v<V, Channel> || std::is_same_v<V, Velocity>;

// Parsing fills in this value for a left-out parameter, and printing leaves out a parameter equal
// to it, which keeps the two directions in step.
template <typename V>
V ignoredValue() {
    return V::ignored();
}

// A number as an error quotes it: one longer than any 64-bit number is cut.
std::string quotedNumber(std::string_view written) {
    // A number of 22 characters is quoted whole; one of 30 becomes its first 20 characters and an
    // ellipsis.
    constexpr std::size_t longest = 24, kept = 20;
    if (written.size() <= longest) return std::string(written);
    return std::string(written.substr(0, kept)) + "\u2026";
}

// An integer read as a data byte (0...255). `hard` is set when a number is
// there but does not fit, also one beyond 64 bits, which the caller may not
// treat as a left-out or missing value: the failure says what is out of range.
std::optional<std::uint8_t> parseByte(Scanner& scanner, bool& hard, std::string_view what) {
    const std::size_t start = scanner.position();
    const auto failuresBefore = scanner.saveFailures();
    const auto number = scanner.integer();
    std::string written;
    if (number) {
        if (*number >= 0 && *number <= 255) return static_cast<std::uint8_t>(*number);
        written = std::to_string(*number);
    } else {
        // Without a value there is either no number or one too long for 64 bits. Counting the
        // digits tells them apart: "abc" has none, while "99999999999999999999" has 20 and goes on
        // to the range error.
        const std::string_view rest = scanner.rest();
        const std::size_t sign = !rest.empty() && (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
        std::size_t end = sign;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
        if (end == sign) return std::nullopt;  // no number at all; the scanner said what it expected
        // Takes back what integer() recorded, so that the range message below stands in its place.
        scanner.restoreFailures(failuresBefore);
        scanner.reset(start + end);
        written = quotedNumber(rest.substr(0, end));
    }
    // For "velocity: 300" this gives "The velocity 300 is outside the range [0-255]", and the flag
    // stops parseElement from treating the velocity as left out.
    hard = true;
    scanner.fail(start, "The " + std::string(what) + " " + written + " is outside the range [0-255]");
    return std::nullopt;
}

// The parseValue overloads share one signature, and the type_identity tag selects among them,
// since they differ only in what they return. An overload for a new value type must stand above
// MessageKind, whose template code finds these functions by ordinary lookup at its definition.
std::optional<Channel> parseValue(Scanner& scanner, std::type_identity<Channel>, bool&, std::string_view) {
    const std::size_t start = scanner.position();
    bool outOfByteRange = false;
    const auto byte = parseByte(scanner, outOfByteRange, "channel");
    if (!byte) return std::nullopt;
    // A byte is not yet a channel: 17 passes parseByte and is refused here, with the failure
    // placed at the number.
    auto channel = M::ChannelValue::make(*byte);
    if (!channel) {
        scanner.fail(start, channel.error().localizedDescription);
        return std::nullopt;
    }
    return Channel::matches(*channel);
}

// The hard flag is not touched, so a pitch that cannot be read ends in parseElement as a missing
// required parameter.
std::optional<M::PitchValue> parseValue(Scanner& scanner, std::type_identity<M::PitchValue>, bool&, std::string_view) {
    const auto note = Note{}.parse(scanner);
    if (!note) return std::nullopt;
    return M::PitchValue{static_cast<std::uint8_t>(*note)};
}

std::optional<M::UInt8Value> parseValue(Scanner& scanner, std::type_identity<M::UInt8Value>, bool& hard,
                                        std::string_view label) {
    const auto byte = parseByte(scanner, hard, label);
    if (!byte) return std::nullopt;
    return M::UInt8Value{*byte};
}

// Velocity and controller value are written alike, as a keyword or a byte. The keywords are tested
// first, and only text that starts with neither goes to parseByte.
template <typename V>
    requires(std::is_same_v<V, Velocity> || std::is_same_v<V, ControllerValue>)
std::optional<V> parseValue(Scanner& scanner, std::type_identity<V>, bool& hard, std::string_view label) {
    for (const auto& [type, keyword] : variableKeywords)
        if (scanner.startsWith(keyword)) {
            scanner.literal(keyword);
            return V::variable(type);
        }
    const auto byte = parseByte(scanner, hard, label);
    if (!byte) {
        // The keywords are offered as an alternative only when there was no number; after a number
        // out of range the range message is the useful one.
        if (!hard) scanner.expected("\"$value\" or \"$value{relative}\"");
        return std::nullopt;
    }
    return V::matches(M::UInt8Value{*byte});
}

// The variable type has to appear in variableKeywords. Other types end in the error, with nothing
// appended.
Platform::Status printVariable(M::Ty type, std::string& out) {
    for (const auto& [keywordType, keyword] : variableKeywords)
        if (keywordType == type) {
            out += keyword;
            return {};
        }
    return TextFormat::printError("only the variables $value and $value{relative} can be saved");
}

Platform::Status printValue(const Channel& channel, std::string& out) {
    // matchedValue() is dereferenced unchecked, which relies on MessageKind::print having skipped
    // an ignored channel before it calls this. The range is tested on printing too, so channel 17
    // gives an error and not text that parsing would refuse.
    const auto value = channel.matchedValue()->value;
    if (!M::ChannelValue::checked(value))
        return TextFormat::printError(M::ValueError::channelOutOfRange(value).description);
    out += std::to_string(value);
    return {};
}

Platform::Status printValue(const M::PitchValue& pitch, std::string& out) {
    return Note{}.print(pitch.value, out);
}

Platform::Status printValue(const M::UInt8Value& byte, std::string& out) {
    out += std::to_string(byte.value);
    return {};
}

// Holds for a parameter that is either a byte or a variable. An ignored velocity is neither, and
// MessageKind::print skips it before it gets here.
template <typename V>
    requires(std::is_same_v<V, Velocity> || std::is_same_v<V, ControllerValue>)
Platform::Status printValue(const V& parameter, std::string& out) {
    if (const auto* byte = parameter.matchedValue()) return printValue(*byte, out);
    return printVariable(*parameter.variableType(), out);
}

// One labelled parameter: label ":" a space or tab, then the value.
template <typename Payload, typename V>
struct Element {
    using Value = V;
    std::string_view label;
    // Used by print to fetch the value from the payload. Parsing does not use it and fills the
    // payload by position.
    V Payload::*member;
};

// Deduces the payload and value types from the member pointer, so the table of kinds need not
// spell them out.
template <typename Payload, typename V>
constexpr Element<Payload, V> element(std::string_view label, V Payload::*member) {
    return {label, member};
}

// A message kind with a parameter list.
template <typename Payload, typename... Elements>
struct MessageKind {
    std::string_view word;
    // embed wraps a payload into a descriptor. extract goes the other way and gives null for a
    // descriptor of another kind, which is what accepts and print test.
    M (*embed)(Payload);
    const Payload* (M::*extract)() const;
    std::tuple<Elements...> elements;

    // Parameters in their fixed order. One that follows a present one needs ","
    // and whitespace first. A parameter that fails is left out when it may be
    // (what it consumed stays consumed), otherwise the list fails.
    std::optional<M> parse(Scanner& scanner) const {
        const std::size_t start = scanner.position();
        if (!(scanner.literal(word) && scanner.literal("(") && scanner.whitespace(WhitespaceConfiguration::all, 0)))
            return scanner.reset(start), std::nullopt;
        // Each slot stays empty until its element has been read or given its ignored value.
        std::tuple<std::optional<typename Elements::Value>...> values;
        bool anyPresent = false;
        // The fold over && runs from left to right and stops at the first element that fails, so
        // parameters are read in table order.
        const bool listRead = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (parseElement(std::get<I>(elements), scanner, anyPresent, std::get<I>(values)) && ...);
        }(std::index_sequence_for<Elements...>{});
        if (!(listRead && scanner.whitespace(WhitespaceConfiguration::all, 0) && scanner.literal(")")))
            return scanner.reset(start), std::nullopt;
        // Every slot is filled here, because a failed element has already returned above. The
        // payload is built by position, so the elements of a kind must be listed in the order of
        // the payload's fields; swapping two of the same type would compile and exchange their
        // values.
        return embed(std::apply([](auto&... value) { return Payload{std::move(*value)...}; }, values));
    }

    template <typename V>
    static bool parseElement(const Element<Payload, V>& element, Scanner& scanner, bool& anyPresent,
                             std::optional<V>& value) {
        const auto failuresBefore = scanner.saveFailures();
        bool hard = false;
        // The steps run left to right and stop at the first that fails. The comma and its
        // whitespace are asked for only after a parameter that was present; the value must follow
        // its colon on the same line.
        const bool read = (!anyPresent || (scanner.literal(",") && scanner.whitespace(WhitespaceConfiguration::all, 1))) &&
                          scanner.literal(element.label) && scanner.literal(":") &&
                          scanner.whitespace(WhitespaceConfiguration::horizontal, 1) &&
                          (value = parseValue(scanner, std::type_identity<V>{}, hard, element.label)).has_value();
        if (read) {
            // Not set for a left-out parameter. In "noteOn(pitch: C4)" the channel is ignored and
            // the flag stays false, so pitch may come first without a comma.
            anyPresent = true;
            return true;
        }
        if (hard) return false;  // a number that is there is never taken as left out or as missing
        // A left-out parameter is no error, and a required one gets its own message below, so the
        // failures of this attempt are dropped in both cases.
        scanner.restoreFailures(failuresBefore);
        if constexpr (isIgnorable<V>) {
            value = ignoredValue<V>();
            return true;
        } else {
            scanner.fail(scanner.position(), requiredParameterMessage);
            return false;
        }
    }

    bool accepts(const M& descriptor) const { return (descriptor.*extract)() != nullptr; }

    Platform::Status print(const M& descriptor, std::string& out) const {
        const Payload* payload = (descriptor.*extract)();
        if (!payload) return TextFormat::printError("not a " + std::string(word) + " message");
        // Collected apart from out, so an error in a later parameter leaves the caller's text as
        // it was.
        std::string text(word);
        text += "(";
        bool anyPrinted = false;
        Platform::Status status;
        std::apply(
            [&](const auto&... elements) {
                (
                    [&] {
                        // A fold expression cannot be broken out of, so after an error the
                        // remaining elements return at once and the first error is kept.
                        if (!status) return;
                        const auto& value = (*payload).*(elements.member);
                        using V = std::decay_t<decltype(value)>;
                        // An ignored parameter leaves no label and no comma: a note with ignored
                        // channel and velocity prints as "noteOn(pitch: C4)".
                        if constexpr (isIgnorable<V>)
                            if (value == ignoredValue<V>()) return;
                        // exchange returns the old flag, so the separator goes before each printed
                        // parameter but the first, even when the channel was skipped.
                        if (std::exchange(anyPrinted, true)) text += ", ";
                        text += elements.label;
                        text += ": ";
                        status = printValue(value, text);
                        // Adds the kind and label to the reason, so that the message tells which
                        // parameter of which trigger could not be saved.
                        if (!status)
                            status = TextFormat::printError("Cannot save the trigger " + std::string(word) + ", \"" +
                                                            std::string(elements.label) +
                                                            "\": " + status.error().localizedDescription);
                    }(),
                    ...);
            },
            elements);
        if (!status) return status;
        out += text + ")";
        return {};
    }
};

// Lets the compiler deduce the payload and element types from the arguments. The embed and extract
// pointers must belong to the same message kind, or accepts would pick a different kind from the
// one parse builds.
template <typename Payload, typename... Elements>
constexpr MessageKind<Payload, Elements...> messageKind(std::string_view word, M (*embed)(Payload),
                                                        const Payload* (M::*extract)() const, Elements... elements) {
    return {word, embed, extract, {elements...}};
}

// startSequence() and stopSequence(): whitespace only between the parentheses.
struct SequenceKind {
    // There is no payload to test, so kind identifies the descriptor and make builds it. parse,
    // accepts and print have the same form as in MessageKind, which lets both types sit in one
    // tuple.
    std::string_view word;
    M::Kind kind;
    M (*make)();

    std::optional<M> parse(Scanner& scanner) const {
        const std::size_t start = scanner.position();
        if (scanner.literal(word) && scanner.literal("(") && scanner.whitespace(WhitespaceConfiguration::all, 0) &&
            scanner.literal(")"))
            return make();
        scanner.reset(start);
        return std::nullopt;
    }

    bool accepts(const M& descriptor) const { return descriptor.kind() == kind; }

    Platform::Status print(const M& descriptor, std::string& out) const {
        if (descriptor.kind() != kind) return TextFormat::printError("not a " + std::string(word) + " message");
        out += std::string(word) + "()";
        return {};
    }
};

// The trigger kinds in the order they are tried.
const auto& messageKinds() {
    // Built once, on the first call, and shared afterwards by parsing and printing. No word here
    // is the beginning of another, so the order does not change which kind matches. A new kind
    // needs an entry here to be read or printed.
    static const auto kinds = std::make_tuple(
        messageKind("noteOn", &M::noteOn, &M::noteOnPayload, element("channel", &M::NoteMessage::channel),
                    element("pitch", &M::NoteMessage::pitch), element("velocity", &M::NoteMessage::velocity)),
        messageKind("noteOff", &M::noteOff, &M::noteOffPayload, element("channel", &M::NoteMessage::channel),
                    element("pitch", &M::NoteMessage::pitch), element("velocity", &M::NoteMessage::velocity)),
        messageKind("controlChange", &M::controlChange, &M::controlChangePayload,
                    element("channel", &M::ControlChange::channel), element("number", &M::ControlChange::number),
                    element("value", &M::ControlChange::value)),
        messageKind("programChange", &M::programChange, &M::programChangePayload,
                    element("channel", &M::ProgramChange::channel), element("preset", &M::ProgramChange::preset)),
        SequenceKind{"startSequence", M::Kind::startSequence, &M::startSequence},
        SequenceKind{"stopSequence", M::Kind::stopSequence, &M::stopSequence});
    return kinds;
}

}  // namespace

std::optional<MIDIMessageDescriptor> Descriptor::parse(Scanner& scanner) const {
    std::optional<MIDIMessageDescriptor> result;
    // Once a result is there, the || skips the remaining kinds. Without a match the result stays
    // empty.
    std::apply([&](const auto&... kinds) { ((result || (result = kinds.parse(scanner))), ...); }, messageKinds());
    return result;
}

Platform::Status Descriptor::print(const MIDIMessageDescriptor& descriptor, std::string& out) const {
    // Exactly one kind accepts a descriptor.
    Platform::Status status = TextFormat::printError("unknown MIDI message kind");
    // The error set above remains only if no kind accepts the descriptor; otherwise the status of
    // the accepting kind's print replaces it.
    std::apply(
        [&](const auto&... kinds) { ((kinds.accepts(descriptor) ? void(status = kinds.print(descriptor, out)) : void()), ...); },
        messageKinds());
    return status;
}

}  // namespace TeskRemoteControl::MIDIMessageParsers

namespace TeskRemoteControl {

// Starts from an empty string and returns either the complete text or the error, never a partly
// printed trigger.
Platform::Result<std::string> printMIDIMessageDescriptor(const MIDIMessageDescriptor& descriptor) {
    std::string text;
    if (auto status = MIDIMessageParsers::Descriptor{}.print(descriptor, text); !status) return status.error();
    return text;
}

}  // namespace TeskRemoteControl
