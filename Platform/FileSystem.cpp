/*
 * Reads files whole, puts new files and folders in place of old ones, and locks and flushes them.
 * An atomic write resolves symbolic links, clears what dead processes left, fills and flushes a
 * temporary file in the destination's own folder, and then has exchangeItem put it in place and
 * flush the folder. Temporary names carry the writer's process id, which lets a later save tell
 * leftovers from work in progress. Where a failed system call is followed by clean-up, errno is
 * saved first, since the clean-up could change it.
 */
#include "Platform/FileSystem.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "Platform/Log.h"
#include "Platform/UUID.h"

namespace Platform {

namespace fs = std::filesystem;

namespace {

const Logger& logger() {
    static const Logger log("com.quorvane.Platform", "FileSystem");
    return log;
}

// The variable's value is used as it is, while the fallback goes under HOME: XDG_DATA_HOME=/data
// gives /data, and without it HOME=/home/u gives /home/u/.local/share. With neither, the path is
// relative to the working directory.
fs::path homeSubfolder(const char* variable, const char* fallback) {
    // Relative values are to be ignored, as the base-directory rules say.
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute()) return fs::path(value);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / fallback;
}

constexpr const char* temporaryMarker = ".tmp-";

// For notes.txt this gives ".notes.txt.tmp-". temporaryItemPathBeside appends the process id and
// removeAbandonedTemporaryItems parses it back, so both depend on this form.
std::string temporaryPrefix(const fs::path& destination) {
    return "." + destination.filename().string() + temporaryMarker;
}

// Looks at the item itself, so a link to a folder is not a folder here; a path that cannot be
// examined answers false too.
bool isDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// For clean-up that must not change the outcome of the work before it: a failure is logged, not
// returned. Folders go with their contents, and a missing path is no error.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) logger().warning("Could not remove {}: {}", path.string(), ec.message());
}

}  // namespace

fs::path applicationSupportDirectory() { return homeSubfolder("XDG_DATA_HOME", ".local/share") / "tesk"; }
fs::path configurationDirectory() { return homeSubfolder("XDG_CONFIG_HOME", ".config") / "tesk"; }
fs::path cachesDirectory() { return homeSubfolder("XDG_CACHE_HOME", ".cache") / "tesk"; }

Error notARegularFileError(const fs::path& path) {
    return cocoaError(CocoaErrorCode::FileReadUnknown,
                      "The file “" + path.filename().string() +
                          "” couldn't be opened because it is not a regular file (a folder, a pipe or a device).")
        .causedBy(posixError(EINVAL, "open " + path.string()));
}

// The caller owns the returned descriptor and must close it. With followLinks false, a link as the
// last component makes the open fail; links among the folders above it are still followed.
Result<int> openRegularFileForReading(const fs::path& path, bool followLinks) {
    // Without O_NONBLOCK, opening a pipe waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return posixError(errno, "open " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return posixError(err, "stat " + path.string());
    }
    // The descriptor's own file decides, not a check of the name before.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return notARegularFileError(path);
    }
    // O_NONBLOCK was needed only for the open, so it is taken off again and callers get an
    // ordinary blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return posixError(err, "open " + path.string());
    }
    return fd;
}

// The size found by fstat fixes how much is read, so bytes appended afterwards are not picked up.
// A file of exactly maxSize bytes is accepted; a larger one gives EFBIG before any buffer is
// allocated.
Result<std::vector<std::uint8_t>> readWholeFile(const fs::path& path, std::size_t maxSize) {
    auto opened = openRegularFileForReading(path);
    if (!opened) return opened.error();
    const int fd = *opened;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int err = errno;
        ::close(fd);
        return posixError(err, "stat " + path.string());
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        ::close(fd);
        return posixError(EFBIG, "read " + path.string());
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return posixError(err, "read " + path.string());
        }
        if (n == 0) break;  // the file shrank while we read it
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the tail that no read filled: 100 bytes allocated and 60 read leaves 60.
    bytes.resize(done);
    return bytes;
}

// Follows links by hand, so that a save replaces the file a link leads to and the link itself
// stays. The destination need not exist: a link to a missing file answers that file's path.
Result<fs::path> resolvedWriteDestination(const fs::path& path) {
    fs::path current = path;
    // The bound turns a circle of links, such as a to b and b to a, into ELOOP instead of an
    // endless loop.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            return posixError(errno, "stat " + current.string());
        }
        if (!S_ISLNK(info.st_mode)) return current;
        std::error_code ec;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) return posixError(ec.value(), "read link " + current.string());
        // A relative target counts from the link's own folder: /a/link pointing to ../b/f becomes
        // /b/f.
        current = (target.is_absolute() ? target : current.parent_path() / target).lexically_normal();
    }
    return posixError(ELOOP, "resolve " + path.string());
}

namespace {

// The bytes in a new temporary file beside `destination`, flushed to disk.
Result<fs::path> writeTemporaryFileBeside(const fs::path& destination, std::span<const std::uint8_t> bytes) {
    // Sharing the destination's folder keeps the later rename within one file system, which rename
    // requires.
    const fs::path temporary = temporaryItemPathBeside(destination);
    // O_EXCL makes the open fail if the name is taken, so no existing file is written into.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return posixError(errno, "create " + temporary.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return posixError(err, "write " + temporary.string());
        }
        done += static_cast<std::size_t>(n);
    }
    // Closed whether or not the sync worked, so a failed sync leaks no descriptor.
    int err = ::fsync(fd) == 0 ? 0 : errno;
    // The first error is the one kept. The result of close matters too, because some file systems
    // report a failed write only there.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return posixError(err, "write " + temporary.string());
    }
    return temporary;
}

}  // namespace

// beforeRename runs when the new bytes are on disk and the destination is still untouched, so it
// is the last point to call the save off: its error removes the temporary file and is returned. An
// empty function is skipped.
Status writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                           const std::function<Status()>& beforeRename) {
    auto destination = resolvedWriteDestination(path);
    if (!destination) return destination.error();
    // Uses the resolved path because temporary items lie beside the file a link leads to, not
    // beside the link.
    removeAbandonedTemporaryItems(*destination);
    auto temporary = writeTemporaryFileBeside(*destination, bytes);
    if (!temporary) return temporary.error();
    if (beforeRename) {
        if (auto status = beforeRename(); !status) {
            ::unlink(temporary->c_str());
            return status;
        }
    }
    if (auto status = replaceItem(*destination, *temporary); !status) {
        ::unlink(temporary->c_str());
        return status;
    }
    return {};
}

// Answers true when it created the file and false when the name was already taken. No links are
// resolved, so even a link that leads nowhere counts as taken.
Result<bool> createFileAtomically(const fs::path& path, std::string_view text) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return false;
    if (errno != ENOENT) return posixError(errno, "stat " + path.string());
    removeAbandonedTemporaryItems(path);
    auto temporary = writeTemporaryFileBeside(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!temporary) return temporary.error();
    // Put in place only where the name is still free: whatever came there since
    // the look, a link among them, stays.
    int err = ::renameat2(AT_FDCWD, temporary->c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    // These two codes mean that the kernel or the file system lacks the flagged rename; other
    // errors are final and skip the fallbacks.
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the flag still refuses a hard link over a name
        // that is taken; one without hard links is left a look and a rename.
        err = ::link(temporary->c_str(), path.c_str()) == 0 ? 0 : errno;
        if (err == EPERM || err == EOPNOTSUPP) {
            struct stat now {};
            // A name found taken here is turned into EEXIST, so this fallback also ends in the
            // answer false and not in an error.
            err = ::lstat(path.c_str(), &now) == 0 ? EEXIST
                  : ::rename(temporary->c_str(), path.c_str()) == 0 ? 0
                                                                     : errno;
        }
    }
    ::unlink(temporary->c_str());  // gone already where it was renamed
    if (err == EEXIST) return false;
    if (err != 0) return posixError(err, "create " + path.string());
    // The file is in place by now, so a failed flush of the folder is only logged and the answer
    // stays true.
    if (auto synced = synchronize(path.parent_path().empty() ? fs::path(".") : path.parent_path()); !synced)
        logger().warning("Could not flush {}: {}", path.parent_path().string(), synced.error().debugDescription());
    return true;
}

Status writeFileAtomically(const fs::path& path, std::string_view text, const std::function<Status()>& beforeRename) {
    return writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               beforeRename);
}

// Renames the item to a free name beside it and answers that name. With the suffix ".bad",
// notes.txt becomes notes.txt.bad, or notes.txt.bad-2 and then -3 where those are taken;
// symlink_status makes a broken link count as taken.
Result<fs::path> keepAside(const fs::path& path, std::string_view suffix) {
    fs::path aside = path;
    aside += suffix;
    for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n) {
        aside = path;
        aside += std::string(suffix) + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) return posixError(errno, "rename " + path.string());
    return aside;
}

// Only composes a name and creates nothing. Process 4211 gets ".notes.txt.tmp-4211-" and eight
// characters of a UUID, which keep several items of one process apart.
fs::path temporaryItemPathBeside(const fs::path& destination) {
    return destination.parent_path() /
           (temporaryPrefix(destination) + std::to_string(::getpid()) + "-" + UUID().uuidString().substr(0, 8));
}

// Best effort: a folder that cannot be listed is left alone, and the caller is told nothing. Items
// for other destinations do not match the prefix and stay.
void removeAbandonedTemporaryItems(const fs::path& destination) {
    const std::string prefix = temporaryPrefix(destination);
    fs::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const char* digits = name.data() + prefix.size();
        const char* end = name.data() + name.size();
        pid_t pid = 0;
        auto [next, parsed] = std::from_chars(digits, end, pid);
        // The end is tested before *next is read, since a name may stop right after the digits.
        // Ids of zero or below must not reach kill, where they address groups of processes. This
        // process's own id is skipped because another of its saves may be using the item.
        if (parsed != std::errc() || next == end || *next != '-' || pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 delivers nothing and only tests whether the process exists. EPERM would mean
        // that it runs under another user, so ESRCH alone counts as gone.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer may still be at work
        logger().info("Removing {}, left by an interrupted save", entry.path().string());
        removeQuietly(entry.path());
    }
}

// Puts the replacement at the destination and answers where the old item lies now, leaving its
// removal to the caller. The answer is empty when there was no old item or a plain rename
// overwrote it. A destination that is a link is itself replaced, so callers who want its target
// resolve it first.
Result<std::optional<fs::path>> exchangeItem(const fs::path& destination, const fs::path& replacement) {
    struct stat old {};
    bool exists = ::lstat(destination.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return posixError(errno, "stat " + destination.string());
    // Done before the exchange, so the new item never appears under the destination's name with
    // other permissions unless this call fails, which is only logged.
    if (exists && ::chmod(replacement.c_str(), old.st_mode & 07777) != 0)
        logger().warning("Could not give {} the permissions of {}", replacement.string(), destination.string());

    std::optional<fs::path> oldItem;
    if (!exists) {
        if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            // Another writer put the item in place since the look: replace that one.
            if (errno == EEXIST) return exchangeItem(destination, replacement);
            if (errno != EINVAL && errno != ENOSYS) return posixError(errno, "rename " + replacement.string());
            if (::rename(replacement.c_str(), destination.c_str()) != 0)
                return posixError(errno, "rename " + replacement.string());
        }
    } else if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
        // After the swap the replacement's path names the old item.
        oldItem = replacement;
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return posixError(errno, "exchange " + replacement.string());
    } else if (!S_ISDIR(old.st_mode) && !isDirectory(replacement)) {
        // A file system without exchange still renames a file over another in one step.
        if (::rename(replacement.c_str(), destination.c_str()) != 0)
            return posixError(errno, "rename " + replacement.string());
    } else {
        // A folder cannot be renamed over another: move the old one aside first.
        // Between the two renames the destination is missing; the old item keeps
        // a temporary name until the new one is in place.
        logger().warning("{} cannot exchange items; replacing {} in two steps", destination.parent_path().string(),
                         destination.filename().string());
        const fs::path aside = temporaryItemPathBeside(destination);
        if (::rename(destination.c_str(), aside.c_str()) != 0) return posixError(errno, "rename " + destination.string());
        if (::rename(replacement.c_str(), destination.c_str()) != 0) {
            // The error of the failed rename is kept while the old item is moved back, so the
            // caller learns why the replacement failed.
            int err = errno;
            ::rename(aside.c_str(), destination.c_str());
            return posixError(err, "rename " + replacement.string());
        }
        oldItem = aside;
    }
    fs::path folder = destination.parent_path();
    // A rename changes the folder's entries, so the folder needs its own flush for the change to
    // outlast a power loss. An empty parent means the working directory, which open needs spelled
    // as a dot.
    if (auto status = synchronize(folder.empty() ? fs::path(".") : folder); !status) return status.error();
    return oldItem;
}

// The old item is deleted only once exchangeItem has succeeded; if the deletion fails, the
// replacement still counts as done.
Status replaceItem(const fs::path& destination, const fs::path& replacement) {
    auto oldItem = exchangeItem(destination, replacement);
    if (!oldItem) return oldItem.error();
    if (*oldItem) removeQuietly(**oldItem);
    return {};
}

// The source is left with -1, so the descriptor has one owner and is closed once.
ItemLock::ItemLock(ItemLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// A lock already held here is released before the other is taken over; the self check keeps a lock
// assigned to itself from being closed.
ItemLock& ItemLock::operator=(ItemLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Closing the descriptor releases its lock; an empty ItemLock holds -1 and has nothing to close.
ItemLock::~ItemLock() {
    if (fd_ >= 0) ::close(fd_);
}

// Takes an exclusive advisory lock, which holds back only those who also use flock. Success may
// carry an empty ItemLock, when the item is missing, cannot be opened or cannot be locked on its
// file system. A lock held elsewhere is retried every 5 ms until patience runs out; with a
// patience of zero it gives EWOULDBLOCK at once.
Result<ItemLock> ItemLock::acquire(const fs::path& path, std::chrono::milliseconds patience) {
    // The steady clock keeps the deadline right when the system time is changed.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            // Nothing there, or nothing this process may open: the exchange
            // itself then says what is wrong, if anything.
            if (errno != ENOENT) logger().info("No lock on {}: {}", path.string(), std::strerror(errno));
            return ItemLock();
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK) {
                // A file system without these locks (some network shares): the
                // writer's own check right before the exchange is all there is.
                logger().info("No lock on {}: {}", path.string(), std::strerror(err));
                return ItemLock();
            }
            if (std::chrono::steady_clock::now() >= giveUp)
                return posixError(EWOULDBLOCK, "lock " + path.string());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // The item may have been replaced while this waited: the lock is only
        // worth something on what the path names now.
        struct stat locked {}, now {};
        // Device and inode together identify a file. If the holder put a new item in place
        // meanwhile, the descriptor may be on inode 10 while the path names inode 11; that lock is
        // dropped and the loop opens the path again.
        if (::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &now) == 0 && locked.st_dev == now.st_dev &&
            locked.st_ino == now.st_ino)
            return ItemLock(fd);
        ::close(fd);
    }
}

// Serves files and folders alike, as a read-only descriptor is enough for fsync. A link as the
// last component is refused, not followed.
Status synchronize(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return posixError(errno, "open " + path.string());
    // File systems that keep nothing to flush answer EINVAL.
    int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    if (err != 0) return posixError(err, "flush " + path.string());
    return {};
}

// The caller owns the descriptor, or gets -1 on failure. With no name left in the folder, the
// space is freed when the last descriptor closes, even if the process crashes.
int openAnonymousTemporaryFile() {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    if (error) return -1;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without anonymous files: a named one, gone from its folder at once.
    std::string name = (folder / "tesk-samples-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    // mkostemp has written the real name over the X characters, so this removes the file just
    // made; the open descriptor keeps working.
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

namespace {
// Continues after short transfers by passing the count done so far: if the first of 100 bytes'
// calls moves 60, the next gets 60 and handles the other 40. A result of zero answers false, since
// repeating it might never end. A length of zero is true without a call.
template <class Transfer>
bool transferFully(std::size_t length, Transfer transfer) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}
}  // namespace

// False covers an error as well as a file that ends too early, and the buffer may then be partly
// filled. pread leaves the descriptor's own position alone.
bool readFullyAt(int fd, void* into, std::size_t length, std::int64_t offset) {
    auto* bytes = static_cast<char*>(into);
    return transferFully(length, [&](std::size_t done) {
        return ::pread(fd, bytes + done, length - done, off_t(offset) + off_t(done));
    });
}

// After false, part of the range may already have been written. Nothing is flushed here.
bool writeFullyAt(int fd, const void* from, std::size_t length, std::int64_t offset) {
    const auto* bytes = static_cast<const char*>(from);
    return transferFully(length, [&](std::size_t done) {
        return ::pwrite(fd, bytes + done, length - done, off_t(offset) + off_t(done));
    });
}

}  // namespace Platform
