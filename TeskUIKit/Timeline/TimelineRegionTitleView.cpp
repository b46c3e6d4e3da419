/*
 * Draws a label over a pill, derives the view's size from the label's text, and on a resize splits
 * that size again into margins and text.
 */
#include "TeskUIKit/Timeline/TimelineRegionTitleView.h"

#include <QResizeEvent>

#include <cmath>

TimelineRegionTitleView::TimelineRegionTitleView(QWidget* parent) : QWidget(parent) {
    backgroundView_ = new Tavrin::PillView(this);
    titleView_ = new Tavrin::Label(Tavrin::systemFont(11), QColor(Qt::white), this);
    titleView_->setTextColor(QColor(Qt::white));
    titleView_->setKeepsDrawing(true);  // the lane repaints it in strips as it scrolls
    titleView_->raise();
    resize(sizeHint());
}

QSize TimelineRegionTitleView::sizeHint() const {
    const auto text = titleView_->intrinsicContentSize();
    // A text of 30.2 by 13.4 gives a height of 14 + 2 = 16 and a width of 31 + 16 = 47;
    // resizeEvent then takes a margin of 8 at either end, which leaves the label its 31.
    const double height = std::ceil(std::max(0.0, text.height)) + 2;
    const double width = std::ceil(std::max(0.0, text.width)) + height;
    return {int(width), int(height)};
}

void TimelineRegionTitleView::setText(const QString& text) {
    titleView_->setText(text);
    updateGeometry();
}

void TimelineRegionTitleView::setStyle(std::optional<Style> style) {
    // Compared as resolved in this widget, so two differently named colours that look the same
    // here count as equal.
    const bool same = (!style && !style_) || (style && style_ && style->equals(*style_, this));
    if (same) return;
    if (!style) return;  // the last colours stay
    style_ = std::move(style);
    backgroundView_->setColor(style_->backgroundColor);
    titleView_->setTextColor(style_->foregroundColor);
}

void TimelineRegionTitleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backgroundView_->setGeometry(rect());
    // Half the height at either end; the text sits 2 points above the pill's foot.
    const int margin = height() / 2;
    titleView_->setGeometry(margin, 0, std::max(0, width() - 2 * margin), std::max(0, height() - 2));
}
