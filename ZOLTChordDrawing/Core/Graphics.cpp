/*
 * Computes the bounding rectangle of a path by widening four running extremes over its elements.
 */
#include "ZOLTChordDrawing/Core/Graphics.h"

#include <algorithm>

namespace ZOLTChordDrawing {

Rect Path::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto include = [&](double ax, double ay, double bx, double by) {
        // The first element sets the extremes outright; widening from the initial zeros would pull
        // the origin into the bounds of a path from (5, 5) to (9, 9).
        if (!any) {
            x0 = ax, y0 = ay, x1 = bx, y1 = by;
            any = true;
            return;
        }
        x0 = std::min(x0, ax), y0 = std::min(y0, ay), x1 = std::max(x1, bx), y1 = std::max(y1, by);
    };
    for (const auto& e : elements_) {
        switch (e.kind) {
            case Element::Kind::rect:
            case Element::Kind::roundedRect:
            case Element::Kind::ellipse: include(e.rect.minX(), e.rect.minY(), e.rect.maxX(), e.rect.maxY()); break;
            case Element::Kind::moveTo:
            case Element::Kind::lineTo: include(e.point.x, e.point.y, e.point.x, e.point.y); break;
            case Element::Kind::close: break;
        }
    }
    // A path that is empty or holds only close elements gives the default rectangle.
    return any ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect();
}

}  // namespace ZOLTChordDrawing
