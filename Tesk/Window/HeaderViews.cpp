/*
 * Paints the artwork and, in a dark bar below it, artist, title and album over a reflection of the
 * art. The setters only store a value and ask for a repaint. Positions are worked out anew in each
 * paint from the widget's size and the font heights, so no geometry can go stale. The layers are
 * painted from back to front, and changing their order would cover the text or the reflection.
 */
#include "Tesk/Window/HeaderViews.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

#include "Tavrin/Resources.h"
#include "Tesk/Window/Core/SongViewModes.h"

namespace TeskWindow {

namespace {
constexpr const char* kBundle = "TeskWindow";
}

TeskMetadataView::TeskMetadataView(QWidget* parent) : QWidget(parent) {}

// The comma runs the assignment first, then update(), which only schedules a paint; setting
// several fields in a row normally costs one repaint.
void TeskMetadataView::setArtist(const QString& artist) { artist_ = artist, update(); }
void TeskMetadataView::setTitle(const QString& title) { title_ = title, update(); }
void TeskMetadataView::setAlbum(const QString& album) { album_ = album, update(); }
void TeskMetadataView::setAlbumArt(const QImage& art) { art_ = art, update(); }

void TeskMetadataView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::white);
    QFont artistFont = Tavrin::systemFont(11, QFont::Bold);
    QFont titleFont = Tavrin::systemFont(13, QFont::Bold);
    // The artist font's height is passed twice because the album line uses the same font.
    const auto layout = layoutMetadataView(width(), height(), QFontMetricsF(artistFont).height(),
                                           QFontMetricsF(titleFont).height(), QFontMetricsF(artistFont).height());
    const QRectF art(layout.art.x, layout.art.y, layout.art.width, layout.art.height);
    // Sizes are multiplied by the device pixel ratio to stay sharp: a 248 point square at ratio 2
    // asks for 496 pixels.
    const QPixmap picture = art_.isNull()
                                ? Tavrin::imageNamed(kBundle, "NoAlbumArt", art.size().toSize(), devicePixelRatioF())
                                : QPixmap::fromImage(art_.scaled(art.size().toSize() * devicePixelRatioF(),
                                                                 Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    painter.drawPixmap(art, picture, QRectF(QPointF(0, 0), QSizeF(picture.size())));

    const QRectF bar(layout.bar.x, layout.bar.y, layout.bar.width, layout.bar.height);
    painter.fillRect(bar, Qt::black);
    // The mirrored art fades out downward in the bar.
    painter.save();
    // The reflection is drawn at the art's full height, for example 248 in a bar of 68, and the
    // clip cuts off the rest. The restore below ends both clip and opacity, so the fade is painted
    // at full strength.
    painter.setClipRect(bar);
    // Flipped top to bottom, so the art's lower edge meets its own mirror image at the top of the
    // bar.
    QImage reflection = picture.toImage().mirrored(false, true);
    painter.setOpacity(0.7);
    painter.drawImage(QRectF(bar.x(), bar.y(), art.width(), art.height()), reflection);
    painter.restore();
    QLinearGradient fade(bar.topLeft(), bar.bottomLeft());
    // The alpha values are cut to whole numbers, 244 here and 216 at the bottom, so a trace of the
    // reflection shows through.
    fade.setColorAt(0, QColor(22, 24, 35, int(0.96 * 255)));
    fade.setColorAt(1, QColor(42, 44, 54, int(0.85 * 255)));
    painter.fillRect(bar, fade);
    painter.fillRect(QRectF(bar.x(), bar.y(), bar.width(), 1), QColor(26, 28, 31));
    painter.fillRect(QRectF(bar.x(), bar.y() + 1, bar.width(), 1), QColor(255, 255, 255, int(0.08 * 255)));

    auto drawText = [&](const QString& text, const QFont& font, const HeaderRect& box) {
        const QRectF r(box.x, box.y, box.width, box.height);
        // Text too wide for its box ends in an ellipsis. Shadow and text share this shortened
        // string, so they line up.
        const QString elided = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
        painter.setFont(font);
        // The black copy, one unit lower, has to come first so that the white text lies over its
        // shadow.
        painter.setPen(Qt::black);
        painter.drawText(r.translated(0, 1), Qt::AlignHCenter | Qt::AlignVCenter, elided);
        painter.setPen(Qt::white);
        painter.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, elided);
    };
    drawText(artist_, artistFont, layout.artist);
    drawText(title_, titleFont, layout.title);
    drawText(album_, artistFont, layout.album);
}

}  // namespace TeskWindow
