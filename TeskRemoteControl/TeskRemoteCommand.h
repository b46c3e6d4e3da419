#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "TeskRemoteControl/OptionEnum.h"

namespace TeskRemoteControl {

// A resolved remote command: what a binding produces when its trigger fires and
// what the host application carries out. A plain value; every parameter is
// concrete.
struct TeskRemoteCommand {
    enum class TransposeAmount { semitone, octave };
    enum class NavigableEntry { bar, beat, marker, chord, regionStart, regionBoundary };
    enum class NavigableBoundary { beginning, end };
    enum class SelectableEntry { marker, region, chord };
    enum class SnapGrid { none, beat, bar };
    enum class RegionBoundary { start, end };
    enum class RegionNeighborCollisionRule { doNotMove, clipToNeighbor, deleteNeighbor };
    enum class VolumeControllable { all, song, notesAndChords, metronome };
    enum class CountInAmount { off, oneBar, twoBars, fourBars };

    // One structure per case, in declaration order.
    struct SetPlayback { bool active; friend bool operator==(const SetPlayback&, const SetPlayback&) = default; };
    struct SetFreezer { bool active; friend bool operator==(const SetFreezer&, const SetFreezer&) = default; };
    struct MovePlayheadMilliseconds { std::int64_t delta; friend bool operator==(const MovePlayheadMilliseconds&, const MovePlayheadMilliseconds&) = default; };
    struct MovePlayheadSeconds { std::int64_t delta; friend bool operator==(const MovePlayheadSeconds&, const MovePlayheadSeconds&) = default; };
    struct MovePlayheadBeats { std::int64_t delta; friend bool operator==(const MovePlayheadBeats&, const MovePlayheadBeats&) = default; };
    struct MovePlayheadBars { std::int64_t delta; friend bool operator==(const MovePlayheadBars&, const MovePlayheadBars&) = default; };
    struct SetTranscriptionPlayhead { bool active; friend bool operator==(const SetTranscriptionPlayhead&, const SetTranscriptionPlayhead&) = default; };
    struct SetSpeed { std::int64_t percent; friend bool operator==(const SetSpeed&, const SetSpeed&) = default; };
    struct ChangeSpeed { std::int64_t byPercent; friend bool operator==(const ChangeSpeed&, const ChangeSpeed&) = default; };
    struct SetTransposeInterval { std::int64_t to; friend bool operator==(const SetTransposeInterval&, const SetTransposeInterval&) = default; };
    struct ChangeTransposeInterval { std::int64_t by; friend bool operator==(const ChangeTransposeInterval&, const ChangeTransposeInterval&) = default; };
    struct SetPitchAdjustment { std::int64_t to; friend bool operator==(const SetPitchAdjustment&, const SetPitchAdjustment&) = default; };
    struct ChangePitchAdjustment { std::int64_t by; friend bool operator==(const ChangePitchAdjustment&, const ChangePitchAdjustment&) = default; };
    struct GoToNext { NavigableEntry entry; friend bool operator==(const GoToNext&, const GoToNext&) = default; };
    struct GoToPrevious { NavigableEntry entry; friend bool operator==(const GoToPrevious&, const GoToPrevious&) = default; };
    struct GoToSongBoundary { NavigableBoundary boundary; friend bool operator==(const GoToSongBoundary&, const GoToSongBoundary&) = default; };
    struct SelectNext { SelectableEntry entry; friend bool operator==(const SelectNext&, const SelectNext&) = default; };
    struct SelectPrevious { SelectableEntry entry; friend bool operator==(const SelectPrevious&, const SelectPrevious&) = default; };
    struct ClearSelection { SelectableEntry entry; friend bool operator==(const ClearSelection&, const ClearSelection&) = default; };
    struct DeleteSelectedEntry { SelectableEntry entry; friend bool operator==(const DeleteSelectedEntry&, const DeleteSelectedEntry&) = default; };
    struct CreateNewEntry {
        SelectableEntry entry;
        SnapGrid snapGrid;
        bool selected;
        friend bool operator==(const CreateNewEntry&, const CreateNewEntry&) = default;
    };
    struct ResizeRegion {
        RegionBoundary boundary;
        std::int64_t amount;
        SnapGrid snapGrid;
        RegionNeighborCollisionRule collisionRule;
        friend bool operator==(const ResizeRegion&, const ResizeRegion&) = default;
    };
    struct ShiftRegion {
        std::int64_t amount;
        SnapGrid snapGrid;
        RegionNeighborCollisionRule collisionRule;
        friend bool operator==(const ShiftRegion&, const ShiftRegion&) = default;
    };
    struct SetVolume {
        VolumeControllable controllable;
        std::int64_t percent;
        friend bool operator==(const SetVolume&, const SetVolume&) = default;
    };
    struct ChangeVolume {
        VolumeControllable controllable;
        std::int64_t percent;
        friend bool operator==(const ChangeVolume&, const ChangeVolume&) = default;
    };
    struct MuteVolume { VolumeControllable controllable; friend bool operator==(const MuteVolume&, const MuteVolume&) = default; };
    struct RestoreVolume { VolumeControllable controllable; friend bool operator==(const RestoreVolume&, const RestoreVolume&) = default; };
    struct ToggleMute { VolumeControllable controllable; friend bool operator==(const ToggleMute&, const ToggleMute&) = default; };
    struct SetMetronomeEnabled { bool enabled; friend bool operator==(const SetMetronomeEnabled&, const SetMetronomeEnabled&) = default; };
    struct SetMetronomeAccentsDownbeat { bool accented; friend bool operator==(const SetMetronomeAccentsDownbeat&, const SetMetronomeAccentsDownbeat&) = default; };
    struct SetCountInAmount { CountInAmount amount; friend bool operator==(const SetCountInAmount&, const SetCountInAmount&) = default; };
    struct TogglePlayback { friend bool operator==(const TogglePlayback&, const TogglePlayback&) = default; };
    struct ToggleFreezer { friend bool operator==(const ToggleFreezer&, const ToggleFreezer&) = default; };
    struct ToggleTranscriptionPlayhead { friend bool operator==(const ToggleTranscriptionPlayhead&, const ToggleTranscriptionPlayhead&) = default; };
    struct PlaceTranscriptionPlayhead { friend bool operator==(const PlaceTranscriptionPlayhead&, const PlaceTranscriptionPlayhead&) = default; };
    struct ResetKey { friend bool operator==(const ResetKey&, const ResetKey&) = default; };
    struct ResetPitchAdjustment { friend bool operator==(const ResetPitchAdjustment&, const ResetPitchAdjustment&) = default; };
    struct ToggleMetronome { friend bool operator==(const ToggleMetronome&, const ToggleMetronome&) = default; };
    struct ToggleMetronomeAccentsDownbeat { friend bool operator==(const ToggleMetronomeAccentsDownbeat&, const ToggleMetronomeAccentsDownbeat&) = default; };

    using Case = std::variant<SetPlayback, SetFreezer, MovePlayheadMilliseconds, MovePlayheadSeconds, MovePlayheadBeats,
                              MovePlayheadBars, SetTranscriptionPlayhead, SetSpeed, ChangeSpeed, SetTransposeInterval,
                              ChangeTransposeInterval, SetPitchAdjustment, ChangePitchAdjustment, GoToNext, GoToPrevious,
                              GoToSongBoundary, SelectNext, SelectPrevious, ClearSelection, DeleteSelectedEntry,
                              CreateNewEntry, ResizeRegion, ShiftRegion, SetVolume, ChangeVolume, MuteVolume,
                              RestoreVolume, ToggleMute, SetMetronomeEnabled, SetMetronomeAccentsDownbeat,
                              SetCountInAmount, TogglePlayback, ToggleFreezer, ToggleTranscriptionPlayhead,
                              PlaceTranscriptionPlayhead, ResetKey, ResetPitchAdjustment, ToggleMetronome,
                              ToggleMetronomeAccentsDownbeat>;

    Case value;

    template <typename C>
        requires std::is_constructible_v<Case, C>
    TeskRemoteCommand(C c) : value(std::move(c)) {}

    // The case's name, as in "togglePlayback".
    std::string_view caseName() const;

    // The log form, as in "changeSpeed(by: -5%)" or "setVolume(metronome, 80%)".
    std::string description() const;

    template <typename C>
    const C* as() const { return std::get_if<C>(&value); }

    friend bool operator==(const TeskRemoteCommand&, const TeskRemoteCommand&) = default;
};

template <>
struct OptionEnumCases<TeskRemoteCommand::TransposeAmount> {
    using E = TeskRemoteCommand::TransposeAmount;
    static constexpr std::array<std::pair<E, std::string_view>, 2> cases{{{E::semitone, "semitone"}, {E::octave, "octave"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::NavigableEntry> {
    using E = TeskRemoteCommand::NavigableEntry;
    static constexpr std::array<std::pair<E, std::string_view>, 6> cases{{{E::bar, "bar"},
                                                                          {E::beat, "beat"},
                                                                          {E::marker, "marker"},
                                                                          {E::chord, "chord"},
                                                                          {E::regionStart, "regionStart"},
                                                                          {E::regionBoundary, "regionBoundary"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::NavigableBoundary> {
    using E = TeskRemoteCommand::NavigableBoundary;
    static constexpr std::array<std::pair<E, std::string_view>, 2> cases{{{E::beginning, "beginning"}, {E::end, "end"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::SelectableEntry> {
    using E = TeskRemoteCommand::SelectableEntry;
    static constexpr std::array<std::pair<E, std::string_view>, 3> cases{
        {{E::marker, "marker"}, {E::region, "region"}, {E::chord, "chord"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::SnapGrid> {
    using E = TeskRemoteCommand::SnapGrid;
    static constexpr std::array<std::pair<E, std::string_view>, 3> cases{
        {{E::none, "none"}, {E::beat, "beat"}, {E::bar, "bar"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::RegionBoundary> {
    using E = TeskRemoteCommand::RegionBoundary;
    static constexpr std::array<std::pair<E, std::string_view>, 2> cases{{{E::start, "start"}, {E::end, "end"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::RegionNeighborCollisionRule> {
    using E = TeskRemoteCommand::RegionNeighborCollisionRule;
    static constexpr std::array<std::pair<E, std::string_view>, 3> cases{
        {{E::doNotMove, "doNotMove"}, {E::clipToNeighbor, "clipToNeighbor"}, {E::deleteNeighbor, "deleteNeighbor"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::VolumeControllable> {
    using E = TeskRemoteCommand::VolumeControllable;
    static constexpr std::array<std::pair<E, std::string_view>, 4> cases{
        {{E::all, "all"}, {E::song, "song"}, {E::notesAndChords, "notesAndChords"}, {E::metronome, "metronome"}}};
};
template <>
struct OptionEnumCases<TeskRemoteCommand::CountInAmount> {
    using E = TeskRemoteCommand::CountInAmount;
    static constexpr std::array<std::pair<E, std::string_view>, 4> cases{
        {{E::off, "off"}, {E::oneBar, "oneBar"}, {E::twoBars, "twoBars"}, {E::fourBars, "fourBars"}}};
};

}  // namespace TeskRemoteControl
