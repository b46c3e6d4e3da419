/*
 * Builds the sets of functions through which the remote control reaches files, settings, undo and
 * time, each in a live form and most also in a form for tests. Live bindings storage keeps one
 * file in a folder, turns failures into sentences for the user, and moves a file it cannot read
 * out of the way before anything is written over it. First-time initialisation joins several of
 * these clients: it reads a status, obtains bindings by migration or from the bundled resource,
 * stores them if no file exists, and records the status last. The functions at the end assemble
 * complete sets, in which initialisation and later saves share one storage.
 */
#include "TeskRemoteControl/Dependencies/Clients.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/Assert.h"
#include "Platform/Bundle.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl {

namespace fs = std::filesystem;

namespace {

const Platform::Logger& unimplementedLogger() {
    static const Platform::Logger logger(TeskRemoteControlLogSubsystem, "Dependencies");
    return logger;
}

// Far above any bindings file or command list a person writes, far below what
// would strain memory.
constexpr std::size_t maxTextFileSize = std::size_t(16) << 20;

// The decoded scalars are thrown away; only whether decoding succeeded matters.
bool isValidUTF8(std::string_view text) {
    std::u32string scalars;
    return Unicode::decodeUTF8(text, scalars);
}

// Errors of the file read are passed on unchanged, so that load can still find the system's error
// number in them and tell a missing file from a damaged one.
Platform::Result<std::string> readText(const fs::path& path) {
    auto bytes = Platform::readWholeFile(path, maxTextFileSize);
    if (!bytes.ok()) return bytes.error();
    std::string text(bytes->begin(), bytes->end());
    if (!isValidUTF8(text))
        return Platform::Error(TeskRemoteControlErrorDomain, readErrorCode, "The file " + path.string() + " is not UTF-8 text.");
    return text;
}

const Platform::Logger& storageLogger() {
    static const Platform::Logger logger(TeskRemoteControlLogSubsystem, "BindingsStorage");
    return logger;
}

// Looked up once per process. The list ships with the program, so its absence is a broken
// installation and ends the process rather than becoming an error to handle.
std::filesystem::path defaultCommandListPath() {
    static const auto path = Platform::Bundle("TeskRemoteControl").pathForResource("default", "teskcommandlist");
    if (!path) PLATFORM_FATAL("The default command list is missing from the TeskRemoteControl resources");
    return *path;
}

Platform::Result<TeskRemoteCommandDescriptorCollection> loadCommandList(const fs::path& path) {
    auto text = readText(path);
    if (!text.ok()) return text.error();
    return parseCommandDescriptorCollection(*text);
}

}  // namespace

// Logs as well as returning the error, so the call leaves a trace even where the caller cannot
// pass an error on, as in UnimplementedClock.
Platform::Error reportUnimplemented(const std::string& client, const std::string& member) {
    const std::string message = "Unimplemented: '" + client + "." + member + "'";
    unimplementedLogger().error(message);
    return Platform::Error(TeskRemoteControlErrorDomain, unimplementedErrorCode, message);
}

TeskRemoteControlClient TeskRemoteControlClient::testValue() {
    return {};
}

Platform::Error makeError(CoreMIDIMessageProviderError error) {
    // There is no default case, so a compiler can warn when a new enumerator is not handled. The
    // return after the switch serves values outside the enumeration.
    switch (error) {
    case CoreMIDIMessageProviderError::failedToCreateClient:
        return Platform::Error(TeskRemoteControlErrorDomain, failedToCreateClientCode,
                               "Could not create the MIDI client (no ALSA sequencer).");
    case CoreMIDIMessageProviderError::failedToCreateInputPort:
        return Platform::Error(TeskRemoteControlErrorDomain, failedToCreateInputPortCode, "Could not create the MIDI input port.");
    }
    return Platform::Error(TeskRemoteControlErrorDomain, failedToCreateClientCode, "MIDI failure");
}

MIDIMessageProvider MIDIMessageProvider::testValue() {
    return {};
}

fs::path applicationSupportDirectory() { return Platform::applicationSupportDirectory(); }

// ---- Bindings storage -------------------------------------------------------------

namespace {

std::string quoted(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

// The system's error number under an error, if it has one.
std::optional<int> posixCode(const Platform::Error& error) {
    // Walks from the outermost error inwards and stops at the first one in the POSIX domain, so a
    // code nearer the surface wins over one deeper in the chain.
    for (const Platform::Error* e = &error; e; e = e->underlyingError.get())
        if (e->domain == Platform::POSIXErrorDomain) return static_cast<int>(e->code);
    return std::nullopt;
}

// Why a file at `file` could not be used, and what the user can do about it,
// as one or two sentences.
std::string troubleWith(const fs::path& file, const Platform::Error& cause) {
    // Checked before the error number, because a folder or device in the file's place explains the
    // trouble better than the code it caused. stat follows links, so a link to a folder is
    // reported here too.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return "Something other than a file (a folder, a pipe or a device) is in its place: move it away.";
    const auto code = posixCode(cause);
    // Without a system error number the cause's own description is used, with a full stop added if
    // it has none, since more sentences are appended after it.
    if (!code) return cause.localizedDescription.ends_with('.') ? cause.localizedDescription : cause.localizedDescription + ".";
    const std::string reason = std::string(std::strerror(*code)) + ".";
    switch (*code) {
    case EACCES:
    case EPERM:
        return reason + " Make sure you may read and write it and the folder " + quoted(file.parent_path()) + ".";
    case ENOSPC:
    case EDQUOT:
        return reason + " Make room on the disk.";
    case EFBIG:
        // The size in this text is maxTextFileSize put into words; change the two together.
        return "It is larger than 16 MB, far more than any bindings file: move it away.";
    case ENOTDIR:
    case EEXIST:
        return quoted(file.parent_path()) + " is not a folder: move away what is in its place.";
    case ENOENT: {
        // The folder is made before a save: missing is the one a link leads into.
        auto destination = Platform::resolvedWriteDestination(file);
        // Names the folder that is really missing. If the file is a link to /data/x/list, that is
        // /data/x and not the folder holding the link. If the link cannot be resolved, the file's
        // own folder is named.
        const fs::path missing = (destination.ok() ? *destination : file).parent_path();
        return "The folder " + quoted(missing) + " is missing" +
               (destination.ok() && *destination != file ? ", where the link in the file\u2019s place leads: make it, or mend the link."
                                                         : ".");
    }
    default:
        return reason;
    }
}

// Used when the file could be neither read nor moved. The advice is drawn from the failed move,
// because that is the obstacle the user has to clear, while the read error stays in the chain as
// the deeper cause.
Platform::Error bindingsFileUnreadableError(const fs::path& file, const Platform::Error& readError,
                                            const Platform::Error& asideError) {
    return Platform::Error(TeskRemoteControlErrorDomain, bindingsFileUnreadableCode,
                           "Your remote-control bindings couldn\u2019t be read.",
                           "Tesk could neither read " + quoted(file) + " nor move it aside. " + troubleWith(file, asideError) +
                               " Meanwhile Tesk uses the default bindings; changes you make to them are kept, and "
                               "saved once the file can be moved aside.")
        .causedBy(asideError.causedBy(readError));
}

// Wraps every failure of save, saveIfAbsent and keepAside, so the user sees one wording whichever
// step failed. The original error remains as the cause.
Platform::Error bindingsNotSavedError(const fs::path& file, const Platform::Error& cause) {
    return Platform::Error(TeskRemoteControlErrorDomain, bindingsNotSavedCode,
                           "Your changes to the remote-control bindings couldn\u2019t be saved.",
                           "Tesk couldn\u2019t write " + quoted(file) + ". " + troubleWith(file, cause) +
                               " Tesk keeps your changes and saves them with your next change, or when you quit.")
        .causedBy(cause);
}

}  // namespace

// The flag decides only what the user is told about the bindings now in use; nothing is moved or
// saved here.
Platform::Error bindingsFileKeptAsideError(const fs::path& aside, bool changesSavedInItsPlace) {
    return Platform::Error(TeskRemoteControlErrorDomain, bindingsFileKeptAsideCode,
                           "Your remote-control bindings couldn\u2019t be read.",
                           "The file was kept as " + quoted(aside) +
                               (changesSavedInItsPlace ? ". Your changes to the default bindings are saved in its place."
                                                       : ". Tesk uses the default bindings until you change them."));
}

// The closures hold copies of the paths and no open file, so each call works on what is on disk at
// that moment.
TeskRemoteControlBindingsStorageClient TeskRemoteControlBindingsStorageClient::live(fs::path folder) {
    const fs::path file = folder / "commands.teskremote";
    TeskRemoteControlBindingsStorageClient client;
    client.save = [folder, file](const std::vector<TeskRemoteCommandBindingDescriptor>& bindings) -> Platform::Status {
        // The text is made before the disk is touched, so bindings that cannot be printed leave
        // the existing file and folder as they were.
        auto text = printCommandBindings(bindings);
        if (!text.ok()) return bindingsNotSavedError(file, text.error());
        std::error_code ec;
        // An existing folder is no error here, so this can run before every save; it also brings
        // back a folder deleted while the program runs.
        fs::create_directories(folder, ec);
        if (ec) return bindingsNotSavedError(file, Platform::posixError(ec.value(), "creating " + folder.string()));
        // A folder, a pipe or a device in the file's place is the user's, not
        // an old bindings file to replace.
        auto destination = Platform::resolvedWriteDestination(file);
        if (!destination.ok()) return bindingsNotSavedError(file, destination.error());
        struct stat info {};
        // lstat looks at the resolved destination itself without following a further link. If
        // nothing is there the call fails, the check is passed over, and the write creates the
        // file.
        if (::lstat(destination->c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return bindingsNotSavedError(file, Platform::notARegularFileError(*destination));
        if (auto written = Platform::writeFileAtomically(file, *text); !written.ok())
            return bindingsNotSavedError(file, written.error());
        return {};
    };
    // Yields true if the file was created and false if something was already there. The test for
    // absence is left to the creating call, because a look beforehand would leave a gap in which
    // another process could put a file there.
    client.saveIfAbsent = [folder, file](const std::vector<TeskRemoteCommandBindingDescriptor>& bindings) -> Platform::Result<bool> {
        auto text = printCommandBindings(bindings);
        if (!text.ok()) return bindingsNotSavedError(file, text.error());
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return bindingsNotSavedError(file, Platform::posixError(ec.value(), "creating " + folder.string()));
        auto created = Platform::createFileAtomically(file, *text);
        if (!created.ok()) return bindingsNotSavedError(file, created.error());
        return *created;
    };
    // Moves away whatever stands in the file's place without trying to read it. An empty optional
    // means there was nothing to move, which is a success and not an error.
    client.keepAside = [file]() -> Platform::Result<std::optional<fs::path>> {
        struct stat info {};
        // lstat rather than stat, so that a link leading nowhere still counts as something in the
        // place.
        if (::lstat(file.c_str(), &info) != 0) {
            // ENOTDIR means that part of the path is not a folder, so no file can exist there
            // either.
            if (errno == ENOENT || errno == ENOTDIR) return std::optional<fs::path>();
            return bindingsNotSavedError(file, Platform::posixError(errno, "stat " + file.string()));
        }
        auto aside = Platform::keepAside(file, ".unreadable");
        if (!aside.ok()) return bindingsNotSavedError(file, aside.error());
        storageLogger().error("The bindings file that could not be read was kept as {}", aside->string());
        return std::optional<fs::path>(*aside);
    };
    // Loading can change the disk: a file that is damaged, too large or unreadable is renamed
    // before the error is returned. A missing file gives its ENOENT error as it is, with nothing
    // moved, and callers have to expect that on a first run. An error without a system number,
    // such as one from parsing, compares unequal to ENOENT and so takes the path that keeps the
    // file.
    client.load = [file]() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        auto text = readText(file);
        Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> bindings =
            text.ok() ? parseCommandBindings(*text) : Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>>(text.error());
        if (bindings.ok()) return bindings;
        // No file yet: the defaults are in use and the first change writes one.
        if (posixCode(bindings.error()) == ENOENT) return bindings;
        // Whatever else stands there (a damaged or unreadable file, a folder, a
        // pipe, a file too large) is kept before anything can overwrite it.
        auto aside = Platform::keepAside(file, ".unreadable");
        // The file is still in its place in this case, so the error returned differs from the one
        // for a file that was kept aside.
        if (!aside.ok()) {
            storageLogger().error("The bindings file could not be read nor kept aside: {}", aside.error().debugDescription());
            return bindingsFileUnreadableError(file, bindings.error(), aside.error());
        }
        storageLogger().error("The bindings file could not be read and was kept as {}", aside->string());
        // The read or parse error is attached as the cause, so the reason for the move is not lost
        // behind the text for the user.
        return bindingsFileKeptAsideError(*aside).causedBy(bindings.error());
    };
    return client;
}

TeskRemoteControlBindingsStorageClient TeskRemoteControlBindingsStorageClient::liveValue() {
    return live(applicationSupportDirectory());
}

// Copies of the client share one store through the closures, so what one copy saves another loads.
// Each call of inMemory makes a new, separate store.
TeskRemoteControlBindingsStorageClient TeskRemoteControlBindingsStorageClient::inMemory() {
    struct Store {
        std::mutex mutex;
        // Tells "never saved" from "saved an empty list", which the vector alone cannot: after an
        // empty list is saved, saveIfAbsent must still answer false.
        bool stored = false;
        std::vector<TeskRemoteCommandBindingDescriptor> bindings;
    };
    auto store = std::make_shared<Store>();
    TeskRemoteControlBindingsStorageClient client;
    client.save = [store](const std::vector<TeskRemoteCommandBindingDescriptor>& bindings) -> Platform::Status {
        std::lock_guard lock(store->mutex);
        store->bindings = bindings;
        store->stored = true;
        return {};
    };
    client.load = [store]() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        std::lock_guard lock(store->mutex);
        // Before the first save this gives an empty list, whereas the live client gives an error
        // for the missing file.
        return store->bindings;
    };
    client.saveIfAbsent = [store](const std::vector<TeskRemoteCommandBindingDescriptor>& bindings) -> Platform::Result<bool> {
        std::lock_guard lock(store->mutex);
        if (store->stored) return false;
        store->bindings = bindings;
        store->stored = true;
        return true;
    };
    client.keepAside = []() -> Platform::Result<std::optional<fs::path>> { return std::optional<fs::path>(); };
    return client;
}

TeskRemoteControlBindingsStorageClient TeskRemoteControlBindingsStorageClient::previewValue() {
    // One store for the whole process, so all users of the preview value see the same bindings.
    static const auto preview = inMemory();
    return preview;
}

TeskRemoteControlBindingsStorageClient TeskRemoteControlBindingsStorageClient::testValue() {
    // Shared by all callers in the process, so bindings saved by one test are there for the next.
    // Call inMemory for a store of one's own, as TeskRemoteControlDependencies::test does.
    static const auto test = inMemory();
    return test;
}

// ---- Command list -----------------------------------------------------------------

TeskRemoteControlCommandListClient TeskRemoteControlCommandListClient::live(fs::path folder) {
    // The user's file is read anew at each call, so an edit takes effect at the next load. Any
    // failure, be it a missing file or a faulty one, leads to the bundled list; the caller
    // receives no error for the user's file, only the log shows it.
    return {[userList = folder / "user.teskcommandlist"]() -> Platform::Result<TeskRemoteCommandDescriptorCollection> {
        static const Platform::Logger logger(TeskRemoteControlLogSubsystem, "UserCommandList");
        logger.info("Attempting to load user-supplied command list");
        auto user = loadCommandList(userList);
        if (user.ok()) return user;
        logger.error("The user-supplied command list failed to load.");
        logger.info("Loading command list from bundle");
        return loadCommandList(defaultCommandListPath());
    }};
}

TeskRemoteControlCommandListClient TeskRemoteControlCommandListClient::liveValue() {
    // The initialiser of a static local runs once per process, even with several threads calling.
    // A failure is only logged, because the command list can still come from the bundle.
    static const bool created = [] {
        std::error_code ec;
        fs::create_directories(applicationSupportDirectory(), ec);
        if (ec) {
            static const Platform::Logger logger(TeskRemoteControlLogSubsystem, "UserCommandList");
            logger.error("Failed to create app support directory!");
        }
        return true;
    }();
    (void)created;
    // Called for its check alone: a missing bundled list stops the program here, not later when
    // the user's list happens to fail.
    defaultCommandListPath();
    return live(applicationSupportDirectory());
}

TeskRemoteControlCommandListClient TeskRemoteControlCommandListClient::testValue() {
    // Skips the user's file, so results do not depend on the machine the tests run on.
    return {[]() { return loadCommandList(defaultCommandListPath()); }};
}

// ---- User defaults ------------------------------------------------------------------

UserDefaultsClient UserDefaultsClient::live(std::shared_ptr<Platform::UserDefaults> defaults) {
    return {[defaults](const std::string& key) { return defaults->objectForKey(key); },
            [defaults](const std::string& key, const nlohmann::json& value) { return defaults->setObject(value, key); }};
}

UserDefaultsClient UserDefaultsClient::file(fs::path path) { return live(Platform::UserDefaults::withFile(std::move(path))); }

UserDefaultsClient UserDefaultsClient::liveValue() { return live(Platform::UserDefaults::standardUserDefaults()); }

UserDefaultsClient UserDefaultsClient::inMemory() { return live(Platform::UserDefaults::inMemory()); }

// ---- Defaults and first-time initialisation -------------------------------------------

std::optional<TeskRemoteControlFirstTimeInitializationKind> initializationKindFromRawValue(std::int64_t raw) {
    // These numbers are stored in the user's settings and must agree with the enumerators, which
    // setInitializationStatus writes as integers. An unknown number such as 3 gives none, which
    // the initialisation takes as "not done yet".
    if (raw == 1) return TeskRemoteControlFirstTimeInitializationKind::migration;
    if (raw == 2) return TeskRemoteControlFirstTimeInitializationKind::freshStart;
    return std::nullopt;
}

TeskRemoteControlDefaults TeskRemoteControlDefaults::live(UserDefaultsClient defaults) {
    return {[defaults]() -> Platform::Result<std::optional<TeskRemoteControlFirstTimeInitializationKind>> {
                auto value = defaults.value(TeskRemoteControlBindingsInitializationStatusKey);
                // A missing value and one of another type are treated alike: the string "1" counts
                // as no status, not as an error.
                if (!value || !value->is_number_integer()) return std::optional<TeskRemoteControlFirstTimeInitializationKind>();
                return initializationKindFromRawValue(value->get<std::int64_t>());
            },
            [defaults](TeskRemoteControlFirstTimeInitializationKind kind) -> Platform::Status {
                return defaults.setValue(TeskRemoteControlBindingsInitializationStatusKey, static_cast<std::int64_t>(kind));
            }};
}

TeskRemoteControlDefaults TeskRemoteControlDefaults::testValue() {
    return {};
}

TeskRemoteControlFreshStartClient TeskRemoteControlFreshStartClient::liveValue() {
    return {[]() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        // The path is looked up once, but the file is read and parsed at each call.
        static const auto path = Platform::Bundle("TeskRemoteControl").pathForResource("legacyBindings", "teskremote");
        if (!path) PLATFORM_FATAL("The default bindings are missing from the TeskRemoteControl resources");
        auto text = readText(*path);
        if (!text.ok()) return text.error();
        return parseCommandBindings(*text);
    }};
}

TeskRemoteControlFreshStartClient TeskRemoteControlFreshStartClient::testValue() {
    return {};
}

// The clients are captured by copy, so the returned function does not depend on the arguments'
// lifetime. It may be called at every start: once a status is recorded it returns before doing any
// work.
TeskRemoteControlFirstTimeInitializationClient TeskRemoteControlFirstTimeInitializationClient::live(
    TeskRemoteControlMigrationClient migration, TeskRemoteControlFreshStartClient freshStart,
    TeskRemoteControlBindingsStorageClient storage, TeskRemoteControlDefaults defaults) {
    return {[=]() -> Platform::Status {
        static const Platform::Logger logger(TeskRemoteControlLogSubsystem, "First-Time Initialization");
        auto status = defaults.getInitializationStatus();
        if (!status.ok()) return status.error();
        if (*status) {
            logger.info("First-time initialization already completed");
            return {};
        }
        logger.info("Performing first-time initialization");
        // Only a starting value; one of the two branches below replaces it, and with it sets kind.
        Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> bindings = std::vector<TeskRemoteCommandBindingDescriptor>{};
        TeskRemoteControlFirstTimeInitializationKind kind;
        if (migration.needsMigration()) {
            logger.info("Migration needed. Performing migration.");
            bindings = migration.performMigration();
            kind = TeskRemoteControlFirstTimeInitializationKind::migration;
        } else {
            logger.info("Fresh start needed. Performing fresh start.");
            bindings = freshStart.performFreshStart();
            kind = TeskRemoteControlFirstTimeInitializationKind::freshStart;
        }
        // Returning here leaves the status unrecorded, so the next start tries again.
        if (!bindings.ok()) return bindings.error();
        // A bindings file already there is the user's (a settings folder reset,
        // or data brought from another machine): it stays as it is.
        auto saved = storage.saveIfAbsent(*bindings);
        if (!saved.ok()) return saved.error();
        if (!*saved) logger.info("A bindings file is already there; it is kept");
        // Recorded last on purpose. If the program stops after the bindings are stored but before
        // this, the next run finds the file, keeps it and records the status then. The status is
        // also recorded when an existing file was kept, or every start would repeat the work.
        if (auto recorded = defaults.setInitializationStatus(kind); !recorded.ok()) return recorded;
        logger.info("First-time initialization complete");
        return {};
    }};
}

TeskRemoteControlFirstTimeInitializationClient TeskRemoteControlFirstTimeInitializationClient::testValue() {
    return {};
}

// ---- Undo ------------------------------------------------------------------------------

UndoManagerClient UndoManagerClient::liveValue() {
    return {[] {
        // Never destroyed: actions still registered at exit must not run their
        // destructors after the objects they refer to are gone.
        static const auto* manager = new std::shared_ptr<Platform::UndoManager>(Platform::UndoManager::create());
        // Every call hands out the same manager, so all parts of the program share one undo
        // history.
        return *manager;
    }};
}

// Previews use the live manager of the process, not a separate one.
UndoManagerClient UndoManagerClient::previewValue() { return liveValue(); }

UndoManagerClient UndoManagerClient::testValue() {
    // Gives a null pointer, so code run with this client has to cope with having no undo manager.
    return {[] { return std::shared_ptr<Platform::UndoManager>(); }};
}

// ---- Clock ---------------------------------------------------------------------------

namespace {

// Stands in where a test has supplied no clock: using it logs an error and goes on instead of
// ending the process.
class UnimplementedClock final : public Platform::Clock {
public:
    Instant now() const override {
        reportUnimplemented("Clock", "now");
        return Instant::zero();
    }
    // The callback is dropped and never fires, so code waiting for this timer sees nothing happen.
    TimerID schedule(Instant, Fire) override {
        reportUnimplemented("Clock", "schedule");
        return 0;
    }
    // Stays silent because schedule sets no timer, so there is nothing to cancel.
    void cancel(TimerID) override {}
};

}  // namespace

std::shared_ptr<Platform::Clock> unimplementedClock() { return std::make_shared<UnimplementedClock>(); }

// ---- All of them ----------------------------------------------------------------------

TeskRemoteControlDependencies TeskRemoteControlDependencies::live(TeskRemoteControlClient host) {
    // The same settings client goes to the migration and to the initialisation status.
    auto userDefaults = UserDefaultsClient::liveValue();
    auto storage = TeskRemoteControlBindingsStorageClient::liveValue();
    TeskRemoteControlDependencies d;
    d.midiMessageProvider = MIDIMessageProvider::liveValue();
    d.teskRemoteControl = std::move(host);
    // Given the same storage as bindingsStorage below, so the file written by the first-time
    // initialisation is the one loaded and saved afterwards. Building this runs nothing; the work
    // starts when the client's function is called.
    d.initialization = TeskRemoteControlFirstTimeInitializationClient::live(
        TeskRemoteControlMigrationClient::live(userDefaults, liveKeyCodeTranslation()),
        TeskRemoteControlFreshStartClient::liveValue(), storage, TeskRemoteControlDefaults::live(userDefaults));
    d.bindingsStorage = storage;
    d.defaultBindings = TeskRemoteControlFreshStartClient::liveValue();
    d.clock = Platform::liveClock();
    d.undoManager = UndoManagerClient::liveValue();
    // A new identifier at each call.
    d.uuid = [] { return Platform::UUID(); };
    d.commandList = TeskRemoteControlCommandListClient::liveValue();
    return d;
}

// Leaves clock and uuid as the struct initialises them. The storage is new for each call, so tests
// that build their own set do not see each other's bindings. The command list is still read from
// the bundled resource, which therefore has to be present when tests load it.
TeskRemoteControlDependencies TeskRemoteControlDependencies::test() {
    TeskRemoteControlDependencies d;
    d.midiMessageProvider = MIDIMessageProvider::testValue();
    d.teskRemoteControl = TeskRemoteControlClient::testValue();
    d.initialization = TeskRemoteControlFirstTimeInitializationClient::testValue();
    d.bindingsStorage = TeskRemoteControlBindingsStorageClient::inMemory();
    d.defaultBindings = TeskRemoteControlFreshStartClient::testValue();
    d.undoManager = UndoManagerClient::testValue();
    d.commandList = TeskRemoteControlCommandListClient::testValue();
    return d;
}

}  // namespace TeskRemoteControl
