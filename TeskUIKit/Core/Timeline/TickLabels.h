#pragma once

// The labels above the tick marks: elapsed time at every major time mark
// (TimeBasedLabelsDataSource, following the time-based marks' spacing) or the
// bar number at the downbeats, thinned out so that labels keep a minimum
// distance (BarBasedLabelsDataSource). TickLabelsDataSource shows one of them
// as items of the song timeline, as TickMarksDataSource does for the marks.
//
// Main thread; a beat change is reported on the thread that changed the beats.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Subscription.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/Timeline/CombinedTimelineDataSource.h"
#include "TeskUIKit/Core/Timeline/TickMarks.h"

class TickLabel final : public TimelineItem {
public:
    TickLabel(std::int64_t location, std::string text) : location_(location), text_(std::move(text)) {}
    std::int64_t location() const override { return location_; }
    void setLocation(std::int64_t location) { location_ = location; }
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    friend bool operator==(const TickLabel& a, const TickLabel& b) {
        return a.location_ == b.location_ && a.text_ == b.text_;
    }

private:
    std::int64_t location_;
    std::string text_;
};

class TimelineLabelsDataSource;

// A label's width before its view measures it: six points a character and two.
inline double guessedLabelWidth(const std::string& text) { return double(text.size()) * 6 + 2; }

class TimelineLabelsDataSourceDelegate {
public:
    virtual ~TimelineLabelsDataSourceDelegate() = default;
    // Points.
    virtual double minimumLabelSpacing(const TimelineLabelsDataSource& source) = 0;
    // The room the label of this text takes along the ruler, up to where the next
    // one may stand: the guessed width where no view measures it.
    virtual double labelRoom(const std::string& text, const TimelineLabelsDataSource&) {
        return guessedLabelWidth(text);
    }
    virtual double width(std::int64_t ofFrames, const TimelineLabelsDataSource& source) = 0;
    virtual void labelsDataSourceDidChange(TimelineLabelsDataSource& source) = 0;
};

class TimelineLabelsDataSource {
public:
    virtual ~TimelineLabelsDataSource() = default;
    // Every label of the song, sorted by location.
    virtual std::vector<TickLabel> labels() = 0;
    // labels() would now choose other labels than last time.
    virtual bool needsReload() const = 0;

    // Held weakly.
    std::shared_ptr<TimelineLabelsDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineLabelsDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::weak_ptr<TimelineLabelsDataSourceDelegate> delegate_;
};

// Bar numbers at every skipFactor-th downbeat, the factor (1, 2, 4, 8, …) the
// smallest whose width keeps the minimum label spacing, or that leaves the
// first bar's label alone.
class BarBasedLabelsDataSource final : public TimelineLabelsDataSource {
public:
    explicit BarBasedLabelsDataSource(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage);
    BarBasedLabelsDataSource(const BarBasedLabelsDataSource&) = delete;
    BarBasedLabelsDataSource& operator=(const BarBasedLabelsDataSource&) = delete;

    std::vector<TickLabel> labels() override;
    bool needsReload() const override;

    std::int64_t skipFactor() const { return skipFactor_; }
    std::int64_t skipFactor(const std::vector<std::shared_ptr<TeskBeatEntry>>& forDownbeats) const;

private:
    std::vector<std::shared_ptr<TeskBeatEntry>> downbeats() const;

    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::int64_t skipFactor_ = 1;
    Platform::Subscription observer_;  // last: ends before the rest goes
};

// "mm:ss" at every major spacing of the time-based marks, read from their
// last reload (reload the marks first).
class TimeBasedLabelsDataSource final : public TimelineLabelsDataSource {
public:
    explicit TimeBasedLabelsDataSource(std::shared_ptr<TimeBasedTickMarksDataSource> tickMarksDataSource);

    std::vector<TickLabel> labels() override;
    bool needsReload() const override;

    std::int64_t majorSpacing() const { return majorSpacing_; }
    // Every how many major marks a label stands: 1 unless the labels are wider than the marks' spacing.
    std::int64_t labelledMarks() const { return labelledMarks_; }
    // The same for a major spacing, at the zoom as it is.
    std::int64_t labelledMarks(std::int64_t majorSpacing) const;

private:
    std::shared_ptr<TimeBasedTickMarksDataSource> tickMarksDataSource_;
    std::int64_t majorSpacing_;
    std::int64_t labelledMarks_ = 1;
};

class TickLabelsDataSource;

class TickLabelsDataSourceDelegate {
public:
    virtual ~TickLabelsDataSourceDelegate() = default;
    virtual void tickLabelsDataSourceDidChangeDataSource(TickLabelsDataSource& adapter) = 0;
};

// The labels of one source as items of the song timeline.
class TickLabelsDataSource final : public TeskUIKit::SortedTimelineItems<TickLabel> {
public:
    // Reads the source's labels at once.
    TickLabelsDataSource(std::shared_ptr<TimelineLabelsDataSource> labelsDataSource,
                         std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline);

    std::shared_ptr<TickLabelsDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TickLabelsDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<TimelineLabelsDataSource>& labelsDataSource() const { return labelsDataSource_; }
    // Reloads the labels at once.
    void setLabelsDataSource(std::shared_ptr<TimelineLabelsDataSource> labelsDataSource);
    void reloadLabels();
    bool needsReload() const { return labelsDataSource_->needsReload(); }
    const std::vector<TickLabel>& labels() const { return items_; }

private:
    std::weak_ptr<TickLabelsDataSourceDelegate> delegate_;
    std::shared_ptr<TimelineLabelsDataSource> labelsDataSource_;
};

// The label texts in the user's locale: a bar number as an integer, whole
// seconds as two-digit minutes (going on past 59), a colon and two-digit
// seconds ("01:05", "60:00"). None when the locale's formatter fails.
std::optional<std::string> formattedBarNumber(std::int64_t barNumber);
std::optional<std::string> formattedMinutesAndSeconds(std::int64_t seconds);
