#pragma once

// The numbers behind the strip's three sliders: playback speed (25 to 150 %,
// normal speed at three quarters of the track), transposition (±12 semitones)
// and fine pitch (±100 cents). A slider knows only a position from 0 to 1;
// these models turn it into the document's value and back, say where it
// snaps and what one step does, and give the texts around the slider.
//
// Each model holds the roles it works on; without them it answers the
// neutral value and writes nothing. changes() sends whenever what the slider
// shows may have changed (from this slider or from anywhere else).
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ControlObservation.h"

// Rounds to the nearest whole number, ties to even (87.5 -> 88, 2.5 -> 2).
double roundHalfEven(double value);
// A number with at most `fractionDigits` decimals, trailing zeros dropped, an
// optional sign prefix for positive values ("+3", "-12.5", "0").
std::string formatDecimal(double value, int fractionDigits, bool signed_ = false);

class SliderControlModel {
public:
    virtual ~SliderControlModel() = default;

    // The slider's ticks, at least 2, evenly spaced; one is the primary tick.
    virtual int numberOfTicks() const = 0;
    virtual int primaryTickIndex() const = 0;
    // Position of the document's value now.
    virtual double value() const = 0;
    // Position one step up or down; none: no step.
    virtual std::optional<double> incrementedValue() const { return std::nullopt; }
    virtual std::optional<double> decrementedValue() const { return std::nullopt; }
    // Where a dragged or clicked position comes to rest.
    virtual double snappedValue(double proposed) const { return proposed; }
    // The user put the knob at `position`: write it to the document.
    virtual void valueDidChange(double /*position*/) {}

    virtual std::string valueLabelTitle() const { return {}; }
    virtual std::string valueLabelValue() const { return {}; }
    virtual std::string calloutText() const { return {}; }
    virtual std::optional<std::string> accessibilityLabel() const { return std::string("slider"); }
    virtual std::optional<std::string> accessibilityValue() const;

    // The strip's identity and the callout's colour ("RRGGBB").
    virtual std::string title() const = 0;
    virtual std::string stripIdentifier() const = 0;
    virtual std::string subheading() const = 0;
    virtual std::string calloutColorHex() const = 0;

    // Sends whenever the shown value may have changed (repeats skipped by the
    // model's own streams); nothing while the roles are empty.
    virtual Platform::Signal<bool> changes() const = 0;
};

// 25 % .. 150 %; the track is split at 0.75 (100 %).
class SpeedControlModel : public SliderControlModel {
public:
    static double positionForSpeed(double speed);
    static double speedForPosition(double position);
    // 50, 75 and 100 % catch a speed within 2 % of them.
    static double snappedSpeed(double speed);

    Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>> playbackControl;

    int numberOfTicks() const override { return 5; }
    int primaryTickIndex() const override { return 3; }
    double value() const override;
    std::optional<double> incrementedValue() const override;
    std::optional<double> decrementedValue() const override;
    double snappedValue(double proposed) const override;
    void valueDidChange(double position) override;
    std::string valueLabelTitle() const override { return "tempo:"; }
    std::string valueLabelValue() const override;
    std::string calloutText() const override;
    std::optional<std::string> accessibilityLabel() const override { return std::string("playback speed"); }
    std::optional<std::string> accessibilityValue() const override;
    std::string title() const override { return "SPEED"; }
    std::string stripIdentifier() const override { return "speed"; }
    std::string subheading() const override { return "Adjust the song's playback speed"; }
    std::string calloutColorHex() const override { return "007AFF"; }
    Platform::Signal<bool> changes() const override;

private:
    double speed() const;
    double tempo() const;
};

// -12 .. +12 semitones, 1/24 of the track each.
class TransposeControlModel : public SliderControlModel {
public:
    static constexpr std::int64_t kMinimum = -12, kMaximum = 12;
    static double positionForInterval(std::int64_t interval);
    static std::int64_t intervalForPosition(double position);

    Platform::Property<std::shared_ptr<TeskAudio::TranspositionControl>> transpositionControl;
    Platform::Property<std::shared_ptr<TeskAudio::TeskKeyInfo>> keyInfo;

    int numberOfTicks() const override { return 5; }
    int primaryTickIndex() const override { return 2; }
    double value() const override;
    std::optional<double> incrementedValue() const override;
    std::optional<double> decrementedValue() const override;
    double snappedValue(double proposed) const override;
    void valueDidChange(double position) override;
    std::string valueLabelTitle() const override { return "key:"; }
    // The transposed key's tonic chord ("Cm"); empty without a key.
    std::string valueLabelValue() const override;
    std::string calloutText() const override;
    std::optional<std::string> accessibilityLabel() const override { return std::string("key"); }
    std::optional<std::string> accessibilityValue() const override;
    std::string title() const override { return "KEY"; }
    std::string stripIdentifier() const override { return "key"; }
    std::string subheading() const override { return "Transpose the song to a new key"; }
    std::string calloutColorHex() const override { return "E45778"; }
    Platform::Signal<bool> changes() const override;

private:
    std::int64_t interval() const;
};

// -100 .. +100 cents, whole cents.
class PitchControlModel : public SliderControlModel {
public:
    static double positionForCents(double cents);
    static double centsForPosition(double position);

    Platform::Property<std::shared_ptr<TeskAudio::PitchAdjustmentControl>> pitchAdjustmentControl;

    int numberOfTicks() const override { return 3; }
    int primaryTickIndex() const override { return 1; }
    double value() const override;
    std::optional<double> incrementedValue() const override;
    std::optional<double> decrementedValue() const override;
    double snappedValue(double proposed) const override;
    void valueDidChange(double position) override;
    std::string valueLabelTitle() const override { return "pitch:"; }
    std::string valueLabelValue() const override;
    std::string calloutText() const override;
    std::optional<std::string> accessibilityLabel() const override { return std::string("pitch adjustment"); }
    std::optional<std::string> accessibilityValue() const override { return valueLabelValue(); }
    std::string title() const override { return "PITCH"; }
    std::string stripIdentifier() const override { return "pitch"; }
    std::string subheading() const override { return "Finely adjust the playback pitch"; }
    std::string calloutColorHex() const override { return "3AADAA"; }
    Platform::Signal<bool> changes() const override;

private:
    double cents() const;
};
