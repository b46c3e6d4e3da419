/*
 * Keeps a ring of stretches of song frames: pushes extend or add to its write end, consuming eats
 * into its read end, and each change publishes the start of the read stretch as the position. A
 * reset crosses threads through two serials: the owner raises one, and the render thread copies it
 * to the other once the reset is done.
 */
#include "TeskAudio/AudioEngine/AudioRangeTracker.h"

#include <algorithm>
#include <cmath>

namespace TeskAudio {

AudioRangeTracker::AudioRangeTracker(std::uint32_t capacity) : ring_(std::max(capacity, minimumCapacity)) { reset(0); }

void AudioRangeTracker::requestReset(std::int64_t frame) {
    // The frame is stored before the serial is raised with release order, so whoever acquires the
    // new serial also sees the frame.
    requestedFrame_.store(frame, std::memory_order_relaxed);
    requestSerial_.fetch_add(1, std::memory_order_release);
}

std::int64_t AudioRangeTracker::publishedSourceFrame() const {
    // Differing serials mean a reset is still waiting; the old position would be stale by then.
    if (requestSerial_.load(std::memory_order_acquire) != takenSerial_.load(std::memory_order_acquire)) {
        return requestedFrame_.load(std::memory_order_relaxed);
    }
    return published_.load(std::memory_order_acquire);
}

void AudioRangeTracker::takeRequestedReset() {
    const std::uint64_t serial = requestSerial_.load(std::memory_order_acquire);
    if (serial == takenSerial_.load(std::memory_order_relaxed)) return;
    reset(requestedFrame_.load(std::memory_order_relaxed));
    // Stored last, after reset() has published, so a reader that finds the serials equal also gets
    // the new position. A request that came in meanwhile leaves them unequal and is taken at the
    // next use.
    takenSerial_.store(serial, std::memory_order_release);
}

void AudioRangeTracker::reset(std::int64_t frame) {
    readIndex_ = 0;
    writeIndex_ = 1;
    // An empty stretch gives the read position a frame before anything is pushed; the first push
    // replaces it.
    ring_[0] = {frame, 0, 1};
    fraction_ = 0;
    publish();
}

void AudioRangeTracker::push(std::int64_t start, std::int64_t count, std::int8_t step) {
    takeRequestedReset();
    if (count <= 0) return;
    Stretch& last = ring_[previous(writeIndex_)];
    if (last.count == 0) {
        // Only the read stretch can be used up; nothing of it is left to map.
        last = {start, count, step};
    } else if (last.step == step && last.start + last.count * step == start) {
        // Forward, 100 with count 50 is followed by 150; reversed, 200 with count 50 is followed
        // by 150 too.
        last.count += count;
    } else if (next(writeIndex_) == readIndex_) {
        // One slot stays free to tell full from empty. Joining keeps the total count right, so
        // later consumption does not run ahead.
        last.count += count;
    } else {
        ring_[writeIndex_] = {start, count, step};
        writeIndex_ = next(writeIndex_);
    }
    publish();
}

void AudioRangeTracker::pushRange(std::int64_t start, std::int64_t end) { push(start, end - start, 1); }

void AudioRangeTracker::pushSegment(const ZOLTAudio::PlayedSegment& segment) { push(segment.start, segment.count, segment.step); }

void AudioRangeTracker::pushHold(std::int64_t frame, std::int64_t count) { push(frame, count, 0); }

std::int64_t AudioRangeTracker::consumeFrames(std::int64_t count, ZOLTAudio::PlayedSegments* consumed) {
    takeRequestedReset();
    if (consumed) consumed->count = 0;
    while (count > 0) {
        Stretch& stretch = ring_[readIndex_];
        const std::int64_t taken = std::min(count, stretch.count);
        if (consumed && taken > 0) consumed->append(stretch.start, taken, stretch.step);
        stretch.start += taken * stretch.step;
        stretch.count -= taken;
        count -= taken;
        if (stretch.count > 0) break;
        // The last stretch stays even when used up, so its start is still the current frame; any
        // count left over is dropped.
        if (next(readIndex_) == writeIndex_) break;
        readIndex_ = next(readIndex_);
    }
    publish();
    return ring_[readIndex_].start;
}

std::int64_t AudioRangeTracker::consumeOutputFrames(std::int64_t outputFrames, double rate, ZOLTAudio::PlayedSegments* consumed) {
    takeRequestedReset();
    const double x = double(outputFrames) * rate + fraction_;
    const double whole = std::floor(x);
    // At rate 0.5, 3 output frames make 1.5: 1 is consumed and 0.5 kept. The next 3 make 2.0, so 2
    // are consumed and no drift builds up.
    fraction_ = x - whole;
    return consumeFrames(std::int64_t(whole), consumed);
}

std::int64_t AudioRangeTracker::currentSourceFrame() {
    takeRequestedReset();
    return ring_[readIndex_].start;
}

}  // namespace TeskAudio
