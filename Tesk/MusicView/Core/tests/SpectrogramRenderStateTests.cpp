/*
 * Checks the path from analysis segments to what the renderer draws: tile descriptors cut from a
 * spectrogram, a controller that applies events to its render data and asks for redraws, vertex
 * and index buffers for tiles and lines, and the matrices that take points to clip space. A
 * recorder stands in for the controller's surroundings, supplying values and noting the calls made
 * back. The expected numbers hang together: a tile is 512 frames by 430 bins, covers 65536 samples
 * and is 688 points high.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Tesk/MusicView/Core/SpectrogramGeometry.h"
#include "Tesk/MusicView/Core/SpectrogramRenderState.h"

using namespace TeskMusicView;

namespace {

std::shared_ptr<ZOLTMIR::Spectrogram> spectrogramOfRows(std::uint64_t rows) {
    auto spectrogram = ZOLTMIR::Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 4096);
    spectrogram->setLength(rows);
    return spectrogram;
}

SpectrogramTileDescriptor tileAt(std::int64_t index) {
    // Shared by all calls and 40 segments long, so indices 0 to 39 are valid. Any other index
    // would dereference an empty optional in the next line.
    static auto spectrogram = spectrogramOfRows(512 * 40);
    return *spectrogramTileDescriptor(*spectrogram, index);
}

bool isZero(const SpectrumVertex& v) {
    static const SpectrumVertex zero{};
    // Compares bytes, not numbers: a negative zero in a field would count as not zero.
    return std::memcmp(&v, &zero, sizeof v) == 0;
}

// The events applied and the redraws asked for.
struct Recorder {
    int redraws = 0;
    std::vector<std::int64_t> added;
    double offset = 0, scale = 1;
    std::vector<float> lines;
    // The callbacks hold a pointer to this recorder, so it must stay in place and outlive the
    // controller. They read the fields when called, so a test sets a field first and then applies
    // the event that fetches it.
    SpectrogramRenderEnvironment environment() {
        SpectrogramRenderEnvironment e;
        e.pitchAdjustmentOffset = [this] { return offset; };
        e.zoomScaleValue = [this] { return scale; };
        e.majorLines = [this] { return lines; };
        e.didDirtyDisplay = [this] { ++redraws; };
        e.didAddSpectrogramSegment = [this](const SpectrogramTileDescriptor&, std::int64_t i) { added.push_back(i); };
        return e;
    }
};

}  // namespace

TEST(SpectrogramRenderState, TileOfTheAnalysisDefaults) {
    auto spectrogram = spectrogramOfRows(1300);
    auto tile = spectrogramTileDescriptor(*spectrogram, 1);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->imageWidth, 512);
    // 86 notes from 22 up to 108, five bins each, give 430. At 8 points a note the same range is
    // 688 high, and the 10 rows above C give the offset of 80.
    EXPECT_EQ(tile->imageHeight, 430);
    EXPECT_EQ(tile->noteGridOffset, 80);  // 22 mod 12 = 10 rows above C
    EXPECT_EQ(tile->noteGridHeight, 688);
    // Segment 1 starts after 512 frames of 128 samples each.
    EXPECT_EQ(tile->imageSegment->sampleRange().location, 65536);
    // The bitmap runs the other way round from the image: its width counts bins, while imageWidth
    // counts frames.
    EXPECT_EQ(tile->bitmap->width(), 430u);

    EXPECT_TRUE(spectrogramTileDescriptor(*spectrogram, 2));  // the short trailing segment
    EXPECT_FALSE(spectrogramTileDescriptor(*spectrogram, 3));
    EXPECT_FALSE(spectrogramTileDescriptor(*spectrogram, -1));
    // Cut to 32 bits this index would be 0, a valid tile, so the range check has to use the full
    // 64-bit value.
    EXPECT_FALSE(spectrogramTileDescriptor(*spectrogram, std::int64_t(1) << 33));
    auto upsideDown = ZOLTMIR::Spectrogram::initWithSampleRate(11025, 512, 128, 5, 108, 22, 0);
    upsideDown->setLength(600);
    EXPECT_FALSE(spectrogramTileDescriptor(*upsideDown, 0));
}

TEST(SpectrogramRenderState, EventsChangeTheDataAndAskForRedraws) {
    Recorder recorder;
    SpectrogramRenderController controller(recorder.environment());
    // A reference, so the checks below see each event's effect without asking again.
    const auto& data = controller.renderData();
    EXPECT_EQ(data.zoomScaleValue, 1.0);
    EXPECT_EQ(data.intensity, 0);

    controller.apply(SpectrogramRenderEvent::Intensity{0.6});
    EXPECT_EQ(data.intensity, 0.6);
    controller.apply(SpectrogramRenderEvent::ViewportOrigin{{12, 34}});
    EXPECT_EQ(data.viewportOrigin, (RenderPoint{12, 34}));
    recorder.offset = 8;
    controller.apply(SpectrogramRenderEvent::PitchAdjustmentChanged{});
    EXPECT_EQ(data.pitchAdjustmentOffset, 8);
    recorder.lines = {10, 20};
    controller.apply(SpectrogramRenderEvent::TimelineChanged{});
    EXPECT_EQ(data.majorLinePoints, recorder.lines);
    EXPECT_EQ(recorder.redraws, 4);

    // The frame's own refresh reads lines and scale without asking for another frame.
    recorder.lines = {5};
    recorder.scale = 0.25;
    // Applied while a frame is being made; a redraw request from here would make each frame call
    // for the next.
    controller.apply(SpectrogramRenderEvent::PrepareFrame{});
    EXPECT_EQ(data.majorLinePoints, std::vector<float>{5});
    EXPECT_EQ(data.zoomScaleValue, 0.25);
    EXPECT_EQ(recorder.redraws, 4);

    // A second tile of an index replaces the first.
    controller.apply(SpectrogramRenderEvent::AddTile{tileAt(3), 3});
    controller.apply(SpectrogramRenderEvent::AddTile{tileAt(3), 3});
    EXPECT_EQ(data.spectrogramTiles.size(), 1u);
    // The listener hears of the replacement too, and each of the two adds asks for a redraw: 4 + 2
    // = 6.
    EXPECT_EQ(recorder.added, (std::vector<std::int64_t>{3, 3}));
    EXPECT_EQ(recorder.redraws, 6);
}

TEST(SpectrogramQuadGeometry, FirstTileAtTwentyMakesRoomForThirtyTwo) {
    SpectrogramQuadGeometry quads;
    quads.addTile(tileAt(20), 20);
    const auto& g = *quads.geoDescriptor();
    EXPECT_EQ(g.allocatedCount, 32u);
    // The used count is the highest index plus one, not the number of tiles added. Quads 0 to 19
    // are gaps with all indices 0; triangles whose corners coincide have no area and draw nothing.
    EXPECT_EQ(g.usedCount, 21u);
    EXPECT_EQ(g.vertices.size(), 4u * 32);
    EXPECT_EQ(g.indices.size(), 6u * 32);
    for (std::size_t i = 0; i < 4 * 20; ++i) EXPECT_TRUE(isZero(g.vertices[i])) << i;
    for (std::size_t i = 0; i < 6 * 20; ++i) EXPECT_EQ(g.indices[i], 0u) << i;

    // Quad 20 spans the segment's samples and the note range, as two triangles.
    const SpectrumVertex* v = &g.vertices[80];
    // Both are whole multiples of 65536 and below 2^24, so floats hold them exactly and the bytes
    // can be compared.
    const float l = 20 * 65536.0f, n = 65536.0f;
    // The second pair is bin then frame, matching the bitmap's layout, so it swaps the axes of the
    // position. The last value runs from the note grid offset 80 to 80 + 688 = 768.
    const SpectrumVertex expected[4] = {{{l, 0}, {0, 0}, {0, 80}},
                                        {{l + n, 0}, {0, 512}, {1, 80}},
                                        {{l, 688}, {430, 0}, {0, 768}},
                                        {{l + n, 688}, {430, 512}, {1, 768}}};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::memcmp(&v[k], &expected[k], sizeof(SpectrumVertex)), 0) << k;
    const std::vector<std::uint32_t> indices(g.indices.begin() + 120, g.indices.begin() + 126);
    // Quad 20 owns vertices 80 to 83, and its two triangles share the edge from 81 to 82.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{80, 81, 82, 81, 82, 83}));
}

TEST(SpectrogramQuadGeometry, GrowthKeepsTheQuadsAndAddingTwiceRewrites) {
    SpectrogramQuadGeometry quads;
    for (int i = 0; i < 16; ++i) quads.addTile(tileAt(i), i);
    EXPECT_EQ(quads.geoDescriptor()->allocatedCount, 16u);
    // Copies, not references: the next add enlarges the buffers, and the old contents are needed
    // for comparison.
    const auto before = quads.geoDescriptor()->vertices;
    const auto beforeIndices = quads.geoDescriptor()->indices;
    quads.addTile(tileAt(16), 16);
    const auto& g = *quads.geoDescriptor();
    EXPECT_EQ(g.allocatedCount, 32u);
    EXPECT_EQ(g.usedCount, 17u);
    EXPECT_EQ(std::memcmp(g.vertices.data(), before.data(), before.size() * sizeof(SpectrumVertex)), 0);
    EXPECT_TRUE(std::equal(beforeIndices.begin(), beforeIndices.end(), g.indices.begin()));

    // Index 5 lies below the used count, so its four vertices, from 4 * 5 = 20, are rewritten in
    // place and the count stays.
    quads.addTile(tileAt(5), 5);
    EXPECT_EQ(quads.geoDescriptor()->usedCount, 17u);
    EXPECT_EQ(std::memcmp(&quads.geoDescriptor()->vertices[20], &before[20], 4 * sizeof(SpectrumVertex)), 0);
}

TEST(SpectrogramQuadGeometry, LinesAndBorders) {
    const BackingGeometry backing{800, 600, 2};
    MajorLines lines({0, 0, 0, 0.06f});
    lines.update({10, 50, 90}, backing);
    ASSERT_TRUE(lines.descriptor());
    EXPECT_EQ(lines.descriptor()->allocatedCount, 3u);
    EXPECT_EQ(lines.descriptor()->usedCount, 3u);
    // Four vertices a line, so 4 to 7 belong to the second line, at x 50 and one point wide.
    const ColorVertex& first = lines.descriptor()->vertices[4];
    const ColorVertex& last = lines.descriptor()->vertices[7];
    EXPECT_EQ(first.position[0], 50);
    EXPECT_EQ(first.position[1], 1);
    EXPECT_EQ(last.position[0], 51);
    EXPECT_EQ(last.position[1], 299);  // 600 / 2 - 2 high from y 1
    EXPECT_EQ(first.texCoord[0], 15);
    EXPECT_EQ(first.color[3], 0.06f);
    const std::vector<std::uint32_t> strip(lines.descriptor()->indices.begin() + 6, lines.descriptor()->indices.begin() + 12);
    // The first and last index are doubled. In a triangle strip this puts triangles without area
    // between neighbouring lines, so one strip can draw them all unconnected.
    EXPECT_EQ(strip, (std::vector<std::uint32_t>{4, 4, 5, 6, 7, 7}));

    lines.update({1, 2}, backing);  // fewer reuse the buffer
    EXPECT_EQ(lines.descriptor()->allocatedCount, 3u);
    EXPECT_EQ(lines.descriptor()->usedCount, 2u);
    lines.update({1, 2, 3, 4, 5}, backing);  // more get one of exactly that size
    EXPECT_EQ(lines.descriptor()->allocatedCount, 5u);
    // No lines leaves no descriptor at all, rather than one with a used count of 0.
    lines.update({}, backing);
    EXPECT_FALSE(lines.descriptor());

    BorderLines borders({1, 1, 1, 0.42f});
    borders.update(120, backing);
    const auto& b = borders.geoDescriptor();
    EXPECT_EQ(b.usedCount, 2u);
    EXPECT_EQ(b.vertices[0].position[0], 120);
    EXPECT_EQ(b.vertices[0].position[1], 299);
    // The border spans the view's width of 800 / 2 = 400 points, from 120 to 520. The first lies
    // at 299, a point below the height of 300, and the second at 0.
    EXPECT_EQ(b.vertices[3].position[0], 520);
    EXPECT_EQ(b.vertices[4].position[1], 0);
}

TEST(SpectrogramQuadGeometry, MatricesTakeDocumentPointsToClipSpace) {
    const BackingGeometry backing{800, 600, 2};  // 400 x 300 points
    const RenderPoint origin{1000, 50};
    // A sample at x 4400 at scale 0.25 is 1100 points into the song, 100 into the view.
    auto spectrogram = RenderMatrix::spectrogram(backing, origin, 0.25, 8);
    auto p = spectrogram.apply(4400, 42);
    EXPECT_NEAR(p[0], 2.0 * 100 / 400 - 1, 1e-6);
    // 42 + 8 - 50 is 0, the lower edge of the view, which is -1 in clip space.
    EXPECT_NEAR(p[1], 2.0 * (42 + 8 - 50) / 300 - 1, 1e-6);
    // The grid is the same without the pitch lift: one semitone is 8 points.
    auto grid = RenderMatrix::grid(backing, origin, 0.25).apply(4400, 42);
    // Clip space is 2 high for 300 points, so the factor 300 / 2 turns the difference back into
    // points.
    EXPECT_NEAR((p[1] - grid[1]) * 300 / 2, 8, 1e-4);
    // The lines follow the horizontal scroll only.
    auto line = RenderMatrix::lines(backing, origin).apply(1100, 0);
    EXPECT_NEAR(line[0], -0.5, 1e-6);
    // With origin y 50 a point at 0 would fall below -1 if the vertical scroll counted. The x is
    // already in points, so no zoom scale is passed either.
    EXPECT_NEAR(line[1], -1, 1e-6);
    // Two clip units over the width in points, 800 / 2, times the zoom: 2 / 400 * 0.25 = 0.00125
    // for each sample.
    EXPECT_EQ(spectrogram.m[0], float(2 * 2 * 0.25 / 800));
    EXPECT_EQ(spectrogram.m[15], 1.0f);
}
