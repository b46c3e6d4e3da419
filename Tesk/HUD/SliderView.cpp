/*
 * Draws the strip's slider and turns mouse and key input into positions from 0 to 1. Drags and
 * slot clicks go through setUserValue, keys and the minus and plus ends through step; both tell
 * the model. Changes the model reports arrive through the controller's observation, which reloads
 * the slider and then flashes the bubble. Knob, label and bubble are all placed from value_ and
 * geometry(), so value_ must be current before anything is placed. The bubble has one current
 * animation, which showing, hiding and flashing each stop before starting their own.
 */
#include "SliderView.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <algorithm>

#include "HeadsUpDisplayStyle.h"
#include "Platform/Assert.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Resources.h"

namespace {

QRectF qt(const SliderGeometry::Rect& r) { return {r.x, r.y, r.width, r.height}; }

QString localized(const std::string& key) { return Tavrin::localizedQString(HeadsUpDisplay::kBundle, key); }

// Expects the digits without the leading #, so "AF52DE" gives red 0xAF, green 0x52 and blue 0xDE.
// A string QColor can't parse trips the assertion.
QColor colorFromHex(const std::string& hex) {
    QColor c(QString::fromStdString("#" + hex));
    PLATFORM_ASSERT(c.isValid());
    return c;
}

}  // namespace

// The bubble: a capsule with an arrow pointing down at the knob.
class SliderView::Callout : public QWidget {
public:
    explicit Callout(const Style& style) : style_(style) {
        // The bubble lies over other widgets of the window, so mouse events have to pass through
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        effect_ = new QGraphicsOpacityEffect(this);
        effect_->setOpacity(0);
        setGraphicsEffect(effect_);
        hide();
    }
    void setText(const QString& text) {
        text_ = text;
        resize(preferredSize());
        update();
    }
    const QString& text() const { return text_; }
    QGraphicsOpacityEffect* effect() const { return effect_; }
    // The body is 1.6 line heights tall and at least about 1.77 times as wide as tall. With a line
    // height of 15 and text 40 wide, the body is 24 tall, the text with its padding needs 55.9,
    // the minimum is 42.4, and the result is 56 by 30 including the arrow.
    QSize preferredSize() const {
        QFontMetricsF fm(style_.calloutFont);
        const double lineHeight = fm.height();
        const double bodyHeight = lineHeight * 1.6;
        const double width = std::max(fm.horizontalAdvance(text_) + 2 * 0.53 * lineHeight, bodyHeight * 1.7666666666666668);
        return {int(std::ceil(width)), int(std::ceil(bodyHeight + kArrowHeight))};
    }
    QPointer<QPropertyAnimation> animation;
    static constexpr double kArrowHeight = 6, kArrowWidth = 11;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body(0, 0, width(), height() - kArrowHeight);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(body, body.height() / 2, body.height() / 2);
        const double mid = body.center().x();
        QPolygonF arrow({QPointF(mid - kArrowWidth / 2, body.bottom()), QPointF(mid, body.bottom() + kArrowHeight),
                         QPointF(mid + kArrowWidth / 2, body.bottom())});
        path.addPolygon(arrow);
        p.fillPath(path, style_.calloutBackgroundColor);
        p.setFont(style_.calloutFont);
        p.setPen(Qt::white);
        p.drawText(body, Qt::AlignCenter, text_);
    }

private:
    const Style& style_;
    QString text_;
    QGraphicsOpacityEffect* effect_;
};

SliderView::Style SliderView::Style::defaultStyle() {
    Style s;
    const auto& hud = HeadsUpDisplay::Style::defaultStyle();
    s.knobColor = hud.highlightColor.resolve(nullptr);
    s.slotColor = hud.tintColor.resolve(nullptr);
    // Only the slot is made translucent; the ticks and the label take the same tint at its own
    // alpha.
    s.slotColor.setAlphaF(0.3);
    s.tickColor = hud.tintColor.resolve(nullptr);
    s.primaryTickColor = hud.highlightColor.resolve(nullptr);
    s.valueLabelColor = hud.tintColor.resolve(nullptr);
    s.valueLabelValueColor = hud.highlightColor.resolve(nullptr);
    s.calloutBackgroundColor = QColor(0xAF, 0x52, 0xDE);
    s.valueLabelFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    s.valueLabelFont.setPixelSize(10);
    s.calloutFont = QFont();
    s.calloutFont.setPixelSize(13);
    // Measured after the pixel size is set, since sizeHint derives the slider's fixed height from
    // these metrics.
    s.metrics.valueLabelHeight = QFontMetricsF(s.valueLabelFont).height();
    return s;
}

SliderView::SliderView(Style style, bool extendedHangTime, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), flashSeconds_(extendedHangTime ? 3.0 : 1.0), fade_(!extendedHangTime) {
    // The bubble keeps a reference to the style, so it must get the member and not the parameter,
    // which has been moved from. The destructor deletes the bubble while that member still exists.
    callout_ = new Callout(style_);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName("slider");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

SliderView::~SliderView() {
    // The bubble may live in the window; it goes with its slider (and may have gone with the window).
    delete callout_.data();
}

QWidget* SliderView::callout() const { return &bubble(); }

// The bubble becomes a child of the window and can be destroyed with it. The QPointer is then null
// and a new bubble is made on demand, so callers needn't test for one.
SliderView::Callout& SliderView::bubble() const {
    if (!callout_) callout_ = new Callout(style_);
    return *callout_;
}
// Tests callout_ first so that merely asking never creates a bubble. One that is shown but still
// at opacity 0 counts as not visible.
bool SliderView::isCalloutVisible() const { return callout_ && callout_->parent() && bubble().isVisible() && bubble().effect()->opacity() > 0; }
QString SliderView::calloutText() const { return bubble().text(); }

QSize SliderView::sizeHint() const { return {300, int(std::ceil(SliderGeometry::height(style_.metrics)))}; }

// Computed afresh from the current width on each call, so nothing has to be invalidated on a
// resize. Without a model it assumes five ticks with index 3 emphasised.
SliderGeometry SliderView::geometry() const {
    const int ticks = model_ ? model_->numberOfTicks() : 5;
    const int primary = model_ ? model_->primaryTickIndex() : 3;
    return SliderGeometry(width(), ticks, primary, style_.metrics);
}

// A model needs at least two ticks and a primary index among them: with five ticks, 0 to 4.
// Passing null keeps the last value_, because reloadData then returns at once.
void SliderView::setModel(SliderControlModel* model) {
    model_ = model;
    if (model_) {
        PLATFORM_ASSERT(model_->numberOfTicks() >= 2);
        PLATFORM_ASSERT(model_->primaryTickIndex() >= 0 && model_->primaryTickIndex() < model_->numberOfTicks());
    }
    reloadData();
}

// The order counts: placeCallout uses value_ for the knob's position and the bubble's text for its
// size, so both are renewed before it runs.
void SliderView::reloadData() {
    if (!model_) return;
    value_ = model_->value();
    bubble().setText(QString::fromStdString(model_->calloutText()));
    if (bubble().isVisible()) placeCallout();
    updateAccessibility();
    update();
}

void SliderView::updateAccessibility() {
    if (!model_) return;
    auto label = model_->accessibilityLabel();
    setAccessibleName(label ? localized(*label) : QString());
    auto value = model_->accessibilityValue();
    // A model without a spoken value falls back to the raw position, so 0.8 is described as
    // "0.800000".
    setAccessibleDescription(QString::fromStdString(value.value_or(std::to_string(value_))));
}

SliderGeometry::Rect SliderView::valueLabelRect() const {
    const auto g = geometry();
    // Title, one space and value are measured as one string; paintEvent draws them in two colours
    // with the same space between, so the two must agree on the separator.
    QString text = model_ ? localized(model_->valueLabelTitle()) + " " + QString::fromStdString(model_->valueLabelValue())
                          : QStringLiteral("testing: 123");
    QFontMetricsF fm(style_.valueLabelFont);
    const double w = fm.horizontalAdvance(text);
    const double y = g.slot.maxY() + style_.metrics.valueLabelMargin;
    const double x = labelRight_ ? g.slot.maxX() - w : g.slot.x;
    return {x, y, w, fm.height()};
}

// The label changes ends only when the knob touches it where it now stands. It doesn't go back
// once the knob has left, which spares it from jumping about during a drag.
void SliderView::flipLabelIfCovered() {
    const auto g = geometry();
    if (valueLabelRect().intersects(g.knob(value_))) {
        labelRight_ = !labelRight_;
        update();
    }
}

void SliderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto g = geometry();
    const auto& m = style_.metrics;
    p.setPen(Qt::NoPen);
    p.setBrush(style_.slotColor);
    p.drawRoundedRect(qt(g.slot), m.slotHeight / 2, m.slotHeight / 2);
    const int primary = model_ ? model_->primaryTickIndex() : 3;
    for (std::size_t k = 0; k < g.ticks.size(); ++k)
        p.fillRect(qt(g.ticks[k]), int(k) == primary ? style_.primaryTickColor : style_.tickColor);
    // Minus and plus.
    const double t = 2;
    auto bar = [&](const SliderGeometry::Rect& glyph, bool vertical) {
        QRectF r = vertical ? QRectF(glyph.midX() - t / 2, glyph.y, t, glyph.height)
                            : QRectF(glyph.x, glyph.midY() - t / 2, glyph.width, t);
        p.setBrush(style_.tickColor);
        p.drawRoundedRect(r, 1, 1);
    };
    bar(g.decrementGlyph, false);
    bar(g.incrementGlyph, false);
    bar(g.incrementGlyph, true);
    // The value label: the title, then the value.
    const auto label = valueLabelRect();
    p.setFont(style_.valueLabelFont);
    const QString title = model_ ? localized(model_->valueLabelTitle()) : QStringLiteral("testing:");
    const QString value = model_ ? QString::fromStdString(model_->valueLabelValue()) : QStringLiteral("123");
    QFontMetricsF fm(style_.valueLabelFont);
    p.setPen(style_.valueLabelColor);
    // drawText with a point places the baseline there, so the font's ascent is added to the top of
    // the label.
    p.drawText(QPointF(label.x, label.y + fm.ascent()), title);
    p.setPen(style_.valueLabelValueColor);
    p.drawText(QPointF(label.x + fm.horizontalAdvance(title + " "), label.y + fm.ascent()), value);
    // The knob over everything.
    p.setPen(Qt::NoPen);
    p.setBrush(style_.knobColor);
    p.drawRoundedRect(qt(g.knob(value_)), m.knobWidth / 2, m.knobWidth / 2);
}

// The model may snap the position first; the clamp then holds for snapped and raw values alike, so
// 1.2 would end as 1.0. value_ is stored before the model is told.
void SliderView::setUserValue(double position) {
    if (model_) position = model_->snappedValue(position);
    value_ = std::clamp(position, 0.0, 1.0);
    update();
    if (model_) model_->valueDidChange(value_);
}

bool SliderView::step(bool up) {
    if (!model_) return false;
    auto next = up ? model_->incrementedValue() : model_->decrementedValue();
    // No next value means there is nowhere to step: the position stays, the model isn't told and
    // the bubble doesn't flash.
    if (!next) return false;
    value_ = *next;
    update();
    model_->valueDidChange(value_);
    animateChange();
    return true;
}

// A press changes nothing yet. It only records the point; mouseMoveEvent may turn it into a drag,
// and otherwise mouseReleaseEvent treats it as a click.
void SliderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressPoint_ = event->position();
    pressArmed_ = true;
    event->accept();
}

void SliderView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressArmed_ && !dragging_) return;
    const auto g = geometry();
    if (!dragging_) {
        // Small movements still count as a click: 1 across and 1 down sum to 2 and are ignored,
        // while 2 and 1 sum to 3 and go on to the drag test.
        if ((event->position() - pressPoint_).manhattanLength() < 3) return;
        // Disarmed before the drag test, so a movement that may not begin a drag uses up the
        // press, and its release does nothing either.
        pressArmed_ = false;
        if (!g.dragCanBegin(pressPoint_.x(), pressPoint_.y())) return;
        // Set before the first value is sent, so that a change reported by the model meanwhile
        // can't start a flash over the drag's own bubble.
        dragging_ = true;
        showCallout();
    }
    setUserValue(g.positionForX(event->position().x()));
    flipLabelIfCovered();
    placeCallout();
}

void SliderView::mouseReleaseEvent(QMouseEvent* event) {
    const auto g = geometry();
    if (dragging_) {
        // The release point gives the final value while dragging_ is still true, for the same
        // reason.
        setUserValue(g.positionForX(event->position().x()));
        dragging_ = false;
        hideCallout();
        return;
    }
    if (!pressArmed_) return;
    pressArmed_ = false;
    const double x = event->position().x(), y = event->position().y();
    // The target area alone isn't enough; the point must also lie more than 5 outside the slot.
    // With a slot starting at 30, x = 24 steps down, while x = 26 goes on to clickPosition.
    if (g.decrementTarget.contains(x, y) && x < g.slot.x - 5) {
        step(false);
        return;
    }
    if (g.incrementTarget.contains(x, y) && x > g.slot.maxX() + 5) {
        step(true);
        return;
    }
    if (auto position = g.clickPosition(x, y)) {
        setUserValue(*position);
        animateChange();
    }
}

void SliderView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down: step(false); break;
        case Qt::Key_Right:
        case Qt::Key_Up: step(true); break;
        // Other keys go to the base class and return early, skipping the accept below. The arrow
        // keys are accepted even when no step was possible.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void SliderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width moves the knob, so a visible bubble has to be placed again.
    reloadData();
}

void SliderView::animateChange() {
    // During a drag the bubble is already held open, and a flash would end by hiding it.
    if (!window() || dragging_ || !isVisible()) return;
    flipLabelIfCovered();
    flashCallout();
}

// Puts the arrow's tip 5 above the middle of the knob, in window coordinates. For a knob top at
// (100, 40) and a bubble of 60 by 34, the bubble's corner is (70, 1). A slider that is itself the
// window gets no placement.
void SliderView::placeCallout() {
    QWidget* host = window();
    if (!host || host == this) return;
    // setParent hides the widget, so callers that want the bubble seen call show() after placing
    // it.
    if (bubble().parentWidget() != host) bubble().setParent(host);
    const auto knob = geometry().knob(value_);
    const QPoint knobTop = mapTo(host, QPoint(int(std::round(knob.midX())), int(std::round(knob.y))));
    const QSize size = bubble().preferredSize();
    bubble().setGeometry(knobTop.x() - size.width() / 2, knobTop.y() - 5 - size.height(), size.width(), size.height());
    bubble().raise();
}

void SliderView::showCallout() {
    if (model_) bubble().setText(QString::fromStdString(model_->calloutText()));
    // An animation stopped before its end doesn't emit finished, so an interrupted fade-out can't
    // hide the bubble that is being shown here.
    if (bubble().animation) bubble().animation->stop();
    placeCallout();
    // Without a parent the bubble would open as a window of its own.
    if (!bubble().parentWidget()) return;
    bubble().show();
    auto* fadeIn = new QPropertyAnimation(bubble().effect(), "opacity", callout_.data());
    fadeIn->setDuration(250);
    // Starts from the present opacity, so interrupting a fade-out causes no jump.
    fadeIn->setStartValue(bubble().effect()->opacity());
    fadeIn->setEndValue(1.0);
    bubble().animation = fadeIn;
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

void SliderView::hideCallout() {
    if (bubble().animation) bubble().animation->stop();
    auto* fadeOut = new QPropertyAnimation(bubble().effect(), "opacity", callout_.data());
    fadeOut->setDuration(250);
    fadeOut->setStartValue(bubble().effect()->opacity());
    fadeOut->setEndValue(0.0);
    // Hiding waits for the end of the fade. The bubble is also the context object, so the handler
    // is never called for a deleted one.
    QObject::connect(fadeOut, &QPropertyAnimation::finished, callout_.data(), [c = callout_.data()] { c->hide(); });
    bubble().animation = fadeOut;
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

void SliderView::flashCallout() {
    if (model_) bubble().setText(QString::fromStdString(model_->calloutText()));
    // Read before placeCallout, which may move the bubble to another window and thereby hide it.
    const double from = bubble().isVisible() ? bubble().effect()->opacity() : 0.0;
    if (bubble().animation) bubble().animation->stop();
    placeCallout();
    if (!bubble().parentWidget()) return;
    bubble().show();
    // Up within the first eighth, held to three quarters, gone at the end;
    // with the long hang time it stays fully visible throughout.
    auto* flash = new QPropertyAnimation(bubble().effect(), "opacity", callout_.data());
    flash->setDuration(int(flashSeconds_ * 1000));
    // With a flash of 1 second the keys fall at 0, 125, 750 and 1000 ms. A flash that interrupts
    // another continues from the opacity reached.
    flash->setKeyValueAt(0, fade_ ? from : 1.0);
    flash->setKeyValueAt(0.125, 1.0);
    flash->setKeyValueAt(0.75, 1.0);
    flash->setKeyValueAt(1, fade_ ? 0.0 : 1.0);
    // The long flash ends at full opacity, so it is reset here; otherwise the next fade-in, which
    // starts from the current opacity, would have nothing to fade.
    QObject::connect(flash, &QPropertyAnimation::finished, callout_.data(), [c = callout_.data()] {
        c->effect()->setOpacity(0);
        c->hide();
    });
    bubble().animation = flash;
    flash->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- controller ----

SliderViewController::SliderViewController(std::unique_ptr<SliderControlModel> model,
                                           std::shared_ptr<Platform::UserDefaults> defaults)
    : model_(std::move(model)), defaults_(std::move(defaults)) {
    // Reads the member, since the parameter is empty after the move.
    setTitle(localized(model_->title()));
}

std::optional<std::string> SliderViewController::subheading() const {
    return Tavrin::localizedString(HeadsUpDisplay::kBundle, model_->subheading());
}

QWidget* SliderViewController::loadView() {
    auto style = SliderView::Style::defaultStyle();
    style.calloutBackgroundColor = colorFromHex(model_->calloutColorHex());
    auto defaults = defaults_ ? defaults_ : Platform::UserDefaults::standardUserDefaults();
    // The setting is read once, when the view is made; the slider keeps its hang time from then
    // on.
    auto* slider = new SliderView(style, defaults && defaults->boolForKey("TeskExtendCalloutHangtime"));
    slider->setObjectName(QString::fromStdString(model_->stripIdentifier()));
    return slider;
}

void SliderViewController::viewDidLoad() {
    auto* s = slider();
    s->setModel(model_.get());
    changes_ = Tavrin::observe(s, model_->changes(), [s](bool) {
        // The reload must come first, because the flash places the bubble over the knob at value_.
        s->reloadData();
        s->animateChange();
    });
}

std::shared_ptr<SliderViewController> makeSpeedControl(Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>>& role) {
    auto model = std::make_unique<SpeedControlModel>();
    // Taken before the move empties the unique_ptr. The model itself stays where it is, now owned
    // by the controller, so the pointer remains good for the binding.
    auto* m = model.get();
    auto controller = std::make_shared<SliderViewController>(std::move(model));
    controller->keep(m->playbackControl.bind(role.producer()));
    return controller;
}

std::shared_ptr<SliderViewController> makeTransposeControl(
    Platform::Property<std::shared_ptr<TeskAudio::TranspositionControl>>& transposition,
    Platform::Property<std::shared_ptr<TeskAudio::TeskKeyInfo>>& keyInfo) {
    auto model = std::make_unique<TransposeControlModel>();
    auto* m = model.get();
    auto controller = std::make_shared<SliderViewController>(std::move(model));
    controller->keep(m->transpositionControl.bind(transposition.producer()));
    controller->keep(m->keyInfo.bind(keyInfo.producer()));
    return controller;
}

std::shared_ptr<SliderViewController> makePitchControl(
    Platform::Property<std::shared_ptr<TeskAudio::PitchAdjustmentControl>>& role) {
    auto model = std::make_unique<PitchControlModel>();
    auto* m = model.get();
    auto controller = std::make_shared<SliderViewController>(std::move(model));
    controller->keep(m->pitchAdjustmentControl.bind(role.producer()));
    return controller;
}
