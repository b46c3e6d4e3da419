#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Error.h"
#include "ZOLTAudio/ZOLTAudioBufferQueue.h"
#include "ZOLTAudio/ZOLTAudioStreamBasicDescription.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

namespace ZOLTAudio {

// The decoded-buffer queue of playback: a worker thread decodes the file in
// blocks of numFrames frames (block k holds frames k × numFrames onwards) into
// bufferCount buffers, choosing the blocks that play next from the play
// position, the direction and the loop; the render thread copies frames out
// of them in play order. Because the blocks are pieces of the file rather
// than of the play order, turning the direction or the loop round does not
// throw decoded audio away, and a short loop stays decoded whole.
//
// Copies are sample-exact: forward, reversed and looped, every frame equals
// the file's frame at that position. A copy never waits: a block that is not
// decoded yet ends the copy early (an underrun), unless waiting was asked for
// (offline rendering). start() and a seek while running wait, on the calling
// thread, until the block at the play position is decoded, so that playback
// begins with audio.
//
// Threads: the constructor, the setters, start/stop and the destructor run on
// one owning thread (the main thread). copyInto, currentFrame and
// reachedEndOfStream run on one render thread at a time; currentFrame,
// reachedEndOfStream and the getters may also be read from the owning thread.
// Others may read the same ZOLTExtendedAudioFile meanwhile (its reads are
// synchronised).
class ZOLTAudioFileReader final : public ZOLTAudioBufferQueue {
public:
    // bufferCount buffers (at least 2) of numFrames frames (at least 1) with
    // the description's channel count; playback uses 5 of 16384 frames.
    ZOLTAudioFileReader(std::uint32_t bufferCount, std::uint32_t numFrames, const ZOLTAudioStreamBasicDescription& streamDescription);
    ~ZOLTAudioFileReader() override;
    ZOLTAudioFileReader(const ZOLTAudioFileReader&) = delete;
    ZOLTAudioFileReader& operator=(const ZOLTAudioFileReader&) = delete;

    // The file to play, with the description's channel count. Only while the
    // worker is stopped and nothing copies; forgets what was decoded.
    void setAudioFile(std::shared_ptr<ZOLTExtendedAudioFile> audioFile);
    const std::shared_ptr<ZOLTExtendedAudioFile>& audioFile() const;
    const ZOLTAudioStreamBasicDescription& streamDescription() const;

    // The next frame to play, clamped to [0, frame count]. In reverse, the
    // frames before it follow.
    void setCurrentFrame(std::int64_t frame);

    // The filling worker. Stopping keeps what was decoded.
    void start();
    void stop();
    bool running() const;
    // Ends the worker thread; called before the reader is released (the
    // destructor also does it).
    void teardownWorkerThread();

    // Reverse play: frame f is followed by f - 1, and the stream ends after
    // frame 0.
    void setReverse(bool reverse);
    bool reverse() const;

    // Looping: play wraps from the last frame of the range to its first
    // (reversed: from its first to its last). A range is cut to the file; one
    // that is empty then does not loop. When the play position lies outside
    // the new range, play jumps to its start (reversed: its last frame).
    void enableLoopingInRange(FrameRange range);
    void disableLooping();
    bool isLooping() const;
    FrameRange loopRange() const;

    // Offline rendering: copies wait for the worker instead of ending early.
    // Never in a device callback.
    void setWaitsForAudio(bool waits);

    std::uint32_t bufferCount() const override;
    std::uint32_t framesPerBuffer() const;

    void copyInto(AudioBufferList& bufferList, std::uint32_t& frameCount, PlayedSegments* segments) override;
    using ZOLTAudioBufferQueue::copyInto;
    std::int64_t currentFrame() const override;
    bool reachedEndOfStream() const override;

    // The last error of the worker's reads; the audio a failed read should
    // have given plays as silence.
    std::optional<Platform::Error> readError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZOLTAudio
