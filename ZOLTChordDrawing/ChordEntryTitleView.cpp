#include "ZOLTChordDrawing/ChordEntryTitleView.h"

#include <cmath>

#include "ZOLTChordDrawing/Core/ChordStrings.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"
#include "ZOLTChordDrawing/MainThread.h"
#include "ZOLTChordDrawing/QtDrawing.h"

namespace ZOLTChordDrawing {

namespace {
Tavrin::ColorRef toColorRef(const Color& c) {
    return Tavrin::ColorRef::named(c.bundle(), c.name()).withAlpha(c.alpha());
}
}  // namespace

ChordEntryTitleView::ChordEntryTitleView(Metrics metrics, QWidget* parent)
    : QWidget(parent), metrics_(metrics), chord_(*ZChord::chordWithString("C")) {
    assertMainThread("ChordEntryTitleView");
    background_ = new Tavrin::PillView(this);
    background_->setColor(toColorRef(ZOLTChordColor::chordSelectionBackgroundColor()).withAlpha(0));
    label_ = new Tavrin::Label(this);
    label_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Set again only when the chord, its look or the selection changes, not at each scroll step.
    label_->setKeepsDrawing(true);
    // The label stays empty until the first relabel, but keeps the font's height.
    labelAscent_ = TypesetLine(stringForChord("C", "", FontSpec{"CharisSIL", metrics_.fontSize},
                                              FontSpec{"BravuraText", metrics_.fontSize}, std::nullopt),
                               *QtTextMeasurer::shared())
                       .ascent();
    layoutSubviews();
}

void ChordEntryTitleView::setChord(const ZChord& chord) {
    assertMainThread("ChordEntryTitleView::setChord");
    chord_ = chord;
    relabel();
}

void ChordEntryTitleView::setSelected(bool selected) {
    assertMainThread("ChordEntryTitleView::setSelected");
    isSelected_ = selected;
    updateSelection();
}

void ChordEntryTitleView::setMetrics(const Metrics& metrics) {
    assertMainThread("ChordEntryTitleView::setMetrics");
    metrics_ = metrics;
    relabel();
    updateGeometry();
    layoutSubviews();
}

void ChordEntryTitleView::setHidingState(HidingState state) {
    assertMainThread("ChordEntryTitleView::setHidingState");
    hidingState_ = state;
    relabel();
}

void ChordEntryTitleView::setHidingOthers(bool hiding) {
    assertMainThread("ChordEntryTitleView::setHidingOthers");
    isHidingOthers_ = hiding;
    hidingState_ = hiding ? HidingState::before : HidingState::none;
    relabel();
}

void ChordEntryTitleView::relabel() {
    const Color color = isSelected_ ? ZOLTChordColor::chordSelectedTextColor() : ZOLTChordColor::chordTextColor();
    const FontSpec base{"CharisSIL", metrics_.fontSize};
    const FontSpec small{"CharisSIL", metrics_.fontSize - 6};
    const FontSpec accidental{"BravuraText", metrics_.fontSize};
    text_ = withParagraphAlignment(stringForChord(chord_.description(), "", base, accidental, color), TextAlignment::center);
    const TextAttributes ellipsis{small, color};
    if (hidingState_ == HidingState::before) text_.prepend("…", ellipsis);
    if (hidingState_ == HidingState::after) text_.append("…", ellipsis);
    label_->setAttributedText(toTavrin(text_));
    labelAscent_ = TypesetLine(text_, *QtTextMeasurer::shared()).ascent();
    updateGeometry();
    layoutSubviews();
}

void ChordEntryTitleView::updateSelection() {
    const Tavrin::ColorRef accent = toColorRef(ZOLTChordColor::chordSelectionBackgroundColor());
    background_->setColor(isSelected_ ? accent : accent.withAlpha(0));
    relabel();
    layoutSubviews();
}

double ChordEntryTitleView::pillHeight() const {
    // From the name's top (topMargin below the pill's top) to its baseline and baselineMargin on.
    return std::ceil(-metrics_.topMargin + labelAscent_ + metrics_.baselineMargin);
}

double ChordEntryTitleView::textWidth() const { return label_->intrinsicContentSize().width; }

QSize ChordEntryTitleView::sizeHint() const {
    const double labelWidth = label_->intrinsicContentSize().width;
    return QSize(int(std::ceil(labelWidth + 2 * metrics_.leadingMargin)),
                 int(std::ceil(metrics_.selectionMovement + pillHeight())));
}

void ChordEntryTitleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void ChordEntryTitleView::layoutSubviews() {
    const double W = width(), H = height();
    const double move = metrics_.selectionMovement;
    // Selected, the pill (and the name on it) moves up.
    const double pillTop = isSelected_ ? 0 : move;
    const double pillBottom = isSelected_ ? H - move : H;
    background_->setGeometry(0, int(std::lround(pillTop)), int(W), int(std::lround(pillBottom - pillTop)));
    const Tavrin::Size intrinsic = label_->intrinsicContentSize();
    const double labelWidth = std::max(0.0, std::min(intrinsic.width, W - 2 * metrics_.leadingMargin));
    // The name's top is topMargin below the pill's top, so its baseline lies one
    // (text) ascent lower. The label draws its baseline one of its own ascents
    // below its top, which counts the music font's tall line: its frame is
    // placed from the baseline.
    const double baseline = pillTop + metrics_.topMargin + labelAscent_;
    const auto drawn = label_->attributedText().metrics();
    const double top = std::floor(baseline - drawn.ascent);
    label_->setGeometry(int(std::lround((W - labelWidth) / 2)), int(top), int(std::ceil(labelWidth)),
                        int(std::ceil(baseline + drawn.descent - top)));
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

}  // namespace ZOLTChordDrawing
