#pragma once

#include <cstdint>

#include "ZOLTAudio/ZOLTAudioBuffer.h"

namespace ZOLTAudio {

// The interface of the playback read-ahead: a worker decodes the song ahead of
// the play position, and the device callback copies the decoded audio out in
// play order (forward, reversed or looped).
//
// Threads: the members marked "render thread" run in the device callback and
// do not block, allocate, log or wait on a lock; everything else runs on the
// thread that owns the queue.

struct FrameRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// A stretch of play order: `count` song frames from `start`, each one frame
// after the last (step +1) or before it (step -1, reverse play).
struct PlayedSegment {
    std::int64_t start = 0;
    std::int64_t count = 0;
    std::int8_t step = 1;

    // The frame after the segment in play order.
    std::int64_t end() const { return start + count * step; }

    friend bool operator==(const PlayedSegment&, const PlayedSegment&) = default;
};

// The segments one copy delivered, in play order: a new segment begins at
// every discontinuity (a loop wrap). Fixed room, so filling it allocates nothing.
struct PlayedSegments {
    static constexpr std::uint32_t capacity = 16;
    PlayedSegment items[capacity];
    std::uint32_t count = 0;

    bool full() const { return count == capacity; }
    // Extends the last segment when the frames follow on from it.
    bool append(std::int64_t start, std::int64_t frames, std::int8_t step) {
        if (count > 0 && items[count - 1].step == step && items[count - 1].end() == start) {
            items[count - 1].count += frames;
            return true;
        }
        if (full()) return false;
        items[count++] = {start, frames, step};
        return true;
    }
};

class ZOLTAudioBufferQueue {
public:
    virtual ~ZOLTAudioBufferQueue() = default;

    // Buffers in the read-ahead.
    virtual std::uint32_t bufferCount() const = 0;

    // Render thread: copies up to frameCount frames in play order into the
    // list's buffers (one float buffer per channel, each at least frameCount
    // frames) and sets frameCount to the frames copied; the rest of the buffers
    // is left as it was. Fewer frames than asked means the end of the stream,
    // audio not decoded yet, or (with `segments`) that the segments filled up;
    // `segments`, when given, is cleared and receives where the frames came from.
    virtual void copyInto(AudioBufferList& bufferList, std::uint32_t& frameCount, PlayedSegments* segments) = 0;
    void copyInto(AudioBufferList& bufferList, std::uint32_t& frameCount) { copyInto(bufferList, frameCount, nullptr); }

    // Render thread (and any other): the song frame of the next frame to be
    // copied, back at the loop start after a wrap.
    virtual std::int64_t currentFrame() const = 0;
    // Render thread (and any other): true once the last frame in play order
    // has been copied.
    virtual bool reachedEndOfStream() const = 0;
};

// The render-thread calls by their C names.
inline void ZOLTAudioBufferQueueCopyInto(ZOLTAudioBufferQueue& queue, AudioBufferList& bufferList, std::uint32_t* frameCount) {
    queue.copyInto(bufferList, *frameCount, nullptr);
}
inline std::int64_t ZOLTAudioFileReaderGetCurrentFrame(const ZOLTAudioBufferQueue& queue) { return queue.currentFrame(); }
inline bool ZOLTAudioBufferQueueReachedEndOfStream(const ZOLTAudioBufferQueue& queue) { return queue.reachedEndOfStream(); }

}  // namespace ZOLTAudio
