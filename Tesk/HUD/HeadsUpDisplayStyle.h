#pragma once

// The colours shared by the display and its control sets, and the panel's
// translucent backing that follows the light or dark appearance.

#include <QWidget>

#include "Tavrin/Resources.h"

namespace HeadsUpDisplay {

inline constexpr const char* kBundle = "TeskHUD";

struct Style {
    Tavrin::ColorRef backgroundColor;
    Tavrin::ColorRef toolsBackgroundColor;
    Tavrin::ColorRef tintColor;
    Tavrin::ColorRef highlightColor;
    Tavrin::ColorRef activeColor;
    Tavrin::ColorRef addColor;
    Tavrin::ColorRef removeColor;

    // Built once, on first use (safe from any thread); every use copies it.
    static const Style& defaultStyle();
};

// A glyph of the display's images in a colour.
QPixmap tintedGlyph(std::string_view name, QSize size, const QColor& color, double devicePixelRatio);

}  // namespace HeadsUpDisplay

// The backing behind the panel: the style's background in the light
// appearance; in the dark one the box is clear over the darker sidebar
// material. Views go into contentView(), never into the backing itself.
class TeskHeadsUpDisplayBackgroundView : public QWidget {
public:
    explicit TeskHeadsUpDisplayBackgroundView(HeadsUpDisplay::Style style, QWidget* parent = nullptr);
    QWidget* contentView() const { return contentView_; }
    const HeadsUpDisplay::Style& style() const { return style_; }

    enum class Material { selection, sidebar };
    Material material() const { return material_; }
    // The box's fill: the style's background, or clear in the dark.
    QColor contentFillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateAppearance();
    HeadsUpDisplay::Style style_;
    QWidget* contentView_;
    Material material_ = Material::selection;
};
