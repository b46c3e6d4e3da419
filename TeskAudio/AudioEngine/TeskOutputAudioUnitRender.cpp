// The render path of TeskOutputAudioUnit: runs in the device callback (or on
// the offline renderer's thread), once per buffer of N output frames. Nothing
// here allocates, locks, waits or logs.
//
// One buffer:
//  1. take the owner's requests (a new position resets the stretcher, the
//     tracker and the samplers; a start also the isolation effect);
//  2. place the call-and-response steps of this buffer;
//  3. the music: the stretcher pulls song frames from the queue (or the
//     count-in's silence), the isolation effect follows, the tracker consumes
//     the song frames these N output frames used and reports them in play
//     order;
//  4. the events: every note and click whose song frame was consumed goes to
//     its sampler at the output frame where it is heard (its consumption
//     frame plus the isolation latency), so loops, reverse play and the
//     count-in keep notes and clicks on their audio;
//  5. the samplers render, the mixer sums the three inputs;
//  6. the positions heard now are published for the owner.
//
// The stretcher's own delay sits in the tracker: after a reset the tracker
// stands at the start frame for as many song frames as the stretcher holds
// back, so that what it consumes is what the stretcher gives out.

#include <algorithm>
#include <cmath>

#include "TeskAudio/AudioEngine/internal/OutputAudioUnitImpl.h"

namespace TeskAudio {

namespace {

std::uint32_t low32(std::uint64_t value) {
    return std::uint32_t(value & 0xffffffffu);
}

// Frames of channels beyond the second read from the queue at a time.
constexpr std::int64_t kExtraChannelChunk = 8192;

}  // namespace

std::int64_t TeskOutputAudioUnit::Impl::diracCallback(float* const* channels, std::int64_t frames, void* userData) {
    return static_cast<Impl*>(userData)->pull(channels, frames);
}

// The stretcher's input: first what is left of the count-in (silence), then
// the queue in play order; what the queue cannot give (the end, audio not
// decoded yet) is silence standing at the queue's position.
std::int64_t TeskOutputAudioUnit::Impl::pull(float* const* channels, std::int64_t frames) {
    std::int64_t done = 0;
    if (r.countInFeed < r.countInEnd) {
        const std::int64_t k = std::min(frames, r.countInEnd - r.countInFeed);
        for (std::uint32_t c = 0; c < musicChannels; ++c) std::fill_n(channels[c], k, 0.0f);
        tracker->pushRange(r.countInFeed, r.countInFeed + k);
        r.countInFeed += k;
        done = k;
    }
    while (done < frames) {
        const std::int64_t remaining = frames - done;
        if (!queue || r.done) {
            for (std::uint32_t c = 0; c < musicChannels; ++c) std::fill_n(channels[c] + done, remaining, 0.0f);
            tracker->pushHold(r.done ? r.endFrame : r.lastQueueFrame, remaining);
            break;
        }
        const std::int64_t asked = songChannels > 2 ? std::min(remaining, kExtraChannelChunk) : remaining;
        for (std::uint32_t c = 0; c < songChannels; ++c) {
            float* into = c < musicChannels ? channels[c] + done : r.extraChannels[c - musicChannels].data();
            r.pullList.buffers[c].data = into;
            r.pullList.buffers[c].dataByteSize = std::uint32_t(asked) * std::uint32_t(sizeof(float));
        }
        std::uint32_t got = std::uint32_t(asked);
        queue->copyInto(r.pullList, got, &r.pulled);
        for (std::uint32_t s = 0; s < r.pulled.count; ++s) tracker->pushSegment(r.pulled.items[s]);
        done += got;
        r.lastQueueFrame = queue->currentFrame();
        if (queue->reachedEndOfStream()) {
            r.done = true;
            r.endFrame = r.lastQueueFrame;
            continue;
        }
        // Fewer frames without a full segment list: not decoded yet.
        if (got < asked && (!r.pulled.full() || got == 0)) {
            for (std::uint32_t c = 0; c < musicChannels; ++c) std::fill_n(channels[c] + done, frames - done, 0.0f);
            tracker->pushHold(r.lastQueueFrame, frames - done);
            break;
        }
    }
    return frames;
}

void TeskOutputAudioUnit::Impl::takeRequests() {
    const std::uint64_t serial = requestSerial.load(std::memory_order_acquire);
    if (serial == r.serial) return;
    r.serial = serial;
    const std::int64_t frame = requestedFrame.load(std::memory_order_relaxed);
    if (fullResetRequested.exchange(false, std::memory_order_acq_rel)) isolator->reset();

    const double rate = this->rate.load(std::memory_order_relaxed);
    stretcher->setTimeFactor(1.0 / rate);
    stretcher->setPitchFactor(pitchFactor.load(std::memory_order_relaxed));
    stretcher->resetNow();
    stretcherLatency.store(stretcher->latency(), std::memory_order_relaxed);

    // A count-in plays the song's frames before the position silently.
    const std::uint64_t state = prerollState.load(std::memory_order_acquire);
    const std::int64_t countInStart = prerollSampleStart.load(std::memory_order_relaxed);
    const std::int64_t countInEnd = prerollLoopStart.load(std::memory_order_relaxed);
    r.prerollGeneration = state >> 1;
    r.countInThisRun = (state & 1u) && countInStart < countInEnd;
    r.countInPending = r.countInThisRun;
    r.countInFeed = r.countInThisRun ? countInStart : 0;
    r.countInEnd = r.countInThisRun ? countInEnd : 0;
    r.countInUnconsumed = r.countInEnd - r.countInFeed;
    r.startFrame = r.countInThisRun ? countInStart : frame;
    // Without a count-in the flag has nothing to wait for.
    if ((state & 1u) && !r.countInThisRun) {
        std::uint64_t expected = state;
        prerollState.compare_exchange_strong(expected, state & ~std::uint64_t(1), std::memory_order_acq_rel);
    }

    tracker->reset(r.startFrame);
    r.startHold = std::llround(double(stretcher->latency()) * rate);
    r.consumedBefore = 0;
    tracker->pushHold(r.startFrame, r.startHold);
    if (metronome) metronome->allNotesOff();
    if (noteEntries) noteEntries->allNotesOff();
    r.active.fill(ActiveNote{});

    r.outputFrames = 0;
    r.historyCount = 0;
    r.historyHead = 0;
    r.done = false;
    r.endConsumed = false;
    r.endTold = false;
    r.lastQueueFrame = frame;
    r.haveLast = false;
    trackedFrame.store(r.startFrame, std::memory_order_relaxed);
    heardFrame.store(r.startFrame, std::memory_order_relaxed);
    takenSerial.store(serial, std::memory_order_release);
}

void TeskOutputAudioUnit::Impl::OAUFXProc(std::uint32_t frames) {
    float* music[2] = {r.music[0].data(), r.music[1].data()};
    stretcher->process(music, frames);
    MirethProcess(isolator.get(), music, std::int32_t(frames), music, std::int32_t(frames));
    outputSamplesProduced.fetch_add(frames, std::memory_order_relaxed);
    musicAutomation.apply(music, musicChannels, frames);
}

std::uint32_t TeskOutputAudioUnit::Impl::framesUntil(std::int64_t sourceOffset, double fraction, double rate) {
    // The first output frame of this buffer whose song frame reaches the offset.
    const double at = std::ceil((double(sourceOffset) - fraction) / rate);
    return std::uint32_t(std::max(0.0, at));
}

std::uint32_t TeskOutputAudioUnit::Impl::eventOffset(std::int64_t sourceOffset, double fraction, double rate) const {
    return framesUntil(sourceOffset, fraction, rate) + std::uint32_t(isolationLatency);
}

void TeskOutputAudioUnit::Impl::releaseActiveNotes(std::uint32_t offset) {
    if (!noteEntries) return;
    for (ActiveNote& note : r.active) {
        if (!note.inUse) continue;
        noteEntries->stopNote(note.entry.channel, note.instanceId, offset);
        note.inUse = false;
    }
}

// Clicks of a forward or reversed stretch; only the first `allowedCount` frames
// may start one (the rest lie past a count-in whose metronome falls silent);
// the first `countInCount` frames are the count-in's.
void TeskOutputAudioUnit::Impl::ScheduleBeatEntriesInAudioFileRange(const ZOLTAudio::PlayedSegment& piece,
                                                                    std::int64_t sourceOffset,
                                                                    std::int64_t allowedCount,
                                                                    std::int64_t countInCount, double fraction,
                                                                    double rate) {
    if (!metronome) return;
    const bool forward = piece.step > 0;
    // The song frames of the stretch as an ascending range.
    const std::int64_t low = forward ? piece.start : piece.start - piece.count + 1;
    auto offsetOf = [&](std::int64_t location) {
        return eventOffset(sourceOffset + (forward ? location - piece.start : piece.start - location), fraction, rate);
    };
    // The stretcher sounds an attack a little later at some speeds, by where
    // its frame falls among the stretcher's windows: the click follows. A
    // count-in's clicks have no music to follow and keep its mean.
    auto attackDelay = [&](std::int64_t location) {
        const std::int64_t within = forward ? location - piece.start : piece.start - location;
        if (within < countInCount) return std::uint32_t(stretcher->meanAttackDelay());
        return std::uint32_t(stretcher->attackDelay(r.consumedBefore + sourceOffset + within - r.startHold));
    };
    if (allowedCount > 0) {
        const std::int64_t allowedLow = forward ? low : piece.start - allowedCount + 1;
        std::uint64_t count = maximumPlaybackEntriesPerRead;
        TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage, allowedLow, allowedCount, &count, r.entries);
        for (std::uint64_t i = 0; i < count; ++i) {
            const PlaybackEntry& click = r.entries[i];
            metronome->startNote(float(click.note), click.velocity, click.channel,
                                 offsetOf(click.location) + attackDelay(click.location), low32(click.eventId));
        }
    }
    if (!forward) return;
    std::uint64_t count = maximumPlaybackEntriesPerRead;
    TeskNoteEntryPlaybackStorageGetBeatEntriesEndingInRange(storage, low, piece.count, &count, r.entries);
    for (std::uint64_t i = 0; i < count; ++i) {
        const PlaybackEntry& click = r.entries[i];
        metronome->stopNote(click.channel, low32(click.eventId),
                            offsetOf(click.location + std::int64_t(click.length)) + attackDelay(click.location));
    }
}

// Notes of a forward stretch, past its first `skip` frames (the count-in's).
void TeskOutputAudioUnit::Impl::ScheduleNoteEntriesInAudioFileRange(const ZOLTAudio::PlayedSegment& piece,
                                                                    std::int64_t sourceOffset, std::int64_t skip,
                                                                    double fraction, double rate) {
    if (!noteEntries || skip >= piece.count) return;
    const std::int64_t from = piece.start + skip;
    const std::int64_t length = piece.count - skip;
    const std::int64_t end = piece.start + piece.count;
    auto offsetOf = [&](std::int64_t location) {
        return eventOffset(sourceOffset + (location - piece.start), fraction, rate);
    };

    std::uint64_t count = maximumPlaybackEntriesPerRead;
    TeskNoteEntryPlaybackStorageGetNoteEntriesEndingInRange(storage, from, length, &count, r.entries);
    for (std::uint64_t i = 0; i < count; ++i) {
        const PlaybackEntry& note = r.entries[i];
        std::uint32_t instance = low32(note.eventId);
        // A note that never started here (the position moved into it) stops
        // nothing; the sampler ignores an instance it does not hold.
        TeskNoteEntryPlaybackStoragePopInstanceForId(note.eventId, &instance, r.active.data(), activeNoteTableSize);
        noteEntries->stopNote(note.channel, instance, offsetOf(note.location + std::int64_t(note.length)));
    }

    const std::int64_t transposition = noteTransposition.load(std::memory_order_relaxed);
    count = maximumPlaybackEntriesPerRead;
    TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(storage, from, length, &count, r.entries);
    for (std::uint64_t i = 0; i < count; ++i) {
        const PlaybackEntry& note = r.entries[i];
        const std::int64_t key = std::int64_t(note.note) + transposition;
        if (key < 0 || key > 127) continue;  // no such key to sound it on
        const std::uint32_t instance = noteEntries->startNote(float(key), note.velocity, note.channel,
                                                              offsetOf(note.location), low32(note.eventId));
        const std::int64_t noteEnd = note.location + std::int64_t(note.length);
        if (noteEnd < end) {
            noteEntries->stopNote(note.channel, instance, offsetOf(noteEnd));
        } else if (!TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(instance, r.active.data(), activeNoteTableSize,
                                                                       note)) {
            // A full table: the note cannot be told apart later; it ends with its sound.
        }
    }
}

void TeskOutputAudioUnit::Impl::handleConsumed(double fraction, double rate) {
    const bool clicksOn = metronomeEnabled.load(std::memory_order_relaxed);
    const bool muteAfterCountIn = r.countInThisRun && countInMute.load(std::memory_order_relaxed);
    std::int64_t offset = 0;  // song frames consumed before the stretch
    for (std::uint32_t i = 0; i < r.consumed.count; ++i) {
        const ZOLTAudio::PlayedSegment& piece = r.consumed.items[i];
        if (r.haveLast && piece.start != r.lastEnd) releaseActiveNotes(eventOffset(offset, fraction, rate));
        r.haveLast = true;
        r.lastEnd = piece.end();

        if (piece.step == 0) {
            // Silence standing at a frame: the stretcher's start, an underrun, or the end.
            if (r.done && !r.endConsumed && piece.start == r.endFrame) {
                r.endConsumed = true;
                r.endConsumedAt = r.outputFrames + framesUntil(offset, fraction, rate);
            }
            offset += piece.count;
            continue;
        }
        const std::int64_t countIn = std::min(r.countInUnconsumed, piece.count);
        r.countInUnconsumed -= countIn;
        if (clicksOn)
            ScheduleBeatEntriesInAudioFileRange(piece, offset, muteAfterCountIn ? countIn : piece.count, countIn, fraction,
                                                rate);
        if (piece.step > 0) ScheduleNoteEntriesInAudioFileRange(piece, offset, countIn, fraction, rate);
        offset += piece.count;
    }

    // The count-in's last frame has gone into the stretcher (it comes out a
    // stretcher's delay later): its flag goes down, unless the owner raised it
    // again since. Whoever waits from now for the processing latency hears
    // the music begin.
    const std::int64_t inStretcher = std::llround(double(stretcherLatency.load(std::memory_order_relaxed)) * rate);
    if (r.countInPending && r.countInUnconsumed <= inStretcher) {
        r.countInPending = false;
        std::uint64_t expected = (r.prerollGeneration << 1) | 1u;
        prerollState.compare_exchange_strong(expected, r.prerollGeneration << 1, std::memory_order_acq_rel);
    }
}

void TeskOutputAudioUnit::Impl::record(std::uint32_t frames, double rate, double fraction) {
    HistoryRecord& entry = r.history[r.historyHead];
    entry.outputStart = r.outputFrames;
    entry.frames = frames;
    entry.rate = rate;
    entry.fraction = fraction;
    entry.pieceCount = std::min(r.consumed.count, HistoryRecord::maximumPieces);
    for (std::uint32_t i = 0; i < entry.pieceCount; ++i) entry.pieces[i] = r.consumed.items[i];
    r.historyHead = (r.historyHead + 1) % historySize;
    r.historyCount = std::min(r.historyCount + 1, historySize);
}

// The song frame consumed at output frame `outputIndex` since the reset.
std::int64_t TeskOutputAudioUnit::Impl::positionAt(std::int64_t outputIndex) const {
    if (outputIndex < 0 || r.historyCount == 0) return r.startFrame;
    const HistoryRecord* found = nullptr;
    for (std::uint32_t k = 1; k <= r.historyCount; ++k) {
        const HistoryRecord& entry = r.history[(r.historyHead + historySize - k) % historySize];
        found = &entry;
        if (std::int64_t(entry.outputStart) <= outputIndex) break;
    }
    const HistoryRecord& entry = *found;
    const std::int64_t within =
        std::clamp<std::int64_t>(outputIndex - std::int64_t(entry.outputStart), 0, entry.frames);
    std::int64_t o = std::int64_t(std::floor(double(within) * entry.rate + entry.fraction));
    if (entry.pieceCount == 0) return r.startFrame;
    for (std::uint32_t i = 0; i < entry.pieceCount; ++i) {
        const ZOLTAudio::PlayedSegment& piece = entry.pieces[i];
        if (o < piece.count) return piece.start + o * piece.step;
        o -= piece.count;
    }
    return entry.pieces[entry.pieceCount - 1].end();
}

void TeskOutputAudioUnit::Impl::publishPositions() {
    const std::int64_t now = std::int64_t(r.outputFrames);
    trackedFrame.store(positionAt(now - isolationLatency), std::memory_order_relaxed);
    heardFrame.store(positionAt(now - isolationLatency - hardwareLatency.load(std::memory_order_relaxed)),
                     std::memory_order_relaxed);
}

void TeskOutputAudioUnit::Impl::mix(float* left, float* right, std::uint32_t frames) {
    float target[4];
    float step[4];
    for (std::uint32_t bus = 0; bus < 4; ++bus) {
        target[bus] = levels[bus].load(std::memory_order_relaxed);
        step[bus] = (target[bus] - r.appliedLevels[bus]) / float(frames);
    }
    const float* musicLeft = r.music[0].data();
    const float* musicRight = r.music[musicChannels > 1 ? 1 : 0].data();
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float k = float(i + 1);
        const float music = r.appliedLevels[kMusicPlaybackMixerChannel] + k * step[kMusicPlaybackMixerChannel];
        const float clicks = r.appliedLevels[kMetronomeMixerChannel] + k * step[kMetronomeMixerChannel];
        const float notes = r.appliedLevels[kNoteEntryPlaybackMixerChannel] + k * step[kNoteEntryPlaybackMixerChannel];
        left[i] = musicLeft[i] * music + r.clicks[0][i] * clicks + r.notes[0][i] * notes;
        right[i] = musicRight[i] * music + r.clicks[1][i] * clicks + r.notes[1][i] * notes;
    }
    for (std::uint32_t bus = 0; bus < 4; ++bus) r.appliedLevels[bus] = target[bus];
}

// After the note sampler has rendered: the notes' call-and-response gain.
void TeskOutputAudioUnit::Impl::OAUNoteEntryRenderNotify(float* const* notes, std::uint32_t frames) {
    noteEntryAutomation.apply(notes, 2, frames);
}

void TeskOutputAudioUnit::Impl::render(float* left, float* right, std::uint32_t frames) {
    if (frames == 0) return;
    takeRequests();
    const double rate = this->rate.load(std::memory_order_relaxed);
    stretcher->setTimeFactor(1.0 / rate);
    stretcher->setPitchFactor(pitchFactor.load(std::memory_order_relaxed));
    const SlowedAudioRangeMapping mapping{rate};

    // The call-and-response steps of this buffer, from where its music starts.
    const std::int64_t bufferStart = mapping.snapped(tracker->currentSourceFrame());
    musicAutomation.scheduleForBuffer(mapping, bufferStart, frames, std::uint64_t(isolationLatency));
    noteEntryAutomation.scheduleForBuffer(mapping, bufferStart, frames, std::uint64_t(isolationLatency));

    OAUFXProc(frames);
    stretcherLatency.store(stretcher->latency(), std::memory_order_relaxed);
    const double fraction = tracker->fraction();
    tracker->consumeOutputFrames(frames, rate, &r.consumed);
    handleConsumed(fraction, rate);
    for (std::uint32_t i = 0; i < r.consumed.count; ++i) r.consumedBefore += r.consumed.items[i].count;
    record(frames, rate, fraction);

    float* clicks[2] = {r.clicks[0].data(), r.clicks[1].data()};
    float* notes[2] = {r.notes[0].data(), r.notes[1].data()};
    if (metronome) {
        metronome->render(clicks[0], clicks[1], frames);
    } else {
        std::fill_n(clicks[0], frames, 0.0f);
        std::fill_n(clicks[1], frames, 0.0f);
    }
    if (noteEntries) {
        noteEntries->render(notes[0], notes[1], frames);
    } else {
        std::fill_n(notes[0], frames, 0.0f);
        std::fill_n(notes[1], frames, 0.0f);
    }
    OAUNoteEntryRenderNotify(notes, frames);
    mix(left, right, frames);

    r.outputFrames += frames;
    publishPositions();
    // The end is told once it has been heard leaving the unit.
    if (r.endConsumed && !r.endTold && r.outputFrames >= r.endConsumedAt + std::uint64_t(isolationLatency)) {
        r.endTold = true;
        endSerial.store(r.serial, std::memory_order_release);
        if (auto* notification = endOfStreamNotification.load(std::memory_order_acquire)) {
            ZOLTAudio::ZAudioNotificationQueueWorkerAddNotification(worker, notification);
        }
    }
}

}  // namespace TeskAudio
