/*
 * The titles are fetched from the data source once per reload and kept, so painting and layout
 * work on that copy. Painting draws them twice, in the off colour over the capsule and then in the
 * accent colour clipped to the pill, which is why a letter can change colour halfway while the
 * pill slides. The drawn pill is separate state from the selected index: the index changes at
 * once, and the animation moves the pill to the resting place computed from it. The outer widget
 * adds a band of score views above the row and takes their horizontal positions from the inner
 * control's segment layout.
 */
#include "TeskUIKit/ChordChooser/ChordResultSegmentedControl.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Tavrin/Events.h"
#include "Tavrin/QtGeometry.h"
#include "Tavrin/Resources.h"

namespace {
constexpr double titlePadding = 5;  // above and below a title, inside the pill's 2-point gap

QColor accent(const QWidget* widget) {
    return Tavrin::systemColor("controlAccentColor", widget);
}

// Works on copies of the runs, so one stored title can be drawn in both colours during a single
// paint.
Tavrin::AttributedString recoloured(const Tavrin::AttributedString& text, const QColor& color) {
    Tavrin::AttributedString out;
    for (auto run : text.runs()) {
        run.color = Tavrin::ColorRef(color);
        out.append(std::move(run));
    }
    return out;
}

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color) {
    const double radius = std::floor(rect.height() / 2);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}
}  // namespace

// ---- RoundedSegmentedControl ----

RoundedSegmentedControl::RoundedSegmentedControl(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slide_.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the pill in between and repaints; nothing else moves the pill
    // during a slide.
    QObject::connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pill_ = value.toRectF();
        update();
    });
}

void RoundedSegmentedControl::setDataSource(std::weak_ptr<RoundedSegmentedControlDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    reloadData();
}

// The selection goes back to segment 0 without a slide and without telling the delegate. If the
// data source is gone, the row ends up with no titles.
void RoundedSegmentedControl::reloadData() {
    titles_.clear();
    selectionIndex_ = 0;
    // A slide still running would overwrite the pill that is set below.
    slide_.stop();
    if (auto source = dataSource_.lock()) {
        const int n = source->numberOfSegments(*this);
        for (int i = 0; i < n; ++i) titles_.push_back(source->attributedTitleForSegment(i, *this));
    }
    pill_ = restingPillRect();
    updateGeometry();
    update();
}

void RoundedSegmentedControl::setOffColor(QColor color) {
    offColor_ = color;
    update();
}

std::vector<double> RoundedSegmentedControl::titleWidths() const {
    std::vector<double> widths;
    // Rounded up, so 30.2 counts as 31 and no title gets a fraction less than it needs.
    for (const auto& title : titles_) widths.push_back(std::ceil(title.metrics().width));
    return widths;
}

SegmentedControlLayout RoundedSegmentedControl::segmentLayout() const {
    return SegmentedControlLayout::layout(titleWidths(), {double(width()), double(height())});
}

// Computed from the selection and the present size alone, whatever the slide is doing. An empty
// rectangle means there is no pill, and both painting and moving test for that.
QRectF RoundedSegmentedControl::restingPillRect() const {
    const auto rect = segmentLayout().pillRect(selectionIndex_, {double(width()), double(height())});
    return rect ? Tavrin::toQt(*rect) : QRectF();
}

QSize RoundedSegmentedControl::sizeHint() const {
    double line = 0;
    for (const auto& title : titles_) line = std::max(line, title.metrics().height());
    if (titles_.empty()) line = 15;
    // Tallest line, padding above and below, then the 2-point gap on both sides: a 17-point line
    // gives 17 + 10 + 4 = 31. Without titles the assumed line of 15 gives 29, so an empty row
    // keeps a usable height.
    const double height = std::ceil(line + 2 * titlePadding + 4);
    return {int(std::ceil(SegmentedControlLayout::minimumWidth(titleWidths()))), int(height)};
}

// Selecting from code does not tell the delegate; only a click does.
void RoundedSegmentedControl::setSelectionIndex(int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    moveSelection(index);
}

// Expects an index that the caller has checked. The index is stored first because
// restingPillRect() reads it to find the target.
void RoundedSegmentedControl::moveSelection(int index) {
    selectionIndex_ = index;
    const QRectF target = restingPillRect();
    slide_.stop();
    // An empty pill has no place to slide from, so it appears at the target directly.
    if (Tavrin::animationsDisabled() || pill_.isEmpty()) {
        pill_ = target;
        update();
        return;
    }
    // Asks for the keyboard's state now instead of taking it from an event, since this also runs
    // for selections made from code.
    const bool slow = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    slide_.setDuration(slow ? 1500 : 125);
    // Starts from the pill as drawn, so a new selection in the middle of a slide carries on from
    // there without a jump.
    slide_.setStartValue(pill_);
    slide_.setEndValue(target);
    slide_.start();
}

// The slide's start and end were computed for the old size, so it is dropped and the pill goes
// straight to its new resting place.
void RoundedSegmentedControl::resizeEvent(QResizeEvent*) {
    slide_.stop();
    pill_ = restingPillRect();
}

void RoundedSegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF p = event->position();
    const auto hit = segmentLayout().segmentAt({p.x(), p.y()});
    // A click in a gap or the margin keeps the selection, and still reports it.
    const int index = hit ? int(*hit) : selectionIndex_;
    if (numberOfSegments() > 0) moveSelection(index);
    // Told after the selection has moved, so a delegate that asks for selectionIndex() gets the
    // new value, though the pill may still be sliding.
    if (auto delegate = delegate_.lock()) delegate->didSelectSegmentAtIndex(index, *this);
}

void RoundedSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor on = accent(this);
    fillCapsule(painter, QRectF(rect()), on);
    if (titles_.empty()) return;
    const auto layout = segmentLayout();
    const auto drawTitles = [&](const QColor& color) {
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            // Relies on the layout having one guide for each title, in the same order.
            const auto& guide = layout.guides[i];
            const auto metrics = titles_[i].metrics();
            const double x = guide.midX() - metrics.width / 2;
            // Centres the line's box, not its baseline: with the middle at 15, ascent 12 and
            // descent 4, the baseline is 19 and the text spans 7 to 23.
            const double baseline = guide.midY() + (metrics.ascent - metrics.descent) / 2;
            recoloured(titles_[i], color).draw(painter, {x, baseline}, this, color);
        }
    };
    // The order matters: the white pill must cover the off-colour titles beneath it before the
    // accent ones are drawn on top.
    drawTitles(offColor_);
    if (pill_.isEmpty()) return;
    fillCapsule(painter, pill_, Qt::white);
    // The accent titles show exactly inside the pill.
    QPainterPath clip;
    // The same radius as in fillCapsule(), so that the clip follows the pill's outline.
    const double radius = std::floor(pill_.height() / 2);
    clip.addRoundedRect(pill_, radius, radius);
    painter.setClipPath(clip);
    drawTitles(on);
}

// ---- score dots ----

ChordResultScoreView::ChordResultScoreView(QWidget* parent) : QWidget(parent) {
    // Four dots of 4 and three gaps of 2 make 22 by 4 points.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChordResultScoreView::setScore(std::int64_t score) {
    score_ = score;
    update();
}

void ChordResultScoreView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int marked = SegmentedControlLayout::markedDots(score_);
    for (int i = 0; i < SegmentedControlLayout::maxScore; ++i) {
        QColor color = accent(this);
        color.setAlphaF(i < marked ? 1.0 : 0.3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Dots start at 0, 6, 12 and 18, and the last ends at 22, the full width; a fifth would
        // fall outside. A corner radius of 2 on a 4-point square makes a circle.
        painter.drawRoundedRect(QRectF(i * (dotDiameter + spacing), 0, dotDiameter, dotDiameter), 2, 2);
    }
}

// ---- ChordResultSegmentedControl ----

ChordResultSegmentedControl::ChordResultSegmentedControl(QWidget* parent)
    : QWidget(parent), control_(new RoundedSegmentedControl(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The same object serves both widgets: this one keeps it for the scores, the inner control for the
// titles. The inner control loads first, because placing the scores needs its finished layout.
void ChordResultSegmentedControl::setDataSource(std::weak_ptr<ChordResultSegmentedControlDataSource> dataSource) {
    dataSource_ = dataSource;
    control_->setDataSource(std::move(dataSource));
    reloadData();
    updateGeometry();
}

void ChordResultSegmentedControl::setDelegate(std::weak_ptr<RoundedSegmentedControlDelegate> delegate) {
    control_->setDelegate(std::move(delegate));
}

// The old views are deleted at once and new ones are shown, so anything hidden with hideScore() is
// visible again. If the data source is gone, no score views remain.
void ChordResultSegmentedControl::reloadData() {
    for (auto* view : scoreViews_) delete view;
    scoreViews_.clear();
    auto source = dataSource_.lock();
    if (!source) return;
    const int n = source->numberOfSegments(*control_);
    for (int i = 0; i < n; ++i) {
        auto* view = new ChordResultScoreView(this);
        view->setScore(source->scoreForSegment(i, *this));
        // A child added to a parent that is already visible stays hidden until it is shown.
        view->show();
        scoreViews_.push_back(view);
    }
    placeScores();
}

void ChordResultSegmentedControl::setSelectionIndex(int index, bool) {
    control_->setSelectionIndex(index);
}

void ChordResultSegmentedControl::hideScore(bool hidden, int index) {
    if (index < 0 || index >= int(scoreViews_.size())) return;
    // The other scores stay in place, since positions come from the segments and not from a Qt
    // layout.
    scoreViews_[std::size_t(index)]->setHidden(hidden);
}

QSize ChordResultSegmentedControl::sizeHint() const {
    const QSize inner = control_->sizeHint();
    return {inner.width(), inner.height() + int(SegmentedControlLayout::scoreMargin)};
}

void ChordResultSegmentedControl::resizeEvent(QResizeEvent*) {
    const int top = int(SegmentedControlLayout::scoreMargin);
    // The control is placed first, because placeScores() reads its position and width.
    control_->setGeometry(0, top, width(), height() - top);
    placeScores();
}

// Centres each score over its segment and halfway up the band. With a margin of 10, say, the
// control starts at 10, the centre is at 5 and a 4-point view starts at 3.
void ChordResultSegmentedControl::placeScores() {
    const auto layout = control_->segmentLayout();
    const double centreY = control_->y() - SegmentedControlLayout::scoreMargin * 0.5;
    // Bounded by both counts, because titles and scores can be reloaded separately and may differ
    // for a while.
    for (std::size_t i = 0; i < scoreViews_.size() && i < layout.guides.size(); ++i) {
        auto* view = scoreViews_[i];
        const QSize size = view->sizeHint();
        view->move(int(std::lround(control_->x() + layout.guides[i].midX() - size.width() / 2.0)),
                   int(std::lround(centreY - size.height() / 2.0)));
    }
}
