#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

namespace Platform {

class Progress;

// A file or a folder of named members as a document holds it: a tree of
// regular files, folders and symbolic links. A document package is a folder
// wrapper; the document edits the tree in place between saves.
//
// Regular files are held either in memory or as a reference to a file on disk,
// read only when asked (regularFileContents). Writing a tree copies referenced
// files file to file inside the kernel, or hard-links them where they lie in
// the item being replaced, so that a song's audio is never read into memory.
// A referenced file must stay as it was when the wrapper was made: reading or
// writing it after it changed on disk fails instead of mixing two versions.
//
// Symbolic links inside a tree are kept as links and never followed.
//
// Wrappers are shared between trees by reference. One thread at a time.
class FileWrapper {
public:
    enum class Kind { regularFile, directory, symbolicLink };
    using Members = std::map<std::string, std::shared_ptr<FileWrapper>>;
    using Bytes = std::vector<std::uint8_t>;

    // What reading a folder from disk accepts before it refuses the folder.
    struct ReadLimits {
        std::size_t maxMembers = 10000;  // in the whole tree
        std::size_t maxDepth = 32;
    };

    struct WriteOptions {
        // Referenced files that lie inside this item may be hard-linked instead of
        // copied: the item being replaced by the write. Files elsewhere are copied.
        std::optional<std::filesystem::path> linkableContentsURL;
        // Afterwards, the tree's regular files refer to the written files instead
        // of memory or their former place (the tree now describes that item).
        bool adoptWrittenFiles = false;
        // Units: one per member and one per byte of a regular file, and, for a
        // safe write, one for putting the item in place and one for removing
        // the item it replaced.
        std::shared_ptr<Progress> progress;
        // For a safe write: run just before the new item is put in place and just
        // after, while the writer holds the lock that every safe write of the same
        // item takes for that step (ItemLock), so that what the first finds is
        // still so at the exchange. An error from beforeReplacing leaves the old
        // item in place and is the write's error, as it is.
        std::function<Status()> beforeReplacing;
        std::function<void()> afterReplacing;
    };

    // A regular file with these contents.
    static std::shared_ptr<FileWrapper> regularFile(Bytes contents);
    static std::shared_ptr<FileWrapper> regularFile(std::string_view text);
    // A regular file that refers to the file at `path` (symbolic links followed)
    // without reading it; an error when it is not a readable regular file.
    static Result<std::shared_ptr<FileWrapper>> regularFileWithContentsOfURL(const std::filesystem::path& path);
    static std::shared_ptr<FileWrapper> directory(Members members = {});
    static std::shared_ptr<FileWrapper> symbolicLink(std::filesystem::path destination);

    // The item at `path` (a symbolic link at `path` itself is followed): a
    // folder's tree is read at once, the contents of its files only on demand.
    // Members that are neither files, folders nor links (sockets, devices) are
    // left out.
    static Result<std::shared_ptr<FileWrapper>> readFromURL(const std::filesystem::path& path, const ReadLimits& limits);
    static Result<std::shared_ptr<FileWrapper>> readFromURL(const std::filesystem::path& path) {
        return readFromURL(path, ReadLimits{});
    }

    // Whether `name` may name a member: not empty, not "." or "..", no "/" or NUL,
    // at most 255 bytes.
    static bool isValidMemberName(std::string_view name);
    // The name of a member that a document names by its identifier and an
    // extension read from the document: a canonical UUID and 1 to 10 ASCII
    // letters or digits, as "<UUID>.<extension>"; anything else is refused with
    // a read error, before it can reach the file system.
    static Result<std::string> memberName(std::string_view identifier, std::string_view extension);

    FileWrapper(const FileWrapper&) = delete;
    FileWrapper& operator=(const FileWrapper&) = delete;
    ~FileWrapper();

    Kind kind() const { return kind_; }
    bool isRegularFile() const { return kind_ == Kind::regularFile; }
    bool isDirectory() const { return kind_ == Kind::directory; }
    bool isSymbolicLink() const { return kind_ == Kind::symbolicLink; }

    // The name the wrapper had on disk or was given; informative only, members
    // are named by their folder.
    const std::string& preferredFilename() const { return preferredFilename_; }
    void setPreferredFilename(std::string name) { preferredFilename_ = std::move(name); }

    // Regular files. The size without reading the contents.
    std::uint64_t regularFileSize() const;
    // The contents, read from disk when the wrapper refers to a file; an error
    // when that file is gone, changed, or larger than `maxSize`.
    Result<Bytes> regularFileContents(std::size_t maxSize = std::size_t(256) << 20) const;
    // The file the wrapper refers to, none when its contents are in memory.
    std::optional<std::filesystem::path> referencedFile() const;

    // Folders.
    const Members& fileWrappers() const { return members_; }
    std::shared_ptr<FileWrapper> fileWrapper(const std::string& name) const;
    // Adds or replaces the member `name`; refused for a name isValidMemberName
    // rejects.
    Status setFileWrapper(const std::string& name, std::shared_ptr<FileWrapper> wrapper);
    // The wrapper removed, none when there was no such member.
    std::shared_ptr<FileWrapper> removeFileWrapper(const std::string& name);

    // Symbolic links.
    const std::filesystem::path& symbolicLinkDestination() const { return destination_; }

    // The item the tree's files lie in was renamed from `from` to `to` (both
    // resolved): files referred to inside it are referred to at their new place.
    void itemDidMove(const std::filesystem::path& from, const std::filesystem::path& to);

    // Writes the tree as a new item at `path`, which must not exist. Members
    // copied from a file keep that file's permissions. An error names the item at
    // `path` and has what failed below it.
    Status writeToURL(const std::filesystem::path& path, const WriteOptions& options);
    // Writes the tree to a temporary item beside `path` and puts it in place in
    // one step (replaceItem): whenever the write fails or the process dies, the
    // item that was at `path` is still there, whole. A symbolic link at `path` is
    // kept and the item it leads to replaced. Leftovers of writers that died are
    // cleared first. Each member takes the permissions of the member at its place
    // in the item replaced, where there is one. Errors name `path`.
    Status writeSafelyToURL(const std::filesystem::path& path, const WriteOptions& options);

private:
    struct Reference;
    struct Writer;
    struct Reader;
    explicit FileWrapper(Kind kind);
    void adopt(const std::filesystem::path& path);
    // writeToURL, its errors as they come; members take the permissions of their
    // counterparts in `replaced`.
    Status writeTree(const std::filesystem::path& path, const WriteOptions& options,
                     std::optional<std::filesystem::path> replaced);

    Kind kind_;
    std::string preferredFilename_;
    std::shared_ptr<const Bytes> contents_;
    std::unique_ptr<Reference> reference_;
    Members members_;
    std::filesystem::path destination_;
};

}  // namespace Platform
