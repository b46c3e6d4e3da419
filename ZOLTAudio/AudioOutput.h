#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Error.h"

namespace ZOLTAudio {

// Something that plays through the output: the real-time engine of one song,
// the note output. It renders stereo at its own sample rate.
class AudioOutputSource {
public:
    virtual ~AudioOutputSource() = default;

    // Runs in the device callback: fills `frames` frames (at most
    // AudioOutput::maximumFramesPerRender) of both channels. No allocation,
    // lock, wait, file access or logging.
    virtual void renderOutput(float* left, float* right, std::uint32_t frames) = 0;
};

class AudioOutputConnection;

// The audio output of the process: one stereo stream on the default device
// (PortAudio) that mixes every connected source, each converted from its own
// rate to the device's. Several streams do not open on raw ALSA devices, so
// every song plays through this one.
//
// Where no device opens (no sound card, a server, TESK_AUDIO_OUTPUT=null), a
// null device stands in: a thread calls the sources back at the real rate and
// throws the sound away, so playback, its clock and its end work without
// sound. Tests drive a null device by hand and read what it mixed.
//
// Threads: connecting, starting and stopping happen on ordinary threads (the
// main thread); the mixing runs on the device's callback thread.
class AudioOutput {
public:
    static constexpr std::uint32_t maximumFramesPerRender = 4096;
    static constexpr std::uint32_t maximumSources = 64;

    enum class NullClock {
        realTime,  // a thread calls back every buffer, at the real rate
        manual,    // renderManually() calls back
    };

    // The process's output, opened on first use: the default device, else a
    // null device at 48 kHz. Never fails.
    static std::shared_ptr<AudioOutput> shared();
    // The default device through PortAudio, or an error when it cannot be opened.
    static Platform::Result<std::shared_ptr<AudioOutput>> openDefaultDevice();
    // A null device that calls back with `bufferFrames` frames at `sampleRate`.
    static std::shared_ptr<AudioOutput> makeNull(double sampleRate, std::uint32_t bufferFrames, NullClock clock);

    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    double sampleRate() const;
    bool isNullDevice() const;
    std::string deviceName() const;
    // Frames per device callback (typical, for a device that varies it).
    std::uint32_t bufferFrames() const;
    // Seconds from a frame leaving the mix to its sound at the device.
    double deviceLatency() const;

    // A place for `source`, which renders at `sourceRate`; silent until
    // started. Null when every place is taken or the rate is not positive.
    std::unique_ptr<AudioOutputConnection> connect(std::shared_ptr<AudioOutputSource> source, double sourceRate);

    // Manual null devices: one device callback of `frames` frames; the mix is
    // written to the two channels. `late` stands for a device that reports it
    // ran out of sound before this callback.
    void renderManually(float* left, float* right, std::uint32_t frames, bool late = false);

    // Device callbacks and frames mixed so far.
    std::uint64_t callbackCount() const;
    std::uint64_t framesRendered() const;
    // Drop-outs so far: callbacks the device reported after running out of
    // sound (PortAudio's output underflow), and, on a null device clocked by
    // its thread, callbacks that came a whole buffer or more after their time.
    std::uint64_t dropOutCount() const;
    // The render thread asks for real-time (FIFO) scheduling before its first
    // callback (after every start, which may bring a new thread): 0 when granted, else the error number (EPERM where the system
    // does not allow it; it then renders at normal priority). None before the
    // first callback, and always on a manual null device.
    std::optional<int> realtimeSchedulingResult() const;

    struct Engine;

private:
    explicit AudioOutput(std::shared_ptr<Engine> engine);
    std::shared_ptr<Engine> engine_;
};

// One source's place in the output. Destroying it disconnects the source.
//
// Threads: one owning thread (the main thread).
class AudioOutputConnection {
public:
    ~AudioOutputConnection();
    AudioOutputConnection(const AudioOutputConnection&) = delete;
    AudioOutputConnection& operator=(const AudioOutputConnection&) = delete;

    // The source is called from the next device callback on.
    void start();
    // When stop() returns, no device callback runs the source any more (it
    // waits, sleeping, for a callback under way to end).
    void stop();
    bool isRunning() const;

    double sourceSampleRate() const;
    // Frames at the source's rate from a frame the source renders to its
    // sound: the device's latency and buffer and the rate conversion.
    std::int64_t latencyFrames() const;

    struct Place;

private:
    friend class AudioOutput;
    AudioOutputConnection(std::shared_ptr<AudioOutput::Engine> engine, std::shared_ptr<Place> place);
    std::shared_ptr<AudioOutput::Engine> engine_;
    std::shared_ptr<Place> place_;
};

// The platform's name for the hardware queries of playback.
class ZOLTAudioHardware {
public:
    // The device the shared output plays on; nullDeviceID when it is the null device.
    static constexpr std::int32_t nullDeviceID = -1;
    static std::int32_t defaultOutputDeviceID();
};

}  // namespace ZOLTAudio
