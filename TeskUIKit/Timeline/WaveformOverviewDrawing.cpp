/*
 * Turns the renderer's outline points into one closed Qt path and fills it with the style's
 * foreground colour, which is looked up from text against a widget's appearance.
 */
#include "TeskUIKit/Timeline/WaveformOverviewDrawing.h"

#include "Tavrin/Resources.h"

QPainterPath painterPath(const WaveformPath& outline) {
    QPainterPath path;
    for (std::size_t i = 0; i < outline.points.size(); ++i) {
        const QPointF p(outline.points[i].x, outline.points[i].y);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    // Joins the last point to the first. With no points the path stays empty and draws nothing.
    path.closeSubpath();
    return path;
}

QColor styleColor(const std::string& text, const QWidget* appearanceOf) {
    if (text == "clear") return QColor(Qt::transparent);
    if (!text.empty() && text[0] == '#') {
        const QString hex = QString::fromStdString(text.substr(1));
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        // Six digits carry no alpha, so it is set to opaque: "336699" becomes 0xFF336699.
        if (ok && hex.size() == 6) return QColor::fromRgb(QRgb(0xFF000000u | value));
        // Alpha is the last byte of the text, while QRgb keeps it in the top one, so the bytes are
        // unpacked singly: "33669980" gives alpha 0x80.
        if (ok && hex.size() == 8)
            return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        // Malformed hex ends here and is not tried as a colour name.
        return QColor(Qt::transparent);
    }
    if (Tavrin::hasColorNamed("TeskUIKit", text)) return Tavrin::colorNamed("TeskUIKit", text, appearanceOf);
    return Tavrin::systemColor(text, appearanceOf);
}

void renderWaveformOverview(WaveformOverviewRenderer& renderer, QPainter& painter, const QRectF& rect,
                            const QWidget* appearanceOf, std::optional<TimelineFrameRange> range) {
    const auto outline = renderer.waveformPath(range.value_or(renderer.wholeRange()),
                                               {0, rect.y() + 4, rect.width(), rect.height() - 8});
    if (!outline) return;
    painter.save();
    // The outline runs from x = 0; the rectangle's origin places it.
    painter.translate(rect.x(), 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(styleColor(renderer.style().foregroundColor, appearanceOf));
    painter.drawPath(painterPath(*outline));
    painter.restore();
}
