#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TeskRemoteControl/Editor/MIDITriggerEditor.h"
#include "TeskRemoteControl/KeyboardMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"

// How triggers read in the lists, the editors and MIDI learn: styled pieces of
// text that the views set in their fonts and colours.

namespace TeskRemoteControl {

enum class TriggerColor { green, orange, pink, purple, brown, white };

struct TriggerTextRun {
    std::string text;
    bool localizable = false;  // a string-table key (the English text)
    bool bold = false;
    bool body = false;       // set in the body font rather than the surrounding one
    bool smallCaps = false;  // function keys
    std::optional<TriggerColor> color;
    // Put in place of "%u" in the text once it is looked up.
    std::optional<std::string> argument = std::nullopt;
    // The text as shown, given how a key reads in the string table.
    std::string shown(const std::function<std::string(const std::string&)>& lookUp = {}) const;
    friend bool operator==(const TriggerTextRun&, const TriggerTextRun&) = default;
};
using TriggerText = std::vector<TriggerTextRun>;
std::string plainText(const TriggerText& text);

// The modifiers as Linux menus name them, then the key: "Ctrl+Shift+A", "/",
// "Space", "Alt+Left", "F5".
TriggerText keystrokeText(const KeyboardKey& key);
// "Press" (green) or "Release" (orange), white on a prominent background, then the keystroke.
TriggerText keyboardMessageTitle(const KeyboardMessage& message, bool prominent);
// "key.arrow.down" for a press, "key.arrow.up" for a release.
std::string keyboardMessageImageName(const KeyboardMessage& message);

// "Note C4 On on channel 3, when velocity is 100", "Control Change #7, sets $value{relative}", ...
TriggerText midiMessageTitle(const MIDIMessageDescriptor& trigger, bool prominent, bool suppressChannel);
// "pianokey", "gauge.with.needle", "list.number", "play", "stop".
std::string midiMessageImageName(const MIDIMessageDescriptor& trigger);
TriggerColor midiKindColor(MIDIMessageDescriptor::Kind kind);

// One learned message as a chip: the kind line in its tint and labelled values;
// an absent value reads "any".
struct MessageChip {
    struct Parameter {
        std::string label;  // "Channel: "
        std::optional<std::string> value;
        friend bool operator==(const Parameter&, const Parameter&) = default;
    };
    std::string kind;  // "Note On"
    TriggerColor tint;
    std::vector<Parameter> parameters;
    friend bool operator==(const MessageChip&, const MessageChip&) = default;
};
MessageChip messageChip(const LearnedMessage& message);

}  // namespace TeskRemoteControl
