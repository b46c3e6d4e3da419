#pragma once

// The geometry the renderer draws: one quad per segment of the song's picture
// (laid out in its columns of frames across and note points up), the vertical major
// grid lines and the two border lines, in growable vertex and index buffers, and
// the matrices that take them to clip space. The drawing itself (tile images,
// octave grid, painter) is the renderer's.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Tesk/MusicView/Core/SpectrogramRenderState.h"

namespace TeskMusicView {

struct alignas(16) ColorVertex {
    float position[2];
    float padding0[2];
    float color[4];
    float texCoord[2];
    float padding1[2];
};
static_assert(sizeof(ColorVertex) == 48);

struct SpectrumVertex {
    // x in spectrogram samples, y in points.
    float position[2];
    // Texels of the tile: along pitch, then along time.
    float specTexCoord[2];
    // Texels of the octave grid.
    float gridTexCoord[2];
};
static_assert(sizeof(SpectrumVertex) == 24);

using RGBA = std::array<float, 4>;

// Four vertices and six indices per quad; new room is zero (degenerate quads).
template <typename Vertex>
struct QuadGeometryBuffer {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::size_t allocatedCount = 0;
    std::size_t usedCount = 0;

    explicit QuadGeometryBuffer(std::size_t capacity)
        : vertices(4 * capacity, Vertex{}), indices(6 * capacity, 0), allocatedCount(capacity) {}

    // New buffers of `capacity` quads holding the first usedCount quads.
    void grow(std::size_t capacity) {
        std::vector<Vertex> v(4 * capacity, Vertex{});
        std::vector<std::uint32_t> i(6 * capacity, 0);
        std::copy_n(vertices.begin(), 4 * usedCount, v.begin());
        std::copy_n(indices.begin(), 6 * usedCount, i.begin());
        vertices = std::move(v);
        indices = std::move(i);
        allocatedCount = capacity;
    }
};

// Colour quad i at (x, y), w by h: indices for one triangle strip over all quads,
// separated by degenerate triangles; every vertex samples the gradient at (15, 0).
void writeColorQuad(QuadGeometryBuffer<ColorVertex>& buffer, std::size_t i, float x, float y, float w, float h,
                    const RGBA& color);
// Tile quad i over the segment's samples and the note range, as two triangles.
void writeTileQuad(QuadGeometryBuffer<SpectrumVertex>& buffer, std::size_t i, const SpectrogramTileDescriptor& tile);

// The tile quads: room grows by powers of two from 16; tiles only accumulate.
class SpectrogramQuadGeometry {
public:
    void addTile(const SpectrogramTileDescriptor& tile, std::int64_t index);
    const std::optional<QuadGeometryBuffer<SpectrumVertex>>& geoDescriptor() const { return geometry_; }

private:
    std::optional<QuadGeometryBuffer<SpectrumVertex>> geometry_;
};

// The renderer's drawable size and scale, for the line geometry.
struct BackingGeometry {
    double width = 1, height = 1;  // pixels
    double scaleFactor = 2.0;
};

// Vertical lines at the timeline's major ticks, between the border lines.
class MajorLines {
public:
    explicit MajorLines(RGBA color) : foregroundColor_(color) {}
    void update(const std::vector<float>& points, const BackingGeometry& backing);
    const std::optional<QuadGeometryBuffer<ColorVertex>>& descriptor() const { return descriptor_; }
    const RGBA& foregroundColor() const { return foregroundColor_; }

private:
    std::optional<QuadGeometryBuffer<ColorVertex>> descriptor_;
    RGBA foregroundColor_;
};

// One-point lines along the top and bottom edge of the view.
class BorderLines {
public:
    explicit BorderLines(RGBA color) : geometry_(2), foregroundColor_(color) {}
    void update(double originX, const BackingGeometry& backing);
    const QuadGeometryBuffer<ColorVertex>& geoDescriptor() const { return geometry_; }
    const RGBA& foregroundColor() const { return foregroundColor_; }

private:
    QuadGeometryBuffer<ColorVertex> geometry_;
    RGBA foregroundColor_;
};

// The line sets of one appearance.
struct Drawables {
    MajorLines majorLines;
    BorderLines borderLines;
    static Drawables dark() { return {MajorLines({1, 1, 1, 0.3f}), BorderLines({1, 1, 1, 0.42f})}; }
    static Drawables light() { return {MajorLines({0, 0, 0, 0.06f}), BorderLines({0, 0, 0, 0.12f})}; }
};

// A 4 x 4 matrix, column-major: clip = M (x, y, 0, 1).
struct RenderMatrix {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // (X, Y) in clip space.
    std::array<double, 2> apply(double x, double y) const;

    // Lines: x in document points, y in view points from the bottom.
    static RenderMatrix lines(const BackingGeometry& backing, RenderPoint origin);
    // Tile quads with the octave grid: samples scaled by the zoom, moved by the scroll origin.
    static RenderMatrix grid(const BackingGeometry& backing, RenderPoint origin, double zoomScale);
    // Tile quads with the spectrogram: as the grid, lifted by the pitch offset.
    static RenderMatrix spectrogram(const BackingGeometry& backing, RenderPoint origin, double zoomScale,
                                    double pitchOffset);
};

}  // namespace TeskMusicView
