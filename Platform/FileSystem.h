#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

// Files as the application keeps them: its folders, whole-file reads with a
// size limit, and writes that never leave a file half written. Every function
// may be called from any thread; two writers of the same file race as rename
// does (the last one wins, neither is torn).
namespace Platform {

// The application's folders, after the XDG base-directory rules (a relative
// value of the variable is ignored): $XDG_DATA_HOME/tesk (~/.local/share/tesk)
// holds what the user makes, $XDG_CONFIG_HOME/tesk settings, $XDG_CACHE_HOME/tesk
// what can be made again.
std::filesystem::path applicationSupportDirectory();
std::filesystem::path configurationDirectory();
std::filesystem::path cachesDirectory();

// Opens a file from outside the application for reading, as every reader of
// the user's files does: only a regular file is opened, and the open never
// waits (a pipe or a device given a song's or a setting's name would hold the
// caller until somebody wrote to it). A symbolic link is followed unless
// `followLinks` is false. The caller closes the descriptor, which reads as
// usual (blocking, which a regular file never does).
Result<int> openRegularFileForReading(const std::filesystem::path& path, bool followLinks = true);
// The error for a path that names a folder, a pipe, a socket or a device.
Error notARegularFileError(const std::filesystem::path& path);

// The whole file, or an error when it cannot be read, is not a regular file or
// is larger than `maxSize`.
Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path, std::size_t maxSize);

// Where a write to `path` lands: `path` itself, or the item its symbolic links
// lead to, so that replacing it keeps the links.
Result<std::filesystem::path> resolvedWriteDestination(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside the destination, flushes them to
// disk and renames the file into place: a reader, or a process that is killed,
// finds the old or the new contents, never a part. A symbolic link at `path` is
// kept and the file it leads to replaced; the new file keeps the old one's
// permissions. `beforeRename` (for tests) runs between the write and the
// rename; an error from it leaves the old file untouched.
Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           const std::function<Status()>& beforeRename = {});
Status writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                           const std::function<Status()>& beforeRename = {});

// As writeFileAtomically, but only where nothing (not even a link) is at
// `path` yet: false, with nothing written, when something is. Of two creators
// at once, one writes and the other answers false.
Result<bool> createFileAtomically(const std::filesystem::path& path, std::string_view text);

// Renames a file aside as "<name><suffix>" (or "<name><suffix>-2", ...), so
// that nothing overwrites it; answers the new path.
Result<std::filesystem::path> keepAside(const std::filesystem::path& path, std::string_view suffix);

// The building blocks of safe saving, for writers of whole folders.
//
// A new name for a temporary item beside `destination`. It is hidden and names
// this process, so that a later write can clear what a killed one left.
std::filesystem::path temporaryItemPathBeside(const std::filesystem::path& destination);
// Removes the temporary items beside `destination` whose writing process is
// gone. Failures are logged, never reported: they only cost space.
void removeAbandonedTemporaryItems(const std::filesystem::path& destination);
// Puts the item written completely at `replacement` (a file or a folder) at
// `destination` in one step, exchanging the two where an item is there, so
// that `destination` names the old item or the new one at every moment. The
// new item takes the old one's permissions and the folder's entries are
// flushed to disk. Answers where the old item now lies (under a temporary
// name beside, for the caller to remove), none when there was none or it is
// gone already. `destination` must be resolved (resolvedWriteDestination) and
// beside `replacement`.
Result<std::optional<std::filesystem::path>> exchangeItem(const std::filesystem::path& destination,
                                                          const std::filesystem::path& replacement);
// exchangeItem, then the old item removed.
Status replaceItem(const std::filesystem::path& destination, const std::filesystem::path& replacement);

// An exclusive lock (flock) on the item at a resolved path, taken by the writers
// that check an item and then replace it, so that another process's check and
// exchange cannot fall between the two. It is held on the item itself, not on
// its name: a holder that was waiting while the item was replaced takes the lock
// again on the new item. Released when destroyed; by the system when the
// process dies.
class ItemLock {
public:
    ItemLock() = default;
    ItemLock(ItemLock&& other) noexcept;
    ItemLock& operator=(ItemLock&& other) noexcept;
    ItemLock(const ItemLock&) = delete;
    ItemLock& operator=(const ItemLock&) = delete;
    ~ItemLock();

    // Locks the item at `path`, waiting up to `patience` for another holder; an
    // error when it is still held then. Where there is no item, or the file
    // system has no such locks, nothing is locked and the answer is no error.
    static Result<ItemLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds patience);

private:
    explicit ItemLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Flushes a file or folder to disk.
Status synchronize(const std::filesystem::path& path);

// A file without a name in the temporary folder, open for reading and writing by
// its descriptor (the caller closes it): it is gone when closed, also after a
// crash. -1 where none can be made.
int openAnonymousTemporaryFile();

// Reads or writes exactly `length` bytes at `offset` of an open file, repeating
// short transfers and interrupted calls; false at the end of the file or on an error.
bool readFullyAt(int fd, void* into, std::size_t length, std::int64_t offset);
bool writeFullyAt(int fd, const void* from, std::size_t length, std::int64_t offset);

}  // namespace Platform
