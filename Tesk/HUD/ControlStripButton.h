#pragma once

// The 44-point glyph button of every control strip: normal and pressed images
// for the inactive and the active state, and a disabled look, chosen whenever
// the active or the enabled state changes.

#include <QAbstractButton>
#include <QPixmap>

#include <functional>
#include <optional>
#include <string>

#include "HeadsUpDisplayStyle.h"

class ControlStripButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Images {
        QPixmap inactive, inactivePressed, active, activePressed, disabledInactive, disabledActive;
    };
    ControlStripButton(Images images, bool withPlate, QWidget* parent = nullptr);

    // The glyph in the colours given; the active ones fall back to the inactive ones.
    static ControlStripButton* fromGlyph(std::string_view glyph, const QColor& inactive, std::optional<QColor> active,
                                         std::optional<QColor> inactivePressed, std::optional<QColor> activePressed,
                                         bool withPlate);
    // The glyph in the style's tint, active in its active colour, pressed darker.
    static ControlStripButton* fromGlyph(std::string_view glyph, bool withPlate, const HeadsUpDisplay::Style& style);
    // New images for another glyph, as fromGlyph with the style makes them.
    void recolor(std::string_view glyph, const HeadsUpDisplay::Style& style);

    bool isActive() const { return active_; }
    void setActive(bool active);
    void setEnabled(bool enabled);

    // What is drawn now: the image and the one shown while pressed.
    const QPixmap& currentImage() const { return image_; }
    const QPixmap& currentAlternateImage() const { return alternate_; }
    bool hasPlate() const { return plate_; }

    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    Images images_;
    QPixmap image_, alternate_;
    bool plate_ = false;
    bool active_ = false;
};
