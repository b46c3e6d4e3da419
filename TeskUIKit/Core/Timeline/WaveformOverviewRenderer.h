#pragma once

// The recording's waveform cache (one peak per block of frames) as a filled,
// mirrored envelope: a closed outline whose upper and lower edges lie
// symmetrically about the middle of a rectangle, half a point off it at
// silence, so silence still shows as a one-point line. The outline runs from
// x = 0 to the rectangle's width; with more peaks than points of width it keeps
// the largest peak of each point column.
//
// Not for use from two threads at once: the buffers are reused between calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TeskFoundation/Timeline/TimelineProtocol.h"

namespace ZOLTMIR {
class Waveform;
}

struct WaveformPathPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const WaveformPathPoint&, const WaveformPathPoint&) = default;
};

struct WaveformPathRect {
    double x = 0, y = 0, width = 0, height = 0;
    double midY() const { return y + height / 2; }
};

// One closed outline: the upper edge from left to right, then the lower edge
// from right to left.
struct WaveformPath {
    std::vector<WaveformPathPoint> points;
    // Points per edge.
    std::size_t edgeCount() const { return points.size() / 2; }
    WaveformPathPoint upper(std::size_t i) const { return points[i]; }
    WaveformPathPoint lower(std::size_t i) const { return points[points.size() - 1 - i]; }
};

// The look of a waveform overview. Colours are names of the view kit's
// catalogues (or "#RRGGBBAA" texts) so the core stays free of the toolkit.
struct WaveformOverviewRenderStyle {
    double width = 1;
    double spacing = 1;
    std::string foregroundColor;
    std::string backgroundColor;

    static const WaveformOverviewRenderStyle& touchBar();
    static const WaveformOverviewRenderStyle& defaultStyle();
    static const WaveformOverviewRenderStyle& continuous();
    static const WaveformOverviewRenderStyle& wrappedTimeline();
};

class WaveformOverviewRenderer {
public:
    WaveformOverviewRenderer(std::shared_ptr<const ZOLTMIR::Waveform> waveform, WaveformOverviewRenderStyle style);

    const std::shared_ptr<const ZOLTMIR::Waveform>& waveform() const { return waveform_; }
    const WaveformOverviewRenderStyle& style() const { return style_; }

    // The envelope of the frames in `forRange` drawn into `rect`; none for an
    // empty range, a rectangle without width, or a range past the last peak.
    std::optional<WaveformPath> waveformPath(TimelineFrameRange forRange, WaveformPathRect rect);
    // All frames of the waveform.
    TimelineFrameRange wholeRange() const;

private:
    std::shared_ptr<const ZOLTMIR::Waveform> waveform_;
    WaveformOverviewRenderStyle style_;
    std::vector<float> sharedBuffer_;
    std::vector<double> sharedPointsBuffer_;
};
