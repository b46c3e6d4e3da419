/*
 * Draws a fixed-size strip button from pixmaps tinted ahead of time, so painting does no colour
 * work of its own. The factories and recolor supply the image set. Changes of images, active state
 * or enabled state then go through refresh, which settles on one resting and one pressed image.
 * Painting only chooses between those two, by whether the button is held down.
 */
#include "ControlStripButton.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int kSize = 44;
// The glyphs' resolution: sharp on screens of up to twice the density.
constexpr double kScale = 2;

QPixmap glyphIn(std::string_view glyph, const QColor& color) {
    return HeadsUpDisplay::tintedGlyph(glyph, QSize(kSize, kSize), color, kScale);
}
}  // namespace

ControlStripButton::ControlStripButton(Images images, bool withPlate, QWidget* parent)
    : QAbstractButton(parent), images_(std::move(images)), plate_(withPlate) {
    setFixedSize(kSize, kSize);
    // The active look is kept in active_ and set through setActive, so a click does not toggle it.
    setCheckable(false);
    setFocusPolicy(Qt::NoFocus);
    refresh();
}

// Without an active colour the active images reuse the inactive ones, so setActive(true) changes
// nothing visible. The button is returned without a parent, so the caller must give it an owner.
ControlStripButton* ControlStripButton::fromGlyph(std::string_view glyph, const QColor& inactive, std::optional<QColor> active,
                                                  std::optional<QColor> inactivePressed, std::optional<QColor> activePressed,
                                                  bool withPlate) {
    Images images;
    images.inactive = glyphIn(glyph, inactive);
    if (inactivePressed) images.inactivePressed = glyphIn(glyph, *inactivePressed);
    images.active = active ? glyphIn(glyph, *active) : images.inactive;
    images.activePressed = activePressed ? glyphIn(glyph, *activePressed) : images.inactivePressed;
    return new ControlStripButton(std::move(images), withPlate);
}

ControlStripButton* ControlStripButton::fromGlyph(std::string_view glyph, bool withPlate, const HeadsUpDisplay::Style& style) {
    // No button exists yet to resolve the colours against; recolor resolves them against the
    // button itself.
    const QColor tint = style.tintColor.resolve(nullptr), active = style.activeColor.resolve(nullptr);
    return fromGlyph(glyph, tint, active, Tavrin::darkened(tint, 0.2), Tavrin::darkened(active, 0.2), withPlate);
}

void ControlStripButton::recolor(std::string_view glyph, const HeadsUpDisplay::Style& style) {
    const QColor tint = style.tintColor.resolve(this), active = style.activeColor.resolve(this);
    // Replaces the whole set, dropping any disabled images, so a disabled button then falls back
    // to the inactive glyph.
    images_ = Images{glyphIn(glyph, tint), glyphIn(glyph, Tavrin::darkened(tint, 0.2)), glyphIn(glyph, active),
                     glyphIn(glyph, Tavrin::darkened(active, 0.2)), {}, {}};
    refresh();
}

void ControlStripButton::setActive(bool active) {
    active_ = active;
    refresh();
}

void ControlStripButton::setEnabled(bool enabled) {
    QAbstractButton::setEnabled(enabled);
    refresh();
}

void ControlStripButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Enabling or disabling a parent changes this button without calling its setEnabled; this
    // event catches that case.
    if (event->type() == QEvent::EnabledChange) refresh();
}

void ControlStripButton::refresh() {
    if (active_) {
        image_ = images_.active.isNull() ? images_.inactive : images_.active;
        alternate_ = images_.activePressed.isNull() ? images_.inactivePressed : images_.activePressed;
    } else {
        image_ = images_.inactive;
        alternate_ = images_.inactivePressed;
    }
    if (!isEnabled()) {
        const QPixmap& disabled = active_ ? images_.disabledActive : images_.disabledInactive;
        image_ = disabled.isNull() ? images_.inactive : disabled;
    }
    update();
}

void ControlStripButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn before the opacity is lowered, so the plate stays solid under a faded glyph.
    if (plate_) painter.drawPixmap(rect(), Tavrin::imageNamed(HeadsUpDisplay::kBundle, "csButton", size(), kScale));
    const QPixmap& shown = isDown() && !alternate_.isNull() ? alternate_ : image_;
    // Without its own disabled image a disabled button shows its glyph faded.
    if (!isEnabled()) painter.setOpacity(0.4);
    if (!shown.isNull()) painter.drawPixmap(rect(), shown);
}
