#pragma once

#include <cstdint>

#include "TeskAudio/AudioEngine/TripleBuffer.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"

namespace TeskAudio {

// How song frames map to output frames while the music is slowed or sped up.
struct SlowedAudioRangeMapping {
    double rate = 1.0;  // song frames per output frame (0.5 at half speed)

    // The output frame of a song frame, truncated toward zero.
    std::int64_t outputFrame(std::int64_t sourceFrame) const { return std::int64_t(double(sourceFrame) * (1.0 / rate)); }
    // A song frame snapped to the output-frame grid.
    std::int64_t snapped(std::int64_t sourceFrame) const { return std::int64_t(double(outputFrame(sourceFrame)) * rate); }
};

struct LoopVolumeConfig {
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;  // first frame after the loop
    float duckingVolume = 0;   // gain of the quiet pass
    bool enabled = false;
    bool inverted = false;     // start quiet instead of loud

    friend bool operator==(const LoopVolumeConfig&, const LoopVolumeConfig&) = default;
};

// Call-and-response over a loop: each time playback passes the loop end the
// gain toggles between full level and the ducking volume, so that one pass is
// loud and the next quiet. The step falls on the exact output frame where
// the loop end plays (moved by the latency of what follows); a change of the
// ducking volume while quiet glides over the de-zipper length instead.
//
// Threads: the setters on the owning thread (the main thread); they edit a
// staged configuration and publish it through a triple buffer. Everything
// that touches the gain, scheduleForBuffer and apply, runs on the render
// thread, which also applies what an "enabled" change does to the gain.
class LoopVolumeAutomation {
public:
    // Owner side; each publishes the staged configuration.
    void setLoopRange(std::int64_t location, std::int64_t length);
    void setEnabled(bool enabled);
    void setDuckingVolume(float volume);
    void setInverted(bool inverted);
    const LoopVolumeConfig& staged() const { return staged_; }

    // Ramp length of a ducking change; set before rendering begins (the
    // output unit uses 25 ms).
    void setDezipperSamples(std::uint32_t samples) { dezipperSamples_ = samples; }
    std::uint32_t dezipperSamples() const { return dezipperSamples_; }

    // Render thread, before the buffer renders: takes over a new
    // configuration and places this buffer's step. `bufferStart` is the song
    // frame the buffer's music starts at, `latency` the output frames of
    // processing after the automation.
    void scheduleForBuffer(const SlowedAudioRangeMapping& mapping, std::int64_t bufferStart, std::uint32_t frameCount,
                           std::uint64_t latency);
    // Render thread: multiplies the buffer by the gain, in place.
    void apply(float* const* channels, std::uint32_t channelCount, std::uint32_t frameCount);
    void apply(ZOLTAudio::AudioBufferList& bufferList, std::uint32_t frameCount);

    // Render thread: the configuration in force, and the gain state.
    const LoopVolumeConfig& renderConfig() const { return renderConfig_; }
    float currentGain() const { return currentGain_; }
    bool isSilent() const { return isSilent_; }

private:
    void publish();
    void startDuckDezipper(float target);

    LoopVolumeConfig staged_;
    TripleBuffer<LoopVolumeConfig> config_;

    LoopVolumeConfig renderConfig_;
    std::int64_t pendingOffset_ = -1;
    float pendingVolume_ = 0;
    bool isSilent_ = false;
    float currentGain_ = 1.0f;
    std::int32_t fireOffsetInBuffer_ = -1;
    float fireTargetGain_ = 1.0f;
    std::int32_t rampRemaining_ = 0;
    float rampSlope_ = 0;
    float rampGoal_ = 1.0f;
    std::uint32_t dezipperSamples_ = 1024;
};

}  // namespace TeskAudio
