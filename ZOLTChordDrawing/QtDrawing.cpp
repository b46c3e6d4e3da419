#include "ZOLTChordDrawing/QtDrawing.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPathStroker>
#include <QScreen>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Platform/Log.h"

namespace ZOLTChordDrawing {

namespace {

const Platform::Logger& log() {
    static Platform::Logger logger("com.quorvane.ZOLTChordDrawing", "Fonts");
    return logger;
}

bool knownToTheFontMap(const std::string& name) {
    static const std::vector<std::string> names = Tavrin::fontNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Once per name and process.
void logFallback(const std::string& name) {
    static std::mutex lock;
    static std::set<std::string> logged;
    std::lock_guard guard(lock);
    if (logged.insert(name).second)
        log().info("no font named \"{}\" in the font map; chord text in it is set in the system font", name);
}

const QString kMusicFamily = QStringLiteral("Noto Music");

// The resolution Qt measures fonts at when no device is named.
double measuringDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

// Sizes of drawing text are lengths of the drawing (as every other length),
// not points of the device: a font of size 18 is 18 units tall wherever it is
// measured or drawn.
void setSizeInUnits(QFont& font, double units) { font.setPointSizeF(units * 72.0 / measuringDpi()); }

}  // namespace

AccidentalFit accidentalFit(char32_t sign) {
    // Measured from the two fonts (in ems): Charis SIL's capitals stand 0.67
    // high; Noto Music's ♯ spans −0.23 to 0.59, ♭ −0.03 to 0.52, ♮ −0.21 to
    // 0.40, 𝄫 −0.06 to 0.62 and 𝄪 0 to 0.26 around the baseline.
    switch (sign) {
        case U'\u266F': return {0.95, 0.19};      // ♯
        case U'\u266D': return {1.25, 0.03};      // ♭
        case U'\u266E': return {1.10, 0.23};      // ♮
        case U'\U0001D12B': return {1.05, 0.06};  // 𝄫
        case U'\U0001D12A': return {1.40, 0.15};  // 𝄪
        default: return {};
    }
}

namespace {

// The pieces of a text in a font at a reference size; sizes scale from it.
constexpr double kReferenceSize = 100;

std::vector<QtTextPiece> piecesAtReferenceSize(const std::string& name, const QString& text) {
    const double size = kReferenceSize;
    if (!knownToTheFontMap(name)) {
        logFallback(name);
        QFont font = Tavrin::systemFont(size);
        setSizeInUnits(font, size);
        return {{text, font, 0, font}};
    }
    // A face the map names but the system lacks falls back through the map,
    // which reports it the first time only.
    static std::map<std::string, std::optional<QFont>> missing;
    auto known = missing.find(name);
    if (known == missing.end()) {
        std::optional<QFont> fallback;
        if (!Tavrin::hasFontNamed(name)) fallback = Tavrin::fontNamed(name, size);
        known = missing.emplace(name, fallback).first;
    }
    if (known->second) {
        QFont font = *known->second;
        setSizeInUnits(font, size);
        return {{text, font, 0, font}};
    }
    const bool split = name == "BravuraText";
    std::vector<QtTextPiece> pieces;
    for (auto& piece : Tavrin::fontRuns(name, text, size)) {
        const bool signs = split && !piece.font.families().isEmpty() && piece.font.families().front() == kMusicFamily;
        if (!signs) {
            setSizeInUnits(piece.font, size);
            pieces.push_back({piece.text, piece.font, 0, piece.font});
            continue;
        }
        // Each sign with its own size and raise, on the line of the text face.
        QFont textFace = Tavrin::fontRuns(name, QStringLiteral("0"), size).front().font;
        setSizeInUnits(textFace, size);
        for (char32_t sign : piece.text.toUcs4()) {
            const AccidentalFit fit = accidentalFit(sign);
            QtTextPiece p{QString::fromUcs4(&sign, 1), piece.font, size * fit.raise, textFace};
            setSizeInUnits(p.font, size * fit.scale);
            pieces.push_back(std::move(p));
        }
    }
    return pieces;
}

}  // namespace

std::vector<QtTextPiece> qtPieces(const TextRun& run) {
    // Fonts are looked up once per font and text (main thread).
    static std::map<std::pair<std::string, std::string>, std::vector<QtTextPiece>> cache;
    auto key = std::make_pair(run.font.name, run.text);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, piecesAtReferenceSize(run.font.name, QString::fromStdString(run.text))).first;
    const double factor = (run.font.size > 0 ? run.font.size : 12) / kReferenceSize;
    std::vector<QtTextPiece> pieces = it->second;
    for (auto& p : pieces) {
        p.font.setPointSizeF(p.font.pointSizeF() * factor);
        p.lineFont.setPointSizeF(p.lineFont.pointSizeF() * factor);
        p.baselineOffset *= factor;
    }
    return pieces;
}

RunMetrics QtTextMeasurer::measure(const FontSpec& font, std::string_view text) const {
    TextRun run;
    run.text = std::string(text);
    run.font = font;
    RunMetrics m;
    for (const auto& piece : qtPieces(run)) {
        const QFontMetricsF metrics(piece.font), line(piece.lineFont);
        const double advance = metrics.horizontalAdvance(piece.text);
        m.ascent = std::max(m.ascent, line.ascent());
        m.descent = std::max(m.descent, line.descent());
        const QRectF ink = metrics.tightBoundingRect(piece.text);
        if (!ink.isEmpty()) {
            const Rect r(m.advance + ink.x(), ink.y() - piece.baselineOffset, ink.width(), ink.height());
            m.ink = m.ink.isEmpty() ? r : m.ink.united(r);
        }
        m.advance += advance;
    }
    return m;
}

std::shared_ptr<const QtTextMeasurer> QtTextMeasurer::shared() {
    static const auto measurer = std::make_shared<const QtTextMeasurer>();
    return measurer;
}

namespace {
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}
QColor fixed(const Color& color) {
    const auto& c = color.components();
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}
}  // namespace

QColor resolveColor(const Color& color, const QWidget* appearanceOf) {
    if (!color.isNamed()) return fixed(color);
    return withAlpha(Tavrin::colorNamed(color.bundle(), color.name(), appearanceOf), color.alpha());
}

QColor resolveColor(const Color& color, Tavrin::Appearance appearance) {
    if (!color.isNamed()) return fixed(color);
    if (auto c = Tavrin::ColorCatalog::forBundle(color.bundle()).color(color.name(), appearance))
        return withAlpha(*c, color.alpha());
    Tavrin::reportMissingResource("colour", color.bundle(), color.name());
    return QColor(Qt::magenta);
}

Tavrin::AttributedString toTavrin(const AttributedText& text) {
    Tavrin::AttributedString result;
    for (const auto& run : text.runs()) {
        std::optional<Tavrin::ColorRef> color;
        if (run.color) {
            color = run.color->isNamed()
                        ? Tavrin::ColorRef::named(run.color->bundle(), run.color->name()).withAlpha(run.color->alpha())
                        : Tavrin::ColorRef(fixed(*run.color));
        }
        for (auto& piece : qtPieces(run)) {
            if (run.kern != 0) piece.font.setLetterSpacing(QFont::AbsoluteSpacing, run.kern);
            result.append({piece.text, piece.font, color, run.baselineOffset + piece.baselineOffset});
        }
    }
    return result;
}

QPainterPath toQt(const Path& path) {
    QPainterPath p;
    for (const auto& e : path.elements()) {
        const QRectF r(e.rect.minX(), e.rect.minY(), e.rect.width(), e.rect.height());
        switch (e.kind) {
            case Path::Element::Kind::rect: p.addRect(r); break;
            case Path::Element::Kind::roundedRect: p.addRoundedRect(r, e.radius, e.radius); break;
            case Path::Element::Kind::ellipse: p.addEllipse(r); break;
            case Path::Element::Kind::moveTo: p.moveTo(e.point.x, e.point.y); break;
            case Path::Element::Kind::lineTo: p.lineTo(e.point.x, e.point.y); break;
            case Path::Element::Kind::close: p.closeSubpath(); break;
        }
    }
    return p;
}

QtGraphicsContext::QtGraphicsContext(QPainter& painter, const QWidget* appearanceOf)
    : painter_(painter), widget_(appearanceOf) {}

QtGraphicsContext::QtGraphicsContext(QPainter& painter, Tavrin::Appearance appearance)
    : painter_(painter), appearance_(appearance) {}

QColor QtGraphicsContext::resolve(const Color& color) const {
    return appearance_ ? resolveColor(color, *appearance_) : resolveColor(color, widget_);
}

void QtGraphicsContext::clip(const Path& path, FillRule rule) {
    QPainterPath p = toQt(path);
    p.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    painter_.setClipPath(p, painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QtGraphicsContext::fillPath(const Path& path, const Color& color, FillRule rule) {
    QPainterPath p = toQt(path);
    p.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    painter_.fillPath(p, resolve(color));
}

void QtGraphicsContext::strokePath(const Path& path, const Color& color, double lineWidth, LineCap cap) {
    const Qt::PenCapStyle capStyle = cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap;
    // On a raster device the stroke's outline is filled rather than the path
    // stroked: Qt draws a line of a pixel or less with a stroker of its own
    // that puts the line a pixel off where the device's edge cuts off its
    // start, so a diagram cut by the window's left edge and repainted there
    // would not meet its own pixels moved by a scroll. A filled outline lands
    // on the same pixels, cut or not (for wider pens it is what Qt does). A
    // printer or a PDF writer keeps the stroke.
    if (painter_.paintEngine() && painter_.paintEngine()->type() == QPaintEngine::Raster) {
        QPainterPathStroker stroker;
        stroker.setWidth(lineWidth);
        stroker.setCapStyle(capStyle);
        stroker.setJoinStyle(Qt::MiterJoin);
        QPainterPath outline = stroker.createStroke(toQt(path));
        outline.setFillRule(Qt::WindingFill);
        painter_.fillPath(outline, resolve(color));
        return;
    }
    QPen pen(resolve(color), lineWidth);
    pen.setCapStyle(capStyle);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.strokePath(toQt(path), pen);
}

void QtGraphicsContext::drawText(const TextRun& run, Point origin) {
    painter_.save();
    painter_.setPen(run.color ? resolve(*run.color) : QColor(Qt::black));
    // A device of another resolution (a PDF writer, a printer) gets the font
    // sized so that the text keeps its size in the drawing.
    const double deviceDpi = painter_.device() ? painter_.device()->logicalDpiY() : measuringDpi();
    const double factor = measuringDpi() / deviceDpi;
    double x = origin.x;
    for (const auto& piece : qtPieces(run)) {
        QFont font = piece.font;
        if (factor != 1) font.setPointSizeF(font.pointSizeF() * factor);
        painter_.setFont(font);
        painter_.drawText(QPointF(x, origin.y - piece.baselineOffset), piece.text);
        x += QFontMetricsF(piece.font).horizontalAdvance(piece.text);
    }
    painter_.restore();
}

}  // namespace ZOLTChordDrawing
