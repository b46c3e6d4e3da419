/*
 * Puts plain functions on an instance handle in front of the isolator engine. MirethCreate checks
 * the configuration and builds the instance, the functions after it forward to that instance, and
 * MirethDestroy frees it. With a null handle the getters return 0 and the setters do nothing. The
 * pan spread class is the one part with storage of its own, which it fills from an instance on
 * request.
 */
#include "MirethCore/Mireth.h"

#include <algorithm>

#include "Platform/Assert.h"

MirethInstance* MirethCreate(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames) {
    // The check comes before the constructor, so a refused configuration builds nothing. 44100, 2,
    // 512 passes; zero channels gives null, and so does a maximumFrames above 1 048 576.
    if (!ZOLTEffect::isValidConfiguration(sampleRate, channels, maximumFrames)) return nullptr;
    return new ZOLTEffect::Isolator(sampleRate, channels, maximumFrames);
}

// The handle came from new in MirethCreate, so it is destroyed once and not used afterwards.
void MirethDestroy(MirethInstance* instance) { delete instance; }

void MirethReset(MirethInstance* instance) {
    if (instance != nullptr) instance->reset();
}

void MirethProcess(MirethInstance* instance, const float* const* inputChannels, std::int32_t inputFrames,
                   float* const* outputChannels, std::int32_t outputFrames) {
    PLATFORM_DEBUG_ASSERT(instance != nullptr);
    // A null input array is let through whatever its frame count; with input, both counts must
    // match.
    PLATFORM_DEBUG_ASSERT(inputChannels == nullptr || inputFrames == outputFrames);
    PLATFORM_DEBUG_ASSERT(instance == nullptr || outputFrames <= instance->maximumFrames());
    // Returns without writing to the output, so the buffers keep what they held.
    if (instance == nullptr) return;
    instance->process(inputChannels, inputFrames, outputChannels, outputFrames);
}

std::int32_t MirethGetLatency(const MirethInstance* instance) { return instance != nullptr ? instance->latency() : 0; }

// && binds tighter than ?:, so a null instance gives 0 and the result is exactly 0 or 1.
std::int32_t MirethGetBypass(const MirethInstance* instance) { return instance != nullptr && instance->bypass() ? 1 : 0; }
void MirethSetBypass(MirethInstance* instance, std::int32_t bypass) {
    if (instance != nullptr) instance->setBypass(bypass != 0);
}
std::int32_t MirethGetMute(const MirethInstance* instance) { return instance != nullptr && instance->mute() ? 1 : 0; }
void MirethSetMute(MirethInstance* instance, std::int32_t mute) {
    if (instance != nullptr) instance->setMute(mute != 0);
}

float MirethPan(const MirethInstance* instance) { return instance != nullptr ? instance->pan() : 0.0f; }
void MirethSetPan(MirethInstance* instance, float pan) {
    if (instance != nullptr) instance->setPan(pan);
}
float MirethPanWidth(const MirethInstance* instance) { return instance != nullptr ? instance->panWidth() : 0.0f; }
void MirethSetPanWidth(MirethInstance* instance, float width) {
    if (instance != nullptr) instance->setPanWidth(width);
}
float MirethGetStartFrequencyHz(const MirethInstance* instance) {
    return instance != nullptr ? instance->startFrequencyHz() : 0.0f;
}
void MirethSetStartFrequencyHz(MirethInstance* instance, float hertz) {
    if (instance != nullptr) instance->setStartFrequencyHz(hertz);
}
float MirethGetEndFrequencyHz(const MirethInstance* instance) {
    return instance != nullptr ? instance->endFrequencyHz() : 0.0f;
}
void MirethSetEndFrequencyHz(MirethInstance* instance, float hertz) {
    if (instance != nullptr) instance->setEndFrequencyHz(hertz);
}

std::int32_t MirethGetSpectrumLength(const MirethInstance* instance) {
    return instance != nullptr ? instance->spectrumLength() : 0;
}
std::int32_t MirethGetSampleRate(const MirethInstance* instance) { return instance != nullptr ? instance->sampleRate() : 0; }

void MirethGetIsolatedSpectrum(MirethInstance* instance, float* const* channels, std::int32_t length) {
    if (instance == nullptr || channels == nullptr) return;
    // Both entries are read whatever the channel count, so channels must hold two pointers even
    // for a mono instance.
    instance->getIsolatedSpectrum(channels[0], channels[1], length);
}

// A negative length is raised to 0 before the cast, which would otherwise turn -1 into a huge
// count.
MirethPannedPowerSpread::MirethPannedPowerSpread(std::int32_t length)
    : values_(static_cast<std::size_t>(std::max(length, 0)), 0.0f) {}

void MirethPannedPowerSpread::readFromMirethInstance(MirethInstance* instance) {
    // On this early return the values of the last read stay as they are; they are not zeroed.
    if (instance == nullptr || values_.empty()) return;
    instance->getPannedPowerSpread(values_.data(), length());
}

float MirethPannedPowerSpread::panAtIndex(std::int32_t index) const {
    // The axis is cut into equal parts 2 / size wide, and this is the middle of one. Four values
    // have their centres at -0.75, -0.25, 0.25 and 0.75. The index is not checked against
    // length().
    return -1.0f + (2.0f * float(index) + 1.0f) / float(values_.size());
}
