#pragma once

// The older shortcut system's engine: the shipped command groups merged with
// the user's saved ones, named after the menu items of their actions, matched
// against incoming MIDI messages and key presses. Nothing in the application
// starts it any more (remote control replaced it); its stored groups are what
// the remote-control migration reads.
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TeskPlaybackCommand.h"

namespace Platform {
class UserDefaults;
}

class TeskLearningPlaybackController {
public:
    struct Environment {
        std::shared_ptr<Platform::UserDefaults> defaults;
        // The shipped groups (the "TeskPlaybackCommands" resource); none when missing.
        std::optional<nlohmann::json> defaultGroups;
        // Titles of the main menu's items by action name; empty without a menu.
        std::function<std::map<std::string, std::string>()> menuTitlesByAction;
        // Sends an action along the responder chain.
        std::function<void(const std::string& action)> sendAction;
    };

    // Registers the shipped groups as the default of "TeskPlaybackCommands",
    // then loads: shipped merged with saved, named from the menu.
    explicit TeskLearningPlaybackController(Environment environment);

    // The groups of the shipped resource file of this application.
    static std::optional<nlohmann::json> bundledDefaultGroups();

    std::vector<TeskPlaybackCommandGroup> commandGroups() const { return groups_; }

    bool canHandleKeyboardMessage(const ZKeyboardMessage& message) const;
    bool canHandleMIDIMessage(const ZMIDIMessage& message) const;
    // Sends the matching command's action; false when none matches.
    bool handleKeyboardMessage(const ZKeyboardMessage& message);
    // Sends the action of every message's command, in order.
    void handleMIDIMessages(const std::vector<ZMIDIMessage>& messages);
    std::optional<ZKeyboardMessage> keyboardMessageForAction(const std::string& action) const;

    void saveCommandsToUserDefaults();
    void resetCommandsToDefaults();

    // The editor's changes: replaces one command (by group and index) and saves.
    void replaceCommand(std::size_t group, std::size_t index, TeskPlaybackCommand command);

    static std::vector<TeskPlaybackCommandGroup> commandGroupArrayWithPlistArray(const nlohmann::json* array);
    static std::vector<TeskPlaybackCommandGroup> mergedCommandGroupArray(
        const std::vector<TeskPlaybackCommandGroup>& base, const std::vector<TeskPlaybackCommandGroup>& saved);
    static std::vector<TeskPlaybackCommandGroup> localizedCommandGroupArray(
        const std::vector<TeskPlaybackCommandGroup>& groups, const std::map<std::string, std::string>& titles);
    // MIDI pass (ignoring values) first, then the keyboard pass.
    const TeskPlaybackCommand* commandForMessage(const ZMIDIMessage& message) const;
    const TeskPlaybackCommand* commandForMessage(const ZKeyboardMessage& message) const;

private:
    Environment environment_;
    std::vector<TeskPlaybackCommandGroup> groups_;
};
