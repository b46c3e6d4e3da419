/*
 * Holds groups of commands and turns incoming key and MIDI messages into actions sent through the
 * environment. Construction registers the shipped list, reads the stored one, merges it over the
 * shipped one and lays the menu titles on top. Lookups then read only groups_, in group and
 * command order, and the first match wins. An edit changes groups_ and writes the whole list back.
 * environment_.defaults must be set, as it is used without a check; the two callbacks may be left
 * empty.
 */
#include "TeskLearningPlaybackController.h"

#include "Platform/Bundle.h"
#include "Platform/Log.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "TeskLearningPlaybackController");
    return logger;
}

// The stored form's values as the user defaults hold them.
nlohmann::json jsonFromPropertyList(const Platform::PropertyList& value) {
    using Type = Platform::PropertyList::Type;
    // Containers are converted recursively. A type without a case becomes JSON null and still
    // takes its place in an array, so the elements after it keep their indices.
    switch (value.type()) {
        case Type::Boolean: return *value.boolValue();
        // The signed reading comes first; the unsigned one serves integers that have no signed
        // 64-bit form.
        case Type::Integer: {
            if (auto signedValue = value.int64Value()) return *signedValue;
            return *value.uint64Value();
        }
        case Type::Real: return *value.realValue();
        case Type::String: return *value.stringValue();
        case Type::Array: {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : *value.arrayValue()) array.push_back(jsonFromPropertyList(element));
            return array;
        }
        case Type::Dictionary: {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [key, element] : *value.dictionaryValue()) object[key] = jsonFromPropertyList(element);
            return object;
        }
        default: return nullptr;
    }
}

}  // namespace

// Gives none when the resource is missing, cannot be read or is not an array at the top level.
std::optional<nlohmann::json> TeskLearningPlaybackController::bundledDefaultGroups() {
    auto path = Platform::Bundle("TeskAppCore").pathForResource("TeskPlaybackCommands", "plist");
    if (!path) return std::nullopt;
    auto plist = Platform::PropertyList::propertyListWithContentsOfFile(*path);
    if (!plist || !plist->isArray()) return std::nullopt;
    return jsonFromPropertyList(*plist);
}

TeskLearningPlaybackController::TeskLearningPlaybackController(Environment environment)
    : environment_(std::move(environment)) {
    if (environment_.defaultGroups)
        environment_.defaults->registerDefaults({{TeskPlaybackCommandsDefaultsKey, *environment_.defaultGroups}});
    auto base = commandGroupArrayWithPlistArray(environment_.defaultGroups ? &*environment_.defaultGroups : nullptr);
    auto stored = environment_.defaults->arrayForKey(TeskPlaybackCommandsDefaultsKey);
    auto saved = commandGroupArrayWithPlistArray(stored ? &*stored : nullptr);
    // Without a menu callback the map stays empty and the commands keep the descriptions they were
    // stored with.
    std::map<std::string, std::string> titles;
    if (environment_.menuTitlesByAction) titles = environment_.menuTitlesByAction();
    // Titles are laid on after the merge, so the menu's current title wins over a name saved with
    // the command.
    groups_ = localizedCommandGroupArray(mergedCommandGroupArray(base, saved), titles);
}

std::vector<TeskPlaybackCommandGroup> TeskLearningPlaybackController::commandGroupArrayWithPlistArray(
    const nlohmann::json* array) {
    std::vector<TeskPlaybackCommandGroup> groups;
    // A null pointer stands for "nothing shipped" or "nothing stored" and gives an empty list, as
    // does a value of another type.
    if (!array || !array->is_array()) return groups;
    for (const auto& element : *array) groups.push_back(TeskPlaybackCommandGroup::fromPlistRepresentation(element));
    return groups;
}

std::vector<TeskPlaybackCommandGroup> TeskLearningPlaybackController::mergedCommandGroupArray(
    const std::vector<TeskPlaybackCommandGroup>& base, const std::vector<TeskPlaybackCommandGroup>& saved) {
    // The base fixes the order: its groups and commands keep their places, and saved ones it lacks
    // go to the end. Groups are matched by description, commands by action. A base of play, stop
    // merged with a saved stop, rewind gives play, the saved stop, rewind.
    std::vector<TeskPlaybackCommandGroup> merged = base;
    for (const auto& savedGroup : saved) {
        auto group = std::find_if(merged.begin(), merged.end(), [&](const TeskPlaybackCommandGroup& candidate) {
            return candidate.groupDescription() == savedGroup.groupDescription();
        });
        if (group == merged.end()) {
            // push_back can invalidate the iterator, so the loop moves on at once and searches
            // afresh for the next saved group.
            merged.push_back(savedGroup);
            continue;
        }
        std::vector<TeskPlaybackCommand> commands = group->commands();
        for (const auto& savedCommand : savedGroup.commands()) {
            auto command = std::find_if(commands.begin(), commands.end(), [&](const TeskPlaybackCommand& candidate) {
                return candidate.action() == savedCommand.action();
            });
            // The saved command replaces the shipped one entirely, so a saved command without a
            // key also removes the shipped key. If the saved group holds an action twice, the
            // later one wins.
            if (command == commands.end()) commands.push_back(savedCommand);
            else *command = savedCommand;
        }
        group->setCommands(std::move(commands));
    }
    return merged;
}

std::vector<TeskPlaybackCommandGroup> TeskLearningPlaybackController::localizedCommandGroupArray(
    const std::vector<TeskPlaybackCommandGroup>& groups, const std::map<std::string, std::string>& titles) {
    std::vector<TeskPlaybackCommandGroup> named;
    for (const auto& group : groups) {
        std::vector<TeskPlaybackCommand> commands;
        for (const auto& command : group.commands()) {
            TeskPlaybackCommand copy = command;
            // Only command descriptions change. Group descriptions stay as they are, since the
            // merge finds groups by them.
            if (auto title = titles.find(command.action()); title != titles.end())
                copy.setCommandDescription(title->second);
            commands.push_back(std::move(copy));
        }
        named.emplace_back(group.groupDescription(), std::move(commands));
    }
    return named;
}

// The value is left out of the comparison, so a command stored with controller 20 at value 127
// also answers to controller 20 at value 5. The result points into groups_ and must not be kept
// across a reset or a replacement.
const TeskPlaybackCommand* TeskLearningPlaybackController::commandForMessage(const ZMIDIMessage& message) const {
    for (const auto& group : groups_)
        for (const auto& command : group.commands())
            if (command.midiMessage() && command.midiMessage()->isEqualIgnoringValue(message)) return &command;
    return nullptr;
}

const TeskPlaybackCommand* TeskLearningPlaybackController::commandForMessage(const ZKeyboardMessage& message) const {
    for (const auto& group : groups_)
        for (const auto& command : group.commands())
            if (command.keyboardMessage() && *command.keyboardMessage() == message) return &command;
    return nullptr;
}

bool TeskLearningPlaybackController::canHandleKeyboardMessage(const ZKeyboardMessage& message) const {
    return commandForMessage(message) != nullptr;
}

bool TeskLearningPlaybackController::canHandleMIDIMessage(const ZMIDIMessage& message) const {
    for (const auto& group : groups_)
        for (const auto& command : group.commands())
            if (command.midiMessage() && *command.midiMessage() == message) return true;
    return false;
}

bool TeskLearningPlaybackController::handleKeyboardMessage(const ZKeyboardMessage& message) {
    const TeskPlaybackCommand* command = commandForMessage(message);
    if (!command) return false;
    if (environment_.sendAction) environment_.sendAction(command->action());
    // True means that a command matched, even when no sendAction is set and nothing was sent.
    return true;
}

void TeskLearningPlaybackController::handleMIDIMessages(const std::vector<ZMIDIMessage>& messages) {
    for (const auto& message : messages) {
        const TeskPlaybackCommand* command = commandForMessage(message);
        if (command && environment_.sendAction) environment_.sendAction(command->action());
    }
}

// The first command with this action decides: if it has no key, the result is none even when a
// later command with the same action has one.
std::optional<ZKeyboardMessage> TeskLearningPlaybackController::keyboardMessageForAction(const std::string& action) const {
    for (const auto& group : groups_)
        for (const auto& command : group.commands())
            if (command.action() == action) return command.keyboardMessage();
    return std::nullopt;
}

// Writes the complete merged list, unchanged shipped commands included. At the next start those
// saved entries take precedence over shipped ones with the same action. A failed write is logged
// and leaves groups_ as it is.
void TeskLearningPlaybackController::saveCommandsToUserDefaults() {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& group : groups_) array.push_back(group.plistRepresentation());
    if (!environment_.defaults->setObject(array, TeskPlaybackCommandsDefaultsKey).ok())
        log().error("Playback command defaults were not saved successfully.");
}

void TeskLearningPlaybackController::resetCommandsToDefaults() {
    // The groups in memory get the current menu titles, while the defaults receive the shipped
    // list as it is, or an empty array when there is none.
    std::map<std::string, std::string> titles;
    if (environment_.menuTitlesByAction) titles = environment_.menuTitlesByAction();
    groups_ = localizedCommandGroupArray(
        commandGroupArrayWithPlistArray(environment_.defaultGroups ? &*environment_.defaultGroups : nullptr), titles);
    (void)environment_.defaults->setObject(environment_.defaultGroups.value_or(nlohmann::json::array()),
                                           TeskPlaybackCommandsDefaultsKey);
}

void TeskLearningPlaybackController::replaceCommand(std::size_t group, std::size_t index, TeskPlaybackCommand command) {
    // An index out of range changes and saves nothing. The group must be tested first, because the
    // second test already reads groups_[group].
    if (group >= groups_.size() || index >= groups_[group].commands().size()) return;
    groups_[group].commands()[index] = std::move(command);
    saveCommandsToUserDefaults();
}
