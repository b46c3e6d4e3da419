#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SampleSpill.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Assert.h"
#include "Platform/FileSystem.h"

namespace ZOLTMIR {

SampleSpill::SampleSpill() : _fd(Platform::openAnonymousTemporaryFile()) {}

SampleSpill::~SampleSpill() {
    if (_fd >= 0) ::close(_fd);
}

void SampleSpill::append(std::span<const float> values) {
    if (_fd >= 0 && !write(values)) moveIntoMemory();
    if (_fd < 0) _memory.insert(_memory.end(), values.begin(), values.end());
    _size += values.size();
}

bool SampleSpill::write(std::span<const float> values) {
    const auto* bytes = reinterpret_cast<const char*>(values.data());
    const std::size_t total = values.size_bytes();
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = ::pwrite(_fd, bytes + done, total - done, off_t(_size * sizeof(float) + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void SampleSpill::moveIntoMemory() {
    _memory.resize(_size);
    const int fd = _fd;
    if (!read(0, _memory)) std::fill(_memory.begin(), _memory.end(), 0.0f);
    _fd = -1;
    ::close(fd);
}

bool SampleSpill::read(std::size_t first, std::span<float> into) const {
    PLATFORM_ASSERT(first <= _size && into.size() <= _size - first);
    if (_fd < 0) {
        // An empty span may carry no pointer at all.
        if (!into.empty()) std::memcpy(into.data(), _memory.data() + first, into.size_bytes());
        return true;
    }
    auto* bytes = reinterpret_cast<char*>(into.data());
    const std::size_t total = into.size_bytes();
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = ::pread(_fd, bytes + done, total - done, off_t(first * sizeof(float) + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace ZOLTMIR
