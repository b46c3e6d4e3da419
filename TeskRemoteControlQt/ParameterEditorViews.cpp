/*
 * Builds the form for whichever parameter editor a destination holds, by visiting the
 * destination's variant and filling one EditorView with sections and rows. Rows are tied to their
 * model both ways: a widget's signal calls a model setter, and an observation handed to the view
 * copies the model back into the widgets. That loop ends because Qt's change signals fire only
 * when an index or a check state really changes. Compound editors are put together from the same
 * integer and picker rows, which work on sub-models of the editor.
 */
#include "TeskRemoteControlQt/ParameterEditorViews.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TeskRemoteControl/Core/Support.h"

namespace TeskRemoteControlQt {

using namespace TeskRemoteControl;
using Dest = CommandListDestination;
using D = TeskRemoteCommandDescriptor;

namespace {
// The item order is a contract: index 0 is Constant and index 1 is Variable. formAt and the sync
// closures rely on it, so reordering the items here alone would swap the two forms.
QComboBox* makeFormPicker(EditorView* view, ParameterForm current) {
    auto* picker = new QComboBox(view);
    picker->addItem(localized("Constant"));
    picker->addItem(localized("Variable"));
    picker->setCurrentIndex(current == ParameterForm::constant ? 0 : 1);
    return picker;
}

// Reads the picker's index back into a form. Everything but 1 counts as constant, including the -1
// a combo box reports when it has no current item.
ParameterForm formAt(int index) { return index == 1 ? ParameterForm::variable : ParameterForm::constant; }

// The value has a section of its own, so choosing Variable hides that section whole, where the
// integer rows hide single rows of a shared one.
void addBooleanRows(EditorView* view, const std::shared_ptr<EditBooleanParameterModel>& model) {
    FormSection* typeSection = view->addSection();
    QComboBox* type = makeFormPicker(view, model->selection());
    typeSection->addRow(localized("Type"), type);
    FormSection* valueSection = view->addSection();
    auto* enabled = new QCheckBox(localized("Enabled"), valueSection);
    enabled->setChecked(model->constantValue());
    valueSection->addRow(enabled);
    auto sync = [model, type, enabled, valueSection] {
        type->setCurrentIndex(model->selection() == ParameterForm::constant ? 0 : 1);
        enabled->setChecked(model->constantValue());
        valueSection->setVisible(model->selection() != ParameterForm::variable);
    };
    // Runs before the signals are connected, so the first fill of the widgets does not write back
    // into the model.
    sync();
    QObject::connect(type, &QComboBox::currentIndexChanged, type, [model](int i) { model->setSelection(formAt(i)); });
    QObject::connect(enabled, &QCheckBox::toggled, enabled, [model](bool on) { model->setConstantValue(on); });
    // The closure ignores which field changed and refreshes all the widgets, so a further field
    // needs only its line in sync.
    view->keep(Tavrin::observe(view, model->changes(), [sync](const EditBooleanParameterField&) { sync(); }));
}

// The type E alone decides the label and the choices, so a new choice type needs both choiceLabel
// and makeChoicePicker to work for it.
template <typename E>
void addPickerRow(EditorView* view, FormSection* section, const std::shared_ptr<EditChoiceModel<E>>& model) {
    section->addRow(choiceLabel<E>(), makeChoicePicker(model, view));
}
}  // namespace

void addIntegerParameterRows(EditorView* view, FormSection* section, const std::shared_ptr<EditIntegerParameterModel>& model) {
    QComboBox* type = makeFormPicker(view, model->selection());
    section->addRow(localized("Type"), type);

    // The constant and the two bounds live in separate sub-models, fetched once. The rows go on
    // using these two, so the model has to keep the same ones while the view is open.
    auto constant = model->constantValue();
    auto variable = model->variableValue();
    // The editor takes closures, not a number: one gives the field, one reads the value and one
    // writes it. It can therefore ask the model again whenever it is refreshed.
    auto* value = new InlineValueEditor([constant] { return constant->valueField(); }, [constant] { return constant->value(); },
                                        [constant](std::int64_t v) { constant->setValue(v); }, view);
    auto* minimum = new InlineValueEditor([variable] { return variable->minimumField(); },
                                          [variable] { return variable->lowerBound(); },
                                          [variable](std::int64_t v) { variable->setLowerBound(v); }, view);
    auto* maximum = new InlineValueEditor([variable] { return variable->maximumField(); },
                                          [variable] { return variable->upperBound(); },
                                          [variable](std::int64_t v) { variable->setUpperBound(v); }, view);
    section->addRow(localized("Value"), value);
    section->addRow(localized("Minimum"), minimum);
    section->addRow(localized("Maximum"), maximum);
    auto* note = new Tavrin::Label(view->font(), Tavrin::systemColorRef("systemRed"), view);
    note->setText(localized("The minimum must be below the maximum."));
    section->addRow(note);

    // setRowVisible finds a row by its field widget and hides the label along with it. The widgets
    // must therefore already be rows of this form when sync first runs.
    QFormLayout* form = section->form();
    auto sync = [model, variable, type, value, minimum, maximum, note, form] {
        const bool isVariable = model->selection() == ParameterForm::variable;
        type->setCurrentIndex(isVariable ? 1 : 0);
        form->setRowVisible(value, !isVariable);
        form->setRowVisible(minimum, isVariable);
        form->setRowVisible(maximum, isVariable);
        // Both conditions are needed: a bad range may stay in the variable sub-model while
        // Constant is chosen, and the note would then complain about rows that are hidden.
        form->setRowVisible(note, isVariable && !variable->isValidRange());
        // All three are refreshed whatever the form, so a hidden row is up to date when the type
        // switches back to it.
        value->refresh();
        minimum->refresh();
        maximum->refresh();
    };
    sync();
    QObject::connect(type, &QComboBox::currentIndexChanged, type, [model](int i) { model->setSelection(formAt(i)); });
    // The notification carries no detail, so each edit syncs the type, the visible rows, the note
    // and the values together. This is how changing one bound makes the note appear or go.
    view->keep(Tavrin::observe(view, model->edits(), [sync](const Platform::Unit&) { sync(); }));
}

// Callers must expect null: two kinds of destination have no form here. The visitor has no
// catch-all, so a new kind of destination fails to compile until it gets a case.
EditorView* makeParameterEditorView(const Dest& destination, QWidget* parent) {
    using Support::Overloaded;
    // Made before the kind of destination is known, because the cases add their sections straight
    // to it.
    auto* view = new EditorView(parent);
    const bool made = std::visit(
        Overloaded{
            [](const Dest::AddRemoteCommand&) { return false; },
            [](const Dest::EditRegionNeighborCollisionRule&) { return false; },
            [&](const Dest::EditPercentageParameter& c) {
                // Percentages share the rows of plain whole numbers. Nothing here sets a limit for
                // them, so any difference has to come from the fields the model supplies.
                addIntegerParameterRows(view, view->addSection(), c.editor);
                return true;
            },
            [&](const Dest::EditIntegerParameter& c) {
                addIntegerParameterRows(view, view->addSection(), c.editor);
                return true;
            },
            [&](const Dest::EditBooleanParameter& c) {
                addBooleanRows(view, c.editor);
                return true;
            },
            [&](const Dest::EditNavigableEntry& c) {
                addPickerRow(view, view->addSection(localized("Navigate By")), c.editor);
                return true;
            },
            [&](const Dest::EditSelectableEntry& c) {
                addPickerRow(view, view->addSection(), c.editor);
                return true;
            },
            [&](const Dest::EditRegionBoundary& c) {
                addPickerRow(view, view->addSection(), c.editor);
                return true;
            },
            [&](const Dest::EditMovePlayheadParameters& c) {
                auto model = c.editor;
                auto* unit = new QComboBox(view);
                using Model = EditMovePlayheadParametersModel;
                // The items follow the order of unitOptions, while sync below uses the unit's
                // numeric value as the index. The table must therefore list the units by value
                // from 0: the unit with value 1 has to be its second entry.
                for (const auto& [value, title] : Model::unitOptions) unit->addItem(localized(title));
                auto sync = [model, unit] { unit->setCurrentIndex(int(model->unit())); };
                sync();
                QObject::connect(unit, &QComboBox::currentIndexChanged, unit, [model](int i) {
                    // An index outside the table, such as -1 for no current item, leaves the unit
                    // as it is instead of reading past the options.
                    if (i >= 0 && std::size_t(i) < Model::unitOptions.size()) model->setUnit(Model::unitOptions[std::size_t(i)].first);
                });
                view->keep(Tavrin::observe(view, model->changes(), [sync](const EditMovePlayheadParametersField&) { sync(); }));
                view->addSection()->addRow(localized("Unit"), unit);
                // The amount is a sub-model with its own observation, set up inside this call. The
                // observation above only has to look after the unit.
                addIntegerParameterRows(view, view->addSection(localized("Adjustment")), model->movementParameter());
                return true;
            },
            [&](const Dest::EditRegionResizeParameters& c) {
                auto model = c.editor;
                auto* boundary = new QComboBox(view);
                boundary->addItem(localized("Start"));
                boundary->addItem(localized("End"));
                // Start is index 0 and every other boundary shows as End. The handler below maps
                // the indexes the same way, so the two have to change together.
                auto sync = [model, boundary] { boundary->setCurrentIndex(model->boundary() == D::RegionBoundary::start ? 0 : 1); };
                sync();
                QObject::connect(boundary, &QComboBox::currentIndexChanged, boundary, [model](int i) {
                    model->setBoundary(i == 1 ? D::RegionBoundary::end : D::RegionBoundary::start);
                });
                view->keep(Tavrin::observe(view, model->changes(), [sync](const EditRegionMoveParametersField&) { sync(); }));
                view->addSection()->addRow(localized("Boundary"), boundary);
                addIntegerParameterRows(view, view->addSection(localized("Adjustment")), model->movementParameter());
                FormSection* behavior = view->addSection(localized("Behavior"));
                addPickerRow(view, behavior, model->grid());
                addPickerRow(view, behavior, model->collisionRule());
                return true;
            },
            [&](const Dest::EditRegionShiftParameters& c) {
                // This editor has no plain fields of its own to show, only sub-models, so no sync
                // closure or observation is needed at this level.
                addIntegerParameterRows(view, view->addSection(localized("Adjustment")), c.editor->movementParameter());
                FormSection* behavior = view->addSection(localized("Behavior"));
                addPickerRow(view, behavior, c.editor->grid());
                addPickerRow(view, behavior, c.editor->collisionRule());
                return true;
            },
            [&](const Dest::EditCreateNewEntryParameters& c) {
                auto model = c.editor;
                addPickerRow(view, view->addSection(localized("Entry Type")), model->entryType());
                FormSection* behavior = view->addSection(localized("Behavior"));
                addPickerRow(view, behavior, model->grid());
                auto* select = new QCheckBox(localized("Select"), behavior);
                select->setChecked(model->select());
                behavior->addRow(select);
                QObject::connect(select, &QCheckBox::toggled, select, [model](bool on) { model->setSelect(on); });
                // Only the check box is brought up to date here, as the entry type and grid
                // pickers are built from their own models.
                view->keep(Tavrin::observe(view, model->changes(), [model, select](const EditCreateNewEntryParametersField&) {
                    select->setChecked(model->select());
                }));
                return true;
            },
            [&](const Dest::EditVolumeParameters& c) {
                addPickerRow(view, view->addSection(localized("Target")), c.editor->controllableEditor());
                addIntegerParameterRows(view, view->addSection(localized("Volume")), c.editor->percentageEditor());
                return true;
            },
            [&](const Dest::EditSimpleVolumeCommand& c) {
                addPickerRow(view, view->addSection(localized("Target")), c.editor->controllableEditor());
                return true;
            },
        },
        destination.value);
    // The view may already be a child of `parent`. Deleting it takes it out again, so no empty
    // widget is left behind.
    if (!made) {
        delete view;
        return nullptr;
    }
    // The stretch takes up spare height below the sections, so they stay together at the top of a
    // tall sheet. The cast relies on EditorView using a vertical box layout.
    static_cast<QVBoxLayout*>(view->layout())->addStretch(1);
    view->alignLabels();
    return view;
}

}  // namespace TeskRemoteControlQt
