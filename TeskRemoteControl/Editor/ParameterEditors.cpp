/*
 * Takes the parameters of a command apart into models that can be edited, and builds the command
 * again from them. An integer model holds a constant editor and a variable editor side by side,
 * and its selection decides which of them is read when the parameter is rebuilt. The compound
 * models keep their parts in shared child models and read them at the time command() is called, so
 * it picks up what was edited in a child. Their constructors forward the edits of these children,
 * which lets an observer of the outermost model hear of a change further down.
 */
#include "TeskRemoteControl/Editor/ParameterEditors.h"

#include <algorithm>

namespace TeskRemoteControl {

namespace {
using D = TeskRemoteCommandDescriptor;
using Flavor = EditIntegerParameterModel::Flavor;

// The format used when the caller gives none. It shows no sign on request, so editors for relative
// amounts pass a signed format themselves.
IntegerFormat plainFormat(Flavor flavor) {
    return flavor == Flavor::percentage ? IntegerFormat::percent() : IntegerFormat::integer();
}
}  // namespace

// Raises to the lower bound first and then cuts to the upper, so the upper bound wins if the two
// are reversed: 5 in 10 to 0 gives 0. std::clamp would be undefined for such a range. In the usual
// case, 250 in -100 to 100 gives 100.
std::int64_t clampedInto(std::int64_t value, IntegerRange range) {
    return std::min(std::max(value, range.lowerBound), range.upperBound);
}

// Text that does not parse falls back to the current value, which is clamped as well. In a field
// from 0 to 100 that holds 40, a parsed 250 gives 100 and unreadable text gives 40. The result is
// returned, not stored.
std::int64_t InlineValueField::submit(std::string_view text, std::int64_t current) const {
    const std::optional<std::int64_t> typed = format.parse(text);
    return clampedInto(typed.value_or(current), range);
}

// The minimum may rise as far as the present maximum, which keeps the two ends from crossing. If
// the maximum lies below the allowed range, the field stretches down to it and is not reversed:
// allowed 0 to 100 with a maximum of -5 gives -5 to -5.
InlineValueField EditVariableParameterValueModel::minimumField() const {
    return {"Minimum", {std::min(allowedRange_.lowerBound, upperBound_), upperBound_}, formatter_};
}

// Mirrors minimumField: the present minimum is the floor. Allowed 0 to 100 with a minimum of 120
// gives 120 to 120.
InlineValueField EditVariableParameterValueModel::maximumField() const {
    return {"Maximum", {lowerBound_, std::max(allowedRange_.upperBound, lowerBound_)}, formatter_};
}

// ---- EditIntegerParameterModel ----------------------------------------------------------

EditIntegerParameterModel::EditIntegerParameterModel(Selection selection,
                                                     std::shared_ptr<EditConstantParameterValueModel> constantValue,
                                                     std::shared_ptr<EditVariableParameterValueModel> variableValue)
    : selection_(selection), constantValue_(std::move(constantValue)), variableValue_(std::move(variableValue)) {
    // Uses the members because the arguments have been moved from. Neither pointer may be null.
    // Both editors are forwarded whatever the selection is, so an edit in the one not selected is
    // heard too.
    forwardEdits(*constantValue_);
    forwardEdits(*variableValue_);
}

// The variable editor starts out with the whole allowed range, so it has usable bounds if the
// selection is switched later.
std::shared_ptr<EditIntegerParameterModel> EditIntegerParameterModel::constant(std::int64_t value, IntegerRange allowedRange,
                                                                               Flavor flavor,
                                                                               std::optional<IntegerFormat> formatter) {
    const IntegerFormat format = formatter.value_or(plainFormat(flavor));
    return std::make_shared<EditIntegerParameterModel>(
        Selection::constant, std::make_shared<EditConstantParameterValueModel>(allowedRange, value, format),
        std::make_shared<EditVariableParameterValueModel>(allowedRange, allowedRange, format));
}

// The constant editor is seeded with the lower end: a range of 10 to 60 offers 10 after a switch
// to constant.
std::shared_ptr<EditIntegerParameterModel> EditIntegerParameterModel::variable(IntegerRange range, IntegerRange allowedRange,
                                                                               Flavor flavor,
                                                                               std::optional<IntegerFormat> formatter) {
    const IntegerFormat format = formatter.value_or(plainFormat(flavor));
    return std::make_shared<EditIntegerParameterModel>(
        Selection::variable, std::make_shared<EditConstantParameterValueModel>(allowedRange, range.lowerBound, format),
        std::make_shared<EditVariableParameterValueModel>(allowedRange, range, format));
}

// For a variable whose type names no range. The allowed range doubles as the chosen one, so with 0
// to 100 the constant side starts at 0.
std::shared_ptr<EditIntegerParameterModel> EditIntegerParameterModel::variableSpanning(IntegerRange allowedRange, Flavor flavor,
                                                                                       std::optional<IntegerFormat> formatter) {
    auto model = variable(allowedRange, allowedRange, flavor, std::move(formatter));
    return model;
}

std::shared_ptr<EditIntegerParameterModel> EditIntegerParameterModel::forParameter(const D::Parameter<std::int64_t>& parameter,
                                                                                   IntegerRange allowedRange,
                                                                                   std::optional<IntegerFormat> formatter) {
    if (const std::int64_t* value = parameter.constantValue())
        return constant(*value, allowedRange, Flavor::integer, std::move(formatter));
    // Reached for a variable parameter alone, since the constant has returned above; the
    // dereference depends on that order.
    const D::Ty& ty = *parameter.variableType();
    if (ty.kind == D::Ty::Kind::integerInRange) return variable(ty.integerRange, allowedRange, Flavor::integer, std::move(formatter));
    return variableSpanning(allowedRange, Flavor::integer, std::move(formatter));
}

std::shared_ptr<EditIntegerParameterModel> EditIntegerParameterModel::forParameter(const D::Parameter<D::Percentage>& parameter,
                                                                                   IntegerRange allowedRange,
                                                                                   std::optional<IntegerFormat> formatter) {
    // Follows the same steps as the integer overload, but unwraps the raw number, as the editors
    // work on plain integers for both flavors.
    if (const D::Percentage* value = parameter.constantValue())
        return constant(value->rawValue, allowedRange, Flavor::percentage, std::move(formatter));
    const D::Ty& ty = *parameter.variableType();
    if (ty.kind == D::Ty::Kind::percentageInRange)
        return variable(ty.integerRange, allowedRange, Flavor::percentage, std::move(formatter));
    return variableSpanning(allowedRange, Flavor::percentage, std::move(formatter));
}

// The flavor goes no further than the choice of a format in the factories, so the caller has to
// pick the function that matches the parameter it started from.
D::Parameter<std::int64_t> EditIntegerParameterModel::integerParameter() const {
    if (selection_ == Selection::constant) return D::Parameter<std::int64_t>::constant(constantValue_->value());
    // A variable is written with explicit bounds. One that came in as a plain integer without a
    // range leaves as a range over the allowed values, even if nothing was edited.
    return D::Parameter<std::int64_t>::variable(D::Ty::integerInRange(variableValue_->bounds()));
}

D::Parameter<D::Percentage> EditIntegerParameterModel::percentageParameter() const {
    if (selection_ == Selection::constant) return D::Parameter<D::Percentage>::constant({constantValue_->value()});
    return D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange(variableValue_->bounds()));
}

// ---- EditBooleanParameterModel --------------------------------------------------------------

EditBooleanParameterModel::EditBooleanParameterModel(const D::Parameter<D::Boolean>& parameter) {
    if (const D::Boolean* value = parameter.constantValue()) {
        selection_ = Selection::constant;
        constantValue_ = value->rawValue;
    } else {
        selection_ = Selection::variable;
        // A variable has no on or off value to take over, so the constant side starts as on.
        constantValue_ = true;
    }
}

D::Parameter<D::Boolean> EditBooleanParameterModel::parameter() const {
    // The constant held is left out here but kept in the model, so it is there again when the
    // selection returns to constant.
    if (selection_ == Selection::variable) return D::Parameter<D::Boolean>::variable(D::Ty::boolean());
    return D::Parameter<D::Boolean>::constant({constantValue_});
}

// ---- Compound editors ------------------------------------------------------------------------

EditMovePlayheadParametersModel::EditMovePlayheadParametersModel(Unit unit, const D::Parameter<std::int64_t>& delta)
    : unit_(unit),
      movementParameter_(EditIntegerParameterModel::forParameter(delta, allowedRange(unit), IntegerFormat::signedInteger())) {
    forwardEdits(*movementParameter_);
}

// Milliseconds get the wider span because the unit is so small: 1000 of them make one second,
// while 100 in the other units already means 100 seconds, beats or bars.
IntegerRange EditMovePlayheadParametersModel::allowedRange(Unit unit) {
    return unit == Unit::milliseconds ? IntegerRange{-1000, 1000} : IntegerRange{-100, 100};
}

D EditMovePlayheadParametersModel::command() const {
    const D::Parameter<std::int64_t> delta = movementParameter_->integerParameter();
    switch (unit_) {
    case Unit::milliseconds: return D::MovePlayheadMilliseconds{delta};
    case Unit::seconds: return D::MovePlayheadSeconds{delta};
    case Unit::beats: return D::MovePlayheadBeats{delta};
    // Bars take the return after the switch. The switch thus names each unit, and the function
    // still returns a value on the path behind it.
    case Unit::bars: break;
    }
    return D::MovePlayheadBars{delta};
}

// Shared by the shift and resize editors, which differ in the number format they pass. The allowed
// range is the same for each grid, unlike that of the playhead editor, which follows the unit.
EditRegionShiftParametersModel::EditRegionShiftParametersModel(const D::Parameter<std::int64_t>& by, IntegerFormat format,
                                                               D::SnapGrid grid, D::RegionNeighborCollisionRule rule)
    : movementParameter_(EditIntegerParameterModel::forParameter(by, allowedRange, std::move(format))),
      grid_(std::make_shared<EditSnapGridModel>(grid)),
      collisionRule_(std::make_shared<EditRegionNeighborCollisionRuleModel>(rule)) {
    forwardEdits(*movementParameter_);
    forwardEdits(*grid_);
    forwardEdits(*collisionRule_);
}

EditRegionShiftParametersModel::EditRegionShiftParametersModel(const D::ShiftRegion& command)
    : EditRegionShiftParametersModel(command.by, IntegerFormat::integer(), command.snapTo, command.onCollision) {}

D::ShiftRegion EditRegionShiftParametersModel::command() const {
    return {movementParameter_->integerParameter(), grid_->choice(), collisionRule_->choice()};
}

// The boundary is a plain value and not a child model, so there are no edits to forward for it.
EditRegionResizeParametersModel::EditRegionResizeParametersModel(const D::ResizeRegion& command)
    : EditRegionShiftParametersModel(command.by, IntegerFormat::signedInteger(), command.snapTo, command.onCollision),
      boundary_(command.at) {}

D::ResizeRegion EditRegionResizeParametersModel::command() const {
    // The qualified name is needed: a bare command() would find this class's own function, which
    // hides the one in the base.
    const D::ShiftRegion move = EditRegionShiftParametersModel::command();
    return {boundary_, move.by, move.snapTo, move.onCollision};
}

EditCreateNewEntryParametersModel::EditCreateNewEntryParametersModel(D::SelectableEntry entry, D::SnapGrid grid, bool select)
    : entryType_(std::make_shared<EditSelectableEntryModel>(entry)), grid_(std::make_shared<EditSnapGridModel>(grid)),
      select_(select) {
    // The select flag is held directly in this model, so just the two children need forwarding.
    forwardEdits(*entryType_);
    forwardEdits(*grid_);
}

D::CreateNewEntry EditCreateNewEntryParametersModel::command() const {
    return {entryType_->choice(), grid_->choice(), select_};
}

// Both public constructors end here and differ in the percentage editor they build. It must not be
// null, as its edits are forwarded below.
EditVolumeParametersModel::EditVolumeParametersModel(D::VolumeControllable of,
                                                     std::shared_ptr<EditIntegerParameterModel> percentage)
    : controllableEditor_(std::make_shared<EditVolumeControllableModel>(of)), percentageEditor_(std::move(percentage)) {
    forwardEdits(*controllableEditor_);
    forwardEdits(*percentageEditor_);
}

// No format is given, so the percentage flavor falls back to the unsigned percent format, which
// suits a volume from 0 to 100.
EditVolumeParametersModel::EditVolumeParametersModel(const D::SetVolume& command)
    : EditVolumeParametersModel(command.of, EditIntegerParameterModel::forParameter(command.to, {0, 100})) {}

// A change can go either way, hence a range around zero and a signed format. One step is limited
// to 25 percent up or down.
EditVolumeParametersModel::EditVolumeParametersModel(const D::ChangeVolume& command)
    : EditVolumeParametersModel(command.of,
                                EditIntegerParameterModel::forParameter(command.by, {-25, 25}, IntegerFormat::signedPercent())) {}

// For volume commands that carry a target but no amount, so there is a single child to follow.
EditSimpleVolumeCommandModel::EditSimpleVolumeCommandModel(D::VolumeControllable of)
    : controllableEditor_(std::make_shared<EditVolumeControllableModel>(of)) {
    forwardEdits(*controllableEditor_);
}

}  // namespace TeskRemoteControl
