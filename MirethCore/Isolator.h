#pragma once

// The isolation effect: solos or mutes the part of a stereo mix that sits at a
// stereo position, within a width around it and inside a frequency band.
//
// How: a short-time Fourier transform (Hann windows, 75 % overlap). For every
// bin, the pan position follows from the left and right magnitudes
// ((4 / pi) atan2(|R|, |L|) - 1: -1 hard left, 0 centre, +1 hard right; a mono
// signal is all centre). A soft mask keeps what lies within pan +- width and
// between the band's edges, with raised-cosine shoulders outside both; mute keeps
// the rest instead. The output is the input delayed by latency() frames plus the
// resynthesised difference that the mask makes, so a bypassed effect (or a mask
// that keeps everything) returns the input delayed by exactly latency() frames,
// and switching the effect on or off cross-fades over one window.
//
// Threads: see SpectralProcessor. The setters and getters of the settings are
// atomic and may run on any thread. getIsolatedSpectrum() and
// getPannedPowerSpread() read lock-free snapshots that processing publishes
// once per hop; one reader thread at a time.

#include <cstdint>
#include <memory>

#include "MirethCore/SpectralProcessor.h"

namespace ZOLTEffect {

// The settings' ranges and defaults. Values outside a range are clamped to it;
// a value that is not a number is ignored and the setting keeps its value.
struct IsolatorLimits {
    static constexpr float minimumPan = -1.0f;
    static constexpr float maximumPan = 1.0f;
    static constexpr float defaultPan = 0.0f;
    static constexpr float minimumPanWidth = 0.0f;
    static constexpr float maximumPanWidth = 1.0f;
    static constexpr float defaultPanWidth = 0.25f;
    static constexpr float minimumFrequencyHz = 20.0f;
    static constexpr float maximumFrequencyHz = 20000.0f;
    static constexpr float defaultStartFrequencyHz = 20.0f;
    static constexpr float defaultEndFrequencyHz = 20000.0f;
    // The pan mask falls from 1 to 0 over this much beyond the width.
    static constexpr float panShoulder = 0.1f;
    // The band mask falls from 1 to 0 over this many octaves beyond each edge.
    static constexpr float bandShoulderOctaves = 1.0f / 6.0f;
};

class Isolator final : public SpectralProcessor {
public:
    // Positions of the pan power spread that the effect keeps.
    static constexpr std::int32_t kPannedPowerSpreadLength = 128;

    // A sample rate from kMinimumSampleRate to kMaximumSampleRate, at least one
    // channel, a largest block of at least one frame (isValidConfiguration()).
    Isolator(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames);
    ~Isolator() override;

    void reset() override;
    void process(const float* const* input, std::int32_t inputFrames, float* const* output,
                 std::int32_t outputFrames) override;

    // Frames by which the output lags the input, the same whatever the settings:
    // 4096 from 32 kHz on, 2048 below.
    std::int32_t latency() const;

    // Off (false) at creation. While bypassed the output is the delayed input and
    // nothing is resynthesised; the spectrum and the power spread still follow.
    bool bypass() const;
    void setBypass(bool bypass);
    // False: solo (keep the selected part); true: mute (remove it).
    bool mute() const;
    void setMute(bool mute);
    float pan() const;
    void setPan(float pan);
    float panWidth() const;
    void setPanWidth(float width);
    // The band's edges in hertz; when the start lies above the end the band runs
    // between them all the same.
    float startFrequencyHz() const;
    void setStartFrequencyHz(float hertz);
    float endFrequencyHz() const;
    void setEndFrequencyHz(float hertz);

    // Bins of the isolated spectrum: bin i lies at i * sampleRate / (2 * length),
    // from 0 Hz up to below half the sample rate.
    std::int32_t spectrumLength() const;
    // The magnitudes of what the effect lets through (the input's own while
    // bypassed), one spectrum per channel (a mono effect gives the same one
    // twice), averaged over about 0.1 s, on the scale of a 4096-point Hann
    // transform: a full-scale sine peaks near 1024. Writes `length` values into
    // each array: bins past spectrumLength() are 0.
    void getIsolatedSpectrum(float* left, float* right, std::int32_t length);
    // How the input's power within the band spreads over the pan positions from
    // -1 to +1, averaged over about 0.3 s: `length` shares (position j covers
    // -1 + 2j/length to -1 + 2(j+1)/length) that sum to 1, or all 0 in silence.
    void getPannedPowerSpread(float* values, std::int32_t length);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZOLTEffect
