/*
 * Paints the strip's midline and drag indicator. The midline keeps a child box at its own size,
 * while the indicator fills itself with one colour.
 */
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerSupplementaryViews.h"

#include <QPainter>

#include "Tavrin/Resources.h"

TeskChordEntryContainerMidlineView::TeskChordEntryContainerMidlineView(QWidget* parent)
    : CollectionReusableView(parent), box_(new Tavrin::RectView(Tavrin::systemColorRef("quaternaryLabelColor"), this)) {
    box_->setGeometry(rect());
    setAccessibleName({});
}

void TeskChordEntryContainerMidlineView::resizeEvent(QResizeEvent*) {
    box_->setGeometry(rect());
}

TeskChordEntryContainerDragIndicatorView::TeskChordEntryContainerDragIndicatorView(QWidget* parent)
    : CollectionReusableView(parent), defaultColor_(*Tavrin::colorFromHexString("0076FF", 1.0)) {
    // Qt no longer clears the background with this attribute, so paintEvent() must cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TeskChordEntryContainerDragIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), defaultColor_);
}
