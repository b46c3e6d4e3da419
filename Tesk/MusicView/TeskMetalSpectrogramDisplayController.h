#pragma once

// The music view's one handle on its spectrogram: builds the view and its
// renderer once, turns every image segment of the song's spectrogram into a tile
// (also those the running analysis delivers later), and keeps the renderer
// supplied with the scroll origin, zoom scale, pitch offset, intensity and the
// timeline's grid lines, each as a render event. It draws nothing itself and
// takes no input.
//
// Main thread only. The segment notifications are posted on the main queue by
// the spectrogram; the timeline's come from the main thread.

#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

#include "Tavrin/Observation.h"
#include "Tesk/MusicView/Core/MusicViewportManager.h"
#include "Tesk/MusicView/Core/SpectrogramRenderState.h"
#include "Tesk/MusicView/Core/TimelineViewportDataSource.h"
#include "Tesk/MusicView/TeskMetalSpectrogramRenderer.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

class QScrollArea;

namespace TeskMusicView {

// How the music view controller talks to the display.
class SpectrogramDisplayController {
public:
    virtual ~SpectrogramDisplayController() = default;
    virtual TeskMetalSpectrogramView* makeViewWithFrame(const QRect& frame, QWidget* parent) = 0;
    // The scroll view whose scroll position is the viewport origin; null stops following.
    virtual void setControllingView(QScrollArea* view) = 0;
    virtual void setIntensity(double intensity) = 0;
    // Tells that the playback pitch adjustment changed; the offset is read back
    // from the viewport, which knows transposition and fine tuning.
    virtual void setPitchAdjustment(double adjustment) = 0;
};

class TeskMetalSpectrogramDisplayController final
    : public SpectrogramDisplayController,
      public std::enable_shared_from_this<TeskMetalSpectrogramDisplayController> {
public:
    // The viewport manager must outlive the display (the music view controller
    // owns both); the data source may be null.
    static std::shared_ptr<TeskMetalSpectrogramDisplayController> create(
        std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram, MusicViewportManager* musicViewportManager,
        std::shared_ptr<TeskTimelineViewportDataSource> timelineDataSource);
    ~TeskMetalSpectrogramDisplayController() override;

    MusicViewportManager* musicViewportManager() const { return musicViewportManager_; }
    // None detaches it: the render state then reads no offset, a scale of 1 and no lines.
    void setMusicViewportManager(MusicViewportManager* manager) { musicViewportManager_ = manager; }

    // Built on the first call; later calls answer the same view and change nothing.
    TeskMetalSpectrogramView* makeViewWithFrame(const QRect& frame, QWidget* parent) override;
    void setControllingView(QScrollArea* view) override;
    // Dropped before the view exists.
    void setIntensity(double intensity) override;
    void setPitchAdjustment(double adjustment) override;

    // Sends a tile for every segment the spectrogram holds now.
    void rebuildSpectrogramSegments();

    TeskMetalSpectrogramView* metalView() const { return metalView_; }
    const std::shared_ptr<TeskMetalSpectrogramRenderer>& renderer() const { return renderer_; }
    const std::shared_ptr<SpectrogramRenderController>& renderController() const { return renderController_; }

private:
    TeskMetalSpectrogramDisplayController() = default;
    SpectrogramRenderEnvironment makeEnvironment();
    void applyViewportOrigin();

    MusicViewportManager* musicViewportManager_ = nullptr;
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram_;
    std::shared_ptr<TeskTimelineViewportDataSource> timelineDataSource_;
    std::shared_ptr<TeskMetalSpectrogramRenderer> renderer_;
    std::shared_ptr<SpectrogramRenderController> renderController_;
    QPointer<TeskMetalSpectrogramView> metalView_;
    QPointer<QScrollArea> controllingView_;
    QList<QMetaObject::Connection> boundsConnections_;
    // While a sideways scroll of the controlling view is applied: the view moves its own pixels.
    bool scrollingSideways_ = false;
    // Declared last: they end before the rest is torn down.
    Tavrin::Observation spectrogramSegmentObserver_;
    Tavrin::Observation timelineChangeObserver_;
};

}  // namespace TeskMusicView
