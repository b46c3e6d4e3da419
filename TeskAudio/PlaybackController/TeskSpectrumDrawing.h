#pragma once

// What the spectrum display draws with, free of any toolkit: points, a transform
// with the graphics convention that a translation given after a scale applies in
// the unscaled space, colours, and a context the views implement (QPainter).

#include <vector>

namespace TeskAudio {

struct SpectrumPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const SpectrumPoint&, const SpectrumPoint&) = default;
};

struct SpectrumSize {
    double width = 0.0;
    double height = 0.0;
};

// Components from 0 to 1.
struct SpectrumColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
};

// (x, y) -> (a x + c y + tx, b x + d y + ty).
struct SpectrumAffineTransform {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    static SpectrumAffineTransform scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    // This transform after a translation by (x, y): the translation is in the
    // units this transform starts from.
    SpectrumAffineTransform translated(double x, double y) const {
        SpectrumAffineTransform t = *this;
        t.tx += a * x + c * y;
        t.ty += b * x + d * y;
        return t;
    }
    SpectrumPoint apply(SpectrumPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
};

// A polyline: a move to the first point, lines to the others.
using SpectrumPath = std::vector<SpectrumPoint>;

class SpectrumDrawingContext {
public:
    virtual ~SpectrumDrawingContext() = default;
    // Fills the rectangle from (0, 0) of the given size.
    virtual void fillRect(const SpectrumSize& size, const SpectrumColor& color) = 0;
    virtual void strokePath(const SpectrumPath& path, const SpectrumColor& color) = 0;
};

}  // namespace TeskAudio
