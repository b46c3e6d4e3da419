/*
 * Turns the shortcut settings stored under an older key of the user defaults into binding
 * descriptors for remote control. The client's performMigration reads the stored JSON and hands it
 * to convert, which walks groups and their commands; for each command the selector picks the
 * action, and the MIDI and keyboard messages pick the triggers. Unusable entries are dropped one
 * at a time, while a missing value or a wrong outermost shape fails the whole migration. Nothing
 * here writes: the stored value stays as it was and the caller receives the list.
 */
#include "TeskRemoteControl/Dependencies/Migration.h"

#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/KeyCodeTranslator.h"
#include "TeskRemoteControl/KeyEvent.h"
#include "TeskRemoteControl/TextFormat/BindingsFile.h"

namespace TeskRemoteControl::Migration {

namespace {

using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;

D::Parameter<D::Percentage> percent(std::int64_t v) { return D::Parameter<D::Percentage>::constant({v}); }
D::Parameter<std::int64_t> integer(std::int64_t v) { return D::Parameter<std::int64_t>::constant(v); }

// Answers none for a missing key and for anything that is not a JSON integer, so 3.0 and "3" are
// both refused rather than converted. Callers can then treat absent and mistyped fields alike.
std::optional<std::int64_t> integerField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Made on the first call and kept, so it does not depend on the order in which static objects of
// different source files are initialized.
const Platform::Logger& migrationLogger() {
    static const Platform::Logger logger(TeskRemoteControlLogSubsystem, "Migration");
    return logger;
}

// An empty array passes. A single element of another type rejects the whole array, which lets the
// loops in convert call find on each element without checking it again.
bool isArrayOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

}  // namespace

// Selectors match exactly, trailing colon included: "playPause" without it gives none, and the
// command is then skipped with all its triggers. The direction of a change is carried by the sign
// of its amount, so "increaseSpeed:" and "decreaseSpeed:" share one descriptor type with 25 and
// -25.
std::optional<TeskRemoteCommandDescriptor> legacyCommandDescriptor(std::string_view selector) {
    using NE = D::NavigableEntry;
    using VC = D::VolumeControllable;
    if (selector == "playPause:") return D::TogglePlayback{};
    if (selector == "toggleTranscriptionCursor:") return D::ToggleTranscriptionPlayhead{};
    if (selector == "setTranscriptionCursorToCurrentFrame:") return D::PlaceTranscriptionPlayhead{};
    if (selector == "rewind:") return D::GoToPreviousEntry{NE::bars};
    if (selector == "moveBackwardFinely:") return D::GoToPreviousEntry{NE::beats};
    if (selector == "fastForward:") return D::GoToNextEntry{NE::bars};
    if (selector == "moveForwardFinely:") return D::GoToNextEntry{NE::beats};
    if (selector == "jumpToPreviousMarker:") return D::GoToPreviousEntry{NE::markers};
    if (selector == "jumpToPreviousRegion:") return D::GoToPreviousEntry{NE::regionStarts};
    if (selector == "jumpToNextMarker:") return D::GoToNextEntry{NE::markers};
    if (selector == "jumpToNextRegion:") return D::GoToNextEntry{NE::regionStarts};
    if (selector == "jumpToBeginning:") return D::GoToSongBoundary{D::NavigableBoundary::beginning};
    if (selector == "jumpToEnd:") return D::GoToSongBoundary{D::NavigableBoundary::end};
    if (selector == "dropMarker:") return D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::none, false};
    if (selector == "dropChordMarker:") return D::CreateNewEntry{D::SelectableEntry::chords, D::SnapGrid::none, false};
    if (selector == "increaseSpeed:") return D::ChangeSpeed{percent(25)};
    if (selector == "decreaseSpeed:") return D::ChangeSpeed{percent(-25)};
    if (selector == "increaseSpeedFinely:") return D::ChangeSpeed{percent(1)};
    if (selector == "decreaseSpeedFinely:") return D::ChangeSpeed{percent(-1)};
    if (selector == "increasePitch:") return D::ChangeTransposeInterval{integer(1)};
    if (selector == "decreasePitch:") return D::ChangeTransposeInterval{integer(-1)};
    // An octave is twelve semitone steps of the same transpose command that "increasePitch:" uses
    // with 1.
    if (selector == "increasePitchByOneOctave:") return D::ChangeTransposeInterval{integer(12)};
    if (selector == "decreasePitchByOneOctave:") return D::ChangeTransposeInterval{integer(-12)};
    if (selector == "resetPitch:") return D::ResetKey{};
    // Carries 1 just as "increasePitch:" does, but in a different descriptor type, so the two stay
    // distinct commands.
    if (selector == "increasePitchFinely:") return D::ChangePitchAdjustment{integer(1)};
    if (selector == "decreasePitchFinely:") return D::ChangePitchAdjustment{integer(-1)};
    if (selector == "increaseMusicVolume:") return D::ChangeVolume{VC::song, percent(10)};
    if (selector == "decreaseMusicVolume:") return D::ChangeVolume{VC::song, percent(-10)};
    if (selector == "toggleMuteMusic:") return D::ToggleMute{VC::song};
    if (selector == "increaseNoteVolume:") return D::ChangeVolume{VC::notesAndChords, percent(10)};
    if (selector == "decreaseNoteVolume:") return D::ChangeVolume{VC::notesAndChords, percent(-10)};
    if (selector == "toggleMuteNotes:") return D::ToggleMute{VC::notesAndChords};
    if (selector == "toggleMetronome:") return D::ToggleMetronome{};
    return std::nullopt;
}

// Builds the trigger from a status and the first two data bytes; further bytes are ignored. With
// status 144 and bytes [60, 100], a note-on in MIDI, the result keeps the note 60 but no longer
// asks for velocity 100.
std::optional<MIDIMessageDescriptor> midiTrigger(const nlohmann::json& message) {
    if (!message.is_object() || message.empty()) return std::nullopt;
    auto status = integerField(message, "status");
    auto bytes = message.find("bytes");
    if (!status || bytes == message.end() || !bytes->is_array()) return std::nullopt;
    for (const auto& b : *bytes)
        if (!b.is_number_integer()) return std::nullopt;
    // Values outside a byte, or fewer than two data bytes, are dropped like any
    // other unusable entry.
    if (bytes->size() < 2 || *status < 0 || *status > 255) return std::nullopt;
    const auto byte1 = (*bytes)[0].get<std::int64_t>(), byte2 = (*bytes)[1].get<std::int64_t>();
    if (byte1 < 0 || byte1 > 255 || byte2 < 0 || byte2 > 255) return std::nullopt;

    // The narrowing casts lose nothing, because all three values were checked to lie in 0 to 255
    // above.
    const MIDIMessage midi{std::uint8_t(*status), std::uint8_t(byte1), std::uint8_t(byte2)};
    auto exact = MD::exactDescriptor(midi);
    if (!exact) return std::nullopt;
    // Relax it: notes fire at any velocity, controllers at any value.
    if (auto note = exact->notePayload()) {
        auto relaxed = *note;
        relaxed.velocity = MD::OptionalVariableParameter<MD::UInt8Value>::ignored();
        // Note-on and note-off share one payload type, so the kind has to come from the exact
        // descriptor.
        return exact->kind() == MD::Kind::noteOn ? MD::noteOn(relaxed) : MD::noteOff(relaxed);
    }
    if (auto cc = exact->controlChangePayload()) {
        auto relaxed = *cc;
        relaxed.value = MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8);
        return MD::controlChange(relaxed);
    }
    // Other kinds of message have no relaxed form and are returned as exactDescriptor made them.
    return exact;
}

// Tries the keys known by their code first and asks the keyboard layout only for the rest, so a
// named key resolves even when no translation function is given.
std::optional<KeyboardKey> keyboardKey(const nlohmann::json& message,
                                       const std::function<std::optional<std::string>(std::uint16_t)>& translateKeyCode) {
    if (!message.is_object() || message.empty()) return std::nullopt;
    auto keyCode = integerField(message, "keyCode");
    auto flags = integerField(message, "modifierFlags");
    // A negative flags value would turn into a huge unsigned mask in the casts below.
    if (!keyCode || !flags || *flags < 0) return std::nullopt;
    if (auto named = keyboardKeyFromKeyCode(*keyCode, std::uint64_t(*flags))) return named;
    // The range check precedes the cast to 16 bits; without it, 65536 would be cut to 0 and looked
    // up as a different key.
    if (*keyCode < 0 || *keyCode > 0xFFFF || !translateKeyCode) return std::nullopt;
    auto text = translateKeyCode(std::uint16_t(*keyCode));
    if (!text) return std::nullopt;
    return keyboardKeyFromCharacters(*text, std::uint64_t(*flags));
}

// One command yields zero, one or two bindings: a command with both a usable MIDI message and a
// usable key gives two with the same action, MIDI first. A trigger that cannot be read does not
// hold back the other.
std::vector<TeskRemoteCommandBindingDescriptor> bindingDescriptors(
    const nlohmann::json& command, const std::function<std::optional<std::string>(std::uint16_t)>& translateKeyCode) {
    std::vector<TeskRemoteCommandBindingDescriptor> result;
    auto selector = command.find("selector");
    if (selector == command.end() || !selector->is_string()) return result;
    auto descriptor = legacyCommandDescriptor(selector->get<std::string>());
    if (!descriptor) return result;
    if (auto midi = command.find("midiMessage"); midi != command.end() && midi->is_object())
        if (auto trigger = midiTrigger(*midi)) result.emplace_back(TeskMIDICommandBindingDescriptor(*trigger, {*descriptor}));
    if (auto keyboard = command.find("keyboardMessage"); keyboard != command.end() && keyboard->is_object())
        if (auto key = keyboardKey(*keyboard, translateKeyCode))
            result.emplace_back(TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(*key), {*descriptor}));
    return result;
}

// None means the outermost value is not an array of objects; an empty list is a success with
// nothing to migrate. A group whose "commands" is missing or contains a non-object is skipped as a
// whole, and the remaining groups still count. Order is kept and duplicates are not merged.
std::optional<std::vector<TeskRemoteCommandBindingDescriptor>> convert(
    const nlohmann::json& legacyCommands, const std::function<std::optional<std::string>(std::uint16_t)>& translateKeyCode) {
    if (!isArrayOfObjects(legacyCommands)) return std::nullopt;
    std::vector<TeskRemoteCommandBindingDescriptor> bindings;
    for (const auto& group : legacyCommands) {
        auto commands = group.find("commands");
        if (commands == group.end() || !isArrayOfObjects(*commands)) continue;
        for (const auto& command : *commands)
            for (auto& binding : bindingDescriptors(command, translateKeyCode)) {
                // One stored value the bindings file cannot hold (a note byte
                // above 127) would make every save of the migrated list fail.
                std::string printed;
                // A trial print with the parser for command bindings; the text is discarded and
                // only the status matters.
                const auto status =
                    TeskRemoteCommandBindingDescriptorParsers::CommandBindingParser{}.print(binding, printed);
                if (!status) {
                    // The call to at cannot throw here, since bindingDescriptors returns a binding
                    // only for a command that has a selector.
                    migrationLogger().warning("Left out the stored shortcut of {} that cannot be saved: {}",
                                              command.at("selector").dump(), status.error().localizedDescription);
                    continue;
                }
                bindings.push_back(std::move(binding));
            }
    }
    return bindings;
}

}  // namespace TeskRemoteControl::Migration

namespace TeskRemoteControl {

// Both functions hold their own copies of the captured values, so the client may outlive the
// arguments it was made from.
TeskRemoteControlMigrationClient TeskRemoteControlMigrationClient::live(
    UserDefaultsClient defaults, std::function<std::optional<std::string>(std::uint16_t)> translateKeyCode) {
    TeskRemoteControlMigrationClient client;
    // Tests only that a value is present, not its shape: a malformed value answers true here and
    // then makes performMigration fail.
    client.needsMigration = [defaults] { return defaults.value(TeskPlaybackCommandsKey).has_value(); };
    client.performMigration = [defaults, translateKeyCode]() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        auto stored = defaults.value(TeskPlaybackCommandsKey);
        // A missing value and one of the wrong shape report the same error.
        auto fail = [] {
            return Platform::Error(TeskRemoteControlErrorDomain, migrationErrorCode, Migration::noLegacyCommandsMessage);
        };
        if (!stored) return fail();
        std::optional<std::vector<TeskRemoteCommandBindingDescriptor>> converted;
        // Key codes are translated through the keyboard layout on the main thread.
        Platform::mainQueue().sync([&] { converted = Migration::convert(*stored, translateKeyCode); });
        if (!converted) return fail();
        return *converted;
    };
    return client;
}

TeskRemoteControlMigrationClient TeskRemoteControlMigrationClient::testValue() {
    return {};
}

// Fetches the translator anew for each key code instead of holding one between calls. Without a
// translator the answer is none, and keyboardKey then drops that shortcut.
std::function<std::optional<std::string>(std::uint16_t)> liveKeyCodeTranslation() {
    return [](std::uint16_t keyCode) -> std::optional<std::string> {
        auto translator = KeyCodeTranslator::current();
        if (!translator) return std::nullopt;
        return translator->translate(keyCode);
    };
}

}  // namespace TeskRemoteControl
