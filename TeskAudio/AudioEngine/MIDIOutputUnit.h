#pragma once

// Notes sounded at once when the user enters or auditions a note or a chord,
// whether or not the song plays: a sampler with the "Guitar" preset, a peak
// limiter and a mixer on the process's audio output. Single notes end the one
// before; strummed chords follow each other at 10 ms.
//
// Threads: every member on the main thread (delayed note-offs run on the
// scheduler's executor, the main queue); the chain renders in the device
// callback, fed through a lock-free inbox.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Clock.h"
#include "TeskAudio/AudioEngine/PeakLimiter.h"
#include "TeskAudio/Samplers/NoteSampler.h"
#include "TeskAudio/Samplers/NoteSamplerInbox.h"
#include "ZOLTAudio/AudioOutput.h"
#include "ZOLTMusic/ZPitch.h"

namespace TeskAudio {

// What the views call to sound notes.
class ZMIDIOutput {
public:
    virtual ~ZMIDIOutput() = default;
    // Ends the last strum's notes and strums these, 10 ms apart.
    virtual void strumNotes(std::span<const ZPitch> pitches) = 0;
    // Ends the last single note and starts this one.
    virtual void playNote(const ZPitch& pitch) = 0;
    // As playNote, and ends it `seconds` later. A duration that is not a number,
    // is negative or does not fit in nanoseconds is refused: false, nothing sounds.
    virtual bool playNote(const ZPitch& pitch, double seconds) = 0;
    virtual double playbackLevel() const = 0;
    virtual void setPlaybackLevel(double level) = 0;
};

// The high four bits of a channel-voice status byte; the byte sent is the
// value × 16 (channel 1).
enum class MIDIMessage : std::uint32_t {
    noteOff = 8,
    noteOn = 9,
};

class MIDIOutputUnit final : public ZMIDIOutput, public std::enable_shared_from_this<MIDIOutputUnit> {
public:
    // The chain runs at the output's rate, so that no rate conversion runs
    // beside it for as long as the song is open; strums step 10 ms.
    static constexpr double kStrumStepSeconds = 0.01;
    static constexpr std::uint8_t kVelocity = 127;

    struct Options {
        // Where the notes play; null: the process's output.
        std::shared_ptr<ZOLTAudio::AudioOutput> output;
        // The instrument; null: the "Guitar" preset.
        std::unique_ptr<NoteSampler> sampler;
        // Where delayed note-offs wait; none: the live clock and the main queue.
        std::optional<Platform::Scheduler> scheduler;
    };

    // Not started. Without an instrument (no preset, no SoundFont; logged) the
    // unit is made all the same and stays silent.
    static std::shared_ptr<MIDIOutputUnit> create(Options options);
    static std::shared_ptr<MIDIOutputUnit> create() { return create(Options{}); }
    // Stops the chain.
    ~MIDIOutputUnit() override;
    MIDIOutputUnit(const MIDIOutputUnit&) = delete;
    MIDIOutputUnit& operator=(const MIDIOutputUnit&) = delete;

    // Starting a running unit or stopping a stopped one does nothing.
    void start();
    void stop();
    bool isRunning() const;
    // Frames from a note event to its sound leaving the chain (the limiter's look-ahead).
    std::uint32_t latency() const;
    // The chain's rate (the output's) and the frames between a strum's notes.
    double sampleRate() const { return sampleRate_; }
    std::uint32_t strumStepFrames() const { return strumStepFrames_; }

    void strumNotes(std::span<const ZPitch> pitches) override;
    void playNote(const ZPitch& pitch) override;
    bool playNote(const ZPitch& pitch, double seconds) override;
    // The mixer's output gain; set through a 32-bit float. A value that is not a
    // number is ignored, a negative one counts as 0.
    double playbackLevel() const override;
    void setPlaybackLevel(double level) override;

    const std::optional<ZPitch>& lastPlayed() const { return lastPlayed_; }
    const std::vector<ZPitch>& lastStrummed() const { return lastStrummed_; }

    // Sends a note message to the sampler at `offset` frames into its next
    // render; false when the message could not be queued.
    bool send(MIDIMessage message, const ZPitch& pitch, std::uint8_t velocity, std::uint32_t offset);

    struct Chain;

private:
    MIDIOutputUnit(Options options);

    std::shared_ptr<ZOLTAudio::AudioOutput> output_;
    Platform::Scheduler scheduler_;
    double sampleRate_;
    std::uint32_t strumStepFrames_;
    std::shared_ptr<Chain> chain_;
    std::unique_ptr<ZOLTAudio::AudioOutputConnection> connection_;
    std::optional<ZPitch> lastPlayed_;
    std::vector<ZPitch> lastStrummed_;
    std::vector<Platform::Timer> pendingNoteOffs_;
};

}  // namespace TeskAudio
