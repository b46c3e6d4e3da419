#pragma once

// The colours of a section's drawing: which fill of the section's palette (or
// none: clear) each element takes, by colour scheme and selection.
//
//   member       light off / on      dark off / on
//   text         fill0 / fill4       fill2 / fill4
//   outline      fill1 / fill1       fill1 / fill1
//   background   fill4 / fill1       clear / fill0
//   waveform     fill2 / fill3       fill2 / fill3
//   divider      fill1 / fill0       fill1 / fill2

#include <optional>
#include <string>

#include "TeskSongStructure/Core/Values.h"

namespace TeskSongStructure {

enum class ColorScheme { light, dark };

// A fill of a palette, or clear.
struct PaletteColor {
    SectionPalette palette;
    std::optional<int> fill;  // none: fully transparent
    bool isClear() const { return !fill; }
    // The catalogue name of the fill ("chorusFill3"); empty for clear.
    std::string colorName() const { return fill ? palette.fillName(*fill) : std::string(); }
    friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

class SectionTheming {
public:
    SectionTheming(ColorScheme colorScheme, SectionPalette palette) : colorScheme_(colorScheme), palette_(palette) {}

    ColorScheme colorScheme() const { return colorScheme_; }
    SectionPalette palette() const { return palette_; }

    PaletteColor text(bool selected) const;
    PaletteColor outline(bool selected) const;
    PaletteColor background(bool selected) const;
    PaletteColor waveform(bool selected) const;
    PaletteColor divider(bool selected) const;

    friend bool operator==(const SectionTheming&, const SectionTheming&) = default;

private:
    PaletteColor fill(int index) const { return {palette_, index}; }
    bool dark() const { return colorScheme_ == ColorScheme::dark; }
    ColorScheme colorScheme_;
    SectionPalette palette_;
};

}  // namespace TeskSongStructure
