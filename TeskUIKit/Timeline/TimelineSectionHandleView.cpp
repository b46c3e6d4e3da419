/*
 * Builds the handle from one painted child for the tab and two flat children for the grip lines.
 * The constructor creates the children and takes the size from the metrics, resizeEvent places
 * them, and the outline is worked out from the current rectangle at each paint. A new fill colour
 * leads to a repaint, while a new grip colour goes to the line views.
 */
#include "TeskUIKit/Timeline/TimelineSectionHandleView.h"

#include <QPointer>
#include <QResizeEvent>

TimelineSectionHandleView::TimelineSectionHandleView(Direction direction, QWidget* parent)
    : TimelineSectionHandleView(direction, Metrics(), parent) {}

TimelineSectionHandleView::TimelineSectionHandleView(Direction direction, Metrics metrics, QWidget* parent)
    : QWidget(parent),
      direction_(direction),
      metrics_(metrics),
      fillColor_(Tavrin::systemColorRef("systemPurple")),
      handleColor_(QColor(Qt::white)) {
    // The painting callback holds a guarded pointer and paints nothing once that reads null.
    // Direction and metrics are copied in, which is enough as neither has a setter.
    QPointer<TimelineSectionHandleView> self(this);
    backgroundView_ = new Tavrin::RenderingView(
        std::nullopt,
        [self, metrics, direction](QPainter& painter, const QRectF& rect) {
            if (!self) return;
            painter.setPen(Qt::NoPen);
            painter.setBrush(self->fillColor_.resolve(self));
            auto path = handleShape(direction, metrics, rect);
            path.setFillRule(Qt::OddEvenFill);
            painter.drawPath(path);
        },
        this);
    for (auto& line : handleViews_) {
        line = new Tavrin::RectView(handleColor_.withAlpha(0.7), this);
        line->raise();
    }
    resize(int(metrics_.size.width), int(metrics_.size.height));
}

QSize TimelineSectionHandleView::sizeHint() const {
    return {int(metrics_.size.width), int(metrics_.size.height)};
}

void TimelineSectionHandleView::setFillColor(Tavrin::ColorRef color) {
    fillColor_ = std::move(color);
    backgroundView_->markContentsDirty();
}

void TimelineSectionHandleView::setHandleColor(Tavrin::ColorRef color) {
    if (color.resolve(this) == handleColor_.resolve(this)) {
        handleColor_ = std::move(color);
        return;
    }
    handleColor_ = std::move(color);
    for (auto* line : handleViews_) line->setColor(handleColor_);
}

void TimelineSectionHandleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backgroundView_->setGeometry(rect());
    const double w = width();
    // At the default height of 45 a 17-high line starts at y = 14.
    const double y = (height() - metrics_.handleHeight) / 2;
    const double step = metrics_.handleThickness + metrics_.handleSpacing;
    for (int i = 0; i < 2; ++i) {
        // Counted from the outer edge: the left edge for a left handle, the right edge for a right one.
        const double fromOuter = metrics_.handleMargin + i * step;
        // At the default width of 15 the left handle's lines start at x = 6 and 9, the right
        // handle's at 15 - 6 - 1 = 8 and then 5.
        const double x = direction_ == Direction::left ? fromOuter : w - fromOuter - metrics_.handleThickness;
        handleViews_[std::size_t(i)]->setGeometry(
            QRectF(x, y, metrics_.handleThickness, metrics_.handleHeight).toRect());
    }
}

QPainterPath TimelineSectionHandleView::handleShape(Direction direction, const Metrics& m, const QRectF& r) {
    QTransform t;
    if (direction == Direction::right) {
        // Maps x to r.right() - x: in a rectangle from x = 0 to 15 the attached side moves from 15
        // to 0.
        t.translate(r.right(), 0);
        t.scale(-1, 1);
    }
    const double c = m.cutout, rad = m.radius;
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    QPainterPath path;
    // Starts at the bottom of the attached side; closing the path draws that side. At 15 by 45
    // with the default metrics the body spans y = 6 to 39, and the flares widen it to the full
    // height at x = 15.
    path.moveTo(maxX, maxY);
    path.quadTo(maxX, maxY - c, maxX - c, maxY - c);
    path.lineTo(minX + rad, maxY - c);
    path.quadTo(minX, maxY - c, minX, maxY - c - rad);
    path.lineTo(minX, minY + c + rad);
    path.quadTo(minX, minY + c, minX + rad, minY + c);
    path.lineTo(maxX - c, minY + c);
    path.quadTo(maxX, minY + c, maxX, minY);
    path.closeSubpath();
    return t.map(path);
}
