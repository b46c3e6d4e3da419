#pragma once

#include <cstdint>
#include <memory>

namespace TeskAudio {

// Asked for `frames` frames of input: fills each channel's array and returns
// the frames supplied; the stretcher treats a shortfall as silence. Runs
// inside process(), on its thread.
using StretcherPullCallback = std::int64_t (*)(float* const* channels, std::int64_t frames, void* userData);

// Property numbers of the stretcher.
enum class StretcherProperty : int {
    pitchFactor = 100,  // frequency ratio: 2 is an octave up
    timeFactor = 101,   // duration ratio: 2 plays at half speed
};

// Time stretching and pitch shifting (Rubber Band, real-time mode) in the
// shape of a pull stretcher: process() delivers exactly the frames asked for
// and pulls its input through a callback.
//
// The quality number chooses the engine: 303 and above the finer one (R3),
// below it the faster one (R2); with the faster engine lambda 200 and below
// asks for the cheapest phase handling (each bin on its own). Pitch is shifted by stretching and
// resampling (libsamplerate). Time factors are held to 1/8 to 8, pitch
// factors to 1/4 to 4; a value that is not a positive number counts as 1.
//
// At time and pitch factor 1 nothing is stretched: the input passes through,
// delayed by latency() as the stretcher would delay it. A change of ratios
// during play crosses over between the two in 512 frames; the stretcher
// starts again from the recent input, lined up with what passed through, so
// the switch makes no click and the timing does not move.
//
// After creation and every reset the stretcher is fed silence before the
// song so that its output lines up with its input delayed by latency()
// output frames (its start delay at the ratios in force): output frame j
// sounds input frame (j - latency()) × time factor⁻¹.
//
// The library places an attack ahead of that at slow speeds (at a quarter
// speed by some 20 ms with the finer engine). calibrate() measures how far,
// once per engine and ratios, and the stretched sound is then held back by
// that much while those ratios are in force, so that it lines up on average
// with latency(); a change of the hold crosses over in 512 frames.
//
// Threads: process() and resetNow() run on one render thread and neither
// allocates, locks nor waits (the faster engine excepted: it allocates when
// time factor × pitch factor falls below about 0.2, where its window
// changes). The ratio setters and requestReset() may run on any thread: they
// are staged in atomics and taken over by the next process(). Getters answer
// what was last set.
class TimeStretcher {
public:
    static constexpr std::uint32_t maximumChannels = 8;

    // Null for a channel count outside 1 to maximumChannels or a sample rate
    // outside 8 to 192 kHz.
    static std::unique_ptr<TimeStretcher> create(std::int64_t lambda, std::int64_t quality, std::uint32_t channels,
                                                 float sampleRate, StretcherPullCallback pull, void* userData);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Render thread: writes exactly `frames` frames into each channel array.
    std::int64_t process(float* const* output, std::int64_t frames);
    // Render thread (or while nothing renders): forgets the audio held.
    void resetNow();

    // Any thread.
    void setProperty(StretcherProperty property, double value);
    double property(StretcherProperty property) const;
    void setTimeFactor(double factor) { setProperty(StretcherProperty::timeFactor, factor); }
    void setPitchFactor(double factor) { setProperty(StretcherProperty::pitchFactor, factor); }
    double timeFactor() const { return property(StretcherProperty::timeFactor); }
    double pitchFactor() const { return property(StretcherProperty::pitchFactor); }
    // The next process() starts from a reset.
    void requestReset();
    // Output frames between an input frame and its output.
    std::int64_t latency() const;

    // Never on the render thread: the stretched sound at these ratios is
    // held back by the lead measured for them. The measurement is made once
    // per engine, rate and ratio in the process (a tenth of a second or so);
    // the last eight ratios calibrated are kept. calibrate() measures on the
    // calling thread, calibrateLater() on a worker of the stretcher's own
    // (a request still waiting there gives way to a newer one); until it is
    // done the stretched sound is not held back.
    void calibrate(double timeFactor, double pitchFactor);
    void calibrateLater(double timeFactor, double pitchFactor);
    // Returns once the calibrations asked for later are made.
    void waitForCalibrations();
    // How many ratios this stretcher has calibrated (measured or found kept).
    int calibrationCount() const;
    // The library's mean lead, in its own output frames, of an attack over
    // where its start delay and the stretch ratio put it (time factor ×
    // pitch factor): measured on a mono train of noise bursts. Any thread.
    static double measuredLead(std::int64_t lambda, std::int64_t quality, float sampleRate, double stretchRatio);
    // Render thread: output frames after (input frame × time factor⁻¹ +
    // latency()) that an attack at `inputFrame` (counted from the first frame
    // pulled since the reset) is heard. Where the finer engine hops far (a
    // stretch of 4 and more) an attack comes out later the further it lies
    // before the next window's centre; the calibration measures that law,
    // and holds the sound back so that the delay is never negative. 0 where
    // no law was found, and for a moment after the hop changes.
    std::int64_t attackDelay(std::int64_t inputFrame) const;
    // Render thread: the mean of attackDelay() over the places between two
    // windows, for what has no attack of its own to follow (a count-in's
    // clicks over silence).
    std::int64_t meanAttackDelay() const;
    // Output frames the stretched sound was held back by at the last process().
    std::int64_t heldBack() const;

    int engineVersion() const;
    std::uint32_t channelCount() const;

private:
    struct Impl;
    explicit TimeStretcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace TeskAudio
