/*
 * Draws the tablature lane: one line per string, a number for each laid-out note, and a clef that
 * fades in at the visible left edge while the pointer is over the lane. Changes of storage,
 * mapping, pitch, instrument or size go through setNeedsDisplay, which drops the cached entries
 * and asks for a repaint; the next paint lays them out again. The clef is a child widget, and its
 * frame is worked out from the left edge and the string count.
 */
#include "Tesk/MusicView/TeskTabNotationView.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPointer>

#include <cmath>

#include "Tavrin/Resources.h"

namespace TeskMusicView {

// ---- header ----

TeskTabHeaderView::TeskTabHeaderView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TeskTabHeaderView::setTextSize(std::int64_t size) {
    if (textSize_ == size) return;
    textSize_ = size;
    update();
}

void TeskTabHeaderView::drawCharacter(QPainter& painter, QChar character, double x, double centerY) {
    const QFont font = Tavrin::systemFont(textSize_ == 1 ? 13 : 14, QFont::Medium);
    // A glyph's outline is slow to make, and the clef is drawn at every move beside it.
    auto& path = letterPaths_[{font.key(), character}];
    // A path just inserted by the lookup is empty, which marks it as not yet made. The font is
    // part of the key, so the two letter sizes keep separate outlines.
    if (path.isEmpty()) path.addText(0, 0, font, QString(character));
    const QRectF b = path.boundingRect();
    painter.save();
    // Centres the outline's box and not its advance: a box from 1 to 9 is shifted by 5 and so
    // spans x - 4 to x + 4. The vertical offset is floored, so a whole centerY gives a whole
    // baseline.
    painter.translate(x - (b.width() * 0.5 + b.left()), centerY - std::floor(b.height() * 0.5 + b.top()));
    painter.fillPath(path, Tavrin::systemColor("secondaryLabelColor", this));
    painter.restore();
}

void TeskTabHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Tavrin::systemColor("quaternaryLabelColor", this));
    const auto letters = tabHeaderLetters(width(), height(), textSize_);
    drawCharacter(painter, 'T', letters.x, letters.tY);
    drawCharacter(painter, 'A', letters.x, letters.aY);
    drawCharacter(painter, 'B', letters.x, letters.bY);
}

// ---- the lane ----

QFont TeskTabNotationView::entryFont() { return Tavrin::systemFont(14); }

TeskTabNotationView::TeskTabNotationView(QWidget* parent) : QWidget(parent), header_(new TeskTabHeaderView(this)) {
    // Qt clears nothing beneath an opaque widget, so paintEvent has to fill the whole dirty rect,
    // even with no storage set.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    header_->setGeometry(0, 0, 40, 112);
    auto* fade = new QGraphicsOpacityEffect(header_);
    fade->setOpacity(0);
    // The header takes ownership of the effect. fadeHeader and headerAlpha cast it back without a
    // check, so it has to remain a QGraphicsOpacityEffect.
    header_->setGraphicsEffect(fade);
    // Faded out it is hidden: an invisible clef kept at the left edge would repaint
    // its strip of the lane at every scroll step.
    header_->hide();
    headerFade_ = new QPropertyAnimation(fade, "opacity", this);
    headerFade_->setDuration(250);
    headerFade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(headerFade_, &QPropertyAnimation::finished, this, [this, fade] {
        // Both fades end here, and the opacity tells them apart: only a finished fade-out hides
        // the clef.
        if (fade->opacity() <= 0) header_->hide();
    });
}

void TeskTabNotationView::fadeHeader(double to) {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(header_->graphicsEffect());
    if (to > 0) header_->show();
    headerFade_->stop();
    headerFade_->setStartValue(effect->opacity());
    headerFade_->setEndValue(to);
    headerFade_->start();
}

double TeskTabNotationView::headerAlpha() const {
    return static_cast<QGraphicsOpacityEffect*>(header_->graphicsEffect())->opacity();
}

TeskTabNotationView::~TeskTabNotationView() = default;

void TeskTabNotationView::setViewportManager(MusicViewportManager* viewport) {
    viewport_ = viewport;
    setNeedsDisplay();
}

void TeskTabNotationView::setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage) {
    // The old subscription is dropped before its storage is let go.
    instrumentSubscription_ = {};
    storage_ = std::move(storage);
    if (storage_) {
        // The callback checks this pointer, so a notice that arrives after the view is destroyed
        // does nothing.
        QPointer<TeskTabNotationView> self(this);
        instrumentSubscription_ = storage_->instrumentDescriptionProducer().observe(
            [self](const ZStringedInstrumentDescription&) {
                if (self) self->instrumentDidChange();
            });
    }
    instrumentDidChange();
}

void TeskTabNotationView::setPlaybackInfoManager(std::shared_ptr<TeskAudio::PlaybackInfoManager> manager) {
    playback_ = std::move(manager);
    setNeedsDisplay();
}

// An equal value returns early and keeps the laid-out entries. The layout itself takes its
// transposition from the playback manager, so this call serves to have it read again.
void TeskTabNotationView::setPitchAdjustment(double semitones) {
    if (semitones == pitchAdjustment_) return;
    pitchAdjustment_ = semitones;
    setNeedsDisplay();
}

void TeskTabNotationView::setNeedsDisplay() {
    // An empty optional means not laid out; a present but empty list means laid out with nothing
    // to show. The work waits until the entries are next asked for.
    notationEntriesByString_.reset();
    update();
}

std::uint8_t TeskTabNotationView::stringCount() const {
    // With no storage the clef is still sized, as if for six strings.
    return storage_ ? storage_->instrumentDescription().tuning().stringCount() : 6;
}

void TeskTabNotationView::instrumentDidChange() {
    if (storage_) {
        const auto tuning = storage_->instrumentDescription().tuning();
        // Four strings get the smaller letters (13 instead of 14). Without storage the last size
        // stays.
        header_->setTextSize(tuning.stringCount() == 4 ? 1 : 0);
    }
    refreshTabHeaderViewFrame();
    setNeedsDisplay();
}

void TeskTabNotationView::setVisibleLeftEdge(double x) {
    visibleLeft_ = x;
    refreshTabHeaderViewFrame();
}

void TeskTabNotationView::refreshTabHeaderViewFrame() {
    const std::uint8_t n = stringCount();
    const double spacing = tabLineSpacing();
    // Gaps between the lines plus the last line's own point: six strings 12 apart give 5 * 12 + 1
    // = 61. The test keeps zero strings from giving a negative height.
    const double h = spacing * double(n > 0 ? n - 1 : 0) + 1;
    // Spans the lines, from the top one to the bottom one.
    header_->setGeometry(int(std::lround(visibleLeft_)), int(std::lround(topMargin())) - 1,
                         TeskTabHeaderView::headerWidth, int(std::lround(h)));
    header_->update();
}

std::vector<double> TeskTabNotationView::lineYs() const {
    const std::uint8_t n = stringCount();
    std::vector<double> ys;
    // From the top down: a margin of 20 and a spacing of 12 give 19, 31, 43 and so on. The first
    // matches the top of the clef's frame.
    for (int s = 0; s < n; ++s) ys.push_back(topMargin() - 1 + tabLineSpacing() * s);
    return ys;
}

void TeskTabNotationView::layoutTabEntries() {
    // Filled before the early return, because notationEntriesByString dereferences it whether or
    // not there was anything to lay out.
    notationEntriesByString_.emplace();
    if (!storage_ || !viewport_) return;
    const std::int64_t start = viewport_->sampleFromPoint(0);
    // Covers the lane's full width and not just the visible part, so scrolling needs no new
    // layout.
    const std::int64_t end = viewport_->sampleFromPoint(width());
    const auto notes = storage_->noteEntriesInRange({start, end - start});
    const QFontMetricsF metrics(entryFont());
    // Takes at least the font's ascent as the height, so low glyphs do not get a lower box. It
    // refers to the local metrics and must not be kept beyond this call.
    const auto measure = [&metrics](const std::string& text) {
        const QRectF bounds = metrics.tightBoundingRect(QString::fromStdString(text));
        return TextSize{metrics.horizontalAdvance(QString::fromStdString(text)), std::max(bounds.height(), metrics.ascent())};
    };
    const std::int64_t transposition = playback_ ? playback_->transpositionInterval() : 0;
    *notationEntriesByString_ = TabNotationLayout::layout(notes, storage_->instrumentDescription().tuning(),
                                                          transposition, *viewport_, height(), measure);
}

// The returned reference holds only until the next setNeedsDisplay, which destroys the lists.
const std::vector<std::vector<TeskTabNotationEntry>>& TeskTabNotationView::notationEntriesByString() {
    if (!notationEntriesByString_) layoutTabEntries();
    return *notationEntriesByString_;
}

void TeskTabNotationView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The notation's background, drawn here: the lane is opaque, so that its move
    // with the other lanes shifts its pixels and repaints only what comes into sight.
    painter.fillRect(event->rect(), Tavrin::systemColor("windowBackgroundColor", this));
    if (!storage_) return;
    const double h = height();
    const QColor lineColor = Tavrin::systemColor("quaternaryLabelColor", this);
    for (double y : lineYs()) painter.fillRect(QRectF(0, y, width(), 1), lineColor);

    const auto& strings = notationEntriesByString();
    // Widened sideways so that numbers just outside the exposed strip are drawn too: a strip from
    // 100 to 200 is tested as 80 to 220.
    const QRectF dirty = QRectF(event->rect()).adjusted(-20, 0, 20, 0);
    const QFont font = entryFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Tavrin::systemColor("secondaryLabelColor", this));
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The lines stop short of each number, so that it reads clearly.
    const QColor knockout = Tavrin::systemColor("windowBackgroundColor", this);
    for (const auto& string : strings) {
        for (const auto& entry : string) {
            const ViewportRect frame = entry.frame();
            // Entry frames have y up. In a lane 112 high, a frame at y 30 and 14 high spans 68 to
            // 82 here, and its baseline is at 112 - 30 = 82.
            const QRectF rect(frame.x, h - frame.maxY(), frame.width, frame.height);
            if (!rect.intersects(dirty)) continue;
            // The number's baseline sits at the frame's foot; 2 points of air each side.
            const QPointF baseline(frame.x + 2, h - frame.y);
            const QString text = QString::fromStdString(entry.renderString());
            // Must come after the string lines and before the text. With a baseline at 82 and
            // capitals 10 high it clears 71 to 83, one point beyond the digits above and below.
            painter.fillRect(QRectF(frame.x + 1, baseline.y() - metrics.capHeight() - 1, frame.width - 2,
                                    metrics.capHeight() + 2),
                             knockout);
            painter.drawText(baseline, text);
        }
    }
}

void TeskTabNotationView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshTabHeaderViewFrame();
    // The width sets the range of notes and the height their places, so the old entries no longer
    // fit.
    setNeedsDisplay();
}

void TeskTabNotationView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The frame is brought up to date before the clef becomes visible, and raise() puts it above
    // any sibling widgets in the lane.
    refreshTabHeaderViewFrame();
    header_->raise();
    fadeHeader(1.0);
}

void TeskTabNotationView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Only starts the fade; the clef is hidden when the animation finishes.
    fadeHeader(0.0);
}

}  // namespace TeskMusicView
