#include "TeskFoundation/Timeline/WrappedSongTimeline.h"

#include <cmath>
#include <limits>

namespace {

// A double truncated toward zero into the 64-bit range (NaN gives 0).
std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

WrappedSongTimeline::WrappedSongTimeline(std::weak_ptr<WrappedSongTimelineDelegate> delegate)
    : delegate_(std::move(delegate)) {}

void WrappedSongTimeline::reloadValues() {
    // The delegate is looked up afresh for each value: it may go away in between.
    auto ask = [this](auto member, auto fallback) {
        auto delegate = delegate_.lock();
        return delegate ? ((*delegate).*member)(*this) : fallback;
    };
    sampleRate_ = ask(&WrappedSongTimelineDelegate::sampleRate, std::int64_t(44100));
    firstRowOffset_ = ask(&WrappedSongTimelineDelegate::firstRowOffset, std::int64_t(0));
    frameCount_ = ask(&WrappedSongTimelineDelegate::frameCount, std::int64_t(0));
    rowWidth_ = ask(&WrappedSongTimelineDelegate::rowWidth, 0.0);
    framesPerPoint_ = ask(&WrappedSongTimelineDelegate::framesPerPoint, defaultFramesPerPoint);
}

bool WrappedSongTimeline::isLaidOut() const {
    // A zoom of 0 (or below, or NaN) would make endless rows: it lays the song
    // out in one row, as a missing width does.
    return rowWidth_ > 0 && framesPerPoint_ > 0 && std::isfinite(rowWidth_ * framesPerPoint_);
}

double WrappedSongTimeline::framesPerRow() const {
    return isLaidOut() ? rowWidth_ * framesPerPoint_ : double(frameCount_);
}

double WrappedSongTimeline::continuousRowCount() const {
    if (!isLaidOut()) return 1;
    return (double(frameCount_) + double(firstRowOffset_)) / framesPerPoint_ / rowWidth_;
}

std::int64_t WrappedSongTimeline::rowCount() const { return truncated(std::ceil(continuousRowCount())); }

TimelineFrameRange WrappedSongTimeline::nominalFrameRange(std::int64_t forRow) const {
    const double perRow = framesPerRow();
    return {truncated(std::floor(perRow * double(forRow))), truncated(std::floor(perRow * double(forRow + 1)))};
}

TimelineFrameRange WrappedSongTimeline::frameRange(std::int64_t forRow) const {
    auto range = nominalFrameRange(forRow);
    if (forRow != 0) range.lowerBound -= firstRowOffset_;
    range.upperBound -= firstRowOffset_;
    if (range.upperBound > frameCount_) range.upperBound = frameCount_;
    return range;
}

double WrappedSongTimeline::offset(std::int64_t forFrame, std::int64_t inRow) const {
    const std::int64_t start = frameRange(inRow).lowerBound;
    const std::int64_t frame = inRow == 0 ? forFrame + firstRowOffset_ : forFrame;
    return double(frame) / framesPerPoint_ - double(start) / framesPerPoint_;
}

std::int64_t WrappedSongTimeline::locationForOffset(double offset, std::int64_t inRow) const {
    const std::int64_t start = frameRange(inRow).lowerBound;
    const std::int64_t frames = truncated(offset * framesPerPoint_);
    return inRow == 0 ? start - firstRowOffset_ + frames : start + frames;
}

std::int64_t WrappedSongTimeline::newFirstRowOffset(std::int64_t offsetBy) const {
    const std::int64_t rowLength = truncated(framesPerRow());
    if (rowLength <= 0) return 0;
    // (offset + δ) mod row length, each term reduced first so the sum cannot overflow.
    std::int64_t wrapped = firstRowOffset_ % rowLength + offsetBy % rowLength;
    wrapped %= rowLength;  // the sign of the sum
    return wrapped >= 0 ? wrapped : wrapped + rowLength;
}

std::int64_t WrappedSongTimeline::locationOffsetBy(std::int64_t frame, double points) const {
    return frame + (frameRange(0).lowerBound - firstRowOffset_) + truncated(points * framesPerPoint_);
}
