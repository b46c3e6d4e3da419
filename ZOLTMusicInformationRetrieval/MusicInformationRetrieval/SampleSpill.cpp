/*
 * Samples are appended to an unnamed temporary file and copied back by position, with a vector
 * taking over once the file cannot be used. A negative `_fd` marks the in-memory state, and
 * `_size` counts values in both states.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SampleSpill.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"
#include "Platform/FileSystem.h"

namespace ZOLTMIR {

SampleSpill::SampleSpill() : _fd(Platform::openAnonymousTemporaryFile()) {}

SampleSpill::~SampleSpill() {
    if (_fd >= 0) ::close(_fd);
}

void SampleSpill::append(std::span<const float> values) {
    // `_size` has not grown yet, so a partly written span lies past the valid data; after the
    // move, the whole span goes into memory instead.
    if (_fd >= 0 && !write(values)) moveIntoMemory();
    if (_fd < 0 && !_lost) _memory.insert(_memory.end(), values.begin(), values.end());
    _size += values.size();
}

bool SampleSpill::write(std::span<const float> values) {
    return Platform::writeFullyAt(_fd, values.data(), values.size_bytes(), std::int64_t(_size * sizeof(float)));
}

void SampleSpill::moveIntoMemory() {
    _memory.resize(_size);
    const int fd = _fd;
    // `_fd` must still be set here, since `read` picks the file by it.
    if (!read(0, _memory)) {
        _lost = true;
        _memory = {};
    }
    _fd = -1;
    ::close(fd);
}

bool SampleSpill::read(std::size_t first, std::span<float> into) const {
    PLATFORM_ASSERT(first <= _size && into.size() <= _size - first);
    if (_lost) return false;
    if (_fd < 0) {
        // An empty span may carry no pointer at all.
        if (!into.empty()) std::memcpy(into.data(), _memory.data() + first, into.size_bytes());
        return true;
    }
    return Platform::readFullyAt(_fd, into.data(), into.size_bytes(), std::int64_t(first * sizeof(float)));
}

}  // namespace ZOLTMIR
