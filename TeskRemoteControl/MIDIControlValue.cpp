#include "TeskRemoteControl/MIDIControlValue.h"

#include <cmath>
#include <limits>

#include "Platform/Assert.h"

namespace TeskRemoteControl {

MIDIMessageParameterReader MIDIMessageParameterReader::forDescriptor(const MIDIMessageDescriptor& trigger) {
    using Ty = MIDIMessageDescriptor::Ty;
    auto readerFor = [](MIDIMessage::Kind kind, Ty type) -> MIDIMessageParameterReader {
        bool relative;
        switch (type) {
        case Ty::uint8: relative = false; break;
        case Ty::uint8Relative: relative = true; break;
        default: PLATFORM_FATAL("Unhandled variable type");
        }
        return {[kind, relative](const MIDIMessage& message) -> std::optional<MIDIControlValue> {
            if (message.kind() != kind) return std::nullopt;
            return relative ? MIDIControlValue::relative(message.byte2) : MIDIControlValue::absolute(message.byte2);
        }};
    };
    const MIDIMessageParameterReader none{[](const MIDIMessage&) { return std::optional<MIDIControlValue>(); }};

    switch (trigger.kind()) {
    case MIDIMessageDescriptor::Kind::noteOff:
    case MIDIMessageDescriptor::Kind::noteOn:
        if (auto type = trigger.notePayload()->velocity.variableType()) {
            auto kind = trigger.kind() == MIDIMessageDescriptor::Kind::noteOn ? MIDIMessage::Kind::noteOn
                                                                               : MIDIMessage::Kind::noteOff;
            return readerFor(kind, *type);
        }
        return none;
    case MIDIMessageDescriptor::Kind::controlChange:
        if (auto type = trigger.controlChangePayload()->value.variableType())
            return readerFor(MIDIMessage::Kind::controlChange, *type);
        return none;
    default: return none;
    }
}

namespace MIDIControlValueReading {

namespace {

// The position of the value in the range as a fraction 0...1 (relative values:
// an encoder step of -3...+3 in one of three encodings, anything else a step of 0).
double fraction(MIDIControlValue value) {
    const double b = value.byte;
    if (value.kind == MIDIControlValue::Kind::absolute) return b / 127.0;
    if (value.byte >= 61 && value.byte <= 67) return (b - 61) / 6.0;
    if (value.byte >= 13 && value.byte <= 19) return (b - 13) / 6.0;
    if (value.byte <= 3) return 0.5 + b / 6.0;
    if (value.byte >= 125 && value.byte <= 127) return (b - 125) / 6.0;
    return 0.5;
}

}  // namespace

std::int64_t range(MIDIControlValue value, std::int64_t lo, std::int64_t hi) {
    if (lo > hi) std::swap(lo, hi);
    // The width as an unsigned number never overflows, whatever the ends.
    const std::uint64_t width = std::uint64_t(hi) - std::uint64_t(lo);
    const double f = fraction(value);
    constexpr std::int64_t exact = std::int64_t(1) << 53;  // doubles hold every integer up to here
    if (width <= std::uint64_t(exact) && lo >= -exact && hi <= exact) {
        // Ordinary ranges: double arithmetic in the order of the formula, so that
        // results truncate exactly as it reads.
        const double span = double(width);
        double mapped;
        if (value.kind == MIDIControlValue::Kind::relative && value.byte <= 3)
            mapped = span * 0.5 + ((value.byte / 6.0) * span + double(lo));
        else
            mapped = f * span + double(lo);
        return std::int64_t(std::trunc(mapped));
    }
    // Huge ranges: the offset from lo in extended precision, kept inside the
    // range so that the conversion back stays defined.
    long double offset = std::trunc(static_cast<long double>(f) * static_cast<long double>(width));
    if (offset < 0) offset = 0;
    if (offset >= static_cast<long double>(width)) return hi;
    return std::int64_t(std::uint64_t(lo) + std::uint64_t(offset));
}

std::int64_t percentage(MIDIControlValue value) { return range(value, 0, 100); }
std::int64_t integer(MIDIControlValue value) { return range(value, 0, 127); }

std::optional<bool> boolean(MIDIControlValue value) {
    if (value.kind != MIDIControlValue::Kind::absolute) return std::nullopt;
    return (value.byte & 0xC0) != 0;
}

}  // namespace MIDIControlValueReading

}  // namespace TeskRemoteControl
