/*
 * Lists the touch bar's items and picks the play button's image, keeping no state between calls.
 */
#include "Tesk/Window/Core/TouchBar.h"

namespace TeskWindow {

std::vector<std::string> touchBarDefaultItems() {
    return {TeskTouchBarItemPlay, TeskTouchBarItemTranscriptionPlayhead, TeskTouchBarItemWaveform};
}

std::vector<std::string> touchBarAllowedItems() {
    return {TeskTouchBarItemPlay, TeskTouchBarItemTranscriptionPlayhead, TeskTouchBarItemMetronome,
            TeskTouchBarItemWaveform};
}

TouchBarPlayImage touchBarPlayImage(bool playing, bool hasActiveRegion) {
    // Tested first, so an active region does not change the image while the song plays.
    if (playing) return TouchBarPlayImage::pause;
    return hasActiveRegion ? TouchBarPlayImage::playLoop : TouchBarPlayImage::play;
}

}  // namespace TeskWindow
