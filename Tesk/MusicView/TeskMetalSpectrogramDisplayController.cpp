/*
 * Ties a spectrogram, a scroll view and a timeline to one render controller. Changes go in as
 * render events; the render controller reads back what it needs, and reports dirty display and new
 * tiles, through a set of closures. Those closures, the observers and the scroll bar connections
 * hold the display weakly, so a late call finds nothing and returns. The view must be made before
 * scroll, intensity or pitch changes have an effect, since each is dropped while there is no
 * render controller.
 */
#include "Tesk/MusicView/TeskMetalSpectrogramDisplayController.h"

#include <QScrollArea>
#include <QScrollBar>

namespace TeskMusicView {

std::shared_ptr<TeskMetalSpectrogramDisplayController> TeskMetalSpectrogramDisplayController::create(
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram, MusicViewportManager* musicViewportManager,
    std::shared_ptr<TeskTimelineViewportDataSource> timelineDataSource) {
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr before anything calls weak_from_this(), so the closures are made later, in
    // makeViewWithFrame, and not in the constructor.
    std::shared_ptr<TeskMetalSpectrogramDisplayController> controller(new TeskMetalSpectrogramDisplayController());
    controller->spectrogram_ = std::move(spectrogram);
    controller->musicViewportManager_ = musicViewportManager;
    controller->timelineDataSource_ = std::move(timelineDataSource);
    return controller;
}

TeskMetalSpectrogramDisplayController::~TeskMetalSpectrogramDisplayController() {
    // The connections have the scroll view as their context and would otherwise last as long as it
    // does.
    for (const auto& connection : boundsConnections_) QObject::disconnect(connection);
}

SpectrogramRenderEnvironment TeskMetalSpectrogramDisplayController::makeEnvironment() {
    // The closures are handed to renderController_, which this object owns; a strong pointer in
    // them could keep both alive for good.
    std::weak_ptr<TeskMetalSpectrogramDisplayController> weak = weak_from_this();
    SpectrogramRenderEnvironment environment;
    environment.pitchAdjustmentOffset = [weak] {
        auto self = weak.lock();
        return self && self->musicViewportManager_ ? self->musicViewportManager_->pointFromCombinedPitchAdjustment()
                                                   : 0.0;
    };
    environment.zoomScaleValue = [weak] {
        auto self = weak.lock();
        if (!self || !self->musicViewportManager_ || !self->spectrogram_ || self->spectrogram_->sampleRate() == 0)
            return 1.0;
        // The result is points per spectrogram sample. With 44100 Hz in the viewport, 22050 Hz in
        // the spectrogram and 100 frames per point, the rates give 2 and the scale is 0.02.
        const double framesPerPoint = self->musicViewportManager_->fractionalSampleFromPoint(1.0);
        // Written as a negation so that NaN also falls back to 1.
        if (!(framesPerPoint > 0)) return 1.0;
        const double rates =
            double(self->musicViewportManager_->sampleRate()) / double(self->spectrogram_->sampleRate());
        return rates / framesPerPoint;
    };
    environment.majorLines = [weak] {
        std::vector<float> lines;
        auto self = weak.lock();
        if (!self || !self->timelineDataSource_) return lines;
        for (double x : self->timelineDataSource_->majorLinePoints()) lines.push_back(float(x));
        return lines;
    };
    environment.didDirtyDisplay = [weak] {
        // While a sideways scroll is applied no full update is asked for, as that would repaint
        // the part whose pixels the view has just moved.
        if (auto self = weak.lock(); self && self->metalView_ && !self->scrollingSideways_) self->metalView_->update();
    };
    // Last leg of a tile's way: an AddTile event goes into the render controller, and the tile
    // comes back out here to the renderer's quads, which hold it for drawing.
    environment.didAddSpectrogramSegment = [weak](const SpectrogramTileDescriptor& tile, std::int64_t index) {
        if (auto self = weak.lock(); self && self->renderer_) self->renderer_->spectrogram().addTile(tile, index);
    };
    return environment;
}

TeskMetalSpectrogramView* TeskMetalSpectrogramDisplayController::makeViewWithFrame(const QRect& frame,
                                                                                     QWidget* parent) {
    // Tests the render controller and not the view, so nothing is built twice. metalView_ is a
    // QPointer: once the widget is deleted, later calls return null.
    if (renderController_) return metalView_;
    renderController_ = std::make_shared<SpectrogramRenderController>(makeEnvironment());
    renderer_ = std::make_shared<TeskMetalSpectrogramRenderer>(renderController_);
    metalView_ = new TeskMetalSpectrogramView(renderer_, frame, parent);
    // Needs renderer_ to be set, because didAddSpectrogramSegment drops tiles without it. Segments
    // that exist already are sent here; the observer below brings the later ones.
    rebuildSpectrogramSegments();

    std::weak_ptr<TeskMetalSpectrogramDisplayController> weak = weak_from_this();
    if (spectrogram_) {
        spectrogramSegmentObserver_ = Tavrin::observe(
            metalView_, Platform::NotificationCenter::defaultCenter(), ZOLTMIR::SpectrogramDidProcessBlockNotification,
            static_cast<const ZOLTMIR::Spectrogram*>(spectrogram_.get()), [weak](const Platform::Notification& note) {
                auto self = weak.lock();
                const auto* info = note.userInfoAs<ZOLTMIR::SpectrogramBlockInfo>();
                if (!self || !info || !self->spectrogram_) return;
                if (auto tile = spectrogramTileDescriptor(*self->spectrogram_, info->index))
                    self->renderController_->apply(SpectrogramRenderEvent::AddTile{*tile, info->index});
            });
    }
    // The observer reports later changes only, so the lines that exist now are asked for once by
    // hand.
    renderController_->apply(SpectrogramRenderEvent::TimelineChanged{});
    if (timelineDataSource_) {
        timelineChangeObserver_ = Tavrin::observe(
            metalView_, Platform::NotificationCenter::defaultCenter(), TimelineViewportDataSourceDidUpdateDataNotification,
            static_cast<const void*>(timelineDataSource_.get()), [weak](const Platform::Notification&) {
                if (auto self = weak.lock()) self->renderController_->apply(SpectrogramRenderEvent::TimelineChanged{});
            });
    }
    renderer_->updateAppearance(Tavrin::appearance(metalView_.data()),
                                Tavrin::systemColor("secondaryLabelColor", metalView_.data()));
    return metalView_;
}

// Indexes without a descriptor are skipped. All descriptors are gathered before the first event
// goes out, so no event is handled while the segments are being read. Sending a tile again
// replaces the one held under its index.
void TeskMetalSpectrogramDisplayController::rebuildSpectrogramSegments() {
    if (!spectrogram_ || !renderController_) return;
    std::vector<std::pair<std::int64_t, SpectrogramTileDescriptor>> tiles;
    for (std::uint64_t index = 0; index < spectrogram_->imageSegmentCount(); ++index) {
        if (auto tile = spectrogramTileDescriptor(*spectrogram_, std::int64_t(index)))
            tiles.emplace_back(std::int64_t(index), std::move(*tile));
    }
    for (auto& [index, tile] : tiles) renderController_->apply(SpectrogramRenderEvent::AddTile{std::move(tile), index});
}

void TeskMetalSpectrogramDisplayController::applyViewportOrigin() {
    if (!controllingView_ || !renderController_) return;
    // The clip view's bounds origin, y counted from the bottom of the note surface.
    const QWidget* content = controllingView_->widget();
    const double x = controllingView_->horizontalScrollBar()->value();
    const double contentHeight = content ? content->height() : 0;
    // With content 1000 high and a viewport of 400, scroll value 0 gives y = 600 and scroll value
    // 600 gives y = 0.
    const double y = contentHeight - (controllingView_->verticalScrollBar()->value() + controllingView_->viewport()->height());
    // Scrolled sideways, the view moves its pixels and paints what comes into
    // sight. Its grid and border lines keep to the part in sight from top to
    // bottom, so a scroll up or down redraws it.
    scrollingSideways_ = y == renderController_->renderData().viewportOrigin.y;
    // The flag has to be set around this call, since didDirtyDisplay reads it while the event is
    // applied. Left on, it would swallow later update requests.
    renderController_->apply(SpectrogramRenderEvent::ViewportOrigin{{x, y}});
    scrollingSideways_ = false;
}

void TeskMetalSpectrogramDisplayController::setControllingView(QScrollArea* view) {
    // The old view's bars must be let go first, or two views would feed the same origin.
    for (const auto& connection : boundsConnections_) QObject::disconnect(connection);
    boundsConnections_.clear();
    controllingView_ = view;
    if (!view) return;
    std::weak_ptr<TeskMetalSpectrogramDisplayController> weak = weak_from_this();
    auto follow = [weak] {
        if (auto self = weak.lock()) self->applyViewportOrigin();
    };
    // The range counts as well as the value: when content or viewport changes height, y changes
    // even if the scroll value stays. The origin is first read at the next signal of a bar, not in
    // this call.
    for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
        boundsConnections_.append(QObject::connect(bar, &QScrollBar::valueChanged, view, follow));
        boundsConnections_.append(QObject::connect(bar, &QScrollBar::rangeChanged, view, follow));
    }
}

void TeskMetalSpectrogramDisplayController::setIntensity(double intensity) {
    if (renderController_) renderController_->apply(SpectrogramRenderEvent::Intensity{intensity});
}

// The argument goes unused: the pitchAdjustmentOffset closure fetches the offset from the viewport
// manager.
void TeskMetalSpectrogramDisplayController::setPitchAdjustment(double) {
    if (renderController_) renderController_->apply(SpectrogramRenderEvent::PitchAdjustmentChanged{});
}

}  // namespace TeskMusicView
