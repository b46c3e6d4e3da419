#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TeskRemoteControl/KeyboardMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"
#include "TeskRemoteControl/TeskRemoteCommandBindingDescriptor.h"

// The conversion of the previous shortcut settings (actions with a key code and
// a MIDI message each) into bindings.
namespace TeskRemoteControl::Migration {

inline constexpr const char* noLegacyCommandsMessage = "No TeskPlaybackCommands were found in UserDefaults";

std::optional<TeskRemoteCommandDescriptor> legacyCommandDescriptor(std::string_view selector);
std::optional<MIDIMessageDescriptor> midiTrigger(const nlohmann::json& legacyMIDIMessage);
std::optional<KeyboardKey> keyboardKey(const nlohmann::json& legacyKeyboardMessage,
                                       const std::function<std::optional<std::string>(std::uint16_t)>& translateKeyCode);
std::vector<TeskRemoteCommandBindingDescriptor> bindingDescriptors(
    const nlohmann::json& legacyCommand, const std::function<std::optional<std::string>(std::uint16_t)>& translateKeyCode);

// None when the value is not an array of objects (the stored form is unusable).
// A binding the bindings file cannot hold is left out with a warning, so that
// the rest can be saved.
std::optional<std::vector<TeskRemoteCommandBindingDescriptor>> convert(
    const nlohmann::json& legacyCommands, const std::function<std::optional<std::string>(std::uint16_t)>& translateKeyCode);

}  // namespace TeskRemoteControl::Migration
