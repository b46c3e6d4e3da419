#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "TeskRemoteControl/OptionEnum.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"

namespace TeskRemoteControl {

template <typename T>
struct ClosedRange {
    T lowerBound;
    T upperBound;
    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

// The stored, unresolved form of a remote command. Numeric and on/off arguments
// are parameters that are either constant or read from the trigger's control
// value when the binding fires; option arguments are always constant. A plain
// value: nothing is validated here (the text format and editors keep limits).
struct TeskRemoteCommandDescriptor {
    // How a variable parameter is read from the control value.
    struct Ty {
        enum class Kind { percentageInRange, integerInRange, floatingPointInRange, percentage, integer, floatingPoint, boolean };
        Kind kind = Kind::integer;
        ClosedRange<std::int64_t> integerRange{0, 0};  // percentageInRange and integerInRange
        ClosedRange<double> floatingPointRange{0, 0};  // floatingPointInRange

        static Ty percentageInRange(ClosedRange<std::int64_t> range) { return {Kind::percentageInRange, range, {0, 0}}; }
        static Ty integerInRange(ClosedRange<std::int64_t> range) { return {Kind::integerInRange, range, {0, 0}}; }
        static Ty floatingPointInRange(ClosedRange<double> range) { return {Kind::floatingPointInRange, {0, 0}, range}; }
        static Ty percentage() { return {Kind::percentage, {0, 0}, {0, 0}}; }
        static Ty integer() { return {Kind::integer, {0, 0}, {0, 0}}; }
        static Ty floatingPoint() { return {Kind::floatingPoint, {0, 0}, {0, 0}}; }
        static Ty boolean() { return {Kind::boolean, {0, 0}, {0, 0}}; }

        friend bool operator==(const Ty& a, const Ty& b) {
            if (a.kind != b.kind) return false;
            switch (a.kind) {
            case Kind::percentageInRange:
            case Kind::integerInRange: return a.integerRange == b.integerRange;
            case Kind::floatingPointInRange: return a.floatingPointRange == b.floatingPointRange;
            default: return true;
            }
        }
    };

    struct Boolean {
        bool rawValue = false;
        friend bool operator==(const Boolean&, const Boolean&) = default;
    };
    struct Percentage {
        std::int64_t rawValue = 0;  // whole percent, not limited to 0...100
        friend bool operator==(const Percentage&, const Percentage&) = default;
    };

    template <typename T>
    struct Parameter {
        std::variant<T, Ty> storage;

        static Parameter constant(T value) { return {std::variant<T, Ty>(std::in_place_index<0>, std::move(value))}; }
        static Parameter variable(Ty type) { return {std::variant<T, Ty>(std::in_place_index<1>, type)}; }

        bool isConstant() const { return storage.index() == 0; }
        const T* constantValue() const { return std::get_if<0>(&storage); }
        const Ty* variableType() const { return std::get_if<1>(&storage); }

        friend bool operator==(const Parameter&, const Parameter&) = default;
    };

    // Stored names are plural where the resolved command's are singular.
    enum class NavigableEntry { bars, beats, markers, chords, regionStarts, regionBoundaries };
    enum class SelectableEntry { markers, regions, chords };
    using NavigableBoundary = TeskRemoteCommand::NavigableBoundary;
    using SnapGrid = TeskRemoteCommand::SnapGrid;
    using RegionBoundary = TeskRemoteCommand::RegionBoundary;
    using RegionNeighborCollisionRule = TeskRemoteCommand::RegionNeighborCollisionRule;
    using VolumeControllable = TeskRemoteCommand::VolumeControllable;
    using CountInAmount = TeskRemoteCommand::CountInAmount;
    using TransposeAmount = TeskRemoteCommand::TransposeAmount;

#define TESK_DESCRIPTOR_EQ(Name) friend bool operator==(const Name&, const Name&) = default
    struct SetPlayback { Parameter<Boolean> active; TESK_DESCRIPTOR_EQ(SetPlayback); };
    struct TogglePlayback { TESK_DESCRIPTOR_EQ(TogglePlayback); };
    struct SetFreezer { Parameter<Boolean> active; TESK_DESCRIPTOR_EQ(SetFreezer); };
    struct ToggleFreezer { TESK_DESCRIPTOR_EQ(ToggleFreezer); };
    struct MovePlayheadMilliseconds { Parameter<std::int64_t> delta; TESK_DESCRIPTOR_EQ(MovePlayheadMilliseconds); };
    struct MovePlayheadSeconds { Parameter<std::int64_t> delta; TESK_DESCRIPTOR_EQ(MovePlayheadSeconds); };
    struct MovePlayheadBeats { Parameter<std::int64_t> delta; TESK_DESCRIPTOR_EQ(MovePlayheadBeats); };
    struct MovePlayheadBars { Parameter<std::int64_t> delta; TESK_DESCRIPTOR_EQ(MovePlayheadBars); };
    struct SetSpeed { Parameter<Percentage> to; TESK_DESCRIPTOR_EQ(SetSpeed); };
    struct ChangeSpeed { Parameter<Percentage> by; TESK_DESCRIPTOR_EQ(ChangeSpeed); };
    struct SetTransposeInterval { Parameter<std::int64_t> to; TESK_DESCRIPTOR_EQ(SetTransposeInterval); };
    struct ChangeTransposeInterval { Parameter<std::int64_t> by; TESK_DESCRIPTOR_EQ(ChangeTransposeInterval); };
    struct ResetKey { TESK_DESCRIPTOR_EQ(ResetKey); };
    struct SetPitchAdjustment { Parameter<std::int64_t> to; TESK_DESCRIPTOR_EQ(SetPitchAdjustment); };
    struct ChangePitchAdjustment { Parameter<std::int64_t> by; TESK_DESCRIPTOR_EQ(ChangePitchAdjustment); };
    struct ResetPitchAdjustment { TESK_DESCRIPTOR_EQ(ResetPitchAdjustment); };
    struct SetTranscriptionPlayhead { Parameter<Boolean> active; TESK_DESCRIPTOR_EQ(SetTranscriptionPlayhead); };
    struct ToggleTranscriptionPlayhead { TESK_DESCRIPTOR_EQ(ToggleTranscriptionPlayhead); };
    struct PlaceTranscriptionPlayhead { TESK_DESCRIPTOR_EQ(PlaceTranscriptionPlayhead); };
    struct GoToNextEntry { NavigableEntry in; TESK_DESCRIPTOR_EQ(GoToNextEntry); };
    struct GoToPreviousEntry { NavigableEntry in; TESK_DESCRIPTOR_EQ(GoToPreviousEntry); };
    struct GoToSongBoundary { NavigableBoundary at; TESK_DESCRIPTOR_EQ(GoToSongBoundary); };
    struct SelectNext { SelectableEntry in; TESK_DESCRIPTOR_EQ(SelectNext); };
    struct SelectPrevious { SelectableEntry in; TESK_DESCRIPTOR_EQ(SelectPrevious); };
    struct ClearSelection { SelectableEntry in; TESK_DESCRIPTOR_EQ(ClearSelection); };
    struct DeleteSelectedEntry { SelectableEntry in; TESK_DESCRIPTOR_EQ(DeleteSelectedEntry); };
    struct CreateNewEntry { SelectableEntry in; SnapGrid snapTo; bool select; TESK_DESCRIPTOR_EQ(CreateNewEntry); };
    struct ResizeRegion {
        RegionBoundary at;
        Parameter<std::int64_t> by;
        SnapGrid snapTo;
        RegionNeighborCollisionRule onCollision;
        TESK_DESCRIPTOR_EQ(ResizeRegion);
    };
    struct ShiftRegion {
        Parameter<std::int64_t> by;
        SnapGrid snapTo;
        RegionNeighborCollisionRule onCollision;
        TESK_DESCRIPTOR_EQ(ShiftRegion);
    };
    struct SetVolume { VolumeControllable of; Parameter<Percentage> to; TESK_DESCRIPTOR_EQ(SetVolume); };
    struct ChangeVolume { VolumeControllable of; Parameter<Percentage> by; TESK_DESCRIPTOR_EQ(ChangeVolume); };
    struct MuteVolume { VolumeControllable of; TESK_DESCRIPTOR_EQ(MuteVolume); };
    struct RestoreVolume { VolumeControllable of; TESK_DESCRIPTOR_EQ(RestoreVolume); };
    struct ToggleMute { VolumeControllable of; TESK_DESCRIPTOR_EQ(ToggleMute); };
    struct ToggleMetronome { TESK_DESCRIPTOR_EQ(ToggleMetronome); };
    struct SetMetronome { Parameter<Boolean> active; TESK_DESCRIPTOR_EQ(SetMetronome); };
    struct ToggleMetronomeAccentsDownbeat { TESK_DESCRIPTOR_EQ(ToggleMetronomeAccentsDownbeat); };
    struct SetMetronomeDownbeats { Parameter<Boolean> accented; TESK_DESCRIPTOR_EQ(SetMetronomeDownbeats); };
    struct SetMetronomeCountIn { CountInAmount to; TESK_DESCRIPTOR_EQ(SetMetronomeCountIn); };
#undef TESK_DESCRIPTOR_EQ

    // The cases in declaration order; the variant index is the case's position.
    using Case = std::variant<SetPlayback, TogglePlayback, SetFreezer, ToggleFreezer, MovePlayheadMilliseconds,
                              MovePlayheadSeconds, MovePlayheadBeats, MovePlayheadBars, SetSpeed, ChangeSpeed,
                              SetTransposeInterval, ChangeTransposeInterval, ResetKey, SetPitchAdjustment,
                              ChangePitchAdjustment, ResetPitchAdjustment, SetTranscriptionPlayhead,
                              ToggleTranscriptionPlayhead, PlaceTranscriptionPlayhead, GoToNextEntry, GoToPreviousEntry,
                              GoToSongBoundary, SelectNext, SelectPrevious, ClearSelection, DeleteSelectedEntry,
                              CreateNewEntry, ResizeRegion, ShiftRegion, SetVolume, ChangeVolume, MuteVolume,
                              RestoreVolume, ToggleMute, ToggleMetronome, SetMetronome, ToggleMetronomeAccentsDownbeat,
                              SetMetronomeDownbeats, SetMetronomeCountIn>;
    static constexpr std::size_t caseCount = std::variant_size_v<Case>;

    // Case names in declaration order ("setPlayback", ..., "setMetronomeCountIn").
    static const std::array<std::string_view, caseCount>& caseNames();

    Case value;

    // Embed: a descriptor of the payload's case.
    template <typename C>
        requires std::is_constructible_v<Case, C>
    TeskRemoteCommandDescriptor(C c) : value(std::move(c)) {}

    // Extract: the payload when the descriptor is of that case, otherwise null.
    template <typename C>
    const C* as() const { return std::get_if<C>(&value); }
    template <typename C>
    C* as() { return std::get_if<C>(&value); }
    template <typename C>
    bool is() const { return std::holds_alternative<C>(value); }

    // The position of the descriptor's own case in declaration order, and its name.
    std::size_t caseIndex() const { return value.index(); }
    std::string_view caseName() const { return caseNames()[value.index()]; }

    friend bool operator==(const TeskRemoteCommandDescriptor&, const TeskRemoteCommandDescriptor&) = default;
};

template <>
struct OptionEnumCases<TeskRemoteCommandDescriptor::NavigableEntry> {
    using E = TeskRemoteCommandDescriptor::NavigableEntry;
    static constexpr std::array<std::pair<E, std::string_view>, 6> cases{{{E::bars, "bars"},
                                                                          {E::beats, "beats"},
                                                                          {E::markers, "markers"},
                                                                          {E::chords, "chords"},
                                                                          {E::regionStarts, "regionStarts"},
                                                                          {E::regionBoundaries, "regionBoundaries"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommandDescriptor::SelectableEntry> {
    using E = TeskRemoteCommandDescriptor::SelectableEntry;
    static constexpr std::array<std::pair<E, std::string_view>, 3> cases{
        {{E::markers, "markers"}, {E::regions, "regions"}, {E::chords, "chords"}}};
};

}  // namespace TeskRemoteControl
