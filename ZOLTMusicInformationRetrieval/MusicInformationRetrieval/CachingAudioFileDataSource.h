#pragma once

// Wrappers that turn one audio source into another:
// - CachingAudioBufferDataSource keeps the two most recent aligned blocks of the
//   source it wraps, so readers that walk forward in small overlapping steps (STFT,
//   onset detection) read each block of the file or converter once;
// - FormatConvertingAudioBufferDataSource resamples and mixes down on demand, through
//   the analysis's one resampler (output frame n has one value, whatever the reads);
// - InMemoryAudioDataSource reads a whole source into one matrix once.
//
// Threads: each instance (with its copies) serves one reader at a time; a converting
// source over several input sources reads the others on threads of its own.
// InMemoryAudioDataSource may be read from several threads after prepare() has
// returned, while nobody calls prepare() again.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"

namespace ZOLTMIR {

class ResampledAudioStream;

// A fixed, non-empty ring of elements with a current position.
template <class Element>
struct RingBuffer {
    std::vector<Element> array;
    std::int64_t readIndex = 0;

    RingBuffer() = default;
    template <class Sequence>
    explicit RingBuffer(const Sequence& elements) : array(std::begin(elements), std::end(elements)) {}

    Element& current() { return array.at(static_cast<std::size_t>(readIndex)); }
    Element& next() {
        PLATFORM_ASSERT(!array.empty());
        return array[static_cast<std::size_t>((readIndex + 1) % std::int64_t(array.size()))];
    }
    void advance() {
        PLATFORM_ASSERT(!array.empty());
        readIndex = (readIndex + 1) % std::int64_t(array.size());
    }
};

class CachingAudioBufferDataSource final : public AudioBufferDataSource {
public:
    // Two blocks of cacheSize frames (1 ... 2^32 - 1, a programming error otherwise).
    CachingAudioBufferDataSource(std::shared_ptr<AudioBufferDataSource> dataSource, std::int64_t cacheSize);

    std::int64_t cacheSize() const { return _cacheSize; }
    const ZOLTAudio::AudioFormat& audioFormat() const override;
    std::int64_t frameCount() const override;

    // Served from the cached blocks. A request that does not overlap them, starts
    // before them or is empty flushes the cache; a request reaching past them loads one
    // more aligned block (the newer block becomes the current one). A request longer
    // than one load can bring in, or reaching past the source, comes back short. The
    // wrapped source's error is returned and the block it was loading is dropped.
    Platform::Status fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) override;

    // The ranges the two blocks hold (empty when a block holds nothing), in ring order.
    std::vector<FrameRange> cachedRanges() const;

private:
    struct CacheEntry {
        std::shared_ptr<ZOLTAudio::AudioPCMBuffer> buffer;
        FrameRange range;
    };

    FrameRange cachedRange() const;

    std::int64_t _cacheSize;
    std::shared_ptr<AudioBufferDataSource> _dataSource;
    RingBuffer<std::shared_ptr<CacheEntry>> _ring;
};

class FormatConvertingAudioBufferDataSource final : public AudioBufferDataSource {
public:
    // A source whose format or the output format has a rate that is not a whole number
    // of hertz is a programming error.
    FormatConvertingAudioBufferDataSource(std::shared_ptr<AudioBufferDataSource> inputSource,
                                          const ZOLTAudio::AudioFormat& outputFormat);
    // The conversion of inputSources[0], read in order from its first frame, with the
    // resampler's chunks converted ahead in sections on the other sources (readers of
    // the same recording, whose reads give the same frames at any position), each
    // section on a thread of its own. The values are those of inputSources[0] alone;
    // the sections are of use where a fill delivers every frame asked for up to the end.
    FormatConvertingAudioBufferDataSource(std::vector<std::shared_ptr<AudioBufferDataSource>> inputSources,
                                          const ZOLTAudio::AudioFormat& outputFormat);

    const ZOLTAudio::AudioFormat& audioFormat() const override { return _outputFormat; }
    // Output rate ÷ the source's rate.
    double rateScalar() const;
    // ⌊rateScalar() x the source's frameCount()⌋.
    std::int64_t frameCount() const override;
    // Converts the frames of the range (up to the buffer's capacity). Where the wrapped
    // source fails, the buffer holds the frames converted before the failure and its
    // error is returned.
    Platform::Status fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) override;

private:
    ZOLTAudio::AudioFormat _outputFormat;
    // Reads the first input source, which it keeps.
    std::shared_ptr<ResampledAudioStream> _stream;
};

class InMemoryAudioDataSource final : public MusicInformationDataSource {
public:
    static constexpr std::int64_t defaultReadBufferSize = 65536;

    // Reads nothing yet. readBufferSize: 1 ... 2^32 - 1 (a programming error otherwise).
    InMemoryAudioDataSource(std::shared_ptr<AudioBufferDataSource> dataSource, std::int64_t readBufferSize);

    // Reads the whole source, block by block. A read error, or a source of more than
    // maximumFrameMatrixElementCount samples, is returned and leaves the source as it
    // was before the call. Calling it again reloads.
    Platform::Status prepare();

    // 0 until prepared.
    std::int64_t frameCount() const override;
    std::int64_t countOfElementsPerFrame() const override;
    double frameRate() const override;
    // Does nothing until prepared or for an empty range; otherwise the range lies
    // within 0 ..< frameCount() (outOfBounds otherwise).
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;

private:
    std::optional<Matrix<float>> _cachedAudio;
    std::optional<double> _cachedFrameRate;
    std::uint32_t _readBufferSize;
    std::shared_ptr<AudioBufferDataSource> _dataSource;
};

}  // namespace ZOLTMIR
