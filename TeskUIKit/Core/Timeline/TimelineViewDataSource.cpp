#include "TeskUIKit/Core/Timeline/TimelineViewDataSource.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"
#include "Platform/NotificationCenter.h"

namespace {

TimelineSection sectionOf(const Tavrin::IndexPath& path) {
    PLATFORM_ASSERT(path.section >= 0 && path.section < timelineSectionCount);
    return TimelineSection(path.section);
}

}  // namespace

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

void TimelineViewDataSource::installSources() {
    timeTickMarks_ = std::make_shared<TimeBasedTickMarksDataSource>(songTimeline_);
    timeTickMarks_->setDelegate(weak_from_this());
    timeLabels_ = std::make_shared<TimeBasedLabelsDataSource>(timeTickMarks_);
    timeLabels_->setDelegate(weak_from_this());
    tickMarks_ = std::make_shared<TickMarksDataSource>(timeTickMarks_, songTimeline_);
    tickMarks_->setDelegate(weak_from_this());
    tickLabels_ = std::make_shared<TickLabelsDataSource>(timeLabels_, songTimeline_);
    tickLabels_->setDelegate(weak_from_this());
}

void TimelineViewDataSource::setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage) {
    PLATFORM_ASSERT(storage);
    storage_ = std::move(storage);
    beatTickMarks_ = std::make_shared<BeatBasedTickMarksDataSource>(storage_);
    beatTickMarks_->setDelegate(weak_from_this());
    barLabels_ = std::make_shared<BarBasedLabelsDataSource>(storage_);
    barLabels_->setDelegate(weak_from_this());
    snapping_ = std::make_shared<SnappingDataSource>(storage_);
    markers_ = std::make_shared<MarkersDataSource>(std::make_shared<NoteEntryMarkersStorage>(storage_), snapping_,
                                                   songTimeline_);
    markers_->setDelegate(weak_from_this());
    setTimelineDisplay(display_);
}

void TimelineViewDataSource::setWaveform(std::shared_ptr<const ZOLTMIR::Waveform> waveform) {
    waveform_ = std::make_shared<TimelineWaveformDataSource>(std::move(waveform), songTimeline_);
    waveform_->setDelegate(weak_from_this());
    reload({TimelineSection::waveform}, {});
}

void TimelineViewDataSource::setTimelineDisplay(TeskTimelineDisplay display) {
    display_ = display;
    // Bars need the storage's beats; until it comes the lane counts time.
    const bool bars = display == TeskTimelineDisplay::bars && beatTickMarks_;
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
    Platform::NotificationCenter::defaultCenter().post(TimelineViewportDataSourceDidUpdateDataNotification, this);
}

std::set<TimelineSection> TimelineViewDataSource::timelineScaleDidChange() {
    std::set<TimelineSection> sections;
    const bool marks = tickMarks_->needsReload();
    if (marks) sections.insert(TimelineSection::tickMark);
    if (marks || tickLabels_->needsReload()) sections.insert(TimelineSection::tickLabel);
    if (waveform_ && waveform_->needsReload()) sections.insert(TimelineSection::waveform);
    if (sections.empty()) return sections;
    reload(sections, [this, sections] {
        if (sections.count(TimelineSection::tickMark)) tickMarks_->reloadTickMarks();
        if (sections.count(TimelineSection::tickLabel)) tickLabels_->reloadLabels();
        if (sections.count(TimelineSection::waveform)) waveform_->reloadTiles();
    });
    return sections;
}

void TimelineViewDataSource::reload(const std::set<TimelineSection>& sections, std::function<void()> step) {
    if (!step) step = [] {};
    if (auto delegate = this->delegate())
        delegate->reloadSections(*this, sections, step);
    else
        step();
}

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
            return nullptr;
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

double TimelineViewDataSource::width(std::int64_t ofFrames) const {
    return double(ofFrames) / songTimeline_->framesPerPoint();
}

double TimelineViewDataSource::xOffset(std::int64_t ofFrame) const {
    return contentMargin + songTimeline_->offset(ofFrame, 0);
}

// ---- marker drags ----

void TimelineViewDataSource::beginMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    PLATFORM_ASSERT(markers_);
    markers_->beginMovingMarker(marker);
}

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
    markers_->endMovingMarker(marker);
}

void TimelineViewDataSource::cancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    PLATFORM_ASSERT(markers_);
    markers_->cancelMovingMarker(marker);
}

// ---- layout answers ----

Tavrin::Size TimelineViewDataSource::contentSize(TimelineCollectionViewLayout&, Tavrin::Size forVisibleSize) {
    return {std::max(0.0, xOffset(songTimeline_->frameCount())) + contentMargin, forVisibleSize.height};
}

Tavrin::Point TimelineViewDataSource::position(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    switch (sectionOf(p)) {
        case TimelineSection::tickMark: {
            const auto& mark = (*tickMarks_)[p.item];
            return {xOffset(mark.location()), markerStripHeight + (mark.isMajor() ? 0 : rulerHeight - minorTickHeight)};
        }
        case TimelineSection::tickLabel:
            return {xOffset((*tickLabels_)[p.item].location()) + labelInset, markerStripHeight};
        case TimelineSection::marker:
            return {xOffset(markerEntry(p.item)->location()), 0};
        case TimelineSection::waveform:
            return {xOffset((*waveform_)[p.item].range().lowerBound), markerStripHeight + rulerHeight};
        case TimelineSection::region:
            break;
    }
    PLATFORM_FATAL("No items in the region section");
}

Tavrin::Size TimelineViewDataSource::size(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p,
                                          Tavrin::Size visible) {
    switch (sectionOf(p)) {
        case TimelineSection::tickMark:
            return {1, (*tickMarks_)[p.item].isMajor() ? rulerHeight : minorTickHeight};
        case TimelineSection::tickLabel:
            // A first guess; the label's view answers its own width.
            return {double((*tickLabels_)[p.item].text().size()) * 6 + 2, labelHeight};
        case TimelineSection::marker:
            return {markerWidth, std::max(0.0, visible.height)};
        case TimelineSection::waveform: {
            const auto& range = (*waveform_)[p.item].range();
            return {width(range.upperBound - range.lowerBound),
                    std::max(0.0, visible.height - markerStripHeight - rulerHeight)};
        }
        case TimelineSection::region:
            break;
    }
    PLATFORM_FATAL("No items in the region section");
}

bool TimelineViewDataSource::shouldUsePreferredSize(TimelineCollectionViewLayout&, const Tavrin::IndexPath& p) {
    return sectionOf(p) == TimelineSection::tickLabel;
}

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

double TimelineViewDataSource::trailingContentEdge(TimelineCollectionViewLayout&) {
    return xOffset(songTimeline_->frameCount());
}

std::vector<Tavrin::IndexPath> TimelineViewDataSource::indexPathsOfItems(TimelineCollectionViewLayout&, double from,
                                                                         double to) {
    const std::int64_t lower = songTimeline_->locationForOffset(from - contentMargin, 0);
    const std::int64_t upper = songTimeline_->locationForOffset(to - contentMargin, 0);
    PLATFORM_ASSERT(lower <= upper);
    std::vector<Tavrin::IndexPath> paths;
    for (int s = 0; s < timelineSectionCount; ++s)
        if (const auto* source = section(s))
            for (auto i : source->indexesOfItems(TeskFrameInterval::closed(lower, upper))) paths.push_back({s, int(i)});
    return paths;
}

// ---- source changes ----

void TimelineViewDataSource::tickMarksDataSourceDidChange(TimelineTickMarksDataSource& source) {
    if (&source != tickMarks_->dataSource().get()) return;
    reload({TimelineSection::tickMark}, [this] { tickMarks_->reloadTickMarks(); });
}

void TimelineViewDataSource::labelsDataSourceDidChange(TimelineLabelsDataSource& source) {
    if (&source != tickLabels_->labelsDataSource().get()) return;
    reload({TimelineSection::tickLabel}, [this] { tickLabels_->reloadLabels(); });
}

void TimelineViewDataSource::tickMarksDataSourceDidChangeDataSource(TickMarksDataSource&) {
    reload({TimelineSection::tickMark}, [this] { tickMarks_->reloadTickMarks(); });
}

void TimelineViewDataSource::waveformDataSourceDidChange(TimelineWaveformDataSource&) {
    reload({TimelineSection::waveform}, [this] {
        if (waveform_) waveform_->reloadTiles();
    });
}

void TimelineViewDataSource::markersDataSource(MarkersDataSource&, const ChangesetPayload<TeskMarkerEntry>& change) {
    auto step = [this] { markers_->reloadMarkerEntries(); };
    if (auto delegate = this->delegate())
        delegate->markersDidChange(*this, change, step);
    else
        step();
}
