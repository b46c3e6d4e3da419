/*
 * Loads the list of remote commands, narrows it by filter and search text, and hands the picked
 * command to a delegate. Data runs one way: loadEntries fills entries_, filteredEntries copies out
 * what the filter keeps, and visibleEntries searches that copy. Picking goes by the ids given at
 * load time and looks in the full entries_, so a command hidden by the filter or search can still
 * be selected. The free functions above the model classify commands by type and parameter form.
 */
#include "TeskRemoteControl/Editor/RemoteCommandChooser.h"

#include <unicode/unistr.h>

#include "TeskRemoteControl/Core/Support.h"
#include "TeskRemoteControl/Editor/MarkdownOverviews.h"

namespace TeskRemoteControl {

namespace {
using D = TeskRemoteCommandDescriptor;

template <typename T>
bool isVariable(const D::Parameter<T>& parameter) {
    return !parameter.isConstant();
}
}  // namespace

CommandEditorDependencies CommandEditorDependencies::live() {
    return {[] { return Platform::UUID(); }, TeskRemoteControlCommandListClient::liveValue()};
}

CommandEditorDependencies CommandEditorDependencies::test() {
    return {[] { return Platform::UUID(); }, TeskRemoteControlCommandListClient::testValue()};
}

bool hasVariableParameter(const D& command) {
    using Support::Overloaded;
    // The generic lambda at the end catches every type without a line of its own. A new command
    // that takes a parameter therefore still compiles without one, but counts as having no
    // variable.
    return std::visit(Overloaded{
                          [](const D::SetPlayback& c) { return isVariable(c.active); },
                          [](const D::SetFreezer& c) { return isVariable(c.active); },
                          [](const D::SetTranscriptionPlayhead& c) { return isVariable(c.active); },
                          [](const D::SetMetronome& c) { return isVariable(c.active); },
                          [](const D::SetMetronomeDownbeats& c) { return isVariable(c.accented); },
                          [](const D::MovePlayheadMilliseconds& c) { return isVariable(c.delta); },
                          [](const D::MovePlayheadSeconds& c) { return isVariable(c.delta); },
                          [](const D::MovePlayheadBeats& c) { return isVariable(c.delta); },
                          [](const D::MovePlayheadBars& c) { return isVariable(c.delta); },
                          [](const D::SetSpeed& c) { return isVariable(c.to); },
                          [](const D::SetTransposeInterval& c) { return isVariable(c.to); },
                          [](const D::SetPitchAdjustment& c) { return isVariable(c.to); },
                          [](const D::SetVolume& c) { return isVariable(c.to); },
                          [](const D::ChangeSpeed& c) { return isVariable(c.by); },
                          [](const D::ChangeTransposeInterval& c) { return isVariable(c.by); },
                          [](const D::ChangePitchAdjustment& c) { return isVariable(c.by); },
                          [](const D::ResizeRegion& c) { return isVariable(c.by); },
                          [](const D::ShiftRegion& c) { return isVariable(c.by); },
                          [](const D::ChangeVolume& c) { return isVariable(c.by); },
                          [](const auto&) { return false; },
                      },
                      command.value);
}

// Looks at the command's type alone: moves and changes by an amount pass, even with a constant
// amount, while SetSpeed, which sets a target, does not. The relative filter adds the test for a
// variable.
bool isRelativeCompatible(const D& command) {
    return command.is<D::MovePlayheadMilliseconds>() || command.is<D::MovePlayheadSeconds>() ||
           command.is<D::MovePlayheadBeats>() || command.is<D::MovePlayheadBars>() || command.is<D::ChangeSpeed>() ||
           command.is<D::ChangeTransposeInterval>() || command.is<D::ChangePitchAdjustment>() ||
           command.is<D::ResizeRegion>() || command.is<D::ShiftRegion>() || command.is<D::ChangeVolume>();
}

// Full case folding can change lengths: "STRASSE" finds "straße", as both become "strasse".
// Nothing is normalized, so a precomposed accent does not match a letter followed by a combining
// one. ICU's indexOf gives -1 for an empty search, hence false; visibleEntries deals with that
// case beforehand.
bool containsIgnoringCase(std::string_view text, std::string_view search) {
    auto folded = [](std::string_view s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), std::int32_t(s.size())));
        u.foldCase();
        return u;
    };
    return folded(text).indexOf(folded(search)) >= 0;
}

RemoteCommandChooserModel::RemoteCommandChooserModel(CommandEditorDependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

void RemoteCommandChooserModel::setEntries(std::vector<Group> entries) {
    entries_ = std::move(entries);
    didChange(RemoteCommandChooserField::entries);
}

void RemoteCommandChooserModel::setDelegate(std::optional<Delegate> delegate) {
    delegate_ = std::move(delegate);
    didChange(RemoteCommandChooserField::delegate);
}

// The id is stored before the delegate runs. Clearing it, or passing an id that entries_ does not
// hold, calls nobody; passing the current id again calls the delegate again.
void RemoteCommandChooserModel::setSelectedId(std::optional<CommandID> id) {
    store(selectedId_, id, RemoteCommandChooserField::selectedId);
    if (!id) return;
    for (const Group& group : entries_)
        for (const IdentifiedCommand& command : group.commands)
            if (command.id == *id) {
                // Copied: the delegate may end this chooser.
                const D picked = command.descriptor;
                if (delegate_ && delegate_->didSelectCommand) {
                    // The callable is copied as well, because the call may replace delegate_ and
                    // destroy the one being run. After the call the method must return without
                    // touching a member or the loops over entries_.
                    auto handler = delegate_->didSelectCommand;
                    handler(picked);
                }
                return;
            }
}

// On failure the present entries stay as they were. Groups are built aside and set once, so
// observers never see a half-filled list. Each load makes new ids, so one kept from an earlier
// load finds no command.
Platform::Status RemoteCommandChooserModel::loadEntries() {
    auto loaded = dependencies_.commandListClient.load();
    if (!loaded) return loaded.error();
    std::vector<Group> groups;
    for (const TeskRemoteCommandDescriptorGroup& group : loaded->groups) {
        Group g{CommandGroupID{dependencies_.uuid()}, group.label, {}};
        for (const D& command : group.commands) g.commands.push_back({CommandID{dependencies_.uuid()}, command});
        groups.push_back(std::move(g));
    }
    setEntries(std::move(groups));
    return {};
}

std::vector<RemoteCommandChooserModel::Group> RemoteCommandChooserModel::filteredEntries() const {
    // This path also keeps groups that have no commands; the other filters drop them.
    if (filter_ == Filter::none) return entries_;
    auto keeps = [this](const D& command) {
        switch (filter_) {
        case Filter::noVariables: return !hasVariableParameter(command);
        case Filter::variable: return hasVariableParameter(command);
        // With a constant SetVolume, a variable SetVolume and a variable ChangeVolume, noVariables
        // keeps the first, variable the last two, and relative only the last.
        case Filter::relative: return hasVariableParameter(command) && isRelativeCompatible(command);
        case Filter::none: break;
        }
        return true;
    };
    std::vector<Group> result;
    for (const Group& group : entries_) {
        // The copy keeps the group's id, so a group has the same identity under every filter.
        Group kept{group.id, group.label, {}};
        for (const IdentifiedCommand& command : group.commands)
            if (keeps(command.descriptor)) kept.commands.push_back(command);
        if (!kept.commands.empty()) result.push_back(std::move(kept));
    }
    return result;
}

std::vector<RemoteCommandChooserModel::Group> RemoteCommandChooserModel::visibleEntries() const {
    std::vector<Group> filtered = filteredEntries();
    if (searchString_.empty()) return filtered;
    std::vector<Group> result;
    for (Group& group : filtered) {
        // The search reads a command's overview text, not its group's label; a group left without
        // matches is dropped below.
        std::erase_if(group.commands, [this](const IdentifiedCommand& command) {
            return !containsIgnoringCase(markdownOverview(command.descriptor), searchString_);
        });
        if (!group.commands.empty()) result.push_back(std::move(group));
    }
    return result;
}

}  // namespace TeskRemoteControl
