/*
 * Builds tile descriptors from spectrogram segments and applies render events to the shared render
 * data. An event either carries its new value or makes the controller fetch it through the
 * environment's closures, so the display stays the source for zoom, pitch offset and grid lines.
 * The data is updated before the redraw request goes out, so a renderer that draws in response
 * sees the new state.
 */
#include "Tesk/MusicView/Core/SpectrogramRenderState.h"

#include <cmath>
#include <limits>

#include "Tesk/MusicView/Core/SpectrogramDrawing.h"

namespace TeskMusicView {

std::optional<SpectrogramTileDescriptor> spectrogramTileDescriptor(const ZOLTMIR::Spectrogram& spectrogram,
                                                                   std::int64_t index) {
    // Checked before the cast below, which would turn 2^32 into 0 and return the wrong segment.
    if (index < 0 || index > std::int64_t(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    if (spectrogram.endNote() < spectrogram.startNote()) return std::nullopt;
    auto segment = spectrogram.imageSegmentAtIndex(std::uint32_t(index));
    if (!segment || !segment->spectralImage()) return std::nullopt;
    const auto noteHeight = std::int64_t(SpectrogramDrawing::noteHeight());
    const std::int64_t notes = std::int64_t(spectrogram.endNote()) - std::int64_t(spectrogram.startNote());
    SpectrogramTileDescriptor tile;
    tile.imageSegment = segment;
    tile.imageWidth = spectrogram.blockLength();
    tile.imageHeight = std::int64_t(spectrogram.binsPerNote()) * notes;
    // Start note 22 is 10 semitones above its C, which gives 10 x 8 = 80 points.
    tile.noteGridOffset = std::int64_t(spectrogram.startNote() % 12) * noteHeight;
    tile.noteGridHeight = notes * noteHeight;
    tile.bitmap = segment->spectralImage();
    // A weak reference, so a kept tile does not hold the spectrogram in memory; it is empty if no
    // shared pointer owns the spectrogram.
    tile.spectrogram = spectrogram.weak_from_this();
    return tile;
}

void SpectrogramRenderController::apply(const SpectrogramRenderEventValue& event) {
    namespace E = SpectrogramRenderEvent;
    bool redraw = true;
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::Intensity>) {
                renderData_.intensity = e.value;
            } else if constexpr (std::is_same_v<T, E::ViewportOrigin>) {
                renderData_.viewportOrigin = e.origin;
            } else if constexpr (std::is_same_v<T, E::AddTile>) {
                // The map keeps a copy without the image, replacing any tile at that index, while
                // the callback below gets the full tile; it is the one place here where the bitmap
                // is handed on.
                renderData_.spectrogramTiles.insert_or_assign(e.index, e.tile.withoutImage());
                environment_.didAddSpectrogramSegment(e.tile, e.index);
            } else if constexpr (std::is_same_v<T, E::PitchAdjustmentChanged>) {
                renderData_.pitchAdjustmentOffset = environment_.pitchAdjustmentOffset();
            } else if constexpr (std::is_same_v<T, E::PrepareFrame>) {
                renderData_.majorLinePoints = environment_.majorLines();
                renderData_.zoomScaleValue = environment_.zoomScaleValue();
                // This event comes from drawing itself, so asking for a redraw here would make
                // each frame request the next.
                redraw = false;
            } else if constexpr (std::is_same_v<T, E::TimelineChanged>) {
                renderData_.majorLinePoints = environment_.majorLines();
            }
        },
        event);
    if (redraw) environment_.didDirtyDisplay();
}

}  // namespace TeskMusicView
