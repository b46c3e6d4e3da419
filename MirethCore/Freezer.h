#pragma once

// The spectral freezer: sustains a short window of audio for as long as it runs.
// The window's magnitude spectrum (a Hann window over the frames given, in one
// transform of kWindowFrames) is resynthesised frame after frame with random
// phases and overlap-added (Hann windows, 87.5 % overlap), scaled so that a
// steady tone keeps its level; the stereo image is kept by giving both channels
// the same random phase plus the window's own phase difference between them.
// The pitch shift reads that endless sound faster or slower, by
// 2^(semitones / 12), with four-point interpolation; the synthesis leaves out
// what would fold back above half the sample rate.
//
// Threads: setFrozenWindow() and process() run on the same thread (the device
// callback); setPitchShift() and pitchShift() on any thread.

#include <cstdint>
#include <memory>

#include "MirethCore/SpectralProcessor.h"

namespace ZOLTEffect {

class Freezer final : public SpectralProcessor {
public:
    // Frames of the window that is sustained; a longer window is cut to its
    // first kWindowFrames, a shorter one is padded with silence.
    static constexpr std::int32_t kWindowFrames = 4096;
    // The pitch shift is clamped to +- this many semitones.
    static constexpr float kMaximumPitchShift = 36.0f;

    // Same arguments as every SpectralProcessor (isValidConfiguration()).
    Freezer(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames);
    ~Freezer() override;

    // Starts the sound afresh; the window stays.
    void reset() override;
    // Writes outputFrames of the sustained sound; the input is not used (pass
    // null and 0). Silence until a window has been set.
    void process(const float* const* input, std::int32_t inputFrames, float* const* output,
                 std::int32_t outputFrames) override;

    // Semitones, 0 at creation; a value that is not a number is ignored.
    float pitchShift() const;
    void setPitchShift(float semitones);

    // The window to sustain: one pointer per processed channel, `frames` long.
    // A window equal to the current one changes nothing, so this may be called
    // every cycle; a new one is analysed at once and heard from the next frame,
    // cross-faded by the overlap. Allocates nothing.
    void setFrozenWindow(const float* const* channels, std::int32_t frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZOLTEffect
