/*
 * Reads whole files and replaces them through POSIX calls, reporting failures as errors that name
 * a path. A replacement is written to a temporary sibling, synced and closed, and only then
 * renamed over the target; a failure after the sibling is opened removes it. A file can also be
 * moved to a free name beside it.
 */
#include "TeskRemoteControl/Core/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace TeskRemoteControl::FileIO {

namespace fs = std::filesystem;

Platform::Result<std::string> readFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Platform::posixError(errno, "reading " + path.string());
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return Platform::posixError(err, "reading " + path.string());
        }
        // Zero means end of file, so an empty file gives an empty string, not an error.
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

Platform::Status writeFileAtomically(const fs::path& path, std::string_view text,
                                     const std::function<Platform::Status()>& beforeRename) {
    fs::path temporary = path;
    // Staying in the target's folder lets the rename replace the target in one step. The process
    // id keeps two processes writing the same path from sharing a temporary.
    temporary += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Platform::posixError(errno, "writing " + temporary.string());
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return Platform::posixError(err, "writing " + temporary.string());
        }
        // write may take fewer bytes than asked, so the next pass carries on from here.
        written += std::size_t(n);
    }
    // Closed whether or not the sync worked, so a failed sync leaks no descriptor.
    int err = ::fsync(fd) != 0 ? errno : 0;
    // A sync error wins; close's own error counts only when the sync worked.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return Platform::posixError(err, "writing " + temporary.string());
    }
    if (beforeRename) {
        if (auto status = beforeRename(); !status.ok()) {
            ::unlink(temporary.c_str());
            return status;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return Platform::posixError(err, "replacing " + path.string());
    }
    return {};
}

Platform::Result<fs::path> keepAside(const fs::path& path) {
    fs::path aside = path;
    aside += ".unreadable";
    // Earlier copies are kept: with .unreadable and .unreadable-2 taken, the new name ends in
    // .unreadable-3.
    for (int n = 2; fs::exists(aside); ++n) {
        aside = path;
        aside += ".unreadable-" + std::to_string(n);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) return Platform::posixError(errno, "renaming " + path.string());
    return aside;
}

}  // namespace TeskRemoteControl::FileIO
