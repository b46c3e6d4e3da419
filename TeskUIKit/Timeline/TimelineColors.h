#pragma once

// The colours of the timeline lane, light and dark.

#include "Tavrin/Resources.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace TimelineColors {

inline Tavrin::ColorRef marker() { return TeskColor::markerColor(); }
inline Tavrin::ColorRef majorTick() {
    return Tavrin::systemColorRef("secondaryLabelColor");
}
inline Tavrin::ColorRef minorTick() {
    return Tavrin::systemColorRef("tertiaryLabelColor");
}
inline Tavrin::ColorRef label() {
    return Tavrin::systemColorRef("secondaryLabelColor");
}
inline Tavrin::ColorRef waveform() {
    return Tavrin::systemColorRef("secondaryLabelColor");
}
inline Tavrin::ColorRef lane() {
    return Tavrin::systemColorRef("controlBackgroundColor");
}
// Laid over the lane's colour beyond the song's ends.
inline Tavrin::ColorRef beyondSong() {
    return Tavrin::systemColorRef("quaternaryLabelColor");
}

}  // namespace TimelineColors
