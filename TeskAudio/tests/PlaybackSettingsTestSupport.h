/*
 * Builds one settings value for the tests to save and read back, so that a field lost on the way
 * shows up as a mismatch.
 */
#pragma once

#include "TeskAudio/PlaybackController/TeskPlaybackSettings.h"

namespace TeskAudioTests {

// Every value away from its default and inside its range.
inline TeskAudio::TeskPlaybackSettings unusualSettings() {
    TeskAudio::TeskPlaybackSettings s;
    s.playbackVolume = 0.25;
    s.noteEntryPlaybackVolume = 0.5;
    s.metronomePlaybackVolume = 0.75;
    s.playbackSpeed = 0.6;
    s.transpositionInterval = -3;
    // With -3 semitones this combines to -2.63, which rounds to -3 and leaves 37 cents, so the
    // pair survives a split.
    s.pitchAdjustment = 37;
    s.metronomeEnabled = true;
    s.metronomeAccentsDownbeat = true;
    s.metronomeMutesAfterCountIn = true;
    s.metronomeInstrumentIdentifier = 4;
    s.callAndResponseRegionPlaybackEnabled = true;
    s.quietRegionPlaybackLevel = 0.125;
    s.callAndResponseNoteEntryPlaybackMode = 2;
    s.countInMode = 1;
    s.countInDuration = 2;
    s.currentFrame = 123456;
    s.transcriptionCursorEnabled = true;
    s.transcriptionCursorFrame = 98765;
    return s;
}

}  // namespace TeskAudioTests
