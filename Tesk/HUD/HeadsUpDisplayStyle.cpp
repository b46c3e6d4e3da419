#include "HeadsUpDisplayStyle.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace HeadsUpDisplay {

const Style& Style::defaultStyle() {
    // The display is dark in either appearance, so its catalogue colours are
    // always the dark ones (the window's light heads-up area takes the light).
    const auto dark = [](const char* name) { return TeskColor::colorRef(name, Tavrin::Appearance::dark); };
    static const Style style{
        dark("hudBackgroundColor"),
        dark("hudToolsBackgroundColor"),
        dark("hudTintColor"),
        dark("hudHighlightColor"),
        Tavrin::systemColorRef("selectedContentBackgroundColor"),
        dark("hudAddColor"),
        dark("hudRemoveColor"),
    };
    return style;
}

QPixmap tintedGlyph(std::string_view name, QSize size, const QColor& color, double devicePixelRatio) {
    return Tavrin::templateImage(kBundle, name, size, color, devicePixelRatio);
}

}  // namespace HeadsUpDisplay

TeskHeadsUpDisplayBackgroundView::TeskHeadsUpDisplayBackgroundView(HeadsUpDisplay::Style style, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), contentView_(new QWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentView_);
    updateAppearance();
}

QColor TeskHeadsUpDisplayBackgroundView::contentFillColor() const {
    return material_ == Material::sidebar ? QColor(Qt::transparent) : style_.backgroundColor.resolve(this);
}

void TeskHeadsUpDisplayBackgroundView::updateAppearance() {
    material_ = Tavrin::appearance(this) == Tavrin::Appearance::dark ? Material::sidebar : Material::selection;
    update();
}

void TeskHeadsUpDisplayBackgroundView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) updateAppearance();
}

void TeskHeadsUpDisplayBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The material under the box; the box itself on top of it.
    if (material_ == Material::sidebar) {
        painter.fillRect(rect(), TeskColor::color("hudSidebarMaterial", this));
    } else {
        painter.fillRect(rect(), contentFillColor());
    }
    // The separator along the top edge.
    painter.fillRect(QRect(0, 0, width(), 1), QColor(255, 255, 255, int(0.16 * 255)));
}
