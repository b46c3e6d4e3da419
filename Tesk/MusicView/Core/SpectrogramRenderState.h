#pragma once

// The render state shared by the spectrogram display, its renderer and its tile
// store: the tiles received, the scroll origin, the zoom scale, the pitch offset,
// the intensity and the timeline's grid lines. Every change is a render event
// applied by the render controller, which then asks the view for a redraw
// (except prepareFrame, which the renderer sends at the start of each frame).
//
// Main thread only: no lock; the renderer draws there too.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

namespace TeskMusicView {

struct RenderPoint {
    double x = 0, y = 0;
    friend bool operator==(const RenderPoint&, const RenderPoint&) = default;
};

// One spectrogram segment as a tile: its bitmap has one row per frame and one
// column per frequency bin (lowest first).
struct SpectrogramTileDescriptor {
    std::shared_ptr<ZOLTMIR::SpectrogramImageSegment> imageSegment;
    // Frames (bitmap rows) per segment: the spectrogram's block length.
    std::int64_t imageWidth = 0;
    // Frequency bins (bitmap columns): binsPerNote x (endNote - startNote).
    std::int64_t imageHeight = 0;
    // Points from the C at or below the start note to the start note.
    std::int64_t noteGridOffset = 0;
    // The note range in points.
    std::int64_t noteGridHeight = 0;
    std::shared_ptr<ZOLTMIR::SpectrogramSpectralImage> bitmap;
    // Where the bitmap comes from, so that a tile that let it go can make it again.
    std::weak_ptr<const ZOLTMIR::Spectrogram> spectrogram;
    // The same tile without its segment and bitmap: what is kept of a tile once drawn.
    SpectrogramTileDescriptor withoutImage() const {
        SpectrogramTileDescriptor kept = *this;
        kept.imageSegment.reset();
        kept.bitmap.reset();
        return kept;
    }
};

// The tile of segment `index`; none for an index without a segment or outside
// 0 ... 2^32 - 1, and for a damaged spectrogram (end note below start note, a
// segment without a bitmap) that cannot give one.
std::optional<SpectrogramTileDescriptor> spectrogramTileDescriptor(const ZOLTMIR::Spectrogram& spectrogram,
                                                                   std::int64_t index);

struct SpectrogramRenderData {
    double intensity = 0;
    // Points the spectrogram image is lifted for the playback pitch adjustment.
    double pitchAdjustmentOffset = 0;
    std::vector<float> majorLinePoints;
    // Every tile received, without its image (the renderer holds those it draws).
    std::map<std::int64_t, SpectrogramTileDescriptor> spectrogramTiles;
    // The controlling view's bounds origin (y from the bottom of the note surface).
    RenderPoint viewportOrigin;
    // Points per column of frames of the picture.
    double zoomScaleValue = 1.0;
};

// What the render controller asks of the display; each closure holds the display weakly.
struct SpectrogramRenderEnvironment {
    std::function<double()> pitchAdjustmentOffset = [] { return 0.0; };
    std::function<double()> zoomScaleValue = [] { return 1.0; };
    std::function<std::vector<float>()> majorLines = [] { return std::vector<float>(); };
    std::function<void()> didDirtyDisplay = [] {};
    std::function<void(const SpectrogramTileDescriptor&, std::int64_t)> didAddSpectrogramSegment =
        [](const SpectrogramTileDescriptor&, std::int64_t) {};
};

namespace SpectrogramRenderEvent {
struct Intensity {
    double value;
};
struct ViewportOrigin {
    RenderPoint origin;
};
struct AddTile {
    SpectrogramTileDescriptor tile;
    std::int64_t index;
};
struct PitchAdjustmentChanged {};
struct PrepareFrame {};
struct TimelineChanged {};
}  // namespace SpectrogramRenderEvent

using SpectrogramRenderEventValue =
    std::variant<SpectrogramRenderEvent::Intensity, SpectrogramRenderEvent::ViewportOrigin,
                 SpectrogramRenderEvent::AddTile, SpectrogramRenderEvent::PitchAdjustmentChanged,
                 SpectrogramRenderEvent::PrepareFrame, SpectrogramRenderEvent::TimelineChanged>;

class SpectrogramRenderController {
public:
    explicit SpectrogramRenderController(SpectrogramRenderEnvironment environment, SpectrogramRenderData data = {})
        : environment_(std::move(environment)), renderData_(std::move(data)) {}

    const SpectrogramRenderEnvironment& environment() const { return environment_; }
    const SpectrogramRenderData& renderData() const { return renderData_; }

    // Applies one event; every event but PrepareFrame ends with didDirtyDisplay.
    void apply(const SpectrogramRenderEventValue& event);

private:
    SpectrogramRenderEnvironment environment_;
    SpectrogramRenderData renderData_;
};

}  // namespace TeskMusicView
