/*
 * Paints two plain backgrounds and a scroll bar that shows a bare knob. The scroll bar's painting
 * and value changes work as a pair: paintEvent records the knob rectangle it drew, and
 * sliderChange compares the new knob with that record to repaint only the pixels that differ. A
 * value change therefore bypasses the base class, while other slider changes still go through it.
 */
#include "Tesk/MusicView/TeskMusicViewBackgrounds.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

#include "Tavrin/Views.h"

namespace TeskMusicView {

TeskNotationBackgroundView::TeskNotationBackgroundView(QWidget* parent) : QWidget(parent) {
    // Qt does not erase the widget before painting with this attribute, so paintEvent must fill
    // the whole exposed rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TeskNotationBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Tavrin::systemColor("windowBackgroundColor", this));
}

TeskSpectrogramBackgroundView::TeskSpectrogramBackgroundView(QWidget* parent)
    : QWidget(parent), box_(new Tavrin::RectView(Tavrin::systemColorRef("controlBackgroundColor"), this)) {
    box_->setObjectName("theBox");
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(box_, 0, 0);
}

ZOLTScroller::ZOLTScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

namespace {

bool onKnob(QScrollBar& bar, const QPoint& point) {
    // Filled by hand because initStyleOption is protected and this is a free function.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.upsideDown = bar.invertedAppearance();
    return bar.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, point, &bar) == QStyle::SC_ScrollBarSlider;
}

}  // namespace

void ZOLTScroller::mousePressEvent(QMouseEvent* event) {
    if (ignoresInteraction_ && onKnob(*this, event->position().toPoint())) {
        event->accept();
        return;
    }
    QScrollBar::mousePressEvent(event);
}

void ZOLTScroller::mouseMoveEvent(QMouseEvent* event) {
    if (ignoresInteraction_) {
        event->accept();
        return;
    }
    QScrollBar::mouseMoveEvent(event);
}

void ZOLTScroller::mouseReleaseEvent(QMouseEvent* event) {
    if (ignoresInteraction_) {
        event->accept();
        return;
    }
    QScrollBar::mouseReleaseEvent(event);
}

QRect ZOLTScroller::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // An empty range leaves nothing to scroll, so there is no knob and paintEvent draws nothing.
    return minimum() == maximum() ? QRect() : knob;
}

void ZOLTScroller::sliderChange(SliderChange change) {
    // The base class repaints the whole bar, which is right for a new range or step but wasteful
    // for a mere value.
    if (change != SliderValueChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    const QRect knob = knobRect();
    const QRect shown = shownKnob_;
    if (knob == shown) return;
    if (orientation() != Qt::Horizontal || shown.isEmpty() || knob.size() != shown.size() || knob.y() != shown.y()) {
        update(shown);
        update(knob);
        return;
    }
    // Moved sideways: its rounded ends change, its straight middle stays as it was.
    const int end = knob.height() / 2 + 3;
    // With a knob 50 wide and 12 high moving from x 100 to 104, end is 9: the strips 100 to 113
    // and 140 to 153 are repainted, and 114 to 139 stay. The knob is drawn inset by 2 with radius
    // 4, so its round end takes 6 pixels and the strip covers it with room for smoothing.
    const int first = std::min(shown.left(), knob.left());
    const int last = std::max(shown.left(), knob.left());
    update(QRect(QPoint(first, knob.top()), QPoint(last + end, knob.bottom())));
    update(QRect(QPoint(first + knob.width() - 1 - end, knob.top()), QPoint(last + knob.width() - 1, knob.bottom())));
}

void ZOLTScroller::paintEvent(QPaintEvent*) {
    // The knob alone: no slot, no arrows.
    QPainter painter(this);
    const QRect knob = knobRect();
    // Recorded even when empty, so that a knob appearing later is painted in full by sliderChange.
    shownKnob_ = knob;
    if (knob.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = Tavrin::systemColor("secondaryLabelColor", this);
    color.setAlphaF(color.alphaF() * 0.6);
    const QRectF shape = QRectF(knob).adjusted(2, 2, -2, -2);
    const double radius = std::min(shape.width(), shape.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(shape, radius, radius);
}

}  // namespace TeskMusicView
