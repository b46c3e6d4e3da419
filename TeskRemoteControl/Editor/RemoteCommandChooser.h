#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/Editor/ObservableModel.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"
#include "TeskRemoteControl/TextFormat/BindingsFile.h"

namespace TeskRemoteControl {

using CommandID = TaggedID<TeskRemoteCommandDescriptor>;
using CommandGroupID = TaggedID<TeskRemoteCommandDescriptorGroup>;

// A command of a list, under an identifier that stays with it while it is there.
struct IdentifiedCommand {
    CommandID id;
    TeskRemoteCommandDescriptor descriptor;
    friend bool operator==(const IdentifiedCommand&, const IdentifiedCommand&) = default;
};

// What the command list editor takes from outside: identifiers for new
// commands and groups, and the command list the chooser offers. A model made
// by another model gets its maker's.
struct CommandEditorDependencies {
    UUIDGenerator uuid = [] { return Platform::UUID(); };
    TeskRemoteControlCommandListClient commandListClient;

    // Random identifiers and the user's or the shipped command list.
    static CommandEditorDependencies live();
    // Random identifiers and the shipped command list.
    static CommandEditorDependencies test();
};

// True when the command carries its numeric or on/off parameter in the
// variable form (read from the MIDI message). Options never count.
bool hasVariableParameter(const TeskRemoteCommandDescriptor& command);
// True for the ten commands that change a value by an amount (the playhead
// moves, the speed, transpose, pitch and volume changes, region resize and shift).
bool isRelativeCompatible(const TeskRemoteCommandDescriptor& command);

enum class RemoteCommandChooserFilter { none, noVariables, variable, relative };
enum class RemoteCommandChooserField { entries, searchString, filter, selectedId, delegate };

// The grouped list the user picks a command from: loaded through the command
// list client, restricted by a filter, narrowed by a search of the commands'
// Markdown sentences. Selecting a row is the pick: the delegate gets the
// command at once.
//
// Main thread only.
class RemoteCommandChooserModel : public ObservableModel<RemoteCommandChooserField> {
public:
    using Filter = RemoteCommandChooserFilter;
    struct Group {
        CommandGroupID id;
        std::string label;
        std::vector<IdentifiedCommand> commands;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct Delegate {
        std::function<void(const TeskRemoteCommandDescriptor&)> didSelectCommand;
    };

    explicit RemoteCommandChooserModel(CommandEditorDependencies dependencies = CommandEditorDependencies::test());

    const std::vector<Group>& entries() const { return entries_; }
    void setEntries(std::vector<Group> entries);
    const std::string& searchString() const { return searchString_; }
    void setSearchString(std::string text) { store(searchString_, std::move(text), RemoteCommandChooserField::searchString); }
    Filter filter() const { return filter_; }
    void setFilter(Filter filter) { store(filter_, filter, RemoteCommandChooserField::filter); }
    const std::optional<CommandID>& selectedId() const { return selectedId_; }
    // Stores the selection and hands the command with that identifier (looked
    // up in all entries) to the delegate, also when it was selected before.
    void setSelectedId(std::optional<CommandID> id);
    const std::optional<Delegate>& delegate() const { return delegate_; }
    void setDelegate(std::optional<Delegate> delegate);

    // Replaces the entries with the loaded command list, every group and
    // command under a fresh identifier. A failing client leaves them as they were.
    Platform::Status loadEntries();

    // The entries the filter allows; with a filter other than none, groups left
    // empty are dropped.
    std::vector<Group> filteredEntries() const;
    // The filtered entries whose sentences contain the search text, ignoring
    // case; empty groups dropped. Unchanged for an empty search.
    std::vector<Group> visibleEntries() const;

    const CommandEditorDependencies& dependencies() const { return dependencies_; }

private:
    CommandEditorDependencies dependencies_;
    std::vector<Group> entries_;
    std::string searchString_;
    Filter filter_ = Filter::none;
    std::optional<CommandID> selectedId_;
    std::optional<Delegate> delegate_;
};

// Whether the text contains the search, compared without regard to case in
// the user's locale.
bool containsIgnoringCase(std::string_view text, std::string_view search);

}  // namespace TeskRemoteControl
