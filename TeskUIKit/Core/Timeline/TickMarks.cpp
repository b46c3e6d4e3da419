/*
 * Turns a timeline or a list of beats into tick marks and remembers the choices behind them.
 * tickMarks() picks a spacing or a thinning from the widths the delegate reports, stores it and
 * builds the marks; needsReload() makes the same choice again without storing it and compares. The
 * adapter at the end holds the finished marks, which change only when reloadTickMarks() asks the
 * source again.
 */
#include "TeskUIKit/Core/Timeline/TickMarks.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

namespace {

struct SecondsStep {
    double minor;
    double major;
};

// The finest first.
constexpr SecondsStep timeSteps[] = {{0.1, 1}, {0.25, 1}, {0.5, 1}, {0.5, 2}, {1, 2},  {1, 5},
                                     {2, 10},  {5, 10},   {5, 20},  {10, 20}, {15, 30}};

}  // namespace

// ---- time ----

TimeBasedTickMarksDataSource::TimeBasedTickMarksDataSource(std::shared_ptr<const TimelineProtocol> timeline)
    : timeline_(std::move(timeline)) {
    PLATFORM_ASSERT(timeline_);
    majorSpacing_ = timeline_->sampleRate();
    minorSpacing_ = timeline_->sampleRate() / 10;
}

TimeBasedTickMarksDataSource::Spacing TimeBasedTickMarksDataSource::preferredSpacing() const {
    const Spacing fallback{44100, 2205};
    auto delegate = this->delegate();
    const std::int64_t rate = timeline_->sampleRate();
    if (!delegate || rate == 0) return fallback;
    const double minimumMajor = delegate->minimumMajorTickSpacing(*this);
    const double minimumMinor = delegate->minimumMinorTickSpacing(*this);
    const auto frames = [rate](double seconds) { return std::int64_t(double(rate) * seconds); };
    // The first step whose major and minor widths both reach their minimum wins. At 50 points a
    // second with minimums of 60 and 10, the three steps with a one-second major fail at 50, and
    // {0.5, 2} passes with 100 and 25.
    for (const auto& step : timeSteps) {
        const Spacing candidate{frames(step.major), frames(step.minor)};
        if (delegate->width(candidate.major, *this) < minimumMajor) continue;
        if (delegate->width(candidate.minor, *this) < minimumMinor) continue;
        return candidate;
    }
    // Zoomed out too far for the whole table, the coarsest step is used although its marks stand
    // closer than the minimum.
    const auto& last = timeSteps[std::size(timeSteps) - 1];
    return {frames(last.major), frames(last.minor)};
}

std::vector<TickMark> TimeBasedTickMarksDataSource::tickMarks() {
    const Spacing spacing = preferredSpacing();
    majorSpacing_ = spacing.major;
    minorSpacing_ = spacing.minor;
    // fullSpacing() reads majorSpacing_, so the new major spacing has to be stored first.
    fullSpacing_ = fullSpacing();
    const std::int64_t frameCount = timeline_->frameCount();
    std::vector<TickMark> marks;
    // A spacing below one frame only comes from a sample rate under 10 Hz.
    if (frameCount <= 0 || minorSpacing_ <= 0) return marks;
    marks.reserve(std::size_t(frameCount / minorSpacing_ + 1));
    for (std::int64_t location = 0; location < frameCount; location += minorSpacing_) {
        // At 44100 Hz the step {0.5, 2} gives 22050 and 88200 frames, so every fourth mark is
        // full; with labels at every second major mark it is every eighth.
        marks.emplace_back(location, fullSpacing_ > 0 && location % fullSpacing_ == 0);
        // Leaves before the next addition would pass INT64_MAX, since signed overflow is
        // undefined.
        if (location > INT64_MAX - minorSpacing_) break;
    }
    return marks;
}

bool TimeBasedTickMarksDataSource::needsReload() const {
    const Spacing spacing = preferredSpacing();
    // fullSpacing() works from the stored major spacing; it is reached only when that equals the
    // preferred one.
    return spacing.major != majorSpacing_ || spacing.minor != minorSpacing_ || fullSpacing() != fullSpacing_;
}

// ---- beats ----

BeatBasedTickMarksDataSource::BeatBasedTickMarksDataSource(std::shared_ptr<TeskNoteEntryStorage> storage)
    : beatsStorage_(std::make_shared<NoteEntryBeatsStorage>(storage)) {
    PLATFORM_ASSERT(storage);
    // The subscription is this object's own, so the handler never outlives it.
    observer_ = storage->addObserver(TeskNoteEntryStorage::beatsDidChangeNotification(),
                                     [this](const ChangesetPayload<TeskBeatEntry>&) {
                                         if (auto delegate = this->delegate())
                                             delegate->tickMarksDataSourceDidChange(*this);
                                     });
}

BeatBasedTickMarksDataSource::BeatBasedTickMarksDataSource(std::shared_ptr<BeatsStorage> storage)
    : beatsStorage_(std::move(storage)) {
    PLATFORM_ASSERT(beatsStorage_);
}

bool BeatBasedTickMarksDataSource::shouldSkipIntermediateBeats(
    const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) const {
    auto delegate = this->delegate();
    const std::size_t n = beats.size();
    if (!delegate || n <= 2) return false;
    // The distance that ends at the last beat is left out: the last beat of a
    // song often stands apart from the grid.
    std::vector<std::int64_t> distances;
    distances.reserve(n - 2);
    // Beats at 0, 100, 200 and 950 give 100 and 100; the 750 is not looked at.
    for (std::size_t i = 0; i + 2 < n; ++i) distances.push_back(beats[i + 1]->location() - beats[i]->location());
    std::sort(distances.begin(), distances.end());
    // Distances of 0 or 1 frame do not decide; when there are no others, the intermediate beats
    // are skipped.
    auto shortest = std::find_if(distances.begin(), distances.end(), [](std::int64_t d) { return d > 1; });
    if (shortest == distances.end()) return true;
    return delegate->width(*shortest, *this) < delegate->minimumMinorTickSpacing(*this);
}

BeatBasedTickMarksDataSource::Thinning BeatBasedTickMarksDataSource::thinning(
    const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) const {
    Thinning thin;
    if (!labelledBars_) return thin;
    Downbeats downbeats;
    for (const auto& beat : beats)
        if (beat->isDownbeat()) downbeats.push_back(beat);
    thin.labelled = std::max<std::int64_t>(1, labelledBars_(downbeats));
    auto delegate = this->delegate();
    if (!delegate || thin.labelled == 1) return thin;
    // The bars' average length, as the numbers reckon it.
    const std::size_t bars = downbeats.size();
    if (bars < 3) return thin;
    const std::int64_t first = downbeats.front()->location(), last = downbeats.back()->location();
    if (last <= first) return thin;
    const std::int64_t bar = std::max<std::int64_t>(1, (last - first) / std::int64_t(bars - 1));
    // kept doubles until the kept downbeats are far enough apart or it reaches labelled. With bars
    // 4 points wide, a minimum of 10 and labelled 8, it goes 1, 2, 4 and stops at 16 points. A
    // labelled count that is a power of two stays a multiple of kept, so its downbeats keep their
    // ticks.
    const double least = delegate->minimumMinorTickSpacing(*this);
    while (thin.kept < thin.labelled && delegate->width(thin.kept * bar, *this) < least) thin.kept *= 2;
    return thin;
}

std::vector<TickMark> BeatBasedTickMarksDataSource::tickMarks() {
    const auto beats = beatsStorage_->beatEntriesFilteredByTimeSignature();
    skipsIntermediateBeats_ = shouldSkipIntermediateBeats(beats);
    thinning_ = thinning(beats);
    std::vector<TickMark> marks;
    marks.reserve(beats.size());
    std::int64_t downbeats = 0;
    for (const auto& beat : beats) {
        if (!beat->isDownbeat()) {
            if (!skipsIntermediateBeats_) marks.emplace_back(beat->location(), false);
            continue;
        }
        const std::int64_t bar = downbeats++;
        // With kept 2 and labelled 4, bars 0 and 4 get a full tick, bar 2 a short one, and bars 1
        // and 3 none.
        if (bar % thinning_.kept == 0) marks.emplace_back(beat->location(), bar % thinning_.labelled == 0);
    }
    return marks;
}

bool BeatBasedTickMarksDataSource::needsReload() const {
    const auto beats = beatsStorage_->beatEntriesFilteredByTimeSignature();
    // Sees only a changed choice: a beat that moves without altering it leaves this false, and
    // only the beat observer, where there is one, reports the move.
    return shouldSkipIntermediateBeats(beats) != skipsIntermediateBeats_ || !(thinning(beats) == thinning_);
}

// ---- adapter ----

TickMarksDataSource::TickMarksDataSource(std::shared_ptr<TimelineTickMarksDataSource> dataSource,
                                         std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline)
    : SortedTimelineItems(std::move(wrappedTimeline)), dataSource_(std::move(dataSource)) {
    PLATFORM_ASSERT(dataSource_);
    items_ = dataSource_->tickMarks();
}

void TickMarksDataSource::reloadTickMarks() {
    items_ = dataSource_->tickMarks();
}

void TickMarksDataSource::setDataSource(std::shared_ptr<TimelineTickMarksDataSource> dataSource) {
    PLATFORM_ASSERT(dataSource);
    dataSource_ = std::move(dataSource);
    // The new source is in place before the delegate is told, so the delegate can call
    // reloadTickMarks() from within this call.
    if (auto delegate = this->delegate()) delegate->tickMarksDataSourceDidChangeDataSource(*this);
}
