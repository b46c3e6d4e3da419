#include "TeskRemoteControl/Core/Support.h"
#include "TeskRemoteControl/TeskRemoteCommandBuilder.h"

#include "Platform/Assert.h"

namespace TeskRemoteControl {

namespace {

using D = TeskRemoteCommandDescriptor;
using C = TeskRemoteCommand;
using Value = std::optional<MIDIControlValue>;

// A missing control value reads as absolute 0.
MIDIControlValue orZero(Value value) { return value.value_or(MIDIControlValue::absolute(0)); }

// Reads a Boolean parameter. A relative control value has no Boolean reading:
// none, and the command is not built.
std::function<std::optional<bool>(Value)> booleanReader(const D::Parameter<D::Boolean>& parameter) {
    if (auto constant = parameter.constantValue()) return [v = constant->rawValue](Value) { return std::optional(v); };
    PLATFORM_ASSERT(parameter.variableType()->kind == D::Ty::Kind::boolean);
    return [](Value value) { return MIDIControlValueReading::boolean(orZero(value)); };
}

template <typename Command, typename Reader>
TeskRemoteCommandBuilder booleanBuilder(Reader reader) {
    return {[reader = std::move(reader)](Value value) -> std::optional<TeskRemoteCommand> {
        auto flag = reader(value);
        if (!flag) return std::nullopt;
        return TeskRemoteCommand(Command{*flag});
    }};
}

std::function<std::int64_t(Value)> integerReader(std::variant<std::int64_t, D::Ty> parameter) {
    if (auto constant = std::get_if<std::int64_t>(&parameter)) return [v = *constant](Value) { return v; };
    const D::Ty type = std::get<D::Ty>(parameter);
    switch (type.kind) {
    case D::Ty::Kind::integer: return [](Value value) { return MIDIControlValueReading::integer(orZero(value)); };
    case D::Ty::Kind::percentage: return [](Value value) { return MIDIControlValueReading::percentage(orZero(value)); };
    case D::Ty::Kind::integerInRange:
    case D::Ty::Kind::percentageInRange:
        return [range = type.integerRange](Value value) {
            return MIDIControlValueReading::range(orZero(value), range.lowerBound, range.upperBound);
        };
    default: PLATFORM_FATAL("A numeric parameter cannot be read with this variable type");
    }
}

std::function<std::int64_t(Value)> integerReader(const D::Parameter<std::int64_t>& parameter) {
    if (auto constant = parameter.constantValue()) return integerReader(*constant);
    return integerReader(*parameter.variableType());
}

std::function<std::int64_t(Value)> integerReader(const D::Parameter<D::Percentage>& parameter) {
    if (auto constant = parameter.constantValue()) return integerReader(constant->rawValue);
    return integerReader(*parameter.variableType());
}

// Stored and resolved option enumerations list their cases in the same order.
template <typename To, typename From>
To mapped(From value) {
    return To(static_cast<int>(value));
}

template <typename Make>
TeskRemoteCommandBuilder builder(Make make) {
    return {[make = std::move(make)](Value value) { return std::optional(TeskRemoteCommand(make(value))); }};
}

template <typename Command>
TeskRemoteCommandBuilder fixed(Command command) {
    return {[command](Value) { return std::optional(TeskRemoteCommand(command)); }};
}

using Support::Overloaded;

}  // namespace

TeskRemoteCommandBuilder TeskRemoteCommandBuilder::create(const TeskRemoteCommandDescriptor& descriptor) {
    return std::visit(
        Overloaded{
            [](const D::SetPlayback& d) {
                return booleanBuilder<C::SetPlayback>(booleanReader(d.active));
            },
            [](const D::SetFreezer& d) {
                return booleanBuilder<C::SetFreezer>(booleanReader(d.active));
            },
            [](const D::MovePlayheadMilliseconds& d) {
                return builder([r = integerReader(d.delta)](Value v) { return C::MovePlayheadMilliseconds{r(v)}; });
            },
            [](const D::MovePlayheadSeconds& d) {
                return builder([r = integerReader(d.delta)](Value v) { return C::MovePlayheadSeconds{r(v)}; });
            },
            [](const D::MovePlayheadBeats& d) {
                return builder([r = integerReader(d.delta)](Value v) { return C::MovePlayheadBeats{r(v)}; });
            },
            [](const D::MovePlayheadBars& d) {
                return builder([r = integerReader(d.delta)](Value v) { return C::MovePlayheadBars{r(v)}; });
            },
            [](const D::SetSpeed& d) {
                return builder([r = integerReader(d.to)](Value v) { return C::SetSpeed{r(v)}; });
            },
            [](const D::ChangeSpeed& d) {
                return builder([r = integerReader(d.by)](Value v) { return C::ChangeSpeed{r(v)}; });
            },
            [](const D::SetTransposeInterval& d) {
                return builder([r = integerReader(d.to)](Value v) { return C::SetTransposeInterval{r(v)}; });
            },
            [](const D::ChangeTransposeInterval& d) {
                return builder([r = integerReader(d.by)](Value v) { return C::ChangeTransposeInterval{r(v)}; });
            },
            [](const D::SetPitchAdjustment& d) {
                return builder([r = integerReader(d.to)](Value v) { return C::SetPitchAdjustment{r(v)}; });
            },
            [](const D::ChangePitchAdjustment& d) {
                return builder([r = integerReader(d.by)](Value v) { return C::ChangePitchAdjustment{r(v)}; });
            },
            [](const D::SetTranscriptionPlayhead& d) {
                return booleanBuilder<C::SetTranscriptionPlayhead>(booleanReader(d.active));
            },
            [](const D::GoToNextEntry& d) { return fixed(C::GoToNext{mapped<C::NavigableEntry>(d.in)}); },
            [](const D::GoToPreviousEntry& d) { return fixed(C::GoToPrevious{mapped<C::NavigableEntry>(d.in)}); },
            [](const D::GoToSongBoundary& d) { return fixed(C::GoToSongBoundary{d.at}); },
            [](const D::SelectNext& d) { return fixed(C::SelectNext{mapped<C::SelectableEntry>(d.in)}); },
            [](const D::SelectPrevious& d) { return fixed(C::SelectPrevious{mapped<C::SelectableEntry>(d.in)}); },
            [](const D::ClearSelection& d) { return fixed(C::ClearSelection{mapped<C::SelectableEntry>(d.in)}); },
            [](const D::DeleteSelectedEntry& d) {
                return fixed(C::DeleteSelectedEntry{mapped<C::SelectableEntry>(d.in)});
            },
            [](const D::CreateNewEntry& d) {
                return fixed(C::CreateNewEntry{mapped<C::SelectableEntry>(d.in), d.snapTo, d.select});
            },
            [](const D::ResizeRegion& d) {
                return builder([r = integerReader(d.by), d](Value v) {
                    return C::ResizeRegion{d.at, r(v), d.snapTo, d.onCollision};
                });
            },
            [](const D::ShiftRegion& d) {
                return builder([r = integerReader(d.by), d](Value v) {
                    return C::ShiftRegion{r(v), d.snapTo, d.onCollision};
                });
            },
            [](const D::SetVolume& d) {
                return builder([r = integerReader(d.to), of = d.of](Value v) { return C::SetVolume{of, r(v)}; });
            },
            [](const D::ChangeVolume& d) {
                return builder([r = integerReader(d.by), of = d.of](Value v) { return C::ChangeVolume{of, r(v)}; });
            },
            [](const D::MuteVolume& d) { return fixed(C::MuteVolume{d.of}); },
            [](const D::RestoreVolume& d) { return fixed(C::RestoreVolume{d.of}); },
            [](const D::ToggleMute& d) { return fixed(C::ToggleMute{d.of}); },
            [](const D::SetMetronome& d) {
                return booleanBuilder<C::SetMetronomeEnabled>(booleanReader(d.active));
            },
            [](const D::SetMetronomeDownbeats& d) {
                return booleanBuilder<C::SetMetronomeAccentsDownbeat>(booleanReader(d.accented));
            },
            [](const D::SetMetronomeCountIn& d) { return fixed(C::SetCountInAmount{d.to}); },
            [](const D::TogglePlayback&) { return fixed(C::TogglePlayback{}); },
            [](const D::ToggleFreezer&) { return fixed(C::ToggleFreezer{}); },
            [](const D::ResetKey&) { return fixed(C::ResetKey{}); },
            [](const D::ResetPitchAdjustment&) { return fixed(C::ResetPitchAdjustment{}); },
            [](const D::ToggleTranscriptionPlayhead&) { return fixed(C::ToggleTranscriptionPlayhead{}); },
            [](const D::PlaceTranscriptionPlayhead&) { return fixed(C::PlaceTranscriptionPlayhead{}); },
            [](const D::ToggleMetronome&) { return fixed(C::ToggleMetronome{}); },
            [](const D::ToggleMetronomeAccentsDownbeat&) { return fixed(C::ToggleMetronomeAccentsDownbeat{}); },
        },
        descriptor.value);
}

}  // namespace TeskRemoteControl
