/*
 * Cuts one pass over an audio file into blocks, decoding it in chunks and keeping the frames in
 * one cache vector per channel while later blocks may need them. Each next() drops the frames
 * before its block, has fill() append what is missing, and copies the block into the buffer it
 * hands out. The steps share one invariant: index _cacheOffset of the cache vectors holds file
 * frame _cacheStart. After a failed read nothing more is read, but blocks already cached whole
 * still go out. Two free functions turn a buffer into vectors, per channel or summed.
 */
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/AudioFileBlockReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

// Frames read from the file at a time while the blocks advance.
constexpr std::uint32_t kChunkFrames = 16384;

}  // namespace

AudioFileBlockReader::AudioFileBlockReader(std::shared_ptr<ZOLTAudio::AudioFile> audioFile, std::int64_t blockSize,
                                           std::int64_t skipLength)
    : _skipLength(skipLength), _blockSize(blockSize), _audioFile(std::move(audioFile)) {
    PLATFORM_ASSERT(_audioFile != nullptr);
}

std::int64_t AudioFileBlockReader::sampleRate() const {
    return static_cast<std::int64_t>(_audioFile->processingFormat().sampleRate());
}

const ZOLTAudio::AudioFormat& AudioFileBlockReader::audioFormat() const { return _audioFile->processingFormat(); }

AudioFileBlockReader::Iterator AudioFileBlockReader::makeIterator() const { return Iterator(*this); }

AudioFileBlockReader::Iterator::Iterator(const AudioFileBlockReader& reader)
    : _audioFile(reader._audioFile), _blockSize(reader._blockSize), _skipLength(reader._skipLength) {
    // The upper limit protects the conversion to 32 bits below, which would otherwise drop the
    // high bits of the size.
    if (_blockSize < 1 || _blockSize > std::numeric_limits<std::uint32_t>::max()) {
        PLATFORM_FATAL("block size outside 1 ... 4294967295 frames");
    }
    // A hop of 0 would deliver the first block for ever.
    PLATFORM_ASSERT(_skipLength >= 1);
    const auto& format = _audioFile->processingFormat();
    _buffer = ZOLTAudio::AudioPCMBuffer::create(format, static_cast<std::uint32_t>(_blockSize));
    if (!_buffer) PLATFORM_FATAL("cannot make a buffer for a block");
    _chunk = ZOLTAudio::AudioPCMBuffer::create(format, kChunkFrames);
    if (!_chunk) PLATFORM_FATAL("cannot make a buffer for reading");
    // Channel 0 stands for them all when the cached length is measured, so the format must have at
    // least one channel.
    _cache.resize(format.channelCount());
}

// Reads on until the cache reaches `end` or the file ends. False after a read error,
// which is printed once; the frames read before it stay in the cache.
bool AudioFileBlockReader::Iterator::fill(std::int64_t end) {
    if (_failed) return false;
    const std::uint32_t channels = _audioFile->processingFormat().channelCount();
    // The file frame just past the cached ones. With _cacheStart 4096, 16384 samples held and an
    // offset of 4096, that is 4096 + 16384 - 4096 = 16384.
    std::int64_t cacheEnd = _cacheStart + static_cast<std::int64_t>(_cache[0].size()) - _cacheOffset;
    while (cacheEnd < end) {
        // Set before each read because the file object is shared and its position may have been
        // moved elsewhere since the last one.
        _audioFile->setFramePosition(cacheEnd);
        const Platform::Status status = _audioFile->readIntoBuffer(*_chunk);
        const std::uint32_t got = _chunk->frameLength();
        // Appended before the status is looked at, so that frames delivered along with an error
        // are kept. Channels grow by the same count and stay aligned.
        for (std::uint32_t c = 0; c < channels; ++c) {
            const float* samples = _chunk->channelData(c);
            _cache[c].insert(_cache[c].end(), samples, samples + got);
        }
        cacheEnd += got;
        if (!status) {
            std::printf("Encountered an error while reading the file. %s\n",
                        status.error().localizedDescription.c_str());
            std::fflush(stdout);
            _failed = true;
            return false;
        }
        // The file gave out before its stated length. Without this the loop would never end;
        // next() then delivers a shorter block.
        if (got == 0) break;
    }
    return true;
}

std::shared_ptr<ZOLTAudio::AudioPCMBuffer> AudioFileBlockReader::Iterator::next() {
    const std::int64_t length = _audioFile->length();
    if (_position >= length) return nullptr;

    // Forget the frames before this block; start afresh when it lies past them.
    std::int64_t cached = static_cast<std::int64_t>(_cache[0].size()) - _cacheOffset;
    // Also true on the first call, when the cache is empty. With a hop beyond the cached frames,
    // fill() starts reading at the new block and the gap is not decoded.
    if (_position >= _cacheStart + cached) {
        for (auto& channel : _cache) channel.clear();
        _cacheStart = _position;
        _cacheOffset = 0;
    } else if (_position > _cacheStart) {
        // Offset and start move by the same amount, which keeps the invariant. Erasing shifts the
        // remaining samples, so it waits until a block's length has been passed: with blocks of
        // 65536 and a hop of 4096, once in 16 hops.
        _cacheOffset += _position - _cacheStart;
        _cacheStart = _position;
        if (_cacheOffset >= _blockSize) {
            for (auto& channel : _cache) channel.erase(channel.begin(), channel.begin() + _cacheOffset);
            _cacheOffset = 0;
        }
    }

    // Blocks near the end shrink: 10 frames with blocks of 4 and a hop of 3 give starts 0, 3, 6
    // and 9 with lengths 4, 4, 4 and 1.
    const std::int64_t wanted = std::min(_blockSize, length - _position);
    const bool complete = fill(_position + wanted);
    cached = static_cast<std::int64_t>(_cache[0].size()) - _cacheOffset;
    // After a read error, the blocks that lie wholly before it are still delivered.
    if (!complete && cached < wanted) return nullptr;
    const auto frames = static_cast<std::uint32_t>(std::min(wanted, cached));
    copyCached(*_buffer, frames);
    _position += _skipLength;
    if (frames == 0) return nullptr;
    return _buffer;
}

void AudioFileBlockReader::Iterator::copyCached(ZOLTAudio::AudioPCMBuffer& into, std::uint32_t frames) const {
    for (std::uint32_t c = 0; c < _audioFile->processingFormat().channelCount(); ++c) {
        // The caller keeps `frames` within both the cached samples past the offset and the
        // capacity of `into`; nothing is checked here.
        std::memcpy(into.channelData(c), _cache[c].data() + _cacheOffset, frames * sizeof(float));
    }
    into.setFrameLength(frames);
}

std::shared_ptr<ZOLTAudio::AudioPCMBuffer> AudioFileBlockReader::Iterator::framesBeforeFailure() const {
    // _failed is set as soon as a read fails, while next() may still have cached blocks to
    // deliver. Ask only once next() has returned null, or the frames belong to a block already
    // handed out.
    if (!_failed) return nullptr;
    const std::int64_t cached = static_cast<std::int64_t>(_cache[0].size()) - _cacheOffset;
    const auto frames = static_cast<std::uint32_t>(std::clamp<std::int64_t>(cached, 0, _blockSize));
    // The capacity is at least 1 even when no frame was read; the frame length set by copyCached()
    // is then 0.
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(_audioFile->processingFormat(), std::max<std::uint32_t>(frames, 1));
    if (!buffer) return nullptr;
    copyCached(*buffer, frames);
    return buffer;
}

std::vector<Vector<float>> channelVectors(const ZOLTAudio::AudioPCMBuffer& buffer,
                                          const ZOLTAudio::AudioFormat& format) {
    const std::uint32_t channels = format.channelCount();
    // The format may have fewer channels than the buffer, in which case the first ones are taken.
    PLATFORM_ASSERT(channels <= buffer.format().channelCount());
    std::vector<Vector<float>> result;
    result.reserve(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        result.emplace_back(buffer.channelData(c), static_cast<std::ptrdiff_t>(buffer.frameLength()));
    }
    return result;
}

Vector<float> monoVector(const ZOLTAudio::AudioPCMBuffer& buffer, const ZOLTAudio::AudioFormat& format) {
    const std::uint32_t channels = format.channelCount();
    if (channels == 0) {
        PLATFORM_FATAL("Invalid invocation of monoVector(from:with:). No channels were retrieved from the buffer.");
    }
    PLATFORM_ASSERT(channels <= buffer.format().channelCount());
    // Channel 0, then each further channel added in turn: the sums of the channel
    // vectors, without copying every channel first (this runs once per block).
    Vector<float> sum(buffer.channelData(0), static_cast<std::ptrdiff_t>(buffer.frameLength()));
    const auto n = static_cast<vDSP_Length>(buffer.frameLength());
    sum.withUnsafeMutableBufferPointer([&](std::span<float> total) {
        for (std::uint32_t c = 1; c < channels; ++c) {
            // Adds in place, with `total` as both input and output. Nothing is scaled, so samples
            // of 0.75 and 0.5 give 1.25, beyond full scale.
            vDSP_vadd(total.data(), 1, buffer.channelData(c), 1, total.data(), 1, n);
        }
    });
    return sum;
}

}  // namespace ZOLTMIR
