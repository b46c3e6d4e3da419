#pragma once

// The isolation settings of one effect instance, as observable properties for the
// views, saved and restored as JSON for the document, and the effect's isolated
// spectrum as a stream for the isolation panel.
//
// Each property starts from the engine's current value, and every value set on it
// is written to the engine at once (the engine clamps what is out of its range).
// Settings read from JSON are checked first (MirethSettings); saving writes the
// properties, clamped the same way.
//
// Threads: main thread. The spectrum stream delivers through the scheduler's
// executor (the main queue). The controller keeps the engine instance alive while
// it lives, so a view that holds it after the song's engine has gone reads no
// freed memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MirethCore/Mireth.h"
#include "Platform/Clock.h"
#include "Platform/Property.h"
#include "Platform/Signal.h"
#include "Platform/Subscription.h"
#include "TeskAudio/PlaybackController/MirethSettings.h"
#include "TeskAudio/PlaybackController/TeskSpectrumData.h"

namespace TeskAudio {

class MirethSettingsController {
public:
    // How often the spectrum stream refills its spectrum: about 15 times a second.
    static constexpr Platform::Clock::Duration kSpectrumInterval = std::chrono::milliseconds(67);
    // Positions of the power spread handed out.
    static constexpr std::int32_t kPowerSpreadLength = 128;

    // `mireth` must not be null. The spectrum stream's timers run on `scheduler`.
    explicit MirethSettingsController(std::shared_ptr<MirethInstance> mireth,
                                      Platform::Scheduler scheduler = Platform::Scheduler::main());
    ~MirethSettingsController();
    MirethSettingsController(const MirethSettingsController&) = delete;
    MirethSettingsController& operator=(const MirethSettingsController&) = delete;

    Platform::Property<bool>& bypass() { return bypass_; }
    Platform::Property<bool>& mute() { return mute_; }
    Platform::Property<float>& pan() { return pan_; }
    // The JSON's "width".
    Platform::Property<float>& panWidth() { return panWidth_; }
    Platform::Property<float>& startFrequency() { return startFrequency_; }
    Platform::Property<float>& endFrequency() { return endFrequency_; }

    // Sets the six properties from checked settings, in the order bypass, mute, pan,
    // width, start and end frequency; data that is not valid settings JSON (bad
    // JSON, a key missing, a value of the wrong type) changes nothing.
    void loadSettingsFromJSONData(std::string_view data);
    void loadSettingsFromJSONData(std::span<const std::uint8_t> data);
    // The current settings as compact JSON, or none when they cannot be encoded.
    std::optional<std::string> JSONSettingsData() const;
    MirethSettings settings() const;

    // While observed: every kSpectrumInterval the same spectrum object, its raw left
    // and right bins refilled from the engine; ends when the controller goes.
    Platform::Signal<std::shared_ptr<TeskSpectrumData>> spectrumDataSignalProducer() const;
    // A new reading of the engine's pan power spread, kPowerSpreadLength positions.
    MirethPannedPowerSpread powerSpread() const;

    MirethInstance* mireth() const { return mireth_.get(); }

private:
    struct Spectrum;

    std::shared_ptr<MirethInstance> mireth_;
    Platform::Scheduler scheduler_;
    Platform::Property<bool> bypass_;
    Platform::Property<bool> mute_;
    Platform::Property<float> pan_;
    Platform::Property<float> panWidth_;
    Platform::Property<float> startFrequency_;
    Platform::Property<float> endFrequency_;
    std::vector<Platform::Subscription> bindings_;
    std::shared_ptr<Spectrum> spectrum_;
};

// What the output audio unit answers for the views: the settings controller of its
// isolation effect.
class TeskSpectrumManager {
public:
    virtual ~TeskSpectrumManager() = default;
    virtual std::shared_ptr<MirethSettingsController> mirethSettingsController() const = 0;
};

}  // namespace TeskAudio
