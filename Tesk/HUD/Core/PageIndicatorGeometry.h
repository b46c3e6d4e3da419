#pragma once

// The row of page dots under the strip title: one dot per strip, left to right.

#include <cstdint>
#include <vector>

struct PageIndicatorMetrics {
    double diameter = 4;
    double spacing = 2;
    std::int64_t count = 0;
};

struct DotFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

// The dots' frames: dot i at x = i × (diameter + spacing).
std::vector<DotFrame> dotFrames(const PageIndicatorMetrics& metrics);

// count × diameter + (count − 1) × spacing wide, one diameter high; an
// indicator without dots takes no room.
struct IndicatorSize {
    double width = 0, height = 0;
};
IndicatorSize intrinsicSize(const PageIndicatorMetrics& metrics);

// Which dots are active for a selected index: exactly the selected one when it
// lies within the dots; none otherwise (no dot names a strip that is not there).
std::vector<bool> activeFlags(std::int64_t count, std::int64_t selectedIndex);
