#pragma once

// The rows of the timeline lane: the song's frames run left to right through a
// row `rowWidth` points wide at `framesPerPoint` frames per point, continue at the
// left edge of the next row, and the first row may begin `firstRowOffset` frames
// in (that much shorter). The owner sets a delegate and calls reloadValues()
// whenever the song, the row width or the zoom changes; every other value is
// computed from the six fields on each call.
//
// A row width of 0 or less (or a zoom that is not a positive number) lays the
// whole song out in one row. The rows cover 0 ..< frameCount without gaps when
// frameCount ≥ 0, rowWidth > 0, framesPerPoint > 0 and firstRowOffset lies in
// 0 … framesPerRow.
//
// Main thread; no locking. The delegate is held weakly: once it has gone,
// reloading restores the initial values.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TeskFoundation/Timeline/TimelineProtocol.h"

class WrappedSongTimeline;

class WrappedSongTimelineDelegate {
public:
    virtual ~WrappedSongTimelineDelegate() = default;
    virtual std::int64_t firstRowOffset(const WrappedSongTimeline& timeline) = 0;
    virtual std::int64_t frameCount(const WrappedSongTimeline& timeline) = 0;
    virtual std::int64_t sampleRate(const WrappedSongTimeline& timeline) = 0;
    // Points.
    virtual double rowWidth(const WrappedSongTimeline& timeline) = 0;
    virtual double framesPerPoint(const WrappedSongTimeline& timeline) = 0;
};

class WrappedSongTimeline final : public WrappedTimelineProtocol {
public:
    // Does not call the delegate.
    explicit WrappedSongTimeline(std::weak_ptr<WrappedSongTimelineDelegate> delegate = {});

    std::shared_ptr<WrappedSongTimelineDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WrappedSongTimelineDelegate> delegate) { delegate_ = std::move(delegate); }

    // Reads sample rate, first-row offset, frame count, row width and zoom from the
    // delegate, in that order (44100, 0, 0, 0, 441 without one).
    void reloadValues();

    std::int64_t sampleRate() const override { return sampleRate_; }
    std::int64_t firstRowOffset() const { return firstRowOffset_; }
    std::int64_t frameCount() const override { return frameCount_; }
    double rowWidth() const { return rowWidth_; }
    double framesPerPoint() const { return framesPerPoint_; }
    // The zoom when nobody tells one: a hundred points a second at 44.1 kHz.
    static constexpr double defaultFramesPerPoint = 441;

    // rowWidth × framesPerPoint; frameCount when not laid out.
    double framesPerRow() const;
    // (frameCount + firstRowOffset) / framesPerPoint / rowWidth; 1 when not laid out.
    double continuousRowCount() const;
    // continuousRowCount rounded up.
    std::int64_t rowCount() const override;

    // floor(framesPerRow × row) ..< floor(framesPerRow × (row + 1)).
    TimelineFrameRange nominalFrameRange(std::int64_t forRow) const;
    // The nominal range moved back by the first-row offset (row 0 keeps its start
    // at 0), the last row ending at the song's end.
    using WrappedTimelineProtocol::frameRange;
    TimelineFrameRange frameRange(std::int64_t forRow) const override;

    // Points from the row's left edge to the frame (frame 0 sits firstRowOffset /
    // framesPerPoint points into the first row).
    double offset(std::int64_t forFrame, std::int64_t inRow) const;
    // The frame at that many points from the row's left edge.
    std::int64_t locationForOffset(double offset, std::int64_t inRow) const;
    // The first-row offset after moving it by `offsetBy` frames, wrapped into one
    // row (0 … row length − 1); 0 for a row shorter than one frame. Not stored.
    std::int64_t newFirstRowOffset(std::int64_t offsetBy) const;
    // The frame `offsetBy` points after the frame: frame − firstRowOffset + the points' frames.
    std::int64_t locationOffsetBy(std::int64_t frame, double points) const;

private:
    bool isLaidOut() const;

    std::weak_ptr<WrappedSongTimelineDelegate> delegate_;
    std::int64_t sampleRate_ = 44100;
    std::int64_t firstRowOffset_ = 0;
    std::int64_t frameCount_ = 0;
    double rowWidth_ = 0;
    double framesPerPoint_ = defaultFramesPerPoint;
};
