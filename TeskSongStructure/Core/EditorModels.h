#pragma once

// The models of the editor's three popovers: the section editor (title and
// colour of a named section), the beat count editor (beats of one bar, 1 to 16)
// and the bar location editor (moves one bar's downbeat, with audition). Each is
// made by its owner, shown while the owner's destination holds it, and reports
// its result when the owner closes it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TeskSongStructure/Core/Dependencies.h"
#include "TeskSongStructure/Core/Observation.h"
#include "TeskSongStructure/Core/SharedModels.h"
#include "TeskSongStructure/Core/Values.h"

namespace TeskSongStructure {

// The four palettes a section may be given, by colour index: 0 Other, 1 Verse,
// 2 Chorus, 3 Bridge.
inline constexpr int kSectionColorCount = 4;
SectionPalette paletteForColorIndex(std::int64_t index);
std::optional<std::int64_t> colorIndexForPalette(SectionPalette palette);

// ---- section editor ------------------------------------------------------------------

class SectionEditorModel {
public:
    SectionEditorModel(Section::ID id, std::string title, std::int64_t colorIndex)
        : id_(id), title_(std::move(title)), colorIndex_(colorIndex) {}

    Section::ID id() const {
        registrar_.access(kID);
        return id_;
    }
    void setID(Section::ID id);
    const std::string& title() const {
        registrar_.access(kTitle);
        return title_;
    }
    void setTitle(std::string title);
    std::int64_t colorIndex() const {
        registrar_.access(kColorIndex);
        return colorIndex_;
    }
    void setColorIndex(std::int64_t index);
    // The palette of the colour index.
    SectionPalette palette() const { return paletteForColorIndex(colorIndex()); }

private:
    enum { kID, kTitle, kColorIndex };
    mutable ObservationRegistrar registrar_;
    Section::ID id_;
    std::string title_;
    std::int64_t colorIndex_;
};

// ---- beat count editor ---------------------------------------------------------------------

class SetBeatCountModel {
public:
    struct Delegate {
        std::function<void(Bar::ID, std::int64_t beatCount)> didApplyBeatCount;
    };
    static constexpr std::int64_t kMinimumBeats = 1, kMaximumBeats = 16;

    // The stepper starts at the bar's count, within 1 to 16.
    SetBeatCountModel(Bar::ID barID, std::int64_t beatCount);

    Bar::ID barId() const {
        registrar_.access(kBarID);
        return barId_;
    }
    void setBarId(Bar::ID id);
    const std::shared_ptr<StepperModel<std::int64_t>>& stepper() const {
        registrar_.access(kStepper);
        return stepper_;
    }
    const std::optional<Delegate>& delegate() const {
        registrar_.access(kDelegate);
        return delegate_;
    }
    void setDelegate(std::optional<Delegate> delegate) {
        registrar_.willSet(kDelegate);
        delegate_ = std::move(delegate);
    }

    // The closing operation: reports the bar and the stepper's value to the delegate.
    void applyBeatCount();

private:
    enum { kBarID, kStepper, kDelegate };
    mutable ObservationRegistrar registrar_;
    Bar::ID barId_;
    std::shared_ptr<StepperModel<std::int64_t>> stepper_;
    std::optional<Delegate> delegate_;
};

// ---- bar location editor ----------------------------------------------------------------------

class BeatEditorModel : public std::enable_shared_from_this<BeatEditorModel> {
public:
    // A drag under way (auditioning) or ended (committed), with the fraction of the
    // strip by which the downbeat moves: -0.5 the previous downbeat, 0 where it is,
    // +0.5 the next.
    struct Adjustment {
        enum class Kind { auditioning, committed };
        Kind kind = Kind::committed;
        double value = 0;
        static Adjustment auditioning(double v) { return {Kind::auditioning, v}; }
        static Adjustment committed(double v) { return {Kind::committed, v}; }
        friend bool operator==(const Adjustment&, const Adjustment&) = default;
    };
    struct Delegate {
        std::function<void(Bar::ID, double adjustment)> didApplyAdjustments;
    };

    // Made in its owner's scope, whose auditioning client it uses.
    static std::shared_ptr<BeatEditorModel> make(Bar::ID id, std::string beatLabel, std::vector<double> waveform,
                                                 const DependencyValues& scope);

    Bar::ID id() const { return id_; }
    const std::string& beatLabel() const {
        registrar_.access(kBeatLabel);
        return beatLabel_;
    }
    void setBeatLabel(std::string label);
    const std::vector<double>& waveform() const {
        registrar_.access(kWaveform);
        return waveform_;
    }
    void setWaveform(std::vector<double> waveform);
    Adjustment adjustment() const {
        registrar_.access(kAdjustment);
        return adjustment_;
    }
    void setAdjustment(Adjustment adjustment);
    const std::optional<Delegate>& delegate() const {
        registrar_.access(kDelegate);
        return delegate_;
    }
    void setDelegate(std::optional<Delegate> delegate) {
        registrar_.willSet(kDelegate);
        delegate_ = std::move(delegate);
    }

    // A drag moved: the value sounds (one audition request per call).
    void audition(double adjustment);
    // A drag ended: the value is the proposal; auditions end.
    void commit(double adjustment);
    // The closing operation: a committed value other than zero goes to the
    // delegate; a drag still under way is abandoned and its audition ends.
    void applyAdjustments();

private:
    BeatEditorModel() = default;
    enum { kBeatLabel, kWaveform, kAdjustment, kDelegate };
    mutable ObservationRegistrar registrar_;
    Bar::ID id_;
    std::string beatLabel_;
    std::vector<double> waveform_;
    Adjustment adjustment_;
    std::optional<Delegate> delegate_;
    BarAdjustmentAuditioning auditioning_;
};

}  // namespace TeskSongStructure
