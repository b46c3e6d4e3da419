#pragma once

// The tick marks of the timeline lane, for the whole song at once: at fixed time
// steps chosen for the zoom (TimeBasedTickMarksDataSource) or at every beat,
// major at downbeats (BeatBasedTickMarksDataSource). TickMarksDataSource shows
// one of them as items of the song timeline, so that the layout can ask which
// marks fall into a row or a range of frames.
//
// The marks are recomputed only when the owner reloads: after needsReload turns
// true on a zoom change (a spacing threshold was crossed), on a change notice,
// or on a new display mode.
//
// Main thread; a beat change is reported on the thread that changed the beats.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Subscription.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/Timeline/CombinedTimelineDataSource.h"
#include "TeskFoundation/Timeline/TimelineProtocol.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

class TickMark final : public TimelineItem {
public:
    TickMark(std::int64_t location, bool isMajor) : location_(location), isMajor_(isMajor) {}
    std::int64_t location() const override { return location_; }
    bool isMajor() const { return isMajor_; }
    friend bool operator==(const TickMark& a, const TickMark& b) {
        return a.location_ == b.location_ && a.isMajor_ == b.isMajor_;
    }

private:
    std::int64_t location_;
    bool isMajor_;
};

class TimelineTickMarksDataSource;

// The zoom as the marks need it. Every call passes the asking source.
class TimelineTickMarksDataSourceDelegate {
public:
    virtual ~TimelineTickMarksDataSourceDelegate() = default;
    // Points.
    virtual double minimumMajorTickSpacing(const TimelineTickMarksDataSource& source) = 0;
    virtual double minimumMinorTickSpacing(const TimelineTickMarksDataSource& source) = 0;
    // The width in points that many frames cover now.
    virtual double width(std::int64_t ofFrames, const TimelineTickMarksDataSource& source) = 0;
    // The marks changed and must be reloaded.
    virtual void tickMarksDataSourceDidChange(TimelineTickMarksDataSource& source) = 0;
};

class TimelineTickMarksDataSource {
public:
    virtual ~TimelineTickMarksDataSource() = default;
    // Every mark of the song, sorted by location.
    virtual std::vector<TickMark> tickMarks() = 0;
    // tickMarks() would now choose another spacing or selection than last time.
    virtual bool needsReload() const = 0;

    // Held weakly.
    std::shared_ptr<TimelineTickMarksDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineTickMarksDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::weak_ptr<TimelineTickMarksDataSourceDelegate> delegate_;
};

// Marks every minor step from frame 0, major where a major step falls. The steps
// come from a table of (minor, major) seconds, the finest whose widths at the
// current zoom keep the minimum spacings.
class TimeBasedTickMarksDataSource final : public TimelineTickMarksDataSource {
public:
    // One second major, a tenth minor until the first tickMarks().
    explicit TimeBasedTickMarksDataSource(std::shared_ptr<const TimelineProtocol> timeline);

    std::vector<TickMark> tickMarks() override;
    bool needsReload() const override;

    std::int64_t majorSpacing() const { return majorSpacing_; }
    std::int64_t minorSpacing() const { return minorSpacing_; }
    const TimelineProtocol& timeline() const { return *timeline_; }

    struct Spacing {
        std::int64_t major = 0;
        std::int64_t minor = 0;
        friend bool operator==(const Spacing&, const Spacing&) = default;
    };
    // Frames; 44100 and 2205 without a delegate or a sample rate.
    Spacing preferredSpacing() const;
    // Every how many major marks a time label stands, for a major spacing: the
    // others get a short tick, which would otherwise cross the labels.
    void setLabelledMarks(std::function<std::int64_t(std::int64_t majorSpacing)> every) {
        labelledMarks_ = std::move(every);
    }

private:
    // Frames between full ticks: the major spacing times its labelled marks, or the major
    // spacing alone where that would overflow.
    std::int64_t fullSpacing() const {
        const std::int64_t every = labelledMarks_ ? std::max<std::int64_t>(1, labelledMarks_(majorSpacing_)) : 1;
        return majorSpacing_ > 0 && majorSpacing_ <= INT64_MAX / every ? majorSpacing_ * every : majorSpacing_;
    }

    std::shared_ptr<const TimelineProtocol> timeline_;
    std::int64_t majorSpacing_;
    std::int64_t minorSpacing_;
    std::function<std::int64_t(std::int64_t)> labelledMarks_;
    std::int64_t fullSpacing_ = 0;  // the full ticks' spacing of the last tickMarks()
};

// The beats the tick marks and bar labels read.
class BeatsStorage {
public:
    virtual ~BeatsStorage() = default;
    virtual std::vector<std::shared_ptr<TeskBeatEntry>> beatEntries() const = 0;
    virtual std::vector<std::shared_ptr<TeskBeatEntry>> beatEntriesFilteredByTimeSignature() const = 0;
    virtual std::vector<std::shared_ptr<TeskBeatEntry>> beatEntriesInRange(TeskFrameRange range) const = 0;
};

// The document's storage as a BeatsStorage.
class NoteEntryBeatsStorage final : public BeatsStorage {
public:
    explicit NoteEntryBeatsStorage(std::shared_ptr<TeskNoteEntryStorage> storage) : storage_(std::move(storage)) {}
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }

    std::vector<std::shared_ptr<TeskBeatEntry>> beatEntries() const override { return storage_->beatEntries(); }
    std::vector<std::shared_ptr<TeskBeatEntry>> beatEntriesFilteredByTimeSignature() const override {
        return storage_->beatEntriesFilteredByTimeSignature();
    }
    std::vector<std::shared_ptr<TeskBeatEntry>> beatEntriesInRange(TeskFrameRange range) const override {
        return storage_->beatEntriesInRange(range);
    }

private:
    std::shared_ptr<TeskNoteEntryStorage> storage_;
};

// A mark at every beat as the time signature counts them, major at downbeats;
// only the downbeats when the beats would stand closer than the minimum minor
// spacing.
class BeatBasedTickMarksDataSource final : public TimelineTickMarksDataSource {
public:
    // The document's storage: beat changes are told to the delegate.
    explicit BeatBasedTickMarksDataSource(std::shared_ptr<TeskNoteEntryStorage> storage);
    // Any other storage: no change is observed.
    explicit BeatBasedTickMarksDataSource(std::shared_ptr<BeatsStorage> storage);
    BeatBasedTickMarksDataSource(const BeatBasedTickMarksDataSource&) = delete;
    BeatBasedTickMarksDataSource& operator=(const BeatBasedTickMarksDataSource&) = delete;

    std::vector<TickMark> tickMarks() override;
    bool needsReload() const override;

    bool skipsIntermediateBeats() const { return skipsIntermediateBeats_; }
    bool isObservingChanges() const { return observer_.has_value(); }
    bool shouldSkipIntermediateBeats(const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) const;
    // Every how many bars a bar number stands: only those downbeats get a full
    // tick, which would otherwise cross the numbers; the others get a short one,
    // and where even downbeats crowd, only every second, fourth... of them.
    using Downbeats = std::vector<std::shared_ptr<TeskBeatEntry>>;
    void setLabelledBars(std::function<std::int64_t(const Downbeats&)> every) { labelledBars_ = std::move(every); }

private:
    struct Thinning {
        std::int64_t labelled = 1;  // a full tick every this many downbeats
        std::int64_t kept = 1;      // a tick at all every this many
        friend bool operator==(const Thinning&, const Thinning&) = default;
    };
    Thinning thinning(const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) const;

    std::shared_ptr<BeatsStorage> beatsStorage_;
    bool skipsIntermediateBeats_ = false;
    std::function<std::int64_t(const Downbeats&)> labelledBars_;
    Thinning thinning_;
    std::optional<Platform::Subscription> observer_;  // last: ends before the rest goes
};

class TickMarksDataSource;

class TickMarksDataSourceDelegate {
public:
    virtual ~TickMarksDataSourceDelegate() = default;
    virtual void tickMarksDataSourceDidChangeDataSource(TickMarksDataSource& adapter) = 0;
};

// The marks of one source as items of the song timeline.
class TickMarksDataSource final : public TeskUIKit::SortedTimelineItems<TickMark> {
public:
    // Reads the source's marks at once.
    TickMarksDataSource(std::shared_ptr<TimelineTickMarksDataSource> dataSource,
                        std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline);

    std::shared_ptr<TickMarksDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TickMarksDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::vector<TickMark>& tickMarks() const { return items_; }
    void reloadTickMarks();
    bool needsReload() const { return dataSource_->needsReload(); }

    const std::shared_ptr<TimelineTickMarksDataSource>& dataSource() const { return dataSource_; }
    // Tells the delegate; the marks stay until reloadTickMarks().
    void setDataSource(std::shared_ptr<TimelineTickMarksDataSource> dataSource);

private:
    std::weak_ptr<TickMarksDataSourceDelegate> delegate_;
    std::shared_ptr<TimelineTickMarksDataSource> dataSource_;
};
