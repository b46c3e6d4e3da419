#pragma once

#include <cstdint>
#include <memory>

#include "ZOLTAudio/ZOLTAudioBuffer.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

namespace ZOLTAudio {

// The interface of the playback read-ahead: a worker thread decodes the song
// into a ring of buffers, and the device callback copies them out. Only the
// interface is defined so far; the playback engine is written against it.
//
// Threads: the members marked "render thread" run in the device callback and
// must not block, allocate, log or wait on a lock; everything else runs on the
// thread that owns the queue.

struct FrameRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

class ZOLTAudioBufferQueue {
public:
    virtual ~ZOLTAudioBufferQueue() = default;

    // Buffers in the ring.
    virtual std::uint32_t bufferCount() const = 0;

    // Render thread: copies up to frameCount frames in play order (reversed or
    // looped as set) into the list and sets frameCount to the frames copied.
    virtual void copyInto(AudioBufferList& bufferList, std::uint32_t& frameCount) = 0;
    // Render thread: true once the stream is used up.
    virtual bool reachedEndOfStream() const = 0;
};

// A queue filled from an audio file: made with a buffer count, frames per buffer
// and the file's stream description (playback uses 5 buffers of 16384 frames).
class ZOLTAudioFileReader : public ZOLTAudioBufferQueue {
public:
    virtual void setAudioFile(std::shared_ptr<ZOLTExtendedAudioFile> audioFile) = 0;
    // The next song frame to decode.
    virtual void setCurrentFrame(std::int64_t frame) = 0;

    // The filling worker.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // Ends the worker thread; called before the reader is released.
    virtual void teardownWorkerThread() = 0;

    virtual void setReverse(bool reverse) = 0;
    virtual void enableLoopingInRange(FrameRange range) = 0;
    virtual void disableLooping() = 0;
    virtual bool isLooping() const = 0;
    virtual FrameRange loopRange() const = 0;

    // Render thread: the song frame of the next frame to be copied (back at the
    // loop start after a wrap).
    virtual std::int64_t currentFrame() const = 0;
};

// The render-thread calls by their C names.
inline void ZOLTAudioBufferQueueCopyInto(ZOLTAudioBufferQueue& queue, AudioBufferList& bufferList, std::uint32_t* frameCount) {
    queue.copyInto(bufferList, *frameCount);
}
inline std::int64_t ZOLTAudioFileReaderGetCurrentFrame(const ZOLTAudioFileReader& reader) { return reader.currentFrame(); }
inline bool ZOLTAudioBufferQueueReachedEndOfStream(const ZOLTAudioBufferQueue& queue) { return queue.reachedEndOfStream(); }

}  // namespace ZOLTAudio
