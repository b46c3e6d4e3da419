/*
 * Builds small file trees, saves and reads them through the file system, and judges the result by
 * contents, inode numbers, link counts, permission bits and links. A wrapper made from a file on
 * disk, or read out of a package, refers to that file instead of holding its bytes. What a test
 * changes between building, saving and reading therefore decides what the next step meets, and the
 * order of those steps is the point of several tests. The fixture supplies a scratch folder, a
 * package path and an outside recording. The name checks at the end run without it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Platform/FileWrapper.h"
#include "Platform/Progress.h"
#include "FileTestSupport.h"
#include "TextPackageDocument.h"

namespace fs = std::filesystem;
using namespace PlatformTests;
using namespace Platform;

namespace {

// A failed read comes back as the error's description in angle brackets, so a comparison with the
// expected text fails and prints the reason.
std::string contents(const std::shared_ptr<FileWrapper>& wrapper) {
    auto bytes = wrapper->regularFileContents();
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<" + bytes.error().debugDescription() + ">";
}

class FileWrapperTest : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it and members are initialised in
    // order of declaration. GoogleTest makes a new fixture for each test, so no test sees
    // another's files.
    PlatformTests::ScratchFolder scratch;
    // Only a path: nothing exists here until a test writes it.
    fs::path package = scratch.path / "Song.textpackage";
    fs::path media = scratch.path / "recording.wav";

    // The text is 25 bytes long, a size the read-back test relies on.
    void SetUp() override { writeFile(media, "RIFF and then the samples"); }

    // A package as a song document writes it: a root member, an embedded copy of
    // an outside file, a folder and a link.
    std::shared_ptr<FileWrapper> songTree(const std::string& root) {
        auto tree = FileWrapper::directory();
        EXPECT_TRUE(tree->setFileWrapper("root.dat", FileWrapper::regularFile(root)).ok());
        // The recording must exist when the tree is built. Its bytes are not taken in here, which
        // is why tests that delete the recording afterwards get a save that fails.
        EXPECT_TRUE(tree->setFileWrapper("media.wav", *FileWrapper::regularFileWithContentsOfURL(media)).ok());
        auto folder = FileWrapper::directory();
        EXPECT_TRUE(folder->setFileWrapper("note.txt", FileWrapper::regularFile("a note")).ok());
        EXPECT_TRUE(tree->setFileWrapper("Notes", folder).ok());
        // The target is relative to the folder holding the link, so it leads to the note inside
        // whichever package the tree is written to.
        EXPECT_TRUE(tree->setFileWrapper("latest", FileWrapper::symbolicLink("Notes/note.txt")).ok());
        return tree;
    }
};

}  // namespace

TEST_F(FileWrapperTest, ATreeWrittenAndReadBackHasItsMembersContentsAndLinks) {
    ASSERT_TRUE(songTree("root v1")->writeToURL(package, {}).ok());

    auto read = FileWrapper::readFromURL(package);
    ASSERT_TRUE(read.ok()) << read.error().debugDescription();
    const auto& tree = *read;
    ASSERT_TRUE(tree->isDirectory());
    std::vector<std::string> names;
    for (const auto& [name, member] : tree->fileWrappers()) names.push_back(name);
    // Members come in byte order, where capitals sort before small letters: "Notes" stands ahead
    // of "latest".
    EXPECT_EQ(names, (std::vector<std::string>{"Notes", "latest", "media.wav", "root.dat"}));
    EXPECT_EQ(contents(tree->fileWrapper("root.dat")), "root v1");
    EXPECT_EQ(contents(tree->fileWrapper("media.wav")), "RIFF and then the samples");
    EXPECT_EQ(tree->fileWrapper("media.wav")->regularFileSize(), 25u);
    EXPECT_EQ(contents(tree->fileWrapper("Notes")->fileWrapper("note.txt")), "a note");
    ASSERT_TRUE(tree->fileWrapper("latest")->isSymbolicLink());
    EXPECT_EQ(tree->fileWrapper("latest")->symbolicLinkDestination(), "Notes/note.txt");
    // Read lazily: the members refer to their files in the package.
    EXPECT_EQ(tree->fileWrapper("media.wav")->referencedFile(), fs::canonical(package) / "media.wav");
}

// Each case reads the package first, changes root.dat second and asks for the bytes last. The
// wrapper has to notice that the file is no longer the one it was read from, and give an error
// instead of the new bytes.
TEST_F(FileWrapperTest, AMemberThatChangedOnDiskAfterReadingIsRefusedRatherThanMixed) {
    struct Case {
        const char* change;
        std::function<void(const fs::path& member)> apply;
        CocoaErrorCode code;
    };
    const Case cases[] = {
        {"rewritten in place", [](const fs::path& m) { writeFile(m, "other root"); }, CocoaErrorCode::FileReadUnknown},
        {"replaced by another file of the same size",
         [](const fs::path& m) {
             // "root vX" has seven bytes like "root v1", so the size cannot give the change away.
             // The new file exists beside the old one before the rename, so the path ends up with
             // a different inode.
             writeFile(m.string() + ".new", "root vX");
             fs::rename(m.string() + ".new", m);
         },
         CocoaErrorCode::FileReadUnknown},
        {"replaced by a link", [](const fs::path& m) {
             // The link leads to a member that exists and can be read. Following it would succeed
             // with the recording's bytes, so the wrapper must refuse the link itself.
             fs::remove(m);
             fs::create_symlink("media.wav", m);
         },
         CocoaErrorCode::FileReadUnknown},
        {"removed", [](const fs::path& m) { fs::remove(m); }, CocoaErrorCode::FileNoSuchFile},
    };
    for (const auto& c : cases) {
        // Clears what the previous case did to the package, so that each change is applied to a
        // freshly written one.
        fs::remove_all(package);
        ASSERT_TRUE(songTree("root v1")->writeToURL(package, {}).ok());
        auto tree = FileWrapper::readFromURL(package);
        ASSERT_TRUE(tree.ok());
        c.apply(package / "root.dat");
        auto bytes = (*tree)->fileWrapper("root.dat")->regularFileContents();
        ASSERT_FALSE(bytes.ok()) << c.change;
        EXPECT_EQ(bytes.error().code, std::int64_t(c.code)) << c.change << ": " << bytes.error().debugDescription();
    }
}

// Follows media.wav through three saves by its inode number: the same number means the same file
// under a hard link, a different one means a copy.
TEST_F(FileWrapperTest, SavingInPlaceLinksUnchangedMembersAndCopiesOutsideFiles) {
    auto tree = songTree("root v1");
    FileWrapper::WriteOptions firstSave;
    // After a save with this option the tree's members refer to the files just written. Here
    // media.wav stops depending on the outside recording, and the next save can find it in the
    // package.
    firstSave.adoptWrittenFiles = true;
    firstSave.progress = Progress::make();
    ASSERT_TRUE(tree->writeSafelyToURL(package, firstSave).ok());
    EXPECT_DOUBLE_EQ(firstSave.progress->fractionCompleted(), 1.0);
    const ino_t embedded = inodeOf(package / "media.wav");
    EXPECT_NE(embedded, inodeOf(media)) << "an outside file is copied, not shared";
    EXPECT_EQ(tree->fileWrapper("media.wav")->referencedFile(), package / "media.wav");

    // The next save in place replaces only what changed.
    ASSERT_TRUE(tree->setFileWrapper("root.dat", FileWrapper::regularFile("root v2")).ok());
    FileWrapper::WriteOptions inPlace;
    // Names the package whose files may be hard-linked into the new one. The copy saved at the end
    // leaves this unset, and its media.wav gets an inode of its own.
    inPlace.linkableContentsURL = package;
    inPlace.adoptWrittenFiles = true;
    ASSERT_TRUE(tree->writeSafelyToURL(package, inPlace).ok());
    EXPECT_EQ(readFile(package / "root.dat"), "root v2");
    EXPECT_EQ(inodeOf(package / "media.wav"), embedded);
    // While old and new package both exist, the linked file has two names. A count of 1 shows that
    // the old name was removed along with its package.
    EXPECT_EQ(fs::hard_link_count(package / "media.wav"), 1u) << "the old package is gone";
    // Any temporary item left beside the package would appear in this list.
    EXPECT_EQ(namesIn(scratch.path), (std::vector<std::string>{"Song.textpackage", "recording.wav"}));

    // A copy elsewhere shares nothing with the document's own package.
    const fs::path copy = scratch.path / "Copy.textpackage";
    ASSERT_TRUE(tree->writeSafelyToURL(copy, {}).ok());
    EXPECT_NE(inodeOf(copy / "media.wav"), embedded);
    EXPECT_EQ(readFile(copy / "media.wav"), "RIFF and then the samples");
    // The copy was saved without adoption, so the tree still refers to the document's own package
    // and not to the copy.
    EXPECT_EQ(tree->fileWrapper("media.wav")->referencedFile(), package / "media.wav");
}

TEST_F(FileWrapperTest, AFailedSaveLeavesThePreviousPackageWholeAndNothingBeside) {
    ASSERT_TRUE(songTree("root v1")->writeToURL(package, {}).ok());
    // Built before the recording is deleted, since building needs it. The failure then comes in
    // the middle of the save, with an intact package already at the destination.
    auto tree = songTree("root v2");
    fs::remove(media);  // the embedded file cannot be copied any more

    FileWrapper::WriteOptions options;
    options.adoptWrittenFiles = true;
    auto status = tree->writeSafelyToURL(package, options);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(readFile(package / "root.dat"), "root v1");
    EXPECT_EQ(readFile(package / "media.wav"), "RIFF and then the samples");
    // The test itself removed the recording, so the package must be the only name left. A
    // half-written temporary package would be a second one.
    EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{"Song.textpackage"});
}

TEST_F(FileWrapperTest, SaveErrorsNameTheDocumentNotItsMembersOrTemporaryItems) {
    ASSERT_TRUE(songTree("root v1")->writeToURL(package, {}).ok());
    // Only the last part of the path is shown, between curly quotation marks. The same text is
    // expected for all three failures below, whatever the cause.
    const std::string message = "The file \u201CSong.textpackage\u201D couldn't be saved.";
    // A member that cannot be copied any more.
    auto tree = songTree("root v2");
    fs::remove(media);
    auto status = tree->writeSafelyToURL(package, {});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().localizedDescription, message);
    // What went wrong stays below, for the log.
    EXPECT_NE(status.error().debugDescription().find("recording.wav"), std::string::npos)
        << status.error().debugDescription();
    // A new item that cannot be written where it belongs: under a file.
    const fs::path underAFile = media.parent_path() / "a-file" / "Song.textpackage";
    // Makes "a-file" a regular file, so nothing can be created beneath it, neither the item nor a
    // temporary one next to it.
    writeFile(underAFile.parent_path(), "a file where a folder belongs");
    status = FileWrapper::directory()->writeSafelyToURL(underAFile, {});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().localizedDescription, message);
    // The plain write has to give the same message as the safe one, for a single file as well as
    // for a folder.
    status = FileWrapper::regularFile("x")->writeToURL(underAFile, {});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().localizedDescription, message);
}

TEST_F(FileWrapperTest, SavedMembersKeepTheirPermissions) {
    auto tree = songTree("root v1");
    FileWrapper::WriteOptions adopt;
    adopt.adoptWrittenFiles = true;
    ASSERT_TRUE(tree->writeSafelyToURL(package, adopt).ok());
    // The user keeps some members to themselves.
    fs::permissions(package / "root.dat", fs::perms(0600));
    // With the common umask of 022, new files get 0644 and new folders 0755. The modes set here
    // differ from those, so a save that fell back on the defaults would show.
    fs::permissions(package / "media.wav", fs::perms(0600));
    fs::permissions(package / "Notes", fs::perms(0700));
    fs::permissions(package / "Notes" / "note.txt", fs::perms(0640));
    // Read again after the modes were changed, so this tree comes from the package as the user
    // left it.
    auto read = FileWrapper::readFromURL(package);
    ASSERT_TRUE(read.ok());
    // The new member is made from text and has no file behind it to take a mode from. The 0600
    // expected after the save can only come from the member it replaces.
    ASSERT_TRUE((*read)->setFileWrapper("root.dat", FileWrapper::regularFile("root v2")).ok());

    // In place: rewritten members, linked ones and folders keep their modes.
    FileWrapper::WriteOptions inPlace;
    inPlace.linkableContentsURL = package;
    inPlace.adoptWrittenFiles = true;
    ASSERT_TRUE((*read)->writeSafelyToURL(package, inPlace).ok());
    EXPECT_EQ(readFile(package / "root.dat"), "root v2");
    EXPECT_EQ(modeOf(package / "root.dat"), 0600u);
    EXPECT_EQ(modeOf(package / "media.wav"), 0600u);
    EXPECT_EQ(modeOf(package / "Notes"), 0700u);
    EXPECT_EQ(modeOf(package / "Notes" / "note.txt"), 0640u);

    // Copied elsewhere: a member copied from a file keeps that file's mode.
    const fs::path copy = scratch.path / "Copy.textpackage";
    ASSERT_TRUE((*read)->writeSafelyToURL(copy, {}).ok());
    EXPECT_EQ(modeOf(copy / "media.wav"), 0600u);
    EXPECT_EQ(modeOf(copy / "Notes" / "note.txt"), 0640u);
}

// The package path is a link here and the real package lies in another folder. The save must
// change the real one and leave the link in place.
TEST_F(FileWrapperTest, APackageReachedThroughALinkIsReplacedWhereTheLinkLeads) {
    const fs::path real = scratch.path / "Library" / "Song.textpackage";
    fs::create_directories(real.parent_path());
    ASSERT_TRUE(songTree("root v1")->writeToURL(real, {}).ok());
    fs::create_symlink(real, package);

    auto tree = FileWrapper::readFromURL(package);
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE((*tree)->setFileWrapper("root.dat", FileWrapper::regularFile("root v2")).ok());
    FileWrapper::WriteOptions inPlace;
    // Given as the link, not as the real path. The unchanged inode below shows that the save still
    // found the members behind it.
    inPlace.linkableContentsURL = package;
    const ino_t embedded = inodeOf(real / "media.wav");
    ASSERT_TRUE((*tree)->writeSafelyToURL(package, inPlace).ok());

    // Putting the new package at this path directly would have replaced the link with a folder.
    EXPECT_TRUE(fs::is_symlink(package));
    EXPECT_EQ(readFile(real / "root.dat"), "root v2");
    EXPECT_EQ(inodeOf(real / "media.wav"), embedded);
}

// Builds the package by hand with an absolute link to a file outside it. Reading must report the
// link and its target, and copying must make another link, not a file holding the outside text.
TEST_F(FileWrapperTest, LinksInsideAPackageStayLinksAndAreNeverFollowed) {
    const fs::path secret = scratch.path / "secret.txt";
    writeFile(secret, "not part of any document");
    fs::create_directory(package);
    fs::create_symlink(secret, package / "root.dat");

    auto tree = FileWrapper::readFromURL(package);
    ASSERT_TRUE(tree.ok());
    auto root = (*tree)->fileWrapper("root.dat");
    ASSERT_TRUE(root->isSymbolicLink());
    EXPECT_EQ(root->symbolicLinkDestination(), secret);

    const fs::path copy = scratch.path / "Copy.textpackage";
    ASSERT_TRUE((*tree)->writeSafelyToURL(copy, {}).ok());
    EXPECT_TRUE(fs::is_symlink(copy / "root.dat"));
}

TEST_F(FileWrapperTest, PackagesBeyondTheReadLimitsAreRefused) {
    struct Case {
        const char* shape;
        // Files per level, while the depth counts levels including the package itself. Width 1 and
        // depth 4 give the package with three folders nested in it: four files and three folders,
        // seven members in all.
        int width;
        int depth;
        bool accepted;
    };
    const Case cases[] = {
        {"wide within limits", 8, 1, true},
        {"too many members", 12, 1, false},
        {"deep within limits", 1, 4, true},
        {"nested too deep", 1, 6, false},
    };
    FileWrapper::ReadLimits limits;
    // Eight files stay below this limit and twelve exceed it.
    limits.maxMembers = 10;
    limits.maxDepth = 5;
    for (const auto& c : cases) {
        fs::remove_all(package);
        fs::path folder = package;
        // Each pass fills one level and then moves the path one folder down. The last "deeper" is
        // never created, because only the next pass would do so.
        for (int level = 0; level < c.depth; ++level) {
            fs::create_directories(folder);
            for (int i = 0; i < c.width; ++i) writeFile(folder / ("member" + std::to_string(i)), "x");
            folder /= "deeper";
        }
        auto tree = FileWrapper::readFromURL(package, limits);
        EXPECT_EQ(tree.ok(), c.accepted) << c.shape;
        // A refusal must carry the code for too large a package, so that some other read error
        // does not pass for the limit at work.
        if (!tree) {
            EXPECT_EQ(tree.error().code, std::int64_t(CocoaErrorCode::FileReadTooLarge)) << c.shape;
        }
    }
}

TEST(FileWrapperNames, NamesFromADocumentAreCheckedBeforeTheyReachTheFileSystem) {
    struct Case {
        std::string identifier;
        std::string extension;
        bool accepted;
    };
    // An identifier needs five hyphenated groups of 8, 4, 4, 4 and 12 hexadecimal digits in either
    // case, without braces. An extension needs one to ten letters or digits. The string with a
    // zero byte is given its length, 4, because otherwise it would end at "mp". Its literal is in
    // two pieces because "\03" would be read as a single character.
    const Case cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "mp3", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "flac", true},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "M4A", true},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "aiff12345x", true},  // ten characters
        {"..", "x", false},
        {"../x", "mp3", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "../x", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::string(50, 'a'), false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "aiff12345xy", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "mp 3", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::string("mp\0" "3", 4), false},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "mp3", false},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", "mp3", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "mp3", false},
        {"", "mp3", false},
    };
    for (const auto& c : cases) {
        auto name = FileWrapper::memberName(c.identifier, c.extension);
        EXPECT_EQ(name.ok(), c.accepted) << c.identifier << " . " << c.extension;
        if (name) {
            // Both parts are joined with a dot and keep their case, so "M4A" is not turned into
            // "m4a".
            EXPECT_EQ(*name, c.identifier + "." + c.extension);
        } else {
            EXPECT_EQ(name.error().code, std::int64_t(CocoaErrorCode::FileReadCorruptFile));
        }
    }

    // A leading dot is fine, but "." and ".." mean the folder itself and its parent. The length
    // limit lies between 255 and 256 bytes; 255 is the longest name that common file systems take.
    const std::pair<std::string, bool> members[] = {
        {"root.dat", true}, {"artwork.jpg", true}, {".hidden", true}, {std::string(255, 'n'), true},
        {"", false},        {".", false},          {"..", false},     {"a/b", false},
        {"/", false},       {std::string("a\0b", 3), false},          {std::string(256, 'n'), false},
    };
    auto folder = FileWrapper::directory();
    for (const auto& [name, valid] : members) {
        // The check and the insertion must agree on each name, so a folder wrapper cannot take in
        // a member that the check would refuse.
        EXPECT_EQ(FileWrapper::isValidMemberName(name), valid) << name;
        EXPECT_EQ(folder->setFileWrapper(name, FileWrapper::regularFile("x")).ok(), valid) << name;
    }
}
