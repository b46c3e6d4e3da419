/*
 * Replaces cache files in whole: bytes go to a temporary file beside the destination, which is
 * flushed and then moved over it. writePrivateCacheFile runs all the steps; a caller that writes
 * the content itself uses the create and commit functions around its own writes, and keeps the
 * descriptor open until commit has returned.
 */
#include "ZOLTMusicInformationRetrieval/CacheFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/FileSystem.h"

namespace ZOLTMIR {

Platform::Result<PrivateTemporaryFile> createPrivateTemporaryFile(const std::filesystem::path& destination) {
    auto resolved = Platform::resolvedWriteDestination(destination);
    if (!resolved) return resolved.error();
    Platform::removeAbandonedTemporaryItems(*resolved);
    PrivateTemporaryFile file;
    file.destination = *resolved;
    file.path = Platform::temporaryItemPathBeside(*resolved);
    // O_EXCL makes the open fail if the path already exists, so an existing file or link there is
    // never written through.
    file.fd = ::open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file.fd < 0) return Platform::posixError(errno, "create " + file.path.string());
    // The umask may only take permissions away; make sure of the rest.
    ::fchmod(file.fd, 0600);
    return file;
}

Platform::Status commitPrivateTemporaryFile(const PrivateTemporaryFile& file) {
    // The flush comes before the rename, so that the destination's name does not come to stand for
    // data not yet written out.
    if (::fsync(file.fd) != 0) {
        // errno is saved first because unlink may overwrite it.
        const int err = errno;
        ::unlink(file.path.c_str());
        return Platform::posixError(err, "write " + file.path.string());
    }
    if (auto status = Platform::replaceItem(file.destination, file.path); !status) {
        ::unlink(file.path.c_str());
        return status;
    }
    // The rename gives the new file the old one's permissions; a cache stays private.
    ::chmod(file.destination.c_str(), 0600);
    return {};
}

Platform::Status writePrivateCacheFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    auto file = createPrivateTemporaryFile(path);
    if (!file) return file.error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: if 6 of 10 are taken, the next pass starts at
        // offset 6 with 4 left.
        const ssize_t n = ::write(file->fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(file->fd);
            ::unlink(file->path.c_str());
            return Platform::posixError(err, "write " + file->path.string());
        }
        done += static_cast<std::size_t>(n);
    }
    // Commit flushes through the descriptor, so the close must follow it. A failed commit has
    // already removed the temporary file.
    auto status = commitPrivateTemporaryFile(*file);
    ::close(file->fd);
    return status;
}

}  // namespace ZOLTMIR
