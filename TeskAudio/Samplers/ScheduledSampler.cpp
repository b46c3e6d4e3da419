/*
 * Keeps events sorted by offset and cuts each render into blocks at those offsets, so a subclass
 * sees perform only between stretches of sound. With 128 frames and events at 0, 50 and 200,
 * render performs the first, plays 50 frames, performs the second, plays 78, and leaves the third
 * at offset 72.
 */
#include "TeskAudio/Samplers/ScheduledSampler.h"

#include <algorithm>
#include <cmath>

namespace TeskAudio {

void ScheduledSampler::insert(const Event& event) {
    if (eventCount_ == events_.size()) return;
    // After every event at the same offset: events keep the order they came in.
    std::uint32_t at = eventCount_;
    while (at > 0 && events_[at - 1].offset > event.offset) {
        events_[at] = events_[at - 1];
        --at;
    }
    events_[at] = event;
    ++eventCount_;
}

std::uint32_t ScheduledSampler::startNote(float pitch, std::uint8_t velocity, std::uint8_t group, std::uint32_t offset,
                                          std::uint32_t instanceId) {
    const auto key = std::uint8_t(std::clamp(std::lround(pitch), 0L, 127L));
    // The group gets the same mask as in stopNote, so 17 becomes 1 in both and they still match.
    insert({offset, true, key, std::min<std::uint8_t>(velocity, 127), std::uint8_t(group & 15), instanceId});
    return instanceId;
}

void ScheduledSampler::stopNote(std::uint8_t group, std::uint32_t instanceId, std::uint32_t offset) {
    insert({offset, false, 0, 0, std::uint8_t(group & 15), instanceId});
}

void ScheduledSampler::render(float* left, float* right, std::uint32_t frames) {
    std::uint32_t done = 0;
    std::uint32_t taken = 0;
    while (taken < eventCount_ && events_[taken].offset < frames) {
        const Event& event = events_[taken++];
        if (event.offset > done) {
            renderBlock(left + done, right + done, event.offset - done);
            done = event.offset;
        }
        perform(event);
    }
    if (done < frames) renderBlock(left + done, right + done, frames - done);
    // The rest wait, their offsets now counted from the next render.
    for (std::uint32_t i = taken; i < eventCount_; ++i) {
        events_[i - taken] = events_[i];
        // Cannot go below 0: the sorted order means that what is left has an offset of at least
        // frames.
        events_[i - taken].offset -= frames;
    }
    eventCount_ -= taken;
}

void ScheduledSampler::allNotesOff() {
    eventCount_ = 0;
    silence();
}

}  // namespace TeskAudio
