/*
 * Reads and replaces whole files through POSIX descriptors, turning a failed call into an error
 * built from its errno. The reader checks type and size on the open descriptor before it
 * allocates, then loops over short reads. The writer fills a uniquely named sibling file and moves
 * it into place as its last step, so an earlier failure leaves the target as it was.
 */
#include "Platform/internal/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/UUID.h"

namespace Platform::internal {

Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path, std::size_t maxSize) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "open " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, so the value is kept first, as in the failure paths below.
        int err = errno;
        ::close(fd);
        return posixError(err, "stat " + path.string());
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return posixError(EISDIR, "read " + path.string());
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        ::close(fd);
        return posixError(EFBIG, "read " + path.string());
    }
    // The size is fixed here: bytes appended later are not read, and an empty file skips the loop.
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
    bytes.resize(done);
    return bytes;
}

Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + UUID().uuidString();
    // O_EXCL makes the create fail rather than write into an existing file.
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
    int err = ::fsync(fd) == 0 ? 0 : errno;
    // The first failure wins: a close error counts only when fsync succeeded.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return posixError(err, "write " + temporary.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return posixError(err, "rename " + temporary.string());
    }
    return {};
}

}  // namespace Platform::internal
