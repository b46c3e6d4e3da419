/*
 * Draws the visible part of a spectrogram with QPainter: an octave grid, then the coloured tiles,
 * then the timeline and border lines. Each tile passes through stages made on demand, from bitmap
 * to indexed image to a coloured or scaled copy, and stages that a frame did not use are dropped
 * at its end. Positions come from quads of four vertices in document points, counted from the
 * bottom, and are turned into whole device pixels. The view sets the renderer's pixel size and
 * scale before each frame and moves the painter to the part in sight.
 */
#include "Tesk/MusicView/TeskMetalSpectrogramRenderer.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace TeskMusicView {

namespace {

// Twelve notes of kNoteTexels each; the two constants must change together.
constexpr int kOctaveTexels = 96;
constexpr int kNoteTexels = 8;

// What the grid shows of a note row: black keys shaded, a line under each C.
QRgb gridRow(int texel, Tavrin::Appearance appearance) {
    // Texel 0 is the lowest row of a C. Texel 12 gives 12 / 8 = 1, a black key; texel 96 starts
    // the next octave and gets the C line.
    const int note = (texel / kNoteTexels) % 12;
    const bool blackKey = note == 1 || note == 3 || note == 6 || note == 8 || note == 10;
    const bool cLine = texel % kOctaveTexels == 0;
    const bool dark = appearance == Tavrin::Appearance::dark;
    if (cLine) return dark ? qPremultiply(qRgba(255, 255, 255, 40)) : qPremultiply(qRgba(0, 0, 0, 34));
    if (blackKey) return dark ? qPremultiply(qRgba(0, 0, 0, 36)) : qPremultiply(qRgba(0, 0, 0, 12));
    // White keys in light appearance are fully transparent, so the view's background shows
    // through.
    return dark ? qPremultiply(qRgba(255, 255, 255, 6)) : qRgba(0, 0, 0, 0);
}

QColor color(const RGBA& c) { return QColor::fromRgbF(c[0], c[1], c[2], c[3]); }

// Pixel edges of a document x, in whole pixels, so neighbouring tiles meet.
double pixelEdge(double points, double scale) { return std::round(points * scale); }

}  // namespace

// ---- tiles ----

SpectrogramQuads::SpectrogramQuads() { redrawOctaveGrid(Tavrin::Appearance::light); }

namespace {

// The bitmap (frames down, lowest bin first) as an image with time across and the highest bin on top.
QImage indexedImage(const ZOLTMIR::SpectrogramSpectralImage& bitmap, const QList<QRgb>& colors) {
    // The bitmap is turned on its side: its height becomes the image's width.
    const int frames = int(bitmap.height());
    const int bins = int(bitmap.width());
    // At least one pixel each way, because a null image means "not made yet" to the callers.
    QImage image(std::max(frames, 1), std::max(bins, 1), QImage::Format_Indexed8);
    image.fill(0);
    const auto bytes = bitmap.bytes();
    for (int row = 0; row < bins; ++row) {
        uchar* line = image.scanLine(row);
        // Turns the bins over: with 4 bins, row 0 reads bin 3 and row 3 reads bin 0.
        const std::size_t bin = std::size_t(bins - 1 - row);
        for (int frame = 0; frame < frames; ++frame) line[frame] = bytes[std::size_t(frame) * std::size_t(bins) + bin];
    }
    // Before the first colour table there is none to set; setColorTable() later gives it to the
    // images already made.
    if (!colors.isEmpty()) image.setColorTable(colors);
    return image;
}

}  // namespace

void SpectrogramQuads::addTile(const SpectrogramTileDescriptor& tile, std::int64_t index) {
    // Nothing is made before the tile is drawn: a song's tiles arrive as its
    // analysis goes, most off screen, all of them while the spectrogram is hidden.
    Tile entry;
    entry.spectrogram = tile.spectrogram;
    // Only a bitmap that cannot be made again is kept.
    if (entry.spectrogram.expired()) entry.bitmap = tile.bitmap;
    // A fresh entry replaces the old one whole, so no image made from an earlier bitmap of this
    // index survives. The geometry is told in the same step, as drawing pairs quad i with tile i.
    tiles_.insert_or_assign(index, std::move(entry));
    geometry_.addTile(tile, index);
}

std::size_t SpectrogramQuads::imageCount() const {
    return std::size_t(std::count_if(tiles_.begin(), tiles_.end(), [](const auto& t) { return !t.second.indexed.isNull(); }));
}

void SpectrogramQuads::redrawOctaveGrid(Tavrin::Appearance appearance) {
    // Eleven octaves from C-1: every note range of a spectrogram fits.
    QImage grid(1, 11 * kOctaveTexels, QImage::Format_ARGB32_Premultiplied);
    // Row 0 holds the lowest texel, so the image is upside down to the eye. drawGrid() looks
    // texels up by number and never paints this image directly.
    for (int texel = 0; texel < grid.height(); ++texel) grid.setPixel(0, texel, gridRow(texel, appearance));
    octaveGrid_ = std::move(grid);
}

// Makes the indexed image at the first request and keeps it in the tile. The answer is null for an
// unknown index, or when there is no bitmap and the spectrogram is gone or gives no descriptor.
// The pointer holds until the tile is pruned or replaced.
const QImage* SpectrogramQuads::texture(std::int64_t index) const {
    auto it = tiles_.find(index);
    if (it == tiles_.end()) return nullptr;
    const Tile& tile = it->second;
    if (tile.indexed.isNull()) {
        if (!tile.bitmap) {
            const auto spectrogram = tile.spectrogram.lock();
            const auto made = spectrogram ? spectrogramTileDescriptor(*spectrogram, index) : std::nullopt;
            if (!made) return nullptr;
            tile.bitmap = made->bitmap;
        }
        tile.indexed = indexedImage(*tile.bitmap, colors_);
    }
    return &tile.indexed;
}

void SpectrogramQuads::setColorTable(const QList<QRgb>& colors) {
    colors_ = colors;
    // The indexed images take the new table in place. Scaled and coloured copies have the colours
    // baked in; their older stamp marks them as out of date, and they are made again when next
    // drawn.
    ++colorStamp_;
    for (auto& [index, tile] : tiles_)
        if (!tile.indexed.isNull()) tile.indexed.setColorTable(colors_);
}

// Scaling is put off until the same size is asked for twice in a row. During a zoom each frame
// asks for a new size and gets the coloured image, which the painter stretches. Once the size
// holds, the second request makes the scaled copy and later ones reuse it. `scaled` in the answer
// tells the caller which pixel grid its source rectangle must use.
SpectrogramQuads::Drawing SpectrogramQuads::tileForDrawing(std::int64_t index, QSize pixelSize) {
    auto it = tiles_.find(index);
    if (it == tiles_.end() || pixelSize.isEmpty()) return {};
    Tile& tile = it->second;
    // Spares the tile from pruneScaledTiles() at the end of this frame.
    tile.used = true;
    if (!texture(index)) return {};
    // Must be compared before the next line overwrites the last size.
    const bool settled = tile.lastAskedSize == pixelSize;
    tile.lastAskedSize = pixelSize;
    if (tile.scaled.size() == pixelSize && tile.scaledStamp == colorStamp_) return {&tile.scaled, true};
    if (settled) {
        tile.scaled = tile.indexed.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        tile.scaledStamp = colorStamp_;
        return {&tile.scaled, true};
    }
    if (tile.colouredStamp != colorStamp_ || tile.coloured.isNull()) {
        tile.coloured = tile.indexed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        tile.colouredStamp = colorStamp_;
    }
    return {&tile.coloured, false};
}

// Runs once after each frame. A tile not asked for since the last run gives up its images, and
// texture() makes them again when it comes back into sight. Its entry and geometry stay, so
// hasTile() still holds.
void SpectrogramQuads::pruneScaledTiles() {
    for (auto& [index, tile] : tiles_) {
        if (!tile.used) {
            tile.scaled = QImage();
            tile.coloured = QImage();
            tile.indexed = QImage();
            // Only a bitmap that can be made again is let go.
            if (!tile.spectrogram.expired()) tile.bitmap.reset();
            // Without a last size, the tile starts again with the coloured image when it returns.
            tile.lastAskedSize = QSize();
        }
        // Cleared for all, so that the next frame marks its own tiles.
        tile.used = false;
    }
}

// ---- renderer ----

TeskMetalSpectrogramRenderer::TeskMetalSpectrogramRenderer(std::shared_ptr<SpectrogramRenderController> renderController)
    : renderController_(std::move(renderController)), foreground_(QColor(140, 156, 172)) {}

namespace {

struct RampStop {
    double level;
    QColor color;
};

// The stops must rise in level. Levels outside them take the end colours; between two stops each
// channel is mixed. Level 0.375 on the dark ramp lies halfway from (45, 85, 150) to (60, 150, 225)
// and gives (53, 118, 188).
QColor alongRamp(const RampStop (&stops)[3], double level) {
    if (level <= stops[0].level) return stops[0].color;
    for (int i = 1; i < 3; ++i) {
        if (level > stops[i].level) continue;
        const double f = (level - stops[i - 1].level) / (stops[i].level - stops[i - 1].level);
        const QColor& a = stops[i - 1].color;
        const QColor& b = stops[i].color;
        auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
        return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
    }
    return stops[2].color;
}

}  // namespace

QRgb TeskMetalSpectrogramRenderer::colorForValue(int value, double intensity, const QColor& foreground,
                                                 Appearance appearance) {
    // Zero has no logarithm, so silence leaves here as fully transparent.
    if (value <= 0) return qRgba(0, 0, 0, 0);
    // Intensity 0 to 1 gives a gain of 1 to 256. At 0.5 the gain is 16, so value 16 already
    // reaches the cap of 1.0, which is 0 dB and level 1.
    const double gain = std::exp2(8.0 * std::clamp(intensity, 0.0, 1.0));
    const double decibels = 10.0 * std::log10(std::min(1.0, double(value) / 255.0 * gain));
    const double level = std::clamp(1.0 + decibels / levelRange, 0.0, 1.0);
    // Fades in from level 0.1 and is opaque from 0.5 up. The ramps start at 0.25, so the faintest
    // visible levels share the first stop's colour and differ in alpha alone.
    const int alpha = int(std::lround(255 * std::clamp((level - 0.1) / 0.4, 0.0, 1.0)));
    if (alpha == 0) return qRgba(0, 0, 0, 0);
    const QColor tint = foreground.toRgb();
    // The foreground tints the weak end of the light ramp but the strong end of the dark one, so
    // strong levels stand out from either background.
    const RampStop light[3] = {{0.25, tint}, {0.5, QColor(35, 90, 180)}, {1.0, QColor(10, 22, 60)}};
    const RampStop dark[3] = {{0.25, QColor(45, 85, 150)}, {0.5, QColor(60, 150, 225)}, {1.0, tint}};
    const QColor color = alongRamp(appearance == Appearance::light ? light : dark, level);
    // Colour tables hold straight colours: Qt premultiplies them itself when it
    // converts the tile for drawing.
    return qRgba(color.red(), color.green(), color.blue(), alpha);
}

// darkForeground counts in dark appearance only; light goes back to the fixed colour the
// constructor sets.
void TeskMetalSpectrogramRenderer::updateAppearance(Appearance appearance, const QColor& darkForeground) {
    appearance_ = Appearance::light;
    foreground_ = QColor(140, 156, 172);
    if (appearance == Appearance::dark) {
        appearance_ = Appearance::dark;
        foreground_ = darkForeground;
    }
    quads_.redrawOctaveGrid(appearance_);
    // An empty key makes drawGrid() build its band again. The colour table needs no such reset,
    // since drawTiles() compares appearance and tint itself.
    gridBandKey_ = QRect();
}

void TeskMetalSpectrogramRenderer::encodeFrame(QPainter& painter) {
    // Goes first, so that all three passes read the render data as this event leaves it.
    renderController_->apply(SpectrogramRenderEvent::PrepareFrame{});
    const SpectrogramRenderData& data = renderController_->renderData();
    painter.save();
    // Edges are already rounded to device pixels; smoothing would blur the seams between tiles.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawGrid(painter, data);
    drawTiles(painter, data);
    drawLines(painter, data);
    painter.restore();
    // Has to follow drawTiles(), which marks the tiles that are in use.
    quads_.pruneScaledTiles();
}

namespace {

// The spans of document x (in view pixels) covered by the tile quads, merged.
struct Span {
    double x0, x1;
    std::int64_t index;
};

// Both edges are rounded in document pixels before the rounded origin is taken off, so neighbours
// share an edge at any scroll position. At scale 2 and zoom 1, an edge at 100.3 becomes 201 for
// the tile on either side; with the origin at 50 points it lands on pixel 101.
std::vector<Span> tileSpans(const SpectrogramQuads& quads, const SpectrogramRenderData& data, double pixelScale) {
    std::vector<Span> spans;
    const auto& geometry = quads.geometry().geoDescriptor();
    if (!geometry) return spans;
    const double originPixels = pixelEdge(data.viewportOrigin.x, pixelScale);
    for (std::size_t i = 0; i < geometry->usedCount; ++i) {
        // The geometry can count quads whose tile has not been added.
        if (!quads.hasTile(std::int64_t(i))) continue;
        // Vertex 4i and vertex 4i + 3 are opposite corners: left bottom and right top.
        const SpectrumVertex& first = geometry->vertices[4 * i];
        const SpectrumVertex& last = geometry->vertices[4 * i + 3];
        const double x0 = pixelEdge(data.zoomScaleValue * double(first.position[0]), pixelScale) - originPixels;
        const double x1 = pixelEdge(data.zoomScaleValue * double(last.position[0]), pixelScale) - originPixels;
        // Zoomed far out, a tile can round to no width at all and is left out.
        if (x1 > x0) spans.push_back({x0, x1, std::int64_t(i)});
    }
    return spans;
}

}  // namespace

// The shaded rows are the same at every x, so one band as wide as the view and as high as the
// document is kept, and the part under each tile is copied from it. Where there is no tile, no
// grid is drawn.
void TeskMetalSpectrogramRenderer::drawGrid(QPainter& painter, const SpectrogramRenderData& data) {
    const auto& geometry = quads_.geometry().geoDescriptor();
    if (!geometry || geometry->usedCount == 0) return;
    const double s = backing_.scaleFactor;
    const double viewWidth = backing_.width / s;
    const double viewHeight = backing_.height / s;
    // Every quad shares the grid's rows: G ... G + Hg texels.
    const SpectrumVertex* sample = nullptr;
    for (std::size_t i = 0; i < geometry->usedCount && !sample; ++i)
        if (quads_.hasTile(std::int64_t(i))) sample = &geometry->vertices[4 * i];
    if (!sample) return;
    const auto offset = std::int64_t(sample[0].gridTexCoord[1]);
    const int height = int(sample[3].position[1]);
    if (height <= 0) return;
    const QImage& grid = quads_.octaveGridTexture();
    const QRect key(0, 0, int(std::ceil(viewWidth * s)), int(std::lround(height * s)));
    // Scrolling changes none of these values, so the band is filled again only after a change of
    // size, scale, appearance or note range.
    if (gridBand_.isNull() || gridBandKey_ != key || gridBandAppearance_ != appearance_ || gridBandOffset_ != offset) {
        gridBand_ = QImage(key.size(), QImage::Format_ARGB32_Premultiplied);
        for (int row = 0; row < key.height(); ++row) {
            // Samples at the pixel's centre, counted from the bottom, one texel per point. At
            // scale 2 and 200 rows, row 199 gives 0.25 and so the offset itself; row 0 gives
            // 99.75, texel 99 above it.
            const int texel = int(offset) + int((double(key.height() - 1 - row) + 0.5) / s);
            const QRgb value = texel < grid.height() ? grid.pixel(0, texel) : 0;
            std::fill_n(reinterpret_cast<QRgb*>(gridBand_.scanLine(row)), key.width(), value);
        }
        // The source rectangle below is in pixels; with this ratio set, it is drawn at its size in
        // points.
        gridBand_.setDevicePixelRatio(s);
        gridBandKey_ = key;
        gridBandAppearance_ = appearance_;
        gridBandOffset_ = offset;
    }
    // The grid does not follow the pitch adjustment.
    const double top = viewHeight - (double(height) - data.viewportOrigin.y);
    // The top places the document's upper edge in the view: for a view 400 high, a document of
    // 1000 and an origin of 600 it is 0.
    for (const Span& span : tileSpans(quads_, data, s)) {
        const double x0 = std::max(0.0, span.x0);
        const double x1 = std::min(double(key.width()), span.x1);
        if (x1 <= x0) continue;
        painter.drawImage(QPointF(x0 / s, top), gridBand_, QRectF(x0, 0, x1 - x0, key.height()));
    }
}

// Tiles are laid over the grid and, unlike it, move with the pitch adjustment.
void TeskMetalSpectrogramRenderer::drawTiles(QPainter& painter, const SpectrogramRenderData& data) {
    const auto& geometry = quads_.geometry().geoDescriptor();
    if (!geometry || geometry->usedCount == 0) return;
    const QRgb tint = foreground_.rgba();
    // A new table outdates every scaled copy, so it is built only when something colorForValue()
    // depends on has changed.
    if (tableIntensity_ != data.intensity || tableForeground_ != tint || tableAppearance_ != appearance_) {
        QList<QRgb> colors(256);
        for (int v = 0; v < 256; ++v) colors[v] = colorForValue(v, data.intensity, foreground_, appearance_);
        quads_.setColorTable(colors);
        tableIntensity_ = data.intensity;
        tableForeground_ = tint;
        tableAppearance_ = appearance_;
    }
    const double s = backing_.scaleFactor;
    const double viewWidthPixels = backing_.width;
    const double viewHeight = backing_.height / s;
    for (const Span& span : tileSpans(quads_, data, s)) {
        // A tile out of sight is not asked for, stays unmarked and is pruned after the frame.
        if (span.x1 <= 0 || span.x0 >= viewWidthPixels) continue;
        const SpectrumVertex& top = geometry->vertices[4 * std::size_t(span.index) + 3];
        const double height = double(top.position[1]);
        const QSize pixels(int(span.x1 - span.x0), int(std::lround(height * s)));
        const auto drawing = quads_.tileForDrawing(span.index, pixels);
        if (!drawing.image) continue;
        // A positive pitch offset makes y smaller and so moves the tile up.
        const double y = viewHeight - (height + data.pitchAdjustmentOffset - data.viewportOrigin.y);
        // Only the part in sight is drawn.
        const double from = std::max(0.0, -span.x0);
        // For a tile from -300 to 500 in a view 400 pixels wide, from is 300 and to is 700: the
        // target starts at 0 and is 400 pixels wide.
        const double to = std::min(double(pixels.width()), viewWidthPixels - span.x0);
        const QRectF target((span.x0 + from) / s, y, (to - from) / s, height);
        if (drawing.scaled) {
            painter.drawImage(target, *drawing.image, QRectF(from, 0, to - from, pixels.height()));
        } else {
            // The coloured image still has one column per frame, so the pixel range is converted
            // to columns: 200 frames across 800 pixels give 0.25 column per pixel.
            const double across = double(drawing.image->width()) / double(pixels.width());
            painter.drawImage(target, *drawing.image,
                              QRectF(from * across, 0, (to - from) * across, drawing.image->height()));
        }
    }
}

void TeskMetalSpectrogramRenderer::drawLines(QPainter& painter, const SpectrogramRenderData& data) {
    // Both sets are brought up to date, though only the one for the current appearance is drawn.
    for (Drawables* set : {&darkDrawables_, &lightDrawables_}) {
        set->majorLines.update(data.majorLinePoints, backing_);
        set->borderLines.update(data.viewportOrigin.x, backing_);
    }
    const Drawables& current = drawables(appearance_);
    const double viewHeight = backing_.height / backing_.scaleFactor;
    auto drawQuads = [&](const QuadGeometryBuffer<ColorVertex>& buffer, const RGBA& rgba) {
        const QColor fill = color(rgba);
        for (std::size_t i = 0; i < buffer.usedCount; ++i) {
            const ColorVertex& a = buffer.vertices[4 * i];
            const ColorVertex& b = buffer.vertices[4 * i + 3];
            // Only x follows the scroll origin. The quads' y counts from the bottom of the view,
            // so the lines hold their height in it while the tiles scroll up or down.
            const double x = double(a.position[0]) - data.viewportOrigin.x;
            const double w = double(b.position[0]) - double(a.position[0]);
            const double h = double(b.position[1]) - double(a.position[1]);
            painter.fillRect(QRectF(x, viewHeight - double(b.position[1]), w, h), fill);
        }
    };
    if (const auto& major = current.majorLines.descriptor()) drawQuads(*major, current.majorLines.foregroundColor());
    drawQuads(current.borderLines.geoDescriptor(), current.borderLines.foregroundColor());
}

// ---- view ----

TeskMetalSpectrogramView::TeskMetalSpectrogramView(std::shared_ptr<TeskMetalSpectrogramRenderer> renderer,
                                                   const QRect& frame, QWidget* parent)
    : QWidget(parent), renderer_(std::move(renderer)) {
    // It takes the mouse as any view does, and its own presses go on to the scroll
    // view: a view transparent to the mouse hides its children from it too, and
    // the note surface is its child.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Comes before updateBacking(), which reads the geometry through visibleRect().
    setGeometry(frame);
    updateBacking();
}

// Takes the parent as the window onto this view. At position (-200, -50) in a parent of 400 by
// 300, the part in sight starts at (200, 50) and is at most 400 by 300. Without a parent the whole
// view counts as seen.
QRect TeskMetalSpectrogramView::visibleRect() const {
    const QWidget* parent = parentWidget();
    return parent ? QRect(-pos(), parent->size()) & rect() : rect();
}

void TeskMetalSpectrogramView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // WA_OpaquePaintEvent means Qt does not clear the background, so each pixel to be painted must
    // be covered here.
    painter.fillRect(event->rect(), Tavrin::systemColor("controlBackgroundColor", this));
    // The frame is drawn where the part in sight is; the painter keeps to what needs painting.
    updateBacking();
    // The renderer puts its origin at the top left of the part in sight, not of the widget.
    painter.translate(visibleRect().topLeft());
    renderer_->encodeFrame(painter);
}

// The paint event calls this too, because scrolling moves the view and can change the part in
// sight without a resize.
void TeskMetalSpectrogramView::updateBacking() {
    // The scale and the size change together, so the two always agree.
    const double scale = devicePixelRatioF();
    const QSize size = visibleRect().size();
    renderer_->setScaleFactor(scale);
    // At least one pixel each way, even when nothing is in sight.
    renderer_->setBackingSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                    std::max(1, int(std::lround(size.height() * scale)))));
}

void TeskMetalSpectrogramView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateBacking();
}

void TeskMetalSpectrogramView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateBacking();
}

void TeskMetalSpectrogramView::updateAppearance() {
    renderer_->updateAppearance(Tavrin::appearance(this), Tavrin::systemColor("secondaryLabelColor", this));
    update();
}

// A palette change can switch between light and dark, so the grid and foreground are renewed
// before the repaint.
void TeskMetalSpectrogramView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateAppearance();
}

}  // namespace TeskMusicView
