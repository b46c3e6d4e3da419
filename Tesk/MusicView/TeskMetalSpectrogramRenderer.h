#pragma once

// The spectrogram's drawing: each frame draws, over a transparent background,
// the octave grid under every tile that has arrived, the tiles themselves, and
// the timeline's major grid lines with a border line along the top and bottom.
//
// Tiles are 8-bit indexed images, made once when their segment arrives, with
// time across and pitch up; their colour table carries the intensity and the
// tint, so a change of intensity rebuilds no tile, only the colours. The tiles
// in sight are kept scaled to the current zoom, so scrolling only copies pixels.
// The type names keep the GPU renderer's names the rest of the system knows.
//
// Main thread only.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>

#include "Tavrin/Resources.h"
#include "Tesk/MusicView/Core/SpectrogramGeometry.h"
#include "Tesk/MusicView/Core/SpectrogramRenderState.h"

class QPainter;

namespace TeskMusicView {

// The tiles, their geometry and the octave grid.
class SpectrogramQuads {
public:
    SpectrogramQuads();

    // Stores the tile's image under the index (replacing an earlier one) and writes its quad.
    void addTile(const SpectrogramTileDescriptor& tile, std::int64_t index);
    // Makes the octave grid's rows for the appearance.
    void redrawOctaveGrid(Tavrin::Appearance appearance);

    const SpectrogramQuadGeometry& geometry() const { return geometry_; }
    // The tile's indexed image (time across, highest bin in row 0), made from its
    // bitmap again if it was let go; null when there is no such tile.
    const QImage* texture(std::int64_t index) const;
    bool hasTile(std::int64_t index) const { return tiles_.count(index) != 0; }
    std::size_t textureCount() const { return tiles_.size(); }
    // The octave grid: one texel column, one texel per point, row 0 the lowest
    // (a C); rows of black keys shaded, a line under each C.
    const QImage& octaveGridTexture() const { return octaveGrid_; }

    // Sets the colour table of every tile; the coloured and scaled copies are
    // remade on use.
    void setColorTable(const QList<QRgb>& colors);
    // How to draw a tile at a pixel size with the current colours: its scaled copy
    // once the same size has been asked for twice in a row (the zoom has settled;
    // kept until the next prune), else its coloured copy at full size for the
    // painter to scale (while the zoom moves). Null image when there is no such tile.
    struct Drawing {
        const QImage* image = nullptr;
        bool scaled = false;
    };
    Drawing tileForDrawing(std::int64_t index, QSize pixelSize);
    // Forgets the images and bitmaps of tiles not drawn since the last prune: a
    // long song's tiles off screen hold nothing but their place, as a tile added
    // holds nothing until it is drawn.
    void pruneScaledTiles();
    // How many tiles hold an indexed image now.
    std::size_t imageCount() const;

private:
    struct Tile {
        // Both let go while the tile is not drawn; made again from the spectrogram.
        mutable std::shared_ptr<ZOLTMIR::SpectrogramSpectralImage> bitmap;
        std::weak_ptr<const ZOLTMIR::Spectrogram> spectrogram;
        mutable QImage indexed;
        QImage coloured;
        std::uint64_t colouredStamp = 0;
        QImage scaled;
        std::uint64_t scaledStamp = 0;
        QSize lastAskedSize;
        bool used = false;
    };
    SpectrogramQuadGeometry geometry_;
    std::map<std::int64_t, Tile> tiles_;
    QList<QRgb> colors_;
    std::uint64_t colorStamp_ = 1;
    QImage octaveGrid_;
};

class TeskMetalSpectrogramRenderer {
public:
    using Appearance = Tavrin::Appearance;

    explicit TeskMetalSpectrogramRenderer(std::shared_ptr<SpectrogramRenderController> renderController);

    // Light: the fixed blue-grey tint; dark: the given secondary label colour.
    void updateAppearance(Appearance appearance, const QColor& darkForeground);
    // Draws one frame into a painter over the view (origin top left, in points).
    void encodeFrame(QPainter& painter);

    double scaleFactor() const { return backing_.scaleFactor; }
    void setScaleFactor(double factor) { backing_.scaleFactor = factor; }
    QSize backingSize() const { return QSize(int(backing_.width), int(backing_.height)); }
    void setBackingSize(QSize pixels) {
        backing_.width = pixels.width();
        backing_.height = pixels.height();
    }
    Appearance appearance() const { return appearance_; }
    QColor spectrogramForegroundColor() const { return foreground_; }
    SpectrogramQuads& spectrogram() { return quads_; }
    const std::shared_ptr<SpectrogramRenderController>& renderController() const { return renderController_; }
    const Drawables& drawables(Appearance appearance) const {
        return appearance == Appearance::dark ? darkDrawables_ : lightDrawables_;
    }
    // The colour of grey value v (not premultiplied, as colour tables are). The
    // value is power: its 255 steps span 24 dB, and the intensity (0 ... 1) adds
    // a gain of 0 ... 24 dB. The level t runs from 0 at 24 dB below full scale to 1
    // at full; a partial fades in from a tenth of that span up and is opaque from
    // half of it (12 dB down) on. Its colour runs along a ramp of blues, as
    // ink darkens on paper and light brightens on a screen: in the light
    // appearance from the tint through a deep blue to near black, in the dark one
    // from a dark blue through a sky blue to the tint.
    static QRgb colorForValue(int value, double intensity, const QColor& foreground,
                              Appearance appearance = Appearance::dark);
    static constexpr double levelRange = 24;  // dB

private:
    void drawGrid(QPainter& painter, const SpectrogramRenderData& data);
    void drawTiles(QPainter& painter, const SpectrogramRenderData& data);
    void drawLines(QPainter& painter, const SpectrogramRenderData& data);

    std::shared_ptr<SpectrogramRenderController> renderController_;
    SpectrogramQuads quads_;
    BackingGeometry backing_{0, 0, 2.0};
    Appearance appearance_ = Appearance::light;
    Drawables darkDrawables_ = Drawables::dark();
    Drawables lightDrawables_ = Drawables::light();
    QColor foreground_;
    // The colours the tiles were last given.
    double tableIntensity_ = -1;
    QRgb tableForeground_ = 0;
    Appearance tableAppearance_ = Appearance::light;
    // The octave grid drawn across the view, kept while its inputs stay.
    QImage gridBand_;
    QRect gridBandKey_;
    Appearance gridBandAppearance_ = Appearance::light;
    std::int64_t gridBandOffset_ = -1;
};

// The view that shows the spectrogram: the note lane's scrolled content, as
// large as the note surface that lies over it. It is opaque: it fills what it
// paints with the control background and draws the spectrogram over it, one
// frame of the part in sight (the renderer draws a frame as large as that part,
// at the scroll origin), so that a scroll moves its pixels and paints only
// what comes into sight.
class TeskMetalSpectrogramView : public QWidget {
public:
    TeskMetalSpectrogramView(std::shared_ptr<TeskMetalSpectrogramRenderer> renderer, const QRect& frame,
                             QWidget* parent = nullptr);
    const std::shared_ptr<TeskMetalSpectrogramRenderer>& renderer() const { return renderer_; }
    // The part in sight, in this view: its parent's rectangle (the scroll view's
    // viewport) within this view; the whole view without a parent.
    QRect visibleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateBacking();
    void updateAppearance();
    std::shared_ptr<TeskMetalSpectrogramRenderer> renderer_;
};

}  // namespace TeskMusicView
