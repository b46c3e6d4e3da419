/*
 * Holds the state behind three popovers and passes on the result when one closes. The setters here
 * announce a real change to the registrar while the old value is still in place, and then store
 * the new one. The closing operations, applyBeatCount and applyAdjustments, report to an optional
 * delegate, which must be set before they are called. Model state changes at once, while audition
 * requests wait on the main queue.
 */
#include "TeskSongStructure/Core/EditorModels.h"

#include "Platform/Dispatch.h"

namespace TeskSongStructure {

SectionPalette paletteForColorIndex(std::int64_t index) {
    switch (index) {
    case 1: return ColorSet::Verse;
    case 2: return ColorSet::Chorus;
    case 3: return ColorSet::Bridge;
    // Takes 0 and any index out of range: 7 gives Other, for which colorIndexForPalette gives back
    // 0.
    default: return ColorSet::Other;
    }
}

std::optional<std::int64_t> colorIndexForPalette(SectionPalette palette) {
    for (std::int64_t i = 0; i < kSectionColorCount; ++i)
        if (paletteForColorIndex(i) == palette) return i;
    return std::nullopt;
}

void SectionEditorModel::setID(Section::ID id) {
    if (id != id_) registrar_.willSet(kID);
    id_ = id;
}

void SectionEditorModel::setTitle(std::string title) {
    if (title != title_) registrar_.willSet(kTitle);
    title_ = std::move(title);
}

void SectionEditorModel::setColorIndex(std::int64_t index) {
    if (index != colorIndex_) registrar_.willSet(kColorIndex);
    colorIndex_ = index;
}

// A count outside the range is pulled in before the stepper sees it: 0 starts at 1, 20 at 16.
SetBeatCountModel::SetBeatCountModel(Bar::ID barID, std::int64_t beatCount)
    : barId_(barID),
      stepper_(std::make_shared<StepperModel<std::int64_t>>(
          StepperModel<std::int64_t>::Range{kMinimumBeats, kMaximumBeats},
          std::clamp(beatCount, kMinimumBeats, kMaximumBeats))) {}

void SetBeatCountModel::setBarId(Bar::ID id) {
    if (id != barId_) registrar_.willSet(kBarID);
    barId_ = id;
}

void SetBeatCountModel::applyBeatCount() {
    const auto& d = delegate();
    if (!d || !d->didApplyBeatCount) return;
    const Bar::ID bar = barId();
    // The field and the stepper keep the value in range; the clamp guards a
    // writer that did not.
    const std::int64_t value = stepper()->valueRange().clamp(stepper()->stepperValue());
    d->didApplyBeatCount(bar, value);
}

std::shared_ptr<BeatEditorModel> BeatEditorModel::make(Bar::ID id, std::string beatLabel, std::vector<double> waveform,
                                                       const DependencyValues& scope) {
    // The constructor is private, so a model is owned by a shared_ptr from the start, as
    // shared_from_this in the queued blocks requires.
    std::shared_ptr<BeatEditorModel> model(new BeatEditorModel());
    model->id_ = id;
    model->beatLabel_ = std::move(beatLabel);
    model->waveform_ = std::move(waveform);
    model->auditioning_ = scope.barAdjustmentAuditioningValue();
    return model;
}

void BeatEditorModel::setBeatLabel(std::string label) {
    if (label != beatLabel_) registrar_.willSet(kBeatLabel);
    beatLabel_ = std::move(label);
}

void BeatEditorModel::setWaveform(std::vector<double> waveform) {
    if (waveform != waveform_) registrar_.willSet(kWaveform);
    waveform_ = std::move(waveform);
}

void BeatEditorModel::setAdjustment(Adjustment adjustment) {
    // Kind counts as well as value: going from auditioning 0.2 to committed 0.2 is a change.
    if (!(adjustment == adjustment_)) registrar_.willSet(kAdjustment);
    adjustment_ = adjustment;
}

void BeatEditorModel::audition(double adjustment) {
    setAdjustment(Adjustment::auditioning(adjustment));
    // Captures the value, so each request sounds its own position even if the drag has moved on;
    // self keeps the model alive until then.
    Platform::mainQueue().async([self = shared_from_this(), adjustment] {
        self->auditioning_.auditionAdjustment(adjustment, self->id_, {});
    });
}

void BeatEditorModel::commit(double adjustment) {
    setAdjustment(Adjustment::committed(adjustment));
    Platform::mainQueue().async([self = shared_from_this()] { self->auditioning_.endAdjustmentAuditions(self->id_, {}); });
}

void BeatEditorModel::applyAdjustments() {
    const Adjustment current = adjustment();
    if (current.kind == Adjustment::Kind::auditioning) {
        // Closed mid-drag (Escape): the drag is abandoned and its frozen sound ends.
        setAdjustment(Adjustment::committed(0));
        Platform::mainQueue().async([self = shared_from_this()] { self->auditioning_.endAdjustmentAuditions(self->id_, {}); });
        return;
    }
    // Either nothing was dragged, or the drag ended at zero and commit has already asked for the
    // auditions to end.
    if (current.value == 0) return;
    Platform::mainQueue().async([self = shared_from_this()] { self->auditioning_.endAdjustmentAuditions(self->id_, {}); });
    // The committed value is not cleared, so a second call would report it again.
    if (const auto& d = delegate(); d && d->didApplyAdjustments) d->didApplyAdjustments(id_, current.value);
}

}  // namespace TeskSongStructure
