#include "TeskUIKit/Timeline/TeskMarkerView.h"

#include "TeskUIKit/Timeline/TimelineColors.h"

TeskMarkerView::TeskMarkerView(QWidget* parent)
    : Tavrin::CustomView(parent),
      strokeColor_(TimelineColors::marker()),
      fillColor_(TimelineColors::marker().withAlpha(0.35)) {}

void TeskMarkerView::setSelected(bool selected) {
    selected_ = selected;
    markContentsDirty();
}

void TeskMarkerView::renderContents(QPainter& context, const QRectF&) {
    const double d = headDiameter;
    const QColor stroke = strokeColor_.resolve(this);
    // The stem first, from the foot of the head's square, so the head's fill covers nothing of it.
    context.setPen(QPen(stroke, 1));
    context.drawLine(QPointF(d / 2, d), QPointF(d / 2, height()));
    const QRectF head = QRectF(0, 0, d, d).adjusted(0.5, 0.5, -0.5, -0.5);
    context.setBrush(selected_ ? stroke : fillColor_.resolve(this));
    context.drawEllipse(head);
}
