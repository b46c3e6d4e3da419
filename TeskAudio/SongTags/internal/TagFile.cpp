/*
 * Opens a regular file and holds its descriptor, which one object owns at a time and closes on
 * destruction. Reads name their own offset through pread, so they share no file position and can
 * come in any order. The allocating read first checks its range against the current size, then
 * hands its buffer to the filling read, which loops until the buffer is full or fails.
 */
#include "TeskAudio/SongTags/internal/TagFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "TeskAudio/SongTags/SongTags.h"

namespace TeskAudio::internal {

Platform::Result<TagFile> TagFile::open(const std::filesystem::path& path, int flags) {
    // Without O_NONBLOCK, opening a pipe for reading would wait for a writer before fstat could
    // reject it.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0700);
    if (fd < 0) {
        return songTagsError(SongTagsErrorCode::openFailed, "“" + path.filename().string() + "” could not be opened.")
            .causedBy(Platform::posixError(errno, "open"));
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int status = regular ? ::fcntl(fd, F_GETFL) : -1;
    // O_NONBLOCK served only the open, so it is cleared again.
    if (!regular || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return songTagsError(SongTagsErrorCode::openFailed,
                             "“" + path.filename().string() + "” could not be opened: it is not a regular file.");
    }
    TagFile file;
    file.fd_ = fd;
    file.flags_ = flags;
    return file;
}

TagFile::~TagFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Leaving -1 in the source keeps its destructor from closing the descriptor that moved here.
TagFile::TagFile(TagFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), flags_(other.flags_) {}

TagFile& TagFile::operator=(TagFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        flags_ = other.flags_;
    }
    return *this;
}

Platform::Result<std::uint64_t> TagFile::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return songTagsError(SongTagsErrorCode::readFailed, "The file's size could not be read.").causedBy(Platform::posixError(errno, "fstat"));
    }
    return std::uint64_t(info.st_size);
}

Platform::Status TagFile::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
        // A signal before any byte arrived is no failure: the same range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return songTagsError(SongTagsErrorCode::readFailed, "The file could not be read.").causedBy(Platform::posixError(errno, "pread"));
        if (n == 0) return songTagsError(SongTagsErrorCode::readFailed, "The file ends before the tag does.");
        done += std::size_t(n);
    }
    return {};
}

Platform::Result<std::vector<std::uint8_t>> TagFile::read(std::uint64_t offset, std::uint64_t length) const {
    auto fileSize = size();
    if (!fileSize) return fileSize.error();
    // Subtracting avoids the wrap that offset + length could have: in a 100-byte file, offset 90
    // leaves 10, so length 20 is refused.
    if (offset > *fileSize || length > *fileSize - offset) {
        return songTagsError(SongTagsErrorCode::malformed, "A tag reaches past the end of the file.");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (auto status = read(offset, bytes); !status) return status.error();
    return bytes;
}

}  // namespace TeskAudio::internal
