/*
 * Edits an ordered list of remote commands through one sheet at a time, held in destination_.
 * Adding opens a chooser whose delegate appends the picked command; editing builds an editor from
 * the stored command and opens it together with that command's identifier. A save looks the
 * command up again by this identifier, since its position may have changed, writes the new command
 * in the same place and closes the sheet. Changes to the list and the sheet are announced to
 * observers through didChange. An identifier that is not in the list is ignored when editing or
 * removing, but is fatal when saving.
 */
#include "TeskRemoteControl/Editor/ListOfRemoteCommandsModel.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "TeskRemoteControl/Core/Support.h"

namespace TeskRemoteControl {

namespace {
using D = TeskRemoteCommandDescriptor;
using Dest = CommandListDestination;
using Support::Overloaded;

// Given to PLATFORM_FATAL when the command of the open sheet has left the list, so a command must
// stay in the list for as long as its sheet can be saved.
constexpr const char* lostCommandMessage = "Why can't I find the command I'm editing right now??";
// For a save that finds its command but cannot build a new one, because the command's case does
// not belong to the open sheet.
constexpr const char* unexpectedCommandMessage = "Unexpected command type";
}  // namespace

ListOfRemoteCommandsModel::ListOfRemoteCommandsModel(std::vector<IdentifiedCommand> commands, Filter commandFilter,
                                                     CommandEditorDependencies dependencies)
    : commands_(std::move(commands)), commandFilter_(commandFilter), dependencies_(std::move(dependencies)) {}

// Gives each command a fresh identifier, so two equal commands in one list can still be selected,
// edited and removed separately. The identifiers are drawn before dependencies is moved into the
// model.
std::shared_ptr<ListOfRemoteCommandsModel> ListOfRemoteCommandsModel::make(const std::vector<D>& commands, Filter commandFilter,
                                                                           CommandEditorDependencies dependencies) {
    std::vector<IdentifiedCommand> identified;
    for (const D& command : commands) identified.push_back({CommandID{dependencies.uuid()}, command});
    return std::make_shared<ListOfRemoteCommandsModel>(std::move(identified), commandFilter, std::move(dependencies));
}

// The commands in list order, without their identifiers.
std::vector<D> ListOfRemoteCommandsModel::descriptors() const {
    std::vector<D> result;
    for (const auto& command : commands_) result.push_back(command.descriptor);
    return result;
}

// Announces without comparing, so setting an equal destination is announced too. An empty optional
// closes the sheet.
void ListOfRemoteCommandsModel::setDestination(std::optional<Destination> destination) {
    destination_ = std::move(destination);
    didChange(ListOfRemoteCommandsField::destination);
}

// False for an empty list.
bool ListOfRemoteCommandsModel::containsVariableParameters() const {
    return std::any_of(commands_.begin(), commands_.end(),
                       [](const IdentifiedCommand& c) { return hasVariableParameter(c.descriptor); });
}

bool ListOfRemoteCommandsModel::containsRelativeCompatibleCommands() const {
    return std::any_of(commands_.begin(), commands_.end(),
                       [](const IdentifiedCommand& c) { return isRelativeCompatible(c.descriptor); });
}

// Opens the chooser under this list's filter. Nothing is added until the chooser's delegate
// reports a picked command; closing the sheet before that leaves the list as it was.
void ListOfRemoteCommandsModel::addCommandButtonTapped() {
    auto chooser = std::make_shared<RemoteCommandChooserModel>(dependencies_);
    if (chooser->filter() != commandFilter_) chooser->setFilter(commandFilter_);
    // The list holds the chooser through destination_, and the chooser holds this callback. A
    // strong pointer here would close a cycle and keep both alive for good. weak_from_this works
    // only when a shared_ptr owns the model, as make() arranges; otherwise lock() gives null and
    // the pick is dropped.
    std::weak_ptr<ListOfRemoteCommandsModel> weak = weak_from_this();
    chooser->setDelegate(RemoteCommandChooserModel::Delegate{[weak](const D& picked) {
        auto self = weak.lock();
        if (!self) return;
        std::vector<IdentifiedCommand> commands = self->commands_;
        commands.push_back({CommandID{self->dependencies_.uuid()}, picked});
        self->commands_ = std::move(commands);
        self->didChange(ListOfRemoteCommandsField::commands);
        // Closing comes last, because it drops the list's reference to the chooser whose callback
        // is still running.
        self->setDestination(std::nullopt);
    }});
    setDestination(Destination{Destination::AddRemoteCommand{std::move(chooser)}});
}

// Names the commands without an editor; any other command counts as having one. This has to agree
// with the visitor in editCommand, whose last branch opens nothing: a new command without a sheet
// must be added here, or it would be reported as editable while editCommand does nothing for it.
bool ListOfRemoteCommandsModel::hasEditor(const D& command) {
    return !(command.is<D::GoToSongBoundary>() || command.is<D::SetMetronomeCountIn>() || command.is<D::TogglePlayback>() ||
             command.is<D::ToggleFreezer>() || command.is<D::ResetKey>() || command.is<D::ResetPitchAdjustment>() ||
             command.is<D::ToggleTranscriptionPlayhead>() || command.is<D::PlaceTranscriptionPlayhead>() ||
             command.is<D::ToggleMetronome>() || command.is<D::ToggleMetronomeAccentsDownbeat>());
}

// Opens the sheet that fits the command's case, filled with its current parameters. Several cases
// share one kind of sheet, and the destination does not record which case it was opened for; the
// save finds that out from the stored command. An unknown identifier leaves everything as it is.
void ListOfRemoteCommandsModel::editCommand(CommandID id) {
    const std::size_t position = positionOf(id);
    if (position == commands_.size()) return;
    using Unit = EditMovePlayheadParametersModel::Unit;
    // The helpers spell out their return type because std::visit needs the same type from every
    // branch, including the one that returns nullopt.
    auto boolean = [&](const D::Parameter<D::Boolean>& p) -> std::optional<Destination> {
        return Destination{Dest::EditBooleanParameter{id, std::make_shared<EditBooleanParameterModel>(p)}};
    };
    auto move = [&](Unit unit, const D::Parameter<std::int64_t>& delta) -> std::optional<Destination> {
        return Destination{Dest::EditMovePlayheadParameters{id, std::make_shared<EditMovePlayheadParametersModel>(unit, delta)}};
    };
    // The range limits what the editor offers and differs by command, while the format is shared:
    // a value of 3 shows as "+3", for a setting as well as for a change.
    auto integer = [&](const D::Parameter<std::int64_t>& p, IntegerRange range) -> std::optional<Destination> {
        return Destination{Dest::EditIntegerParameter{id, EditIntegerParameterModel::forParameter(p, range, IntegerFormat::signedInteger())}};
    };
    auto navigable = [&](D::NavigableEntry e) -> std::optional<Destination> {
        return Destination{Dest::EditNavigableEntry{id, std::make_shared<EditNavigableEntryModel>(e)}};
    };
    auto selectable = [&](D::SelectableEntry e) -> std::optional<Destination> {
        return Destination{Dest::EditSelectableEntry{id, std::make_shared<EditSelectableEntryModel>(e)}};
    };
    auto simpleVolume = [&](D::VolumeControllable of) -> std::optional<Destination> {
        return Destination{Dest::EditSimpleVolumeCommand{id, std::make_shared<EditSimpleVolumeCommandModel>(of)}};
    };
    // An exact overload wins over the generic one at the end, which takes the commands that have
    // no sheet.
    std::optional<Destination> opened = std::visit(
        Overloaded{
            [&](const D::SetPlayback& c) { return boolean(c.active); },
            [&](const D::SetFreezer& c) { return boolean(c.active); },
            [&](const D::SetTranscriptionPlayhead& c) { return boolean(c.active); },
            [&](const D::SetMetronome& c) { return boolean(c.active); },
            [&](const D::SetMetronomeDownbeats& c) { return boolean(c.accented); },
            [&](const D::MovePlayheadMilliseconds& c) { return move(Unit::milliseconds, c.delta); },
            [&](const D::MovePlayheadSeconds& c) { return move(Unit::seconds, c.delta); },
            [&](const D::MovePlayheadBeats& c) { return move(Unit::beats, c.delta); },
            [&](const D::MovePlayheadBars& c) { return move(Unit::bars, c.delta); },
            [&](const D::SetSpeed& c) -> std::optional<Destination> {
                // An absolute speed from 25 to 150 percent, in the editor's default format; the
                // relative change below runs from -50 to 50 and passes a format that shows its
                // sign, such as "+10%".
                return Destination{Dest::EditPercentageParameter{id, EditIntegerParameterModel::forParameter(c.to, {25, 150})}};
            },
            [&](const D::ChangeSpeed& c) -> std::optional<Destination> {
                return Destination{Dest::EditPercentageParameter{
                    id, EditIntegerParameterModel::forParameter(c.by, {-50, 50}, IntegerFormat::signedPercent())}};
            },
            [&](const D::SetTransposeInterval& c) { return integer(c.to, {-12, 12}); },
            [&](const D::ChangeTransposeInterval& c) { return integer(c.by, {-12, 12}); },
            [&](const D::SetPitchAdjustment& c) { return integer(c.to, {-100, 100}); },
            [&](const D::ChangePitchAdjustment& c) { return integer(c.by, {-50, 50}); },
            [&](const D::GoToNextEntry& c) { return navigable(c.in); },
            [&](const D::GoToPreviousEntry& c) { return navigable(c.in); },
            [&](const D::SelectNext& c) { return selectable(c.in); },
            [&](const D::SelectPrevious& c) { return selectable(c.in); },
            [&](const D::ClearSelection& c) { return selectable(c.in); },
            [&](const D::DeleteSelectedEntry& c) { return selectable(c.in); },
            [&](const D::CreateNewEntry& c) -> std::optional<Destination> {
                return Destination{Dest::EditCreateNewEntryParameters{
                    id, std::make_shared<EditCreateNewEntryParametersModel>(c.in, c.snapTo, c.select)}};
            },
            [&](const D::ResizeRegion& c) -> std::optional<Destination> {
                return Destination{Dest::EditRegionResizeParameters{id, std::make_shared<EditRegionResizeParametersModel>(c)}};
            },
            [&](const D::ShiftRegion& c) -> std::optional<Destination> {
                return Destination{Dest::EditRegionShiftParameters{id, std::make_shared<EditRegionShiftParametersModel>(c)}};
            },
            [&](const D::SetVolume& c) -> std::optional<Destination> {
                // Setting and changing a volume share this sheet. The editor takes either command,
                // and saveVolumeParameters picks the case again from the stored one.
                return Destination{Dest::EditVolumeParameters{id, std::make_shared<EditVolumeParametersModel>(c)}};
            },
            [&](const D::ChangeVolume& c) -> std::optional<Destination> {
                return Destination{Dest::EditVolumeParameters{id, std::make_shared<EditVolumeParametersModel>(c)}};
            },
            [&](const D::MuteVolume& c) { return simpleVolume(c.of); },
            [&](const D::RestoreVolume& c) { return simpleVolume(c.of); },
            [&](const D::ToggleMute& c) { return simpleVolume(c.of); },
            [&](const auto&) -> std::optional<Destination> { return std::nullopt; },
        },
        commands_[position].descriptor.value);
    // A command without a sheet leaves a sheet that is already open untouched.
    if (opened) setDestination(std::move(opened));
}

// Returns the removed command with its identifier, or none, without an announcement, when the
// identifier is not in the list. The selection and the open sheet are not changed here.
std::optional<IdentifiedCommand> ListOfRemoteCommandsModel::removeCommand(CommandID id) {
    const std::size_t position = positionOf(id);
    if (position == commands_.size()) return std::nullopt;
    std::vector<IdentifiedCommand> commands = commands_;
    // Copied before the erase, which shifts the later commands down over this position.
    IdentifiedCommand removed = commands[position];
    commands.erase(commands.begin() + std::ptrdiff_t(position));
    commands_ = std::move(commands);
    didChange(ListOfRemoteCommandsField::commands);
    return removed;
}

void ListOfRemoteCommandsModel::removeSelectedCommands() {
    // A copy, because each removal announces a change, and an observer that answers by altering
    // selection_ would disturb a loop running over it. Three selected commands give three
    // announcements; identifiers no longer in the list are skipped.
    const std::set<CommandID> selected = selection_;
    for (const CommandID& id : selected) (void)removeCommand(id);
}

// Moves the given rows as one block, in their present order. toOffset counts positions in the list
// before the move. With A B C D, rows {0, 2} and toOffset 4, the rest is B D, both lie before the
// offset, insertAt becomes 2 and the result is B D A C. Rows past the end are ignored, and an
// offset past the end appends.
void ListOfRemoteCommandsModel::moveCommands(const std::set<std::size_t>& rows, std::size_t toOffset) {
    std::vector<IdentifiedCommand> moved, rest;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        if (rows.count(i)) {
            moved.push_back(commands_[i]);
        } else {
            // Counts the unmoved rows before the target, which corrects the offset for the moved
            // rows that leave from in front of it. Moving row 0 of A B C D to offset 3 counts B
            // and C, so A goes in at 2: B C A D.
            if (i < toOffset) ++insertAt;
            rest.push_back(commands_[i]);
        }
    }
    rest.insert(rest.begin() + std::ptrdiff_t(insertAt), moved.begin(), moved.end());
    setCommands(std::move(rest));
}

// A linear search that returns commands_.size() when the identifier is absent. Callers must
// compare with that before they index.
std::size_t ListOfRemoteCommandsModel::positionOf(CommandID id) const {
    return std::size_t(std::find_if(commands_.begin(), commands_.end(), [&](const IdentifiedCommand& c) { return c.id == id; }) -
                       commands_.begin());
}

// Swaps the command but keeps its identifier, so a selection or a sheet that refers to it stays
// valid. The position is not checked and must come from a successful positionOf.
void ListOfRemoteCommandsModel::replace(std::size_t position, D descriptor) {
    commands_[position].descriptor = std::move(descriptor);
    // Announced also when the new command equals the old one.
    didChange(ListOfRemoteCommandsField::commands);
}

// Gives the identifier and editor of the open sheet, which must be of the kind Case; no sheet or
// another kind ends in PLATFORM_FATAL with the caller's message. Both are returned by value, so
// the shared pointer keeps the editor alive if the destination is replaced while the save runs.
template <typename Case>
std::pair<CommandID, std::shared_ptr<typename Case::EditorModel>> ListOfRemoteCommandsModel::openEditor(const char* message) const {
    const Case* editing = destination_ ? destination_->as<Case>() : nullptr;
    if (!editing) PLATFORM_FATAL(message);
    return {editing->id, editing->editor};
}

// Each save: the open sheet must be its own and the edited command still
// there; it builds the new command from the editor and the command's own case,
// stores it in place and closes the sheet.
#define TESK_SAVE_FRAME(CaseType, message)                                     \
    auto [id, editor] = openEditor<Dest::CaseType>(message);                   \
    const std::size_t position = positionOf(id);                               \
    if (position == commands_.size()) PLATFORM_FATAL(lostCommandMessage);      \
    if (!editor->canSave()) return;                                            \
    const D& edited = commands_[position].descriptor

// If the editor cannot be saved, the frame returns early: the list is unchanged and the sheet
// stays open for correction. This holds for the other saves built on the frame too.
void ListOfRemoteCommandsModel::savePercentageParameter() {
    TESK_SAVE_FRAME(EditPercentageParameter, "Bailing on save percentage??");
    const D::Parameter<D::Percentage> p = editor->percentageParameter();
    // Here `edited` refers to the stored descriptor that replace overwrites. The else keeps the
    // second test from running on the new command. A command that is neither case stays unchanged,
    // and the sheet still closes.
    if (edited.is<D::SetSpeed>()) replace(position, D::SetSpeed{p});
    else if (edited.is<D::ChangeSpeed>()) replace(position, D::ChangeSpeed{p});
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveVolumeParameters() {
    TESK_SAVE_FRAME(EditVolumeParameters, "Bailing on save volume parameters??");
    // The two parts of the sheet have editors of their own; both values are read before the list
    // changes.
    const D::VolumeControllable of = editor->controllableEditor()->choice();
    const D::Parameter<D::Percentage> p = editor->percentageEditor()->percentageParameter();
    if (edited.is<D::SetVolume>()) replace(position, D::SetVolume{of, p});
    else if (edited.is<D::ChangeVolume>()) replace(position, D::ChangeVolume{of, p});
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveSimpleVolumeCommand() {
    TESK_SAVE_FRAME(EditSimpleVolumeCommand, "Bailing on save simple volume command??");
    const D::VolumeControllable of = editor->controllableEditor()->choice();
    // The sheet chooses what the command acts on, never whether it mutes, restores or toggles: a
    // stored ToggleMute stays a ToggleMute.
    if (edited.is<D::MuteVolume>()) replace(position, D::MuteVolume{of});
    else if (edited.is<D::RestoreVolume>()) replace(position, D::RestoreVolume{of});
    else if (edited.is<D::ToggleMute>()) replace(position, D::ToggleMute{of});
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveNavigableEntry() {
    TESK_SAVE_FRAME(EditNavigableEntry, "Bailing on save navigable entry??");
    const D::NavigableEntry entry = editor->choice();
    // The direction comes from the stored command, the kind of entry from the editor.
    if (edited.is<D::GoToNextEntry>()) replace(position, D::GoToNextEntry{entry});
    else if (edited.is<D::GoToPreviousEntry>()) replace(position, D::GoToPreviousEntry{entry});
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveBooleanParameter() {
    TESK_SAVE_FRAME(EditBooleanParameter, "Bailing on save boolean parameter??");
    const D::Parameter<D::Boolean> p = editor->parameter();
    // Builds the new command first and stores it after the visit, because replace overwrites the
    // very value being visited.
    std::optional<D> built = std::visit(Overloaded{
                                            [&](const D::SetPlayback&) -> std::optional<D> { return D::SetPlayback{p}; },
                                            [&](const D::SetFreezer&) -> std::optional<D> { return D::SetFreezer{p}; },
                                            [&](const D::SetTranscriptionPlayhead&) -> std::optional<D> {
                                                return D::SetTranscriptionPlayhead{p};
                                            },
                                            [&](const D::SetMetronome&) -> std::optional<D> { return D::SetMetronome{p}; },
                                            [&](const D::SetMetronomeDownbeats&) -> std::optional<D> {
                                                return D::SetMetronomeDownbeats{p};
                                            },
                                            [](const auto&) -> std::optional<D> { return std::nullopt; },
                                        },
                                        edited.value);
    // PLATFORM_FATAL must not return here, since the next line reads the optional.
    if (!built) PLATFORM_FATAL(unexpectedCommandMessage);
    replace(position, std::move(*built));
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveRegionBoundary() {
    TESK_SAVE_FRAME(EditRegionBoundary, "Bailing on save region boundary??");
    const D::ResizeRegion* resize = edited.as<D::ResizeRegion>();
    if (!resize) PLATFORM_FATAL(unexpectedCommandMessage);
    // Starts from a copy of the stored command, so that its other fields survive and only `at`
    // takes the editor's choice.
    D::ResizeRegion changed = *resize;
    changed.at = editor->choice();
    replace(position, changed);
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveIntegerParameter() {
    TESK_SAVE_FRAME(EditIntegerParameter, "Bailing on save integer parameter??");
    const D::Parameter<std::int64_t> p = editor->integerParameter();
    // The case of the stored command is kept and only its number is exchanged: a
    // ChangePitchAdjustment by 5 edited to 10 becomes a ChangePitchAdjustment by 10. As with the
    // boolean sheet, the result is stored once the visit is over.
    std::optional<D> built = std::visit(
        Overloaded{
            [&](const D::MovePlayheadMilliseconds&) -> std::optional<D> { return D::MovePlayheadMilliseconds{p}; },
            [&](const D::MovePlayheadSeconds&) -> std::optional<D> { return D::MovePlayheadSeconds{p}; },
            [&](const D::MovePlayheadBeats&) -> std::optional<D> { return D::MovePlayheadBeats{p}; },
            [&](const D::MovePlayheadBars&) -> std::optional<D> { return D::MovePlayheadBars{p}; },
            [&](const D::SetTransposeInterval&) -> std::optional<D> { return D::SetTransposeInterval{p}; },
            [&](const D::ChangeTransposeInterval&) -> std::optional<D> { return D::ChangeTransposeInterval{p}; },
            [&](const D::SetPitchAdjustment&) -> std::optional<D> { return D::SetPitchAdjustment{p}; },
            [&](const D::ChangePitchAdjustment&) -> std::optional<D> { return D::ChangePitchAdjustment{p}; },
            [](const auto&) -> std::optional<D> { return std::nullopt; },
        },
        edited.value);
    if (!built) PLATFORM_FATAL(unexpectedCommandMessage);
    replace(position, std::move(*built));
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveSelectableEntry() {
    TESK_SAVE_FRAME(EditSelectableEntry, "Bailing on save selectable entry??");
    const D::SelectableEntry entry = editor->choice();
    // Stays empty when the command is none of the four cases, which is then fatal rather than
    // closing the sheet without a change.
    std::optional<D> built;
    if (edited.is<D::SelectNext>()) built = D::SelectNext{entry};
    else if (edited.is<D::SelectPrevious>()) built = D::SelectPrevious{entry};
    else if (edited.is<D::ClearSelection>()) built = D::ClearSelection{entry};
    else if (edited.is<D::DeleteSelectedEntry>()) built = D::DeleteSelectedEntry{entry};
    if (!built) PLATFORM_FATAL(unexpectedCommandMessage);
    replace(position, std::move(*built));
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveRegionResizeParameters() {
    TESK_SAVE_FRAME(EditRegionResizeParameters, "Bailing on save region resize parameters??");
    (void)edited;
    // This editor was opened with the whole command and hands back a whole one, so the stored case
    // is not looked at.
    replace(position, editor->command());
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveMovePlayheadParameters() {
    TESK_SAVE_FRAME(EditMovePlayheadParameters, "Bailing on save move playhead parameters??");
    (void)edited;
    // The editor was opened with a unit and a delta, and the command it returns decides the stored
    // case, whatever the case was before.
    replace(position, editor->command());
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveRegionShiftParameters() {
    TESK_SAVE_FRAME(EditRegionShiftParameters, "Bailing on save region shift parameters??");
    (void)edited;
    replace(position, editor->command());
    setDestination(std::nullopt);
}

void ListOfRemoteCommandsModel::saveCreateNewEntryParameters() {
    TESK_SAVE_FRAME(EditCreateNewEntryParameters, "Bailing on save create new entry parameters??");
    (void)edited;
    // The command is rebuilt from the editor, which was given the entry, snap and select values
    // when it opened.
    replace(position, editor->command());
    setDestination(std::nullopt);
}

#undef TESK_SAVE_FRAME

// Whether the open sheet could be saved now. The chooser answers false because it finishes through
// its delegate when a command is picked, not through a save. For the other sheets the editor
// decides, so each of their editors must have canSave().
bool ListOfRemoteCommandsModel::canSaveDestination() const {
    if (!destination_) return false;
    return std::visit(Overloaded{
                          [](const Dest::AddRemoteCommand&) { return false; },
                          [](const auto& editing) { return editing.editor->canSave(); },
                      },
                      destination_->value);
}

// Runs the save that belongs to the open sheet, so the kind check in openEditor holds by
// construction. Without a sheet it does nothing.
void ListOfRemoteCommandsModel::saveDestination() {
    if (!destination_) return;
    // The branches leave their argument unnamed for a reason: a save ends by clearing
    // destination_, which destroys the value being visited, so nothing may read it afterwards.
    // There is no generic branch, so a new kind of sheet does not compile until it is given one
    // here.
    std::visit(Overloaded{
                   [](const Dest::AddRemoteCommand&) {},
                   [this](const Dest::EditPercentageParameter&) { savePercentageParameter(); },
                   [this](const Dest::EditVolumeParameters&) { saveVolumeParameters(); },
                   [this](const Dest::EditSimpleVolumeCommand&) { saveSimpleVolumeCommand(); },
                   [this](const Dest::EditNavigableEntry&) { saveNavigableEntry(); },
                   [this](const Dest::EditBooleanParameter&) { saveBooleanParameter(); },
                   [this](const Dest::EditIntegerParameter&) { saveIntegerParameter(); },
                   [this](const Dest::EditMovePlayheadParameters&) { saveMovePlayheadParameters(); },
                   [this](const Dest::EditRegionBoundary&) { saveRegionBoundary(); },
                   [this](const Dest::EditRegionResizeParameters&) { saveRegionResizeParameters(); },
                   [this](const Dest::EditRegionShiftParameters&) { saveRegionShiftParameters(); },
                   [this](const Dest::EditCreateNewEntryParameters&) { saveCreateNewEntryParameters(); },
                   // This editor has no sheet and no save of its own.
                   [](const Dest::EditRegionNeighborCollisionRule&) {},
                   [this](const Dest::EditSelectableEntry&) { saveSelectableEntry(); },
               },
               destination_->value);
}

}  // namespace TeskRemoteControl
