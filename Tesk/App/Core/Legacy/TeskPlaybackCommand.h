#pragma once

// The older shortcut system's data: playback commands in named groups, each
// an application action with at most one keyboard shortcut and one MIDI
// message, and their stored form under "TeskPlaybackCommands" (which the
// remote-control migration reads on first start, so the form is exact).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

inline constexpr const char* TeskPlaybackCommandsDefaultsKey = "TeskPlaybackCommands";

// A key with its modifier flags (macOS virtual key code and flag bits, the
// stored form's terms).
class ZKeyboardMessage {
public:
    static constexpr std::int64_t capsLockFlag = 0x10000, shiftFlag = 0x20000, controlFlag = 0x40000,
                                  optionFlag = 0x80000, commandFlag = 0x100000, numericPadFlag = 0x200000,
                                  helpFlag = 0x400000, functionFlag = 0x800000;
    static constexpr std::int64_t eventFlagsMask = 0x7F0000;
    static constexpr std::int64_t spaceKeyCode = 49;

    ZKeyboardMessage(std::int64_t keyCode, std::int64_t modifierFlags) : keyCode_(keyCode), modifierFlags_(modifierFlags) {}
    // Only a key-down yields a message; its flags keep the 0x7F0000 bits.
    static std::optional<ZKeyboardMessage> keyboardMessageWithKeyDown(bool isKeyDown, std::int64_t keyCode,
                                                                      std::int64_t eventModifierFlags);
    // None for a missing dictionary; missing numbers read 0.
    static std::optional<ZKeyboardMessage> fromPlistRepresentation(const nlohmann::json* dictionary);
    nlohmann::json plistRepresentation() const;

    std::int64_t keyCode() const { return keyCode_; }
    std::int64_t modifierFlags() const { return modifierFlags_; }

    // "⇧⌘A": the modifiers in the order ⌃⌥⇧⌘, then the key's name.
    std::string description() const;
    // The key alone as a menu's key equivalent: " " for space, else the name in lower case.
    std::string unmodifiedDescription() const;

    friend bool operator==(const ZKeyboardMessage&, const ZKeyboardMessage&) = default;
    std::size_t hash() const { return std::size_t(keyCode_ ^ modifierFlags_); }

    // What names keys: a fixed name, else what the key types on the current
    // layout (tests replace it). Returns the unmodified character.
    static void setKeyTranslator(std::function<std::optional<std::string>(std::uint16_t keyCode)> translator);

private:
    std::int64_t keyCode_;
    std::int64_t modifierFlags_;
};

// One MIDI message of at most three bytes.
class ZMIDIMessage {
public:
    ZMIDIMessage(std::int64_t status, std::uint64_t size, std::uint8_t data1 = 0, std::uint8_t data2 = 0);
    // The message that begins at a status byte; the bytes it needs past the
    // end read 0.
    static ZMIDIMessage fromPacketData(std::span<const std::uint8_t> bytes);
    // The channel messages of a packet list (a 32-bit count, then packets of a
    // 64-bit time stamp, a 16-bit length and their bytes), in order. A list cut
    // short ends where its bytes do.
    static std::vector<ZMIDIMessage> messagesWithMIDIPacketList(std::span<const std::uint8_t> packetList);
    // The channel messages of one packet's bytes.
    static std::vector<ZMIDIMessage> messagesInPacket(std::span<const std::uint8_t> bytes);
    static std::optional<ZMIDIMessage> fromPlistRepresentation(const nlohmann::json* dictionary);
    nlohmann::json plistRepresentation() const;

    std::int64_t status() const { return status_; }
    std::uint64_t size() const { return size_; }
    std::uint8_t data(int index) const { return data_[index]; }
    std::int64_t type() const { return status_ < 0xF0 ? (status_ & 0xF0) : status_; }
    std::int64_t channel() const { return status_ & 0x0F; }

    // Typed views; asking the wrong kind is a programming error.
    std::uint8_t pitch() const;
    std::uint8_t velocity() const;
    std::uint8_t key() const;
    std::uint8_t pressure() const;
    std::uint8_t controller() const;
    std::uint8_t value() const;
    std::uint8_t preset() const;
    std::uint16_t bendValue() const;

    std::string messageKindString() const;
    std::string condensedMessageKindString() const;
    std::string condensedDescription() const;
    std::string description() const { return condensedDescription(); }

    friend bool operator==(const ZMIDIMessage& a, const ZMIDIMessage& b) {
        return a.size_ == b.size_ && a.type() == b.type() && a.channel() == b.channel() && a.data_[0] == b.data_[0] &&
               a.data_[1] == b.data_[1];
    }
    // Same message apart from its value (velocity, pressure, controller value, bend).
    bool isEqualIgnoringValue(const ZMIDIMessage& other) const;
    std::uint32_t hash() const;

private:
    std::int64_t status_;
    std::uint64_t size_;
    std::uint8_t data_[2];
};

class TeskPlaybackCommand {
public:
    TeskPlaybackCommand(std::string action, std::string commandDescription)
        : action_(std::move(action)), commandDescription_(std::move(commandDescription)) {}
    // Lenient: missing texts read empty, missing messages stay none.
    static TeskPlaybackCommand fromPlistRepresentation(const nlohmann::json& dictionary);
    nlohmann::json plistRepresentation() const;

    // The action's name with its colon ("toggleMetronome:").
    const std::string& action() const { return action_; }
    const std::string& actionString() const { return action_; }
    const std::string& commandDescription() const { return commandDescription_; }
    void setCommandDescription(std::string description) { commandDescription_ = std::move(description); }
    const std::optional<ZKeyboardMessage>& keyboardMessage() const { return keyboardMessage_; }
    void setKeyboardMessage(std::optional<ZKeyboardMessage> message) { keyboardMessage_ = message; }
    const std::optional<ZMIDIMessage>& midiMessage() const { return midiMessage_; }
    void setMidiMessage(std::optional<ZMIDIMessage> message) { midiMessage_ = message; }

private:
    std::string action_;
    std::string commandDescription_;
    std::optional<ZKeyboardMessage> keyboardMessage_;
    std::optional<ZMIDIMessage> midiMessage_;
};

class TeskPlaybackCommandGroup {
public:
    TeskPlaybackCommandGroup(std::string name, std::vector<TeskPlaybackCommand> commands)
        : groupDescription_(std::move(name)), commands_(std::move(commands)) {}
    static TeskPlaybackCommandGroup fromPlistRepresentation(const nlohmann::json& dictionary);
    nlohmann::json plistRepresentation() const;

    const std::string& groupDescription() const { return groupDescription_; }
    const std::vector<TeskPlaybackCommand>& commands() const { return commands_; }
    std::vector<TeskPlaybackCommand>& commands() { return commands_; }
    void setCommands(std::vector<TeskPlaybackCommand> commands) { commands_ = std::move(commands); }

    // Groups are the same group when their names are.
    friend bool operator==(const TeskPlaybackCommandGroup& a, const TeskPlaybackCommandGroup& b) {
        return a.groupDescription_ == b.groupDescription_;
    }
    std::size_t hash() const { return std::hash<std::string>()(groupDescription_); }

private:
    std::string groupDescription_;
    std::vector<TeskPlaybackCommand> commands_;
};
