#pragma once

// The geometry of the chord chooser's segmented control: equal segments, each
// at least as wide as its title, 10 points in from the control's ends and 16
// apart; a selection pill 8 points wider than its segment and 2 points inside
// the control's height; and the band above the segments where the score dots sit.

#include <cstdint>
#include <optional>
#include <vector>

#include "Tavrin/Geometry.h"

// RoundedSegmentedControl's metrics: the pill's gap to the control's edge, and
// the padding between a segment's title area and the pill's edge (left and right).
struct SegmentedControlMetrics {
    Tavrin::EdgeInsets selectionInsets{2, 2, 2, 2};
    Tavrin::EdgeInsets optionInsets{0, 8, 2, 8};
};

struct SegmentedControlLayout {
    using Metrics = SegmentedControlMetrics;
    static constexpr double scoreMargin = 12;  // the band above the segments
    static constexpr int maxScore = 4;

    Metrics metrics;
    // The segments' title areas, in the control's coordinates.
    std::vector<Tavrin::Rect> guides;

    // The smallest control width that gives every title its own width.
    static double minimumWidth(const std::vector<double>& titleWidths, const Metrics& metrics = {});
    // Segments of a control of this size (wider than the minimum: the segments share the rest).
    static SegmentedControlLayout layout(const std::vector<double>& titleWidths, Tavrin::Size controlSize,
                                         const Metrics& metrics = {});

    // The pill over segment `index`; none without segments or for an index outside them.
    std::optional<Tavrin::Rect> pillRect(std::int64_t index, Tavrin::Size controlSize) const;
    // The first segment whose title area holds the point; none in a gap or the margin.
    std::optional<std::int64_t> segmentAt(Tavrin::Point point) const;
    // How many of the four dots a score marks.
    static int markedDots(std::int64_t score);
};
