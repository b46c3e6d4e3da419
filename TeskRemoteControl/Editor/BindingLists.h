#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TeskRemoteControl/Editor/BindingEditors.h"
#include "TeskRemoteControl/Editor/UndoableStorage.h"

// The two binding lists of the configuration window. The dispatcher owns them
// for the life of the remote controller and follows their storages: every edit
// made here is live at once and saved to the bindings file.
//
// Main thread only.

namespace TeskRemoteControl {

enum class BindingListField { destination, selection, grouping };

// The sheet a list has open: the editor of a new binding or of a stored one.
template <typename Editor>
struct BindingListDestination {
    enum class Kind { createNewBinding, editBinding };
    Kind kind;
    std::shared_ptr<Editor> editor;
    friend bool operator==(const BindingListDestination&, const BindingListDestination&) = default;
};

// ---- Keyboard ---------------------------------------------------------------------------------

class ListOfKeyboardCommandBindingsModel : public ObservableModel<BindingListField>,
                                           public std::enable_shared_from_this<ListOfKeyboardCommandBindingsModel> {
public:
    using Element = IdentifiedKeyboardBinding;
    using Storage = UndoableStorage<Element>;
    using Destination = BindingListDestination<EditKeyboardCommandBindingModel>;

    static std::shared_ptr<ListOfKeyboardCommandBindingsModel> make(std::vector<Element> bindings,
                                                                    BindingEditorDependencies dependencies);

    const std::shared_ptr<Storage>& bindingsStorage() const { return storage_; }
    const std::vector<Element>& bindings() const { return storage_->wrappedValue(); }
    const std::optional<Destination>& destination() const { return destination_; }
    // Always announced.
    void setDestination(std::optional<Destination> destination) {
        destination_ = std::move(destination);
        didChange(BindingListField::destination);
    }
    const std::optional<KeyboardBindingID>& selection() const { return selection_; }
    void setSelection(std::optional<KeyboardBindingID> id) { store(selection_, id, BindingListField::selection); }

    // Keeps the keyboard bindings of a loaded file, in order and with their
    // identifiers, and forgets every undo step.
    void resetBindings(const std::vector<IdentifiedBinding<TeskRemoteCommandBindingDescriptor>>& all);
    // The first binding in storage order whose trigger equals the message.
    std::optional<Element> existingBinding(const KeyboardMessage& message) const;
    // By trigger; equal triggers keep their storage order.
    std::vector<Element> sortedBindings() const;

    // A new binding starts on Space pressed, or with no key when a binding
    // already has Space: it never opens on a conflict.
    void addButtonTapped();
    void openEditor(KeyboardBindingID id);
    void deleteBinding(KeyboardBindingID id);
    void saveNewBinding();
    void saveEditedBinding();
    void cancelEditor() { setDestination(std::nullopt); }

    const BindingEditorDependencies& dependencies() const { return dependencies_; }

private:
    ListOfKeyboardCommandBindingsModel(std::vector<Element> bindings, BindingEditorDependencies dependencies);
    std::shared_ptr<EditKeyboardCommandBindingModel> makeEditor(std::optional<KeyboardBindingID> id,
                                                                std::optional<KeyboardMessage> trigger,
                                                                const std::vector<TeskRemoteCommandDescriptor>& commands);
    std::optional<Element> find(KeyboardBindingID id) const;

    std::optional<Destination> destination_;
    std::shared_ptr<Storage> storage_;
    std::optional<KeyboardBindingID> selection_;
    BindingEditorDependencies dependencies_;
};

// ---- MIDI ---------------------------------------------------------------------------------------

// Whether a stored trigger would fire on what the given one fires on.
bool triggersOverlap(const MIDIMessageDescriptor& given, const MIDIMessageDescriptor& stored);

class ListOfMIDICommandBindingsModel : public ObservableModel<BindingListField>,
                                       public std::enable_shared_from_this<ListOfMIDICommandBindingsModel> {
public:
    using Element = IdentifiedMIDIBinding;
    using Storage = UndoableStorage<Element>;
    using Destination = BindingListDestination<EditMIDICommandBindingModel>;
    enum class Grouping { none, channel, messageKind };
    struct Group {
        std::string title;
        std::vector<Element> bindings;
    };

    static std::shared_ptr<ListOfMIDICommandBindingsModel> make(std::vector<Element> bindings,
                                                                BindingEditorDependencies dependencies);

    const std::shared_ptr<Storage>& bindingsStorage() const { return storage_; }
    const std::vector<Element>& bindings() const { return storage_->wrappedValue(); }
    const std::optional<Destination>& destination() const { return destination_; }
    void setDestination(std::optional<Destination> destination) {
        destination_ = std::move(destination);
        didChange(BindingListField::destination);
    }
    const std::optional<MIDIBindingID>& selection() const { return selection_; }
    void setSelection(std::optional<MIDIBindingID> id) { store(selection_, id, BindingListField::selection); }
    Grouping grouping() const { return grouping_; }
    void setGrouping(Grouping grouping) { store(grouping_, grouping, BindingListField::grouping); }

    void resetBindings(const std::vector<IdentifiedBinding<TeskRemoteCommandBindingDescriptor>>& all);
    // The first binding in storage order whose trigger overlaps the given one.
    std::optional<Element> existingBinding(const MIDIMessageDescriptor& trigger) const;
    std::vector<Element> sortedBindings() const;
    // "Any Channel", then "Channel 1", "Channel 2", ...; only channels with bindings.
    std::vector<Group> channelGroups() const;
    // "Control Change", "Note", "Program Change", "Sequence".
    std::vector<Group> messageKindGroups() const;

    void addButtonTapped();
    void openEditor(MIDIBindingID id);
    void deleteBinding(MIDIBindingID id);
    void saveNewBinding();
    void saveEditedBinding();
    void cancelEditor() { setDestination(std::nullopt); }

    const BindingEditorDependencies& dependencies() const { return dependencies_; }

private:
    ListOfMIDICommandBindingsModel(std::vector<Element> bindings, BindingEditorDependencies dependencies);
    std::shared_ptr<EditMIDICommandBindingModel> makeEditor(std::optional<MIDIBindingID> id,
                                                            std::optional<MIDIMessageDescriptor> trigger,
                                                            const std::vector<TeskRemoteCommandDescriptor>& commands);
    std::optional<Element> find(MIDIBindingID id) const;
    std::vector<Group> groups(std::string (*key)(const MIDIMessageDescriptor&)) const;

    std::optional<Destination> destination_;
    std::shared_ptr<Storage> storage_;
    std::optional<MIDIBindingID> selection_;
    Grouping grouping_ = Grouping::channel;
    BindingEditorDependencies dependencies_;
};

}  // namespace TeskRemoteControl
