/*
 * Plays single notes and strums through a sampler, a limiter and a level control. The owner's
 * calls post note messages to an inbox, which renders them when the output pulls the chain. The
 * chain is made once and reused by each connection, so stopping and starting keep its instrument
 * and level. Without an instrument the unit still runs, but gives out zeros and refuses messages.
 */
#include "TeskAudio/AudioEngine/MIDIOutputUnit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "Platform/Log.h"

namespace TeskAudio {

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "MIDIOutputUnit");
    return logger;
}

}  // namespace

// Sampler, limiter, mixer: what the device pulls.
struct MIDIOutputUnit::Chain final : ZOLTAudio::AudioOutputSource {
    // The inbox is built on the sampler, so `sampler` must stay declared before it: it is then
    // made first and destroyed last.
    Chain(std::unique_ptr<NoteSampler> instrument, double rate)
        : sampler(std::move(instrument)),
          inbox(sampler ? std::make_unique<NoteSamplerInbox>(*sampler) : nullptr),
          limiter(2, rate) {}

    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        if (!inbox) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
            return;
        }
        inbox->render(left, right, frames);
        float* channels[2] = {left, right};
        limiter.process(channels, 2, frames);
        const float target = level.load(std::memory_order_relaxed);
        const float step = (target - applied) / float(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // The level moves evenly across the block and reaches the target on its last sample,
            // which avoids a click. From 1.0 to 0.5 in 4 frames the gains are 0.875, 0.75, 0.625
            // and 0.5.
            const float gain = applied + step * float(i + 1);
            left[i] *= gain;
            right[i] *= gain;
        }
        applied = target;
    }

    std::unique_ptr<NoteSampler> sampler;
    std::unique_ptr<NoteSamplerInbox> inbox;
    PeakLimiter limiter;
    // Written by the owner and read by the render side; relaxed order is enough, as no other data
    // depends on it.
    std::atomic<float> level{1.0f};
    float applied = 1.0f;  // render side
};

std::shared_ptr<MIDIOutputUnit> MIDIOutputUnit::create(Options options) {
    // The unit must be owned by a shared_ptr, because timed notes call weak_from_this().
    return std::shared_ptr<MIDIOutputUnit>(new MIDIOutputUnit(std::move(options)));
}

// The members build on one another: the rate comes from the output and the strum step from the
// rate. An output that reports no positive rate gets 44100.
MIDIOutputUnit::MIDIOutputUnit(Options options)
    : output_(options.output ? std::move(options.output) : ZOLTAudio::AudioOutput::shared()),
      scheduler_(options.scheduler ? *options.scheduler : Platform::Scheduler::main()),
      sampleRate_(output_->sampleRate() > 0 ? output_->sampleRate() : 44100.0),
      strumStepFrames_(std::uint32_t(std::lround(sampleRate_ * kStrumStepSeconds))) {
    std::unique_ptr<NoteSampler> instrument = std::move(options.sampler);
    if (!instrument) {
        auto preset = SamplerPreset::named("Guitar");
        auto sampler = preset ? makeFluidSynthSampler(*preset, sampleRate_)
                              : Platform::Result<std::unique_ptr<NoteSampler>>(preset.error());
        if (sampler) {
            instrument = std::move(*sampler);
        } else {
            // A missing preset or sampler is logged but does not stop construction; the null
            // instrument leaves the chain without an inbox.
            log().error("The note output stays silent: {}", sampler.error().localizedDescription);
        }
    }
    chain_ = std::make_shared<Chain>(std::move(instrument), sampleRate_);
}

MIDIOutputUnit::~MIDIOutputUnit() {
    stop();
}

void MIDIOutputUnit::start() {
    if (connection_) return;
    connection_ = output_->connect(chain_, sampleRate_);
    // After a failed connect `connection_` is null, so start can be called again.
    if (!connection_) {
        log().error("The note output could not be connected to the audio output.");
        return;
    }
    connection_->start();
}

void MIDIOutputUnit::stop() {
    if (!connection_) return;
    connection_->stop();
    connection_.reset();
}

bool MIDIOutputUnit::isRunning() const {
    return connection_ && connection_->isRunning();
}

std::uint32_t MIDIOutputUnit::latency() const {
    return chain_->limiter.latency();
}

// Returns false without an instrument, otherwise the inbox's answer. The key is both the pitch to
// play and the note's identity, so a note-off needs only an equal key to find its note-on.
bool MIDIOutputUnit::send(MIDIMessage message, const ZPitch& pitch, std::uint8_t velocity, std::uint32_t offset) {
    if (!chain_->inbox) return false;
    // Notes are known by their key, as MIDI knows them.
    const std::uint8_t key = pitch.midiNote();
    switch (message) {
        case MIDIMessage::noteOn:
            return chain_->inbox->startNote(float(key), velocity, 0, offset, key);
        case MIDIMessage::noteOff:
            return chain_->inbox->stopNote(0, key, offset);
    }
    return false;
}

void MIDIOutputUnit::playNote(const ZPitch& pitch) {
    // The note-off goes first; for a repeated pitch the other order would end the new note, as
    // both share one key.
    if (lastPlayed_) send(MIDIMessage::noteOff, *lastPlayed_, kVelocity, 0);
    send(MIDIMessage::noteOn, pitch, kVelocity, 0);
    lastPlayed_ = pitch;
}

bool MIDIOutputUnit::playNote(const ZPitch& pitch, double seconds) {
    // The delay is counted in nanoseconds in 64 bits, so about 9.2 billion seconds is the limit;
    // converting a larger value, or NaN, would be undefined.
    constexpr double maximumSeconds = double(std::numeric_limits<std::int64_t>::max()) / 1e9;
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= maximumSeconds) {
        log().error("A note of {} seconds was not played.", seconds);
        return false;
    }
    playNote(pitch);
    // Timers that are no longer active are cleared here, so the list does not grow with every note
    // played.
    std::erase_if(pendingNoteOffs_, [](const Platform::Timer& timer) { return !timer.isActive(); });
    const auto delay = std::chrono::nanoseconds(std::int64_t(seconds * 1e9));
    // The timer gets a weak reference, so a waiting note-off does not keep the unit alive.
    pendingNoteOffs_.push_back(Platform::Timer::after(
        scheduler_, delay, weak_from_this(),
        [pitch](MIDIOutputUnit& unit) { unit.send(MIDIMessage::noteOff, pitch, kVelocity, 0); }));
    return true;
}

void MIDIOutputUnit::strumNotes(std::span<const ZPitch> pitches) {
    // The previous strum ends at offset 0, before any new note is sent. Strummed notes are
    // remembered apart from `lastPlayed_`, so a strum and a single note do not end each other
    // through these lists.
    for (const ZPitch& pitch : lastStrummed_) send(MIDIMessage::noteOff, pitch, kVelocity, 0);
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // With a step of 1000 frames, three pitches sound at 0, 1000 and 2000, in the order given.
        send(MIDIMessage::noteOn, pitches[i], kVelocity, std::uint32_t(i) * strumStepFrames_);
    }
    lastStrummed_.assign(pitches.begin(), pitches.end());
}

double MIDIOutputUnit::playbackLevel() const {
    return chain_->level.load(std::memory_order_relaxed);
}

void MIDIOutputUnit::setPlaybackLevel(double level) {
    // A NaN would spoil the samples and stay in the chain's `applied` gain even after a valid
    // level was set. Negative levels become 0.
    if (std::isnan(level)) return;
    chain_->level.store(std::max(float(level), 0.0f), std::memory_order_relaxed);
}

}  // namespace TeskAudio
