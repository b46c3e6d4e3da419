#pragma once

// Where the playhead and the transcription cursor stand, where their line runs,
// and how the music view follows the playhead while the song plays: a jump to
// an off-screen playhead puts it just inside the edge it left by; while playing
// (not scrubbing) a playhead at or past the middle pulls the view by at most 32
// points per update, and only while the document reaches beyond the new view.
//
// Pure functions: any thread. y grows upward (the knob sits at the top).

#include <cstdint>
#include <optional>

#include "Tesk/MusicView/Core/MusicViewportManager.h"

namespace TeskMusicView {

inline constexpr double kPlayheadFollowStep = 32;

// The frame origin x of a cursor view of `width` whose line stands at `point`.
double playheadOriginX(double point, double width);

// The cursor line: one point wide at the middle, from the bottom into the lower 4
// points of the knob (its frame's y), or to 10 points below it in transcription
// mode; 4 (or -10) points high without a knob.
ViewportRect cursorlineRect(const ViewportRect& bounds, std::optional<double> knobOriginY, bool transcriptionMode);

struct PlayheadFollowInput {
    // The playhead's line: floor(its frame's minimum x + half its width).
    double playheadX = 0;
    // The container's visible rectangle.
    double visibleX = 0;
    double visibleWidth = 0;
    // The right end of the clip view's document rectangle.
    double documentMaxX = 0;
    bool playing = false;
    bool scrubbing = false;
    // May jump to an off-screen playhead.
    bool jump = false;
};

// The new scroll x, or none when the view stays.
std::optional<double> playheadFollowScrollX(const PlayheadFollowInput& input);

}  // namespace TeskMusicView
