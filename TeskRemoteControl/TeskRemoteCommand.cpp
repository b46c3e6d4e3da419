/*
 * Gives a command its name and a readable one-line text, which the dispatcher writes to the debug
 * log before sending. The name comes from a table indexed by the position of the active variant
 * alternative; the text adds the payload, formatted by a visitor through the small text overloads.
 * Table and variant are tied by position alone, so they must change together.
 */
#include "TeskRemoteControl/Core/Support.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"

#include <array>

namespace TeskRemoteControl {

namespace {

using C = TeskRemoteCommand;

// Entries must stand in the order of the alternatives of Case. The array takes its size from the
// variant, so one name too many does not compile, but one too few leaves an empty name at the end,
// and two swapped names compile and mislabel both commands. An alternative inserted in the middle
// needs its name at the same place, or those after it shift by one.
constexpr std::array<std::string_view, std::variant_size_v<C::Case>> caseNames{
    "setPlayback", "setFreezer", "movePlayheadMilliseconds", "movePlayheadSeconds", "movePlayheadBeats",
    "movePlayheadBars", "setTranscriptionPlayhead", "setSpeed", "changeSpeed", "setTransposeInterval",
    "changeTransposeInterval", "setPitchAdjustment", "changePitchAdjustment", "goToNext", "goToPrevious",
    "goToSongBoundary", "selectNext", "selectPrevious", "clearSelection", "deleteSelectedEntry", "createNewEntry",
    "resizeRegion", "shiftRegion", "setVolume", "changeVolume", "muteVolume", "restoreVolume", "toggleMute",
    "setMetronomeEnabled", "setMetronomeAccentsDownbeat", "setCountInAmount", "togglePlayback", "toggleFreezer",
    "toggleTranscriptionPlayhead", "placeTranscriptionPlayhead", "resetKey", "resetPitchAdjustment",
    "toggleMetronome", "toggleMetronomeAccentsDownbeat"};

std::string text(bool value) { return value ? "true" : "false"; }
// Payload fields need exactly this type or bool: a plain int converts equally well to both, and
// the call would be ambiguous.
std::string text(std::int64_t value) { return std::to_string(value); }
// Option enums print their raw value, so a changed raw value also changes the text logged here.
template <OptionEnum E>
std::string text(E value) { return std::string(rawValue(value)); }

using Support::Overloaded;

}  // namespace

// Index 0 gives "setPlayback" and index 38, the last, "toggleMetronomeAccentsDownbeat". The view
// points at a string literal, so it stays valid after the command is gone.
std::string_view TeskRemoteCommand::caseName() const { return caseNames[value.index()]; }

// A SetPlayback whose active is true becomes "setPlayback(active: true)". Labels are part of the
// text for some commands and left out for others, such as the volume ones, which print the
// controllable and then the percentage.
std::string TeskRemoteCommand::description() const {
    // Copied into a string because the lambdas join it with +, which needs a std::string on the
    // left. They capture it by reference, which holds since the visit ends before this function
    // returns.
    const std::string name(caseName());
    // A lambda naming the exact alternative wins over the generic one at the end, whatever their
    // order. The generic one serves alternatives without a lambda of their own, printing
    // "togglePlayback()" for example; a new alternative with a payload needs its own lambda for
    // its values to appear, as the compiler accepts the fallback without a word.
    return std::visit(
        Overloaded{
            [&](const SetPlayback& c) { return name + "(active: " + text(c.active) + ")"; },
            [&](const SetFreezer& c) { return name + "(active: " + text(c.active) + ")"; },
            [&](const SetTranscriptionPlayhead& c) { return name + "(active: " + text(c.active) + ")"; },
            [&](const MovePlayheadMilliseconds& c) { return name + "(delta: " + text(c.delta) + ")"; },
            [&](const MovePlayheadSeconds& c) { return name + "(delta: " + text(c.delta) + ")"; },
            [&](const MovePlayheadBeats& c) { return name + "(delta: " + text(c.delta) + ")"; },
            [&](const MovePlayheadBars& c) { return name + "(delta: " + text(c.delta) + ")"; },
            [&](const SetSpeed& c) { return name + "(percent: " + text(c.percent) + ")"; },
            [&](const ChangeSpeed& c) { return name + "(by: " + text(c.byPercent) + "%)"; },
            [&](const SetTransposeInterval& c) { return name + "(to: " + text(c.to) + ")"; },
            [&](const SetPitchAdjustment& c) { return name + "(to: " + text(c.to) + ")"; },
            [&](const ChangeTransposeInterval& c) { return name + "(by: " + text(c.by) + ")"; },
            [&](const ChangePitchAdjustment& c) { return name + "(by: " + text(c.by) + ")"; },
            [&](const GoToNext& c) { return name + "(entry: " + text(c.entry) + ")"; },
            [&](const GoToPrevious& c) { return name + "(entry: " + text(c.entry) + ")"; },
            [&](const SelectNext& c) { return name + "(entry: " + text(c.entry) + ")"; },
            [&](const SelectPrevious& c) { return name + "(entry: " + text(c.entry) + ")"; },
            [&](const ClearSelection& c) { return name + "(entry: " + text(c.entry) + ")"; },
            [&](const DeleteSelectedEntry& c) { return name + "(entry: " + text(c.entry) + ")"; },
            [&](const GoToSongBoundary& c) { return name + "(" + text(c.boundary) + ")"; },
            [&](const SetMetronomeEnabled& c) { return name + "(" + text(c.enabled) + ")"; },
            [&](const SetMetronomeAccentsDownbeat& c) { return name + "(" + text(c.accented) + ")"; },
            [&](const SetCountInAmount& c) { return name + "(" + text(c.amount) + ")"; },
            [&](const CreateNewEntry& c) {
                return name + "(entry: " + text(c.entry) + ", snapTo: " + text(c.snapGrid) +
                       ", selected: " + text(c.selected) + ")";
            },
            [&](const ResizeRegion& c) {
                return name + "(at: " + text(c.boundary) + ", by: " + text(c.amount) + ", snapTo: " + text(c.snapGrid) +
                       ", onCollision: " + text(c.collisionRule) + ")";
            },
            [&](const ShiftRegion& c) {
                return name + "(by: " + text(c.amount) + ", snapTo: " + text(c.snapGrid) +
                       ", onCollision: " + text(c.collisionRule) + ")";
            },
            [&](const SetVolume& c) { return name + "(" + text(c.controllable) + ", " + text(c.percent) + "%)"; },
            [&](const ChangeVolume& c) { return name + "(" + text(c.controllable) + ", " + text(c.percent) + "%)"; },
            [&](const MuteVolume& c) { return name + "(" + text(c.controllable) + ")"; },
            [&](const RestoreVolume& c) { return name + "(" + text(c.controllable) + ")"; },
            [&](const ToggleMute& c) { return name + "(" + text(c.controllable) + ")"; },
            [&](const auto&) { return name + "()"; },
        },
        value);
}

}  // namespace TeskRemoteControl
