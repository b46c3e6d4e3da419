#pragma once

// Where the strip slider's parts lie, for a slider of a given size: the slot
// between the minus and plus accessories, the ticks above it, the knob on it,
// the value label under it; and what a click or the start of a drag at a
// point means. Points, y downward, origin at the slider's top left.

#include <optional>
#include <vector>

struct SliderMetrics {
    double knobWidth = 5, knobHeight = 20;
    double slotHeight = 2;
    double tickMargin = 5, tickWidth = 1, tickHeight = 5, primaryTickHeight = 10;
    double valueLabelMargin = 5, valueLabelHeight = 13;
    double accessoryMargin = 20, glyphSize = 20, accessoryInset = 12;
};

struct SliderGeometry {
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        double maxX() const { return x + width; }
        double maxY() const { return y + height; }
        double midX() const { return x + width / 2; }
        double midY() const { return y + height / 2; }
        bool contains(double px, double py) const { return px >= x && px <= maxX() && py >= y && py <= maxY(); }
        bool intersects(const Rect& o) const { return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY(); }
        Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    };
    using Metrics = SliderMetrics;

    SliderGeometry(double width, int numberOfTicks, int primaryTickIndex, Metrics metrics = {});

    // Total height the slider needs.
    static double height(const Metrics& metrics);

    Rect slot, decrementGlyph, incrementGlyph, decrementTarget, incrementTarget;
    std::vector<Rect> ticks;
    Metrics metrics;

    Rect knob(double value) const;
    // The position (0 to 1) of a point's x on the slot.
    double positionForX(double x) const;
    // A drag starts only near the slot: 5 points beside it, 20 above or below.
    bool dragCanBegin(double x, double y) const;
    // A click near a tick jumps to it, on the slot to the point, elsewhere nothing.
    std::optional<double> clickPosition(double x, double y) const;
};
