/*
 * Picks a palette fill for each drawing element from the selection and, where it matters, the
 * colour scheme.
 */
#include "TeskSongStructure/Core/SectionTheming.h"

namespace TeskSongStructure {

PaletteColor SectionTheming::text(bool selected) const { return fill(selected ? 4 : (dark() ? 2 : 0)); }

PaletteColor SectionTheming::outline(bool) const { return fill(1); }

// Dark and unselected is the one case without a fill; light and unselected takes fill 4.
PaletteColor SectionTheming::background(bool selected) const {
    if (dark()) return selected ? fill(0) : PaletteColor{palette_, std::nullopt};
    return fill(selected ? 1 : 4);
}

PaletteColor SectionTheming::waveform(bool selected) const { return fill(selected ? 3 : 2); }

PaletteColor SectionTheming::divider(bool selected) const {
    if (!selected) return fill(1);
    return fill(dark() ? 2 : 0);
}

}  // namespace TeskSongStructure
