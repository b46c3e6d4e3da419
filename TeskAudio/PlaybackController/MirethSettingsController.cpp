/*
 * Keeps an effect engine in step with six observable properties, in one direction: a value set by
 * a view or by loading JSON goes through its property to the engine, and after construction the
 * properties do not read the engine again. Saving therefore reads the properties. The spectrum and
 * the power spread go the other way, read from the engine on a timer or on request.
 */
#include "TeskAudio/PlaybackController/MirethSettingsController.h"

#include <algorithm>

#include "Platform/Assert.h"

namespace TeskAudio {

// What the spectrum timers refill; the controller holds it, the timers only weakly.
struct MirethSettingsController::Spectrum {
    std::shared_ptr<MirethInstance> mireth;
    std::shared_ptr<TeskSpectrumData> data;

    // Overwrites the bins in place, so an observer that needs an earlier spectrum must copy it
    // before the next firing.
    void refill() {
        float* channels[2] = {data->leftData(), data->rightData()};
        MirethGetIsolatedSpectrum(mireth.get(), channels, std::int32_t(data->length()));
    }
};

namespace {

template <typename T, typename Write>
Platform::Subscription bindToEngine(Platform::Property<T>& property, Write write) {
    // Writes the current value, then every change.
    return property.producer().observe([write](const T& value) { write(value); });
}

}  // namespace

// Each property starts from the engine's value because binding writes the current value back at
// once; starting from defaults would overwrite the engine's settings.
MirethSettingsController::MirethSettingsController(std::shared_ptr<MirethInstance> mireth, Platform::Scheduler scheduler)
    : mireth_(std::move(mireth)),
      scheduler_(std::move(scheduler)),
      bypass_(MirethGetBypass(mireth_.get()) != 0),
      mute_(MirethGetMute(mireth_.get()) != 0),
      pan_(MirethPan(mireth_.get())),
      panWidth_(MirethPanWidth(mireth_.get())),
      startFrequency_(MirethGetStartFrequencyHz(mireth_.get())),
      endFrequency_(MirethGetEndFrequencyHz(mireth_.get())) {
    PLATFORM_ASSERT(mireth_ != nullptr);
    // The bindings capture a plain pointer, which stays valid because mireth_ is declared before
    // bindings_ and so is destroyed after them.
    MirethInstance* engine = mireth_.get();
    bindings_.push_back(bindToEngine(bypass_, [engine](bool on) { MirethSetBypass(engine, on ? 1 : 0); }));
    bindings_.push_back(bindToEngine(mute_, [engine](bool on) { MirethSetMute(engine, on ? 1 : 0); }));
    bindings_.push_back(bindToEngine(pan_, [engine](float value) { MirethSetPan(engine, value); }));
    bindings_.push_back(bindToEngine(panWidth_, [engine](float value) { MirethSetPanWidth(engine, value); }));
    bindings_.push_back(bindToEngine(startFrequency_, [engine](float value) { MirethSetStartFrequencyHz(engine, value); }));
    bindings_.push_back(bindToEngine(endFrequency_, [engine](float value) { MirethSetEndFrequencyHz(engine, value); }));

    // The engine's sizes are never negative; a spectrum of 0 bins stays empty.
    const auto length = std::uint32_t(std::max(MirethGetSpectrumLength(engine), 0));
    const auto rate = std::uint32_t(std::max(MirethGetSampleRate(engine), 0));
    // The timers hold this object weakly, so its release with the controller is what ends them.
    spectrum_ = std::make_shared<Spectrum>(Spectrum{mireth_, std::make_shared<TeskSpectrumData>(length, rate)});
}

MirethSettingsController::~MirethSettingsController() = default;

void MirethSettingsController::loadSettingsFromJSONData(std::span<const std::uint8_t> data) {
    loadSettingsFromJSONData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void MirethSettingsController::loadSettingsFromJSONData(std::string_view data) {
    const auto settings = MirethSettings::fromJSONData(data);
    if (!settings) return;
    // Each set reaches the engine before the next one runs: going from a band of 100 to 500 Hz to
    // one of 1000 to 4000 Hz, the engine is given the start of 1000 while its end is still 500.
    bypass_.set(settings->bypass);
    mute_.set(settings->mute);
    pan_.set(float(settings->pan));
    panWidth_.set(float(settings->width));
    startFrequency_.set(float(settings->startFrequency));
    endFrequency_.set(float(settings->endFrequency));
}

// The initializer is positional and must follow the member order of MirethSettings. Only the
// returned copy is corrected: a start of 800 and an end of 300 are saved as 300 and 800 while the
// properties stay as they were set.
MirethSettings MirethSettingsController::settings() const {
    return MirethSettings{bypass_.get(),         mute_.get(),
                          double(pan_.get()),    double(panWidth_.get()),
                          double(startFrequency_.get()), double(endFrequency_.get())}
        .clamped();
}

std::optional<std::string> MirethSettingsController::JSONSettingsData() const { return settings().JSONData(); }

Platform::Signal<std::shared_ptr<TeskSpectrumData>> MirethSettingsController::spectrumDataSignalProducer() const {
    std::weak_ptr<Spectrum> weak = spectrum_;
    // Each observation starts a timer of its own, and all of them refill the same spectrum object.
    return Platform::Signal<std::shared_ptr<TeskSpectrumData>>(
        [weak, scheduler = scheduler_](Platform::Signal<std::shared_ptr<TeskSpectrumData>>::Observer observer) {
            // Ends at its first firing after the controller has gone.
            auto timer = std::make_shared<Platform::Timer>(Platform::Timer::repeating(
                scheduler, kSpectrumInterval, weak, [observer = std::move(observer)](Spectrum& spectrum) {
                    spectrum.refill();
                    observer(spectrum.data);
                }));
            // The closure shares ownership of the timer, which is otherwise held only by a local
            // variable of this function.
            return Platform::Subscription([timer] { timer->cancel(); });
        });
}

MirethPannedPowerSpread MirethSettingsController::powerSpread() const {
    MirethPannedPowerSpread spread(kPowerSpreadLength);
    spread.readFromMirethInstance(mireth_.get());
    return spread;
}

}  // namespace TeskAudio
