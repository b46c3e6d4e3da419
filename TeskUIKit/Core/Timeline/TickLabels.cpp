#include "TeskUIKit/Core/Timeline/TickLabels.h"

#include <algorithm>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "Platform/Assert.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

namespace {

// Made once, on first use; ICU formatters are not to be used by two threads at
// once, and the labels are made on the main thread only, but a lock costs
// nothing here.
struct Formatters {
    std::mutex mutex;
    std::unique_ptr<icu::NumberFormat> barNumbers;
    std::unique_ptr<icu::NumberFormat> twoDigits;

    Formatters() {
        UErrorCode status = U_ZERO_ERROR;
        barNumbers.reset(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) barNumbers.reset();
        if (barNumbers) {
            barNumbers->setMinimumFractionDigits(0);
            barNumbers->setMaximumFractionDigits(0);
        }
        status = U_ZERO_ERROR;
        twoDigits.reset(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) twoDigits.reset();
        if (twoDigits) {
            twoDigits->setGroupingUsed(false);
            twoDigits->setMinimumIntegerDigits(2);
            twoDigits->setMaximumFractionDigits(0);
        }
    }
    static Formatters& shared() {
        static Formatters formatters;
        return formatters;
    }
};

std::optional<std::string> format(icu::NumberFormat* formatter, std::int64_t value) {
    if (!formatter) return std::nullopt;
    icu::UnicodeString text;
    formatter->format(static_cast<int64_t>(value), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::optional<std::string> formattedBarNumber(std::int64_t barNumber) {
    auto& f = Formatters::shared();
    std::lock_guard lock(f.mutex);
    return format(f.barNumbers.get(), barNumber);
}

std::optional<std::string> formattedMinutesAndSeconds(std::int64_t seconds) {
    auto& f = Formatters::shared();
    std::lock_guard lock(f.mutex);
    const bool negative = seconds < 0;
    const std::uint64_t magnitude = negative ? 0 - std::uint64_t(seconds) : std::uint64_t(seconds);
    auto minutes = format(f.twoDigits.get(), std::int64_t(magnitude / 60));
    auto rest = format(f.twoDigits.get(), std::int64_t(magnitude % 60));
    if (!minutes || !rest) return std::nullopt;
    return (negative ? "-" : "") + *minutes + ":" + *rest;
}

// ---- bars ----

BarBasedLabelsDataSource::BarBasedLabelsDataSource(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage)
    : noteEntryStorage_(std::move(noteEntryStorage)) {
    PLATFORM_ASSERT(noteEntryStorage_);
    observer_ = noteEntryStorage_->addObserver(TeskNoteEntryStorage::beatsDidChangeNotification(),
                                               [this](const ChangesetPayload<TeskBeatEntry>&) {
                                                   if (auto delegate = this->delegate())
                                                       delegate->labelsDataSourceDidChange(*this);
                                               });
}

std::vector<std::shared_ptr<TeskBeatEntry>> BarBasedLabelsDataSource::downbeats() const {
    auto beats = noteEntryStorage_->beatEntriesFilteredByTimeSignature();
    std::erase_if(beats, [](const auto& beat) { return !beat->isDownbeat(); });
    return beats;
}

std::int64_t BarBasedLabelsDataSource::skipFactor(
    const std::vector<std::shared_ptr<TeskBeatEntry>>& forDownbeats) const {
    auto delegate = this->delegate();
    const std::size_t n = forDownbeats.size();
    if (!delegate || n < 3) return 1;
    float sum = 0;
    for (std::size_t i = 1; i < n; ++i) sum += float(forDownbeats[i]->location() - forDownbeats[i - 1]->location());
    const float average = sum / float(n - 1);
    // Out of range (or not a number) when the bars run backwards or overflow.
    if (!(average >= 1) || average >= 9.2e18f) return 1;
    const auto barLength = std::int64_t(average);
    // Beyond 32 the factor goes on doubling: labelling every bar where even 32
    // bars are too narrow piled a label on every bar of a song of thousands.
    // One label for the whole song is the coarsest.
    // The last bar's number is the widest: where four digits need more than the
    // minimum, labels that far apart would run into each other.
    const double spacing = std::max(delegate->minimumLabelSpacing(*this),
                                    delegate->labelRoom(formattedBarNumber(std::int64_t(n)).value_or(""), *this));
    for (std::int64_t k = 1;; k *= 2)
        if (k >= std::int64_t(n) || k > INT64_MAX / 2 / barLength || delegate->width(k * barLength, *this) >= spacing)
            return k;
}

std::vector<TickLabel> BarBasedLabelsDataSource::labels() {
    const auto bars = downbeats();
    skipFactor_ = skipFactor(bars);
    std::vector<TickLabel> labels;
    for (std::size_t i = 0; i < bars.size(); i += std::size_t(skipFactor_))
        labels.emplace_back(bars[i]->location(), formattedBarNumber(std::int64_t(i) + 1).value_or(""));
    return labels;
}

bool BarBasedLabelsDataSource::needsReload() const {
    return skipFactor(downbeats()) != skipFactor_;
}

// ---- time ----

TimeBasedLabelsDataSource::TimeBasedLabelsDataSource(std::shared_ptr<TimeBasedTickMarksDataSource> tickMarksDataSource)
    : tickMarksDataSource_(std::move(tickMarksDataSource)) {
    PLATFORM_ASSERT(tickMarksDataSource_);
    majorSpacing_ = tickMarksDataSource_->majorSpacing();
}

std::vector<TickLabel> TimeBasedLabelsDataSource::labels() {
    majorSpacing_ = tickMarksDataSource_->majorSpacing();
    std::vector<TickLabel> labels;
    const auto& timeline = tickMarksDataSource_->timeline();
    if (majorSpacing_ <= 0 || timeline.sampleRate() <= 0) return labels;
    const std::int64_t count = timeline.frameCount() / majorSpacing_;
    labelledMarks_ = labelledMarks(majorSpacing_);
    for (std::int64_t i = 0; i < count; i += labelledMarks_) {
        const std::int64_t location = i * majorSpacing_;
        // In whole frames: single precision would read 20 s as 19 s in long songs.
        const std::int64_t seconds = location / timeline.sampleRate();
        labels.emplace_back(location, formattedMinutesAndSeconds(seconds).value_or(""));
    }
    return labels;
}

// Labels of a hundred minutes or more are wider than the marks' least spacing, as
// are any where even the coarsest marks stand closer: those label every second,
// fourth... major mark.
std::int64_t TimeBasedLabelsDataSource::labelledMarks(std::int64_t majorSpacing) const {
    auto delegate = this->delegate();
    const auto& timeline = tickMarksDataSource_->timeline();
    if (!delegate || majorSpacing <= 0 || timeline.sampleRate() <= 0) return 1;
    const std::int64_t count = timeline.frameCount() / majorSpacing;
    const auto widest = formattedMinutesAndSeconds(timeline.frameCount() / timeline.sampleRate()).value_or("");
    const double room = delegate->labelRoom(widest, *this);
    std::int64_t every = 1;
    while (every < count && every <= INT64_MAX / 2 / majorSpacing && delegate->width(every * majorSpacing, *this) < room)
        every *= 2;
    return every;
}

bool TimeBasedLabelsDataSource::needsReload() const {
    const std::int64_t spacing = tickMarksDataSource_->majorSpacing();
    return majorSpacing_ != spacing || labelledMarks_ != labelledMarks(spacing);
}

// ---- adapter ----

TickLabelsDataSource::TickLabelsDataSource(std::shared_ptr<TimelineLabelsDataSource> labelsDataSource,
                                           std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline)
    : SortedTimelineItems(std::move(wrappedTimeline)), labelsDataSource_(std::move(labelsDataSource)) {
    PLATFORM_ASSERT(labelsDataSource_);
    items_ = labelsDataSource_->labels();
}

void TickLabelsDataSource::setLabelsDataSource(std::shared_ptr<TimelineLabelsDataSource> labelsDataSource) {
    PLATFORM_ASSERT(labelsDataSource);
    labelsDataSource_ = std::move(labelsDataSource);
    reloadLabels();
}

void TickLabelsDataSource::reloadLabels() {
    items_ = labelsDataSource_->labels();
}
