#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ZOLTAudio/ZOLTAudioBufferQueue.h"

namespace TeskAudio {

// Which song frames went into the time-stretcher and how far its output has
// got through them: the stretcher's input side pushes what it was fed (in
// play order: forward, reversed, or standing still for silence that came from
// no song frame), the output side consumes source frames as it renders. The
// current source frame, at the read position, is the song frame the next
// output sample comes from; the playhead and the event scheduling are
// computed from it.
//
// Frames that follow on from the last pushed stretch extend it, so the ring
// fills only at discontinuities (loop wraps, stretches of silence); when it is
// full, a new stretch is joined to the last one.
//
// Threads: one render thread pushes, consumes and reads. The owner asks for
// a reset from another thread with requestReset(), which the render thread
// carries out at its next use, and reads the position with
// publishedSourceFrame().
class AudioRangeTracker {
public:
    static constexpr std::uint32_t minimumCapacity = 16;

    // Room for `capacity` stretches (at least minimumCapacity); positioned at 0.
    explicit AudioRangeTracker(std::uint32_t capacity);

    std::uint32_t capacity() const { return std::uint32_t(ring_.size()); }

    // Owner: position at `frame` before the render thread's next use.
    void requestReset(std::int64_t frame);
    // Any thread: the current source frame as last published; the frame
    // asked for while a reset waits.
    std::int64_t publishedSourceFrame() const;

    // Render thread.
    void reset(std::int64_t frame);
    // Forward stretch [start, end).
    void pushRange(std::int64_t start, std::int64_t end);
    void pushSegment(const ZOLTAudio::PlayedSegment& segment);
    // `count` frames of silence that stand at `frame`.
    void pushHold(std::int64_t frame, std::int64_t count);
    // Advances by `count` source frames; stops at the end of what was pushed.
    // Returns the new current source frame. `consumed`, when given, is cleared
    // and receives the stretches passed over, in play order (as many as it
    // has room for).
    std::int64_t consumeFrames(std::int64_t count, ZOLTAudio::PlayedSegments* consumed = nullptr);
    // Advances by what `outputFrames` output frames used at `rate` source frames
    // per output frame, carrying the fraction between calls.
    std::int64_t consumeOutputFrames(std::int64_t outputFrames, double rate, ZOLTAudio::PlayedSegments* consumed = nullptr);
    std::int64_t currentSourceFrame();
    // Source frames carried between calls of consumeOutputFrames (0 ≤ f < 1).
    double fraction() const { return fraction_; }

private:
    struct Stretch {
        std::int64_t start = 0;
        std::int64_t count = 0;
        std::int8_t step = 1;  // +1 forward, -1 reversed, 0 standing
    };

    void takeRequestedReset();
    void push(std::int64_t start, std::int64_t count, std::int8_t step);
    std::uint32_t next(std::uint32_t index) const { return index + 1 == ring_.size() ? 0 : index + 1; }
    std::uint32_t previous(std::uint32_t index) const { return index == 0 ? std::uint32_t(ring_.size() - 1) : index - 1; }
    void publish() { published_.store(ring_[readIndex_].start, std::memory_order_release); }

    // Stretches from readIndex_ up to (not including) writeIndex_; the one at
    // readIndex_ always exists and may be used up (count 0) when nothing follows.
    std::vector<Stretch> ring_;
    std::uint32_t readIndex_ = 0;
    std::uint32_t writeIndex_ = 1;
    double fraction_ = 0;

    std::atomic<std::int64_t> published_{0};
    std::atomic<std::int64_t> requestedFrame_{0};
    std::atomic<std::uint64_t> requestSerial_{0};
    std::atomic<std::uint64_t> takenSerial_{0};
};

}  // namespace TeskAudio
