/*
 * Converts points, sizes and rectangles between Tavrin's geometry types and Qt's floating-point
 * ones, field by field with no rounding, so a value survives the round trip.
 */
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "Tavrin/Geometry.h"

namespace Tavrin {

inline QPointF toQt(Point p) { return {p.x, p.y}; }
inline QSizeF toQt(Size s) { return {s.width, s.height}; }
inline QRectF toQt(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
inline Point fromQt(QPointF p) { return {p.x(), p.y()}; }
inline Size fromQt(QSizeF s) { return {s.width(), s.height()}; }
inline Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace Tavrin
