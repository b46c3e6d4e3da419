#pragma once

// What the spectrogram reads of the timeline lane: the x positions of its major
// tick marks, and the notification it posts (on the main thread, object the
// data source) after it has reloaded a section of its layout.

#include <vector>

namespace TeskMusicView {

inline constexpr const char* TimelineViewportDataSourceDidUpdateDataNotification =
    "TimelineViewportDataSourceDidUpdateData";

class TeskTimelineViewportDataSource {
public:
    virtual ~TeskTimelineViewportDataSource() = default;
    // Points, in tick order.
    virtual std::vector<double> majorLinePoints() const = 0;
};

}  // namespace TeskMusicView
