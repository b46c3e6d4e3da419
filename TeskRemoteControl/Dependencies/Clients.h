#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Channel.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "Platform/UUID.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "TeskRemoteControl/MIDIMessage.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"
#include "TeskRemoteControl/TeskRemoteCommandBindingDescriptor.h"
#include "TeskRemoteControl/TextFormat/BindingsFile.h"

// The dependency clients of remote control: records of functions with a live
// value for the application and a test value. A member left unset reports
// "Unimplemented: 'Client.member'" and fails; tests replace single members.
//
// Members that touch files or user defaults are synchronous and may block; the
// dispatcher calls them off the main thread. Each may be called from any thread.

namespace TeskRemoteControl {

inline constexpr const char* TeskRemoteControlErrorDomain = "com.quorvane.tesk.TeskRemoteControl";
inline constexpr const char* TeskRemoteControlLogSubsystem = "com.quorvane.tesk.TeskRemoteControl";

enum TeskRemoteControlErrorCode : std::int64_t {
    unimplementedErrorCode = 1,
    failedToCreateClientCode = 2,
    failedToCreateInputPortCode = 3,
    migrationErrorCode = 4,
    readErrorCode = 5,
    writeErrorCode = 6,
    // The bindings file could not be read and was moved aside (the recovery
    // suggestion names where); the defaults take its place.
    bindingsFileKeptAsideCode = 7,
    // The bindings file could not be read, nor moved aside: it stays where it
    // is, the defaults take its place, and changes wait until it can be moved.
    bindingsFileUnreadableCode = 8,
    // The bindings could not be saved; the recovery suggestion names the file
    // and what helps.
    bindingsNotSavedCode = 9,
};

// Logs "Unimplemented: 'Client.member'" and returns the error the member fails with.
Platform::Error reportUnimplemented(const std::string& client, const std::string& member);

// ---- The host -------------------------------------------------------------------

// How the library hands each built command to the application. The completion
// reports whether the command was carried out; it may be called on any thread.
struct TeskRemoteControlClient {
    std::function<void(const TeskRemoteCommand&, std::function<void(Platform::Status)>)> sendRemoteControlCommand =
        [](const TeskRemoteCommand&, std::function<void(Platform::Status)> completion) {
            completion(reportUnimplemented("TeskRemoteControlClient", "sendRemoteControlCommand"));
        };

    // Every send reports "Unimplemented: 'TeskRemoteControlClient.sendRemoteControlCommand'" and fails.
    static TeskRemoteControlClient testValue();
};

// ---- MIDI input ------------------------------------------------------------------

enum class CoreMIDIMessageProviderError { failedToCreateClient, failedToCreateInputPort };
Platform::Error makeError(CoreMIDIMessageProviderError error);

using Platform::Unit;
// Fed from the sequencer's thread, read on the main queue.
using MIDIMessageStream = Platform::Channel<MIDIMessage>;
using ConfigurationChangeStream = Platform::Channel<Unit>;

struct MIDIMessageProvider {
    // The one stream of set-up changes (same stream at every call).
    std::function<Platform::Result<std::shared_ptr<ConfigurationChangeStream>>()> configurationChanges =
        []() -> Platform::Result<std::shared_ptr<ConfigurationChangeStream>> {
        return reportUnimplemented("MIDIMessageProvider", "configurationChanges");
    };
    // A new stream of incoming messages, with its own input port, at every call.
    std::function<Platform::Result<std::shared_ptr<MIDIMessageStream>>()> incomingMIDIMessages =
        []() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> {
        return reportUnimplemented("MIDIMessageProvider", "incomingMIDIMessages");
    };

    static MIDIMessageProvider testValue();
    // The process's ALSA sequencer provider, made on first use.
    static MIDIMessageProvider liveValue();
};

// ---- Files and user defaults -------------------------------------------------------

struct TeskRemoteControlBindingsStorageClient {
    std::function<Platform::Status(const std::vector<TeskRemoteCommandBindingDescriptor>&)> save =
        [](const std::vector<TeskRemoteCommandBindingDescriptor>&) -> Platform::Status {
        return reportUnimplemented("TeskRemoteControlBindingsStorageClient", "save");
    };
    std::function<Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>>()> load =
        []() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        return reportUnimplemented("TeskRemoteControlBindingsStorageClient", "load");
    };
    // The first bindings of a user: written only where nothing is stored yet;
    // false, with nothing written, where something already is.
    std::function<Platform::Result<bool>(const std::vector<TeskRemoteCommandBindingDescriptor>&)> saveIfAbsent =
        [](const std::vector<TeskRemoteCommandBindingDescriptor>&) -> Platform::Result<bool> {
        return reportUnimplemented("TeskRemoteControlBindingsStorageClient", "saveIfAbsent");
    };
    // Moves what stands at the bindings' place aside, so that a save does not
    // replace a file that could not be read; answers where it went, none when
    // nothing was there.
    std::function<Platform::Result<std::optional<std::filesystem::path>>()> keepAside =
        []() -> Platform::Result<std::optional<std::filesystem::path>> {
        return reportUnimplemented("TeskRemoteControlBindingsStorageClient", "keepAside");
    };

    // The bindings file "commands.teskremote" in the given folder. Every failure
    // is an error for the user, which names the file and what helps: a file that
    // cannot be read is moved aside as "commands.teskremote.unreadable" (or
    // "-2", ...) when it is loaded; a save never writes over anything but a file.
    static TeskRemoteControlBindingsStorageClient live(std::filesystem::path applicationSupport);
    static TeskRemoteControlBindingsStorageClient liveValue();
    // Bindings kept in memory, one store per value made.
    static TeskRemoteControlBindingsStorageClient inMemory();
    static TeskRemoteControlBindingsStorageClient previewValue();
    static TeskRemoteControlBindingsStorageClient testValue();
};

// What the user is told when a bindings file that could not be read was moved
// aside to `aside`: when it was loaded, or at the first save of changes made
// over the defaults meanwhile.
Platform::Error bindingsFileKeptAsideError(const std::filesystem::path& aside, bool changesSavedInItsPlace = false);

struct TeskRemoteControlCommandListClient {
    std::function<Platform::Result<TeskRemoteCommandDescriptorCollection>()> load =
        []() -> Platform::Result<TeskRemoteCommandDescriptorCollection> {
        return reportUnimplemented("TeskRemoteControlCommandListClient", "load");
    };

    // "user.teskcommandlist" in the folder if it reads, else the shipped default list.
    static TeskRemoteControlCommandListClient live(std::filesystem::path applicationSupport);
    static TeskRemoteControlCommandListClient liveValue();
    // The shipped default list only.
    static TeskRemoteControlCommandListClient testValue();
};

// The user's Application Support folder: $XDG_DATA_HOME/tesk (~/.local/share/tesk).
std::filesystem::path applicationSupportDirectory();

// The few user defaults remote control reads and writes, as JSON values by key.
struct UserDefaultsClient {
    std::function<std::optional<nlohmann::json>(const std::string& key)> value =
        [](const std::string&) -> std::optional<nlohmann::json> {
        reportUnimplemented("UserDefaultsClient", "value");
        return std::nullopt;
    };
    std::function<Platform::Status(const std::string& key, const nlohmann::json& value)> setValue =
        [](const std::string&, const nlohmann::json&) -> Platform::Status {
        return reportUnimplemented("UserDefaultsClient", "setValue");
    };

    // Over the given platform defaults.
    static UserDefaultsClient live(std::shared_ptr<Platform::UserDefaults> defaults);
    // Platform defaults on another JSON object file.
    static UserDefaultsClient file(std::filesystem::path path);
    // The standard user defaults: $XDG_CONFIG_HOME/tesk/UserDefaults.json
    // (~/.config/tesk/UserDefaults.json).
    static UserDefaultsClient liveValue();
    static UserDefaultsClient inMemory();
};

inline constexpr const char* TeskRemoteControlBindingsInitializationStatusKey = "TeskRemoteControlBindingsInitializationStatus";
inline constexpr const char* TeskPlaybackCommandsKey = "TeskPlaybackCommands";

enum class TeskRemoteControlFirstTimeInitializationKind { migration = 1, freshStart = 2 };
std::optional<TeskRemoteControlFirstTimeInitializationKind> initializationKindFromRawValue(std::int64_t raw);

struct TeskRemoteControlDefaults {
    std::function<Platform::Result<std::optional<TeskRemoteControlFirstTimeInitializationKind>>()> getInitializationStatus =
        []() -> Platform::Result<std::optional<TeskRemoteControlFirstTimeInitializationKind>> {
        return reportUnimplemented("TeskRemoteControlDefaults", "getInitializationStatus");
    };
    std::function<Platform::Status(TeskRemoteControlFirstTimeInitializationKind)> setInitializationStatus =
        [](TeskRemoteControlFirstTimeInitializationKind) -> Platform::Status {
        return reportUnimplemented("TeskRemoteControlDefaults", "setInitializationStatus");
    };

    static TeskRemoteControlDefaults live(UserDefaultsClient defaults);
    static TeskRemoteControlDefaults testValue();
};

struct TeskRemoteControlMigrationClient {
    // An unimplemented needsMigration reports and answers false.
    std::function<bool()> needsMigration = [] {
        reportUnimplemented("TeskRemoteControlMigrationClient", "needsMigration");
        return false;
    };
    std::function<Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>>()> performMigration =
        []() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        return reportUnimplemented("TeskRemoteControlMigrationClient", "performMigration");
    };

    // Reads the legacy shortcut settings under "TeskPlaybackCommands". Key codes
    // are translated with `translateKeyCode` (the current keyboard layout in the
    // application), on the main thread.
    static TeskRemoteControlMigrationClient live(UserDefaultsClient defaults,
                                                 std::function<std::optional<std::string>(std::uint16_t)> translateKeyCode);
    static TeskRemoteControlMigrationClient testValue();
};

struct TeskRemoteControlFreshStartClient {
    std::function<Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>>()> performFreshStart =
        []() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        return reportUnimplemented("TeskRemoteControlFreshStartClient", "performFreshStart");
    };

    // The shipped "legacyBindings.teskremote".
    static TeskRemoteControlFreshStartClient liveValue();
    static TeskRemoteControlFreshStartClient testValue();
};

// Writes the first bindings of a user, migrated or the defaults, unless a
// bindings file is already there, then records that it ran.
struct TeskRemoteControlFirstTimeInitializationClient {
    std::function<Platform::Status()> initialize = []() -> Platform::Status {
        return reportUnimplemented("TeskRemoteControlFirstTimeInitializationClient", "initialize");
    };

    static TeskRemoteControlFirstTimeInitializationClient live(TeskRemoteControlMigrationClient migration,
                                                               TeskRemoteControlFreshStartClient freshStart,
                                                               TeskRemoteControlBindingsStorageClient storage,
                                                               TeskRemoteControlDefaults defaults);
    static TeskRemoteControlFirstTimeInitializationClient testValue();
};

// The character the current keyboard layout types for a macOS virtual key code
// without modifiers (xkbcommon over the evdev code of the key); none when the
// layout cannot be read or the key types nothing. Runs on the main thread.
std::function<std::optional<std::string>(std::uint16_t)> liveKeyCodeTranslation();

// ---- Undo ----------------------------------------------------------------------------

// The undo manager with which the configuration window's binding lists register
// their edits. Called and used on the main thread only.
struct UndoManagerClient {
    // Unimplemented: reports and answers none.
    std::function<std::shared_ptr<Platform::UndoManager>()> getUndoManager = [] {
        reportUnimplemented("UndoManagerClient", "getUndoManager");
        return std::shared_ptr<Platform::UndoManager>();
    };

    // One undo manager for the whole library, made on the first call and kept for
    // the life of the process; separate from every document's undo manager.
    static UndoManagerClient liveValue();
    static UndoManagerClient previewValue();
    // No undo manager: edits are applied and nothing is registered.
    static UndoManagerClient testValue();
};

// ---- Time and identifiers ----------------------------------------------------------

// A clock every use of which reports "Unimplemented: 'Clock.<member>'"; its
// timers never fire.
std::shared_ptr<Platform::Clock> unimplementedClock();

// ---- Everything the dispatcher reads ------------------------------------------------

struct TeskRemoteControlDependencies {
    MIDIMessageProvider midiMessageProvider;
    TeskRemoteControlClient teskRemoteControl;
    TeskRemoteControlFirstTimeInitializationClient initialization;
    TeskRemoteControlBindingsStorageClient bindingsStorage;
    // Times the delayed save of the bindings file.
    std::shared_ptr<Platform::Clock> clock = unimplementedClock();
    UndoManagerClient undoManager;
    std::function<Platform::UUID()> uuid = [] { return Platform::UUID(); };
    // The bindings remote control goes on with when the bindings file cannot be
    // read (the shipped defaults).
    TeskRemoteControlFreshStartClient defaultBindings;
    // The commands the binding editors offer.
    TeskRemoteControlCommandListClient commandList;

    // Live values, with the host's client.
    static TeskRemoteControlDependencies live(TeskRemoteControlClient host);
    // Test values: every client unimplemented except the in-memory storage, the
    // random identifiers and the absent undo manager.
    static TeskRemoteControlDependencies test();
};

}  // namespace TeskRemoteControl
