#include "TeskFoundation/Timeline/TimelineProtocol.h"

#include <limits>

#include "Platform/Log.h"

namespace {

__extension__ typedef __int128 Wide;

const Platform::Logger& timelineLog() {
    static const Platform::Logger log("com.quorvane.tesk.TeskFoundation", "Timeline");
    return log;
}

}  // namespace

std::vector<std::int64_t> TimelineMetrics::frames(std::int64_t onGridWithSpacing, TimelineFrameRange in) {
    std::vector<std::int64_t> result;
    const Wide s = onGridWithSpacing;
    if (s <= 0) return result;
    // In 128 bits, so that ranges reaching the ends of the frame range cannot
    // overflow; lines beyond the largest frame are left out.
    const Wide start = ((Wide(in.lowerBound) + s) / s) * s;
    const Wide end = ((Wide(in.upperBound) + s) / s) * s;
    for (Wide line = start; line < end && line <= Wide(std::numeric_limits<std::int64_t>::max()); line += s)
        result.push_back(std::int64_t(line));
    return result;
}

std::vector<TimelineFrameRange> WrappedTimelineProtocol::rowRanges() const {
    std::vector<TimelineFrameRange> ranges;
    const std::int64_t count = rowCount();
    for (std::int64_t row = 0; row < count; ++row) ranges.push_back(frameRange(row));
    return ranges;
}

std::optional<std::int64_t> WrappedTimelineProtocol::rowIndex(std::int64_t forFrame) const {
    const auto ranges = rowRanges();
    for (std::size_t row = 0; row < ranges.size(); ++row)
        if (ranges[row].contains(forFrame)) return std::int64_t(row);
    if (forFrame < 0) return 0;
    if (forFrame >= frameCount()) return rowCount() - 1;
    // Only rows that break the layout's promise (inverted ranges, a frame lost to
    // rounding) leave a frame of the song uncovered; the row before it answers.
    timelineLog().error("Frame within song bounds, yet not found in the row ranges");
    std::int64_t found = 0;
    for (std::size_t row = 0; row < ranges.size(); ++row)
        if (ranges[row].lowerBound <= forFrame) found = std::int64_t(row);
    return found;
}
