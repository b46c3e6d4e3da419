/*
 * Turns a bar count, column count and width into rows, cells and hit tests, and pointer movement
 * into a downbeat adjustment. Drawing and hit testing agree because they share one row pitch of 60
 * points, 52 of cell and 8 of gap. BeatHandleDrag alone has changing state and expects press, then
 * moves, then release.
 */
#include "TeskSongStructure/Core/Geometry.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"

namespace TeskSongStructure {

BarGridGeometry::BarGridGeometry(std::int64_t columns, double width, std::size_t count)
    : columns_(std::max<std::int64_t>(columns, 1)), width_(std::max(width, 0.0)), count_(count) {}

std::size_t BarGridGeometry::rowCount() const {
    const auto c = std::size_t(columns_);
    return count_ / c + (count_ % c ? 1 : 0);
}

std::pair<std::size_t, std::size_t> BarGridGeometry::rowRange(std::size_t row) const {
    const auto c = std::size_t(columns_);
    // With 10 bars in 4 columns, row 2 gives {8, 10}; a row past the end, such as 3, gives the
    // empty {10, 10}.
    const std::size_t start = std::min(row * c, count_);
    return {start, std::min((row + 1) * c, count_)};
}

Rect BarGridGeometry::rowStrip(std::size_t row) const {
    const auto [start, end] = rowRange(row);
    const double k = double(end - start);
    return {0, double(row) * (kRowHeight + kRowSpacing), width_ * (k / double(columns_)), kRowHeight};
}

Rect BarGridGeometry::cellRect(std::size_t position) const {
    const auto c = std::size_t(columns_);
    const std::size_t row = position / c, column = position % c;
    const double cellWidth = width_ / double(columns_);
    return {double(column) * cellWidth, double(row) * (kRowHeight + kRowSpacing), cellWidth, kRowHeight};
}

bool BarGridGeometry::hasSeparator(std::size_t position) const {
    const auto [start, end] = rowRange(position / std::size_t(columns_));
    return position + 1 < end;
}

double BarGridGeometry::height() const {
    const std::size_t rows = rowCount();
    // Three rows give 3 × 52 + 2 × 8 = 172. No rows is a case apart because the unsigned rows - 1
    // would wrap round.
    return rows == 0 ? 0 : double(rows) * kRowHeight + double(rows - 1) * kRowSpacing;
}

std::optional<std::size_t> BarGridGeometry::cellAt(double x, double y) const {
    for (std::size_t row = 0; row < rowCount(); ++row) {
        // Gaps between rows and the blank end of a short row lie in no strip. A zero width makes
        // every strip empty, so the division below is not reached.
        if (!rowStrip(row).contains(x, y)) continue;
        const std::size_t column = std::size_t(x / (width_ / double(columns_)));
        const std::size_t position = row * std::size_t(columns_) + column;
        if (position < rowRange(row).second) return position;
    }
    return std::nullopt;
}

std::vector<std::pair<double, double>> rectifiedWaveformOutline(const std::vector<double>& values, double width,
                                                                double height) {
    std::vector<std::pair<double, double>> points;
    const std::size_t n = values.size();
    if (n == 0) return points;
    const double step = n > 1 ? width / double(n - 1) : 0;
    points.reserve(n + 2);
    points.emplace_back(0, height);
    for (std::size_t i = 0; i < n; ++i) points.emplace_back(n > 1 ? double(i) * step : 0, height - values[i] * height);
    // A lone value 0.5 in 100 × 50 gives (0, 50), (0, 25), (100, 25), (100, 50).
    if (n == 1) points.emplace_back(width, height - values[0] * height);
    points.emplace_back(n > 1 ? double(n - 1) * step : width, height);
    return points;
}

void BeatHandleDrag::press() {
    pressed_ = true;
    recognised_ = false;
    dragging_.reset();
}

std::optional<double> BeatHandleDrag::move(double dx, double dy, double areaWidth) {
    if (!pressed_ || areaWidth <= 0) return std::nullopt;
    if (!recognised_) {
        // dy counts here alone: 3 across and 4 down make 5, which is enough. Once recognised,
        // smaller movements are accepted too.
        if (std::hypot(dx, dy) < kRecognitionDistance) return std::nullopt;
        recognised_ = true;
    }
    // The handle's centre must stay within the area, both ends included.
    const double proposed = dx + restingOffset_;
    // With width 200 and resting offset 30, dx 60 proposes 90 and returns 0.45; dx 80 proposes 110
    // and is refused, leaving the handle at 90.
    if (proposed < -areaWidth / 2 || proposed > areaWidth / 2) return std::nullopt;
    dragging_ = dx;
    return proposed / areaWidth;
}

std::optional<double> BeatHandleDrag::release(double areaWidth) {
    const bool wasRecognised = pressed_ && recognised_;
    pressed_ = false;
    recognised_ = false;
    if (!wasRecognised) return std::nullopt;
    // Adds the last accepted translation, so the next drag starts where the handle stands; press
    // does not reset it.
    if (dragging_) restingOffset_ += *dragging_;
    dragging_.reset();
    return areaWidth > 0 ? restingOffset_ / areaWidth : 0.0;
}

Rect barLocationPopoverAnchor(const Rect& cell) {
    Rect moved = cell;
    // A cell 75 wide at x = 100 moves by 38 to x = 62 and keeps its width.
    moved.x -= std::ceil(cell.width * 0.5);
    return moved;
}

const Breakpointing<std::int64_t>& columnBreakpoints() {
    static const Breakpointing<std::int64_t> breakpoints(2, {{600, 8}, {300, 4}});
    return breakpoints;
}

}  // namespace TeskSongStructure
