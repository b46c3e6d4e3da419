/*
 * Holds the edit state of one keyboard or MIDI binding: a trigger, a list of commands and the
 * trigger sheet that may be open over them. Opening the sheet gives it a model of its own, and the
 * binding's trigger changes only when the save method copies the sheet's message back and closes
 * it. Validity is computed on each call from the trigger, the command list and a lookup callback
 * that finds a binding already using the trigger. The MIDI editor also ties the command chooser's
 * filter to the trigger, so both have to change together.
 */
#include "TeskRemoteControl/Editor/BindingEditors.h"

namespace TeskRemoteControl {

using MD = MIDIMessageDescriptor;

// Leaves uuid at its member default, which is why identifiers stay random here while the three
// clients are replaced.
BindingEditorDependencies BindingEditorDependencies::test() {
    BindingEditorDependencies d;
    d.undoManager = UndoManagerClient::testValue();
    d.midiMessageProvider = MIDIMessageProvider::testValue();
    d.commandListClient = TeskRemoteControlCommandListClient::testValue();
    return d;
}

// ---- Keyboard ---------------------------------------------------------------------------------

EditKeyboardCommandBindingModel::EditKeyboardCommandBindingModel(std::optional<KeyboardBindingID> bindingId,
                                                                 std::optional<KeyboardMessage> keyboardMessage,
                                                                 const std::vector<IdentifiedCommand>& commands,
                                                                 MatchingBinding hasMatchingBinding,
                                                                 BindingEditorDependencies dependencies)
    : bindingId_(bindingId), keyboardMessage_(std::move(keyboardMessage)),
      commandList_(std::make_shared<ListOfRemoteCommandsModel>(commands, RemoteCommandChooserFilter::noVariables,
                                                               dependencies.commandEditor())),
      hasMatchingBinding_(std::move(hasMatchingBinding)) {
    forwardEdits(*commandList_);
}

KeyboardMessage EditKeyboardCommandBindingModel::defaultMessage() {
    return KeyboardMessage::keyDown({{}, CharacterKey(NamedLabel::space)});
}

// The lookup also finds the binding being edited, so a match under its own id is no conflict. A
// new binding has no id, and for it a match of whatever id counts. Without a lookup callback
// nothing conflicts.
bool EditKeyboardCommandBindingModel::hasConflict() const {
    if (!keyboardMessage_ || !hasMatchingBinding_) return false;
    auto match = hasMatchingBinding_(*keyboardMessage_);
    return match && (!bindingId_ || match->id != *bindingId_);
}

bool EditKeyboardCommandBindingModel::isValid() const {
    return keyboardMessage_ && !commandList_->commands().empty() && !hasConflict() &&
           !commandList_->containsVariableParameters();
}

// Only the first failed rule is reported, with the missing trigger first because the conflict
// check needs one.
std::optional<std::string> EditKeyboardCommandBindingModel::errorMessage() const {
    if (isValid()) return std::nullopt;
    if (!keyboardMessage_) return "Select a keyboard message";
    if (hasConflict()) return "A binding already exists for this keyboard message";
    if (commandList_->containsVariableParameters()) return "Remove commands with variable parameters";
    if (commandList_->commands().empty()) return "Add one or more commands";
    return std::nullopt;
}

void EditKeyboardCommandBindingModel::editKeyboardMessageButtonTapped() {
    setDestination(EditKeyboardMessage{std::make_shared<EditKeyboardMessageModel>(keyboardMessage_.value_or(defaultMessage()))});
}

// The message is read before the sheet closes, since destination_ holds the model it comes from.
void EditKeyboardCommandBindingModel::saveKeyboardMessageButtonTapped() {
    if (!destination_) return;
    setKeyboardMessage(destination_->model->message());
    setDestination(std::nullopt);
}

// ---- MIDI -----------------------------------------------------------------------------------------

bool hasVariableParameter(const MD& trigger) {
    if (auto* note = trigger.notePayload()) return note->velocity.variableType().has_value();
    if (auto* cc = trigger.controlChangePayload()) return cc->value.variableType().has_value();
    return false;
}

// An absent variable type compares unequal to the relative one, so a constant or ignored value
// gives false.
bool isRelativeControlChange(const MD& trigger) {
    auto* cc = trigger.controlChangePayload();
    return cc && cc->value.variableType() == MD::Ty::uint8Relative;
}

// The relative test has to come before the variable one: a relative control change passes both,
// and in the other order it would get the wider filter.
RemoteCommandChooserFilter EditMIDICommandBindingModel::commandFilter(const std::optional<MD>& trigger) {
    if (!trigger) return RemoteCommandChooserFilter::none;
    if (isRelativeControlChange(*trigger)) return RemoteCommandChooserFilter::relative;
    if (hasVariableParameter(*trigger)) return RemoteCommandChooserFilter::variable;
    return RemoteCommandChooserFilter::noVariables;
}

// Members initialise in declaration order, so midiMessage_ is already filled when the filter is
// worked out from it, the parameter having been moved from. For the same reason dependencies is
// moved into its member only after commandEditor() has been read.
EditMIDICommandBindingModel::EditMIDICommandBindingModel(std::optional<MIDIBindingID> bindingId,
                                                         std::optional<MD> midiMessage,
                                                         const std::vector<IdentifiedCommand>& commands,
                                                         MatchingBinding hasMatchingBinding,
                                                         BindingEditorDependencies dependencies)
    : bindingId_(bindingId), midiMessage_(std::move(midiMessage)),
      commandList_(std::make_shared<ListOfRemoteCommandsModel>(commands, commandFilter(midiMessage_),
                                                               dependencies.commandEditor())),
      hasMatchingBinding_(std::move(hasMatchingBinding)), dependencies_(std::move(dependencies)) {
    forwardEdits(*commandList_);
}

void EditMIDICommandBindingModel::setDestination(std::optional<EditMIDIMessage> destination) {
    // A trigger sheet that goes takes any MIDI learn over it along.
    if (destination_ && destination_->model->destination() && !(destination && *destination == *destination_))
        destination_->model->setDestination(std::nullopt);
    // Sheets compare by model pointer, so setting the one already open keeps its nested sheet,
    // while a different model or none closes that first. It must happen before this assignment,
    // which may release the old model.
    destination_ = std::move(destination);
    didChange(EditMIDICommandBindingField::destination);
}

bool EditMIDICommandBindingModel::hasConflict() const {
    if (!midiMessage_ || !hasMatchingBinding_) return false;
    auto match = hasMatchingBinding_(*midiMessage_);
    return match && (!bindingId_ || match->id != *bindingId_);
}

bool EditMIDICommandBindingModel::isValid() const {
    if (!midiMessage_) return false;
    if (commandList_->commands().empty()) return false;
    if (hasConflict()) return false;
    // A constant trigger supplies no value, so one command with a variable parameter is enough to
    // make the binding invalid.
    if (!hasVariableParameter(*midiMessage_)) return !commandList_->containsVariableParameters();
    if (commandList_->containsVariableParameters() && isRelativeControlChange(*midiMessage_))
        return commandList_->containsRelativeCompatibleCommands();
    // Reached by a variable trigger with only constant commands too: that can be saved, and
    // warningMessage() mentions it.
    return true;
}

std::optional<std::string> EditMIDICommandBindingModel::errorMessage() const {
    if (isValid()) return std::nullopt;
    // Tested before the general texts, so a relative control change with an empty command list
    // asks for relative-compatible commands, not just for commands.
    if (midiMessage_ && isRelativeControlChange(*midiMessage_))
        return "Choose one or more commands with a relative-compatible variable parameter";
    // Comes before the missing trigger check: when variable commands are chosen first, the text
    // can say which sort of trigger they need.
    if (commandList_->containsVariableParameters()) return "Select a MIDI message with a variable parameter";
    if (!midiMessage_) return "Select a MIDI message";
    if (hasConflict()) return "This MIDI message conflicts with an existing binding";
    if (commandList_->commands().empty()) return "Add one or more commands";
    return std::nullopt;
}

// isValid() is false without a trigger, so the dereference behind it is never reached with an
// empty midiMessage_.
std::optional<std::string> EditMIDICommandBindingModel::warningMessage() const {
    if (isValid() && hasVariableParameter(*midiMessage_) && !commandList_->containsVariableParameters())
        return "No commands use the variable MIDI message";
    return std::nullopt;
}

// With no trigger yet the sheet keeps its own initial state, as nothing is preloaded.
void EditMIDICommandBindingModel::editMIDIMessageButtonTapped() {
    auto editor = std::make_shared<EditMIDIMessageModel>(dependencies_.uuid, dependencies_.midiMessageProvider);
    if (midiMessage_) editor->preload(*midiMessage_);
    setDestination(EditMIDIMessage{std::move(editor)});
}

// The filter is derived from midiMessage_, so the new trigger must be stored first; otherwise the
// chooser would still follow the old one.
void EditMIDICommandBindingModel::saveMIDIMessageButtonTapped() {
    if (!destination_) return;
    setMIDIMessage(destination_->model->messageDescriptor());
    commandList_->setCommandFilter(commandFilter(midiMessage_));
    setDestination(std::nullopt);
}

}  // namespace TeskRemoteControl
