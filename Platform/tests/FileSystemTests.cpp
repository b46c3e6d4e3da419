/*
 * Exercises the file helpers on real files, links, folders and pipes, with a scratch folder made
 * afresh for each test or table case. A test lays out the starting state, calls the helper, then
 * checks both the returned result and what is left on disk. Several tests compare the complete
 * list of names in a folder, so a stray temporary item fails them even when the contents are
 * right. Where a result's value is used, its success is asserted first, because the value exists
 * only then.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Platform/FileSystem.h"
#include "FileTestSupport.h"
#include "TestSupport/Pipes.h"

namespace fs = std::filesystem;
using namespace PlatformTests;
using namespace Platform;

namespace {

// The id of a process that has ended and been waited for.
pid_t endedProcess() {
    pid_t pid = ::fork();
    // The child leaves through _exit so that it runs none of the exit handlers and flushes none of
    // the buffered output it copied from the test process.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    // Once waited for, the child is no longer even a zombie, so its id names no process unless the
    // system hands it out again.
    return pid;
}

}  // namespace

TEST(FileSystem, AtomicWritesReplaceTheFileALinkLeadsToAndKeepTheLink) {
    PlatformTests::ScratchFolder scratch;
    const fs::path real = scratch.path / "dotfiles" / "UserDefaults.json";
    fs::create_directories(real.parent_path());
    writeFile(real, "old");
    ::chmod(real.c_str(), 0600);
    const fs::path link = scratch.path / "UserDefaults.json";
    // The link's text is relative, so it is resolved from the folder holding the link, not from
    // the working directory.
    fs::create_symlink("dotfiles/UserDefaults.json", link);

    ASSERT_TRUE(writeFileAtomically(link, "new").ok());

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "new");
    // The replacement must carry over the mode of the file it replaces: 0600 is exactly owner read
    // plus owner write, so any group or other bit fails here.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(real.parent_path()), std::vector<std::string>{"UserDefaults.json"});
}

TEST(FileSystem, WriteDestinationsFollowChainsOfLinks) {
    PlatformTests::ScratchFolder scratch;
    const fs::path& at = scratch.path;
    fs::create_directories(at / "a" / "b");
    fs::create_symlink("a/b/target", at / "relative");
    // This makes a chain of two links: "absolute" leads to "relative", which leads to a/b/target.
    // Stopping after one hop would give the wrong path.
    fs::create_symlink(at / "relative", at / "absolute");
    fs::create_symlink("loop2", at / "loop1");
    // The two links point at each other, so following them never reaches a file and has to end in
    // an error.
    fs::create_symlink("loop1", at / "loop2");
    writeFile(at / "plain", "x");

    struct Case {
        const char* name;
        std::optional<fs::path> resolved;  // none: refused
    };
    const Case cases[] = {
        {"plain", at / "plain"},
        {"missing", at / "missing"},
        {"relative", at / "a" / "b" / "target"},  // a dangling link: the write creates its target
        {"absolute", at / "a" / "b" / "target"},
        {"loop1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto resolved = resolvedWriteDestination(at / c.name);
        ASSERT_EQ(resolved.ok(), c.resolved.has_value()) << c.name;
        if (c.resolved) {
            EXPECT_EQ(*resolved, *c.resolved) << c.name;
        }
    }
}

TEST(FileSystem, ReplacingPutsTheNewItemInPlaceAndRemovesTheOld) {
    struct Case {
        const char* name;
        bool oldIsFolder;
        // When this is false, oldIsFolder is not looked at.
        bool oldExists;
        bool newIsFolder;
    };
    const Case cases[] = {
        {"folder over folder", true, true, true},
        {"file over file", false, true, false},
        {"folder over file", false, true, true},
        {"file over folder", true, true, false},
        {"folder where nothing was", false, false, true},
    };
    for (const auto& c : cases) {
        PlatformTests::ScratchFolder scratch;
        const fs::path destination = scratch.path / "item";
        if (c.oldExists) {
            if (c.oldIsFolder) {
                fs::create_directory(destination);
                writeFile(destination / "member", "old");
            } else {
                writeFile(destination, "old");
            }
        }
        // The helper supplies the path and the test builds the new item there. Staying beside the
        // destination matters because a rename works only within one file system.
        const fs::path replacement = temporaryItemPathBeside(destination);
        if (c.newIsFolder) {
            fs::create_directory(replacement);
            writeFile(replacement / "member", "new");
        } else {
            writeFile(replacement, "new");
        }

        ASSERT_TRUE(replaceItem(destination, replacement).ok()) << c.name;
        EXPECT_EQ(readFile(c.newIsFolder ? destination / "member" : destination), "new") << c.name;
        // Only the destination's name may remain: the replacement has moved away from its
        // temporary name, and the old item is not left under another one.
        EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{"item"}) << c.name;
    }
}

TEST(FileSystem, LeftoversOfWritersThatDiedAreRemovedAndThoseOfLiveOnesKept) {
    PlatformTests::ScratchFolder scratch;
    const fs::path destination = scratch.path / "Song.teskbundle";
    const std::string prefix = ".Song.teskbundle.tmp-";
    const std::string dead = prefix + std::to_string(endedProcess()) + "-1A2B3C4D";
    // The parent is a live process other than this one, so its item cannot be kept merely by
    // comparing ids with the caller's own.
    const std::string live = prefix + std::to_string(::getppid()) + "-1A2B3C4D";
    const std::string mine = temporaryItemPathBeside(destination).filename().string();
    // The writer has ended here too, but the name belongs to another document, so cleaning up for
    // Song.teskbundle must not touch it.
    const std::string otherDocument = ".Other.teskbundle.tmp-" + std::to_string(endedProcess()) + "-1A2B3C4D";
    for (const auto& name : {dead, live, mine, otherDocument}) {
        fs::create_directory(scratch.path / name);
        // A file inside makes each folder non-empty, so removing the dead writer's item has to be
        // recursive.
        writeFile(scratch.path / name / "root.dat", "partial");
    }

    removeAbandonedTemporaryItems(destination);

    std::vector<std::string> expected{live, mine, otherDocument};
    // The order of these names depends on process ids, which differ from run to run, so it cannot
    // be written out beforehand.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(scratch.path), expected);
}

TEST(FileSystem, KeptAsideFilesTakeTheNextFreeName) {
    PlatformTests::ScratchFolder scratch;
    const fs::path file = scratch.path / "UserDefaults.json";
    std::vector<std::string> asides;
    for (int i = 0; i < 3; ++i) {
        // The file has to be written again in each round because keeping it aside moves it away.
        // The number in the text tells the rounds apart.
        writeFile(file, "broken " + std::to_string(i));
        auto aside = keepAside(file, ".corrupt");
        ASSERT_TRUE(aside.ok());
        asides.push_back(aside->filename().string());
    }
    EXPECT_EQ(asides, (std::vector<std::string>{"UserDefaults.json.corrupt", "UserDefaults.json.corrupt-2",
                                                "UserDefaults.json.corrupt-3"}));
    // The round with i = 1 took the suffix "-2", and its text shows that the third round did not
    // overwrite it.
    EXPECT_EQ(readFile(scratch.path / "UserDefaults.json.corrupt-2"), "broken 1");
    EXPECT_FALSE(fs::exists(file));
}

// A first file written only where its name is free: whatever is there already
// (a file, a link, even one that leads nowhere, a folder) stays as it was.
TEST(FileSystem, CreatingAFileLeavesWhateverIsAlreadyThere) {
    PlatformTests::ScratchFolder scratch;
    const fs::path& at = scratch.path;
    writeFile(at / "file", "mine");
    fs::create_symlink("nowhere", at / "dangling");
    fs::create_directory(at / "folder");
    writeFile(at / "folder" / "inside", "kept");

    for (const char* name : {"file", "dangling", "folder"}) {
        SCOPED_TRACE(name);
        // The inode number reveals an item swapped for another of the same name, which comparing
        // contents alone could miss.
        const ino_t before = inodeOf(at / name);
        auto created = createFileAtomically(at / name, "new");
        ASSERT_TRUE(created.ok()) << created.error().debugDescription();
        // A taken name is not an error: the call succeeds and its value, false, says that nothing
        // was created.
        EXPECT_FALSE(*created);
        EXPECT_EQ(inodeOf(at / name), before);
    }
    EXPECT_EQ(readFile(at / "file"), "mine");
    EXPECT_EQ(fs::read_symlink(at / "dangling"), "nowhere");
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(at / "nowhere"));
    EXPECT_EQ(readFile(at / "folder" / "inside"), "kept");

    auto created = createFileAtomically(at / "free", "new");
    ASSERT_TRUE(created.ok()) << created.error().debugDescription();
    EXPECT_TRUE(*created);
    EXPECT_EQ(readFile(at / "free"), "new");
    EXPECT_EQ(namesIn(at), (std::vector<std::string>{"dangling", "file", "folder", "free"})) << "no temporary file left";
    // A missing parent folder is a real failure, unlike a taken name, and is reported as an error.
    EXPECT_FALSE(createFileAtomically(at / "missing folder" / "file", "new").ok());
}

// Files a user leaves where the application reads: a pipe, a folder or a
// device under a file's name is refused at once with an error that says so,
// never waited on; a file through a link is read unless links are refused.
TEST(FileSystem, ReadersOpenOnlyRegularFilesAndNeverWait) {
    PlatformTests::ScratchFolder scratch;
    const fs::path pipe = scratch.path / "Guitars.plist";
    ASSERT_TRUE(TestSupport::makePipe(pipe));
    fs::create_directory(scratch.path / "folder.plist");
    writeFile(scratch.path / "real.plist", "bytes");
    fs::create_symlink(scratch.path / "real.plist", scratch.path / "link.plist");

    struct Case {
        fs::path path;
        bool readable;
    };
    for (const Case& c : {Case{pipe, false}, Case{scratch.path / "folder.plist", false}, Case{"/dev/null", false},
                          Case{scratch.path / "real.plist", true}, Case{scratch.path / "link.plist", true}}) {
        SCOPED_TRACE(c.path.string());
        std::optional<Result<std::vector<std::uint8_t>>> read;
        // Opening a pipe for reading normally blocks until a writer opens it, which is the wait
        // ruled out here. The limit of 1024 bytes leaves ample room for the five in "bytes".
        EXPECT_TRUE(TestSupport::readsWithoutWaiting(pipe, [&] { read = readWholeFile(c.path, 1024); }));
        // The optional stays empty if the lambda never ran, so this guards the accesses below.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->ok(), c.readable);
        if (c.readable) {
            EXPECT_EQ(std::string(read->value().begin(), read->value().end()), "bytes");
            continue;
        }
        EXPECT_NE(read->error().localizedDescription.find("not a regular file"), std::string::npos)
            << read->error().debugDescription();
        // The message must also name the file, for instance "Guitars.plist" for the pipe or "null"
        // for the device.
        EXPECT_NE(read->error().localizedDescription.find(c.path.filename().string()), std::string::npos);
    }

    auto refused = openRegularFileForReading(scratch.path / "link.plist", false);
    EXPECT_FALSE(refused.ok()) << "a link is refused where links are not followed";
    // The same argument that refuses the link must still let a plain file through. On success the
    // caller owns the descriptor and has to close it.
    auto opened = openRegularFileForReading(scratch.path / "real.plist", false);
    ASSERT_TRUE(opened.ok());
    // The descriptor reads as usual: it waits no more for a file than before.
    EXPECT_EQ(::fcntl(*opened, F_GETFL) & O_NONBLOCK, 0);
    ::close(*opened);
}
