/*
 * Checks what is kept on disk and in the user defaults: the bindings file, the command list and
 * the record of the first start. The storage tests put files, folders, pipes and links in the
 * bindings file's place and check that load, save and keepAside lose nothing of the user's. The
 * initialization tests join migration or fresh start, storage and defaults, where the bindings are
 * written first and the record after them. The file tests work in a folder of their own, made and
 * removed by TemporaryFolder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Dispatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Platform/UUID.h"
#include "Platform/FileSystem.h"
#include "TeskRemoteControl/Dependencies/Clients.h"

using namespace TeskRemoteControl;
namespace fs = std::filesystem;
using D = TeskRemoteCommandDescriptor;
using Kind = TeskRemoteControlFirstTimeInitializationKind;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// gtest makes a new fixture object for each test, and the random name keeps test processes that
// run at the same time out of each other's folder.
class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tesk-remote-" + Platform::UUID().uuidString());
        fs::create_directories(folder);
    }
    // Runs after a failed ASSERT too. A file without permissions goes as well, since removing it
    // takes rights on its folder, not on the file.
    void TearDown() override { fs::remove_all(folder); }

    // A file that cannot be opened reads as empty text, so comparing against known contents also
    // proves that the file is there.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before the next line runs. The parent folder must exist.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path folder;
};

// One binding for each kind of trigger, the second with two commands, so a round trip also covers
// the order of commands. Built afresh on each call, which lets tests compare by value.
std::vector<TeskRemoteCommandBindingDescriptor> someBindings() {
    return {TeskMIDICommandBindingDescriptor(MIDIMessageDescriptor::startSequence(), {D::TogglePlayback{}}),
            TeskKeyboardCommandBindingDescriptor(
                KeyboardMessage::keyDown({{KeyboardModifier::command}, CharacterKey(*AlphaNumericLabel::fromRawValue("k"))}),
                {D::ResetKey{}, D::ToggleMetronome{}})};
}

}  // namespace

using BindingsStorage = TemporaryFolder;

TEST_F(BindingsStorage, SavesIntoAMissingFolderAndLoadsTheSameBindings) {
    // The folder does not exist yet and has a space in its name.
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder / "Application Support");
    // No file is an error with ENOENT and not an empty list, so a caller can tell it from a file
    // that holds no bindings.
    auto missing = storage.load();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, Platform::POSIXErrorDomain);
    EXPECT_EQ(missing.error().code, ENOENT);

    ASSERT_TRUE(storage.save(someBindings()).ok());
    EXPECT_TRUE(fs::exists(folder / "Application Support" / "commands.teskremote"));
    auto loaded = storage.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().debugDescription();
    EXPECT_EQ(*loaded, someBindings());
}

TEST_F(BindingsStorage, AnUnreadableFileIsKeptAsideBeforeAnythingOverwritesIt) {
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder);
    // The first binding is well formed and the last line is not. One bad line refuses the whole
    // file, because a partial list would lose the rest at the next save.
    const std::string broken = "keyDown(space) {\n  togglePlayback()\n}\n\nthis is not a binding\n";
    write(folder / "commands.teskremote", broken);
    auto loaded = storage.load();
    ASSERT_FALSE(loaded.ok());
    // The load itself has moved the file, so a save that follows finds the place empty.
    EXPECT_FALSE(fs::exists(folder / "commands.teskremote"));
    EXPECT_EQ(read(folder / "commands.teskremote.unreadable"), broken);
    // The error says so and where, for the user.
    EXPECT_EQ(loaded.error().domain, TeskRemoteControlErrorDomain);
    EXPECT_EQ(loaded.error().code, bindingsFileKeptAsideCode);
    EXPECT_NE(loaded.error().recoverySuggestion.find((folder / "commands.teskremote.unreadable").string()), std::string::npos)
        << loaded.error().recoverySuggestion;

    // The name for a file kept aside is taken already, so the second one gets a number and the
    // first stays as it was. These bytes are no valid UTF-8, which is refused like bad syntax.
    write(folder / "commands.teskremote", "\xFF\xFE not UTF-8");
    EXPECT_FALSE(storage.load().ok());
    EXPECT_TRUE(fs::exists(folder / "commands.teskremote.unreadable-2"));
    EXPECT_EQ(read(folder / "commands.teskremote.unreadable"), broken);
}

// Whatever stands in the bindings file's place and cannot be read as one is
// moved aside whole and named, and the next save writes a file of its own.
TEST_F(BindingsStorage, AnythingThatCannotBeReadIsKeptAsideWhole) {
    const auto file = folder / "commands.teskremote";
    const auto aside = folder / "commands.teskremote.unreadable";
    // place puts something at the bindings file's path, and isKept checks that the same thing
    // arrived under the other name.
    struct Case {
        const char* name;
        std::function<void()> place;
        std::function<void()> isKept;
        bool needsAnOrdinaryUser = false;
    };
    // Opening a pipe for reading normally waits for a writer, so a load that opened one like a
    // plain file would hang instead of failing.
    const std::vector<Case> cases = {
        {"a folder",
         [&] {
             // The file inside shows that the folder was moved with its contents and not emptied
             // or replaced.
             fs::create_directory(file);
             write(file / "notes.txt", "mine");
         },
         [&] { EXPECT_EQ(read(aside / "notes.txt"), "mine"); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, [&] { EXPECT_TRUE(fs::is_fifo(aside)); }},
        {"a file over 16 MB",
         [&] {
             // The text is valid, so the size alone is the reason to refuse it.
             write(file, "keyDown(space) {\n  togglePlayback()\n}\n");
             // Grows the file with zero bytes to 16 * 1048576 + 1 = 16777217 bytes, one more than
             // 16 MB.
             fs::resize_file(file, (std::uintmax_t(16) << 20) + 1);
         },
         [&] { EXPECT_EQ(fs::file_size(aside), (std::uintmax_t(16) << 20) + 1); }},
        {"a file its user may not read",
         [&] {
             // Valid text again: what is missing is the right to read it. Moving it still works,
             // since a rename takes rights on the folder.
             write(file, "keyDown(space) {\n  togglePlayback()\n}\n");
             fs::permissions(file, fs::perms::none);
         },
         [&] { EXPECT_EQ(fs::status(aside).permissions() & fs::perms::all, fs::perms::none); }, true},
    };
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAnOrdinaryUser && ::geteuid() == 0) continue;  // root reads it anyway
        // Both places are cleared. The last round saved a file here, and a leftover aside would
        // make this round's file take a numbered name.
        fs::remove_all(file);
        fs::remove_all(aside);
        // An ASSERT inside place leaves only that lambda, so after a failed setup the checks below
        // still run.
        c.place();
        auto loaded = storage.load();
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().code, bindingsFileKeptAsideCode) << loaded.error().debugDescription();
        EXPECT_THAT(loaded.error().recoverySuggestion, HasSubstr(aside.string()));
        // symlink_status looks at the entry itself, so even a link that leads nowhere would count
        // as still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        c.isKept();
        // With the place empty again, the same client can save and load at once.
        ASSERT_TRUE(storage.save(someBindings()).ok());
        EXPECT_EQ(*storage.load(), someBindings());
    }
}

// A file where the bindings' folder should be stops every read, move and write,
// also for root: each failure is an error for the user that names the file and
// says what helps, and the next save after the file is gone works.
TEST_F(BindingsStorage, AFileWhereTheFolderShouldBeIsNamedWithWhatHelps) {
    const auto support = folder / "tesk";
    const auto file = support / "commands.teskremote";
    // The path to the bindings file now runs through a plain file. The system reports that as not
    // a directory, which differs from the plain ENOENT of a file not yet saved.
    write(support, "not a folder");
    auto storage = TeskRemoteControlBindingsStorageClient::live(support);

    auto loaded = storage.load();
    ASSERT_FALSE(loaded.ok());
    // The code is not the one for a file kept aside, since nothing could be moved.
    EXPECT_EQ(loaded.error().code, bindingsFileUnreadableCode) << loaded.error().debugDescription();
    auto saved = storage.save(someBindings());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, bindingsNotSavedCode) << saved.error().debugDescription();
    // Both errors must name the full path and the same remedy.
    for (const auto& told : {loaded.error(), saved.error()}) {
        EXPECT_THAT(told.recoverySuggestion, HasSubstr(file.string()));
        EXPECT_THAT(told.recoverySuggestion, HasSubstr("is not a folder: move away what is in its place"));
    }
    // Success with an empty result means that there was nothing to move. It is no error, so a
    // caller can go on.
    auto aside = storage.keepAside();
    ASSERT_TRUE(aside.ok()) << aside.error().debugDescription();
    EXPECT_FALSE(*aside) << "nothing stands at the file's place";
    // The file in the folder's place belongs to the user and has not been touched by any of the
    // three calls.
    EXPECT_EQ(read(support), "not a folder");

    // The same client works again without being made anew, and save makes the folder.
    fs::remove(support);
    ASSERT_TRUE(storage.save(someBindings()).ok());
    EXPECT_EQ(*storage.load(), someBindings());
}

// A link into a folder that is not there (a dotfiles folder not yet made or
// mounted) reads as no file yet; the save says which folder is missing, and
// writes through the link once it is there.
TEST_F(BindingsStorage, ALinkIntoAMissingFolderIsNamedBySave) {
    const auto file = folder / "commands.teskremote";
    const auto dotfiles = folder / "dotfiles";
    // The target's folder is missing as well, so the link leads nowhere.
    fs::create_symlink(dotfiles / "commands.teskremote", file);
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder);
    // Following the link finds no file, so the answer is the same as for a first start, and the
    // link itself must not be moved aside.
    auto loaded = storage.load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ENOENT) << "nothing to keep aside";
    // is_symlink looks at the link itself; exists would follow it and find nothing.
    EXPECT_TRUE(fs::is_symlink(file));

    auto saved = storage.save(someBindings());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, bindingsNotSavedCode);
    // The message names the folder the link leads to, not the one that holds the link, because
    // that is the one the user has to make.
    EXPECT_THAT(saved.error().recoverySuggestion, HasSubstr("The folder \u201C" + dotfiles.string() + "\u201D is missing"));
    EXPECT_THAT(saved.error().recoverySuggestion, HasSubstr("mend the link"));

    // Once the folder is there, the same save works, and the link is still a link afterwards.
    fs::create_directory(dotfiles);
    ASSERT_TRUE(storage.save(someBindings()).ok());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(*storage.load(), someBindings());
}

// Something other than a file in the bindings file's place is the user's: a
// save leaves it and says so.
TEST_F(BindingsStorage, ASaveWritesOverNothingButAFile) {
    const auto file = folder / "commands.teskremote";
    fs::create_directory(folder / "elsewhere");
    // Unlike load, which moves such things aside, save has to refuse and leave them where they
    // are.
    struct Case {
        const char* name;
        std::function<void()> place;
    };
    const std::vector<Case> cases = {
        {"a folder",
         [&] {
             fs::create_directory(file);
             write(file / "notes.txt", "mine");
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a folder", [&] { fs::create_directory_symlink(folder / "elsewhere", file); }},
    };
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link does not touch the folder it leads to.
        fs::remove_all(file);
        c.place();
        // Taken without following links, so the link to a folder counts as a link. Comparing the
        // type after the save then shows a link that was replaced.
        const auto kind = fs::symlink_status(file).type();
        auto saved = storage.save(someBindings());
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, bindingsNotSavedCode);
        EXPECT_THAT(saved.error().recoverySuggestion, HasSubstr(file.string()));
        EXPECT_THAT(saved.error().recoverySuggestion, HasSubstr("is in its place: move it away"));
        EXPECT_EQ(fs::symlink_status(file).type(), kind);
        // For a folder the type alone proves little, so the file in it is read too.
        if (kind == fs::file_type::directory) {
            EXPECT_EQ(read(file / "notes.txt"), "mine");
        }
    }
    // Nothing was written through the link either.
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

TEST_F(BindingsStorage, AnInterruptedWriteLeavesTheOldFileWhole) {
    const auto file = folder / "commands.teskremote";
    write(file, "old contents");
    // The hook runs once the new text is prepared and before the rename. Its error stands in for a
    // crash at the last moment at which the old file is still in place.
    auto status = Platform::writeFileAtomically(file, "new contents", [] {
        return Platform::Status(Platform::Error("Test", 1, "crashed before the rename"));
    });
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(read(file), "old contents");
    // The temporary file is gone too; the folder holds just the old file.
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path().filename(), "commands.teskremote");
    // Without a hook the rename takes place and the new text replaces the old.
    ASSERT_TRUE(Platform::writeFileAtomically(file, "new contents").ok());
    EXPECT_EQ(read(file), "new contents");
}

// Dotfile managers keep the settings as links into a folder of their own.
TEST_F(BindingsStorage, SavingALinkedFileReplacesTheFileTheLinkLeadsTo) {
    const auto dotfiles = folder / "dotfiles";
    const auto support = folder / "Application Support";
    fs::create_directories(dotfiles);
    fs::create_directories(support);
    write(dotfiles / "commands.teskremote", "old bindings");
    // A relative target counts from the folder that holds the link, so this leads from Application
    // Support up to dotfiles, whatever the working directory is.
    fs::create_symlink("../dotfiles/commands.teskremote", support / "commands.teskremote");

    auto storage = TeskRemoteControlBindingsStorageClient::live(support);
    ASSERT_TRUE(storage.save(someBindings()).ok());
    // A rename straight onto this path would turn the link into a plain file and leave the old
    // text in dotfiles.
    EXPECT_TRUE(fs::is_symlink(support / "commands.teskremote"));
    EXPECT_EQ(read(dotfiles / "commands.teskremote"), *printCommandBindings(someBindings()));
    EXPECT_EQ(*storage.load(), someBindings());
    // One entry in each folder: the file on one side and the link on the other. A temporary file
    // left beside either would make it two.
    for (const auto& at : {dotfiles, support})
        EXPECT_EQ(std::distance(fs::directory_iterator(at), fs::directory_iterator()), 1)
            << "no temporary file left in " << at;
}

// The test store starts as an empty list, while a live store without a file gives an error. Had
// the two shared their contents, the save to the preview would show up in the test store.
TEST(BindingsStorageValues, InMemoryStoresAreSeparate) {
    auto preview = TeskRemoteControlBindingsStorageClient::previewValue();
    auto test = TeskRemoteControlBindingsStorageClient::testValue();
    ASSERT_TRUE(preview.save(someBindings()).ok());
    EXPECT_EQ(*preview.load(), someBindings());
    EXPECT_TRUE(test.load()->empty());
}

using CommandList = TemporaryFolder;

TEST_F(CommandList, UserListFirstThenTheShippedOne) {
    // The client is made before there is a user list. The later loads go through the same client,
    // so the file has to be looked up on each load.
    auto client = TeskRemoteControlCommandListClient::live(folder);
    auto shipped = client.load();
    ASSERT_TRUE(shipped.ok()) << shipped.error().debugDescription();
    EXPECT_FALSE(shipped->groups.empty());
    EXPECT_EQ(*TeskRemoteControlCommandListClient::testValue().load(), *shipped);

    // A user list that cannot be read is passed over without an error, and the shipped list takes
    // its place.
    write(folder / "user.teskcommandlist", "not a command list {");
    EXPECT_EQ(*client.load(), *shipped);

    // A valid user list replaces the shipped one whole; the two are not merged.
    TeskRemoteCommandDescriptorCollection mine{{{"Mine", {D::TogglePlayback{}}}}};
    write(folder / "user.teskcommandlist", *printCommandDescriptorCollection(mine));
    EXPECT_EQ(*client.load(), mine);
}

using FirstTimeInitialization = TemporaryFolder;

TEST_F(FirstTimeInitialization, FreshStartWritesTheDefaultsAndRecordsTheStatus) {
    // The record lives in a file next to the bindings, and both clients made from defaults read
    // and write the same one.
    auto defaults = UserDefaultsClient::file(folder / "UserDefaults.json");
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder);
    auto init = TeskRemoteControlFirstTimeInitializationClient::live(
        TeskRemoteControlMigrationClient::live(defaults, {}), TeskRemoteControlFreshStartClient::liveValue(), storage,
        TeskRemoteControlDefaults::live(defaults));
    ASSERT_TRUE(init.initialize().ok());
    auto written = storage.load();
    ASSERT_TRUE(written.ok());
    // The file must give back exactly the bindings that the fresh start offers.
    EXPECT_EQ(*written, *TeskRemoteControlFreshStartClient::liveValue().performFreshStart());
    EXPECT_EQ(*TeskRemoteControlDefaults::live(defaults).getInitializationStatus(), Kind::freshStart);
    // The number itself is checked because it stays in the settings: with other numbers, an
    // existing record would be read as another kind or as none.
    EXPECT_EQ(defaults.value(TeskRemoteControlBindingsInitializationStatusKey), nlohmann::json(2));

    // Once recorded, nothing runs again: the file stays as the user left it.
    write(folder / "commands.teskremote", "edited by hand");
    // The text is no valid list of bindings, so a load would have moved it aside. That it stays
    // shows that the record stops the second run before the file is touched.
    ASSERT_TRUE(init.initialize().ok());
    EXPECT_EQ(read(folder / "commands.teskremote"), "edited by hand");
}

// A settings folder without the record (new, reset, or left behind when the
// data came from another machine) over a bindings file that is there already:
// whatever stands there stays as it was, and only an empty place gets the first
// bindings. The record is written either way.
TEST_F(FirstTimeInitialization, WhatIsAlreadyThereStaysAndOnlyAnEmptyPlaceGetsTheFirstBindings) {
    Platform::drainMainQueue();  // this thread is the main thread, where key codes are translated
    const auto file = folder / "commands.teskremote";
    const std::string mine = "keyDown(command k) {\n  toggleMute(of: song)\n}\n";
    // place sets up what is there before the first start, and isAsItWas checks it afterwards.
    // toMigrate adds old shortcuts, so that the migration is chosen and not the fresh start.
    struct Case {
        const char* name;
        std::function<void()> place;
        std::function<void()> isAsItWas;
        bool toMigrate = false;
    };
    const std::vector<Case> cases = {
        {"the user's own", [&] { write(file, mine); }, [&] { EXPECT_EQ(read(file), mine); }},
        {"the user's own, and old shortcuts to migrate", [&] { write(file, mine); }, [&] { EXPECT_EQ(read(file), mine); },
         true},
        {"a damaged one", [&] { write(file, "not bindings"); }, [&] { EXPECT_EQ(read(file), "not bindings"); }},
        {"a link that leads nowhere", [&] { fs::create_symlink("dotfiles/commands.teskremote", file); },
         [&] {
             EXPECT_EQ(fs::read_symlink(file), "dotfiles/commands.teskremote");
             EXPECT_FALSE(fs::exists(folder / "dotfiles"));
         }},
        {"a folder",
         [&] {
             fs::create_directory(file);
             write(file / "notes.txt", "mine");
         },
         [&] { EXPECT_EQ(read(file / "notes.txt"), "mine"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        c.place();
        // New defaults in each round, since the record written by one would make the next do
        // nothing.
        auto defaults = UserDefaultsClient::inMemory();
        if (c.toMigrate) {
            // The key with an empty array is enough to make a migration necessary.
            ASSERT_TRUE(defaults.setValue(TeskPlaybackCommandsKey, nlohmann::json::array()).ok());
        }
        auto init = TeskRemoteControlFirstTimeInitializationClient::live(
            TeskRemoteControlMigrationClient::live(defaults, {}), TeskRemoteControlFreshStartClient::liveValue(),
            TeskRemoteControlBindingsStorageClient::live(folder), TeskRemoteControlDefaults::live(defaults));
        const auto status = init.initialize();
        // Finding the place taken is a success and not an error, even where the file there holds
        // no valid bindings.
        ASSERT_TRUE(status.ok()) << status.error().debugDescription();
        c.isAsItWas();
        // The record names the way that was chosen, although its bindings were not written.
        EXPECT_EQ(*TeskRemoteControlDefaults::live(defaults).getInitializationStatus(),
                  c.toMigrate ? Kind::migration : Kind::freshStart);
    }

    // The counterpart to the cases above: with nothing at the path, the first bindings are
    // written.
    fs::remove_all(file);
    auto defaults = UserDefaultsClient::inMemory();
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder);
    ASSERT_TRUE(TeskRemoteControlFirstTimeInitializationClient::live(
                    TeskRemoteControlMigrationClient::live(defaults, {}), TeskRemoteControlFreshStartClient::liveValue(),
                    storage, TeskRemoteControlDefaults::live(defaults))
                    .initialize()
                    .ok());
    EXPECT_EQ(*storage.load(), *TeskRemoteControlFreshStartClient::liveValue().performFreshStart());
}

TEST_F(FirstTimeInitialization, MigrationIsPreferredAndAFailedSaveRecordsNothing) {
    Platform::drainMainQueue();  // this thread is the main thread, where key codes are translated
    auto defaults = UserDefaultsClient::inMemory();
    ASSERT_TRUE(defaults.setValue(TeskPlaybackCommandsKey, nlohmann::json::array()).ok());
    // A text is no known kind, so the initialization still runs. It also serves as a marker: if it
    // is unchanged after the failure, no record was written.
    ASSERT_TRUE(defaults.setValue(TeskRemoteControlBindingsInitializationStatusKey, "two").ok());
    auto failingStorage = TeskRemoteControlBindingsStorageClient::inMemory();
    // The first bindings are written through saveIfAbsent and not save, so this is the member that
    // has to fail.
    failingStorage.saveIfAbsent = [](const auto&) -> Platform::Result<bool> { return Platform::Error("Test", 1, "disk full"); };
    // The test value of the fresh start returns an error, so the success below is possible only
    // through the migration.
    auto freshStart = TeskRemoteControlFreshStartClient::testValue();
    auto init = TeskRemoteControlFirstTimeInitializationClient::live(TeskRemoteControlMigrationClient::live(defaults, {}),
                                                                     freshStart, failingStorage,
                                                                     TeskRemoteControlDefaults::live(defaults));
    // The bindings come before the record. The other way round, a full disk would leave a record
    // without bindings, and no later start would try again.
    EXPECT_FALSE(init.initialize().ok());
    EXPECT_EQ(defaults.value(TeskRemoteControlBindingsInitializationStatusKey), nlohmann::json("two"));

    // The second try uses the same defaults and a store that works: the migration runs again and 1
    // replaces the text.
    auto storage = TeskRemoteControlBindingsStorageClient::inMemory();
    init = TeskRemoteControlFirstTimeInitializationClient::live(TeskRemoteControlMigrationClient::live(defaults, {}),
                                                                freshStart, storage, TeskRemoteControlDefaults::live(defaults));
    EXPECT_TRUE(init.initialize().ok());
    EXPECT_EQ(defaults.value(TeskRemoteControlBindingsInitializationStatusKey), nlohmann::json(1));
}

// A stored shortcut the bindings file cannot hold (a note byte above 127 is no
// MIDI note) is left out and logged; it must not cost the user the others.
TEST_F(FirstTimeInitialization, AShortcutThatCannotBeSavedIsSkippedAndTheRestMigrate) {
    Platform::drainMainQueue();  // this thread is the main thread, where key codes are translated
    // Builds one old shortcut as it lies in the defaults. Without a key code the keyboard part is
    // left out altogether, so such a shortcut has its MIDI message alone.
    const auto command = [](const char* selector, int status, int pitch, std::optional<int> keyCode) {
        nlohmann::json c = {{"name", "ignored"}, {"selector", selector}};
        c["midiMessage"] = {{"status", status}, {"bytes", {pitch, 100}}, {"size", 3}};
        if (keyCode) c["keyboardMessage"] = {{"keyCode", *keyCode}, {"modifierFlags", 0}};
        return c;
    };
    auto defaults = UserDefaultsClient::inMemory();
    // Notes 200 and 255 are above 127. playPause still has a key to keep, toggleMetronome has
    // nothing left, and rewind is valid as it stands. json::array keeps the outer list an array,
    // while the braces made of name and value pairs become objects.
    const nlohmann::json stored = nlohmann::json::array(
        {{{"name", "Transport"},
          {"commands",
           {command("playPause:", 0x90, 200, 49), command("rewind:", 0x91, 60, std::nullopt),
            command("toggleMetronome:", 0x8F, 255, std::nullopt)}}}});
    ASSERT_TRUE(defaults.setValue(TeskPlaybackCommandsKey, stored).ok());
    auto storage = TeskRemoteControlBindingsStorageClient::live(folder);
    auto init = TeskRemoteControlFirstTimeInitializationClient::live(
        TeskRemoteControlMigrationClient::live(defaults, {}), TeskRemoteControlFreshStartClient::testValue(), storage,
        TeskRemoteControlDefaults::live(defaults));

    testing::internal::CaptureStderr();
    const auto status = init.initialize();
    // Ends the capture before the first ASSERT, which could otherwise leave the test with stderr
    // still redirected.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(status.ok()) << status.error().debugDescription();
    // Skipped shortcuts do not hold back the record, so the migration counts as done.
    EXPECT_EQ(defaults.value(TeskRemoteControlBindingsInitializationStatusKey), nlohmann::json(1));

    using MD = MIDIMessageDescriptor;
    // Key code 49 arrives as the space key. Status 0x91 is channel 2, since channels count from 1,
    // and the stored velocity of 100 is dropped, so a press of any strength fires.
    const std::vector<TeskRemoteCommandBindingDescriptor> expected{
        TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown({{}, CharacterKey(NamedLabel::space)}),
                                             {D::TogglePlayback{}}),
        TeskMIDICommandBindingDescriptor(MD::noteOn({MD::OptionalConstantParameter<MD::ChannelValue>::matches({2}), {60},
                                                     MD::OptionalVariableParameter<MD::UInt8Value>::ignored()}),
                                         {D::GoToPreviousEntry{D::NavigableEntry::bars}}),
    };
    auto written = storage.load();
    ASSERT_TRUE(written.ok()) << written.error().debugDescription();
    EXPECT_EQ(*written, expected);
    // The log has to name both the shortcut and the note that was refused, so the user can find
    // what is missing.
    for (const char* named : {"playPause:", "200", "toggleMetronome:", "255"}) EXPECT_THAT(log, HasSubstr(named));
    // A shortcut that migrated must not be reported.
    EXPECT_THAT(log, Not(HasSubstr("rewind:")));
}

TEST(InitializationStatus, OnlyOneAndTwoAreKinds) {
    auto defaults = UserDefaultsClient::inMemory();
    auto client = TeskRemoteControlDefaults::live(defaults);
    // 0 and 3 lie just outside the known kinds, and the text "1" is not converted to a number. An
    // unknown value reads as no status and not as an error, so the first start runs again.
    const std::pair<nlohmann::json, std::optional<Kind>> cases[] = {
        {1, Kind::migration}, {2, Kind::freshStart}, {0, std::nullopt}, {3, std::nullopt}, {"1", std::nullopt}};
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(defaults.setValue(TeskRemoteControlBindingsInitializationStatusKey, stored).ok());
        EXPECT_EQ(*client.getInitializationStatus(), expected) << stored.dump();
    }
}

TEST(TestValues, ReportTheUnimplementedMember) {
    // Each test value returns an error that names its type and member, so a test that reaches a
    // dependency it did not set up sees at once which one.
    const std::pair<Platform::Error, const char*> cases[] = {
        {TeskRemoteControlDefaults::testValue().getInitializationStatus().error(),
         "Unimplemented: 'TeskRemoteControlDefaults.getInitializationStatus'"},
        {TeskRemoteControlDefaults::testValue().setInitializationStatus(Kind::migration).error(),
         "Unimplemented: 'TeskRemoteControlDefaults.setInitializationStatus'"},
        {TeskRemoteControlFirstTimeInitializationClient::testValue().initialize().error(),
         "Unimplemented: 'TeskRemoteControlFirstTimeInitializationClient.initialize'"},
        {TeskRemoteControlFreshStartClient::testValue().performFreshStart().error(),
         "Unimplemented: 'TeskRemoteControlFreshStartClient.performFreshStart'"},
        {TeskRemoteControlMigrationClient::testValue().performMigration().error(),
         "Unimplemented: 'TeskRemoteControlMigrationClient.performMigration'"},
        {MIDIMessageProvider::testValue().incomingMIDIMessages().error(),
         "Unimplemented: 'MIDIMessageProvider.incomingMIDIMessages'"},
        {MIDIMessageProvider::testValue().configurationChanges().error(),
         "Unimplemented: 'MIDIMessageProvider.configurationChanges'"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.localizedDescription, text);
        EXPECT_EQ(error.code, unimplementedErrorCode);
    }
    // This member returns a plain bool and has no room for an error, so its test value answers
    // that there is nothing to migrate.
    EXPECT_FALSE(TeskRemoteControlMigrationClient::testValue().needsMigration());
    // The result comes through a callback. It is checked right after the call, so the test value
    // has to answer before it returns.
    std::optional<Platform::Status> sent;
    TeskRemoteControlClient::testValue().sendRemoteControlCommand(TeskRemoteCommand::TogglePlayback{},
                                                                  [&](Platform::Status s) { sent = s; });
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->error().localizedDescription, "Unimplemented: 'TeskRemoteControlClient.sendRemoteControlCommand'");
}
