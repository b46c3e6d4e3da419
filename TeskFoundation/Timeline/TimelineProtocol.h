#pragma once

// What the timeline views know of a song laid out in time: its length and rate
// (TimelineProtocol), grid lines at fixed spacings (TimelineMetrics), and rows of
// a wrapped layout, as text wraps into lines (WrappedTimelineProtocol).
//
// Frames are sample frames; read on the main thread.

#include <cstdint>
#include <optional>
#include <vector>

// Frames lowerBound ..< upperBound.
struct TimelineFrameRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    bool contains(std::int64_t frame) const { return lowerBound <= frame && frame < upperBound; }
    bool isEmpty() const { return upperBound <= lowerBound; }
    friend bool operator==(const TimelineFrameRange&, const TimelineFrameRange&) = default;
};

class TimelineProtocol {
public:
    virtual ~TimelineProtocol() = default;

    virtual std::int64_t frameCount() const = 0;
    virtual std::int64_t sampleRate() const = 0;

    // 0 ..< frameCount.
    TimelineFrameRange frameRange() const { return {0, frameCount()}; }
};

class TimelineMetrics {
public:
    virtual ~TimelineMetrics() = default;

    // Frames between major and between minor grid lines.
    virtual std::int64_t majorGridSpacing() const = 0;
    virtual std::int64_t minorGridSpacing() const = 0;

    // The multiples m of the spacing with a < m ≤ b for a range a ..< b of frames
    // at or after 0: a line exactly at a is left out, one exactly at b included
    // (10, 20, …, 100 for spacing 10 over 0 ..< 100). Computed as
    // ((a + s) ÷ s) × s up to ((b + s) ÷ s) × s with division toward zero, so
    // below 0 the first line can lie further in. Empty for a spacing of 0 or less.
    static std::vector<std::int64_t> frames(std::int64_t onGridWithSpacing, TimelineFrameRange in);
    std::vector<std::int64_t> majorFrames(TimelineFrameRange in) const { return frames(majorGridSpacing(), in); }
    std::vector<std::int64_t> minorFrames(TimelineFrameRange in) const { return frames(minorGridSpacing(), in); }
};

class WrappedTimelineProtocol : public TimelineProtocol {
public:
    using TimelineProtocol::frameRange;

    virtual std::int64_t rowCount() const = 0;
    // The frames row `forRow` shows.
    virtual TimelineFrameRange frameRange(std::int64_t forRow) const = 0;

    // frameRange of every row, in order; empty for no rows.
    virtual std::vector<TimelineFrameRange> rowRanges() const;
    // The first row whose range holds the frame; a frame before the song is in
    // row 0, one after it in the last row. Linear in the number of rows. A frame
    // of the song that no row holds (rows that break their layout) is logged as
    // an error and answered with the last row starting at or before it.
    virtual std::optional<std::int64_t> rowIndex(std::int64_t forFrame) const;
};
