#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/Editor/KeyboardTriggerEditor.h"
#include "TeskRemoteControl/Editor/ListOfRemoteCommandsModel.h"
#include "TeskRemoteControl/Editor/MIDITriggerEditor.h"
#include "TeskRemoteControl/TeskRemoteCommandBindingDescriptor.h"

// The editors of one binding: its trigger and its commands, the rules that
// tie them together, and the one text that says why it cannot be saved yet.
//
// Main thread only.

namespace TeskRemoteControl {

template <typename Descriptor>
using BindingID = TaggedID<Descriptor>;

// A binding of a list under the identifier it has while it is there.
template <typename Descriptor>
struct IdentifiedBinding {
    BindingID<Descriptor> id;
    Descriptor descriptor;
    friend bool operator==(const IdentifiedBinding&, const IdentifiedBinding&) = default;
};

using IdentifiedKeyboardBinding = IdentifiedBinding<TeskKeyboardCommandBindingDescriptor>;
using IdentifiedMIDIBinding = IdentifiedBinding<TeskMIDICommandBindingDescriptor>;
using KeyboardBindingID = BindingID<TeskKeyboardCommandBindingDescriptor>;
using MIDIBindingID = BindingID<TeskMIDICommandBindingDescriptor>;

// What the binding lists and their editors take from outside; a model made by
// another gets its maker's.
struct BindingEditorDependencies {
    UUIDGenerator uuid = [] { return Platform::UUID(); };
    UndoManagerClient undoManager;
    MIDIMessageProvider midiMessageProvider;
    TeskRemoteControlCommandListClient commandListClient;

    CommandEditorDependencies commandEditor() const { return {uuid, commandListClient}; }
    // Random identifiers, no undo manager, no MIDI input, the shipped command list.
    static BindingEditorDependencies test();
};

// ---- Keyboard -------------------------------------------------------------------------------

enum class EditKeyboardCommandBindingField { bindingId, keyboardMessage, destination, hasMatchingBinding };

class EditKeyboardCommandBindingModel : public ObservableModel<EditKeyboardCommandBindingField> {
public:
    using MatchingBinding = std::function<std::optional<IdentifiedKeyboardBinding>(const KeyboardMessage&)>;
    struct EditKeyboardMessage {
        std::shared_ptr<EditKeyboardMessageModel> model;
        friend bool operator==(const EditKeyboardMessage&, const EditKeyboardMessage&) = default;
    };

    EditKeyboardCommandBindingModel(std::optional<KeyboardBindingID> bindingId, std::optional<KeyboardMessage> keyboardMessage,
                                    const std::vector<IdentifiedCommand>& commands, MatchingBinding hasMatchingBinding,
                                    BindingEditorDependencies dependencies = BindingEditorDependencies::test());

    static KeyboardMessage defaultMessage();  // space pressed, no modifiers

    const std::optional<KeyboardBindingID>& bindingId() const { return bindingId_; }
    const std::optional<KeyboardMessage>& keyboardMessage() const { return keyboardMessage_; }
    void setKeyboardMessage(std::optional<KeyboardMessage> message) {
        store(keyboardMessage_, std::move(message), EditKeyboardCommandBindingField::keyboardMessage);
    }
    const std::shared_ptr<ListOfRemoteCommandsModel>& commandList() const { return commandList_; }
    const std::optional<EditKeyboardMessage>& destination() const { return destination_; }
    void setDestination(std::optional<EditKeyboardMessage> destination) {
        destination_ = std::move(destination);
        didChange(EditKeyboardCommandBindingField::destination);
    }

    bool isValid() const;
    std::optional<std::string> errorMessage() const;

    void editKeyboardMessageButtonTapped();
    // Takes the trigger editor's message and closes it; nothing when none is open.
    void saveKeyboardMessageButtonTapped();
    void cancelKeyboardMessage() { setDestination(std::nullopt); }

private:
    bool hasConflict() const;

    std::optional<KeyboardBindingID> bindingId_;
    std::optional<KeyboardMessage> keyboardMessage_;
    std::shared_ptr<ListOfRemoteCommandsModel> commandList_;
    std::optional<EditKeyboardMessage> destination_;
    MatchingBinding hasMatchingBinding_;
};

// ---- MIDI -------------------------------------------------------------------------------------

enum class EditMIDICommandBindingField { bindingId, midiMessage, destination, hasMatchingBinding };

// True for a note with a variable velocity or a control change with a variable value.
bool hasVariableParameter(const MIDIMessageDescriptor& trigger);
// A control change whose variable value is read as relative steps.
bool isRelativeControlChange(const MIDIMessageDescriptor& trigger);

class EditMIDICommandBindingModel : public ObservableModel<EditMIDICommandBindingField> {
public:
    using MatchingBinding = std::function<std::optional<IdentifiedMIDIBinding>(const MIDIMessageDescriptor&)>;
    struct EditMIDIMessage {
        std::shared_ptr<EditMIDIMessageModel> model;
        friend bool operator==(const EditMIDIMessage&, const EditMIDIMessage&) = default;
    };

    EditMIDICommandBindingModel(std::optional<MIDIBindingID> bindingId, std::optional<MIDIMessageDescriptor> midiMessage,
                                const std::vector<IdentifiedCommand>& commands, MatchingBinding hasMatchingBinding,
                                BindingEditorDependencies dependencies = BindingEditorDependencies::test());

    // Which commands the chooser offers for a trigger.
    static RemoteCommandChooserFilter commandFilter(const std::optional<MIDIMessageDescriptor>& trigger);

    const std::optional<MIDIBindingID>& bindingId() const { return bindingId_; }
    const std::optional<MIDIMessageDescriptor>& midiMessage() const { return midiMessage_; }
    void setMIDIMessage(std::optional<MIDIMessageDescriptor> message) {
        store(midiMessage_, std::move(message), EditMIDICommandBindingField::midiMessage);
    }
    const std::shared_ptr<ListOfRemoteCommandsModel>& commandList() const { return commandList_; }
    const std::optional<EditMIDIMessage>& destination() const { return destination_; }
    void setDestination(std::optional<EditMIDIMessage> destination);

    bool isValid() const;
    std::optional<std::string> errorMessage() const;
    std::optional<std::string> warningMessage() const;
    bool hasMessage() const { return errorMessage() || warningMessage(); }

    void editMIDIMessageButtonTapped();
    // Takes the trigger editor's descriptor, narrows the chooser and closes it.
    void saveMIDIMessageButtonTapped();
    void cancelMIDIMessage() { setDestination(std::nullopt); }

private:
    bool hasConflict() const;

    std::optional<MIDIBindingID> bindingId_;
    std::optional<MIDIMessageDescriptor> midiMessage_;
    std::shared_ptr<ListOfRemoteCommandsModel> commandList_;
    std::optional<EditMIDIMessage> destination_;
    MatchingBinding hasMatchingBinding_;
    BindingEditorDependencies dependencies_;
};

}  // namespace TeskRemoteControl
