#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "TeskRemoteControl/Editor/ObservableModel.h"
#include "TeskRemoteControl/Editor/ParameterEditors.h"
#include "TeskRemoteControl/Editor/RemoteCommandChooser.h"

namespace TeskRemoteControl {

// An editor open on one command: the command's identifier and the editor model.
// The tag tells apart the sheets that share a model type.
template <typename Editor, int Tag>
struct EditingCommand {
    using EditorModel = Editor;
    CommandID id;
    std::shared_ptr<Editor> editor;
};

// The sheet the command list has open: the chooser, or the editor of one command.
struct CommandListDestination {
    struct AddRemoteCommand {
        std::shared_ptr<RemoteCommandChooserModel> chooser;
    };
    using EditPercentageParameter = EditingCommand<EditIntegerParameterModel, 0>;
    using EditVolumeParameters = EditingCommand<EditVolumeParametersModel, 1>;
    using EditSimpleVolumeCommand = EditingCommand<EditSimpleVolumeCommandModel, 2>;
    using EditNavigableEntry = EditingCommand<EditNavigableEntryModel, 3>;
    using EditBooleanParameter = EditingCommand<EditBooleanParameterModel, 4>;
    using EditIntegerParameter = EditingCommand<EditIntegerParameterModel, 5>;
    using EditMovePlayheadParameters = EditingCommand<EditMovePlayheadParametersModel, 6>;
    using EditRegionBoundary = EditingCommand<EditRegionBoundaryModel, 7>;
    using EditRegionResizeParameters = EditingCommand<EditRegionResizeParametersModel, 8>;
    using EditRegionShiftParameters = EditingCommand<EditRegionShiftParametersModel, 9>;
    using EditCreateNewEntryParameters = EditingCommand<EditCreateNewEntryParametersModel, 10>;
    using EditRegionNeighborCollisionRule = EditingCommand<EditRegionNeighborCollisionRuleModel, 11>;
    using EditSelectableEntry = EditingCommand<EditSelectableEntryModel, 12>;

    using Case = std::variant<AddRemoteCommand, EditPercentageParameter, EditVolumeParameters, EditSimpleVolumeCommand,
                              EditNavigableEntry, EditBooleanParameter, EditIntegerParameter, EditMovePlayheadParameters,
                              EditRegionBoundary, EditRegionResizeParameters, EditRegionShiftParameters,
                              EditCreateNewEntryParameters, EditRegionNeighborCollisionRule, EditSelectableEntry>;
    Case value;

    template <typename C>
    const C* as() const { return std::get_if<C>(&value); }
    template <typename C>
    bool is() const { return std::holds_alternative<C>(value); }
};

enum class ListOfRemoteCommandsField { commands, destination, selection, commandFilter };

// The ordered commands of one binding while it is edited: each under an
// identifier of its own, the open sheet (chooser or parameter editor), the
// selected rows and the filter the chooser applies. Saving an editor replaces
// the command in place, under the same identifier.
//
// The save operations stop the program when the open sheet is not theirs or
// the command being edited is gone: sheets are modal and exist only while
// their destination is set, so only a programming error gets there. A save
// while the editor cannot be saved (canSaveDestination() false) changes nothing
// and leaves the sheet open.
//
// Held by std::shared_ptr (make() does so): the chooser it opens reaches it
// weakly, and a pick after the list is gone is dropped.
//
// Main thread only.
class ListOfRemoteCommandsModel : public ObservableModel<ListOfRemoteCommandsField>,
                                  public std::enable_shared_from_this<ListOfRemoteCommandsModel> {
public:
    using Destination = CommandListDestination;
    using Filter = RemoteCommandChooserFilter;

    ListOfRemoteCommandsModel(std::vector<IdentifiedCommand> commands, Filter commandFilter,
                              CommandEditorDependencies dependencies = CommandEditorDependencies::test());
    // Each command under a new identifier.
    static std::shared_ptr<ListOfRemoteCommandsModel> make(const std::vector<TeskRemoteCommandDescriptor>& commands,
                                                           Filter commandFilter,
                                                           CommandEditorDependencies dependencies = CommandEditorDependencies::test());

    const std::vector<IdentifiedCommand>& commands() const { return commands_; }
    std::vector<TeskRemoteCommandDescriptor> descriptors() const;
    // Stores the list; an equal one (same identifiers, equal commands, same order) is not announced.
    void setCommands(std::vector<IdentifiedCommand> commands) {
        store(commands_, std::move(commands), ListOfRemoteCommandsField::commands);
    }
    const std::optional<Destination>& destination() const { return destination_; }
    // Always announced.
    void setDestination(std::optional<Destination> destination);
    const std::set<CommandID>& selection() const { return selection_; }
    void setSelection(std::set<CommandID> selection) {
        store(selection_, std::move(selection), ListOfRemoteCommandsField::selection);
    }
    Filter commandFilter() const { return commandFilter_; }
    void setCommandFilter(Filter filter) { store(commandFilter_, filter, ListOfRemoteCommandsField::commandFilter); }

    bool containsVariableParameters() const;
    bool containsRelativeCompatibleCommands() const;

    // Opens the chooser; its pick is appended under a new identifier and closes it.
    void addCommandButtonTapped();
    // Opens the editor of the command preset from it; nothing for an unknown
    // identifier or a command without editable values.
    void editCommand(CommandID id);
    // Whether the command's kind has a parameter editor.
    static bool hasEditor(const TeskRemoteCommandDescriptor& command);
    std::optional<IdentifiedCommand> removeCommand(CommandID id);
    // Removes every selected command; the selection stays as it was.
    void removeSelectedCommands();
    // Moves the commands at the rows to stand before the command that was at
    // `toOffset` (the list's length: at the end), keeping their order.
    void moveCommands(const std::set<std::size_t>& rows, std::size_t toOffset);

    // The save operations, one per editor sheet.
    void savePercentageParameter();
    void saveVolumeParameters();
    void saveSimpleVolumeCommand();
    void saveNavigableEntry();
    void saveBooleanParameter();
    void saveRegionBoundary();
    void saveIntegerParameter();
    void saveSelectableEntry();
    void saveRegionResizeParameters();
    void saveMovePlayheadParameters();
    void saveRegionShiftParameters();
    void saveCreateNewEntryParameters();

    // For the sheets: whether the open editor holds what can be saved, its save
    // operation, and Cancel.
    bool canSaveDestination() const;
    void saveDestination();
    void cancelDestination() { setDestination(std::nullopt); }

    const CommandEditorDependencies& dependencies() const { return dependencies_; }

private:
    template <typename Case>
    std::pair<CommandID, std::shared_ptr<typename Case::EditorModel>> openEditor(const char* message) const;
    std::size_t positionOf(CommandID id) const;
    void replace(std::size_t position, TeskRemoteCommandDescriptor descriptor);

    std::vector<IdentifiedCommand> commands_;
    std::optional<Destination> destination_;
    std::set<CommandID> selection_;
    Filter commandFilter_;
    CommandEditorDependencies dependencies_;
};

}  // namespace TeskRemoteControl
