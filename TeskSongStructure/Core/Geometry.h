#pragma once

// Geometry of the editor's drawings, in points, y downward: the bar grid's rows
// and cells, the bar cell's waveform outline, the bar location editor's handle
// drag, the popovers' anchors and the structure view's column count.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "TeskSongStructure/Core/SharedModels.h"

namespace TeskSongStructure {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double maxY() const { return y + height; }
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A section's bars cut into rows of `columns` cells across `width`: every cell is
// width / columns wide and 52 high, a short last row ends part of the way across.
class BarGridGeometry {
public:
    static constexpr double kRowHeight = 52;
    static constexpr double kRowSpacing = 8;
    static constexpr double kCornerRadius = 4;
    // The waveform fills the bottom 70 % of a cell.
    static constexpr double kWaveformHeightFraction = 0.7;

    BarGridGeometry(std::int64_t columns, double width, std::size_t count);

    std::int64_t columns() const { return columns_; }
    std::size_t rowCount() const;
    // The positions of row r: [r × columns, min((r + 1) × columns, count)).
    std::pair<std::size_t, std::size_t> rowRange(std::size_t row) const;
    // The row's strip of touching cells, from the leading edge.
    Rect rowStrip(std::size_t row) const;
    Rect cellRect(std::size_t position) const;
    // Every cell but the last of its row has a separator inside its trailing edge.
    bool hasSeparator(std::size_t position) const;
    double height() const;
    std::optional<std::size_t> cellAt(double x, double y) const;

private:
    std::int64_t columns_;
    double width_;
    std::size_t count_;
};

// The outline of a one-sided waveform in a rectangle: value v of n at
// x = i × W / (n - 1), y = H - v × H, closed along the bottom edge. Empty for no
// values; one value is drawn as a flat line across.
std::vector<std::pair<double, double>> rectifiedWaveformOutline(const std::vector<double>& values, double width,
                                                                 double height);

// The bar location editor's handle: dragged sideways within the strip, it
// proposes the fraction of the strip's width by which it stands off centre.
class BeatHandleDrag {
public:
    // The pointer must move this far before a drag is recognised.
    static constexpr double kRecognitionDistance = 5;

    void press();
    // The drag's translation since the press and the width of the handle area;
    // the adjustment to audition when the move is accepted.
    std::optional<double> move(double dx, double dy, double areaWidth);
    // The adjustment to commit, when a drag was recognised.
    std::optional<double> release(double areaWidth);

    // How far the handle stands off centre now, in points.
    double handleOffset() const { return restingOffset_ + (dragging_ ? *dragging_ : 0); }
    bool isDragging() const { return dragging_.has_value(); }

private:
    bool pressed_ = false;
    bool recognised_ = false;
    double restingOffset_ = 0;         // summed over finished drags
    std::optional<double> dragging_;   // the last accepted translation
};

// Where the bar location editor's popover points: the cell's rectangle moved left
// by half its width (rounded up), centred on the cell's leading edge.
Rect barLocationPopoverAnchor(const Rect& cell);

// The structure view's bar columns: 8 from 600 points, 4 from 300, else 2.
const Breakpointing<std::int64_t>& columnBreakpoints();

}  // namespace TeskSongStructure
