#pragma once

// The music view's viewport mapping: the MusicViewportManager that the music
// view controller adopts and hands to every lane. It reads the song's
// spectrogram geometry, the playback's length, rate, frame and transposition,
// and the views' sizes on every call (nothing is cached but the maximum zoom),
// and changes the zoom while keeping a chosen frame in place.
//
// The views come in through MusicViewportHost, which the music view controller
// fills with its widgets; the song's parts through the setters, which the
// document's controller calls whenever they change.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "Tesk/MusicView/Core/MusicViewportManager.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

namespace TeskMusicView {

// What the mapping needs of the views.
class MusicViewportHost {
public:
    virtual ~MusicViewportHost() = default;
    virtual bool isViewLoaded() const = 0;
    // The width of the root view's frame and of its bounds.
    virtual double rootFrameWidth() const = 0;
    virtual double rootBoundsWidth() const = 0;
    // The bounds of the note surface's clip view; none without one.
    virtual std::optional<ViewportRect> noteEntryClipBounds() const = 0;
    // The visible rectangle of the playhead container; none without one.
    virtual std::optional<ViewportRect> playheadVisibleRect() const = 0;
    // The note surface's content size: its constraints, the synchronised scroll
    // views' document size, and a redraw of the spectrogram.
    virtual void setContentSize(double width, double height) = 0;
    // Scrolls the note surface so that x is its visible left edge (y kept).
    virtual void scrollNoteEntryTo(double x) = 0;
    // Tells the timeline and the chord strip the change of width and origin
    // after a new scale: a zoom, or a new width of the root view.
    virtual void invalidateLaneLayouts(double widthChange, double originChange) = 0;
};

class MusicViewport final : public MusicViewportManager {
public:
    static constexpr double initialZoomLevel = 0.4;
    static constexpr double fitMargin = 40;
    static constexpr double leadIn = 20;

    explicit MusicViewport(std::weak_ptr<MusicViewportHost> host = {});

    void setHost(std::weak_ptr<MusicViewportHost> host) { host_ = std::move(host); }
    void setSpectrogram(std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram) { spectrogram_ = std::move(spectrogram); }
    const std::shared_ptr<ZOLTMIR::Spectrogram>& spectrogram() const { return spectrogram_; }
    void setPlaybackInfoManager(std::shared_ptr<TeskAudio::PlaybackInfoManager> manager) {
        playbackInfoManager_ = std::move(manager);
    }
    const std::shared_ptr<TeskAudio::PlaybackInfoManager>& playbackInfoManager() const { return playbackInfoManager_; }
    void setBeatsInfoManager(std::shared_ptr<TeskAudio::BeatsInfoManager> manager) {
        beatsInfoManager_ = std::move(manager);
    }

    // ---- MusicViewportManager ----
    std::int64_t sampleFromPoint(double x) const override;
    double pointFromSample(std::int64_t frame) const override;
    double fractionalSampleFromPoint(double x) const override;
    double pointFromFractionalSample(double frame) const override;
    double pointFromCombinedPitchAdjustment() const override;
    using MusicViewportManager::noteFromPoint;
    using MusicViewportManager::pointFromNote;
    double pointFromNote(std::int32_t note, bool transposed) const override;
    std::int32_t noteFromPoint(double y, bool transposed) const override;
    std::uint64_t barIndexOfSample(std::int64_t frame) const override;
    std::int64_t startFrame() const override { return startFrame_; }
    void setStartFrame(std::int64_t frame) override { startFrame_ = frame; }
    std::int64_t currentFrame() const override { return currentFrame_; }
    void setCurrentFrame(std::int64_t frame) override { currentFrame_ = frame; }
    double zoomLevel() const override { return zoomLevel_; }
    void setZoomLevel(double zoom) override;
    double maximumZoomLevel() const override { return maximumZoomLevel_; }
    std::int64_t totalFrames() const override;
    std::int64_t sampleRate() const override;
    std::uint8_t startNote() const override;
    std::uint8_t endNote() const override;
    ViewportRect viewportRect() const override;
    std::uint32_t downbeatLabelInterval() const override { return downbeatLabelInterval_; }
    double beatIndicatorSpacing() const override { return beatIndicatorSpacing_; }
    std::int64_t idealSampleStep() const override;
    double lastSamplePoint() const override { return pointFromSample(totalFrames()); }

    // ---- the controller's further operations ----
    // The zoom that shows the range with 40 points to spare; 0 without a spectrogram.
    double zoomLevelToFitRange(std::uint64_t location, std::uint64_t length) const;
    // The frame for the left edge that puts the range 20 points in.
    std::int64_t startFrameForRange(std::uint64_t location, std::uint64_t length) const;
    std::int64_t visibleStartFrame() const;
    void setVisibleStartFrame(std::int64_t frame);
    std::int64_t visibleEndFrame() const;
    // (start, end - start).
    std::pair<std::int64_t, std::int64_t> visibleFrameRange() const;
    // Zooms keeping `anchor` where it is (`ignoringCursorVisible`), or keeping the
    // left edge when the anchor is out of sight.
    void setZoomLevel(double zoom, std::int64_t anchor, bool ignoringCursorVisible);
    // A missing zoom: the widest.
    void setZoomLevel(std::optional<double> zoom) { setZoomLevel(zoom.value_or(0.0)); }
    void updateMaximumZoomLevel();
    // The maximum zoom for the root view's width and the content size; a new
    // maximum tells the lanes, as a zoom does.
    void recalculateViewBounds();
    double zoomForZoomLevel(double zoomLevel, double maxZoom) const;

private:
    std::shared_ptr<MusicViewportHost> host() const { return host_.lock(); }
    // The maximum the frame conversions use: 1 until the first computation.
    double conversionMaximum() const { return maximumZoomLevel_ > 0 ? maximumZoomLevel_ : 1.0; }
    void refreshMaximumIfUnset() const;

    std::weak_ptr<MusicViewportHost> host_;
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram_;
    std::shared_ptr<TeskAudio::PlaybackInfoManager> playbackInfoManager_;
    std::shared_ptr<TeskAudio::BeatsInfoManager> beatsInfoManager_;

    double zoomLevel_ = initialZoomLevel;
    // Computed on first use by the point conversions, which are const.
    mutable double maximumZoomLevel_ = 0;
    std::uint32_t downbeatLabelInterval_ = 0;
    std::int64_t startFrame_ = 0;
    std::int64_t currentFrame_ = 0;
    double beatIndicatorSpacing_ = 0;
};

}  // namespace TeskMusicView
