#pragma once

// The window's touch bar has no counterpart on Linux; what it would show is
// kept here so the window and its tests agree on it: the items, and the play
// button's image for the playback state.

#include <string>
#include <vector>

namespace TeskWindow {

inline constexpr const char* TeskWindowTouchBarIdentifier = "com.Quorvane.Tesk.windowTouchBar";
inline constexpr const char* TeskTouchBarItemPlay = "com.Quorvane.Tesk.TouchBarItem.play";
inline constexpr const char* TeskTouchBarItemTranscriptionPlayhead = "com.Quorvane.Tesk.TouchBarItem.transcriptionPlayhead";
inline constexpr const char* TeskTouchBarItemWaveform = "com.Quorvane.Tesk.TouchBarItem.waveform";
inline constexpr const char* TeskTouchBarItemMetronome = "com.Quorvane.Tesk.TouchBarItem.metronome";

// Play, transcription playhead, waveform (the metronome only through customization).
std::vector<std::string> touchBarDefaultItems();
std::vector<std::string> touchBarAllowedItems();

enum class TouchBarPlayImage { play, pause, playLoop };
// Pause while playing; the loop image when stopped with a region; else play.
TouchBarPlayImage touchBarPlayImage(bool playing, bool hasActiveRegion);

}  // namespace TeskWindow
