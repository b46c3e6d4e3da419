#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "TeskRemoteControl/Editor/IntegerFormat.h"
#include "TeskRemoteControl/Editor/ObservableModel.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

// The models of the parameter editors: what a sheet edits between opening a
// command and Save. They store what they are given (nothing is clamped on the
// way in); the fields limit what the user types (InlineValueField). Each model
// answers canSave(): false while it holds a variable range whose ends are not
// in order with a gap, which the bindings file could not read back.
//
// Main thread only.

namespace TeskRemoteControl {

using IntegerRange = ClosedRange<std::int64_t>;

// The value pulled into the range (which must have lower <= upper).
std::int64_t clampedInto(std::int64_t value, IntegerRange range);

// One labelled text field over a whole number: what the user types is read in
// the field's format and pulled into its range when submitted; text that does
// not read leaves the value as it was.
struct InlineValueField {
    std::string label;
    IntegerRange range;
    IntegerFormat format;

    std::int64_t submit(std::string_view text, std::int64_t current) const;
    std::string text(std::int64_t value) const { return format.format(value); }
};

// Which form of a parameter an editor writes back.
enum class ParameterForm { constant, variable };

// ---- Integer and percentage parameters ---------------------------------------------

enum class EditConstantParameterValueField { value };

class EditConstantParameterValueModel : public ObservableModel<EditConstantParameterValueField> {
public:
    EditConstantParameterValueModel(IntegerRange allowedRange, std::int64_t value, IntegerFormat formatter)
        : allowedRange_(allowedRange), value_(value), formatter_(std::move(formatter)) {}

    IntegerRange allowedRange() const { return allowedRange_; }
    const IntegerFormat& formatter() const { return formatter_; }
    std::int64_t value() const { return value_; }
    void setValue(std::int64_t value) { store(value_, value, EditConstantParameterValueField::value); }

    // "Value", over the allowed range.
    InlineValueField valueField() const { return {"Value", allowedRange_, formatter_}; }

private:
    IntegerRange allowedRange_;
    std::int64_t value_;
    IntegerFormat formatter_;
};

enum class EditVariableParameterValueField { lowerBound, upperBound };

class EditVariableParameterValueModel : public ObservableModel<EditVariableParameterValueField> {
public:
    EditVariableParameterValueModel(IntegerRange allowedRange, IntegerRange bounds, IntegerFormat formatter)
        : allowedRange_(allowedRange), lowerBound_(bounds.lowerBound), upperBound_(bounds.upperBound),
          formatter_(std::move(formatter)) {}

    IntegerRange allowedRange() const { return allowedRange_; }
    const IntegerFormat& formatter() const { return formatter_; }
    std::int64_t lowerBound() const { return lowerBound_; }
    std::int64_t upperBound() const { return upperBound_; }
    void setLowerBound(std::int64_t value) { store(lowerBound_, value, EditVariableParameterValueField::lowerBound); }
    void setUpperBound(std::int64_t value) { store(upperBound_, value, EditVariableParameterValueField::upperBound); }

    // "Minimum" reaches from the allowed lower end up to the maximum, "Maximum"
    // from the minimum to the allowed upper end; each widens just enough to stay
    // a range when a stored bound lies outside the allowed one.
    InlineValueField minimumField() const;
    InlineValueField maximumField() const;

    // A range the bindings file reads back: lower end strictly below the upper.
    bool isValidRange() const { return lowerBound_ < upperBound_; }
    IntegerRange bounds() const { return {lowerBound_, upperBound_}; }

private:
    IntegerRange allowedRange_;
    std::int64_t lowerBound_, upperBound_;
    IntegerFormat formatter_;
};

enum class EditIntegerParameterField { selection };

// A whole-number parameter as a constant or as a variable range, both forms
// kept side by side so that switching loses nothing; only the selected one is
// written back. The percentage editor is this model over a percent format.
class EditIntegerParameterModel : public ObservableModel<EditIntegerParameterField> {
public:
    using Selection = ParameterForm;
    enum class Flavor { integer, percentage };

    // Without a format each form takes the plain one of the flavour.
    static std::shared_ptr<EditIntegerParameterModel> constant(std::int64_t value, IntegerRange allowedRange, Flavor flavor,
                                                               std::optional<IntegerFormat> formatter = std::nullopt);
    static std::shared_ptr<EditIntegerParameterModel> variable(IntegerRange range, IntegerRange allowedRange, Flavor flavor,
                                                               std::optional<IntegerFormat> formatter = std::nullopt);
    static std::shared_ptr<EditIntegerParameterModel> variableSpanning(IntegerRange allowedRange, Flavor flavor,
                                                                       std::optional<IntegerFormat> formatter = std::nullopt);

    // Preset from a stored parameter: a constant, a variable range of the
    // flavour's own kind, or any other variable (then spanning the allowed range).
    static std::shared_ptr<EditIntegerParameterModel> forParameter(
        const TeskRemoteCommandDescriptor::Parameter<std::int64_t>& parameter, IntegerRange allowedRange,
        std::optional<IntegerFormat> formatter = std::nullopt);
    static std::shared_ptr<EditIntegerParameterModel> forParameter(
        const TeskRemoteCommandDescriptor::Parameter<TeskRemoteCommandDescriptor::Percentage>& parameter,
        IntegerRange allowedRange, std::optional<IntegerFormat> formatter = std::nullopt);

    EditIntegerParameterModel(Selection selection, std::shared_ptr<EditConstantParameterValueModel> constantValue,
                              std::shared_ptr<EditVariableParameterValueModel> variableValue);

    Selection selection() const { return selection_; }
    void setSelection(Selection selection) { store(selection_, selection, EditIntegerParameterField::selection); }
    const std::shared_ptr<EditConstantParameterValueModel>& constantValue() const { return constantValue_; }
    const std::shared_ptr<EditVariableParameterValueModel>& variableValue() const { return variableValue_; }

    // The selected form as a parameter: a constant, or a variable of the
    // integer (percentage) range kind.
    TeskRemoteCommandDescriptor::Parameter<std::int64_t> integerParameter() const;
    TeskRemoteCommandDescriptor::Parameter<TeskRemoteCommandDescriptor::Percentage> percentageParameter() const;

    bool canSave() const { return selection_ == Selection::constant || variableValue_->isValidRange(); }

private:
    Selection selection_;
    std::shared_ptr<EditConstantParameterValueModel> constantValue_;
    std::shared_ptr<EditVariableParameterValueModel> variableValue_;
};

// ---- On/off parameters ----------------------------------------------------------------

enum class EditBooleanParameterField { selection, constantValue };

class EditBooleanParameterModel : public ObservableModel<EditBooleanParameterField> {
public:
    using Selection = ParameterForm;

    // A constant presets its value; any variable presets the variable form and true.
    explicit EditBooleanParameterModel(const TeskRemoteCommandDescriptor::Parameter<TeskRemoteCommandDescriptor::Boolean>& parameter);

    Selection selection() const { return selection_; }
    void setSelection(Selection selection) { store(selection_, selection, EditBooleanParameterField::selection); }
    bool constantValue() const { return constantValue_; }
    void setConstantValue(bool value) { store(constantValue_, value, EditBooleanParameterField::constantValue); }

    // The constant, or a variable of the boolean kind.
    TeskRemoteCommandDescriptor::Parameter<TeskRemoteCommandDescriptor::Boolean> parameter() const;
    bool canSave() const { return true; }

private:
    Selection selection_ = Selection::constant;
    bool constantValue_ = true;
};

// ---- Single choices -------------------------------------------------------------------

// The picker of an option: its label and every value with its title, in
// declaration order. Specialised for each option below.
template <typename E>
struct ChoiceOptions;

enum class EditChoiceField { choice };

// One option value chosen from all values of its enumeration.
template <typename E>
class EditChoiceModel : public ObservableModel<EditChoiceField> {
public:
    using Value = E;
    explicit EditChoiceModel(E choice) : choice_(choice) {}
    E choice() const { return choice_; }
    void setChoice(E choice) { this->store(choice_, choice, EditChoiceField::choice); }
    bool canSave() const { return true; }

private:
    E choice_;
};

using EditNavigableEntryModel = EditChoiceModel<TeskRemoteCommandDescriptor::NavigableEntry>;
using EditSelectableEntryModel = EditChoiceModel<TeskRemoteCommandDescriptor::SelectableEntry>;
using EditRegionBoundaryModel = EditChoiceModel<TeskRemoteCommandDescriptor::RegionBoundary>;
using EditRegionNeighborCollisionRuleModel = EditChoiceModel<TeskRemoteCommandDescriptor::RegionNeighborCollisionRule>;
using EditSnapGridModel = EditChoiceModel<TeskRemoteCommandDescriptor::SnapGrid>;
using EditVolumeControllableModel = EditChoiceModel<TeskRemoteCommandDescriptor::VolumeControllable>;

template <>
struct ChoiceOptions<TeskRemoteCommandDescriptor::NavigableEntry> {
    using E = TeskRemoteCommandDescriptor::NavigableEntry;
    static constexpr std::string_view label = "Type";
    static constexpr std::array<std::pair<E, std::string_view>, 6> options{{{E::bars, "Bars"},
                                                                            {E::beats, "Beats"},
                                                                            {E::markers, "Markers"},
                                                                            {E::chords, "Chords"},
                                                                            {E::regionStarts, "Region Starts"},
                                                                            {E::regionBoundaries, "Region Boundaries"}}};
};
template <>
struct ChoiceOptions<TeskRemoteCommandDescriptor::SelectableEntry> {
    using E = TeskRemoteCommandDescriptor::SelectableEntry;
    static constexpr std::string_view label = "Type";
    static constexpr std::array<std::pair<E, std::string_view>, 3> options{
        {{E::markers, "Markers"}, {E::regions, "Regions"}, {E::chords, "Chords"}}};
};
template <>
struct ChoiceOptions<TeskRemoteCommandDescriptor::RegionBoundary> {
    using E = TeskRemoteCommandDescriptor::RegionBoundary;
    static constexpr std::string_view label = "Boundary";
    static constexpr std::array<std::pair<E, std::string_view>, 2> options{{{E::start, "Start"}, {E::end, "End"}}};
};
template <>
struct ChoiceOptions<TeskRemoteCommandDescriptor::RegionNeighborCollisionRule> {
    using E = TeskRemoteCommandDescriptor::RegionNeighborCollisionRule;
    static constexpr std::string_view label = "On Collision";
    static constexpr std::array<std::pair<E, std::string_view>, 3> options{
        {{E::doNotMove, "Do Not Move"}, {E::clipToNeighbor, "Clip To Neighbor"}, {E::deleteNeighbor, "Delete Neighbor"}}};
};
template <>
struct ChoiceOptions<TeskRemoteCommandDescriptor::SnapGrid> {
    using E = TeskRemoteCommandDescriptor::SnapGrid;
    static constexpr std::string_view label = "Snap to";
    static constexpr std::array<std::pair<E, std::string_view>, 3> options{
        {{E::none, "None"}, {E::beat, "Nearest Beat"}, {E::bar, "Nearest Bar"}}};
};
template <>
struct ChoiceOptions<TeskRemoteCommandDescriptor::VolumeControllable> {
    using E = TeskRemoteCommandDescriptor::VolumeControllable;
    static constexpr std::string_view label = "Control";
    static constexpr std::array<std::pair<E, std::string_view>, 4> options{
        {{E::all, "Master"}, {E::song, "Song"}, {E::notesAndChords, "Notes and Chords"}, {E::metronome, "Metronome"}}};
};

// ---- Compound editors -----------------------------------------------------------------

enum class EditMovePlayheadParametersField { unit };

// The four playhead moves in one editor: the unit chooses the command Save
// writes. The amount's allowed range is that of the unit the editor opened with.
class EditMovePlayheadParametersModel : public ObservableModel<EditMovePlayheadParametersField> {
public:
    enum class Unit { milliseconds, seconds, beats, bars };
    static constexpr std::array<std::pair<Unit, std::string_view>, 4> unitOptions{
        {{Unit::milliseconds, "Milliseconds"}, {Unit::seconds, "Seconds"}, {Unit::beats, "Beats"}, {Unit::bars, "Bars"}}};

    EditMovePlayheadParametersModel(Unit unit, const TeskRemoteCommandDescriptor::Parameter<std::int64_t>& delta);

    // -1000...1000 for milliseconds, -100...100 for the others.
    static IntegerRange allowedRange(Unit unit);

    Unit unit() const { return unit_; }
    void setUnit(Unit unit) { store(unit_, unit, EditMovePlayheadParametersField::unit); }
    const std::shared_ptr<EditIntegerParameterModel>& movementParameter() const { return movementParameter_; }

    // The move of the chosen unit by the edited amount.
    TeskRemoteCommandDescriptor command() const;
    bool canSave() const { return movementParameter_->canSave(); }

private:
    Unit unit_;
    std::shared_ptr<EditIntegerParameterModel> movementParameter_;
};

enum class EditRegionMoveParametersField { boundary };

// The amount (-100...100, in the grid's units), the snap grid and the rule on
// meeting a neighbour of a region shift; a resize adds the boundary it moves.
class EditRegionShiftParametersModel : public ObservableModel<EditRegionMoveParametersField> {
public:
    explicit EditRegionShiftParametersModel(const TeskRemoteCommandDescriptor::ShiftRegion& command);
    static constexpr IntegerRange allowedRange{-100, 100};

    const std::shared_ptr<EditIntegerParameterModel>& movementParameter() const { return movementParameter_; }
    const std::shared_ptr<EditSnapGridModel>& grid() const { return grid_; }
    const std::shared_ptr<EditRegionNeighborCollisionRuleModel>& collisionRule() const { return collisionRule_; }

    TeskRemoteCommandDescriptor::ShiftRegion command() const;
    bool canSave() const { return movementParameter_->canSave(); }

protected:
    EditRegionShiftParametersModel(const TeskRemoteCommandDescriptor::Parameter<std::int64_t>& by, IntegerFormat format,
                                   TeskRemoteCommandDescriptor::SnapGrid grid,
                                   TeskRemoteCommandDescriptor::RegionNeighborCollisionRule rule);

private:
    std::shared_ptr<EditIntegerParameterModel> movementParameter_;
    std::shared_ptr<EditSnapGridModel> grid_;
    std::shared_ptr<EditRegionNeighborCollisionRuleModel> collisionRule_;
};

class EditRegionResizeParametersModel : public EditRegionShiftParametersModel {
public:
    // The amount shows its sign ("+4"); the shift editor's does not.
    explicit EditRegionResizeParametersModel(const TeskRemoteCommandDescriptor::ResizeRegion& command);

    TeskRemoteCommandDescriptor::RegionBoundary boundary() const { return boundary_; }
    void setBoundary(TeskRemoteCommandDescriptor::RegionBoundary boundary) {
        store(boundary_, boundary, EditRegionMoveParametersField::boundary);
    }

    TeskRemoteCommandDescriptor::ResizeRegion command() const;

private:
    TeskRemoteCommandDescriptor::RegionBoundary boundary_;
};

enum class EditCreateNewEntryParametersField { select };

class EditCreateNewEntryParametersModel : public ObservableModel<EditCreateNewEntryParametersField> {
public:
    EditCreateNewEntryParametersModel(TeskRemoteCommandDescriptor::SelectableEntry entry,
                                      TeskRemoteCommandDescriptor::SnapGrid grid, bool select);

    const std::shared_ptr<EditSelectableEntryModel>& entryType() const { return entryType_; }
    const std::shared_ptr<EditSnapGridModel>& grid() const { return grid_; }
    bool select() const { return select_; }
    void setSelect(bool select) { store(select_, select, EditCreateNewEntryParametersField::select); }

    TeskRemoteCommandDescriptor::CreateNewEntry command() const;
    bool canSave() const { return true; }

private:
    std::shared_ptr<EditSelectableEntryModel> entryType_;
    std::shared_ptr<EditSnapGridModel> grid_;
    bool select_;
};

enum class EditVolumeParametersField {};

// A volume target and a percentage, for setting (0...100) or changing (-25...25,
// signed) a volume; Save keeps whichever of the two the command was.
class EditVolumeParametersModel : public ObservableModel<EditVolumeParametersField> {
public:
    explicit EditVolumeParametersModel(const TeskRemoteCommandDescriptor::SetVolume& command);
    explicit EditVolumeParametersModel(const TeskRemoteCommandDescriptor::ChangeVolume& command);

    const std::shared_ptr<EditVolumeControllableModel>& controllableEditor() const { return controllableEditor_; }
    const std::shared_ptr<EditIntegerParameterModel>& percentageEditor() const { return percentageEditor_; }
    bool canSave() const { return percentageEditor_->canSave(); }

private:
    EditVolumeParametersModel(TeskRemoteCommandDescriptor::VolumeControllable of,
                              std::shared_ptr<EditIntegerParameterModel> percentage);
    std::shared_ptr<EditVolumeControllableModel> controllableEditor_;
    std::shared_ptr<EditIntegerParameterModel> percentageEditor_;
};

// The target of muting, restoring or toggling a volume.
class EditSimpleVolumeCommandModel : public ObservableModel<EditVolumeParametersField> {
public:
    explicit EditSimpleVolumeCommandModel(TeskRemoteCommandDescriptor::VolumeControllable of);
    const std::shared_ptr<EditVolumeControllableModel>& controllableEditor() const { return controllableEditor_; }
    bool canSave() const { return true; }

private:
    std::shared_ptr<EditVolumeControllableModel> controllableEditor_;
};

}  // namespace TeskRemoteControl
