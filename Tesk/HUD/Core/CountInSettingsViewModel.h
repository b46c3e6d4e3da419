#pragma once

// The model behind the count-in and metronome popover: a snapshot of the
// document's beat settings, taken when the popover opens, whose every change
// goes straight back to them. It does not follow changes made elsewhere while
// it is open; the next opening makes a new one.
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "Platform/Property.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

class TeskCountInSettingsViewModel {
public:
    explicit TeskCountInSettingsViewModel(std::shared_ptr<TeskAudio::TeskBeatsSettingsManager> beatsSettings);
    TeskCountInSettingsViewModel(const TeskCountInSettingsViewModel&) = delete;
    TeskCountInSettingsViewModel& operator=(const TeskCountInSettingsViewModel&) = delete;

    // The count-in's length in bars (0: none) for a mode and duration code;
    // a duration code without a length (not 0, 1 or 2) reads as one bar.
    static std::int64_t countInDurationTag(std::int64_t countInMode, std::int64_t countInDuration);

    const Platform::Property<ZOLTTimeSignature>& timeSignature() const { return timeSignature_; }
    void setTimeSignature(const ZOLTTimeSignature& value) { timeSignature_.set(value); }
    const Platform::Property<bool>& isMetronomeEnabled() const { return metronomeEnabled_; }
    void setIsMetronomeEnabled(bool value);
    const Platform::Property<bool>& metronomeSettingsEnabled() const { return metronomeSettingsEnabled_; }
    void setMetronomeSettingsEnabled(bool value) { metronomeSettingsEnabled_.set(value); }
    const Platform::Property<std::int64_t>& countInDurationTag() const { return countInDurationTag_; }
    // 0, 1, 2 or 4; any other tag is a programming error.
    void setCountInDurationTag(std::int64_t tag);
    // 0 "Metronome", 1 "Rim Click", 2 "Cowbell", 3 "Square Click", 4 "Wood Block".
    const Platform::Property<std::int64_t>& metronomeSoundTag() const { return metronomeSoundTag_; }
    void setMetronomeSoundTag(std::int64_t tag);
    const Platform::Property<bool>& metronomeAccentsDownbeat() const { return accentsDownbeat_; }
    void setMetronomeAccentsDownbeat(bool value);
    const Platform::Property<bool>& metronomeCountInSettingsEnabled() const { return countInSettingsEnabled_; }
    void setMetronomeCountInSettingsEnabled(bool value) { countInSettingsEnabled_.set(value); }
    const Platform::Property<bool>& metronomeMutesAfterCountIn() const { return mutesAfterCountIn_; }
    void setMetronomeMutesAfterCountIn(bool value);
    // A count-in is chosen while the metronome is off: playback counts in only
    // on the metronome, so the popover says so and offers to turn it on.
    const Platform::Property<bool>& countInWaitsForMetronome() const { return countInWaitsForMetronome_; }

private:
    std::shared_ptr<TeskAudio::TeskBeatsSettingsManager> beatsSettings_;
    Platform::Property<ZOLTTimeSignature> timeSignature_;
    Platform::Property<bool> metronomeEnabled_{false};
    Platform::Property<bool> metronomeSettingsEnabled_{false};
    Platform::Property<std::int64_t> countInDurationTag_{0};
    Platform::Property<std::int64_t> metronomeSoundTag_{0};
    Platform::Property<bool> accentsDownbeat_{false};
    Platform::Property<bool> countInSettingsEnabled_{false};
    Platform::Property<bool> mutesAfterCountIn_{false};
    Platform::Property<bool> countInWaitsForMetronome_{false};
    void updateCountInWaitsForMetronome();
};
