#pragma once

// The playback properties the views follow as streams: the current value when
// observed, then one per change; a receiver that is gone sends nothing. The
// conversions read an absent observed value as the plain value the views
// show (0, false, the first beat of the first bar, ...).

#include <any>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Signal.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskBeatLocator.h"
#include "ZOLTMusic/ZChord.h"

namespace ObservedValue {
inline double number(std::optional<double> value) { return value.value_or(0); }
inline bool flag(std::optional<bool> value) { return value.value_or(false); }
template <typename T>
bool isPresent(const std::optional<T>& value) {
    return value.has_value();
}
template <typename T>
bool isPresent(const std::shared_ptr<T>& value) {
    return value != nullptr;
}
// A chord that is absent reads as C major, the chord a plain new chord names.
ZChord chord(const std::optional<ZChord>& value);
inline TeskBarBeatIndexPath barBeat(const std::optional<TeskBarBeatIndexPath>& value) {
    return value.value_or(TeskBarBeatIndexPath{0, 0});
}
// The count-in mode's raw value: 0, 1 or 2; anything else (3, text) reads 0.
std::int64_t countInMode(const std::any& value);
}  // namespace ObservedValue

Platform::Signal<double> playbackVolumeProducer(const std::shared_ptr<TeskAudio::MixerInfo>& object);
Platform::Signal<double> noteEntryPlaybackVolumeProducer(const std::shared_ptr<TeskAudio::MixerInfo>& object);
Platform::Signal<double> metronomePlaybackVolumeProducer(const std::shared_ptr<TeskAudio::MixerInfo>& object);
Platform::Signal<bool> playingProducer(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& object);
