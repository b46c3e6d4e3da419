/*
 * Keeps the list of keyboard bindings and the list of MIDI bindings, each in a storage that is
 * given the undo manager. Adding or opening a binding builds an editor from copies of its data,
 * and the list changes only when the matching save method writes the editor's trigger and commands
 * back. While open, the editor asks its list through a callback whether a trigger is taken:
 * keyboard triggers by equality, MIDI triggers by overlap. Sorting and grouping work on copies and
 * leave the stored order alone.
 */
#include "TeskRemoteControl/Editor/BindingLists.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "TeskRemoteControl/Ordering.h"

namespace TeskRemoteControl {

using MD = MIDIMessageDescriptor;

namespace {

// Command identifiers are made anew for each editor and dropped on save, where only the
// descriptors are kept. Order is preserved, and a command listed twice gets two different
// identifiers.
template <typename Element>
std::vector<IdentifiedCommand> freshCommands(const std::vector<TeskRemoteCommandDescriptor>& commands, const UUIDGenerator& uuid) {
    std::vector<IdentifiedCommand> identified;
    for (const auto& command : commands) identified.push_back({CommandID{uuid()}, command});
    return identified;
}

std::vector<TeskRemoteCommandDescriptor> descriptorsOf(const ListOfRemoteCommandsModel& list) { return list.descriptors(); }

// Titles in the order people expect: digits compare by their value, so
// "Channel 9" comes before "Channel 10".
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Digit runs are compared as text without leading zeros, so a run of any length works
            // with no integer to overflow. "007" becomes "7" and a run of zeros becomes empty,
            // which makes it the smallest.
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            const auto sa = na.find_first_not_of('0'), sb = nb.find_first_not_of('0');
            const std::string ta = sa == std::string::npos ? "" : na.substr(sa), tb = sb == std::string::npos ? "" : nb.substr(sb);
            // Without leading zeros the longer run is the larger number: for "9" and "10" the
            // sizes 1 and 2 decide. Only runs of equal length need the character comparison.
            if (ta.size() != tb.size()) return ta.size() < tb.size();
            if (ta != tb) return ta < tb;
            // Equal numbers may differ in length, as "07" and "7" do, so each index skips its own
            // run.
            i = ei;
            j = ej;
            continue;
        }
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char can hold.
        const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // One text is used up here, and the one with less left comes first: "Note" before "Note 2".
    // Equal remainders give false, as a strict ordering for the sort requires.
    return a.size() - i < b.size() - j;
}

// A missing or ignored channel agrees with every channel. This is not transitive: channel 1 agrees
// with an ignored one, and that with channel 2, yet 1 and 2 differ. It therefore cannot serve as
// an equality for grouping or sorting.
bool channelsAgree(const std::optional<MD::OptionalConstantParameter<MD::ChannelValue>>& a,
                   const std::optional<MD::OptionalConstantParameter<MD::ChannelValue>>& b) {
    if (!a || !b || a->isIgnored() || b->isIgnored()) return true;
    return *a->matchedValue() == *b->matchedValue();
}

// Ignored agrees with everything, constants must be equal, and variable velocities must have the
// same type. A constant against a variable one does not agree, unlike the values of control
// changes in triggersOverlap().
bool velocitiesAgree(const MD::OptionalVariableParameter<MD::UInt8Value>& a, const MD::OptionalVariableParameter<MD::UInt8Value>& b) {
    if (a.isIgnored() || b.isIgnored()) return true;
    if (a.matchedValue() && b.matchedValue()) return *a.matchedValue() == *b.matchedValue();
    if (a.variableType() && b.variableType()) return *a.variableType() == *b.variableType();
    return false;
}

}  // namespace

// ---- Keyboard ---------------------------------------------------------------------------------

std::shared_ptr<ListOfKeyboardCommandBindingsModel> ListOfKeyboardCommandBindingsModel::make(std::vector<Element> bindings,
                                                                                             BindingEditorDependencies dependencies) {
    // The list has to be owned by a shared_ptr, because makeEditor() calls weak_from_this().
    // Without such an owner that pointer would be empty and the editor would find no conflicts.
    return std::shared_ptr<ListOfKeyboardCommandBindingsModel>(
        new ListOfKeyboardCommandBindingsModel(std::move(bindings), std::move(dependencies)));
}

// storage_ must be initialised before dependencies_: it reads the undo manager from the parameter
// that the second initialiser moves from.
ListOfKeyboardCommandBindingsModel::ListOfKeyboardCommandBindingsModel(std::vector<Element> bindings,
                                                                       BindingEditorDependencies dependencies)
    : storage_(Storage::make(std::move(bindings), dependencies.undoManager)), dependencies_(std::move(dependencies)) {}

// Takes its own kind out of the mixed list and keeps the raw identifiers, so a binding has the
// same id here as in that list. The undo history is emptied first, since its actions belong to the
// contents being replaced; this clears everything the manager holds.
void ListOfKeyboardCommandBindingsModel::resetBindings(const std::vector<IdentifiedBinding<TeskRemoteCommandBindingDescriptor>>& all) {
    if (auto manager = dependencies_.undoManager.getUndoManager()) manager->removeAllActions();
    std::vector<Element> own;
    for (const auto& binding : all)
        if (auto* keyboard = binding.descriptor.asKeyboard()) own.push_back({KeyboardBindingID{binding.id.rawValue}, *keyboard});
    storage_->setWrappedValue(std::move(own));
}

// Returns the first match in stored order, as a copy under its id, which lets the editor recognise
// its own binding.
std::optional<IdentifiedKeyboardBinding> ListOfKeyboardCommandBindingsModel::existingBinding(const KeyboardMessage& message) const {
    for (const Element& binding : bindings())
        if (binding.descriptor.trigger == message) return binding;
    return std::nullopt;
}

// The sort is stable, so bindings with equal triggers stay in stored order.
std::vector<IdentifiedKeyboardBinding> ListOfKeyboardCommandBindingsModel::sortedBindings() const {
    std::vector<Element> sorted = bindings();
    std::stable_sort(sorted.begin(), sorted.end(), [](const Element& a, const Element& b) {
        return compare(a.descriptor.trigger, b.descriptor.trigger) == Ordering::ascending;
    });
    return sorted;
}

// Gives a copy, so the result remains usable after the storage has changed.
std::optional<IdentifiedKeyboardBinding> ListOfKeyboardCommandBindingsModel::find(KeyboardBindingID id) const {
    if (auto at = storage_->positionOf(id)) return bindings()[*at];
    return std::nullopt;
}

std::shared_ptr<EditKeyboardCommandBindingModel> ListOfKeyboardCommandBindingsModel::makeEditor(
    std::optional<KeyboardBindingID> id, std::optional<KeyboardMessage> trigger,
    const std::vector<TeskRemoteCommandDescriptor>& commands) {
    // The list holds the editor through destination_, and the editor holds this callback. A strong
    // pointer here would close the cycle and keep both alive for as long as the sheet is open.
    // Once the list is gone the callback reports no match.
    std::weak_ptr<ListOfKeyboardCommandBindingsModel> weak = weak_from_this();
    return std::make_shared<EditKeyboardCommandBindingModel>(
        id, std::move(trigger), freshCommands<Element>(commands, dependencies_.uuid),
        [weak](const KeyboardMessage& message) -> std::optional<Element> {
            if (auto self = weak.lock()) return self->existingBinding(message);
            return std::nullopt;
        },
        dependencies_);
}

// Offers the default trigger only while it is free. If it is taken the editor starts without one
// and asks for a keyboard message, instead of opening with a conflict.
void ListOfKeyboardCommandBindingsModel::addButtonTapped() {
    std::optional<KeyboardMessage> start = EditKeyboardCommandBindingModel::defaultMessage();
    if (existingBinding(*start)) start.reset();
    setDestination(Destination{Destination::Kind::createNewBinding, makeEditor(std::nullopt, start, {})});
}

// An unknown id changes nothing, and a sheet that is already open stays.
void ListOfKeyboardCommandBindingsModel::openEditor(KeyboardBindingID id) {
    auto binding = find(id);
    if (!binding) return;
    setDestination(Destination{Destination::Kind::editBinding,
                               makeEditor(id, binding->descriptor.trigger, binding->descriptor.commands)});
}

void ListOfKeyboardCommandBindingsModel::deleteBinding(KeyboardBindingID id) {
    if (auto binding = find(id)) storage_->remove(*binding);
}

// Does nothing unless the open sheet is one for a new binding. With no trigger or no commands it
// returns before the sheet is closed, so the input is not lost.
void ListOfKeyboardCommandBindingsModel::saveNewBinding() {
    if (!destination_ || destination_->kind != Destination::Kind::createNewBinding) return;
    auto editor = destination_->editor;
    if (!editor->keyboardMessage() || editor->commandList()->commands().empty()) return;
    // Made before the append because the selection needs the same id afterwards.
    const KeyboardBindingID id{dependencies_.uuid()};
    storage_->append({id, {*editor->keyboardMessage(), descriptorsOf(*editor->commandList())}});
    setSelection(id);
    setDestination(std::nullopt);
}

// The binding is looked up again by id, as the list may have changed since the editor opened. The
// replacement keeps that id, so whatever refers to the binding by it still finds it.
void ListOfKeyboardCommandBindingsModel::saveEditedBinding() {
    if (!destination_ || destination_->kind != Destination::Kind::editBinding) return;
    auto editor = destination_->editor;
    if (!editor->bindingId() || !editor->keyboardMessage()) return;
    // A binding deleted while its editor was open stays deleted; the editor closes.
    if (auto old = find(*editor->bindingId()))
        storage_->replace(*old, {old->id, {*editor->keyboardMessage(), descriptorsOf(*editor->commandList())}});
    setDestination(std::nullopt);
}

// ---- MIDI ---------------------------------------------------------------------------------------

bool triggersOverlap(const MD& given, const MD& stored) {
    // A note on and a note off never overlap, even with the same pitch. The equal kinds also mean
    // that each case below can read the same payload from both sides.
    if (given.kind() != stored.kind()) return false;
    switch (given.kind()) {
    case MD::Kind::noteOn:
    case MD::Kind::noteOff: {
        const auto &a = *given.notePayload(), &b = *stored.notePayload();
        return a.pitch == b.pitch && channelsAgree(a.channel, b.channel) && velocitiesAgree(a.velocity, b.velocity);
    }
    case MD::Kind::controlChange: {
        const auto &a = *given.controlChangePayload(), &b = *stored.controlChangePayload();
        // A variable value on either side covers every constant, so controller 7 with a variable
        // value overlaps controller 7 with value 64. Two constant values overlap only when they
        // are equal.
        const bool valuesAgree = a.value.variableType() || b.value.variableType() || a.value == b.value;
        return a.number == b.number && channelsAgree(a.channel, b.channel) && valuesAgree;
    }
    case MD::Kind::programChange: {
        const auto &a = *given.programChangePayload(), &b = *stored.programChangePayload();
        return a.preset == b.preset && channelsAgree(a.channel, b.channel);
    }
    // These carry nothing further to compare, so the same kind is enough.
    case MD::Kind::startSequence:
    case MD::Kind::stopSequence: return true;
    }
    return false;
}

std::shared_ptr<ListOfMIDICommandBindingsModel> ListOfMIDICommandBindingsModel::make(std::vector<Element> bindings,
                                                                                     BindingEditorDependencies dependencies) {
    return std::shared_ptr<ListOfMIDICommandBindingsModel>(
        new ListOfMIDICommandBindingsModel(std::move(bindings), std::move(dependencies)));
}

// As in the keyboard list, the storage has to read the undo manager before dependencies is moved
// from.
ListOfMIDICommandBindingsModel::ListOfMIDICommandBindingsModel(std::vector<Element> bindings, BindingEditorDependencies dependencies)
    : storage_(Storage::make(std::move(bindings), dependencies.undoManager)), dependencies_(std::move(dependencies)) {}

// The MIDI counterpart of the keyboard reset: history first, then the bindings of this kind under
// their old raw identifiers.
void ListOfMIDICommandBindingsModel::resetBindings(const std::vector<IdentifiedBinding<TeskRemoteCommandBindingDescriptor>>& all) {
    if (auto manager = dependencies_.undoManager.getUndoManager()) manager->removeAllActions();
    std::vector<Element> own;
    for (const auto& binding : all)
        if (auto* midi = binding.descriptor.asMIDI()) own.push_back({MIDIBindingID{binding.id.rawValue}, *midi});
    storage_->setWrappedValue(std::move(own));
}

// The match need not be equal to the trigger. A stored program change with preset 5 and an ignored
// channel is returned for preset 5 on channel 3.
std::optional<IdentifiedMIDIBinding> ListOfMIDICommandBindingsModel::existingBinding(const MD& trigger) const {
    for (const Element& binding : bindings())
        if (triggersOverlap(trigger, binding.descriptor.trigger)) return binding;
    return std::nullopt;
}

namespace {
void sortByTrigger(std::vector<IdentifiedMIDIBinding>& bindings) {
    std::stable_sort(bindings.begin(), bindings.end(), [](const IdentifiedMIDIBinding& a, const IdentifiedMIDIBinding& b) {
        return compare(a.descriptor.trigger, b.descriptor.trigger) == Ordering::ascending;
    });
}

// Triggers without a channel and those that ignore it share one title, so start and stop sequence
// end up under "Any Channel". The number shown is the stored value, with no offset added.
std::string channelTitle(const MD& trigger) {
    if (auto channel = trigger.channel(); channel && channel->matchedValue())
        return "Channel " + std::to_string(int(channel->matchedValue()->value));
    return "Any Channel";
}

// The on and off forms of a note share a title, as do start and stop, so each pair forms one
// group.
std::string kindTitle(const MD& trigger) {
    switch (trigger.kind()) {
    case MD::Kind::noteOn:
    case MD::Kind::noteOff: return "Note";
    case MD::Kind::controlChange: return "Control Change";
    case MD::Kind::programChange: return "Program Change";
    case MD::Kind::startSequence:
    case MD::Kind::stopSequence: return "Sequence";
    }
    return "Sequence";
}
}  // namespace

std::vector<IdentifiedMIDIBinding> ListOfMIDICommandBindingsModel::sortedBindings() const {
    std::vector<Element> sorted = bindings();
    sortByTrigger(sorted);
    return sorted;
}

// Each key's title is unique, so the groups are keyed by title.
std::vector<ListOfMIDICommandBindingsModel::Group> ListOfMIDICommandBindingsModel::groups(std::string (*key)(const MD&)) const {
    // A group is created when its title first appears, so none is ever empty and an empty list
    // gives no groups.
    std::vector<Group> groups;
    for (const Element& binding : bindings()) {
        const std::string title = key(binding.descriptor.trigger);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.title == title; });
        if (group == groups.end()) groups.push_back({title, {binding}});
        else group->bindings.push_back(binding);
    }
    for (Group& group : groups) sortByTrigger(group.bindings);
    // Titles are sorted naturally: "Any Channel" comes first, then "Channel 9" before "Channel
    // 10".
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return naturalLess(a.title, b.title); });
    return groups;
}

std::vector<ListOfMIDICommandBindingsModel::Group> ListOfMIDICommandBindingsModel::channelGroups() const {
    return groups(channelTitle);
}

std::vector<ListOfMIDICommandBindingsModel::Group> ListOfMIDICommandBindingsModel::messageKindGroups() const {
    return groups(kindTitle);
}

std::optional<IdentifiedMIDIBinding> ListOfMIDICommandBindingsModel::find(MIDIBindingID id) const {
    if (auto at = storage_->positionOf(id)) return bindings()[*at];
    return std::nullopt;
}

std::shared_ptr<EditMIDICommandBindingModel> ListOfMIDICommandBindingsModel::makeEditor(
    std::optional<MIDIBindingID> id, std::optional<MD> trigger, const std::vector<TeskRemoteCommandDescriptor>& commands) {
    // Weak for the same reason as in the keyboard list: the editor is owned by this list and must
    // not own it in return.
    std::weak_ptr<ListOfMIDICommandBindingsModel> weak = weak_from_this();
    return std::make_shared<EditMIDICommandBindingModel>(
        id, std::move(trigger), freshCommands<Element>(commands, dependencies_.uuid),
        [weak](const MD& message) -> std::optional<Element> {
            if (auto self = weak.lock()) return self->existingBinding(message);
            return std::nullopt;
        },
        dependencies_);
}

// Starts with no trigger, so the editor is invalid until one is chosen.
void ListOfMIDICommandBindingsModel::addButtonTapped() {
    setDestination(Destination{Destination::Kind::createNewBinding, makeEditor(std::nullopt, std::nullopt, {})});
}

void ListOfMIDICommandBindingsModel::openEditor(MIDIBindingID id) {
    auto binding = find(id);
    if (!binding) return;
    setDestination(
        Destination{Destination::Kind::editBinding, makeEditor(id, binding->descriptor.trigger, binding->descriptor.commands)});
}

void ListOfMIDICommandBindingsModel::deleteBinding(MIDIBindingID id) {
    if (auto binding = find(id)) storage_->remove(*binding);
}

// Clears the selection after the append, whereas the keyboard list selects its new binding.
void ListOfMIDICommandBindingsModel::saveNewBinding() {
    if (!destination_ || destination_->kind != Destination::Kind::createNewBinding) return;
    auto editor = destination_->editor;
    if (!editor->midiMessage() || editor->commandList()->commands().empty()) return;
    storage_->append({MIDIBindingID{dependencies_.uuid()}, {*editor->midiMessage(), descriptorsOf(*editor->commandList())}});
    setSelection(std::nullopt);
    setDestination(std::nullopt);
}

void ListOfMIDICommandBindingsModel::saveEditedBinding() {
    if (!destination_ || destination_->kind != Destination::Kind::editBinding) return;
    auto editor = destination_->editor;
    if (!editor->bindingId() || !editor->midiMessage()) return;
    // If the binding was deleted while its editor was open nothing is written, so the save does
    // not bring it back, but the sheet still closes.
    if (auto old = find(*editor->bindingId()))
        storage_->replace(*old, {old->id, {*editor->midiMessage(), descriptorsOf(*editor->commandList())}});
    setDestination(std::nullopt);
}

}  // namespace TeskRemoteControl
