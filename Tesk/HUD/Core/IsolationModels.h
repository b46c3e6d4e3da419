#pragma once

// The isolation panel's plain parts: the effect state (off, solo, mute) and
// the view data that ties it to the engine's bypass and mute switches; the
// band editor's geometry over a 20 Hz - 20 kHz logarithmic axis; and where a
// detached panel's window stands between launches.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Property.h"
#include "Platform/Signal.h"
#include "Platform/Subscription.h"
#include "TeskAudio/PlaybackController/MirethSettingsController.h"
#include "TeskFoundation/ZOLTMapping.h"

namespace Platform {
class UserDefaults;
}

enum class MirethEffectState : std::int64_t { off = 0, solo = 1, mute = 2 };
// None for a raw value outside 0 to 2.
std::optional<MirethEffectState> mirethEffectState(std::int64_t rawValue);
// bypass wins over mute; neither means solo.
MirethEffectState mirethEffectState(bool bypass, bool mute);

// What the panel edits, made from a settings controller. The state is read
// from the controller once and then written to it (off: bypass; mute: mute;
// solo: neither) at once and on every change; pan, width and the band are the
// controller's own properties.
class MirethViewData {
public:
    explicit MirethViewData(std::shared_ptr<TeskAudio::MirethSettingsController> settingsController);
    MirethViewData(const MirethViewData&) = delete;
    MirethViewData& operator=(const MirethViewData&) = delete;

    Platform::Property<MirethEffectState> effect{MirethEffectState::off};
    Platform::Property<float>& pan() { return settingsController_->pan(); }
    Platform::Property<float>& width() { return settingsController_->panWidth(); }
    Platform::Property<float>& startFrequency() { return settingsController_->startFrequency(); }
    Platform::Property<float>& endFrequency() { return settingsController_->endFrequency(); }
    // "20.0Hz to 20000.0Hz", now and after every change of either edge.
    Platform::Signal<std::string> frequencyRangeText() const;
    static std::string frequencyRangeText(float start, float end);
    const std::shared_ptr<TeskAudio::MirethSettingsController>& settingsController() const { return settingsController_; }

private:
    std::shared_ptr<TeskAudio::MirethSettingsController> settingsController_;
    Platform::Subscription bypassBinding_, muteBinding_;
};

// The band editor's geometry: frequencies on a base-10 logarithmic axis from
// 20 Hz at the left edge to 20 kHz at the right edge, the band's two handles,
// and the rules of dragging them (the band stays two handle widths wide and
// inside 20 Hz - 20 kHz).
class FrequencyRangeGeometry {
public:
    static constexpr double kHandleWidth = 10;
    static constexpr double kMinimumRangeSize = 2 * kHandleWidth;
    static constexpr double kMinimumFrequency = 20, kMaximumFrequency = 20000;
    static constexpr double kHitMargin = 2;

    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    enum class Hit { lowHandle, highHandle, band, outside, none };

    FrequencyRangeGeometry();
    // The view's bounds; the axis spans their width.
    void setBounds(double x, double y, double width, double height);
    double pointForFrequency(double hertz) const;
    double frequencyForPoint(double x) const;

    double lowFrequency = kMinimumFrequency, highFrequency = kMaximumFrequency;

    Rect lowFrequencyRect() const;
    Rect highFrequencyRect() const;
    Rect lowFrequencyHitRect() const;
    Rect highFrequencyHitRect() const;
    Rect midFrequencyHitRect() const;
    // The band's frame: from floor(low) to ceil(high), full height.
    Rect bandRect() const;
    Hit hitTest(double x, double y) const;

    // The user's edits; each keeps the minimum width and the limits.
    void setLowFrequencyWithPoint(double x);
    void setHighFrequencyWithPoint(double x);
    // A drag of the band by dx from where it was at the click.
    void shift(double rememberedLow, double rememberedHigh, double dx);
    // A new band swept from the click x0 to x; equal points change nothing.
    void create(double x0, double x);

private:
    ZOLTLogarithmicMapping mapping_;
    Rect bounds_;
};

// Where the detached isolation panel's window stands, remembered between launches.
struct DetachedPanelFrame {
    int x = 0, y = 0, width = 0, height = 0;
    static constexpr const char* kDefaultsKey = "TeskIsolationPanelFrame";
    static std::optional<DetachedPanelFrame> load(const Platform::UserDefaults& defaults);
    void save(Platform::UserDefaults& defaults) const;
    friend bool operator==(const DetachedPanelFrame&, const DetachedPanelFrame&) = default;
};
