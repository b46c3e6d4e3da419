/*
 * Builds and runs the isolation popover: a pan envelope image above a panel of effect segments,
 * two sliders and a frequency band laid over the spectrum. Input travels from the widgets into the
 * current MirethViewData, which MirethViewController creates for each settings controller and
 * hands to the panel. The popover's content widget reports when it shows and hides, which switches
 * the spectrum feed and the sampling timer on and off. Envelope redraws are limited in rate by
 * requestRender together with a throttle timer. The view has to exist before anything is bound to
 * it, so the binding methods call view() first.
 */
#include "IsolationPanel.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

#include "HeadsUpDisplayStyle.h"
#include "Platform/Assert.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Resources.h"
#include "TeskUIKit/ChordChooser/SmallPanelViews.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace {

QString localized(const char* key) { return Tavrin::localizedQString(HeadsUpDisplay::kBundle, key); }

QColor hudColor(const char* name, const QWidget* widget) { return TeskColor::color(name, widget); }

// Lets the spectrum data draw through a QPainter. It holds only a reference, so the painter must
// outlive it, and coordinates go through whatever transform the painter has at the time, such as
// the flip set up in TeskSpectrumEffectView::paintEvent.
class PainterContext : public TeskAudio::SpectrumDrawingContext {
public:
    explicit PainterContext(QPainter& p) : p_(p) {}
    static QColor qt(const TeskAudio::SpectrumColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }
    void fillRect(const TeskAudio::SpectrumSize& size, const TeskAudio::SpectrumColor& color) override {
        p_.fillRect(QRectF(0, 0, size.width, size.height), qt(color));
    }
    void strokePath(const TeskAudio::SpectrumPath& path, const TeskAudio::SpectrumColor& color) override {
        if (path.empty()) return;
        QPainterPath qpath(QPointF(path.front().x, path.front().y));
        for (std::size_t i = 1; i < path.size(); ++i) qpath.lineTo(path[i].x, path[i].y);
        p_.setPen(QPen(qt(color), 1.2));
        p_.setBrush(Qt::NoBrush);
        p_.drawPath(qpath);
    }

private:
    QPainter& p_;
};

TeskAudio::SpectrumColor spectrumColor(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

}  // namespace

// ---- plain slider ----

PlainSlider::PlainSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void PlainSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The track: 4 points tall, inset 1 point at top and bottom, one colour throughout.
    QRectF bar = orientation() == Qt::Horizontal ? QRectF(groove.left(), groove.center().y() - 2.0, groove.width(), 4.0)
                                                 : QRectF(groove.center().x() - 2.0, groove.top(), 4.0, groove.height());
    // For a horizontal track this leaves 2 of the 4 points: with the groove's centre at y 10 the
    // bar runs from 9 to 11, with corner radius 1. A vertical track keeps its width of 4 and loses
    // a point at each end.
    bar = bar.adjusted(0, 1, 0, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    // The knob as the style draws it.
    option.subControls = QStyle::SC_SliderHandle;
    // With only the handle left in subControls, the style does not paint its own groove over the
    // capsule.
    style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
    (void)handle;
}

// ---- effect segments ----

EffectSegment::EffectSegment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
}

// The 28 points are side padding and 70 is the floor, so short titles give equal segments: a text
// 30 wide gives 70 (30 + 28 is less), one 50 wide gives 78.
QSize EffectSegment::sizeHint() const {
    const QFontMetrics metrics(font());
    return {std::max(70, metrics.horizontalAdvance(text()) + 28), metrics.height() + 10};
}

void EffectSegment::focusInEvent(QFocusEvent* event) {
    // The focus shows when the keyboard brought it, not when the panel opened.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void EffectSegment::paintEvent(QPaintEvent*) {
    // Drawn from the palette as it is now, so an appearance change reaches it.
    QPainter p(this);
    const QPalette& colors = palette();
    const bool chosen = isChecked();
    // Half a pixel in on each side puts the 1-wide pen on whole pixels and keeps the outline
    // inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(rect(), colors.color(chosen ? QPalette::Highlight : QPalette::Button));
    p.setPen(QPen(colors.color(QPalette::Mid), 1.0));
    p.drawRect(frame);
    // keyboardFocus_ is not reset when the focus leaves, so it means something only together with
    // hasFocus().
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(colors.color(QPalette::Highlight), 1.0, Qt::DotLine));
        p.drawRect(frame.adjusted(2, 2, -2, -2));
    }
    p.setPen(colors.color(chosen ? QPalette::HighlightedText : QPalette::ButtonText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- association key ----

// ---- spectrum ----

TeskSpectrumEffectView::TeskSpectrumEffectView(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(60);
    // Gives the geometry bounds before the first resize event; resizeEvent keeps them equal to the
    // widget's size from then on. The band editor's hit tests and drawing rely on that.
    geometry_.setBounds(0, 0, width(), height());
}

void TeskSpectrumEffectView::setSpectrumEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

void TeskSpectrumEffectView::setSpectrumData(std::shared_ptr<TeskAudio::TeskSpectrumData> data) {
    data_ = std::move(data);
    update();  // also for the same object: it has been refilled
}

void TeskSpectrumEffectView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    geometry_.setBounds(0, 0, width(), height());
}

void TeskSpectrumEffectView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(rect(), hudColor("isoSpectrumBackground", this));
    p.setPen(QPen(hudColor("isoSpectrumInnerShadow", this), 1));
    p.drawRect(box);
    // The background and frame are already painted here, so the box stays visible without data or
    // with the effect off.
    if (!data_ || !enabled_) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    // The drawing's y grows upward: flip the painter.
    p.translate(0, height());
    // Together with the translation this maps y to height - y: in a view 110 high, 0 lands at the
    // bottom and 110 at the top. The translation has to come first; the other way round y would
    // map to -(y + height), above the widget.
    p.scale(1, -1);
    PainterContext context(p);
    data_->drawMixedSpectrumInContext(context, {double(width()), double(height())},
                                      spectrumColor(hudColor("isoSpectrumStroke", this)), {0, 0, 0, 0}, false);
    p.restore();
}

// ---- band editor ----

TeskVocalRemovalSettingsView::TeskVocalRemovalSettingsView(QWidget* parent) : TeskSpectrumEffectView(parent) {
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // as the pointer hovers over a handle or the band.
    setMouseTracking(true);
    animation_.setInterval(10);  // 20 steps over 0.2 s
    // One step of the range animation. Going from 100 to 500, step 10 gives m = 0.5 and eased =
    // 0.25, so the edge stands at 200. The last step assigns the targets themselves instead of an
    // interpolated float. No signal is emitted, since this is not a change by the user.
    QObject::connect(&animation_, &QTimer::timeout, this, [this] {
        ++animStep_;
        const double m = std::min(1.0, animStep_ / 20.0);
        const double eased = m * m;  // ease in
        geometry_.lowFrequency = float(animFromLow_ + (animToLow_ - animFromLow_) * eased);
        geometry_.highFrequency = float(animFromHigh_ + (animToHigh_ - animFromHigh_) * eased);
        if (animStep_ >= 20) {
            geometry_.lowFrequency = animToLow_;
            geometry_.highFrequency = animToHigh_;
            animation_.stop();
        }
        update();
    });
}

// Jumps unless an animation was asked for, no drag is under way and both current edges are
// non-zero. The jump also stops a running animation, whose next tick would otherwise overwrite the
// new values.
void TeskVocalRemovalSettingsView::setFrequencyRange(double low, double high, bool animated) {
    if (!animated || isDragging() || geometry_.lowFrequency == 0 || geometry_.highFrequency == 0) {
        animation_.stop();
        geometry_.lowFrequency = low;
        geometry_.highFrequency = high;
        update();
        return;
    }
    // The start is the band as it stands now, so a call in the middle of an animation carries on
    // from the position shown instead of leaping back.
    animFromLow_ = geometry_.lowFrequency, animToLow_ = low;
    animFromHigh_ = geometry_.highFrequency, animToHigh_ = high;
    animStep_ = 0;
    animation_.start();
}

void TeskVocalRemovalSettingsView::paintEvent(QPaintEvent* event) {
    // The base class's painter has ended by the time this returns; a widget can have only one
    // active painter, so the band gets a second one, drawn on top of the spectrum.
    TeskSpectrumEffectView::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The band with its two handles, as the library's frequency range draws it.
    const auto band = geometry_.bandRect();
    p.save();
    FrequencyRangeView::drawFrequencyRange(p, QRectF(band.x, band.y, band.width, band.height));
    p.restore();
    // The axis's decades, small and faint.
    p.setPen(QColor(255, 255, 255, 110));
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    // The x positions come from the same geometry as the band, so labels and handles share one
    // axis. The texts come out as 100, 1k and 10k.
    for (double hz : {100.0, 1000.0, 10000.0}) {
        const double x = geometry_.pointForFrequency(hz);
        p.drawText(QPointF(x + 2, height() - 4), hz >= 1000 ? QString::number(hz / 1000) + "k" : QString::number(hz));
    }
}

void TeskVocalRemovalSettingsView::updateCursor(double x, double y) {
    switch (geometry_.hitTest(x, y)) {
        case FrequencyRangeGeometry::Hit::lowHandle:
        case FrequencyRangeGeometry::Hit::highHandle: setCursor(Qt::SizeHorCursor); break;
        case FrequencyRangeGeometry::Hit::band: setCursor(isDragging() ? Qt::ClosedHandCursor : Qt::OpenHandCursor); break;
        default: unsetCursor();
    }
}

void TeskVocalRemovalSettingsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A running animation would go on moving the edges under the pointer. Stopping it freezes the
    // band where it is, and the remembered edges below are taken from there.
    animation_.stop();
    const double x = event->position().x(), y = event->position().y();
    clickX_ = x;
    moved_ = false;
    // The edges at the moment of the press. Each move is worked out from these and the total
    // distance, not from the previous move, so rounding or limits met on the way do not add up.
    rememberedLow_ = geometry_.lowFrequency;
    rememberedHigh_ = geometry_.highFrequency;
    switch (geometry_.hitTest(x, y)) {
        case FrequencyRangeGeometry::Hit::lowHandle: dragging_ = Drag::low; break;
        case FrequencyRangeGeometry::Hit::highHandle: dragging_ = Drag::high; break;
        case FrequencyRangeGeometry::Hit::band:
            dragging_ = Drag::shift;
            setCursor(Qt::ClosedHandCursor);
            break;
        case FrequencyRangeGeometry::Hit::outside: dragging_ = Drag::create; break;
        case FrequencyRangeGeometry::Hit::none: dragging_ = Drag::none; break;
    }
}

void TeskVocalRemovalSettingsView::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (dragging_ == Drag::none) {
        updateCursor(x, event->position().y());
        return;
    }
    // A click without movement changes nothing and emits nothing. Once the pointer has moved,
    // coming back to the starting x does count, so the band can return to where it began.
    if (!moved_ && x == clickX_) return;
    moved_ = true;
    // A handle keeps the distance between the pointer and its edge, wherever in the handle it was grabbed.
    const double delta = x - clickX_;
    switch (dragging_) {
        case Drag::none: return;
        case Drag::low: geometry_.setLowFrequencyWithPoint(geometry_.pointForFrequency(rememberedLow_) + delta); break;
        case Drag::high: geometry_.setHighFrequencyWithPoint(geometry_.pointForFrequency(rememberedHigh_) + delta); break;
        case Drag::shift: geometry_.shift(rememberedLow_, rememberedHigh_, delta); break;
        case Drag::create: geometry_.create(clickX_, x); break;
    }
    update();
    // Read back from the geometry after the change, so listeners get the edges as stored, which
    // are also the ones drawn.
    Q_EMIT frequencyRangeChanged(geometry_.lowFrequency, geometry_.highFrequency);
}

void TeskVocalRemovalSettingsView::mouseReleaseEvent(QMouseEvent* event) {
    // Takes in the release position as a last move. It passes the same moved_ test, so a plain
    // click still emits nothing.
    if (dragging_ != Drag::none) mouseMoveEvent(event);
    // Cleared before updateCursor, which reads isDragging(): over the band the cursor then goes
    // back to the open hand.
    dragging_ = Drag::none;
    moved_ = false;
    updateCursor(event->position().x(), event->position().y());
}

// ---- pan envelope ----

QImage PanEnvelopeRenderer::panEnvelopeImage(QSize size, double dpr) const {
    // The image has physical pixels, while the painter works in logical points because of the
    // ratio set next: 400 x 90 at ratio 2 gives 800 x 180 pixels, drawn with coordinates up to 400
    // and 90.
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    // The selected range of positions.
    const double left = (std::clamp(pan_ - width_, -1.0f, 1.0f) + 1) / 2 * w;
    // Pan -1 is the left border and +1 the right. With w = 400, pan 0 and width 0.25 select 150 to
    // 250; pan 0.9 with the same width starts at 330 and is cut off at 400.
    const double right = (std::clamp(pan_ + width_, -1.0f, 1.0f) + 1) / 2 * w;
    p.fillRect(QRectF(left, 0, right - left, h), QColor(0, 118, 255, effectOn_ ? 60 : 25));
    // The centre line.
    p.setPen(QPen(QColor(255, 255, 255, 60), 1, Qt::DashLine));
    p.drawLine(QPointF(w / 2, 0), QPointF(w / 2, h));
    const auto& values = spread_.values();
    if (values.empty()) return image;
    // Levels are relative to the largest value, so the curve shows the shape of the spread and not
    // its loudness. If every value is zero the peak stays 0, and the test in the loop avoids the
    // division and draws a flat line.
    float peak = 0;
    for (float v : values) peak = std::max(peak, v);
    QPainterPath path(QPointF(0, h));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = (spread_.panAtIndex(std::int32_t(i)) + 1) / 2 * w;
        // The square root lifts weak positions: a quarter of the peak power gives level 0.5, which
        // at h = 90 is y = 90 - 0.5 * 86 = 47. The peak itself stops at y = 4, leaving room for
        // the stroke.
        const double level = peak > 0 ? std::sqrt(double(values[i]) / double(peak)) : 0;
        path.lineTo(x, h - level * (h - 4));
    }
    path.lineTo(w, h);
    path.closeSubpath();
    QColor curve = effectOn_ ? QColor(0x5A, 0xC8, 0xFA) : QColor(0x82, 0x8F, 0x9F);
    QColor fill = curve;
    fill.setAlphaF(0.35f);
    p.fillPath(path, fill);
    p.setPen(QPen(curve, 1.5));
    p.drawPath(path);
    return image;
}

// ---- settings panel ----

QWidget* MirethSettingsViewController::loadView() {
    auto* root = new QWidget();
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* segments = new QWidget(root);
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    effect_ = new QButtonGroup(root);
    effect_->setExclusive(true);
    int id = 0;
    // The ids 0, 1 and 2 follow this order. They are turned into a state by mirethEffectState and
    // compared with the numeric value of MirethEffectState in bindViewData, so the order here and
    // the enum must agree. Object names use the untranslated title and stay the same in every
    // language.
    for (const char* title : {"Off", "Solo", "Mute"}) {
        auto* button = new EffectSegment(localized(title), segments);
        button->setObjectName(QString("effect.") + title);
        segmentsLayout->addWidget(button);
        effect_->addButton(button, id++);
    }
    effect_->button(0)->setChecked(true);
    auto* segmentsRow = new QHBoxLayout();
    segmentsRow->addStretch();
    segmentsRow->addWidget(segments);
    segmentsRow->addStretch();
    layout->addLayout(segmentsRow);

    auto row = [&](const char* title, QWidget* control) {
        auto* line = new QHBoxLayout();
        auto* label = new QLabel(localized(title), root);
        label->setMinimumWidth(60);
        line->addWidget(label);
        line->addWidget(control, 1);
        layout->addLayout(line);
    };
    pan_ = new PlainSlider(Qt::Horizontal, root);
    pan_->setObjectName("pan");
    // Sliders hold whole numbers, so pan and width are kept in hundredths: -35 here stands for a
    // pan of -0.35.
    pan_->setRange(-100, 100);
    width_ = new PlainSlider(Qt::Horizontal, root);
    width_->setObjectName("width");
    width_->setRange(0, 100);
    row("Position", pan_);
    row("Width", width_);

    range_ = new TeskVocalRemovalSettingsView(root);
    range_->setObjectName("frequencyRange");
    range_->setMinimumHeight(110);
    layout->addWidget(range_, 1);
    label_ = new QLabel(root);
    label_->setObjectName("frequencyRangeLabel");
    QFont mono = label_->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("Noto Sans Mono");
    mono.setPixelSize(11);
    label_->setFont(mono);
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);

    // The user's changes go to the view data of the moment.
    QObject::connect(effect_, &QButtonGroup::idClicked, root, [this](int segment) {
        if (!viewData_) return;
        auto state = mirethEffectState(segment);
        PLATFORM_ASSERT(state.has_value());
        viewData_->effect.set(*state);
    });
    // Covers dragging the handle. A value set by code while the handle is not held is ignored
    // here.
    QObject::connect(pan_, &QSlider::valueChanged, root, [this](int v) {
        if (viewData_ && pan_->isSliderDown()) viewData_->pan().set(float(v) / 100.0f);
    });
    // Covers keys, the wheel and clicks in the track, where the handle is not down. Qt emits this
    // after moving sliderPosition but before updating value, so value() would still give the old
    // number.
    QObject::connect(pan_, &QSlider::actionTriggered, root, [this](int) {
        if (viewData_) viewData_->pan().set(float(pan_->sliderPosition()) / 100.0f);
    });
    QObject::connect(width_, &QSlider::valueChanged, root, [this](int v) {
        if (viewData_ && width_->isSliderDown()) viewData_->width().set(float(v) / 100.0f);
    });
    QObject::connect(width_, &QSlider::actionTriggered, root, [this](int) {
        if (viewData_) viewData_->width().set(float(width_->sliderPosition()) / 100.0f);
    });
    // Both edges are written at each step, whichever one moved, because sliding or sweeping out a
    // band can change the two together.
    QObject::connect(range_, &TeskVocalRemovalSettingsView::frequencyRangeChanged, root, [this](double low, double high) {
        if (!viewData_) return;
        viewData_->startFrequency().set(float(low));
        viewData_->endFrequency().set(float(high));
    });
    return root;
}

void MirethSettingsViewController::setViewData(std::shared_ptr<MirethViewData> viewData) {
    viewData_ = std::move(viewData);
    bindViewData();
}

// Ties the controls to the current view data, dropping the observations of the previous one first
// so that it can no longer change them. With null data the controls keep their last positions and
// the handlers from loadView ignore input.
void MirethSettingsViewController::bindViewData() {
    view();
    bindings_.clear();
    spectrum_ = {};
    if (!viewData_) return;
    // The controls start from the view data; the label and the curve follow it.
    effect_->button(int(viewData_->effect.get()))->setChecked(true);
    {
        // If the user holds a handle at this moment, valueChanged would write the rounded value
        // back: a pan of 0.334 shows as 33 and would return as 0.33. Rounding rather than cutting
        // off makes 0.336 show as 34.
        QSignalBlocker a(pan_), b(width_);
        pan_->setValue(int(std::lround(viewData_->pan().get() * 100)));
        width_->setValue(int(std::lround(viewData_->width().get() * 100)));
    }
    // Not animated, and it emits nothing, so the stored frequencies are not written again.
    range_->setFrequencyRange(viewData_->startFrequency().get(), viewData_->endFrequency().get());
    bindings_.push_back(Tavrin::observe(label_.data(), viewData_->frequencyRangeText(),
                                        [label = label_](const std::string& text) { label->setText(QString::fromStdString(text)); }));
    bindings_.push_back(Tavrin::observe(range_.data(), viewData_->effect.producer(), [range = range_](MirethEffectState s) {
        range->setSpectrumEnabled(s != MirethEffectState::off);
    }));
    // Connects the new data's feed if the panel is showing, and leaves it off if it is hidden.
    setSpectrumFeedActive(feedActive_);
}

void MirethSettingsViewController::setSpectrumFeedActive(bool active) {
    // Remembered even without view data, so that a later setViewData starts the feed by itself.
    // The old observation is dropped in either case, which keeps it to one feed at a time.
    feedActive_ = active;
    spectrum_ = {};
    if (!active || !viewData_) return;
    spectrum_ = Tavrin::observe(range_.data(), viewData_->settingsController()->spectrumDataSignalProducer(),
                                [range = range_](const std::shared_ptr<TeskAudio::TeskSpectrumData>& data) {
                                    range->setSpectrumData(data);
                                });
}

// ---- popover content ----

// Tells the controller when it shows and hides.
class MirethViewController::View : public QWidget {
public:
    explicit View(MirethViewController* owner) : owner_(owner) {}

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        owner_->setVisible(true);
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        owner_->setVisible(false);
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The envelope is an image made for one size, so a new size needs a new one. Going through
        // requestRender keeps a long resize within the render rate.
        owner_->requestRender();
    }

private:
    MirethViewController* owner_;
};

// Only sets up the timers; sampling starts when the content first shows. Both timers are members,
// so their callbacks cannot run after this object is gone.
MirethViewController::MirethViewController(std::shared_ptr<Platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)), panel_(std::make_shared<MirethSettingsViewController>()) {
    sampleTimer_.setInterval(67);
    QObject::connect(&sampleTimer_, &QTimer::timeout, [this] {
        // The power spread is fetched in render and not observed, so it has to be polled while
        // playing. When playback stops, the last envelope stays on screen.
        if (playbackActive_ && settings_) requestRender();
    });
    // At most fifteen renders a second; the latest request wins.
    throttle_.setInterval(1000 / 15);
    throttle_.setSingleShot(true);
    // A request at 0 ms renders at once; others at 20 and 40 ms only set pending_; at 66 ms one
    // render serves them both and the wait starts again. With nothing pending the timer stays
    // idle, and the next request renders immediately.
    QObject::connect(&throttle_, &QTimer::timeout, [this] {
        if (pending_) {
            pending_ = false;
            render();
            throttle_.start();
        }
    });
}

QWidget* MirethViewController::loadView() {
    auto* root = new View(this);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    envelope_ = new QLabel(root);
    envelope_->setObjectName("panEnvelope");
    envelope_->setMinimumHeight(90);
    envelope_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    envelope_->setFixedHeight(90);
    layout->addWidget(envelope_);
    layout->addWidget(panel_->view(), 1);
    return root;
}

void MirethViewController::viewDidLoad() {
    setPreferredContentSize(Tavrin::Size{kWidth, kHeight});
    view()->resize(kWidth, kHeight);
}

// Wraps the controller in fresh view data and rebinds everything. Observations of the previous
// data are cleared before the new ones are made, so a late change there cannot alter the renderer.
// Null is allowed and empties the panel's binding.
void MirethViewController::setSettingsController(std::shared_ptr<TeskAudio::MirethSettingsController> controller) {
    settings_ = std::move(controller);
    view();
    stateObservations_.clear();
    auto data = settings_ ? std::make_shared<MirethViewData>(settings_) : nullptr;
    panel_->setViewData(data);
    if (data) {
        // Pan, width and the effect state re-render the envelope, whoever changes them.
        auto state = Platform::combineLatest(data->pan().producer(), data->width().producer(), data->effect.producer());
        // The renderer is updated even while the popover is hidden; requestRender then does
        // nothing, and the render made on the next show uses the stored values.
        stateObservations_.push_back(Tavrin::observe(view(), state, [this](const std::tuple<float, float, MirethEffectState>& s) {
            renderer_.setEffectOn(std::get<2>(s) != MirethEffectState::off);
            renderer_.setSelection(std::get<0>(s), std::get<1>(s));
            requestRender();
        }));
    } else {
        // The selection keeps its last pan and width and is drawn in the fainter colour; render
        // falls back to MirethPannedPowerSpread(0).
        renderer_.setEffectOn(false);
        requestRender();
    }
}

void MirethViewController::setPlaybackActive(bool active) { playbackActive_ = active; }

void MirethViewController::follow(const Platform::Signal<std::shared_ptr<TeskAudio::MirethSettingsController>>& controllers,
                                  const Platform::Signal<bool>& playing) {
    // A second call replaces the signals followed before, so two sources never compete for the
    // controller or the playing state.
    following_.clear();
    following_.push_back(Tavrin::observe(view(), controllers,
                                         [this](const std::shared_ptr<TeskAudio::MirethSettingsController>& c) {
                                             setSettingsController(c);
                                         }));
    following_.push_back(Tavrin::observe(view(), playing, [this](bool on) { setPlaybackActive(on); }));
}

QRect placeOnScreen(const QRect& remembered, const std::vector<QRect>& availableScreens) {
    if (availableScreens.empty()) return remembered;
    QRect area = availableScreens.front();
    for (const auto& screen : availableScreens)
        if (screen.contains(remembered.center())) area = screen;
    // Shrinking comes before moving: it keeps the upper limits below from falling under the lower
    // ones, which std::clamp does not permit.
    QRect frame(remembered.topLeft(), remembered.size().boundedTo(area.size()));
    // QRect's right() is left + width - 1, hence the + 1. On an area 1920 wide starting at 0, a
    // frame 450 wide remembered at x 1800 goes to 1919 + 1 - 450 = 1470.
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    return frame;
}

// Called by the content widget's show and hide events. visible_ is set first because requestRender
// returns at once while it is false. Hiding also stops the throttle and forgets the pending
// request, so the next show renders without waiting.
void MirethViewController::setVisible(bool visible) {
    visible_ = visible;
    panel_->setSpectrumFeedActive(visible);
    if (visible) {
        sampleTimer_.start();
        requestRender();
    } else {
        sampleTimer_.stop();
        throttle_.stop();
        pending_ = false;
    }
}

// The way to ask for a redraw: it renders now or notes the request for the throttle's timeout.
// Several requests within one interval become one render, which reads the state current at that
// time.
void MirethViewController::requestRender() {
    if (!visible_) return;
    if (throttle_.isActive()) {
        pending_ = true;
        return;
    }
    render();
    throttle_.start();
}

void MirethViewController::render() {
    if (!envelope_) return;
    renderer_.setPowerSpread(settings_ ? settings_->powerSpread() : MirethPannedPowerSpread(0));
    const QSize size = envelope_->size();
    // Before the layout has given the label a size there is nothing to draw; the resize event
    // brings another request. renders_ counts only images really put on the label.
    if (size.isEmpty()) return;
    envelope_->setPixmap(QPixmap::fromImage(renderer_.panEnvelopeImage(size, envelope_->devicePixelRatioF())));
    ++renders_;
}

void MirethViewController::popoverDidDetach(Tavrin::Popover& popover) {
    auto defaults = defaults_ ? defaults_ : Platform::UserDefaults::standardUserDefaults();
    if (auto* window = popover.window(); window && defaults) {
        // With no remembered frame the window stays where the popover put it. The delegate is told
        // last, so it finds the window already in its final place.
        if (auto frame = DetachedPanelFrame::load(*defaults)) {
            std::vector<QRect> screens;
            for (const auto* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
            window->setGeometry(placeOnScreen(QRect(frame->x, frame->y, frame->width, frame->height), screens));
        }
    }
    if (auto d = delegate_.lock()) d->isolationPopoverDidDetach(popover);
}

void MirethViewController::popoverWillClose(Tavrin::Popover& popover) {
    auto defaults = defaults_ ? defaults_ : Platform::UserDefaults::standardUserDefaults();
    // Only a torn-off window is remembered, so closing the attached popover leaves the stored
    // frame as it was. geometry() and the setGeometry used for restoring both leave out the
    // window's title bar and borders, so the window does not creep with each close and reopen.
    if (popover.isDetached() && defaults)
        if (auto* window = popover.window()) {
            const QRect g = window->geometry();
            DetachedPanelFrame{g.x(), g.y(), g.width(), g.height()}.save(*defaults);
        }
}

void MirethViewController::popoverDidClose(Tavrin::Popover&) {
    if (auto d = delegate_.lock()) d->isolationPopoverDidClose();
}
