/*
 * Mirrors the metronome and count-in settings in observable properties and writes user changes
 * through to the settings manager. The constructor fills the properties from the manager; after
 * that each setter updates its property and the manager together. Two values are derived, so the
 * setters for the metronome and the count-in duration also refresh the enabled states and the
 * waiting flag.
 */
#include "CountInSettingsViewModel.h"

#include "Platform/Assert.h"

// Folds the manager's mode and duration code into one tag: mode 0 gives 0 whatever the duration,
// otherwise codes 0, 1 and 2 give tags 1, 2 and 4. An unknown code falls back to tag 1.
std::int64_t TeskCountInSettingsViewModel::countInDurationTag(std::int64_t mode, std::int64_t duration) {
    if (mode == 0) return 0;
    switch (duration) {
        case 1: return 2;
        case 2: return 4;
        default: return 1;
    }
}

TeskCountInSettingsViewModel::TeskCountInSettingsViewModel(std::shared_ptr<TeskAudio::TeskBeatsSettingsManager> beatsSettings)
    : beatsSettings_(std::move(beatsSettings)) {
    PLATFORM_ASSERT(beatsSettings_ != nullptr);
    timeSignature_.set(beatsSettings_->timeSignature());
    accentsDownbeat_.set(beatsSettings_->metronomeAccentsDownbeat());
    metronomeSoundTag_.set(beatsSettings_->metronomeInstrumentIdentifier());
    countInDurationTag_.set(countInDurationTag(beatsSettings_->countInMode(), beatsSettings_->countInDuration()));
    metronomeEnabled_.set(beatsSettings_->isMetronomeEnabled());
    metronomeSettingsEnabled_.set(beatsSettings_->isMetronomeEnabled());
    countInSettingsEnabled_.set(beatsSettings_->countInMode() != 0);
    mutesAfterCountIn_.set(beatsSettings_->metronomeMutesAfterCountIn());
    // Has to come last, as it reads the tag and metronome properties set above.
    updateCountInWaitsForMetronome();
}

void TeskCountInSettingsViewModel::updateCountInWaitsForMetronome() {
    // True only when a count-in is chosen while the metronome is off: tag 2 with the metronome off
    // gives true, and turning it on or choosing tag 0 gives false.
    countInWaitsForMetronome_.set(countInDurationTag_.get() != 0 && !metronomeEnabled_.get());
}

void TeskCountInSettingsViewModel::setIsMetronomeEnabled(bool value) {
    metronomeEnabled_.set(value);
    beatsSettings_->setMetronomeEnabled(value);
    setMetronomeSettingsEnabled(value);
    updateCountInWaitsForMetronome();
}

// The inverse of countInDurationTag: tag 4 becomes code 2, which reads back as 4. The tag is
// checked before the property or the manager is touched.
void TeskCountInSettingsViewModel::setCountInDurationTag(std::int64_t tag) {
    std::int64_t code = 0;
    switch (tag) {
        case 0: break;
        case 1: code = 0; break;
        case 2: code = 1; break;
        case 4: code = 2; break;
        default: PLATFORM_FATAL("Unexpected count-in duration tag");
    }
    countInDurationTag_.set(tag);
    // Switching off changes only the mode and leaves the manager's duration unwritten. Any other
    // tag sets mode 1, even if the manager was in a different non-zero mode.
    if (tag == 0) {
        beatsSettings_->setCountInMode(0);
    } else {
        beatsSettings_->setCountInMode(1);
        beatsSettings_->setCountInDuration(code);
    }
    // Uses the mode read back from the manager rather than the tag, so the enabled state reflects
    // what the manager now reports.
    setMetronomeCountInSettingsEnabled(beatsSettings_->countInMode() != 0);
    updateCountInWaitsForMetronome();
}

void TeskCountInSettingsViewModel::setMetronomeSoundTag(std::int64_t tag) {
    metronomeSoundTag_.set(tag);
    beatsSettings_->setMetronomeInstrumentIdentifier(tag);
}

void TeskCountInSettingsViewModel::setMetronomeAccentsDownbeat(bool value) {
    accentsDownbeat_.set(value);
    beatsSettings_->setMetronomeAccentsDownbeat(value);
}

void TeskCountInSettingsViewModel::setMetronomeMutesAfterCountIn(bool value) {
    mutesAfterCountIn_.set(value);
    beatsSettings_->setMetronomeMutesAfterCountIn(value);
}
