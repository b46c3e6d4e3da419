#pragma once

// The timeline lane's sources joined into the sections of one collection view,
// and the answers its layout asks: where each item stands at the current zoom.
// It makes the tick-mark, label, waveform, snapping and marker sources over the
// document's storage and waveform, switches the tick and label sources with the
// display mode, reloads only the sources that a zoom made stale, and relays
// the marker and region items' edits (and the drag that draws out a new region)
// to the markers and regions sources, reporting their begin, steps and end. The
// view side (the lane's controller) is its delegate: it reloads sections and
// items and applies changes to the collection view.
//
// Lane geometry, top to bottom: a strip for the marker heads, a ruler band of
// rulerHeight points with the labels beside the major marks and the minor marks
// at its foot, and the waveform tiles below it down to the lane's bottom;
// markers run the full height, their heads in the top strip, so they never
// cover a label. The song starts contentMargin points into the content and
// ends as far before its end, so that a marker at either end shows whole and
// the background beyond the song shows.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "Tavrin/Collection/IndexPath.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/Timeline/WrappedSongTimeline.h"
#include "TeskUIKit/Core/Timeline/MarkersDataSource.h"
#include "TeskUIKit/Core/Timeline/MusicViewportManager.h"
#include "TeskUIKit/Core/Timeline/RegionsDataSource.h"
#include "TeskUIKit/Core/Timeline/SnappingDataSource.h"
#include "TeskUIKit/Core/Timeline/TickLabels.h"
#include "TeskUIKit/Core/Timeline/TickMarks.h"
#include "TeskUIKit/Core/Timeline/TimelineCollectionViewLayout.h"
#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"
#include "TeskUIKit/Core/Timeline/TimelineWaveformDataSource.h"

enum class TimelineSection : int { tickMark = 0, tickLabel = 1, marker = 2, waveform = 3, region = 4 };
inline constexpr int timelineSectionCount = 5;

// z indexes of the lane's items.
enum class TimelineZPosition : int { background = 0, foreground = 100, selected = 110 };

// Posted (object: the data source) after the display mode switched the sources.
inline constexpr const char* TimelineViewportDataSourceDidUpdateDataNotification =
    "TimelineViewportDataSourceDidUpdateData";

class TimelineViewDataSource;

class TimelineViewDataSourceDelegate {
public:
    virtual ~TimelineViewDataSourceDelegate() = default;
    // Run `step` (it brings the sources up to date), then reload the sections.
    virtual void reloadSections(TimelineViewDataSource& source, const std::set<TimelineSection>& sections,
                                const std::function<void()>& step) = 0;
    // Apply one storage change of the markers; `step` reloads the markers source.
    virtual void markersDidChange(TimelineViewDataSource& source, const ChangesetPayload<TeskMarkerEntry>& change,
                                  const std::function<void()>& step) = 0;
    // Lay the item out again from the data source's answers.
    virtual void relayoutItem(TimelineViewDataSource& source, Tavrin::IndexPath at) = 0;
    // Run `step`, then give the item its entry again.
    virtual void reloadItem(TimelineViewDataSource& source, Tavrin::IndexPath at, const std::function<void()>& step) {
        step();
        relayoutItem(source, at);
    }
    // Run `step`, which changes what the section's items show; where their
    // number stays, only the items on screen are drawn again (the others get
    // theirs when they scroll in), else the section is reloaded.
    virtual void refreshShownItems(TimelineViewDataSource& source, TimelineSection section,
                                   const std::function<void()>& step) {
        reloadSections(source, {section}, step);
    }

    // Reports of the edits, for the application.
    virtual void regionDidBeginResize(const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void didEnableRegionSnapping() {}
    virtual void didDisableRegionSnapping() {}
    virtual void regionDidResize(const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void regionDidEndResize(const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void didRequestExport(const std::shared_ptr<TeskRegionEntry>&) {}
    virtual void didBeginMovingMarker(const std::shared_ptr<TeskMarkerEntry>&) {}
    virtual void didEndMovingMarker(const std::shared_ptr<TeskMarkerEntry>&) {}
    virtual void didCancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>&) {}
    virtual void didEnableMarkerSnapping() {}
    virtual void didDisableMarkerSnapping() {}
};

class TimelineViewDataSource final : public TimelineCollectionViewLayoutDelegate,
                                     public TimelineTickMarksDataSourceDelegate,
                                     public TimelineLabelsDataSourceDelegate,
                                     public TickMarksDataSourceDelegate,
                                     public TickLabelsDataSourceDelegate,
                                     public TimelineWaveformDataSourceDelegate,
                                     public MarkersDataSourceDelegate,
                                     public RegionsDataSourceDelegate,
                                     public std::enable_shared_from_this<TimelineViewDataSource> {
public:
    // Points.
    static constexpr double minimumMajorSpacing = 40;
    static constexpr double minimumMinorSpacing = 12;
    static constexpr double minimumLabelSpacingPoints = 24;
    static constexpr double markerStripHeight = 12;
    static constexpr double rulerHeight = 18;
    static constexpr double contentMargin = 8;
    static constexpr double minorTickHeight = 4;
    static constexpr double labelHeight = 13;
    static constexpr double labelInset = 3;
    static constexpr double markerWidth = 9;
    // The drag handles of a selected region stand outside its frames, this wide.
    static constexpr double regionHandleWidth = 15;

    // The time sources exist from the start; the rest once the storage is set.
    static std::shared_ptr<TimelineViewDataSource> make(std::shared_ptr<WrappedSongTimeline> songTimeline);
    // With a song timeline of its own, read from the viewport manager: its rate,
    // its length and the frames of one point (44100 frames at 1 a point without one).
    static std::shared_ptr<TimelineViewDataSource> make();

    const std::shared_ptr<MusicViewportManager>& musicViewportManager() const { return viewport_; }
    // Reads the song timeline's values again (only for the data source's own timeline).
    void setMusicViewportManager(std::shared_ptr<MusicViewportManager> manager);
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }
    const std::shared_ptr<const ZOLTMIR::Waveform>& waveform() const { return waveformValue_; }

    std::shared_ptr<TimelineViewDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineViewDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<WrappedSongTimeline>& songTimeline() const { return songTimeline_; }
    // Makes the storage's sources (beats, bars, snapping, markers) and shows the
    // current mode's marks again.
    void setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage);
    // Cuts the waveform tiles (none: no tiles).
    void setWaveform(std::shared_ptr<const ZOLTMIR::Waveform> waveform);

    TeskTimelineDisplay timelineDisplay() const { return display_; }
    // Puts new adapters around the mode's sources and reloads both sections.
    void setTimelineDisplay(TeskTimelineDisplay display);

    // After the song timeline took a new zoom: reloads the sources whose
    // spacing or tiling it made stale (marks, then labels, then tiles) through
    // the delegate, and answers the sections reloaded.
    std::set<TimelineSection> timelineScaleDidChange();
    // The x of every major tick mark now shown, for the music view's grid lines;
    // the minor ones are whatever was set last.
    std::vector<float> majorLinePoints() const;
    const std::vector<float>& minorLinePoints() const { return minorLinePoints_; }
    void setMinorLinePoints(std::vector<float> points) { minorLinePoints_ = std::move(points); }

    // The waveform cache has new content: the tiles are cut again.
    void waveformNeedsUpdate();

    int numberOfSections() const { return timelineSectionCount; }
    int numberOfItems(TimelineSection section) const;

    const TickMarksDataSource& tickMarks() const { return *tickMarks_; }
    const TickLabelsDataSource& tickLabels() const { return *tickLabels_; }
    const TimelineWaveformDataSource* waveformTiles() const { return waveform_.get(); }
    const MarkersDataSource* markers() const { return markers_.get(); }
    const RegionsDataSource* regions() const { return regions_.get(); }
    std::shared_ptr<TeskRegionEntry> regionEntry(int item) const;
    const std::shared_ptr<SnappingDataSource>& snapping() const { return snapping_; }
    std::shared_ptr<TeskMarkerEntry> markerEntry(int item) const;

    // Selected items draw above the others.
    void setSelection(const Tavrin::IndexPathSet& selection) { selection_ = selection; }
    void markItemSelected(const Tavrin::IndexPath& at) { selection_.insert(at); }
    void markItemDeselected(const Tavrin::IndexPath& at) { selection_.erase(at); }
    bool isItemSelected(const Tavrin::IndexPath& at) const { return selection_.count(at) > 0; }

    // Markers and regions can be selected; nothing else.
    static bool isSelectable(int section) {
        return section == int(TimelineSection::marker) || section == int(TimelineSection::region);
    }
    // The marker or region entry at the path; none in the other sections.
    std::shared_ptr<TeskUserEntry> selectableItem(const Tavrin::IndexPath& at) const;
    // Where the entry is shown now (by identifier).
    std::optional<Tavrin::IndexPath> indexPath(const TeskUserEntry& forEntry) const;
    std::optional<Tavrin::IndexPath> indexPath(const TeskRegionEntry& forRegionEntry) const;
    std::optional<Tavrin::IndexPath> indexPath(const TeskMarkerEntry& forMarkerEntry) const;

    // The marker drag, from the marker items.
    void beginMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);
    bool moveMarker(const std::shared_ptr<TeskMarkerEntry>& marker, double byOffset, bool snapping);
    void endMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);
    void cancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);
    void markerSnappingChanged(bool enabled);

    // The region items' edits. Offsets are the pointer's travel in points since
    // the drag began.
    bool canEditRegion(const TeskRegionEntry& region) const;
    void regionSnappingChanged(bool enabled);
    void beginResizingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void resizeRegion(const std::shared_ptr<TeskRegionEntry>& region, TeskRegionEntryEdge edge, double byOffset,
                      bool snapping);
    void endResizingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void cancelResizingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void beginMovingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void moveRegion(const std::shared_ptr<TeskRegionEntry>& region, double byOffset, bool snapping);
    void endMovingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void cancelMovingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void deleteRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void renameRegion(const std::shared_ptr<TeskRegionEntry>& region, const std::string& to);
    void changeTypeOfRegion(const std::shared_ptr<TeskRegionEntry>& region, const TeskRegionEntry& like);
    void requestExport(const std::shared_ptr<TeskRegionEntry>& region);

    // The drag that draws out a new region; x in the lane's content.
    void beginCreatingRegion(TeskRegionEntryType type, bool snapping, double atOffset);
    void continueCreatingRegion(bool snapping, double atOffset);
    // The region kept, none when it did not fit or was too short.
    std::shared_ptr<TeskRegionEntry> finishCreatingRegion();
    void cancelCreatingRegion();
    bool isCreatingRegion() const { return regions_ && regions_->isCreating(); }

    // The frame under an x of the lane's content.
    std::int64_t frame(double atX) const;

    // x of a frame in the lane's content (frame 0 at contentMargin).
    double xOffset(std::int64_t ofFrame) const;

    // ---- TimelineCollectionViewLayoutDelegate ----
    Tavrin::Size contentSize(TimelineCollectionViewLayout&, Tavrin::Size forVisibleSize) override;
    Tavrin::Point position(TimelineCollectionViewLayout&, const Tavrin::IndexPath& forItemAt) override;
    bool shouldUsePreferredSize(TimelineCollectionViewLayout&, const Tavrin::IndexPath& forItemAt) override;
    bool itemSpansFrames(TimelineCollectionViewLayout&, const Tavrin::IndexPath& at) override;
    bool itemFollowsSong(TimelineCollectionViewLayout&, const Tavrin::IndexPath& at) override;
    bool itemIsTick(TimelineCollectionViewLayout&, const Tavrin::IndexPath& at) override;
    Tavrin::Size size(TimelineCollectionViewLayout&, const Tavrin::IndexPath& forItemAt,
                      Tavrin::Size visibleSize) override;
    TimelineLayoutAlignment alignment(TimelineCollectionViewLayout&, const Tavrin::IndexPath& forItemAt) override;
    int zIndex(TimelineCollectionViewLayout&, const Tavrin::IndexPath& forItemAt) override;
    double leadingContentEdge(TimelineCollectionViewLayout&) override { return contentMargin; }
    double trailingContentEdge(TimelineCollectionViewLayout&) override;
    // Of the tick marks, markers and regions starting at one point, only the
    // one drawn on top, and the selected or dragged ones: what the lane shows.
    std::vector<Tavrin::IndexPath> indexPathsOfItems(TimelineCollectionViewLayout&, double from, double to) override;

    // ---- the sources' delegates ----
    double minimumMajorTickSpacing(const TimelineTickMarksDataSource&) override { return minimumMajorSpacing; }
    double minimumMinorTickSpacing(const TimelineTickMarksDataSource&) override { return minimumMinorSpacing; }
    double width(std::int64_t ofFrames, const TimelineTickMarksDataSource&) override { return width(ofFrames); }
    void tickMarksDataSourceDidChange(TimelineTickMarksDataSource&) override;
    double minimumLabelSpacing(const TimelineLabelsDataSource&) override { return minimumLabelSpacingPoints; }
    // The label's inset, its text as the view measures it, and a gap as wide as the inset before the next tick.
    double labelRoom(const std::string& text, const TimelineLabelsDataSource&) override {
        return labelInset + (labelWidth_ ? labelWidth_(text) : guessedLabelWidth(text)) + labelInset;
    }
    // How wide the label view draws a text, in points.
    void setLabelWidth(std::function<double(const std::string&)> measure) { labelWidth_ = std::move(measure); }
    double width(std::int64_t ofFrames, const TimelineLabelsDataSource&) override { return width(ofFrames); }
    void labelsDataSourceDidChange(TimelineLabelsDataSource&) override;
    void tickMarksDataSourceDidChangeDataSource(TickMarksDataSource&) override;
    void tickLabelsDataSourceDidChangeDataSource(TickLabelsDataSource&) override {}
    void waveformDataSourceDidChange(TimelineWaveformDataSource&) override;
    void markersDataSource(MarkersDataSource&,
                           const ChangesetPayload<TeskMarkerEntry>& didChangeMarkerEntries) override;
    void regionsDataSource(RegionsDataSource&,
                           const ChangesetPayload<TeskRegionEntry>& didChangeRegionEntries) override;

private:
    class ViewportGeometry;
    explicit TimelineViewDataSource(std::shared_ptr<WrappedSongTimeline> songTimeline);
    std::optional<Tavrin::IndexPath> regionPath(const TeskRegionEntry& region) const;
    void relayout(std::optional<Tavrin::IndexPath> at);
    // The markers and regions laid out whatever stands at their points: the
    // selected ones, the one dragged and the one drawn out.
    Tavrin::IndexPathSet heldItems() const;
    bool reaches(const Tavrin::IndexPath& item, std::int64_t lower, std::int64_t upper) const;
    void installSources();
    double width(std::int64_t ofFrames) const;
    const WrappedTimelineDataSource* section(int index) const;
    void reload(const std::set<TimelineSection>& sections, std::function<void()> step);

    std::weak_ptr<TimelineViewDataSourceDelegate> delegate_;
    std::shared_ptr<WrappedSongTimeline> songTimeline_;
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::shared_ptr<const ZOLTMIR::Waveform> waveformValue_;
    std::shared_ptr<MusicViewportManager> viewport_;
    std::shared_ptr<ViewportGeometry> geometry_;
    TeskTimelineDisplay display_ = TeskTimelineDisplay::time;
    Tavrin::IndexPathSet selection_;
    Tavrin::IndexPathSet dragged_;  // the marker or region a drag moves or resizes
    std::vector<float> minorLinePoints_;
    std::function<double(const std::string&)> labelWidth_;

    std::shared_ptr<TimeBasedTickMarksDataSource> timeTickMarks_;
    std::shared_ptr<TimeBasedLabelsDataSource> timeLabels_;
    std::shared_ptr<BeatBasedTickMarksDataSource> beatTickMarks_;
    std::shared_ptr<BarBasedLabelsDataSource> barLabels_;
    std::shared_ptr<TickMarksDataSource> tickMarks_;
    std::shared_ptr<TickLabelsDataSource> tickLabels_;
    std::shared_ptr<TimelineWaveformDataSource> waveform_;
    std::shared_ptr<SnappingDataSource> snapping_;
    std::shared_ptr<MarkersDataSource> markers_;
    std::shared_ptr<RegionsDataSource> regions_;
};
