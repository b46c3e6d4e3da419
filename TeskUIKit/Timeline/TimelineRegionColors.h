#pragma once

// The colours of the four region kinds, light and dark: a fill and an outline,
// and both again for a selected region. Named colours of the kit's catalogue
// ("verseRegionFill", "chorusRegionSelectedOutline", ...).

#include "Tavrin/Resources.h"
#include "TeskFoundation/TeskUserEntry.h"

namespace TimelineRegionColors {

inline constexpr const char* bundle = "TeskUIKit";

// Programming error for an entry of none of the four kinds.
Tavrin::ColorRef regionFillColor(const TeskRegionEntry& region);
Tavrin::ColorRef regionOutlineColor(const TeskRegionEntry& region);
Tavrin::ColorRef regionSelectedFillColor(const TeskRegionEntry& region);
Tavrin::ColorRef regionSelectedOutlineColor(const TeskRegionEntry& region);

}  // namespace TimelineRegionColors
