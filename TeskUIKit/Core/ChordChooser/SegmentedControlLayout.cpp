/*
 * Computes where a segmented control puts its titles and its selection pill, and which segment a
 * point hits. layout() stores the title areas with the metrics used, and pillRect() and
 * segmentAt() then work from those stored values.
 */
#include "TeskUIKit/Core/ChordChooser/SegmentedControlLayout.h"

#include <algorithm>

namespace {
// Space outside the first and last title areas together: 8 + 2 + 8 + 2 = 20 with the default
// insets.
double ends(const SegmentedControlLayout::Metrics& m) {
    return m.optionInsets.left + m.selectionInsets.left + m.optionInsets.right + m.selectionInsets.right;
}
double gap(const SegmentedControlLayout::Metrics& m) {
    return m.optionInsets.left + m.optionInsets.right;
}
}  // namespace

double SegmentedControlLayout::minimumWidth(const std::vector<double>& titleWidths, const Metrics& m) {
    if (titleWidths.empty()) return 0;
    const double widest = *std::max_element(titleWidths.begin(), titleWidths.end());
    const double n = double(titleWidths.size());
    // All segments are equal, so the widest title sets the size: titles of 30, 50 and 40 need 20 +
    // 16 * 2 + 50 * 3 = 202.
    return ends(m) + gap(m) * (n - 1) + widest * n;
}

SegmentedControlLayout SegmentedControlLayout::layout(const std::vector<double>& titleWidths, Tavrin::Size size,
                                                      const Metrics& m) {
    SegmentedControlLayout result;
    result.metrics = m;
    if (titleWidths.empty()) return result;
    const double n = double(titleWidths.size());
    // A control narrower than the minimum still gets minimum-width segments, which then run past
    // its right edge.
    const double width = std::max(size.width, minimumWidth(titleWidths, m));
    // At width 262 the three segments above are (262 - 20 - 32) / 3 = 70 wide and start at 10, 96
    // and 182.
    const double segment = (width - ends(m) - gap(m) * (n - 1)) / n;
    const double top = m.selectionInsets.top;
    const double height = size.height - m.selectionInsets.top - m.selectionInsets.bottom;
    double x = m.optionInsets.left + m.selectionInsets.left;
    for (std::size_t i = 0; i < titleWidths.size(); ++i) {
        result.guides.emplace_back(x, top, segment, height);
        x += segment + gap(m);
    }
    return result;
}

std::optional<Tavrin::Rect> SegmentedControlLayout::pillRect(std::int64_t index, Tavrin::Size size) const {
    if (index < 0 || index >= std::int64_t(guides.size())) return std::nullopt;
    const Tavrin::Rect& guide = guides[std::size_t(index)];
    // The option insets widen the pill on both sides: 70 + 16 = 86, so the first spans 2 to 88 and
    // the next begins at 88.
    const double width = guide.width() + metrics.optionInsets.left + metrics.optionInsets.right;
    const double height = size.height - metrics.selectionInsets.top - metrics.selectionInsets.bottom;
    return Tavrin::Rect(guide.midX() - width / 2, size.height / 2 - height / 2, width, height);
}

std::optional<std::int64_t> SegmentedControlLayout::segmentAt(Tavrin::Point p) const {
    for (std::size_t i = 0; i < guides.size(); ++i) {
        if (guides[i].contains(p)) return std::int64_t(i);
    }
    return std::nullopt;
}

int SegmentedControlLayout::markedDots(std::int64_t score) {
    // Clamping before the cast keeps a large 64-bit score from being truncated: 7 gives 4, -1
    // gives 0.
    return int(std::clamp<std::int64_t>(score, 0, maxScore));
}
