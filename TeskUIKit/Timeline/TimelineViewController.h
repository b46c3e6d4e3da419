#pragma once

// The controller of the timeline lane: tick marks and labels (by time or by
// bar), markers, waveform tiles and regions on one horizontally scrolling
// collection view, laid out by TimelineCollectionViewLayout from the
// TimelineViewDataSource it owns.
//
// The application hands it the document's storage, the waveform and the music
// view's viewport manager; once all three are there the lane shows the song.
// It follows the display mode of the control it is given, passes zoom changes
// on to the layout, and keeps a selected marker or region selected across
// reloads.
//
// Pointer and keys: a click in the tick band seeks, a drag there scrubs, a
// drag elsewhere draws out a region (Alt or Super: chorus; Ctrl: verse;
// Ctrl+Shift: bridge; otherwise a marker region; snapping unless Shift is
// held; shorter than 25 points or ended with Escape: nothing). A click selects
// at most one marker or region, with the delegate's consent. With something
// selected, rewind and fast forward go to the previous or next marker or
// region, and Escape deselects. Every report and question goes to the
// delegate; a question with no delegate counts as yes.
//
// Main thread.

#include <QPointF>
#include <QPointer>
#include <QRect>

#include <memory>

#include "Platform/Property.h"
#include "Platform/Subscription.h"
#include "Tavrin/CollectionView.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Responder.h"
#include "Tavrin/ViewController.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskUIKit/Core/Timeline/TimelineCollectionViewLayout.h"
#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"
#include "TeskUIKit/Core/Timeline/TimelineViewDataSource.h"

namespace Tavrin {
class GestureRecognizer;
class ClickGestureRecognizer;
class PanGestureRecognizer;
class CancelableDragGestureRecognizer;
}  // namespace Tavrin

class TimelineViewController;

// What the application hears from the lane and answers it.
class TimelineViewControllerDelegate {
public:
    virtual ~TimelineViewControllerDelegate() = default;
    virtual bool timelineViewControllerShouldCreateRegionInteractively(TimelineViewController&) { return true; }
    virtual bool timelineViewControllerShouldSelectRegion(TimelineViewController&,
                                                          const std::shared_ptr<TeskRegionEntry>&) {
        return true;
    }
    virtual void timelineViewControllerDidSelectRegion(TimelineViewController&,
                                                       const std::shared_ptr<TeskRegionEntry>&) {}
    virtual bool timelineViewControllerShouldSelectMarker(TimelineViewController&,
                                                          const std::shared_ptr<TeskMarkerEntry>&) {
        return true;
    }
    virtual void timelineViewControllerDidSelectMarker(TimelineViewController&,
                                                       const std::shared_ptr<TeskMarkerEntry>&) {}
    virtual bool timelineViewControllerPlayheadCanSeekToFrame(TimelineViewController&, std::int64_t) { return true; }
    virtual void timelineViewControllerSeekPlayheadToFrame(TimelineViewController&, std::int64_t) {}
    virtual bool timelineViewControllerPlayheadCanScrubToFrame(TimelineViewController&, std::int64_t) { return true; }
    virtual void timelineViewControllerPlayheadDidBeginScrubbing(TimelineViewController&) {}
    virtual void timelineViewControllerScrubPlayheadToFrame(TimelineViewController&, std::int64_t) {}
    virtual void timelineViewControllerPlayheadDidEndScrubbing(TimelineViewController&, std::int64_t) {}
    virtual void timelineViewControllerRegionDidBeginResize(TimelineViewController&,
                                                            const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void timelineViewControllerDidEnableRegionSnapping(TimelineViewController&) {}
    virtual void timelineViewControllerDidDisableRegionSnapping(TimelineViewController&) {}
    virtual void timelineViewControllerRegionDidResize(TimelineViewController&,
                                                       const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void timelineViewControllerRegionDidEndResize(TimelineViewController&,
                                                          const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void timelineViewControllerDidRequestExportForRegion(TimelineViewController&,
                                                                 const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void timelineViewControllerDidEnableMarkerSnapping(TimelineViewController&) {}
    virtual void timelineViewControllerDidDisableMarkerSnapping(TimelineViewController&) {}
    virtual void timelineViewControllerDidBeginMovingMarker(TimelineViewController&,
                                                            const std::shared_ptr<TeskMarkerEntry>&) {}
    virtual void timelineViewControllerDidEndMovingMarker(TimelineViewController&,
                                                          const std::shared_ptr<TeskMarkerEntry>&) {}
    virtual void timelineViewControllerDidCancelMovingMarker(TimelineViewController&,
                                                             const std::shared_ptr<TeskMarkerEntry>&) {}
};

class TimelineViewController final : public Tavrin::ViewController, public Tavrin::Responder {
public:
    // The reuse identifiers of the five item classes.
    struct ReuseIdentifier {
        static constexpr const char* tickLabel = "timelineTickLabel";
        static constexpr const char* tickMark = "timelineTickMark";
        static constexpr const char* marker = "timelineMarker";
        static constexpr const char* waveform = "timelineWaveform";
        static constexpr const char* region = "timelineRegion";
    };
    // A drag shorter than this draws out nothing.
    static constexpr double minimumCreateTravel = 25;

    TimelineViewController();
    ~TimelineViewController() override;

    std::shared_ptr<TimelineViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return noteEntryStorage_; }
    void setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage);
    const std::shared_ptr<const ZOLTMIR::Waveform>& waveform() const { return waveform_; }
    void setWaveform(std::shared_ptr<const ZOLTMIR::Waveform> waveform);
    const std::shared_ptr<MusicViewportManager>& musicViewportManager() const { return musicViewportManager_; }
    void setMusicViewportManager(std::shared_ptr<MusicViewportManager> manager);
    void setRegionMovement(std::shared_ptr<TeskAudio::RegionMovement> movement) {
        regionMovement_ = std::move(movement);
    }
    void setMarkerMovement(std::shared_ptr<TeskAudio::MarkerMovement> movement) {
        markerMovement_ = std::move(movement);
    }
    // The lane shows the mode of the control it holds now (none: it keeps the last).
    void setTimelineDisplayControl(std::shared_ptr<TimelineLaneDisplayControl> control);
    TeskTimelineDisplay timelineDisplay() const { return dataSource_->timelineDisplay(); }

    // After a zoom of the music view: how much the content's width and origin changed, in points.
    void invalidateLayout(double widthChange, double originChange);
    // That entry's item becomes the only selected one (none, or one the lane
    // does not show: nothing is selected). The delegate hears nothing.
    void selectRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry);
    void selectMarkerEntry(const std::shared_ptr<TeskMarkerEntry>& entry);
    // The waveform cache has new content. Called by the controller itself while
    // its waveform is scanned.
    void waveformNeedsUpdate();
    // Whether a marker or region lies under the point (in the controller's view).
    bool selectableItemsIntersect(QPointF point);
    // Before the application lets the controller go.
    void teardownBindings();

    Tavrin::CollectionView* collectionView() const { return collectionView_; }
    const std::shared_ptr<TimelineCollectionViewLayout>& layout() const { return layout_; }
    const std::shared_ptr<TimelineViewDataSource>& dataSource() const { return dataSource_; }
    Tavrin::ClickGestureRecognizer* seekGestureRecognizer() const { return seekGestureRecognizer_; }
    Tavrin::PanGestureRecognizer* scrubGestureRecognizer() const { return scrubGestureRecognizer_; }
    Tavrin::CancelableDragGestureRecognizer* createRegionGestureRecognizer() const {
        return createRegionGestureRecognizer_;
    }
    // The tick band at the top of the lane, in the controller's view.
    QRect timelineLayoutGuide();
    // Height of the band at the top that seeks and scrubs.
    static double timelineBandHeight() {
        return TimelineViewDataSource::markerStripHeight + TimelineViewDataSource::rulerHeight;
    }

    // ---- Tavrin::Responder: rewind, fastForward and cancelOperation while something is selected ----
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, const Tavrin::ActionSender& sender) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    class Adapter;
    friend class Adapter;

    void bind();
    void followWaveformScan();
    void handleSeekGesture(Tavrin::GestureRecognizer& recognizer);
    void handleScrubGesture(Tavrin::GestureRecognizer& recognizer);
    void handleCreateRegionGesture(Tavrin::GestureRecognizer& recognizer);
    std::int64_t frameUnder(const Tavrin::GestureRecognizer& recognizer) const;
    QPointF contentLocation(const Tavrin::GestureRecognizer& recognizer) const;
    bool selectableItemAt(QPointF contentPoint) const;
    void selectEntry(const std::optional<Tavrin::IndexPath>& at);
    void reloadSections(const std::set<TimelineSection>& sections, const std::function<void()>& updates);
    void reloadItem(Tavrin::IndexPath at, const std::function<void()>& updates);
    void refreshShownItems(TimelineSection section, const std::function<void()>& updates);
    void didSelect(const Tavrin::IndexPath& at);

    std::weak_ptr<TimelineViewControllerDelegate> delegate_;
    std::shared_ptr<TimelineViewDataSource> dataSource_;
    std::shared_ptr<TimelineCollectionViewLayout> layout_;
    std::shared_ptr<Adapter> adapter_;
    QPointer<Tavrin::CollectionView> collectionView_;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<const ZOLTMIR::Waveform> waveform_;
    std::shared_ptr<MusicViewportManager> musicViewportManager_;
    std::shared_ptr<TeskAudio::RegionMovement> regionMovement_;
    std::shared_ptr<TeskAudio::MarkerMovement> markerMovement_;
    bool bound_ = false;
    Tavrin::ClickGestureRecognizer* seekGestureRecognizer_ = nullptr;
    Tavrin::PanGestureRecognizer* scrubGestureRecognizer_ = nullptr;
    Tavrin::CancelableDragGestureRecognizer* createRegionGestureRecognizer_ = nullptr;
    // The waveform's scan posts each block it read; the tiles are redrawn once per turn of the main queue.
    Platform::Subscription waveformBlocksRead_;
    Platform::Subscription waveformScanEnded_;
    bool waveformUpdatePending_ = false;
    Platform::Property<std::shared_ptr<TimelineLaneDisplayControl>> timelineDisplayControlProperty_;
    Tavrin::Observation displayProducerDisposable_;  // last: ends first
};
