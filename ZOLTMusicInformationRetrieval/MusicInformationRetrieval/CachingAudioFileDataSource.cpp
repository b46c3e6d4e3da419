/*
 * Adapts audio sources by caching, resampling or loading them whole. The cache holds two
 * neighbouring blocks in a ring and answers a read by flushing if it must, loading at most one
 * block and copying from the two in order. The converter leaves positions and conversion to a
 * ResampledAudioStream that pulls its input through a callback, with further input sources feeding
 * chunks ahead. The in-memory source has no frames to give until prepare() has succeeded, and
 * takes over new contents only at the end of a complete load.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"

#include <algorithm>

#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ChunksAhead.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ResampledAudioStream.h"

namespace ZOLTMIR {

// MARK: - CachingAudioBufferDataSource

CachingAudioBufferDataSource::CachingAudioBufferDataSource(std::shared_ptr<AudioBufferDataSource> dataSource,
                                                           std::int64_t cacheSize)
    : _cacheSize(cacheSize), _dataSource(std::move(dataSource)) {
    PLATFORM_ASSERT(_dataSource != nullptr);
    // Frame counts in a PCM buffer are 32-bit, so the block size is checked before the cast below.
    PLATFORM_ASSERT(cacheSize >= 1 && cacheSize <= std::int64_t(UINT32_MAX));
    std::vector<std::shared_ptr<CacheEntry>> entries;
    for (int i = 0; i < 2; ++i) {
        auto entry = std::make_shared<CacheEntry>();
        entry->buffer = ZOLTAudio::AudioPCMBuffer::create(_dataSource->audioFormat(), static_cast<std::uint32_t>(cacheSize));
        if (!entry->buffer) PLATFORM_FATAL("the audio cache's blocks are larger than a buffer may be");
        entries.push_back(std::move(entry));
    }
    // Both entries start with empty ranges and readIndex is 0, so the first read finds nothing
    // cached and loads into next().
    _ring = RingBuffer<std::shared_ptr<CacheEntry>>(entries);
}

const ZOLTAudio::AudioFormat& CachingAudioBufferDataSource::audioFormat() const { return _dataSource->audioFormat(); }

std::int64_t CachingAudioBufferDataSource::frameCount() const { return _dataSource->frameCount(); }

std::vector<FrameRange> CachingAudioBufferDataSource::cachedRanges() const {
    std::vector<FrameRange> ranges;
    for (std::size_t i = 0; i < _ring.array.size(); ++i) {
        ranges.push_back(_ring.array[(std::size_t(_ring.readIndex) + i) % _ring.array.size()]->range);
    }
    return ranges;
}

FrameRange CachingAudioBufferDataSource::cachedRange() const {
    std::optional<FrameRange> covered;
    for (const auto& entry : _ring.array) {
        // Empty blocks are skipped, since their bounds would distort the minimum and maximum. The
        // span stands for what is cached because fill keeps the two blocks adjacent: 200 ..< 300
        // and 300 ..< 400 give 200 ..< 400.
        if (entry->range.isEmpty()) continue;
        if (!covered) {
            covered = entry->range;
        } else {
            covered->lower = std::min(covered->lower, entry->range.lower);
            covered->upper = std::max(covered->upper, entry->range.upper);
        }
    }
    return covered.value_or(FrameRange{});
}

Platform::Status CachingAudioBufferDataSource::fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    const Platform::Logger& log = logs::cachingAudioBufferDataSource();
    const auto [lower, upper] = range;
    // Emptied first, so that an error return leaves no earlier frames counted as valid.
    pcmBuffer.setFrameLength(0);

    FrameRange cached = cachedRange();
    // Blocks only move forward, so a read that starts before the cached span, or does not touch
    // it, cannot extend it and starts afresh. With 200 ..< 400 cached, a read from 190 or from 400
    // flushes, while one from 390 keeps the blocks.
    if (upper <= cached.lower || cached.upper <= lower || lower == upper || cached.isEmpty() || lower < cached.lower) {
        log.signpostEvent(0, "Flush cache");
        for (auto& entry : _ring.array) entry->range = FrameRange{};
    }
    const std::uint32_t channels = _dataSource->audioFormat().channelCount();

    cached = cachedRange();
    if (cached.upper < upper) {
        Platform::SignpostInterval refill(log, "Cache refill");
        std::int64_t start = 0;
        CacheEntry* entry = nullptr;
        const std::int64_t readIndexBefore = _ring.readIndex;
        if (cached.isEmpty()) {
            // After a flush the block goes into the next slot, not the current one; the following
            // refill advances onto it. The start is rounded down to a whole block: with blocks of
            // 100 frames, a read from 250 loads 200 ..< 300.
            entry = _ring.next().get();
            start = lower / _cacheSize * _cacheSize;
        } else {
            // Advancing makes the newer block current and frees the older slot for the block that
            // begins where the current one ends. Picking the slot before advancing would overwrite
            // the newer block.
            _ring.advance();
            entry = _ring.next().get();
            start = _ring.current()->range.upper;
        }
        // The minimum cuts the block at the source's end; the maximum keeps the range from running
        // backwards when start lies beyond it, as with start 200 and 180 frames.
        const std::int64_t end = std::max(std::min(start + _cacheSize, _dataSource->frameCount()), start);
        // The range recorded below covers the whole request even if the source delivers fewer
        // frames, so the block is cleared first and such a gap reads as zeros.
        zeroFrames(*entry->buffer, 0, std::nullopt, channels);
        entry->buffer->setFrameLength(0);
        // Until the load has succeeded the entry holds nothing. A failed load leaves
        // the ring where it was, so the block before stays the current one.
        entry->range = FrameRange{};
        if (auto status = _dataSource->fill(*entry->buffer, FrameRange{start, end}); !status) {
            entry->buffer->setFrameLength(0);
            _ring.readIndex = readIndexBefore;
            return status;
        }
        entry->range = FrameRange{start, end};
        entry->buffer->setFrameLength(static_cast<std::uint32_t>(end - start));
    }

    const CacheEntry& current = *_ring.current();
    const CacheEntry& following = *_ring.next();
    std::int64_t copied = 0;
    // A read may straddle both blocks: the first part comes from the current one, the rest from
    // the one after. For 290 ..< 310 that is 10 frames from 200 ..< 300, then 10 from 300 ..< 400
    // placed at offset 10. Right after a flush the current slot is empty and the second copy
    // serves the read alone.
    if (current.range.contains(lower)) {
        copied = std::min(upper, current.range.upper) - lower;
        ZOLTMIR::copyFrames(pcmBuffer, *current.buffer, static_cast<std::uint32_t>(lower - current.range.lower), 0,
                   static_cast<std::uint32_t>(copied), channels);
    }
    const std::int64_t next = lower + copied;
    if (next < upper && following.range.contains(next)) {
        const std::int64_t more = std::min(upper, following.range.upper) - next;
        ZOLTMIR::copyFrames(pcmBuffer, *following.buffer, static_cast<std::uint32_t>(next - following.range.lower),
                   static_cast<std::uint32_t>(copied), static_cast<std::uint32_t>(more), channels);
    }
    return {};
}

// MARK: - FormatConvertingAudioBufferDataSource

namespace {

std::shared_ptr<ResampledAudioStream> resampled(std::shared_ptr<AudioBufferDataSource> source,
                                                const ZOLTAudio::AudioFormat& outputFormat) {
    PLATFORM_ASSERT(source != nullptr);
    // Format and length are read before the callback takes over the source by move.
    const ZOLTAudio::AudioFormat inputFormat = source->audioFormat();
    const std::int64_t inputFrames = source->frameCount();
    auto stream = ResampledAudioStream::make(
        inputFormat, inputFrames, outputFormat,
        [source = std::move(source)](std::int64_t position, std::uint32_t count, ZOLTAudio::AudioPCMBuffer& into) {
            return source->fill(into, FrameRange{position, position + count});
        });
    if (!stream) PLATFORM_FATAL("no converter between these audio formats");
    return stream;
}

}  // namespace

FormatConvertingAudioBufferDataSource::FormatConvertingAudioBufferDataSource(
    std::shared_ptr<AudioBufferDataSource> inputSource, const ZOLTAudio::AudioFormat& outputFormat)
    : FormatConvertingAudioBufferDataSource(std::vector<std::shared_ptr<AudioBufferDataSource>>{std::move(inputSource)},
                                            outputFormat) {}

FormatConvertingAudioBufferDataSource::FormatConvertingAudioBufferDataSource(
    std::vector<std::shared_ptr<AudioBufferDataSource>> inputSources, const ZOLTAudio::AudioFormat& outputFormat)
    : _outputFormat(outputFormat) {
    PLATFORM_ASSERT(!inputSources.empty());
    _stream = resampled(inputSources.front(), outputFormat);
    // Each further source becomes a worker stream with the same output format: four sources give
    // the main stream and three workers. With a single source the main stream converts alone.
    if (inputSources.size() > 1) {
        std::vector<std::shared_ptr<ResampledAudioStream>> workers;
        for (std::size_t s = 1; s < inputSources.size(); ++s) workers.push_back(resampled(inputSources[s], outputFormat));
        ChunksAhead::supply(*_stream, std::move(workers), ChunksAhead::Start::inOrderHistory);
    }
}

double FormatConvertingAudioBufferDataSource::rateScalar() const { return _stream->rateScalar(); }

std::int64_t FormatConvertingAudioBufferDataSource::frameCount() const { return _stream->frameCount(); }

Platform::Status FormatConvertingAudioBufferDataSource::fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    pcmBuffer.setFrameLength(0);
    if (range.lower < 0) return makeError(MusicInformationDataSourceError::outOfBounds);
    // A request longer than the buffer is cut to its capacity, without an error.
    const std::int64_t count = std::min<std::int64_t>(range.count(), pcmBuffer.frameCapacity());
    Platform::Error error;
    _stream->read(range.lower, count, pcmBuffer, 0, &error);
    // The read reports failure through the error argument; a domain left empty means success.
    if (!error.domain.empty()) return error;
    return {};
}

// MARK: - InMemoryAudioDataSource

InMemoryAudioDataSource::InMemoryAudioDataSource(std::shared_ptr<AudioBufferDataSource> dataSource,
                                                 std::int64_t readBufferSize)
    : _dataSource(std::move(dataSource)) {
    PLATFORM_ASSERT(_dataSource != nullptr);
    PLATFORM_ASSERT(readBufferSize >= 1 && readBufferSize <= std::int64_t(UINT32_MAX));
    _readBufferSize = static_cast<std::uint32_t>(readBufferSize);
}

Platform::Status InMemoryAudioDataSource::prepare() {
    const std::int64_t frames = _dataSource->frameCount();
    const ZOLTAudio::AudioFormat format = _dataSource->audioFormat();
    const std::uint32_t channels = format.channelCount();
    auto audio = makeFrameMatrix(frames, channels);
    if (!audio) return audio.error();
    auto block = ZOLTAudio::AudioPCMBuffer::create(format, _readBufferSize);
    if (!block) PLATFORM_FATAL("Failed to allocate read buffer for in-memory data source.");

    // Filled as a local and moved into the member only after the last block, which is why a failed
    // read cannot disturb audio loaded earlier.
    Matrix<float> samples = std::move(*audio);
    // ⌊frames ÷ block⌋ + 1 blocks; the last is empty when the blocks divide the source.
    for (std::int64_t b = 0; b <= frames / _readBufferSize; ++b) {
        const std::int64_t start = b * _readBufferSize;
        const std::int64_t end = std::min(start + std::int64_t(_readBufferSize), frames);
        zeroFrames(*block, 0, std::nullopt, channels);
        block->setFrameLength(0);
        if (auto status = _dataSource->fill(*block, FrameRange{start, end}); !status) return status;
        const std::int64_t n = std::min<std::int64_t>(block->frameLength(), end - start);
        samples.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const float* channel = block->channelData(c);
                // Samples are interleaved by frame: channel c of frame f sits at f × channels + c.
                // With 2 channels, channel 1 of a block starting at frame 65536 begins at index
                // 131073 and steps by 2.
                float* column = values.data() + start * channels + c;
                for (std::int64_t i = 0; i < n; ++i) column[i * channels] = channel[i];
            }
        });
    }
    _cachedAudio = std::move(samples);
    _cachedFrameRate = format.sampleRate();
    return {};
}

std::int64_t InMemoryAudioDataSource::frameCount() const { return _cachedAudio ? _cachedAudio->rows() : 0; }

std::int64_t InMemoryAudioDataSource::countOfElementsPerFrame() const {
    return _cachedAudio ? _cachedAudio->columns() : 0;
}

double InMemoryAudioDataSource::frameRate() const { return _cachedFrameRate.value_or(0.0); }

Platform::Status InMemoryAudioDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    if (!_cachedAudio || range.isEmpty()) return {};
    if (range.lower < 0 || range.upper > _cachedAudio->rows()) {
        return makeError(MusicInformationDataSourceError::outOfBounds);
    }
    const std::int64_t channels = _cachedAudio->columns();
    // The destination may be larger than the range; its surplus rows and columns keep their
    // values.
    PLATFORM_ASSERT(to.rows() >= range.count() && to.columns() >= channels);
    const Matrix<float>& audio = *_cachedAudio;
    const std::int64_t columns = to.columns();
    to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        audio.withUnsafeBufferPointer([&](std::span<const float> source) {
            // Rows are copied one at a time because the row lengths may differ: the source steps
            // by its channels, the destination by its own columns.
            for (std::int64_t r = 0; r < range.count(); ++r) {
                std::copy_n(source.data() + (range.lower + r) * channels, channels, values.data() + r * columns);
            }
        });
    });
    return {};
}

}  // namespace ZOLTMIR
