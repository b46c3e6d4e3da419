/*
 * Reads, writes, compares and names the key and MIDI triggers of commands. Stored forms are read
 * leniently: a missing or mistyped field becomes 0, an empty text or an absent trigger instead of
 * an error. Live MIDI data is cut into single messages by messagesInPacket and built by
 * fromPacketData; the type of a message then decides which accessors may be called on it. Key
 * names come from a table loaded once and from a replaceable translator behind a mutex, both
 * shared by the whole process.
 */
#include "TeskPlaybackCommand.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "Platform/Assert.h"
#include "Platform/Bundle.h"
#include "Platform/Log.h"
#include "Platform/PropertyList.h"
#include "TeskRemoteControl/KeyCodeTranslator.h"
#include "TeskRemoteControl/KeyboardMessage.h"
#include "ZOLTMusic/ZPitch.h"

namespace {

// Fractions are cut toward zero, so 2.7 reads 2. Texts and booleans are not numbers here and read
// 0.
std::int64_t numberOr0(const nlohmann::json& dictionary, const char* key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->is_number()) return 0;
    if (it->is_number_float()) return std::int64_t(it->get<double>());
    return it->get<std::int64_t>();
}

std::string textOrEmpty(const nlohmann::json& dictionary, const char* key) {
    // On a JSON value that is not an object, find returns end(), so callers may pass a value of
    // any type and get an empty text.
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Key codes are held as decimal texts, the form in which keyName looks them up.
struct KeyNameTable {
    std::map<std::string, std::string> unmappedKeys;
    std::vector<std::string> padKeys;
    std::string padKeyString = "Pad";
};

// Read once, on first use, for the life of the process.
const KeyNameTable& keyNameTable() {
    // Initialization of a local static is thread-safe, so callers arriving together wait for a
    // single load. An early return leaves no special names, no pad keys and the prefix "Pad".
    static const KeyNameTable table = [] {
        KeyNameTable result;
        auto path = Platform::Bundle("TeskAppCore").pathForResource("ZKeyNames", "plist");
        if (!path) return result;
        auto plist = Platform::PropertyList::propertyListWithContentsOfFile(*path);
        if (!plist) return result;
        // An entry of the wrong type is skipped by itself; the others are still taken.
        if (const auto* unmapped = plist->find("unmappedKeys"); unmapped && unmapped->dictionaryValue())
            for (const auto& [code, name] : *unmapped->dictionaryValue())
                if (name.stringValue()) result.unmappedKeys[code] = *name.stringValue();
        if (const auto* pad = plist->find("padKeys"); pad && pad->arrayValue())
            for (const auto& code : *pad->arrayValue())
                if (code.stringValue()) result.padKeys.push_back(*code.stringValue());
        if (const auto* prefix = plist->find("padKeyString"); prefix && prefix->stringValue())
            result.padKeyString = *prefix->stringValue();
        return result;
    }();
    return table;
}

// Must be held both to replace the translator and to call it. It is not recursive, so a translator
// must not set another translator or ask for a key name that needs one.
std::mutex translatorMutex;
std::function<std::optional<std::string>(std::uint16_t)>& keyTranslator() {
    static std::function<std::optional<std::string>(std::uint16_t)> translator = [](std::uint16_t code) {
        // The current layout is asked for at each call rather than kept, and having none counts as
        // having no name.
        auto current = TeskRemoteControl::KeyCodeTranslator::current();
        return current ? current->translate(code) : std::nullopt;
    };
    return translator;
}

std::string upper(std::string text) {
    // The unsigned char parameter is needed: passing a negative char to toupper is undefined. The
    // same holds for tolower below.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string keyName(std::int64_t keyCode) {
    const KeyNameTable& table = keyNameTable();
    std::string code = std::to_string(keyCode);
    // A name from the table is final: it bypasses the translator, the upper-casing and the pad
    // prefix. For other keys, a pad key translated as "5" becomes "Pad 5".
    if (auto it = table.unmappedKeys.find(code); it != table.unmappedKeys.end()) return it->second;
    std::optional<std::string> character;
    // A code beyond 16 bits would wrap in the cast and take another key's name, so it skips the
    // translator; 70000 shows as "#70000".
    if (keyCode >= 0 && keyCode <= 0xFFFF) {
        std::lock_guard lock(translatorMutex);
        character = keyTranslator()(std::uint16_t(keyCode));
    }
    // A key the layout cannot name shows its code.
    std::string name = character ? upper(*character) : "#" + code;
    if (std::find(table.padKeys.begin(), table.padKeys.end(), code) != table.padKeys.end())
        name = table.padKeyString + " " + name;
    return name;
}

std::string hexByte(std::int64_t value) {
    char text[8];
    // The mask keeps two hex digits, so the text always fits: 0x1B0 prints as "0xb0".
    std::snprintf(text, sizeof text, "0x%2.2x", unsigned(value & 0xFF));
    return text;
}

// Bytes of the message that begins with `status` (status included).
std::size_t messageLength(std::uint8_t status) {
    // The low four bits of a channel message are its channel, so whole ranges share one length:
    // 0x93 begins 3 bytes, 0xC3 begins 2. System messages from 0xF0 up have no channel and are
    // told apart by the full byte.
    if (status >= 0x80 && status <= 0xBF) return 3;
    if (status >= 0xE0 && status <= 0xEF) return 3;
    if (status >= 0xC0 && status <= 0xDF) return 2;
    switch (status) {
        case 0xF1: case 0xF3: case 0xF5: return 2;
        case 0xF2: return 3;
        default: return 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Keyboard messages

void ZKeyboardMessage::setKeyTranslator(std::function<std::optional<std::string>(std::uint16_t)> translator) {
    // The new translator must not be empty, since keyName calls it without a check and an empty
    // std::function throws.
    std::lock_guard lock(translatorMutex);
    keyTranslator() = std::move(translator);
}

std::optional<ZKeyboardMessage> ZKeyboardMessage::keyboardMessageWithKeyDown(bool isKeyDown, std::int64_t keyCode,
                                                                            std::int64_t eventModifierFlags) {
    if (!isKeyDown) return std::nullopt;
    // Masking makes two presses that differ only in flags outside eventFlagsMask give the same
    // message. A key release gives none.
    return ZKeyboardMessage(keyCode, eventModifierFlags & eventFlagsMask);
}

std::optional<ZKeyboardMessage> ZKeyboardMessage::fromPlistRepresentation(const nlohmann::json* dictionary) {
    if (!dictionary || !dictionary->is_object()) return std::nullopt;
    // Any object gives a message, with missing numbers read as 0. The flags are taken as stored,
    // without the mask.
    return ZKeyboardMessage(numberOr0(*dictionary, "keyCode"), numberOr0(*dictionary, "modifierFlags"));
}

nlohmann::json ZKeyboardMessage::plistRepresentation() const {
    return {{"keyCode", keyCode_}, {"modifierFlags", modifierFlags_}};
}

std::string ZKeyboardMessage::description() const {
    using TeskRemoteControl::KeyboardModifier;
    // Being a set, it makes the prefix independent of the order of the tests below.
    std::set<KeyboardModifier> modifiers;
    if (modifierFlags_ & controlFlag) modifiers.insert(KeyboardModifier::control);
    if (modifierFlags_ & optionFlag) modifiers.insert(KeyboardModifier::option);
    if (modifierFlags_ & shiftFlag) modifiers.insert(KeyboardModifier::shift);
    if (modifierFlags_ & commandFlag) modifiers.insert(KeyboardModifier::command);
    return TeskRemoteControl::keyNamePrefix(modifiers) + keyName(keyCode_);
}

std::string ZKeyboardMessage::unmodifiedDescription() const {
    // Space is answered before the name table is asked. Other names are lowered as a whole,
    // undoing the upper-casing in keyName: "A" gives "a".
    if (keyCode_ == spaceKeyCode) return " ";
    return lower(keyName(keyCode_));
}

// ---------------------------------------------------------------------------
// MIDI messages

ZMIDIMessage::ZMIDIMessage(std::int64_t status, std::uint64_t size, std::uint8_t data1, std::uint8_t data2)
    : status_(status), size_(size), data_{size > 1 ? data1 : std::uint8_t(0), size > 2 ? data2 : std::uint8_t(0)} {}

ZMIDIMessage ZMIDIMessage::fromPacketData(std::span<const std::uint8_t> bytes) {
    PLATFORM_ASSERT(!bytes.empty());
    std::uint8_t status = bytes[0];
    // Data bytes beyond the end read as 0, so a short input still gives a message of its type's
    // full size. The status byte itself must be there.
    auto at = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t(0); };
    // Below 0xF0 the channel bits are masked off for the choice only. The bytes 0x93 0x3C 0x40
    // take the 0x90 case and keep 0x93 as status, with data 60 and 64.
    switch (status < 0xF0 ? status & 0xF0 : status) {
        case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return ZMIDIMessage(status, 3, at(1), at(2));
        case 0xC0: case 0xD0: return ZMIDIMessage(status, 2, at(1));
        case 0xF2: return ZMIDIMessage(status, 3);
        case 0xF1: case 0xF3: case 0xF5: return ZMIDIMessage(status, 2);
        case 0xF0: case 0xF7: {
            static const Platform::Logger log("com.quorvane.tesk", "ZMIDIMessage");
            log.warning("ZMIDIMessage does not handle SysEx messages!!");
            return ZMIDIMessage(status, 1);
        }
        default: return ZMIDIMessage(status, 1);
    }
}

std::vector<ZMIDIMessage> ZMIDIMessage::messagesInPacket(std::span<const std::uint8_t> bytes) {
    std::vector<ZMIDIMessage> messages;
    std::size_t cursor = 0;
    // Finds the next byte with the top bit set, which marks a status, or the packet's end.
    auto skipData = [&](std::size_t from) {
        std::size_t next = from;
        while (next < bytes.size() && bytes[next] < 0x80) ++next;
        return next;
    };
    while (cursor < bytes.size()) {
        std::uint8_t byte = bytes[cursor];
        if (byte < 0x80) {
            // No running status: stray data bytes are skipped.
            cursor = skipData(cursor);
        } else if (byte == 0xF0) {
            // Skips the SysEx content. A closing 0xF7 then comes up as a status of length 1 and is
            // stepped over like other system messages.
            cursor = skipData(cursor + 1);
        } else {
            // Channel messages are kept, system messages only measured so that they can be stepped
            // over: 90 3C 40 F8 B0 14 7F gives a note and a controller change.
            std::size_t length = messageLength(byte);
            // A channel message cut off by the packet's end is dropped.
            if (byte <= 0xEF && cursor + length <= bytes.size())
                messages.push_back(fromPacketData(bytes.subspan(cursor, length)));
            // The length is at least 1, so the loop moves forward, and the minimum stops the
            // cursor at the packet's end.
            cursor = std::min(bytes.size(), cursor + length);
        }
    }
    return messages;
}

std::vector<ZMIDIMessage> ZMIDIMessage::messagesWithMIDIPacketList(std::span<const std::uint8_t> list) {
    std::vector<ZMIDIMessage> messages;
    // Builds a little-endian number byte by byte, so the host's byte order and alignment do not
    // matter. The list is a 4-byte packet count, then for each packet 8 bytes that are skipped, a
    // 2-byte length and the data, without padding. One packet of 3 data bytes takes 4 + 10 + 3 =
    // 17 bytes.
    auto read = [&](std::size_t at, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t(list[at + i]) << (8 * i);
        return value;
    };
    if (list.size() < 4) return messages;
    std::uint64_t count = read(0, 4);
    std::size_t offset = 4;
    for (std::uint64_t packet = 0; packet < count; ++packet) {
        // Count and lengths come from the data itself, so each is checked against the list's size
        // before it is used. A packet that overruns ends the walk, and the messages found before
        // it are kept.
        if (offset + 10 > list.size()) break;
        std::size_t length = std::size_t(read(offset + 8, 2));
        offset += 10;
        if (offset + length > list.size()) break;
        auto found = messagesInPacket(list.subspan(offset, length));
        messages.insert(messages.end(), found.begin(), found.end());
        offset += length;
    }
    return messages;
}

std::optional<ZMIDIMessage> ZMIDIMessage::fromPlistRepresentation(const nlohmann::json* dictionary) {
    if (!dictionary || !dictionary->is_object()) return std::nullopt;
    std::uint8_t bytes[2] = {0, 0};
    if (auto it = dictionary->find("bytes"); it != dictionary->end() && it->is_array()) {
        // At most two elements are used. One that is missing or not a number leaves 0, and larger
        // numbers keep their low byte: 300 becomes 44.
        for (std::size_t i = 0; i < 2 && i < it->size(); ++i)
            if ((*it)[i].is_number()) bytes[i] = std::uint8_t((*it)[i].get<std::int64_t>() & 0xFF);
    }
    // The bytes are written after construction because the constructor zeroes those that the size
    // does not cover.
    ZMIDIMessage message(numberOr0(*dictionary, "status"), std::uint64_t(numberOr0(*dictionary, "size")), 0, 0);
    // Stored bytes are kept as they are, whatever the size says.
    message.data_[0] = bytes[0];
    message.data_[1] = bytes[1];
    return message;
}

nlohmann::json ZMIDIMessage::plistRepresentation() const {
    // Both bytes are written even for shorter messages. The inner pair begins with a number, not a
    // text, so nlohmann's initializer list makes it an array and not an object.
    return {{"status", status_}, {"size", std::int64_t(size_)}, {"bytes", {std::int64_t(data_[0]), std::int64_t(data_[1])}}};
}

// This and the following accessors read the same two data bytes under the name that fits the type.
// A wrong type is a fatal error, so callers must look at type() first.
std::uint8_t ZMIDIMessage::pitch() const {
    if (!(type() == 0x80 || type() == 0x90)) PLATFORM_FATAL("Pitch is only valid for Note{On,Off} events.");
    return data_[0];
}
std::uint8_t ZMIDIMessage::velocity() const {
    if (!(type() == 0x80 || type() == 0x90)) PLATFORM_FATAL("Velocity is only valid for Note{On,Off} events.");
    return data_[1];
}
std::uint8_t ZMIDIMessage::key() const {
    if (!(type() == 0xA0)) PLATFORM_FATAL("Key is only valid for KeyPressure events.");
    return data_[0];
}
std::uint8_t ZMIDIMessage::pressure() const {
    if (!(type() == 0xA0 || type() == 0xD0)) PLATFORM_FATAL("Pressure is only valid for KeyPressure and ChannelPressure events.");
    // Key pressure has the key in its first byte and the pressure in its second; channel pressure
    // has no key, so its pressure comes first.
    return type() == 0xA0 ? data_[1] : data_[0];
}
std::uint8_t ZMIDIMessage::controller() const {
    if (!(type() == 0xB0)) PLATFORM_FATAL("Controller index only valid for ControlChange events.");
    return data_[0];
}
std::uint8_t ZMIDIMessage::value() const {
    if (!(type() == 0xB0)) PLATFORM_FATAL("Controller value only valid for ControlChange events.");
    return data_[1];
}
std::uint8_t ZMIDIMessage::preset() const {
    if (!(type() == 0xC0)) PLATFORM_FATAL("Preset only valid for ProgramChange events.");
    return data_[0];
}
std::uint16_t ZMIDIMessage::bendValue() const {
    if (!(type() == 0xE0)) PLATFORM_FATAL("Bend value only valid for PitchBend events.");
    // Two 7-bit halves, the low one first: data 0x00 and 0x40 give 0x40 << 7 = 8192, the middle of
    // the range 0 to 16383.
    return std::uint16_t(((data_[1] & 0x7F) << 7) | (data_[0] & 0x7F));
}

std::string ZMIDIMessage::messageKindString() const {
    switch (type()) {
        case 0x80: return "NoteOff";
        case 0x90: return "NoteOn";
        case 0xA0: return "KeyPressure";
        case 0xB0: return "ControllerChange";
        case 0xC0: return "ProgramChange";
        case 0xD0: return "ChannelPressure";
        case 0xE0: return "PitchBend";
        case 0xF0: return "SysEx";
        default: return hexByte(type());
    }
}

std::string ZMIDIMessage::condensedMessageKindString() const {
    switch (type()) {
        case 0xA0: return "Pressure";
        case 0xB0: return "ContChg";
        case 0xC0: return "ProgChg";
        case 0xD0: return "ChanPres";
        default: return messageKindString();
    }
}

std::string ZMIDIMessage::condensedDescription() const {
    std::string kind = condensedMessageKindString();
    // Each case calls only accessors that its type allows. Controller 0x14 at value 0x7f reads
    // "ContChg: 0x14 (0x7f)"; types without a case show their size.
    switch (type()) {
        case 0x80:
        case 0x90: return kind + ": " + ZPitch(pitch()).description();
        case 0xB0: return kind + ": " + hexByte(controller()) + " (" + hexByte(value()) + ")";
        case 0xC0: return kind + ": " + hexByte(preset());
        default: return kind + ": len=" + std::to_string(size_);
    }
}

bool ZMIDIMessage::isEqualIgnoringValue(const ZMIDIMessage& other) const {
    // Must come first: once the types are equal, the accessors below are valid on both messages.
    if (size_ != other.size_ || type() != other.type() || channel() != other.channel()) return false;
    switch (type()) {
        case 0x80:
        case 0x90: return pitch() == other.pitch();
        case 0xA0: return key() == other.key();
        case 0xB0: return controller() == other.controller();
        case 0xC0: return preset() == other.preset();
        // For pitch bend and channel pressure the data is the value itself, so equal size, type
        // and channel are enough.
        default: return true;
    }
}

std::uint32_t ZMIDIMessage::hash() const {
    // Gives each part its own byte: size 3, status 0x90 and data 0x3C, 0x40 hash to 0x03903C40. Of
    // the size, only the low byte survives the cut to 32 bits.
    return std::uint32_t(size_ << 24) ^ std::uint32_t((status_ & 0xFF) << 16) ^ std::uint32_t(data_[0] << 8) ^ data_[1];
}

// ---------------------------------------------------------------------------
// Commands and groups

TeskPlaybackCommand TeskPlaybackCommand::fromPlistRepresentation(const nlohmann::json& dictionary) {
    TeskPlaybackCommand command(textOrEmpty(dictionary, "selector"), textOrEmpty(dictionary, "name"));
    if (dictionary.is_object()) {
        // A trigger that is present but not an object leaves the command without one.
        if (auto it = dictionary.find("keyboardMessage"); it != dictionary.end())
            command.keyboardMessage_ = ZKeyboardMessage::fromPlistRepresentation(&*it);
        if (auto it = dictionary.find("midiMessage"); it != dictionary.end())
            command.midiMessage_ = ZMIDIMessage::fromPlistRepresentation(&*it);
    }
    return command;
}

nlohmann::json TeskPlaybackCommand::plistRepresentation() const {
    nlohmann::json dictionary = {{"name", commandDescription_}, {"selector", action_}};
    // An absent trigger leaves its key out, so that reading back gives none and not a message made
    // of zeros.
    if (keyboardMessage_) dictionary["keyboardMessage"] = keyboardMessage_->plistRepresentation();
    if (midiMessage_) dictionary["midiMessage"] = midiMessage_->plistRepresentation();
    return dictionary;
}

TeskPlaybackCommandGroup TeskPlaybackCommandGroup::fromPlistRepresentation(const nlohmann::json& dictionary) {
    std::vector<TeskPlaybackCommand> commands;
    if (dictionary.is_object()) {
        // An element that is not an object still becomes a command, with empty texts, so indices
        // match those of the stored array.
        if (auto it = dictionary.find("commands"); it != dictionary.end() && it->is_array())
            for (const auto& command : *it) commands.push_back(TeskPlaybackCommand::fromPlistRepresentation(command));
    }
    return TeskPlaybackCommandGroup(textOrEmpty(dictionary, "name"), std::move(commands));
}

nlohmann::json TeskPlaybackCommandGroup::plistRepresentation() const {
    // Starting from an explicit array writes a group without commands as an empty array; a
    // default-constructed value would be null.
    nlohmann::json commands = nlohmann::json::array();
    for (const auto& command : commands_) commands.push_back(command.plistRepresentation());
    return {{"name", groupDescription_}, {"commands", commands}};
}
