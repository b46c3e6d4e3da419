/*
 * Draws the play button and turns a press on it into playback or into the region settings popover.
 * Two observations made once the view has loaded feed it from the view model: one picks the glyph
 * pair, the other enables the button. A press starts a single-shot timer, and whether the timeout
 * or the release comes first decides between the popover and play(). The flag longPressed_ carries
 * that decision from the timeout to the click that the release still produces.
 */
#include "TransportControlsViewController.h"

#include "TeskUIKit/ChordChooser/SmallPanelViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>

namespace {

constexpr double kScale = 2;

const char* imageName(TransportControlsViewModel::Button look) {
    switch (look) {
        case TransportControlsViewModel::Button::play: return "btnPlay";
        case TransportControlsViewModel::Button::pause: return "btnPause";
        case TransportControlsViewModel::Button::loop: return "btnPlayLoop";
    }
    // Reached only by a value outside the three enumerators; the caller then still gets a usable
    // glyph name.
    return "btnPlay";
}

}  // namespace

TransportButton::TransportButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(44, 44);
    setFocusPolicy(Qt::NoFocus);
}

void TransportButton::setImages(QPixmap image, QPixmap alternate) {
    image_ = std::move(image);
    alternate_ = std::move(alternate);
    update();
}

void TransportButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) painter.setOpacity(0.4);
    // Without an alternate image the pressed button keeps its normal look instead of going blank.
    const QPixmap& shown = isDown() && !alternate_.isNull() ? alternate_ : image_;
    if (!shown.isNull()) painter.drawPixmap(rect(), shown);
}

TransportControlsViewController::TransportControlsViewController() : style_(HeadsUpDisplay::Style::defaultStyle()) {
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMilliseconds);
    // The lambda holds a bare this, which is sound because the timer is a member and stops with
    // the controller.
    QObject::connect(&longPress_, &QTimer::timeout, [this] { longPressBegan(); });
}

TransportControlsViewController::~TransportControlsViewController() = default;

QWidget* TransportControlsViewController::loadView() {
    auto* root = new QWidget();
    root->setAccessibleName(Tavrin::localizedQString(HeadsUpDisplay::kBundle, "transport controls"));
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    button_ = new TransportButton(root);
    button_->setAccessibleName(Tavrin::localizedQString(HeadsUpDisplay::kBundle, "play"));
    button_->setObjectName("play");
    row->addWidget(button_);
    return root;
}

void TransportControlsViewController::viewDidLoad() {
    lookBinding_ = Tavrin::observe(view(), viewModel_.playbackButton(), [this](TransportControlsViewModel::Button look) {
        showLook(look);
    });
    enabledBinding_ = Tavrin::observe(view(), viewModel_.playActionEnabled(), [this](bool enabled) {
        button_->setEnabled(enabled);
    });
    // A press shorter than the long press plays or stops; a long one opens the settings.
    QObject::connect(button_, &QAbstractButton::pressed, button_, [this] {
        longPressed_ = false;
        longPress_.start();
    });
    // Qt emits released before clicked, so a short press has stopped the timer by the time the
    // click plays. After a timeout this stop changes nothing, and the flag suppresses the click.
    QObject::connect(button_, &QAbstractButton::released, button_, [this] { longPress_.stop(); });
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this] {
        if (!longPressed_) viewModel_.play();
    });
}

void TransportControlsViewController::showLook(TransportControlsViewModel::Button look) {
    look_ = look;
    // The tint is resolved against the view at each look change, and the pressed glyph is the same
    // one darkened by 0.2.
    const QColor tint = style_.tintColor.resolve(view());
    const auto name = imageName(look);
    button_->setProperty("imageName", QString::fromLatin1(name));
    button_->setImages(HeadsUpDisplay::tintedGlyph(name, {44, 44}, tint, kScale),
                       HeadsUpDisplay::tintedGlyph(name, {44, 44}, Tavrin::darkened(tint, 0.2), kScale));
}

void TransportControlsViewController::longPressBegan() {
    // A long press is never also a click: without an active region it does nothing.
    longPressed_ = true;
    auto control = viewModel_.regionPlaybackControlForLongPress();
    if (!control || !button_) return;
    // A further long press replaces the popover: the assignment destroys the earlier one.
    popover_ = std::make_unique<Tavrin::Popover>();
    auto panel = TeskUIKit::RegionPlaybackSettingsViewController::makeViewController();
    panel->setRegionPlaybackControl(control);
    popover_->setContentViewController(panel);
    popover_->setBehavior(Tavrin::Popover::Behavior::transient);
    popover_->show(QRectF(button_->rect()), button_, Tavrin::Popover::Edge::minY);
}
