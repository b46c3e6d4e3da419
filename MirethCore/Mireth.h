#pragma once

// The isolation engine as the playback engine calls it: plain functions on an
// instance handle. The handle is a ZOLTEffect::Isolator and may be used as one.
//
// Threads: MirethProcess runs on the render thread (no allocation, lock or
// wait). The getters and setters of the settings may run on any thread; a new
// value is heard from the next analysis frame on. MirethGetIsolatedSpectrum and
// MirethPannedPowerSpread::readFromMirethInstance read lock-free snapshots, from
// one thread at a time (the main thread). MirethCreate, MirethReset and
// MirethDestroy must not run while MirethProcess does.

#include <cstdint>
#include <vector>

#include "MirethCore/Isolator.h"

using MirethInstance = ZOLTEffect::Isolator;

// A new instance, not bypassed, with the default settings; null when the sample
// rate lies outside 8 000 ... 384 000 Hz, there is no channel or maximumFrames is
// not positive. With more than two channels only the first two are processed.
MirethInstance* MirethCreate(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames);
// Accepts null.
void MirethDestroy(MirethInstance* instance);
// Forgets the audio heard so far: the next output starts with latency frames of silence.
void MirethReset(MirethInstance* instance);

// In place or not: one pointer per channel (at most two are used), equal frame
// counts. Blocks longer than maximumFrames are processed whole all the same.
void MirethProcess(MirethInstance* instance, const float* const* inputChannels, std::int32_t inputFrames,
                   float* const* outputChannels, std::int32_t outputFrames);

// Frames by which the output lags the input, bypassed or not.
std::int32_t MirethGetLatency(const MirethInstance* instance);

// 0 = off, anything else = on.
std::int32_t MirethGetBypass(const MirethInstance* instance);
void MirethSetBypass(MirethInstance* instance, std::int32_t bypass);
std::int32_t MirethGetMute(const MirethInstance* instance);
void MirethSetMute(MirethInstance* instance, std::int32_t mute);
// Ranges and defaults: ZOLTEffect::IsolatorLimits (out-of-range values are
// clamped, values that are not numbers ignored).
float MirethPan(const MirethInstance* instance);
void MirethSetPan(MirethInstance* instance, float pan);
float MirethPanWidth(const MirethInstance* instance);
void MirethSetPanWidth(MirethInstance* instance, float width);
float MirethGetStartFrequencyHz(const MirethInstance* instance);
void MirethSetStartFrequencyHz(MirethInstance* instance, float hertz);
float MirethGetEndFrequencyHz(const MirethInstance* instance);
void MirethSetEndFrequencyHz(MirethInstance* instance, float hertz);

// The isolated spectrum's bins per channel (0 Hz up to half the sample rate) and
// sample rate; 0 for a null instance.
std::int32_t MirethGetSpectrumLength(const MirethInstance* instance);
std::int32_t MirethGetSampleRate(const MirethInstance* instance);
// Writes `length` magnitudes into channels[0] (left) and channels[1] (right);
// see ZOLTEffect::Isolator::getIsolatedSpectrum.
void MirethGetIsolatedSpectrum(MirethInstance* instance, float* const* channels, std::int32_t length);

// How the mix's power spreads over the pan positions from hard left to hard
// right: `length` shares that sum to 1 (all 0 in silence or when nothing was read).
class MirethPannedPowerSpread {
public:
    // Length 0 is the empty spread.
    explicit MirethPannedPowerSpread(std::int32_t length);

    // Replaces the values by the instance's current spread; null reads nothing.
    void readFromMirethInstance(MirethInstance* instance);

    std::int32_t length() const { return std::int32_t(values_.size()); }
    const std::vector<float>& values() const { return values_; }
    // Position of value i on the pan axis: its centre, from -1 to +1.
    float panAtIndex(std::int32_t index) const;

    friend bool operator==(const MirethPannedPowerSpread&, const MirethPannedPowerSpread&) = default;

private:
    std::vector<float> values_;
};
