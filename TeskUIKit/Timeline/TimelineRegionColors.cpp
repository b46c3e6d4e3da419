/*
 * Builds a colour's catalogue name from the region's type and a role; the public functions differ
 * only in the role they pass.
 */
#include "TeskUIKit/Timeline/TimelineRegionColors.h"

#include <string>

#include "TeskUIKit/Core/Timeline/RegionsDataSource.h"

namespace TimelineRegionColors {

namespace {

Tavrin::ColorRef named(const TeskRegionEntry& region, const char* role) {
    // Marker is the starting value, so its case only breaks. With no default label, a compiler can
    // warn when a type is added to the enum without a case here.
    const char* kind = "marker";
    switch (regionEntryType(region)) {
        case TeskRegionEntryType::bridge:
            kind = "bridge";
            break;
        case TeskRegionEntryType::chorus:
            kind = "chorus";
            break;
        case TeskRegionEntryType::verse:
            kind = "verse";
            break;
        case TeskRegionEntryType::marker:
            break;
    }
    // A verse with the role "SelectedFill" gives "verseRegionSelectedFill", so the catalogue's
    // names must keep this order of parts.
    return Tavrin::ColorRef::named(bundle, std::string(kind) + "Region" + role);
}

}  // namespace

Tavrin::ColorRef regionFillColor(const TeskRegionEntry& region) {
    return named(region, "Fill");
}
Tavrin::ColorRef regionOutlineColor(const TeskRegionEntry& region) {
    return named(region, "Outline");
}
Tavrin::ColorRef regionSelectedFillColor(const TeskRegionEntry& region) {
    return named(region, "SelectedFill");
}
Tavrin::ColorRef regionSelectedOutlineColor(const TeskRegionEntry& region) {
    return named(region, "SelectedOutline");
}

}  // namespace TimelineRegionColors
