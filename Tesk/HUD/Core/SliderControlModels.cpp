#include "SliderControlModels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TeskUIKit/Core/ChordStrip/SpokenChordDescriptions.h"

using TeskAudio::TeskPlaybackKey;

double roundHalfEven(double value) {
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff < 0.5) return floor;
    if (diff > 0.5) return floor + 1;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

std::string formatDecimal(double value, int fractionDigits, bool signed_) {
    const double scale = std::pow(10.0, fractionDigits);
    double rounded = roundHalfEven(value * scale) / scale;
    if (rounded == 0) rounded = 0;  // no "-0"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, rounded);
    std::string text = buffer;
    if (fractionDigits > 0) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (signed_ && rounded >= 0) text = "+" + text;
    return text;
}

std::optional<std::string> SliderControlModel::accessibilityValue() const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value());
    std::string text = buffer;
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// ---- speed ----

double SpeedControlModel::positionForSpeed(double speed) {
    if (std::isnan(speed)) return 0;
    const double p = speed <= 1.0 ? speed - 0.25 : 0.75 + (speed - 1.0) * 0.5;
    return std::clamp(p, 0.0, 1.0);
}

double SpeedControlModel::speedForPosition(double position) {
    if (std::isnan(position)) return 0.25;
    const double s = position <= 0.75 ? position + 0.25 : 1.0 + (position - 0.75) * 2;
    return std::max(std::min(s, 1.5), 0.25);
}

double SpeedControlModel::snappedSpeed(double s) {
    if (s >= 0.48 && s <= 0.52) return 0.5;
    if (s >= 0.73 && s <= 0.77) return 0.75;
    if (s >= 0.98 && s <= 1.02) return 1.0;
    return s;
}

double SpeedControlModel::speed() const {
    auto control = playbackControl.get();
    return control ? control->playbackSpeed() : 1.0;
}

double SpeedControlModel::tempo() const {
    auto control = playbackControl.get();
    return control ? control->playbackTempo() : 0.0;
}

double SpeedControlModel::value() const { return positionForSpeed(speed()); }

std::optional<double> SpeedControlModel::incrementedValue() const {
    return positionForSpeed(std::clamp((roundHalfEven(speed() * 100) + 1) / 100, 0.25, 1.5));
}

std::optional<double> SpeedControlModel::decrementedValue() const {
    return positionForSpeed(std::clamp((roundHalfEven(speed() * 100) - 1) / 100, 0.25, 1.5));
}

double SpeedControlModel::snappedValue(double proposed) const {
    return positionForSpeed(snappedSpeed(speedForPosition(proposed)));
}

void SpeedControlModel::valueDidChange(double position) {
    if (auto control = playbackControl.get()) control->setPlaybackSpeed(speedForPosition(position));
}

std::string SpeedControlModel::valueLabelValue() const { return formatDecimal(tempo(), 1); }

std::string SpeedControlModel::calloutText() const {
    auto control = playbackControl.get();
    return formatDecimal((control ? control->playbackSpeed() : 0.0) * 100, 0) + "%";
}

std::optional<std::string> SpeedControlModel::accessibilityValue() const {
    return calloutText() + ", " + valueLabelValue() + " beats per minute";
}

Platform::Signal<bool> SpeedControlModel::changes() const {
    // The speed as well as the tempo: a song without beats has a tempo of 0
    // that no speed changes, and the knob must still follow the speed.
    return latestControl(playbackControl, [](const std::shared_ptr<TeskAudio::PlaybackControl>& control) {
               auto speed = TeskAudio::observeValue(control, TeskPlaybackKey::playbackSpeed,
                                                    [](const TeskAudio::PlaybackControl& c) { return c.playbackSpeed(); });
               auto tempo = TeskAudio::observeValue(control, TeskPlaybackKey::playbackTempo,
                                                    [](const TeskAudio::PlaybackControl& c) { return c.playbackTempo(); });
               return Platform::combineLatest(speed, tempo);
           })
        .skipRepeats()
        .map([](const auto&) { return true; });
}

// ---- transpose ----

double TransposeControlModel::positionForInterval(std::int64_t interval) {
    return std::clamp(double(interval + 12) / 24.0, 0.0, 1.0);
}

std::int64_t TransposeControlModel::intervalForPosition(double position) {
    if (std::isnan(position)) return 0;
    return std::clamp(std::int64_t(roundHalfEven(position * 24)) - 12, kMinimum, kMaximum);
}

std::int64_t TransposeControlModel::interval() const {
    auto control = transpositionControl.get();
    return control ? control->transpositionInterval() : 0;
}

double TransposeControlModel::value() const { return positionForInterval(interval()); }
std::optional<double> TransposeControlModel::incrementedValue() const {
    return positionForInterval(std::clamp(interval() + 1, kMinimum, kMaximum));
}
std::optional<double> TransposeControlModel::decrementedValue() const {
    return positionForInterval(std::clamp(interval() - 1, kMinimum, kMaximum));
}
double TransposeControlModel::snappedValue(double proposed) const {
    return positionForInterval(intervalForPosition(proposed));
}
void TransposeControlModel::valueDidChange(double position) {
    if (auto control = transpositionControl.get()) control->setTranspositionInterval(intervalForPosition(position));
}

std::string TransposeControlModel::valueLabelValue() const {
    auto info = keyInfo.get();
    if (!info) return {};
    auto chord = info->transposedSongKeyTonicChord();
    return chord ? chord->description() : std::string();
}

std::string TransposeControlModel::calloutText() const { return formatDecimal(double(interval()), 0, true); }

std::optional<std::string> TransposeControlModel::accessibilityValue() const {
    std::string spoken = "key";
    if (auto info = keyInfo.get())
        if (auto chord = info->transposedSongKeyTonicChord()) {
            auto description = accessibilityDescription(*chord);
            if (!description.empty()) spoken = description;
        }
    return calloutText() + ", key of " + spoken;
}

Platform::Signal<bool> TransposeControlModel::changes() const {
    auto intervals = latestControl(transpositionControl, [](const std::shared_ptr<TeskAudio::TranspositionControl>& c) {
                         return TeskAudio::observeValue(c, TeskPlaybackKey::transpositionInterval,
                                                        [](const TeskAudio::TranspositionControl& t) {
                                                            return t.transpositionInterval();
                                                        });
                     }).skipRepeats();
    auto keys = latestControl(keyInfo, [](const std::shared_ptr<TeskAudio::TeskKeyInfo>& k) {
                    return TeskAudio::observeValue(k, TeskPlaybackKey::transposedSongKeyTonicChord,
                                                   [](const TeskAudio::TeskKeyInfo& info) {
                                                       return ObservedValue::chord(info.transposedSongKeyTonicChord());
                                                   });
                }).skipRepeats();
    return Platform::Signal<bool>([intervals, keys](Platform::Signal<bool>::Observer observer) {
        auto a = intervals.observe([observer](std::int64_t) { observer(true); });
        auto b = keys.observe([observer](const ZChord&) { observer(true); });
        return Platform::Subscription([a = std::make_shared<Platform::Subscription>(std::move(a)),
                                       b = std::make_shared<Platform::Subscription>(std::move(b))]() mutable {
            a.reset();
            b.reset();
        });
    });
}

// ---- pitch ----

double PitchControlModel::positionForCents(double cents) {
    if (std::isnan(cents)) return 0.5;
    return std::clamp((cents + 100) / 200, 0.0, 1.0);
}

double PitchControlModel::centsForPosition(double position) {
    if (std::isnan(position)) return 0;
    return std::clamp(roundHalfEven(position * 200 - 100), -100.0, 100.0);
}

double PitchControlModel::cents() const {
    auto control = pitchAdjustmentControl.get();
    return control ? control->pitchAdjustment() : 0.0;
}

double PitchControlModel::value() const { return positionForCents(cents()); }
std::optional<double> PitchControlModel::incrementedValue() const {
    return positionForCents(std::clamp(roundHalfEven(cents()) + 1, -100.0, 100.0));
}
std::optional<double> PitchControlModel::decrementedValue() const {
    return positionForCents(std::clamp(roundHalfEven(cents()) - 1, -100.0, 100.0));
}
double PitchControlModel::snappedValue(double proposed) const {
    const double c = centsForPosition(proposed);
    return std::fabs(c) <= 0.5 ? 0.5 : positionForCents(c);
}
void PitchControlModel::valueDidChange(double position) {
    if (auto control = pitchAdjustmentControl.get()) control->setPitchAdjustment(centsForPosition(position));
}
std::string PitchControlModel::valueLabelValue() const { return formatDecimal(cents(), 1, true) + " cents"; }
std::string PitchControlModel::calloutText() const { return formatDecimal(cents(), 1, true); }

Platform::Signal<bool> PitchControlModel::changes() const {
    return latestControl(pitchAdjustmentControl, [](const std::shared_ptr<TeskAudio::PitchAdjustmentControl>& c) {
               return TeskAudio::observeValue(c, TeskPlaybackKey::pitchAdjustment,
                                              [](const TeskAudio::PitchAdjustmentControl& p) { return p.pitchAdjustment(); });
           })
        .skipRepeats()
        .map([](double) { return true; });
}
