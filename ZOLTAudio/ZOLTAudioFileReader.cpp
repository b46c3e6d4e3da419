/*
 * Decodes a song ahead of the play position into a fixed set of buffers, one block of frames each,
 * and copies them out in play order. The owner publishes direction, loop and seeks through
 * atomics; copy(), on the render thread, picks them up in applyControl(), takes decoded buffers
 * with take() and publishes its position. The worker loops over fillOne(), which asks plan() for
 * the blocks that play next from that position and decodes the first one missing. Buffer states
 * decide who may touch the samples, and the worker must be stopped before the file is changed.
 */
#include "ZOLTAudio/ZOLTAudioFileReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/Log.h"

namespace ZOLTAudio {

namespace {

const Platform::Logger& readerLog() {
    static const Platform::Logger logger("com.quorvane.ZOLTAudio", "FileReader");
    return logger;
}

// A buffer's life: the worker claims a free or unwanted ready buffer
// (filling), decodes a block into it and publishes it (ready); the render
// thread takes a ready buffer while it copies from it (reading) and hands it
// back as ready. Each side changes the state only by exchanges that cannot
// cross the other's.
enum SlotState : int { slotFree = 0, slotFilling = 1, slotReady = 2, slotReading = 3 };

// `block` counts only while the state is ready or reading: during filling it still names the block
// held before. It is atomic because the render thread looks at it before it owns the buffer.
struct Slot {
    std::atomic<int> state{slotFree};
    std::atomic<std::int64_t> block{-1};
    float* data = nullptr;  // channel c at data + c × framesPerBuffer
    AudioBufferList list;   // the worker's view of `data`
};

// What the owner asked for: direction and loop.
struct PlaySettings {
    bool reverse = false;
    bool looping = false;
    // The end is exclusive: loopStart 100 and loopEnd 300 play frames 100 to 299.
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
};

constexpr auto startWait = std::chrono::milliseconds(500);
constexpr auto seekWait = std::chrono::milliseconds(250);
// The longest the worker sleeps before planning again without a wake, and the interval at which
// takeWaiting() looks again.
constexpr auto idleWait = std::chrono::milliseconds(20);

}  // namespace

struct ZOLTAudioFileReader::Impl {
    // All samples lie in one allocation. With 2 channels of 4096 frames, channel 1 of buffer 1
    // starts at 1 × 2 × 4096 + 4096 = 12288. The buffers keep raw pointers into it, so neither
    // `storage` nor `slots` may be resized later. `channels` must stay declared before `storage`,
    // whose size uses it.
    Impl(std::uint32_t count, std::uint32_t frames, const ZOLTAudioStreamBasicDescription& description)
        : bufferCount(count), framesPerBuffer(frames), channels(description.channelsPerFrame()),
          streamDescription(description), storage(std::size_t(count) * channels * frames, 0.0f), slots(count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            Slot& slot = slots[i];
            slot.data = storage.data() + std::size_t(i) * channels * frames;
            slot.list.buffers.resize(channels);
            for (std::uint32_t c = 0; c < channels; ++c) {
                slot.list.buffers[c] = {1, frames * std::uint32_t(sizeof(float)), slot.data + std::size_t(c) * frames};
            }
        }
    }

    const std::uint32_t bufferCount;
    const std::uint32_t framesPerBuffer;
    const std::uint32_t channels;
    const ZOLTAudioStreamBasicDescription streamDescription;
    std::vector<float> storage;
    std::vector<Slot> slots;

    // Read by the worker without a lock, so it is replaced only while no worker exists.
    std::shared_ptr<ZOLTExtendedAudioFile> file;
    // 0 without a file, which puts every position at the end in both directions.
    std::atomic<std::int64_t> totalFrames{0};

    // Owner side. `control` guards the owner's copy for the worker's reads.
    mutable std::mutex control;
    PlaySettings settings;
    // Where the last seek went, for plan() to use until the render thread has taken that seek.
    std::int64_t requestedFrame = 0;
    bool waitsForAudio = false;

    // Hand-over to the render thread: the settings under a sequence count
    // (odd while written), the seek under a serial.
    std::atomic<std::uint32_t> settingsSequence{0};
    std::atomic<bool> sharedReverse{false};
    std::atomic<bool> sharedLooping{false};
    std::atomic<std::int64_t> sharedLoopStart{0};
    std::atomic<std::int64_t> sharedLoopEnd{0};
    std::atomic<std::int64_t> seekFrame{0};
    // Counts seeks. A value different from appliedSeek means that the render thread has not taken
    // the latest one.
    std::atomic<std::uint32_t> seekSerial{0};
    std::atomic<bool> sharedWaitsForAudio{false};

    // Render side.
    PlaySettings active;
    std::uint32_t appliedSettings = 0;
    std::int64_t position = 0;
    // Index of the buffer held as reading, or -1. It stays held between copies, so the worker
    // cannot refill the block being played.
    int pinned = -1;
    std::atomic<std::uint32_t> appliedSeek{0};
    // The worker's view of appliedSettings, which is itself a plain field of the render thread.
    std::atomic<std::uint32_t> appliedSettingsShared{0};
    std::atomic<std::int64_t> publishedPosition{0};
    std::atomic<bool> endOfStream{false};

    // The worker.
    std::thread worker;
    std::atomic<bool> workerRunning{false};
    std::atomic<bool> stopRequested{false};
    std::counting_semaphore<> wake{0};
    std::atomic<bool> wakePending{false};
    std::mutex filledMutex;
    std::condition_variable filled;
    mutable std::mutex errorMutex;
    std::optional<Platform::Error> lastError;

    // --- shared helpers ---

    std::int64_t blockOf(std::int64_t frame) const { return frame / std::int64_t(framesPerBuffer); }
    // The last block may be short: with 10000 frames in blocks of 4096, block 2 has 1808 and block
    // 3 has 0.
    std::int64_t blockFrames(std::int64_t block) const {
        const std::int64_t start = block * framesPerBuffer;
        return std::clamp<std::int64_t>(totalFrames.load(std::memory_order_relaxed) - start, 0, framesPerBuffer);
    }

    // The loop cut to the file; looping stays on only for a range that keeps frames.
    static PlaySettings cutToFile(PlaySettings s, std::int64_t total) {
        // With 1000 frames in the file, a loop of 900 to 1500 becomes 900 to 1000, while 2000 to
        // 3000 becomes 1000 to 1000 and is switched off.
        s.loopStart = std::clamp<std::int64_t>(s.loopStart, 0, total);
        s.loopEnd = std::clamp<std::int64_t>(s.loopEnd, 0, total);
        if (s.loopEnd <= s.loopStart) s.looping = false;
        return s;
    }

    static bool insideLoop(const PlaySettings& s, std::int64_t frame) {
        return frame >= s.loopStart && frame < s.loopEnd;
    }

    // A position that names a frame to play when there is one: reverse play
    // starts at the last frame, forward play at the first.
    std::int64_t startable(const PlaySettings& s, std::int64_t frame) const {
        // Only the side where play begins is corrected. Forward play at the total, or reverse play
        // at -1, stays there and counts as the end.
        const std::int64_t total = totalFrames.load(std::memory_order_relaxed);
        return s.reverse ? std::min(frame, total - 1) : std::max<std::int64_t>(frame, 0);
    }

    // True when no frame follows in play order.
    bool atEnd(const PlaySettings& s, std::int64_t frame) const {
        return s.reverse ? frame < 0 : frame >= totalFrames.load(std::memory_order_relaxed);
    }

    void wakeWorker() {
        // Only the call that raises the flag releases the semaphore, so repeated wakes do not pile
        // up permits. No lock is taken, as the render thread calls this.
        if (!wakePending.exchange(true, std::memory_order_acq_rel)) wake.release();
    }

    bool blockReady(std::int64_t block) const {
        for (const Slot& slot : slots) {
            const int state = slot.state.load(std::memory_order_acquire);
            // A buffer being read counts as decoded too; otherwise the worker would decode the
            // playing block a second time.
            if ((state == slotReady || state == slotReading) && slot.block.load(std::memory_order_relaxed) == block) return true;
        }
        return false;
    }

    // --- owner side ---

    void publishSettings() {
        // Callers hold `control`, so there is one writer at a time and a plain load and store
        // suffice. The count goes from 4 to 5 while the fields change, then to 6.
        const std::uint32_t s = settingsSequence.load(std::memory_order_relaxed);
        settingsSequence.store(s + 1, std::memory_order_relaxed);
        // Keeps the field writes from becoming visible ahead of the odd count, so a reader that
        // caught a new field fails its second look at the sequence.
        std::atomic_thread_fence(std::memory_order_release);
        sharedReverse.store(settings.reverse, std::memory_order_relaxed);
        sharedLooping.store(settings.looping, std::memory_order_relaxed);
        sharedLoopStart.store(settings.loopStart, std::memory_order_relaxed);
        sharedLoopEnd.store(settings.loopEnd, std::memory_order_relaxed);
        settingsSequence.store(s + 2, std::memory_order_release);
        wakeWorker();
    }

    // Waits (on the owner's thread, never the render thread) until the block
    // at `frame` is decoded, the worker stops or the time is up.
    void waitForBlockAt(std::int64_t frame, std::chrono::milliseconds limit) {
        // No block would ever arrive for a frame outside the file, so waiting would only use up
        // the limit.
        if (frame < 0 || frame >= totalFrames.load(std::memory_order_relaxed)) return;
        const std::int64_t block = blockOf(frame);
        std::unique_lock lock(filledMutex);
        filled.wait_for(lock, limit, [&] { return blockReady(block) || !workerRunning.load(std::memory_order_acquire); });
    }

    // --- render side ---

    void applyControl() {
        const std::uint32_t s1 = settingsSequence.load(std::memory_order_acquire);
        // While the owner is writing, or when a write cuts across the reads below, the old
        // settings stay in force and the next copy tries again. The render thread never spins
        // here.
        if (!(s1 & 1u) && s1 != appliedSettings) {
            PlaySettings next;
            next.reverse = sharedReverse.load(std::memory_order_relaxed);
            next.looping = sharedLooping.load(std::memory_order_relaxed);
            next.loopStart = sharedLoopStart.load(std::memory_order_relaxed);
            next.loopEnd = sharedLoopEnd.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (settingsSequence.load(std::memory_order_relaxed) == s1) {
                const PlaySettings previous = active;
                active = cutToFile(next, totalFrames.load(std::memory_order_relaxed));
                appliedSettings = s1;
                appliedSettingsShared.store(s1, std::memory_order_release);
                // Only a changed loop pulls the position in. A later seek outside an unchanged
                // loop is left where it went.
                const bool loopChanged = active.looping &&
                    (!previous.looping || previous.loopStart != active.loopStart || previous.loopEnd != active.loopEnd);
                if (loopChanged && !insideLoop(active, position)) {
                    position = active.reverse ? active.loopEnd - 1 : active.loopStart;
                }
                // A new direction or loop may have frames to play again; copy() raises the flag
                // anew if not.
                endOfStream.store(false, std::memory_order_relaxed);
            }
        }
        // Taken after the settings, so a seek has the last word over the jump into a new loop. The
        // acquire pairs with the increment in setCurrentFrame(), which follows the store of
        // seekFrame.
        const std::uint32_t seek = seekSerial.load(std::memory_order_acquire);
        if (seek != appliedSeek.load(std::memory_order_relaxed)) {
            position = seekFrame.load(std::memory_order_relaxed);
            appliedSeek.store(seek, std::memory_order_release);
            endOfStream.store(false, std::memory_order_relaxed);
        }
        position = startable(active, position);
    }

    void unpin() {
        if (pinned >= 0) {
            slots[pinned].state.store(slotReady, std::memory_order_release);
            pinned = -1;
        }
    }

    // The buffer holding `block`, taken for reading; null when it is not decoded.
    Slot* take(std::int64_t block) {
        // Successive copies from one block keep the buffer they hold, without a search or an
        // exchange.
        if (pinned >= 0 && slots[pinned].block.load(std::memory_order_relaxed) == block) return &slots[pinned];
        unpin();
        for (std::uint32_t i = 0; i < bufferCount; ++i) {
            Slot& slot = slots[i];
            // The cheap looks come first; the exchange below is what gives ownership. It fails if
            // the worker claimed the buffer in between.
            if (slot.state.load(std::memory_order_relaxed) != slotReady) continue;
            if (slot.block.load(std::memory_order_relaxed) != block) continue;
            int expected = slotReady;
            if (!slot.state.compare_exchange_strong(expected, slotReading, std::memory_order_acq_rel)) continue;
            // The worker may have refilled it between the look and the take.
            if (slot.block.load(std::memory_order_relaxed) != block) {
                slot.state.store(slotReady, std::memory_order_release);
                continue;
            }
            pinned = int(i);
            return &slot;
        }
        return nullptr;
    }

    // Offline rendering only: waits until the block is decoded or the worker stops.
    Slot* takeWaiting(std::int64_t block) {
        for (;;) {
            // Tried before the running check, so blocks decoded before the worker stopped are
            // still delivered.
            if (Slot* slot = take(block)) return slot;
            if (!workerRunning.load(std::memory_order_acquire)) return nullptr;
            wakeWorker();
            std::unique_lock lock(filledMutex);
            filled.wait_for(lock, idleWait, [&] { return blockReady(block) || !workerRunning.load(std::memory_order_acquire); });
        }
    }

    void copy(AudioBufferList& list, std::uint32_t& frameCount, PlayedSegments* segments) {
        applyControl();
        if (segments) segments->count = 0;
        const std::uint32_t wanted = frameCount;
        std::uint32_t copied = 0;
        const std::int64_t total = totalFrames.load(std::memory_order_relaxed);
        const bool waits = sharedWaitsForAudio.load(std::memory_order_relaxed);
        const std::int8_t step = active.reverse ? -1 : 1;
        while (copied < wanted && !atEnd(active, position)) {
            // Stops before copying frames that no segment could record. When the segments are full
            // but the position continues the last one, copying goes on, as append() only extends
            // it.
            if (segments && segments->full() && segments->items[segments->count - 1].end() != position) break;
            const std::int64_t block = blockOf(position);
            // The worker plans from the published position.
            publishedPosition.store(position, std::memory_order_release);
            Slot* slot = waits ? takeWaiting(block) : take(block);
            if (!slot) {
                // An underrun, not the end: the copy comes out short, endOfStream stays unset and
                // the worker is asked to hurry.
                wakeWorker();
                break;
            }
            const std::int64_t blockStart = block * framesPerBuffer;
            const bool loops = active.looping && insideLoop(active, position);
            std::int64_t n;
            if (!active.reverse) {
                // One pass never crosses a block, the loop end or the file end. With the block at
                // 8192, position 8500, loop end 9000 and 1024 frames wanted, n is 500; the next
                // pass takes the remaining 524 from the loop start.
                const std::int64_t limit = std::min(blockStart + blockFrames(block), loops ? active.loopEnd : total);
                n = std::min<std::int64_t>(wanted - copied, limit - position);
                const std::size_t offset = std::size_t(position - blockStart);
                for (std::uint32_t c = 0; c < channels; ++c) {
                    std::memcpy(static_cast<float*>(list.buffers[c].data) + copied, slot->data + std::size_t(c) * framesPerBuffer + offset,
                                std::size_t(n) * sizeof(float));
                }
            } else {
                const std::int64_t floor = std::max(blockStart, loops ? active.loopStart : std::int64_t(0));
                // The frame at `position` counts too. From 5000 down to a floor of 4500 there are
                // 501 frames, after which the position is 4499 and wraps to loopEnd - 1.
                n = std::min<std::int64_t>(wanted - copied, position - floor + 1);
                const std::int64_t offset = position - blockStart;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    float* out = static_cast<float*>(list.buffers[c].data) + copied;
                    const float* in = slot->data + std::size_t(c) * framesPerBuffer + offset;
                    // `i` is signed so that the index can run backwards from the position's
                    // sample.
                    for (std::int64_t i = 0; i < n; ++i) out[i] = in[-i];
                }
            }
            if (segments) segments->append(position, n, step);
            copied += std::uint32_t(n);
            position += n * step;
            if (loops) {
                // Equality is enough, because n was cut so that the position lands exactly on the
                // loop's edge.
                if (!active.reverse && position == active.loopEnd) position = active.loopStart;
                if (active.reverse && position == active.loopStart - 1) position = active.loopEnd - 1;
            }
            // Once the position leaves a block, its buffer may be of use for another one, so the
            // worker plans again.
            if (blockOf(position) != block) wakeWorker();
        }
        frameCount = copied;
        publishedPosition.store(position, std::memory_order_release);
        if (atEnd(active, position)) endOfStream.store(true, std::memory_order_release);
    }

    // --- the worker ---

    // The blocks that play next, in play order, from the position the render
    // thread will copy from next.
    std::vector<std::int64_t> plan() const {
        PlaySettings s;
        std::int64_t frame;
        bool settingsPending;
        {
            std::lock_guard lock(control);
            s = settings;
            // A seek not yet taken makes the published position stale, so planning starts from the
            // seek's target.
            frame = seekSerial.load(std::memory_order_acquire) != appliedSeek.load(std::memory_order_acquire)
                        ? requestedFrame
                        : publishedPosition.load(std::memory_order_acquire);
            settingsPending = settingsSequence.load(std::memory_order_acquire) != appliedSettingsShared.load(std::memory_order_acquire);
        }
        const std::int64_t total = totalFrames.load(std::memory_order_relaxed);
        s = cutToFile(s, total);
        // The render thread has not entered the new loop yet; planning from its first frame in
        // play order gets that block decoded beforehand.
        if (settingsPending && s.looping && !insideLoop(s, frame)) frame = s.reverse ? s.loopEnd - 1 : s.loopStart;
        frame = startable(s, frame);

        std::vector<std::int64_t> blocks;
        // One fewer than the buffers, since the render thread may be holding one whose block is no
        // longer planned.
        const std::size_t wanted = std::max<std::uint32_t>(bufferCount - 1, 1);
        const std::int64_t size = framesPerBuffer;
        while (blocks.size() < wanted && !atEnd(s, frame) && frame >= 0) {
            const std::int64_t block = blockOf(frame);
            // The loop has come round to a block already listed, so the plan covers all of it. A
            // loop of 4000 to 5000 in blocks of 4096 gives blocks 0 and 1, then meets 0 again.
            if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) break;
            blocks.push_back(block);
            const bool loops = s.looping && insideLoop(s, frame);
            if (!s.reverse) {
                // Moves a whole block at a time: the next frame of interest is the first of the
                // following block, or the loop start if the loop ends before it.
                std::int64_t next = (block + 1) * size;
                if (loops && next >= s.loopEnd) next = s.loopStart;
                frame = next;
            } else {
                // The last frame of the block before, or the loop's last frame when that lies
                // below the loop start. Block 0 leads to -1, which ends the plan.
                std::int64_t next = block * size - 1;
                if (loops && next < s.loopStart) next = s.loopEnd - 1;
                frame = next;
            }
        }
        return blocks;
    }

    // Decodes the first planned block that no buffer holds. False when there
    // was nothing to do or no buffer to use.
    bool fillOne() {
        // Planned afresh for each block, so a seek or a new loop waits for no more than the block
        // being decoded.
        const std::vector<std::int64_t> blocks = plan();
        for (const std::int64_t block : blocks) {
            if (blockReady(block)) continue;
            Slot* target = nullptr;
            for (Slot& slot : slots) {
                int expected = slotFree;
                if (slot.state.compare_exchange_strong(expected, slotFilling, std::memory_order_acq_rel)) {
                    target = &slot;
                    break;
                }
            }
            if (!target) {
                for (Slot& slot : slots) {
                    // A buffer in the reading state belongs to the render thread and is passed
                    // over.
                    if (slot.state.load(std::memory_order_relaxed) != slotReady) continue;
                    const std::int64_t held = slot.block.load(std::memory_order_relaxed);
                    // Blocks about to play are kept. Only the worker changes `block` while it
                    // runs, so the value looked at still holds if the exchange succeeds.
                    if (std::find(blocks.begin(), blocks.end(), held) != blocks.end()) continue;
                    int expected = slotReady;
                    if (slot.state.compare_exchange_strong(expected, slotFilling, std::memory_order_acq_rel)) {
                        target = &slot;
                        break;
                    }
                }
            }
            // Every buffer is planned or being read; run() then sleeps until a wake or the idle
            // time.
            if (!target) return false;
            decode(*target, block);
            return true;
        }
        return false;
    }

    void decode(Slot& slot, std::int64_t block) {
        const std::int64_t frames = blockFrames(block);
        // Goes in as the frames wanted and comes back as the frames read.
        std::uint32_t read = std::uint32_t(frames);
        const Platform::Status status = file->readIntoAudioBufferList(slot.list, block * framesPerBuffer, read);
        // A failed block is published like any other, so play goes on and the worker does not try
        // it over and over. If 1000 of 4096 frames were read, frames 1000 to 4095 become silence.
        if (!status || read < frames) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                std::fill(slot.data + std::size_t(c) * framesPerBuffer + read, slot.data + std::size_t(c) * framesPerBuffer + frames, 0.0f);
            }
            Platform::Error error = status ? Platform::Error("ZOLTAudioErrorDomain", 4, "The audio file ended before its length.")
                                           : status.error();
            readerLog().error("Block {} of “{}” could not be read: {}", block, file->audioFile().url().filename().string(),
                              error.localizedDescription);
            std::lock_guard lock(errorMutex);
            lastError = std::move(error);
        }
        // Set before the state turns ready, so whoever acquires that state reads the right block
        // number.
        slot.block.store(block, std::memory_order_relaxed);
        {
            // Changing the state under the mutex keeps a waiter from missing the notification
            // between its check and its sleep.
            std::lock_guard lock(filledMutex);
            slot.state.store(slotReady, std::memory_order_release);
        }
        filled.notify_all();
    }

    void run() {
        while (!stopRequested.load(std::memory_order_acquire)) {
            if (fillOne()) continue;
            // The flag is lowered before the next plan, so a wake that comes during planning adds
            // a permit and causes another round.
            if (wake.try_acquire_for(idleWait)) wakePending.store(false, std::memory_order_release);
        }
    }

    void stopWorker() {
        // Nothing to do when never started or already stopped, so repeated calls are harmless.
        if (!worker.joinable()) return;
        stopRequested.store(true, std::memory_order_release);
        // Cuts the idle sleep short. The join still waits for a block that is being decoded.
        wake.release();
        worker.join();
        {
            std::lock_guard lock(filledMutex);
            // Releases threads waiting for a block that will no longer come. Decoded buffers stay
            // ready, and copies can still use them.
            workerRunning.store(false, std::memory_order_release);
        }
        filled.notify_all();
    }
};

ZOLTAudioFileReader::ZOLTAudioFileReader(std::uint32_t bufferCount, std::uint32_t numFrames,
                                         const ZOLTAudioStreamBasicDescription& streamDescription) {
    // Two buffers at least: one for the render thread to hold and one for the worker to fill.
    PLATFORM_ASSERT(bufferCount >= 2 && numFrames >= 1 && streamDescription.channelsPerFrame() >= 1);
    impl_ = std::make_unique<Impl>(bufferCount, numFrames, streamDescription);
}

// The worker uses Impl through a raw pointer, so it must be joined before Impl is freed.
ZOLTAudioFileReader::~ZOLTAudioFileReader() { impl_->stopWorker(); }

void ZOLTAudioFileReader::setAudioFile(std::shared_ptr<ZOLTExtendedAudioFile> audioFile) {
    PLATFORM_ASSERT(!impl_->worker.joinable());
    PLATFORM_ASSERT(!audioFile || audioFile->streamDescription().channelsPerFrame() == impl_->channels);
    // This is the render thread's field, changed without synchronisation: no copy may run during
    // this call.
    impl_->pinned = -1;
    for (Slot& slot : impl_->slots) {
        slot.block.store(-1, std::memory_order_relaxed);
        slot.state.store(slotFree, std::memory_order_release);
    }
    impl_->totalFrames.store(audioFile ? audioFile->frameCount() : 0, std::memory_order_relaxed);
    impl_->file = std::move(audioFile);
    // Comes after the new length is stored, since the clamp and the planning depend on it.
    setCurrentFrame(0);
}

const std::shared_ptr<ZOLTExtendedAudioFile>& ZOLTAudioFileReader::audioFile() const { return impl_->file; }
const ZOLTAudioStreamBasicDescription& ZOLTAudioFileReader::streamDescription() const { return impl_->streamDescription; }

void ZOLTAudioFileReader::setCurrentFrame(std::int64_t frame) {
    // The total itself is allowed: the end for forward play, the last frame for reverse play.
    frame = std::clamp<std::int64_t>(frame, 0, impl_->totalFrames.load(std::memory_order_relaxed));
    {
        std::lock_guard lock(impl_->control);
        impl_->requestedFrame = frame;
        // Stored before the serial is raised, so a thread that sees the new serial also sees this
        // frame or a newer one.
        impl_->seekFrame.store(frame, std::memory_order_relaxed);
        impl_->seekSerial.fetch_add(1, std::memory_order_release);
    }
    impl_->wakeWorker();
    // Waits outside `control`, which the worker needs in plan() before it can decode the block
    // awaited here.
    if (running()) impl_->waitForBlockAt(impl_->startable(impl_->settings, frame), seekWait);
}

void ZOLTAudioFileReader::start() {
    if (impl_->worker.joinable() || !impl_->file) return;
    impl_->stopRequested.store(false, std::memory_order_release);
    // Set before the thread exists; otherwise the wait below could find no worker running and
    // return at once.
    impl_->workerRunning.store(true, std::memory_order_release);
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
    std::int64_t frame;
    {
        std::lock_guard lock(impl_->control);
        // The same choice as in plan(), so the wait is for the block the worker decodes first.
        frame = impl_->seekSerial.load(std::memory_order_acquire) != impl_->appliedSeek.load(std::memory_order_acquire)
                    ? impl_->requestedFrame
                    : impl_->publishedPosition.load(std::memory_order_acquire);
        frame = impl_->startable(impl_->settings, frame);
    }
    impl_->waitForBlockAt(frame, startWait);
}

void ZOLTAudioFileReader::stop() { impl_->stopWorker(); }
bool ZOLTAudioFileReader::running() const { return impl_->workerRunning.load(std::memory_order_acquire); }
void ZOLTAudioFileReader::teardownWorkerThread() { impl_->stopWorker(); }

void ZOLTAudioFileReader::setReverse(bool reverse) {
    std::lock_guard lock(impl_->control);
    if (impl_->settings.reverse == reverse) return;
    impl_->settings.reverse = reverse;
    impl_->publishSettings();
}

bool ZOLTAudioFileReader::reverse() const {
    std::lock_guard lock(impl_->control);
    return impl_->settings.reverse;
}

void ZOLTAudioFileReader::enableLoopingInRange(FrameRange range) {
    std::lock_guard lock(impl_->control);
    impl_->settings.looping = true;
    impl_->settings.loopStart = range.location;
    // The range is stored as given, apart from a negative length, which becomes 0. It is cut to
    // the file only where it is used.
    impl_->settings.loopEnd = range.location + std::max<std::int64_t>(range.length, 0);
    impl_->publishSettings();
}

void ZOLTAudioFileReader::disableLooping() {
    std::lock_guard lock(impl_->control);
    if (!impl_->settings.looping) return;
    impl_->settings.looping = false;
    impl_->publishSettings();
}

bool ZOLTAudioFileReader::isLooping() const {
    // What plays: a range that keeps no frame of the file (a stopped
    // controller hands over {0, 0}) loops nothing.
    std::lock_guard lock(impl_->control);
    return Impl::cutToFile(impl_->settings, impl_->totalFrames.load(std::memory_order_relaxed)).looping;
}

FrameRange ZOLTAudioFileReader::loopRange() const {
    std::lock_guard lock(impl_->control);
    // disableLooping() clears just the flag, so the last range can still be read after looping
    // ends.
    return {impl_->settings.loopStart, impl_->settings.loopEnd - impl_->settings.loopStart};
}

void ZOLTAudioFileReader::setWaitsForAudio(bool waits) {
    std::lock_guard lock(impl_->control);
    impl_->waitsForAudio = waits;
    impl_->sharedWaitsForAudio.store(waits, std::memory_order_release);
}

std::uint32_t ZOLTAudioFileReader::bufferCount() const { return impl_->bufferCount; }
std::uint32_t ZOLTAudioFileReader::framesPerBuffer() const { return impl_->framesPerBuffer; }

void ZOLTAudioFileReader::copyInto(AudioBufferList& bufferList, std::uint32_t& frameCount, PlayedSegments* segments) {
    // With too few buffers nothing is copied and the position stays, and a waiting seek is left
    // for the next copy.
    if (bufferList.buffers.size() < impl_->channels) {
        frameCount = 0;
        return;
    }
    impl_->copy(bufferList, frameCount, segments);
}

std::int64_t ZOLTAudioFileReader::currentFrame() const {
    // Between a seek and the next copy the answer is the seek's target, not the position that was
    // left.
    if (impl_->seekSerial.load(std::memory_order_acquire) != impl_->appliedSeek.load(std::memory_order_acquire)) {
        return impl_->seekFrame.load(std::memory_order_relaxed);
    }
    return impl_->publishedPosition.load(std::memory_order_acquire);
}

bool ZOLTAudioFileReader::reachedEndOfStream() const {
    // A flag raised before the pending seek says nothing about where play continues.
    if (impl_->seekSerial.load(std::memory_order_acquire) != impl_->appliedSeek.load(std::memory_order_acquire)) return false;
    return impl_->endOfStream.load(std::memory_order_acquire);
}

std::optional<Platform::Error> ZOLTAudioFileReader::readError() const {
    std::lock_guard lock(impl_->errorMutex);
    return impl_->lastError;
}

}  // namespace ZOLTAudio
