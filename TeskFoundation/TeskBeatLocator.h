#pragma once

// Which bar and beat a frame lies in, and the reverse, fast enough to be asked for
// the playhead on every display update. A snapshot of a storage's counted beats
// (the ones the time signature counts, at locations ≥ 0) with one bar per
// downbeat; its owner rebuilds it on the beat and time-signature notifications.
//
// Frames are unsigned 64-bit numbers here; entry locations are compared with them
// as unsigned values. An empty locator answers bar 0, (0, 0), frame 0 and none.
//
// Not locked: built and read on one thread (the main thread).

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "TeskFoundation/TeskUserEntry.h"

class TeskNoteEntryStorage;

// The platform's "not found" integer: the largest signed 64-bit value.
inline constexpr std::uint64_t NSNotFound = std::uint64_t(std::numeric_limits<std::int64_t>::max());

// A beat inside a bar: [bar, beat], both counted from 0.
struct TeskBarBeatIndexPath {
    std::uint64_t bar = 0;
    // NSNotFound for a bar list that does not fit the beats; all ones (−1) for a
    // frame before its bar's downbeat.
    std::uint64_t beat = 0;

    static TeskBarBeatIndexPath indexPathForBeat(std::uint64_t beat, std::uint64_t inBar) { return {inBar, beat}; }
    friend bool operator==(const TeskBarBeatIndexPath&, const TeskBarBeatIndexPath&) = default;
};

// One bar of the locator: its downbeat and the downbeat's place among the
// locator's beats.
class TeskBeatLocatorBarEntry {
public:
    static TeskBeatLocatorBarEntry entryWithIndex(std::uint64_t index, std::shared_ptr<TeskBeatEntry> entry) {
        return TeskBeatLocatorBarEntry(index, std::move(entry));
    }
    std::uint64_t index() const { return index_; }
    void setIndex(std::uint64_t index) { index_ = index; }
    const std::shared_ptr<TeskBeatEntry>& beatEntry() const { return beatEntry_; }
    void setBeatEntry(std::shared_ptr<TeskBeatEntry> entry) { beatEntry_ = std::move(entry); }
    std::int64_t location() const { return beatEntry_->location(); }
    std::uint64_t eventId() const { return beatEntry_->eventId(); }

private:
    TeskBeatLocatorBarEntry(std::uint64_t index, std::shared_ptr<TeskBeatEntry> entry)
        : index_(index), beatEntry_(std::move(entry)) {}
    std::uint64_t index_;
    std::shared_ptr<TeskBeatEntry> beatEntry_;
};

class TeskBeatLocator {
public:
    // Rebuilds every list from the storage's counted beats.
    void updateWithNoteEntryStorage(const TeskNoteEntryStorage& storage);

    // The location of the first bar's downbeat; 0 without bars.
    std::uint64_t firstSample() const { return firstSample_; }
    void setFirstSample(std::uint64_t frame) { firstSample_ = frame; }
    // The bar-length estimate that starts the bar search; 0 without bars.
    double averageSampleSpacing() const { return averageSampleSpacing_; }
    void setAverageSampleSpacing(double spacing) { averageSampleSpacing_ = spacing; }
    const std::vector<std::shared_ptr<TeskBeatEntry>>& beatEntries() const { return beatEntries_; }
    void setBeatEntries(std::vector<std::shared_ptr<TeskBeatEntry>> beats) { beatEntries_ = std::move(beats); }
    const std::vector<TeskBeatLocatorBarEntry>& barEntries() const { return barEntries_; }
    void setBarEntries(std::vector<TeskBeatLocatorBarEntry> bars) { barEntries_ = std::move(bars); }

    // The last bar starting at or before the frame; bar 0 before every bar.
    std::uint64_t barIndexOfSample(std::uint64_t frame) const;
    // The same with the bar found (none without bars, or for a frame estimated
    // before the first bar).
    std::uint64_t barIndexOfSample(std::uint64_t frame, std::optional<TeskBeatLocatorBarEntry>* barEntry) const;
    TeskBarBeatIndexPath barBeatIndexOfSample(std::uint64_t frame) const;
    // The location of the beat; bar and beat are clamped to the last ones.
    std::uint64_t sampleOfBarBeatIndex(const TeskBarBeatIndexPath& path) const;
    // The location of the nearest counted beat (a tie goes to the later beat).
    std::uint64_t closestBarBeatSampleToSample(std::uint64_t frame) const;
    // The identifier of the last beat / bar downbeat at or before the frame.
    std::optional<std::uint64_t> beatIdentifierForSample(std::uint64_t frame) const;
    std::optional<std::uint64_t> barIdentifierForSample(std::uint64_t frame) const;

    bool hasBarEntries() const { return !barEntries_.empty(); }
    // At least one bar and one beat.
    bool hasBeatEntries() const { return hasBarEntries() && !beatEntries_.empty(); }

private:
    std::uint64_t firstSample_ = 0;
    double averageSampleSpacing_ = 0;
    std::vector<std::shared_ptr<TeskBeatEntry>> beatEntries_;
    std::vector<TeskBeatLocatorBarEntry> barEntries_;
};
