/*
 * Setters edit a staged configuration and publish it whole. For each buffer the render thread
 * first calls scheduleForBuffer, which takes over the newest configuration and decides whether a
 * gain step falls in this buffer or a later one, then apply, which carries out the step, the glide
 * or the steady gain. The two share the gain state, so they must run in that order, once per
 * buffer.
 */
#include "TeskAudio/AudioEngine/LoopVolumeAutomation.h"

#include <algorithm>

namespace TeskAudio {

void LoopVolumeAutomation::publish() {
    config_.writeSlot() = staged_;
    config_.publish();
}

void LoopVolumeAutomation::setLoopRange(std::int64_t location, std::int64_t length) {
    staged_.loopStart = location;
    staged_.loopEnd = location + length;
    publish();
}

void LoopVolumeAutomation::setEnabled(bool enabled) {
    staged_.enabled = enabled;
    publish();
}

void LoopVolumeAutomation::setDuckingVolume(float volume) {
    staged_.duckingVolume = volume;
    publish();
}

void LoopVolumeAutomation::setInverted(bool inverted) {
    staged_.inverted = inverted;
    publish();
}

void LoopVolumeAutomation::scheduleForBuffer(const SlowedAudioRangeMapping& mapping, std::int64_t bufferStart,
                                             std::uint32_t frameCount, std::uint64_t latency) {
    fireOffsetInBuffer_ = -1;
    if (config_.update()) {
        const LoopVolumeConfig previous = renderConfig_;
        renderConfig_ = config_.readSlot();
        // The ducking volume is left out of this comparison, so a change of it alone does not
        // restart the pattern but glides, and only during a quiet pass.
        if (previous.loopStart != renderConfig_.loopStart || previous.loopEnd != renderConfig_.loopEnd ||
            previous.enabled != renderConfig_.enabled || previous.inverted != renderConfig_.inverted) {
            // A waiting step or a running glide belongs to the old settings and must not act on
            // the new ones.
            pendingOffset_ = -1;
            rampRemaining_ = 0;
            isSilent_ = renderConfig_.inverted;
            if (renderConfig_.enabled) {
                // Offset 0 makes apply use the new gain from the buffer's first sample: the
                // ducking volume when inverted, else full level.
                fireOffsetInBuffer_ = 0;
                fireTargetGain_ = renderConfig_.inverted ? renderConfig_.duckingVolume : 1.0f;
                return;
            }
            // Switched off, the music returns to full level at once, without a glide.
            currentGain_ = 1.0f;
        } else if (renderConfig_.enabled && isSilent_) {
            startDuckDezipper(renderConfig_.duckingVolume);
        }
    }
    if (!renderConfig_.enabled || renderConfig_.loopStart >= renderConfig_.loopEnd) return;

    // A step put off by an earlier buffer comes first; until it has fired, no new loop end is
    // looked for.
    if (pendingOffset_ >= 0) {
        if (pendingOffset_ < std::int64_t(frameCount)) {
            fireOffsetInBuffer_ = std::int32_t(pendingOffset_);
            fireTargetGain_ = pendingVolume_;
            pendingOffset_ = -1;
        } else {
            pendingOffset_ -= frameCount;
        }
        return;
    }

    // A loop end just after the buffer's last frame is this buffer's to
    // catch: the next buffer already starts at the loop start.
    std::int64_t d = mapping.outputFrame(renderConfig_.loopEnd) - mapping.outputFrame(bufferStart);
    if (d < 0 || d > std::int64_t(frameCount)) return;
    // The target is picked from the state before the toggle: after a quiet pass comes full level,
    // after a loud one the ducking volume.
    const float target = isSilent_ ? 1.0f : renderConfig_.duckingVolume;
    isSilent_ = !isSilent_;
    d += std::int64_t(latency);
    if (d < std::int64_t(frameCount)) {
        fireOffsetInBuffer_ = std::int32_t(d);
        fireTargetGain_ = target;
    } else {
        // With 512 frames, a loop end at 400 and a latency of 300, the step is due at 700, so it
        // waits with offset 188 and fires there in the next buffer.
        pendingOffset_ = d - frameCount;
        pendingVolume_ = target;
    }
}

void LoopVolumeAutomation::apply(float* const* channels, std::uint32_t channelCount, std::uint32_t frameCount) {
    // A step overrides a running glide. Samples before the offset keep the old gain, those from it
    // on take the target; a gain of exactly 1 skips the multiplication.
    if (fireOffsetInBuffer_ >= 0) {
        const std::uint32_t k = std::min<std::uint32_t>(std::uint32_t(fireOffsetInBuffer_), frameCount);
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            float* samples = channels[c];
            if (k > 0 && currentGain_ != 1.0f) {
                for (std::uint32_t i = 0; i < k; ++i) samples[i] *= currentGain_;
            }
            if (k < frameCount && fireTargetGain_ != 1.0f) {
                for (std::uint32_t i = k; i < frameCount; ++i) samples[i] *= fireTargetGain_;
            }
        }
        currentGain_ = fireTargetGain_;
        rampRemaining_ = 0;
        fireOffsetInBuffer_ = -1;
    } else if (rampRemaining_ > 0) {
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            float* samples = channels[c];
            for (std::uint32_t j = 0; j < frameCount; ++j) {
                // The gain is worked out from the samples remaining, and the counter moves on only
                // after the channel loop, so all channels get the same curve. Gliding from 0.5 to
                // 0.1 over 1000 samples gives a slope of 0.0004: 0.5 at 1000 remaining, 0.3 at
                // 500, and exactly the goal at 0.
                const std::int64_t r = std::int64_t(rampRemaining_) - std::int64_t(j);
                samples[j] *= r > 0 ? rampGoal_ + float(r) * rampSlope_ : rampGoal_;
            }
        }
        rampRemaining_ = std::max<std::int32_t>(0, rampRemaining_ - std::int32_t(frameCount));
        // Keeps the steady gain in line with the glide, so the buffer after its end carries on at
        // the goal.
        currentGain_ = rampGoal_ + float(rampRemaining_) * rampSlope_;
    } else if (currentGain_ != 1.0f) {
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            float* samples = channels[c];
            for (std::uint32_t i = 0; i < frameCount; ++i) samples[i] *= currentGain_;
        }
    }
}

void LoopVolumeAutomation::apply(ZOLTAudio::AudioBufferList& bufferList, std::uint32_t frameCount) {
    // A fixed array on the stack spares the render thread an allocation.
    constexpr std::uint32_t maximumChannels = 16;
    float* channels[maximumChannels];
    const auto count = std::uint32_t(std::min<std::size_t>(bufferList.buffers.size(), maximumChannels));
    for (std::uint32_t c = 0; c < count; ++c) channels[c] = static_cast<float*>(bufferList.buffers[c].data);
    apply(channels, count, frameCount);
}

void LoopVolumeAutomation::startDuckDezipper(float target) {
    // A change during a glide starts from the gain reached so far, so the level does not jump.
    const float now = rampRemaining_ > 0 ? float(rampRemaining_) * rampSlope_ + rampGoal_ : currentGain_;
    // A length of 0 would divide by zero; the target then applies at once.
    if (dezipperSamples_ != 0) {
        rampGoal_ = target;
        rampSlope_ = (now - target) / float(dezipperSamples_);
    } else {
        currentGain_ = target;
    }
    rampRemaining_ = std::int32_t(dezipperSamples_);
}

}  // namespace TeskAudio
