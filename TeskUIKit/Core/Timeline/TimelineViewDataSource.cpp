/*
 * Turns song frames into the items of a scrolling lane, with ticks, labels, markers, waveform
 * tiles and regions as its sections, and tells the layout which items a stretch of x holds and
 * where they lie. One song timeline does the conversion between frames and points for the whole
 * lane. Objects come from the factory functions, because the sources take a weak reference to this
 * object as their delegate. When a source or the zoom changes, the work that re-reads the lists is
 * handed to the delegate as a step, or runs at once if there is none. Marker and region edits go
 * to their own source, while the set of dragged items keeps the layout listing what is being
 * dragged.
 */
#include "TeskUIKit/Core/Timeline/TimelineViewDataSource.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"
#include "Platform/NotificationCenter.h"

namespace {

// The number is checked before the cast, because a value outside the enumerators would match no
// case in the switches below. The item index is not checked here; that is left to whoever looks
// the item up.
TimelineSection sectionOf(const Tavrin::IndexPath& path) {
    PLATFORM_ASSERT(path.section >= 0 && path.section < timelineSectionCount);
    return TimelineSection(path.section);
}

}  // namespace

// The song timeline's values read from the viewport manager: one row, the
// frames of one point at the current zoom.
class TimelineViewDataSource::ViewportGeometry final : public WrappedSongTimelineDelegate {
public:
    // Null until a viewport manager is set. Until then the getters below answer 44100 frames at
    // 44100 frames a second, which is a song of one second.
    std::shared_ptr<MusicViewportManager> viewport;
    std::int64_t firstRowOffset(const WrappedSongTimeline&) override { return 0; }
    std::int64_t frameCount(const WrappedSongTimeline&) override { return viewport ? viewport->totalFrames() : 44100; }
    std::int64_t sampleRate(const WrappedSongTimeline&) override { return viewport ? viewport->sampleRate() : 44100; }
    double rowWidth(const WrappedSongTimeline&) override { return 0; }
    // A viewport without a zoom yet (the window's before its spectrogram begins)
    // converts every point to frame 0: then the timeline's own default holds. A
    // frame a point cut an hour's waveform into 620 000 tiles, again at each step
    // of its scan, on the main thread.
    double framesPerPoint(const WrappedSongTimeline&) override {
        // The frame found at point 1 is taken as the number of frames in a point, which holds as
        // long as point 0 is frame 0. At 512 frames a point it answers 512; zero, a negative value
        // or NaN fails the comparison below and gives the default.
        const double frames = viewport ? viewport->fractionalSampleFromPoint(1.0) : 0.0;
        return frames > 0 ? frames : WrappedSongTimeline::defaultFramesPerPoint;
    }
};

// The delegate is set before the values are reloaded, since the reload reads them from it. The
// geometry is kept in the source so that a viewport can be given to it later; a source made on a
// caller's own timeline has no geometry.
std::shared_ptr<TimelineViewDataSource> TimelineViewDataSource::make() {
    auto geometry = std::make_shared<ViewportGeometry>();
    auto timeline = std::make_shared<WrappedSongTimeline>();
    timeline->setDelegate(geometry);
    timeline->reloadValues();
    auto source = make(timeline);
    source->geometry_ = std::move(geometry);
    return source;
}

// On a timeline that the caller passed in there is no geometry to feed, so the manager is only
// stored. Otherwise the geometry must hold the viewport before the timeline reloads, or the reload
// would read the previous values.
void TimelineViewDataSource::setMusicViewportManager(std::shared_ptr<MusicViewportManager> manager) {
    viewport_ = std::move(manager);
    if (!viewport_ || !geometry_) return;
    geometry_->viewport = viewport_;
    songTimeline_->reloadValues();
}

// Built in two steps because weak_from_this is empty until a shared_ptr owns the object: delegates
// set in the constructor would point at nothing.
std::shared_ptr<TimelineViewDataSource> TimelineViewDataSource::make(
    std::shared_ptr<WrappedSongTimeline> songTimeline) {
    std::shared_ptr<TimelineViewDataSource> source(new TimelineViewDataSource(std::move(songTimeline)));
    source->installSources();
    return source;
}

TimelineViewDataSource::TimelineViewDataSource(std::shared_ptr<WrappedSongTimeline> songTimeline)
    : songTimeline_(std::move(songTimeline)) {
    PLATFORM_ASSERT(songTimeline_);
}

// Builds the time-based sources, which need no note storage, and shows them first. They stay alive
// when the lane switches to bars, so switching back only has to wrap them again.
void TimelineViewDataSource::installSources() {
    timeTickMarks_ = std::make_shared<TimeBasedTickMarksDataSource>(songTimeline_);
    timeTickMarks_->setDelegate(weak_from_this());
    timeLabels_ = std::make_shared<TimeBasedLabelsDataSource>(timeTickMarks_);
    timeLabels_->setDelegate(weak_from_this());
    // The labels are built on the tick marks, and the marks ask the labels back for the spacing.
    // Capturing the labels weakly keeps the two from owning each other and never being freed; once
    // the labels are gone the answer is 1.
    timeTickMarks_->setLabelledMarks([labels = std::weak_ptr(timeLabels_)](std::int64_t majorSpacing) {
        auto source = labels.lock();
        return source ? source->labelledMarks(majorSpacing) : std::int64_t(1);
    });
    tickMarks_ = std::make_shared<TickMarksDataSource>(timeTickMarks_, songTimeline_);
    tickMarks_->setDelegate(weak_from_this());
    tickLabels_ = std::make_shared<TickLabelsDataSource>(timeLabels_, songTimeline_);
    tickLabels_->setDelegate(weak_from_this());
}

// Rebuilds everything that reads the storage: beats, bar labels, markers and regions. Markers and
// regions are given the same snapping source. The timeline and the waveform source are left as
// they are.
void TimelineViewDataSource::setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage) {
    PLATFORM_ASSERT(storage);
    // Must be read before the next line, which overwrites the old storage.
    const bool replacing = storage_ != nullptr;
    storage_ = std::move(storage);
    beatTickMarks_ = std::make_shared<BeatBasedTickMarksDataSource>(storage_);
    beatTickMarks_->setDelegate(weak_from_this());
    barLabels_ = std::make_shared<BarBasedLabelsDataSource>(storage_);
    barLabels_->setDelegate(weak_from_this());
    // The same arrangement as for the time marks: a weak capture, with 1 as the answer once the
    // labels are gone.
    beatTickMarks_->setLabelledBars([labels = std::weak_ptr(barLabels_)](const auto& downbeats) {
        auto source = labels.lock();
        return source ? source->skipFactor(downbeats) : std::int64_t(1);
    });
    snapping_ = std::make_shared<SnappingDataSource>(storage_);
    markers_ = std::make_shared<MarkersDataSource>(std::make_shared<NoteEntryMarkersStorage>(storage_), snapping_,
                                                   songTimeline_);
    markers_->setDelegate(weak_from_this());
    regions_ = std::make_shared<RegionsDataSource>(std::make_shared<NoteEntryRegionsStorage>(storage_), snapping_,
                                                   songTimeline_);
    regions_->setDelegate(weak_from_this());
    // Applies the remembered display again. If bars were asked for before the storage came, the
    // lane has been counting time until now, and this call switches it over.
    setTimelineDisplay(display_);
    // The new sources are already in place, so the reload carries no step of its own.
    if (replacing)
        reload({TimelineSection::tickMark, TimelineSection::tickLabel, TimelineSection::marker,
                TimelineSection::waveform, TimelineSection::region},
               {});
}

void TimelineViewDataSource::setWaveform(std::shared_ptr<const ZOLTMIR::Waveform> waveform) {
    // Copied before the next line moves the argument away.
    waveformValue_ = waveform;
    waveform_ = std::make_shared<TimelineWaveformDataSource>(std::move(waveform), songTimeline_);
    waveform_->setDelegate(weak_from_this());
    reload({TimelineSection::waveform}, {});
}

// Keeps the requested display even when it can't be shown yet, then puts new wrappers around the
// sources that fit. The time and bar sources themselves are reused, not rebuilt.
void TimelineViewDataSource::setTimelineDisplay(TeskTimelineDisplay display) {
    display_ = display;
    // Bars need the storage's beats; until it comes the lane counts time.
    const bool bars = display == TeskTimelineDisplay::bars && beatTickMarks_;
    // Both arms are converted to the base pointer because the conditional operator finds no common
    // type for two unrelated shared_ptr types.
    std::shared_ptr<TimelineTickMarksDataSource> marks =
        bars ? std::shared_ptr<TimelineTickMarksDataSource>(beatTickMarks_)
             : std::shared_ptr<TimelineTickMarksDataSource>(timeTickMarks_);
    std::shared_ptr<TimelineLabelsDataSource> labels = bars ? std::shared_ptr<TimelineLabelsDataSource>(barLabels_)
                                                            : std::shared_ptr<TimelineLabelsDataSource>(timeLabels_);
    tickMarks_ = std::make_shared<TickMarksDataSource>(marks, songTimeline_);
    tickMarks_->setDelegate(weak_from_this());
    tickLabels_ = std::make_shared<TickLabelsDataSource>(labels, songTimeline_);
    tickLabels_->setDelegate(weak_from_this());
    // The time labels read the marks' spacing, so the marks go first.
    reload({TimelineSection::tickMark, TimelineSection::tickLabel}, [this] {
        tickMarks_->reloadTickMarks();
        tickLabels_->reloadLabels();
    });
    // Posted on each call, so also when a new storage arrives or when the display is the same as
    // before.
    Platform::NotificationCenter::defaultCenter().post(TimelineViewportDataSourceDidUpdateDataNotification, this);
}

// Answers the sections whose content depends on the zoom and has to be built again, and reloads
// just those. Markers and regions are not among them: their frames stay the same, and their x is
// worked out anew whenever the layout asks for it.
std::set<TimelineSection> TimelineViewDataSource::timelineScaleDidChange() {
    std::set<TimelineSection> sections;
    const bool marks = tickMarks_->needsReload();
    if (marks) sections.insert(TimelineSection::tickMark);
    // New marks bring new labels with them even if the labels alone would not ask for it, since
    // the labels read the marks' spacing.
    if (marks || tickLabels_->needsReload()) sections.insert(TimelineSection::tickLabel);
    if (waveform_ && waveform_->needsReload()) sections.insert(TimelineSection::waveform);
    if (sections.empty()) return sections;
    // The set is captured by value because the same set is also returned, and the step may run
    // after this method has ended.
    reload(sections, [this, sections] {
        if (sections.count(TimelineSection::tickMark)) tickMarks_->reloadTickMarks();
        if (sections.count(TimelineSection::tickLabel)) tickLabels_->reloadLabels();
        if (sections.count(TimelineSection::waveform)) waveform_->reloadTiles();
    });
    return sections;
}

// The delegate decides when the step runs, so that the lists and the item counts change at a
// moment it controls. An empty function is replaced first, because calling an empty std::function
// throws.
void TimelineViewDataSource::reload(const std::set<TimelineSection>& sections, std::function<void()> step) {
    if (!step) step = [] {};
    if (auto delegate = this->delegate())
        delegate->reloadSections(*this, sections, step);
    else
        step();
}

// Null for markers and regions before a storage is set, and for the waveform before one is given;
// callers must check. The pointer does not own the source and is good only until that source is
// replaced.
const WrappedTimelineDataSource* TimelineViewDataSource::section(int index) const {
    switch (TimelineSection(index)) {
        case TimelineSection::tickMark:
            return tickMarks_.get();
        case TimelineSection::tickLabel:
            return tickLabels_.get();
        case TimelineSection::marker:
            return markers_.get();
        case TimelineSection::waveform:
            return waveform_.get();
        case TimelineSection::region:
            return regions_.get();
    }
    PLATFORM_FATAL("No such timeline section");
}

int TimelineViewDataSource::numberOfItems(TimelineSection s) const {
    const auto* source = section(int(s));
    return source ? int(source->numberOfItems()) : 0;
}

std::shared_ptr<TeskMarkerEntry> TimelineViewDataSource::markerEntry(int item) const {
    PLATFORM_ASSERT(markers_ && item >= 0 && item < markers_->numberOfItems());
    return markers_->markerEntries()[std::size_t(item)];
}

// A length, so it has no margin: 44100 frames at 441 frames a point are 100 points wide.
double TimelineViewDataSource::width(std::int64_t ofFrames) const {
    return double(ofFrames) / songTimeline_->framesPerPoint();
}

// The x within the whole content, leading margin included, not within the visible part. The row is
// 0 because the song lies in a single row here. The frame lookup further down goes the other way.
double TimelineViewDataSource::xOffset(std::int64_t ofFrame) const {
    return contentMargin + songTimeline_->offset(ofFrame, 0);
}

// ---- marker drags ----

void TimelineViewDataSource::beginMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    PLATFORM_ASSERT(markers_);
    // The source begins first, so that the index noted below belongs to the list as it stands
    // during the drag. As long as that path is in the dragged set, the marker stays laid out even
    // when another one at the same pixel would hide it.
    markers_->beginMovingMarker(marker);
    const auto& entries = markers_->markerEntries();
    if (const auto it = std::find(entries.begin(), entries.end(), marker); it != entries.end())
        dragged_.insert({int(TimelineSection::marker), int(it - entries.begin())});
    if (auto delegate = this->delegate()) delegate->didBeginMovingMarker(marker);
}

// Asks for a new layout of the marker whether or not it moved, and returns the source's answer
// about that. The index is looked up at each step rather than taken from the start of the drag.
bool TimelineViewDataSource::moveMarker(const std::shared_ptr<TeskMarkerEntry>& marker, double byOffset,
                                        bool snapping) {
    PLATFORM_ASSERT(markers_);
    const bool moved = markers_->moveMarker(marker, byOffset, snapping);
    // By identity: during a drag the list is not sorted by location.
    const auto& entries = markers_->markerEntries();
    const auto it = std::find(entries.begin(), entries.end(), marker);
    if (it != entries.end())
        if (auto delegate = this->delegate())
            delegate->relayoutItem(*this, {int(TimelineSection::marker), int(it - entries.begin())});
    return moved;
}

void TimelineViewDataSource::endMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    PLATFORM_ASSERT(markers_);
    // Cleared before the source is told, so that a layout asked for in between does not follow an
    // index that a reload has since given to another marker.
    dragged_.clear();
    markers_->endMovingMarker(marker);
    if (auto delegate = this->delegate()) delegate->didEndMovingMarker(marker);
}

void TimelineViewDataSource::cancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    PLATFORM_ASSERT(markers_);
    dragged_.clear();
    markers_->cancelMovingMarker(marker);
    if (auto delegate = this->delegate()) delegate->didCancelMovingMarker(marker);
}

// ---- layout answers ----

Tavrin::Size TimelineViewDataSource::contentSize(TimelineCollectionViewLayout&, Tavrin::Size forVisibleSize) {
    // At least the visible width and the leading margin, so that a lane scrolled in
    // step with a view that starts at the song's first frame can always move its
    // margin out of sight, even when the whole song fits.
    const double songWidth = std::max(0.0, xOffset(songTimeline_->frameCount())) + contentMargin;
    // With a margin of 8, a song of 300 points in a lane 500 wide gives a song width of 8 + 300 +
    // 8 = 316. The answer is then 508, which leaves exactly the 8 points of the margin to scroll.
    return {std::max(songWidth, forVisibleSize.width + contentMargin), forVisibleSize.height};
}

Tavrin::Point TimelineViewDataSource::position(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    switch (sectionOf(p)) {
        case TimelineSection::tickMark: {
            // Major and minor ticks end on the same line at the bottom of the ruler. With a ruler
            // of 20 and minor ticks of 6, a minor tick starts 14 below the marker strip and ends
            // at 20, where the major one ends too.
            const auto& mark = (*tickMarks_)[p.item];
            return {xOffset(mark.location()), markerStripHeight + (mark.isMajor() ? 0 : rulerHeight - minorTickHeight)};
        }
        case TimelineSection::tickLabel:
            return {xOffset((*tickLabels_)[p.item].location()) + labelInset, markerStripHeight};
        case TimelineSection::marker:
            // This is the x of the marker's own frame, not the left edge of its view: the
            // alignment answered for markers is center.
            return {xOffset(markerEntry(p.item)->location()), 0};
        case TimelineSection::waveform:
            return {xOffset((*waveform_)[p.item].range().lowerBound), markerStripHeight + rulerHeight};
        case TimelineSection::region:
            // Moved left by one handle, so that the body and not the handle starts at the region's
            // first frame. The size adds two handles to match.
            return {xOffset(regionEntry(p.item)->location()) - regionHandleWidth, markerStripHeight + rulerHeight};
    }
    PLATFORM_FATAL("No such timeline section");
}

// Works together with the position: a change to the offset of a kind of item there needs its
// counterpart here. Heights taken from the visible size are held at zero for a lane lower than its
// strip and ruler.
Tavrin::Size TimelineViewDataSource::size(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p,
                                          Tavrin::Size visible) {
    switch (sectionOf(p)) {
        case TimelineSection::tickMark:
            return {1, (*tickMarks_)[p.item].isMajor() ? rulerHeight : minorTickHeight};
        case TimelineSection::tickLabel:
            // A first guess; the label's view answers its own width.
            return {guessedLabelWidth((*tickLabels_)[p.item].text()), labelHeight};
        case TimelineSection::marker:
            return {markerWidth, std::max(0.0, visible.height)};
        case TimelineSection::waveform: {
            const auto& range = (*waveform_)[p.item].range();
            return {width(range.upperBound - range.lowerBound),
                    std::max(0.0, visible.height - markerStripHeight - rulerHeight)};
        }
        case TimelineSection::region: {
            // The body covers the region's frames, at least one point; a handle stands on either side.
            const auto region = regionEntry(p.item);
            // A region from x 100 to 100.4 gets its end moved to 101. With handles of 10 the item
            // is 1 + 20 = 21 wide; placed at 90, its body covers 100 to 101.
            const double start = xOffset(region->location());
            const double end = std::max(xOffset(region->end()), start + 1);
            return {end - start + 2 * regionHandleWidth,
                    std::max(0.0, visible.height - markerStripHeight - rulerHeight)};
        }
    }
    PLATFORM_FATAL("No such timeline section");
}

bool TimelineViewDataSource::shouldUsePreferredSize(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    return sectionOf(p) == TimelineSection::tickLabel;
}

// True for the sections whose width is worked out from a start and an end frame, and therefore
// changes with the zoom. The others get their width from a constant or from their text.
bool TimelineViewDataSource::itemSpansFrames(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    const auto s = sectionOf(p);
    return s == TimelineSection::waveform || s == TimelineSection::region;
}

bool TimelineViewDataSource::itemFollowsSong(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    const auto s = sectionOf(p);
    return s == TimelineSection::marker || s == TimelineSection::waveform || s == TimelineSection::region;
}

bool TimelineViewDataSource::itemIsTick(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    const auto s = sectionOf(p);
    return s == TimelineSection::tickMark || s == TimelineSection::tickLabel;
}

TimelineLayoutAlignment TimelineViewDataSource::alignment(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    return sectionOf(p) == TimelineSection::marker ? TimelineLayoutAlignment::center : TimelineLayoutAlignment::leading;
}

// Selection is looked at first, so a selected item rises above the others whatever its section.
// Being dragged does not raise an item by itself.
int TimelineViewDataSource::zIndex(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    if (selection_.count(p)) return int(TimelineZPosition::selected);
    switch (sectionOf(p)) {
        case TimelineSection::marker:
        case TimelineSection::region:
            return int(TimelineZPosition::foreground);
        default:
            return int(TimelineZPosition::background);
    }
}

// The x of the song's end without the trailing margin that the content size adds.
double TimelineViewDataSource::trailingContentEdge(TimelineCollectionViewLayout&) {
    return xOffset(songTimeline_->frameCount());
}

// Lists the items between two x values of the content, which must come in ascending order.
// Sections without a source are passed over. The range is closed and an item at its resolved upper
// bound counts too, so an item just past the right edge can be listed.
std::vector<Tavrin::IndexPath> TimelineViewDataSource::indexPathsOfItems(TimelineCollectionViewLayout&, double from,
                                                                         double to) {
    const std::int64_t lower = songTimeline_->locationForOffset(from - contentMargin, 0);
    const std::int64_t upper = songTimeline_->locationForOffset(to - contentMargin, 0);
    PLATFORM_ASSERT(lower <= upper);
    const auto interval = TeskFrameInterval::closed(lower, upper);
    // Tick marks, markers or regions that start at one point draw as one, so
    // only one of them is laid out: a song of any number of beats or entries
    // costs what the lane's width holds. The point is the pixel the item's
    // frame rounds to.
    const TeskUIKit::PointOfFrame point = [this](std::int64_t frame) { return std::floor(xOffset(frame) + 0.5); };
    std::vector<Tavrin::IndexPath> paths;
    for (int s = 0; s < timelineSectionCount; ++s) {
        const auto* source = section(s);
        if (!source) continue;
        std::set<std::int64_t> items;
        switch (TimelineSection(s)) {
            case TimelineSection::tickMark:
                // Keeps the last item of each pixel. Marks at x 10.6 and 11.4 both round to 11, so
                // only the later one is listed, while a mark at 11.5 rounds to 12 and is listed by
                // itself.
                items = tickMarks_->indexesOfItems(interval, point);
                break;
            case TimelineSection::marker:
                items = markers_->indexesOfItems(interval, point);
                break;
            case TimelineSection::region:
                items = regions_->indexesOfItems(interval, point);
                break;
            default:
                // Tick labels and waveform tiles end up here and are listed without thinning.
                items = source->indexesOfItems(interval);
        }
        // What is selected or dragged shows wherever it is, above the rest of its point.
        if (TimelineViewDataSource::isSelectable(s))
            for (const auto& p : heldItems())
                if (p.section == s && !items.count(p.item) && reaches(p, lower, upper)) items.insert(p.item);
        // The set holds each index once and in ascending order, so the paths come out ordered by
        // section and then by item, including those added above.
        for (auto i : items) paths.push_back({s, int(i)});
    }
    return paths;
}

// What must stay laid out although thinning may drop it: the selection, the items being dragged,
// and a region still being drawn. The last is asked of its source each time, so no path has to be
// stored and cleared for it.
Tavrin::IndexPathSet TimelineViewDataSource::heldItems() const {
    Tavrin::IndexPathSet held = selection_;
    held.insert(dragged_.begin(), dragged_.end());
    if (regions_ && regions_->isCreating())
        held.insert({int(TimelineSection::region), int(regions_->indexPathOfRegionInProgress().item)});
    return held;
}

// Expects a marker or a region; a path of another section would be read as a region. Held paths
// are plain indexes and can outlast their items, so an index past the end answers false.
bool TimelineViewDataSource::reaches(const Tavrin::IndexPath& item, std::int64_t lower, std::int64_t upper) const {
    if (item.section == int(TimelineSection::marker)) {
        if (!markers_ || item.item >= markers_->numberOfItems()) return false;
        const std::int64_t at = markerEntry(item.item)->location();
        return lower <= at && at <= upper;
    }
    if (!regions_ || item.item >= regions_->numberOfItems()) return false;
    const auto region = regionEntry(item.item);
    // An overlap test, not a test of the ends: a region from 100 to 200 reaches the range 150 to
    // 160 although neither of its ends lies inside. Touching at a bound counts.
    return region->end() >= lower && region->location() <= upper;
}

// ---- source changes ----

void TimelineViewDataSource::tickMarksDataSourceDidChange(TimelineTickMarksDataSource& source) {
    // The time source and the beat source both report here, whichever is on show. A change in the
    // one that is not shown must not reload the ticks.
    if (&source != tickMarks_->dataSource().get()) return;
    reload({TimelineSection::tickMark}, [this] { tickMarks_->reloadTickMarks(); });
}

void TimelineViewDataSource::labelsDataSourceDidChange(TimelineLabelsDataSource& source) {
    // Only the labels on show count, as with the tick marks.
    if (&source != tickLabels_->labelsDataSource().get()) return;
    reload({TimelineSection::tickLabel}, [this] { tickLabels_->reloadLabels(); });
}

void TimelineViewDataSource::tickMarksDataSourceDidChangeDataSource(TickMarksDataSource&) {
    reload({TimelineSection::tickMark}, [this] { tickMarks_->reloadTickMarks(); });
}

void TimelineViewDataSource::waveformDataSourceDidChange(TimelineWaveformDataSource&) {
    reload({TimelineSection::waveform}, [this] {
        // Checked again inside the step, which may run later than the call that made it.
        if (waveform_) waveform_->reloadTiles();
    });
}

// The source has changed already, but the item list is read anew only in the step. A delegate has
// to run it for the lane to show the new entries.
void TimelineViewDataSource::markersDataSource(MarkersDataSource&, const ChangesetPayload<TeskMarkerEntry>& change) {
    auto step = [this] { markers_->reloadMarkerEntries(); };
    if (auto delegate = this->delegate())
        delegate->markersDidChange(*this, change, step);
    else
        step();
}

void TimelineViewDataSource::regionsDataSource(RegionsDataSource&, const ChangesetPayload<TeskRegionEntry>& change) {
    auto step = [this] { regions_->reloadRegionEntries(); };
    auto delegate = this->delegate();
    if (!delegate) {
        step();
        return;
    }
    // Entries changed in place keep their items; anything else reloads the section.
    if (change.changeset && change.changeset->removed() == change.changeset->added() &&
        !change.changeset->added().empty()) {
        // If indexes {2} were removed and {2} added, entry 2 was changed where it stands and only
        // its item is reloaded. Removed {2} with added {5} means the order changed, so the whole
        // section is reloaded below, as it is when there is no changeset.
        for (auto index : change.changeset->added())
            delegate->reloadItem(*this, {int(TimelineSection::region), int(index)}, step);
        return;
    }
    delegate->reloadSections(*this, {TimelineSection::region}, step);
}

// ---- entries and selection ----

std::shared_ptr<TeskRegionEntry> TimelineViewDataSource::regionEntry(int item) const {
    PLATFORM_ASSERT(regions_ && item >= 0 && item < regions_->numberOfItems());
    return regions_->regionEntries()[std::size_t(item)];
}

// Null for sections that can't be selected, for a source not there yet, and for an index past the
// end, so an outdated path does no harm. A negative index goes on to the entry getter and its
// assert.
std::shared_ptr<TeskUserEntry> TimelineViewDataSource::selectableItem(const Tavrin::IndexPath& at) const {
    if (!isSelectable(at.section)) return nullptr;
    if (at.section == int(TimelineSection::marker))
        return markers_ && at.item < markers_->numberOfItems() ? markerEntry(at.item) : nullptr;
    return regions_ && at.item < regions_->numberOfItems() ? regionEntry(at.item) : nullptr;
}

// Chooses the lookup by the entry's dynamic type; an entry that is neither a region nor a marker
// has no place in the lane.
std::optional<Tavrin::IndexPath> TimelineViewDataSource::indexPath(const TeskUserEntry& entry) const {
    if (const auto* region = dynamic_cast<const TeskRegionEntry*>(&entry)) return indexPath(*region);
    if (const auto* marker = dynamic_cast<const TeskMarkerEntry*>(&entry)) return indexPath(*marker);
    return std::nullopt;
}

std::optional<Tavrin::IndexPath> TimelineViewDataSource::indexPath(const TeskRegionEntry& region) const {
    return regionPath(region);
}

std::optional<Tavrin::IndexPath> TimelineViewDataSource::indexPath(const TeskMarkerEntry& marker) const {
    if (!markers_) return std::nullopt;
    const auto& entries = markers_->markerEntries();
    // Compared by event id, unlike in the drags, so that another object for the same event still
    // finds its item.
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->eventId() == marker.eventId(); });
    if (it == entries.end()) return std::nullopt;
    return Tavrin::IndexPath{int(TimelineSection::marker), int(it - entries.begin())};
}

std::optional<Tavrin::IndexPath> TimelineViewDataSource::regionPath(const TeskRegionEntry& region) const {
    if (!regions_) return std::nullopt;
    const auto index = regions_->index(region);
    if (!index) return std::nullopt;
    return Tavrin::IndexPath{int(TimelineSection::region), int(*index)};
}

// Takes an optional so that the result of a lookup can be passed straight in; an entry that isn't
// listed asks for nothing.
void TimelineViewDataSource::relayout(std::optional<Tavrin::IndexPath> at) {
    if (!at) return;
    if (auto delegate = this->delegate()) delegate->relayoutItem(*this, *at);
}

// Takes off the margin that the x of an item includes. With a margin of 8 and 441 frames a point,
// x 108 lies 100 points into the song, at frame 44100.
std::int64_t TimelineViewDataSource::frame(double atX) const {
    return songTimeline_->locationForOffset(atX - contentMargin, 0);
}

// ---- the region items' edits ----

void TimelineViewDataSource::markerSnappingChanged(bool enabled) {
    if (auto delegate = this->delegate())
        enabled ? delegate->didEnableMarkerSnapping() : delegate->didDisableMarkerSnapping();
}

// False also before a storage is set, so it can be asked at any time.
bool TimelineViewDataSource::canEditRegion(const TeskRegionEntry& region) const {
    return regions_ && regions_->containsRegionEntry(region);
}

void TimelineViewDataSource::regionSnappingChanged(bool enabled) {
    if (auto delegate = this->delegate())
        enabled ? delegate->didEnableRegionSnapping() : delegate->didDisableRegionSnapping();
}

void TimelineViewDataSource::beginResizingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(regions_);
    regions_->beginResizingRegion(region);
    // Looked up after the source has begun the resize. A region that is not in the list is simply
    // not held.
    if (auto at = regionPath(*region)) dragged_.insert(*at);
    if (auto delegate = this->delegate()) delegate->regionDidBeginResize(region);
}

// The order matters: the source changes the region first, the layout then asks for the new
// position and size, and the delegate hears of it last.
void TimelineViewDataSource::resizeRegion(const std::shared_ptr<TeskRegionEntry>& region, TeskRegionEntryEdge edge,
                                          double byOffset, bool snapping) {
    PLATFORM_ASSERT(regions_);
    regions_->resizeRegion(region, edge, byOffset, snapping);
    relayout(regionPath(*region));
    if (auto delegate = this->delegate()) delegate->regionDidResize(region);
}

void TimelineViewDataSource::endResizingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(regions_);
    dragged_.clear();
    auto stored = regions_->endResizingRegion(region);
    // The source may answer an entry of its own for the finished region; the delegate gets that
    // one, and the dragged one only if there is none.
    if (auto delegate = this->delegate()) delegate->regionDidEndResize(stored ? stored : region);
}

void TimelineViewDataSource::cancelResizingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(regions_);
    dragged_.clear();
    regions_->cancelResizingRegion(region);
    auto delegate = this->delegate();
    if (!delegate) return;
    // The source has put its state back by now, so the item is only drawn again, with a step that
    // does nothing.
    if (auto at = regionPath(*region)) delegate->reloadItem(*this, *at, [] {});
    // A cancelled drag ends with the same callback as a finished one, so each begin the delegate
    // hears is followed by an end.
    delegate->regionDidEndResize(region);
}

void TimelineViewDataSource::beginMovingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(regions_);
    regions_->beginMovingRegion(region);
    if (auto at = regionPath(*region)) dragged_.insert(*at);
    // Moves are reported through the resize callbacks, here and in the methods below: to the
    // delegate, moving and resizing a region look alike.
    if (auto delegate = this->delegate()) delegate->regionDidBeginResize(region);
}

void TimelineViewDataSource::moveRegion(const std::shared_ptr<TeskRegionEntry>& region, double byOffset,
                                        bool snapping) {
    PLATFORM_ASSERT(regions_);
    regions_->moveRegion(region, byOffset, snapping);
    relayout(regionPath(*region));
    if (auto delegate = this->delegate()) delegate->regionDidResize(region);
}

void TimelineViewDataSource::endMovingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(regions_);
    dragged_.clear();
    auto stored = regions_->endMovingRegion(region);
    if (auto delegate = this->delegate()) delegate->regionDidEndResize(stored ? stored : region);
}

void TimelineViewDataSource::cancelMovingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(regions_);
    dragged_.clear();
    regions_->cancelMovingRegion(region);
    auto delegate = this->delegate();
    if (!delegate) return;
    if (auto at = regionPath(*region)) delegate->reloadItem(*this, *at, [] {});
    delegate->regionDidEndResize(region);
}

void TimelineViewDataSource::deleteRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(regions_);
    // The regions source numbers its items under section 0, not under the lane's region section,
    // so the path is built anew from the item alone. A region that is not listed is left alone.
    if (auto at = regionPath(*region)) regions_->deleteItems({TimelineIndexPath{0, at->item}});
}

void TimelineViewDataSource::renameRegion(const std::shared_ptr<TeskRegionEntry>& region, const std::string& to) {
    PLATFORM_ASSERT(regions_);
    regions_->renameRegionEntry(region, to);
}

void TimelineViewDataSource::changeTypeOfRegion(const std::shared_ptr<TeskRegionEntry>& region,
                                                const TeskRegionEntry& like) {
    PLATFORM_ASSERT(regions_);
    regions_->changeTypeOfRegionEntry(region, like);
}

// Only passes the request on; neither the region nor the lists are touched.
void TimelineViewDataSource::requestExport(const std::shared_ptr<TeskRegionEntry>& region) {
    if (auto delegate = this->delegate()) delegate->didRequestExport(region);
}

// ---- drawing out a region ----

void TimelineViewDataSource::beginCreatingRegion(TeskRegionEntryType type, bool snapping, double atOffset) {
    PLATFORM_ASSERT(regions_);
    // The sources count offsets from the song's start, while the caller's x includes the leading
    // margin.
    regions_->beginCreatingRegion(type, atOffset - contentMargin, snapping);
}

void TimelineViewDataSource::continueCreatingRegion(bool snapping, double atOffset) {
    PLATFORM_ASSERT(regions_);
    regions_->updateCreatingRegion(atOffset - contentMargin, snapping);
    // The path is asked for after the update, so that the layout moves the item where the region
    // stands now.
    const auto at = regions_->indexPathOfRegionInProgress();
    relayout(Tavrin::IndexPath{int(TimelineSection::region), int(at.item)});
}

std::shared_ptr<TeskRegionEntry> TimelineViewDataSource::finishCreatingRegion() {
    PLATFORM_ASSERT(regions_);
    return regions_->endCreatingRegion();
}

void TimelineViewDataSource::cancelCreatingRegion() {
    PLATFORM_ASSERT(regions_);
    // May be called when nothing is being drawn and then does nothing; a regions source must exist
    // all the same.
    if (regions_->isCreating()) regions_->cancelCreatingRegion();
}

// Tells the waveform source that more of the song has been scanned. If the tiles still fit the
// zoom, only the shown ones are refreshed; if not, or without a delegate, the step goes through
// the ordinary reload.
void TimelineViewDataSource::waveformNeedsUpdate() {
    // The scan fills tiles that are laid out already: laying out the whole
    // song again at every step of it cost the main thread more the longer
    // the song.
    const auto step = [this] {
        if (waveform_) waveform_->waveformDidGrow();
    };
    // Tiles cut at another zoom since lie elsewhere: then the section is laid out again.
    const double samplesPerTile = waveform_ ? waveform_->samplesPerTile() : 0;
    // Compared exactly, so any change of zoom counts. With tiles 256 points wide, tiles cut at 512
    // frames a point hold 131072 frames; at 256 frames a point 65536 would be needed, so the
    // section is reloaded.
    const bool sameTiles =
        waveform_ && samplesPerTile == songTimeline_->framesPerPoint() * waveformTileWidth;
    auto delegate = this->delegate();
    if (delegate && sameTiles)
        delegate->refreshShownItems(*this, TimelineSection::waveform, step);
    else
        reload({TimelineSection::waveform}, step);
}

// The x of the major marks over the whole tick list, not only the visible part, in the same
// content coordinates as the items, margin included. The values hold for the current zoom only and
// must be asked for again after it changes.
std::vector<float> TimelineViewDataSource::majorLinePoints() const {
    std::vector<float> points;
    for (const auto& mark : tickMarks_->tickMarks())
        if (mark.isMajor()) points.push_back(float(xOffset(mark.location())));
    return points;
}
