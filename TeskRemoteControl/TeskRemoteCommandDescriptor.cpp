#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

namespace TeskRemoteControl {

const std::array<std::string_view, TeskRemoteCommandDescriptor::caseCount>& TeskRemoteCommandDescriptor::caseNames() {
    static constexpr std::array<std::string_view, caseCount> names{
        "setPlayback", "togglePlayback", "setFreezer", "toggleFreezer", "movePlayheadMilliseconds",
        "movePlayheadSeconds", "movePlayheadBeats", "movePlayheadBars", "setSpeed", "changeSpeed",
        "setTransposeInterval", "changeTransposeInterval", "resetKey", "setPitchAdjustment", "changePitchAdjustment",
        "resetPitchAdjustment", "setTranscriptionPlayhead", "toggleTranscriptionPlayhead",
        "placeTranscriptionPlayhead", "goToNextEntry", "goToPreviousEntry", "goToSongBoundary", "selectNext",
        "selectPrevious", "clearSelection", "deleteSelectedEntry", "createNewEntry", "resizeRegion", "shiftRegion",
        "setVolume", "changeVolume", "muteVolume", "restoreVolume", "toggleMute", "toggleMetronome", "setMetronome",
        "toggleMetronomeAccentsDownbeat", "setMetronomeDownbeats", "setMetronomeCountIn"};
    return names;
}

}  // namespace TeskRemoteControl
