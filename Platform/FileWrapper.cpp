/*
 * Keeps a document as a tree of files, folders and links, where a file is either bytes in memory
 * or a reference to a file on disk, checked by identity before it is used. Reading a tree records
 * references without loading contents; regularFileContents or a save opens the files later and
 * fails if they have changed. A save walks the tree into a temporary item beside the destination,
 * hard-linking or copying referenced files, then exchanges the two under locks. Adoption comes
 * last: it points the wrappers at the files just written, so it needs the tree and the disk to
 * have the same shape.
 */
#include "Platform/FileWrapper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Assert.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "Platform/Progress.h"
#include "Platform/UUID.h"

namespace Platform {

namespace fs = std::filesystem;

namespace {

const Logger& logger() {
    static const Logger log("com.quorvane.Platform", "FileWrapper");
    return log;
}

// Large enough that copying costs few system calls, small enough that progress
// moves several times a second on a slow disk.
constexpr std::size_t copyBlockSize = std::size_t(4) << 20;
// The buffer of copies the kernel cannot make itself.
constexpr std::size_t bounceBufferSize = std::size_t(1) << 20;
// How long a save waits for another process's exchange of the same item, which
// takes milliseconds unless that process hangs.
constexpr std::chrono::seconds itemLockPatience{10};

// Shortens what goes into a message: a name of 100 bytes shows its first 80 and an ellipsis, one
// of exactly 80 is shown whole.
std::string inQuotes(std::string_view name) {
    constexpr std::size_t shown = 80;
    std::string text(name.substr(0, shown));
    if (name.size() > shown) text += "…";
    return "\u201C" + text + "\u201D";
}

// A missing file gets a code of its own, so that callers can tell it from one that exists but
// can't be read. The system error travels along as the cause.
Error readError(const fs::path& path, int err) {
    if (err == ENOENT)
        return cocoaError(CocoaErrorCode::FileNoSuchFile,
                          "The file " + inQuotes(path.filename().string()) + " couldn't be opened because there is no such file.")
            .causedBy(posixError(err, "open " + path.string()));
    return cocoaError(CocoaErrorCode::FileReadUnknown, "The file " + inQuotes(path.filename().string()) + " couldn't be opened.")
        .causedBy(posixError(err, "read " + path.string()));
}

// `what` names the step that failed and appears only in the cause, not in the message for the
// user.
Error writeError(const fs::path& path, int err, const char* what) {
    return cocoaError(CocoaErrorCode::FileWriteUnknown, "The file " + inQuotes(path.filename().string()) + " couldn't be saved.")
        .causedBy(posixError(err, std::string(what) + " " + path.string()));
}

Error saveError(const fs::path& path, Error cause) {
    return cocoaError(CocoaErrorCode::FileWriteUnknown, "The file " + inQuotes(path.filename().string()) + " couldn't be saved.")
        .causedBy(std::move(cause));
}

// write may take fewer bytes than it is given, so the loop goes on from `done`; 10 MiB go out as
// 4, 4 and 2 MiB when every call takes all it is offered. An error leaves the descriptor open for
// the caller to close.
Status writeAll(int fd, const std::uint8_t* data, std::size_t size, const fs::path& path, Progress* progress) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, std::min(size - done, copyBlockSize));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return writeError(path, errno, "write");
        done += std::size_t(n);
        if (progress) progress->incrementCompletedUnitCount(n);
    }
    return {};
}

// Flushes and closes; the descriptor is closed whatever happens.
Status finishFile(int fd, const fs::path& path) {
    // The first error is the one reported: close's counts only when fsync succeeded. Without the
    // fsync the data might still be only in memory when the item is renamed into place.
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return writeError(path, err, "flush");
    return {};
}

// Compares whole path components, so /a/bc is not inside /a/b, and a folder is not inside itself.
// The disk is not consulted: both paths must be spelled the same way, with links resolved alike.
bool isInside(const fs::path& path, const fs::path& folder) {
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end();
}

// One unit for each item and one for each byte of a file: a folder holding one file of 100 bytes
// makes 1 + 101 = 102. Writer must report by the same rule, or the progress ends short of its
// total or beyond it.
std::uint64_t unitsOf(const FileWrapper& wrapper) {
    std::uint64_t units = 1;
    if (wrapper.isRegularFile()) units += wrapper.regularFileSize();
    for (const auto& [name, member] : wrapper.fileWrappers()) units += unitsOf(*member);
    return units;
}

}  // namespace

// A regular file on disk as it was when the wrapper was made.
struct FileWrapper::Reference {
    // Where the file is looked for. itemDidMove rewrites it; whether the file found there is still
    // the right one is decided by the fields below.
    fs::path path;
    // True only for a file the caller named directly. Files found in a tree or written by a save
    // are opened without following a link.
    bool followLinks = false;
    // Device and inode tell whether it is the same file, size and modification time whether it was
    // written to since.
    dev_t device = 0;
    ino_t inode = 0;
    // Also the exact number of bytes that a read or a copy transfers.
    off_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    // Its permission bits, which a copy keeps.
    mode_t mode = 0644;

    // `info` must describe the file that open() will reach: taken with stat where links are
    // followed, and of a path that is not itself a link otherwise. The mask drops the file type
    // from the mode and keeps the permission bits.
    static Reference of(fs::path path, bool followLinks, const struct stat& info) {
        return {std::move(path), followLinks, info.st_dev, info.st_ino, info.st_size,
                static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec, info.st_mode & 07777};
    }

    // The mode and the link count are not compared, so changing permissions or adding a hard link,
    // as a save does, leaves the reference valid.
    bool matches(const struct stat& info) const {
        return S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode && info.st_size == size &&
               info.st_mtim.tv_sec == seconds && info.st_mtim.tv_nsec == nanoseconds;
    }

    Error changedError() const {
        return cocoaError(CocoaErrorCode::FileReadUnknown,
                          "The file " + inQuotes(path.filename().string()) + " changed on disk while the document was open.",
                          "Open the document again.");
    }

    // The file opened for reading, checked to be the one referred to. A pipe put
    // in its place fails the check instead of holding the open.
    Result<int> open() const {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
        // ELOOP is what O_NOFOLLOW gives when a symbolic link now stands at the path, so the file
        // has been replaced and is reported as changed.
        if (fd < 0) return errno == ELOOP ? changedError() : readError(path, errno);
        struct stat info {};
        // Asks the open descriptor, not the path: the file checked is then the very one that will
        // be read, even if the name is given to another file in between.
        if (::fstat(fd, &info) != 0) {
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return readError(path, err);
        }
        if (!matches(info)) {
            ::close(fd);
            return changedError();
        }
        return fd;
    }
};

// The state of one writeTree call. An error stops the walk and leaves what was written so far;
// writeSafelyToURL removes it, while after writeToURL it stays.
struct FileWrapper::Writer {
    // The folder whose files may be hard-linked instead of copied; none means every referenced
    // file is copied.
    std::optional<fs::path> linkable;
    Progress* progress = nullptr;
    // The item being written, and the one it replaces: a member written anew takes
    // the permissions of the member at its place in the old item, so that a
    // member the user keeps private stays private.
    fs::path root;
    std::optional<fs::path> replaced;

    // Finds the member's counterpart by its place below root: with root /d/tmp and replaced
    // /d/Doc, /d/tmp/a/b.txt looks at /d/Doc/a/b.txt. There is no kept mode where nothing is there
    // or the kind differs, so a file never takes a folder's bits.
    std::optional<mode_t> keptMode(const fs::path& at, bool folder) const {
        if (!replaced) return std::nullopt;
        struct stat info {};
        const fs::path old = *replaced / at.lexically_relative(root);
        if (::lstat(old.c_str(), &info) != 0) return std::nullopt;
        if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return std::nullopt;
        return info.st_mode & 07777;
    }

    // Creates the file with the mode kept (exactly, whatever the umask), or the
    // default one.
    static int create(const fs::path& at, std::optional<mode_t> mode, mode_t fallback) {
        // O_EXCL refuses any item already at the name, a link included, so nothing existing is
        // written into.
        int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(fallback));
        // The umask has cut the mode given to open: 0664 under umask 022 arrives as 0644, and this
        // restores 0664. The fallback is left to the umask.
        if (fd >= 0 && mode) ::fchmod(fd, *mode);
        return fd;
    }

    void advance(std::uint64_t units) const {
        if (progress) progress->incrementCompletedUnitCount(static_cast<std::int64_t>(units));
    }

    Status write(const FileWrapper& wrapper, const fs::path& at) const {
        switch (wrapper.kind_) {
            case Kind::regularFile: {
                // A regular file has either a reference or contents, so contents_ can be used
                // without a test when there is no reference. The bytes are counted by the two
                // functions called, the item itself by advance(1).
                auto status = wrapper.reference_ ? writeReferenced(*wrapper.reference_, at) : writeContents(*wrapper.contents_, at);
                if (status) advance(1);
                return status;
            }
            case Kind::directory: {
                const auto mode = keptMode(at, true);
                // mkdir fails when the name is taken, so a folder is never merged into one that is
                // already there.
                if (::mkdir(at.c_str(), mode.value_or(0755)) != 0) return writeError(at, errno, "create folder");
                if (mode) ::chmod(at.c_str(), *mode);
                for (const auto& [name, member] : wrapper.members_) {
                    if (auto status = write(*member, at / name); !status) return status;
                }
                // Comes after the members, because flushing a file doesn't flush its entry in the
                // folder. Inner folders are flushed before the ones that hold them.
                if (auto status = synchronize(at); !status) return saveError(at, status.error());
                advance(1);
                return {};
            }
            case Kind::symbolicLink:
                // The destination is stored as it was read, not resolved, so a relative link stays
                // relative.
                if (::symlink(wrapper.destination_.c_str(), at.c_str()) != 0) return writeError(at, errno, "link");
                advance(1);
                return {};
        }
        return {};
    }

    // writeAll leaves the descriptor open on an error, so it is closed here; finishFile closes it
    // itself.
    Status writeContents(const Bytes& bytes, const fs::path& at) const {
        int fd = create(at, keptMode(at, false), 0644);
        if (fd < 0) return writeError(at, errno, "create");
        if (auto status = writeAll(fd, bytes.data(), bytes.size(), at, progress); !status) {
            ::close(fd);
            return status;
        }
        return finishFile(fd, at);
    }

    Status writeReferenced(const Reference& reference, const fs::path& at) const {
        if (linkable && isInside(reference.path, *linkable)) {
            // A file of the item being replaced: the new item shares it. Nothing
            // writes into a package's files in place, so sharing is safe.
            struct stat info {};
            // link() takes whatever is at the path, so the identity is checked here first, as
            // open() does for a copy.
            if (::lstat(reference.path.c_str(), &info) != 0) return readError(reference.path, errno);
            if (!reference.matches(info)) return reference.changedError();
            // The link shares the inode, and with it the old file's permissions and modification
            // time, so keptMode is not needed on this way.
            if (::link(reference.path.c_str(), at.c_str()) == 0) {
                // Counted as if copied, so that the progress reaches the same total either way.
                advance(std::uint64_t(reference.size));
                return {};
            }
            // Another file system or no links allowed: copy instead.
        }
        return copy(reference, at);
    }

    Status copy(const Reference& reference, const fs::path& at) const {
        auto in = reference.open();
        if (!in) return in.error();
        // The member at the same place in the old item decides first, then the source: a source of
        // 0644 over an old member of 0600 gives 0600. A mode is thus given in every case and the
        // 0644 fallback is not reached.
        int out = create(at, keptMode(at, false).value_or(reference.mode), 0644);
        if (out < 0) {
            int err = errno;
            ::close(*in);
            return writeError(at, err, "create");
        }
        auto status = copyBytes(*in, out, std::uint64_t(reference.size), reference, at);
        ::close(*in);
        if (!status) {
            ::close(out);
            return status;
        }
        return finishFile(out, at);
    }

    // Copies exactly the size recorded in the reference: a file that ends earlier is an error, and
    // bytes appended after the check in open() are left out. It starts in the kernel and changes
    // over to a buffer at most once.
    Status copyBytes(int in, int out, std::uint64_t size, const Reference& reference, const fs::path& at) const {
        bool inKernel = true;
        std::vector<std::uint8_t> buffer;
        std::uint64_t remaining = size;
        while (remaining > 0) {
            const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, copyBlockSize));
            if (inKernel) {
                // Null offsets make both descriptors' own positions move, which is what lets read
                // and write carry on where this stopped.
                ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, block, 0);
                if (n < 0 && errno == EINTR) continue;
                // These errors mean that this pair of files can't be copied this way, not that the
                // disk failed, so the rest goes through the buffer. Other errors end the copy.
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                    // The file positions have moved by what was copied so far.
                    inKernel = false;
                    continue;
                }
                if (n < 0) return writeError(at, errno, "copy");
                if (n == 0) return reference.changedError();  // the file shrank
                remaining -= std::uint64_t(n);
                advance(std::uint64_t(n));
                continue;
            }
            // Allocated only once it is needed. A block may be 4 MiB but the buffer holds 1 MiB,
            // hence the smaller of the two below.
            if (buffer.empty()) buffer.resize(bounceBufferSize);
            ssize_t n = ::read(in, buffer.data(), std::min(block, buffer.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return readError(reference.path, errno);
            if (n == 0) return reference.changedError();
            // writeAll reports these bytes to the progress itself; an advance here would count
            // them twice.
            if (auto status = writeAll(out, buffer.data(), std::size_t(n), at, progress); !status) return status;
            remaining -= std::uint64_t(n);
        }
        return {};
    }
};

// Builds the wrappers for one readFromURL call. File contents are not loaded, so the limits bound
// the number of items and the nesting, not the bytes.
struct FileWrapper::Reader {
    const ReadLimits& limits;
    // Counts over the whole tree, the top item included: a limit of 3 allows a folder with two
    // members. Items left out for their kind are not counted.
    std::size_t members = 0;

    // `info` must describe a file, a folder or a link, since whatever is neither of the other two
    // is read as a folder. Both callers check this first.
    Result<std::shared_ptr<FileWrapper>> read(const fs::path& path, const struct stat& info, std::size_t depth) {
        if (++members > limits.maxMembers) return tooLarge(path, "more than " + std::to_string(limits.maxMembers) + " members");
        std::shared_ptr<FileWrapper> wrapper;
        if (S_ISREG(info.st_mode)) {
            wrapper.reset(new FileWrapper(Kind::regularFile));
            wrapper->reference_ = std::make_unique<Reference>(Reference::of(path, false, info));
        } else if (S_ISLNK(info.st_mode)) {
            std::error_code ec;
            fs::path destination = fs::read_symlink(path, ec);
            if (ec) return readError(path, ec.value());
            wrapper = symbolicLink(std::move(destination));
        } else {
            // Only folders are held to the depth. With maxDepth 2 the top folder (0) and its
            // subfolders (1) are read and a folder at 2 is refused, while a file at 2 is accepted.
            if (depth >= limits.maxDepth) return tooLarge(path, "folders nested more than " + std::to_string(limits.maxDepth) + " deep");
            wrapper = directory();
            std::error_code ec;
            fs::directory_iterator entries(path, ec);
            if (ec) return readError(path, ec.value());
            for (const auto& entry : entries) {
                struct stat memberInfo {};
                // lstat, so that a link is recorded as a link: following it could bring in items
                // from elsewhere or go round in a circle.
                if (::lstat(entry.path().c_str(), &memberInfo) != 0) return readError(entry.path(), errno);
                if (!S_ISREG(memberInfo.st_mode) && !S_ISDIR(memberInfo.st_mode) && !S_ISLNK(memberInfo.st_mode)) {
                    logger().warning("Leaving out {}, which is neither a file, a folder nor a link", entry.path().string());
                    continue;
                }
                auto member = read(entry.path(), memberInfo, depth + 1);
                if (!member) return member.error();
                const std::string name = entry.path().filename().string();
                (*member)->preferredFilename_ = name;
                wrapper->members_.emplace(name, std::move(*member));
            }
        }
        // For the top item this is the name after links are resolved; readFromURL then puts the
        // name the caller used in its place.
        wrapper->preferredFilename_ = path.filename().string();
        return wrapper;
    }

    static Error tooLarge(const fs::path& path, const std::string& what) {
        return cocoaError(CocoaErrorCode::FileReadTooLarge,
                          "The file " + inQuotes(path.filename().string()) + " couldn't be opened because it holds " + what + ".");
    }
};

FileWrapper::FileWrapper(Kind kind) : kind_(kind) {}
FileWrapper::~FileWrapper() = default;

std::shared_ptr<FileWrapper> FileWrapper::regularFile(Bytes contents) {
    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::regularFile));
    wrapper->contents_ = std::make_shared<const Bytes>(std::move(contents));
    return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::regularFile(std::string_view text) {
    return regularFile(Bytes(text.begin(), text.end()));
}

// Follows links, and the reference does too when it is opened. Checking access now reports an
// unreadable file when it is added, not at the next save; the contents are not read yet.
Result<std::shared_ptr<FileWrapper>> FileWrapper::regularFileWithContentsOfURL(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return readError(path, errno);
    if (!S_ISREG(info.st_mode)) return readError(path, EISDIR);
    if (::access(path.c_str(), R_OK) != 0) return readError(path, errno);
    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::regularFile));
    wrapper->reference_ = std::make_unique<Reference>(Reference::of(path, true, info));
    wrapper->preferredFilename_ = path.filename().string();
    return wrapper;
}

// Invalid names and null members are the caller's mistake here and trip the assertion, whereas
// setFileWrapper answers a bad name with an error.
std::shared_ptr<FileWrapper> FileWrapper::directory(Members members) {
    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::directory));
    for (auto& [name, member] : members) {
        PLATFORM_ASSERT(isValidMemberName(name) && member);
        wrapper->members_.emplace(name, std::move(member));
    }
    return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::symbolicLink(fs::path destination) {
    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::symbolicLink));
    wrapper->destination_ = std::move(destination);
    return wrapper;
}

Result<std::shared_ptr<FileWrapper>> FileWrapper::readFromURL(const fs::path& path, const ReadLimits& limits) {
    // The item itself may be reached through links; its members never are.
    std::error_code ec;
    // References made from this path are canonical as well, which lets isInside compare them with
    // the linkable folder in writeTree.
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return readError(path, ec.value());
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return readError(path, errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        return cocoaError(CocoaErrorCode::FileReadCorruptFile,
                          "The file " + inQuotes(path.filename().string()) + " couldn't be opened because it is neither a file nor a folder.");
    }
    Reader reader{limits};
    auto wrapper = reader.read(resolved, info, 0);
    // A link "Song" leading to /x/Real is presented as "Song".
    if (wrapper) (*wrapper)->preferredFilename_ = path.filename().string();
    return wrapper;
}

// Without a slash, "." or ".." a name can't lead out of its folder. The length of 2 is given
// because a plain literal would end before the NUL that is searched for.
bool FileWrapper::isValidMemberName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Joins two strings that come from a document into a file name. The extension must be 1 to 10
// ASCII letters or digits: "wav" passes, "tar.gz" fails for its dot. The ranges are spelled out so
// that the locale has no say.
Result<std::string> FileWrapper::memberName(std::string_view identifier, std::string_view extension) {
    const bool extensionIsValid = !extension.empty() && extension.size() <= 10 &&
                                  std::all_of(extension.begin(), extension.end(), [](char c) {
                                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                                  });
    if (!UUID::fromString(identifier) || !extensionIsValid) {
        return cocoaError(CocoaErrorCode::FileReadCorruptFile,
                          "The document couldn't be opened because it names a member " +
                              inQuotes(std::string(identifier) + "." + std::string(extension)) + " that is not allowed.",
                          "The document is damaged or was not made by this application.");
    }
    // The identifier keeps its spelling, upper or lower case, so that it matches the name on disk.
    return std::string(identifier) + "." + std::string(extension);
}

// The size recorded when the reference was made, without asking the disk; 0 for folders and links.
std::uint64_t FileWrapper::regularFileSize() const {
    if (reference_) return std::uint64_t(reference_->size);
    return contents_ ? contents_->size() : 0;
}

// `maxSize` limits what is read from disk, and is checked before any memory is set aside for it.
// Bytes already in memory are returned whatever their number.
Result<FileWrapper::Bytes> FileWrapper::regularFileContents(std::size_t maxSize) const {
    PLATFORM_ASSERT(isRegularFile());
    if (!reference_) return *contents_;
    if (std::uint64_t(reference_->size) > maxSize) {
        return cocoaError(CocoaErrorCode::FileReadTooLarge,
                          "The file " + inQuotes(reference_->path.filename().string()) + " is too large to be read.");
    }
    auto fd = reference_->open();
    if (!fd) return fd.error();
    Bytes bytes(static_cast<std::size_t>(reference_->size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(*fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the file ended before its recorded size. It is kept apart from a failed
        // read by err = 0 and reported as a change on disk.
        if (n <= 0) {
            int err = n < 0 ? errno : 0;
            ::close(*fd);
            return err ? readError(reference_->path, err) : reference_->changedError();
        }
        done += std::size_t(n);
    }
    ::close(*fd);
    return bytes;
}

std::optional<fs::path> FileWrapper::referencedFile() const {
    if (!reference_) return std::nullopt;
    return reference_->path;
}

std::shared_ptr<FileWrapper> FileWrapper::fileWrapper(const std::string& name) const {
    auto found = members_.find(name);
    return found == members_.end() ? nullptr : found->second;
}

// The name is checked before anything changes, so an error leaves the folder as it was. A member
// already under that name is replaced.
Status FileWrapper::setFileWrapper(const std::string& name, std::shared_ptr<FileWrapper> wrapper) {
    PLATFORM_ASSERT(isDirectory() && wrapper);
    if (!isValidMemberName(name)) {
        return cocoaError(CocoaErrorCode::FileWriteInvalidFileName,
                          "The name " + inQuotes(name) + " can't be used for a member of a document.");
    }
    wrapper->preferredFilename_ = name;
    members_[name] = std::move(wrapper);
    return {};
}

// Answers null when there is no such member. The pointer is moved out first because erase destroys
// the entry.
std::shared_ptr<FileWrapper> FileWrapper::removeFileWrapper(const std::string& name) {
    PLATFORM_ASSERT(isDirectory());
    auto found = members_.find(name);
    if (found == members_.end()) return nullptr;
    auto wrapper = std::move(found->second);
    members_.erase(found);
    return wrapper;
}

// Writes straight to `path`, with no temporary item: nothing may be there yet, and a failure can
// leave a part behind.
Status FileWrapper::writeToURL(const fs::path& path, const WriteOptions& options) {
    // Whatever member or step failed, the error names the item being saved.
    if (auto status = writeTree(path, options, std::nullopt); !status) return saveError(path, status.error());
    return {};
}

Status FileWrapper::writeTree(const fs::path& path, const WriteOptions& options, std::optional<fs::path> replaced) {
    Writer writer;
    writer.root = path;
    writer.replaced = std::move(replaced);
    if (options.linkableContentsURL) {
        std::error_code ec;
        // Resolves links so that the folder is spelled like the canonical paths in the references.
        // A failure here only turns linking off; the files are then copied.
        writer.linkable = fs::weakly_canonical(*options.linkableContentsURL, ec);
        if (ec) writer.linkable.reset();
    }
    writer.progress = options.progress.get();
    // A total that is already set is kept: writeSafelyToURL sets one with two units more than the
    // tree has.
    if (writer.progress && writer.progress->totalUnitCount() == 0)
        writer.progress->setTotalUnitCount(static_cast<std::int64_t>(unitsOf(*this)));
    if (auto status = writer.write(*this, path); !status) return status;
    if (options.adoptWrittenFiles) adopt(path);
    return {};
}

Status FileWrapper::writeSafelyToURL(const fs::path& path, const WriteOptions& options) {
    auto destination = resolvedWriteDestination(fs::absolute(path));
    if (!destination) return saveError(path, destination.error());
    // Done before this save makes its own temporary item, so the space left by a process that died
    // is free again for the new one.
    removeAbandonedTemporaryItems(*destination);
    const fs::path temporary = temporaryItemPathBeside(*destination);
    Progress* progress = options.progress.get();
    // The two extra units are the exchange and the removal of the old item: a tree of 102 units
    // makes 104.
    if (progress) progress->setTotalUnitCount(static_cast<std::int64_t>(unitsOf(*this) + 2));
    WriteOptions firstStep = options;
    // The files still lie under the temporary name, which stops being theirs at the exchange;
    // adopting them now would leave references to the wrong paths.
    firstStep.adoptWrittenFiles = false;
    // Errors name the document, not the temporary item or one of its members.
    auto status = writeTree(temporary, firstStep, *destination);
    if (!status) status = saveError(path, status.error());
    Result<std::optional<fs::path>> oldItem = std::optional<fs::path>();
    if (status) {
        // Another writer waiting for the old item finds the new one locked too,
        // until what follows the exchange is done.
        auto held = ItemLock::acquire(*destination, itemLockPatience);
        // The old item is locked first, then the new one; if the first lock fails, its error is
        // passed on and the second is not tried. Both are held until the end of this block, so
        // through beforeReplacing, the exchange and afterReplacing.
        auto heldNew = held ? ItemLock::acquire(temporary, itemLockPatience) : Result<ItemLock>(held.error());
        if (!heldNew) {
            status = cocoaError(CocoaErrorCode::FileWriteUnknown,
                                "The file " + inQuotes(path.filename().string()) +
                                    " couldn't be saved because another application is saving it.",
                                "Try again in a moment.")
                         .causedBy(heldNew.error());
        } else if (options.beforeReplacing) {
            // Runs with both locks held, so a check of the old item made here still holds at the
            // exchange among writers that take the lock. An error cancels the save and is returned
            // as it is.
            status = options.beforeReplacing();
        }
        if (status) {
            oldItem = exchangeItem(*destination, temporary);
            if (!oldItem) status = saveError(path, oldItem.error());
            else if (options.afterReplacing) options.afterReplacing();
        }
    }
    if (!status) {
        std::error_code ec;
        fs::remove_all(temporary, ec);
        return status;
    }
    if (progress) progress->incrementCompletedUnitCount(1);
    // Empty when there was nothing at the destination or the old item is gone already.
    if (*oldItem) {
        // What is left of it now is a leftover like any other: a later save
        // clears it if this process dies first.
        std::error_code ec;
        fs::remove_all(**oldItem, ec);
        // Only logged, because the new item is already in place and the save has succeeded.
        if (ec) logger().warning("Could not remove the former {}: {}", (*oldItem)->string(), ec.message());
    }
    if (progress) progress->incrementCompletedUnitCount(1);
    // Last, now that the written files lie under their lasting names.
    if (options.adoptWrittenFiles) adopt(*destination);
    return {};
}

void FileWrapper::itemDidMove(const fs::path& from, const fs::path& to) {
    for (const auto& [name, member] : members_) member->itemDidMove(from, to);
    if (!reference_) return;
    if (reference_->path == from)
        reference_->path = to;
    else if (isInside(reference_->path, from))
        reference_->path = to / reference_->path.lexically_relative(from);
}

// Walks the tree and the disk side by side, so the tree must not have changed since it was written
// to `path`. Links are passed over, as they hold their destination themselves.
void FileWrapper::adopt(const fs::path& path) {
    if (isDirectory()) {
        for (const auto& [name, member] : members_) member->adopt(path / name);
        return;
    }
    if (!isRegularFile()) return;
    struct stat info {};
    // Keeps the old state when the file can't be found, so that bytes in memory are not lost for a
    // file that isn't there.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        logger().warning("The written file {} is gone; its wrapper keeps its former contents", path.string());
        return;
    }
    // The reference is in place before the bytes are let go. From here on the contents come from
    // disk, and a later save can link this file instead of writing it again.
    reference_ = std::make_unique<Reference>(Reference::of(path, false, info));
    contents_.reset();
}

}  // namespace Platform
