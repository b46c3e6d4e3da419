#pragma once

// The timeline lane's sources joined into the sections of one collection view,
// and the answers its layout asks: where each item stands at the current zoom.
// It makes the tick-mark, label, waveform, snapping and marker sources over the
// document's storage and waveform, switches the tick and label sources with the
// display mode, reloads only the sources that a zoom made stale, and routes
// marker drags to the markers source. The view side (the lane widget) is its
// delegate: it reloads sections and applies changes to the collection view.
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
};

class TimelineViewDataSource final : public TimelineCollectionViewLayoutDelegate,
                                     public TimelineTickMarksDataSourceDelegate,
                                     public TimelineLabelsDataSourceDelegate,
                                     public TickMarksDataSourceDelegate,
                                     public TickLabelsDataSourceDelegate,
                                     public TimelineWaveformDataSourceDelegate,
                                     public MarkersDataSourceDelegate,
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

    // The time sources exist from the start; the rest once the storage is set.
    static std::shared_ptr<TimelineViewDataSource> make(std::shared_ptr<WrappedSongTimeline> songTimeline);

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

    int numberOfSections() const { return timelineSectionCount; }
    int numberOfItems(TimelineSection section) const;

    const TickMarksDataSource& tickMarks() const { return *tickMarks_; }
    const TickLabelsDataSource& tickLabels() const { return *tickLabels_; }
    const TimelineWaveformDataSource* waveformTiles() const { return waveform_.get(); }
    const MarkersDataSource* markers() const { return markers_.get(); }
    const std::shared_ptr<SnappingDataSource>& snapping() const { return snapping_; }
    std::shared_ptr<TeskMarkerEntry> markerEntry(int item) const;

    // Selected items draw above the others.
    void setSelection(const Tavrin::IndexPathSet& selection) { selection_ = selection; }

    // The marker drag, from the marker items.
    void beginMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);
    bool moveMarker(const std::shared_ptr<TeskMarkerEntry>& marker, double byOffset, bool snapping);
    void endMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);
    void cancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);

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
    std::vector<Tavrin::IndexPath> indexPathsOfItems(TimelineCollectionViewLayout&, double from, double to) override;

    // ---- the sources' delegates ----
    double minimumMajorTickSpacing(const TimelineTickMarksDataSource&) override { return minimumMajorSpacing; }
    double minimumMinorTickSpacing(const TimelineTickMarksDataSource&) override { return minimumMinorSpacing; }
    double width(std::int64_t ofFrames, const TimelineTickMarksDataSource&) override { return width(ofFrames); }
    void tickMarksDataSourceDidChange(TimelineTickMarksDataSource&) override;
    double minimumLabelSpacing(const TimelineLabelsDataSource&) override { return minimumLabelSpacingPoints; }
    double width(std::int64_t ofFrames, const TimelineLabelsDataSource&) override { return width(ofFrames); }
    void labelsDataSourceDidChange(TimelineLabelsDataSource&) override;
    void tickMarksDataSourceDidChangeDataSource(TickMarksDataSource&) override;
    void tickLabelsDataSourceDidChangeDataSource(TickLabelsDataSource&) override {}
    void waveformDataSourceDidChange(TimelineWaveformDataSource&) override;
    void markersDataSource(MarkersDataSource&,
                           const ChangesetPayload<TeskMarkerEntry>& didChangeMarkerEntries) override;

private:
    explicit TimelineViewDataSource(std::shared_ptr<WrappedSongTimeline> songTimeline);
    void installSources();
    double width(std::int64_t ofFrames) const;
    const WrappedTimelineDataSource* section(int index) const;
    void reload(const std::set<TimelineSection>& sections, std::function<void()> step);

    std::weak_ptr<TimelineViewDataSourceDelegate> delegate_;
    std::shared_ptr<WrappedSongTimeline> songTimeline_;
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    TeskTimelineDisplay display_ = TeskTimelineDisplay::time;
    Tavrin::IndexPathSet selection_;

    std::shared_ptr<TimeBasedTickMarksDataSource> timeTickMarks_;
    std::shared_ptr<TimeBasedLabelsDataSource> timeLabels_;
    std::shared_ptr<BeatBasedTickMarksDataSource> beatTickMarks_;
    std::shared_ptr<BarBasedLabelsDataSource> barLabels_;
    std::shared_ptr<TickMarksDataSource> tickMarks_;
    std::shared_ptr<TickLabelsDataSource> tickLabels_;
    std::shared_ptr<TimelineWaveformDataSource> waveform_;
    std::shared_ptr<SnappingDataSource> snapping_;
    std::shared_ptr<MarkersDataSource> markers_;
};
