#include "SliderGeometry.h"

#include <algorithm>

double SliderGeometry::height(const Metrics& m) {
    const double stacked = m.primaryTickHeight + m.tickMargin + m.slotHeight + m.valueLabelMargin + m.valueLabelHeight;
    // The knob is centred on the slot and must fit too.
    const double slotMid = m.primaryTickHeight + m.tickMargin + m.slotHeight / 2;
    return std::max(stacked, slotMid + m.knobHeight / 2);
}

SliderGeometry::SliderGeometry(double width, int numberOfTicks, int primaryTickIndex, Metrics m) : metrics(m) {
    const double slotY = m.primaryTickHeight + m.tickMargin;
    // The glyphs' outer edges lie on the slider's edges; the slot starts the margin after them.
    const double left = std::max(m.knobWidth / 2, m.glyphSize + m.accessoryMargin);
    const double right = std::min(width - m.knobWidth / 2, width - m.glyphSize - m.accessoryMargin);
    slot = {left, slotY, std::max(0.0, right - left), m.slotHeight};
    const double glyphY = slot.midY() - m.glyphSize / 2;
    decrementGlyph = {0, glyphY, m.glyphSize, m.glyphSize};
    incrementGlyph = {width - m.glyphSize, glyphY, m.glyphSize, m.glyphSize};
    decrementTarget = {decrementGlyph.x - m.accessoryInset, glyphY - m.accessoryInset, m.glyphSize + 2 * m.accessoryInset,
                       m.glyphSize + 2 * m.accessoryInset};
    incrementTarget = {incrementGlyph.x - m.accessoryInset, glyphY - m.accessoryInset, m.glyphSize + 2 * m.accessoryInset,
                       m.glyphSize + 2 * m.accessoryInset};
    const int n = std::max(numberOfTicks, 2);
    for (int k = 0; k < n; ++k) {
        const bool primary = k == primaryTickIndex;
        const double h = primary ? m.primaryTickHeight : m.tickHeight;
        double x;
        if (k == 0)
            x = slot.x;  // flush inside the ends
        else if (k == n - 1)
            x = slot.maxX() - m.tickWidth;
        else
            x = slot.x + slot.width * double(k) / double(n - 1) - m.tickWidth / 2;
        ticks.push_back({x, slot.y - m.tickMargin - h, m.tickWidth, h});
    }
}

SliderGeometry::Rect SliderGeometry::knob(double value) const {
    const double cx = slot.x + slot.width * std::clamp(value, 0.0, 1.0);
    return {cx - metrics.knobWidth / 2, slot.midY() - metrics.knobHeight / 2, metrics.knobWidth, metrics.knobHeight};
}

double SliderGeometry::positionForX(double x) const {
    if (slot.width <= 0) return 0;
    return (std::clamp(x, slot.x, slot.maxX()) - slot.x) / slot.width;
}

bool SliderGeometry::dragCanBegin(double x, double y) const {
    return Rect{slot.x - 5, slot.y - 20, slot.width + 10, slot.height + 40}.contains(x, y);
}

std::optional<double> SliderGeometry::clickPosition(double x, double y) const {
    if (ticks.size() < 2) return std::nullopt;
    std::vector<Rect> targets;
    for (const auto& t : ticks) targets.push_back(t.insetBy(-10, -10));
    targets.front().x = slot.x - 5;
    targets.back().width -= 5;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].contains(x, y)) return double(i) / double(ticks.size() - 1);
    if (slot.insetBy(0, -10).contains(x, y)) return positionForX(x);
    return std::nullopt;
}
