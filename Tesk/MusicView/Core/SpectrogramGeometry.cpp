/*
 * Fills vertex and index buffers with quads for tiles and lines, and builds the matrices that
 * place them in clip space. The quad writers fill one slot and leave room and the used count to
 * their callers, which update the count after writing. Tiles keep the slot of their index, while
 * line sets are rewritten from slot 0 at each update. Tile x positions stay in frames, so
 * scrolling and zooming change the matrix and not the tile vertices.
 */
#include "Tesk/MusicView/Core/SpectrogramGeometry.h"

#include <algorithm>

#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"

namespace TeskMusicView {

void writeColorQuad(QuadGeometryBuffer<ColorVertex>& buffer, std::size_t i, float x, float y, float w, float h,
                    const RGBA& color) {
    PLATFORM_ASSERT(i < buffer.allocatedCount);
    const float corners[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    for (std::size_t k = 0; k < 4; ++k) {
        ColorVertex& v = buffer.vertices[4 * i + k];
        v = ColorVertex{};
        v.position[0] = corners[k][0];
        v.position[1] = corners[k][1];
        std::copy(color.begin(), color.end(), v.color);
        v.texCoord[0] = 15;
        v.texCoord[1] = 0;
    }
    const auto base = std::uint32_t(4 * i);
    // The doubled first and last indices join quads in one strip: 0 0 1 2 3 3 4 4 5 6 7 7 has only
    // triangles without area between 1 2 3 and 4 5 6.
    const std::uint32_t order[6] = {base, base, base + 1, base + 2, base + 3, base + 3};
    std::copy(std::begin(order), std::end(order), buffer.indices.begin() + std::ptrdiff_t(6 * i));
}

void writeTileQuad(QuadGeometryBuffer<SpectrumVertex>& buffer, std::size_t i, const SpectrogramTileDescriptor& tile) {
    PLATFORM_ASSERT(i < buffer.allocatedCount);
    // The segment is read here, so the tile must still have it; a copy made by withoutImage() does
    // not qualify.
    const auto range = tile.imageSegment->sampleRange();
    const auto l = float(range.location);
    const auto n = float(range.length);
    const auto wt = float(tile.imageWidth);
    const auto ht = float(tile.imageHeight);
    const auto g = float(tile.noteGridOffset);
    const auto hg = float(tile.noteGridHeight);
    const SpectrumVertex vertices[4] = {
        {{l, 0}, {0, 0}, {0, g}},
        {{l + n, 0}, {0, wt}, {1, g}},
        {{l, hg}, {ht, 0}, {0, g + hg}},
        {{l + n, hg}, {ht, wt}, {1, g + hg}},
    };
    std::copy(std::begin(vertices), std::end(vertices), buffer.vertices.begin() + std::ptrdiff_t(4 * i));
    const auto base = std::uint32_t(4 * i);
    // A triangle list, unlike the strip of the colour quads. The two halves wind in opposite
    // directions, so culling by facing would drop one of them.
    const std::uint32_t order[6] = {base, base + 1, base + 2, base + 1, base + 2, base + 3};
    std::copy(std::begin(order), std::end(order), buffer.indices.begin() + std::ptrdiff_t(6 * i));
}

void SpectrogramQuadGeometry::addTile(const SpectrogramTileDescriptor& tile, std::int64_t index) {
    PLATFORM_ASSERT(index >= 0);
    const auto i = std::size_t(index);
    const std::size_t capacity = std::max<std::size_t>(16, ZOLTMIR::nextPowerOfTwo(i + 1));
    if (!geometry_) {
        geometry_.emplace(capacity);
    } else if (i >= geometry_->allocatedCount) {
        // Growing carries over the quads below usedCount, which is why the count has to cover a
        // tile before the next growth.
        geometry_->grow(capacity);
    }
    writeTileQuad(*geometry_, i, tile);
    // Tiles may come in any order: index 5 first makes the count 6, with slots 0 to 4 still zero
    // and drawing nothing; filling slot 2 later leaves the count at 6.
    geometry_->usedCount = std::max(geometry_->usedCount, i + 1);
}

void MajorLines::update(const std::vector<float>& points, const BackingGeometry& backing) {
    if (points.empty()) {
        descriptor_.reset();
        return;
    }
    // Room is kept when there are fewer points than before; usedCount then hides the stale quads.
    // A larger buffer needs no copying, since the loop rewrites each quad in use.
    if (!descriptor_ || descriptor_->allocatedCount < points.size()) descriptor_.emplace(points.size());
    // 800 pixels at scale 2 are 400 points, so the lines run from y 1 to 399 and leave one point
    // at either end for the border lines.
    const auto height = float(backing.height / backing.scaleFactor - 2);
    for (std::size_t k = 0; k < points.size(); ++k) writeColorQuad(*descriptor_, k, points[k], 1, 1, height, foregroundColor_);
    descriptor_->usedCount = points.size();
}

void BorderLines::update(double originX, const BackingGeometry& backing) {
    const auto width = float(backing.width / backing.scaleFactor);
    const auto top = float(backing.height / backing.scaleFactor - 1);
    // Starting at the scroll origin cancels the translation in the line matrix, so the borders
    // stay across the view while it scrolls.
    writeColorQuad(geometry_, 0, float(originX), top, width, 1, foregroundColor_);
    writeColorQuad(geometry_, 1, float(originX), 0, width, 1, foregroundColor_);
    geometry_.usedCount = 2;
}

std::array<double, 2> RenderMatrix::apply(double x, double y) const {
    return {double(m[0]) * x + double(m[4]) * y + double(m[12]), double(m[1]) * x + double(m[5]) * y + double(m[13])};
}

namespace {

// At 800 pixels, scale 2 and zoom 1, x is scaled by 0.005; a scroll origin of 100 gives tx = -1.5,
// so x 100 lands on -1 and x 500 on 1.
RenderMatrix make(const BackingGeometry& backing, double zoom, double tx, double ty) {
    const double s = backing.scaleFactor;
    RenderMatrix matrix;
    matrix.m = {float(2 * s * zoom / backing.width), 0, 0, 0,
                0, float(2 * s / backing.height), 0, 0,
                0, 0, 1, 0,
                float(tx), float(ty), 0, 1};
    return matrix;
}

}  // namespace

// The vertical origin is left out, so these lines do not move when the view scrolls up or down.
RenderMatrix RenderMatrix::lines(const BackingGeometry& backing, RenderPoint origin) {
    const double s = backing.scaleFactor;
    return make(backing, 1.0, -2 * s * origin.x / backing.width - 1, -1);
}

RenderMatrix RenderMatrix::grid(const BackingGeometry& backing, RenderPoint origin, double zoomScale) {
    return spectrogram(backing, origin, zoomScale, 0);
}

// The zoom scales x but not the translation, so the origin is in points after zooming. The grid
// passes a pitch offset of 0 and stays put while the picture is lifted.
RenderMatrix RenderMatrix::spectrogram(const BackingGeometry& backing, RenderPoint origin, double zoomScale,
                                       double pitchOffset) {
    const double s = backing.scaleFactor;
    return make(backing, zoomScale, -2 * s * origin.x / backing.width - 1,
                2 * s * (pitchOffset - origin.y) / backing.height - 1);
}

}  // namespace TeskMusicView
