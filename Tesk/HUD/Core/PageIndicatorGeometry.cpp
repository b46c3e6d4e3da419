#include "PageIndicatorGeometry.h"

#include <algorithm>

#include "Platform/Assert.h"

std::vector<DotFrame> dotFrames(const PageIndicatorMetrics& metrics) {
    PLATFORM_ASSERT(metrics.count >= 0);
    std::vector<DotFrame> frames;
    for (std::int64_t i = 0; i < metrics.count; ++i)
        frames.push_back({double(i) * metrics.diameter + double(i) * metrics.spacing, 0, metrics.diameter, metrics.diameter});
    return frames;
}

IndicatorSize intrinsicSize(const PageIndicatorMetrics& metrics) {
    if (metrics.count <= 0) return {0, 0};
    return {double(metrics.count) * metrics.diameter + double(metrics.count - 1) * metrics.spacing, metrics.diameter};
}

std::vector<bool> activeFlags(std::int64_t count, std::int64_t selectedIndex) {
    std::vector<bool> flags(std::size_t(std::max<std::int64_t>(count, 0)), false);
    // Compared as unsigned, so that a negative index is out of range too.
    if (std::uint64_t(selectedIndex) < flags.size()) flags[std::size_t(selectedIndex)] = true;
    return flags;
}
