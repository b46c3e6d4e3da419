/*
 * Derives cursor frames and scroll positions from plain numbers; the jump is tested before the
 * gradual follow.
 */
#include "Tesk/MusicView/Core/PlayheadGeometry.h"

#include <algorithm>
#include <cmath>

namespace TeskMusicView {

double playheadOriginX(double point, double width) { return point - std::floor(width / 2); }

ViewportRect cursorlineRect(const ViewportRect& bounds, std::optional<double> knobOriginY, bool transcriptionMode) {
    const double knob = knobOriginY.value_or(0);
    return {std::floor(bounds.x + bounds.width / 2), bounds.y, 1, knob + (transcriptionMode ? -10.0 : 4.0)};
}

std::optional<double> playheadFollowScrollX(const PlayheadFollowInput& input) {
    const double c = input.playheadX;
    const double left = input.visibleX;
    const double right = input.visibleX + input.visibleWidth;
    if (input.jump && (c < left || c > right)) {
        // With 0 to 100 visible and the playhead at 150, the view starts at 51.
        return c > right ? c - (input.visibleWidth - 1) : c;
    }
    const bool following = input.playing && !input.scrubbing;
    const double middle = std::floor(input.visibleWidth / 2);
    if (following && c - left >= middle) {
        // In a 200-point view starting at 0, a playhead at 110 scrolls 10 points, one at 180 the
        // full 32.
        const double x = left + std::min(kPlayheadFollowStep, (c - left) - middle);
        if (input.documentMaxX > x + input.visibleWidth) return x;
    }
    return std::nullopt;
}

}  // namespace TeskMusicView
