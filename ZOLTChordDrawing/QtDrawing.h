#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "ZOLTChordDrawing/Core/AttributedText.h"
#include "ZOLTChordDrawing/Core/Graphics.h"

// Qt behind the drawing of chord diagrams and lead sheets: fonts from the font
// map (Tavrin's), measured with Qt's font metrics, and a graphics context over a
// QPainter. Main thread, or the thread that owns the painter.

namespace ZOLTChordDrawing {

// A piece of a run in one Qt font, raised by an offset (points, upward). Its
// line height is that of `lineFont`: a music font's tall ascent would push
// names with accidentals lower than names without.
struct QtTextPiece {
    QString text;
    QFont font;
    double baselineOffset = 0;
    QFont lineFont;
};

// How a run is set in Qt fonts. Names the font map knows become its faces; the
// music font "BravuraText" is split into Noto Music for the signs, sized and
// raised to sit with Charis SIL capitals, and Charis SIL Bold for everything
// else. A name the map lacks ("HelveticaNeue", "AppleSymbols", none) is set in
// the system font of the size, and logged once per name.
std::vector<QtTextPiece> qtPieces(const TextRun& run);

// The size and raise of one of the music font's signs relative to the font
// size: accidentals of Noto Music, drawn for the staff, set to sit with Charis
// SIL capitals (♭ and ♮ from the baseline to the cap height, ♯ a little
// beyond both, 𝄪 centred on the capitals). Other signs keep their size.
struct AccidentalFit {
    double scale = 1;
    double raise = 0;  // a share of the font size
};
AccidentalFit accidentalFit(char32_t sign);

// Text measured with Qt's font metrics.
class QtTextMeasurer : public TextMeasurer {
public:
    RunMetrics measure(const FontSpec& font, std::string_view text) const override;
    // One shared measurer.
    static std::shared_ptr<const QtTextMeasurer> shared();
};

// A colour for the appearance of a widget (the application's when none).
QColor resolveColor(const Color& color, const QWidget* appearanceOf);
// A colour for an appearance, without a widget (printing uses light).
QColor resolveColor(const Color& color, Tavrin::Appearance appearance);

// Styled text for a Tavrin label: the same fonts, raises and kerning.
Tavrin::AttributedString toTavrin(const AttributedText& text);

QPainterPath toQt(const Path& path);

// Drawing onto a QPainter. Named colours take the appearance of the widget
// given, or a fixed appearance (light for paper).
class QtGraphicsContext : public GraphicsContext {
public:
    QtGraphicsContext(QPainter& painter, const QWidget* appearanceOf);
    QtGraphicsContext(QPainter& painter, Tavrin::Appearance appearance);

    void saveGState() override { painter_.save(); }
    void restoreGState() override { painter_.restore(); }
    void translate(double dx, double dy) override { painter_.translate(dx, dy); }
    void scale(double sx, double sy) override { painter_.scale(sx, sy); }
    void clip(const Path& path, FillRule rule) override;
    void fillPath(const Path& path, const Color& color, FillRule rule) override;
    void strokePath(const Path& path, const Color& color, double lineWidth, LineCap cap) override;
    void drawText(const TextRun& run, Point baselineOrigin) override;
    const TextMeasurer& textMeasurer() const override { return *QtTextMeasurer::shared(); }

    QPainter& painter() { return painter_; }

private:
    QColor resolve(const Color& color) const;
    QPainter& painter_;
    const QWidget* widget_ = nullptr;
    std::optional<Tavrin::Appearance> appearance_;
};

}  // namespace ZOLTChordDrawing
