#pragma once

// The one conversion every analysis reads its audio through: libsoxr at one fixed
// quality (ZOLTAudio::AudioConverter, high quality, linear phase) and one down-mix
// rule (the mean of the channels), so that features computed from the same file are
// the same whichever source, order or range they were read with.
//
// The output is cut into chunks of chunkLength frames. Chunk k is converted on its
// own, starting warmUp output frames (or a little more) before k x chunkLength at an
// input frame that maps onto a whole output frame, and the warm-up frames are thrown
// away. Output frame n therefore differs from one continuous conversion of the whole
// file by float rounding only.
// The two most recent chunks are kept.
//
// A chunk's values still depend on the input kept from the chunk before (its warm-up
// is fed from there, in other pieces than a fresh read gives): one stream read in
// order gives chunk k from the history chunk k - 1 left. A chunk supply may hand in
// chunks converted elsewhere; one is taken only where it was converted from the
// history this stream holds then, so the values are those of this stream converting
// it.
//
// Not synchronised: one reader at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

namespace ZOLTMIR {

// Reads `count` input frames from `position` into `into` (whose capacity holds them)
// from its frame 0 and sets its frame length to the frames read: fewer at the end.
using AudioInputReader =
    std::function<Platform::Status(std::int64_t position, std::uint32_t count, ZOLTAudio::AudioPCMBuffer& into)>;

class ResampledAudioStream {
public:
    // The input frames kept from the last conversion: [start, start + length).
    struct History {
        std::int64_t start = 0;
        std::int64_t length = 0;
        bool operator==(const History&) const = default;
    };
    // A chunk converted elsewhere, and the history its conversion left.
    struct SuppliedChunk {
        std::shared_ptr<const ZOLTAudio::AudioPCMBuffer> frames;
        History after;
    };
    // Chunk `index` as converted from history `before`, or nothing.
    using ChunkSupply = std::function<std::optional<SuppliedChunk>(std::int64_t index, const History& before)>;

    // Output frames per chunk.
    static constexpr std::int64_t chunkLength = 16384;
    // Frames of the lower of the two rates converted before each chunk and dropped.
    static constexpr std::int64_t warmUpAtLowerRate = 512;

    // None when a rate is not a whole number of hertz between 1 and 2^31 - 1, or the
    // converter cannot be made. `inputFrameCount` is the input's length.
    static std::unique_ptr<ResampledAudioStream> make(const ZOLTAudio::AudioFormat& inputFormat,
                                                      std::int64_t inputFrameCount,
                                                      const ZOLTAudio::AudioFormat& outputFormat,
                                                      AudioInputReader reader);
    ~ResampledAudioStream();
    ResampledAudioStream(const ResampledAudioStream&) = delete;
    ResampledAudioStream& operator=(const ResampledAudioStream&) = delete;

    const ZOLTAudio::AudioFormat& inputFormat() const { return _inputFormat; }
    const ZOLTAudio::AudioFormat& outputFormat() const { return _outputFormat; }
    std::int64_t inputFrameCount() const { return _inputFrameCount; }
    // ⌊input frames x output rate ÷ input rate⌋, computed exactly.
    std::int64_t frameCount() const { return _frameCount; }
    // Output rate ÷ input rate.
    double rateScalar() const;
    // The input frame at which output frame `frame` lies, rounded down.
    std::int64_t inputFrame(std::int64_t outputFrame) const;

    // Writes output frames start ..< start + count into `into` from destinationFrame
    // and answers how many it wrote: fewer at the end of the stream, or where the
    // input ended early or failed (the first input error of the call is in `error`
    // when given). Frames before 0 are not delivered: start must not be negative.
    std::int64_t read(std::int64_t start, std::int64_t count, ZOLTAudio::AudioPCMBuffer& into,
                      std::int64_t destinationFrame, Platform::Error* error = nullptr);

    History history() const;
    // Holds `history` from now on, as if a conversion had left it (its frames are read
    // at the next conversion): a stream converting chunks from there gives the values
    // of a stream that reached it by converting the chunks before.
    void resumeWith(const History& history);
    // Asked before each conversion of a chunk not kept.
    void setChunkSupply(ChunkSupply supply) { _supply = std::move(supply); }

    // Where chunk `index`'s conversion starts and ends: output frames from outputStart
    // (the warm-up's first frame) to outputEnd, from input frame inputStart.
    struct Conversion {
        std::int64_t outputStart = 0;
        std::int64_t outputEnd = 0;
        std::int64_t inputStart = 0;
    };
    Conversion conversion(std::int64_t index) const;

private:
    struct Chunk {
        std::int64_t index = -1;
        std::shared_ptr<ZOLTAudio::AudioPCMBuffer> buffer;
    };

    ResampledAudioStream(const ZOLTAudio::AudioFormat& inputFormat, std::int64_t inputFrameCount,
                         const ZOLTAudio::AudioFormat& outputFormat, AudioInputReader reader);
    Chunk& chunk(std::int64_t index, std::optional<Platform::Error>& error);
    void convert(std::int64_t index, Chunk& into, std::optional<Platform::Error>& error);
    std::shared_ptr<const ZOLTAudio::AudioPCMBuffer> nextInput(std::uint32_t wanted,
                                                              ZOLTAudio::AudioConverterInputStatus& status,
                                                              std::optional<Platform::Error>& error);
    void remember(std::int64_t position, const ZOLTAudio::AudioPCMBuffer& block);
    // Reads the history's frames again after supplied chunks moved it on.
    void reloadHistory(std::optional<Platform::Error>& error);

    ZOLTAudio::AudioFormat _inputFormat;
    ZOLTAudio::AudioFormat _outputFormat;
    std::int64_t _inputFrameCount;
    std::int64_t _frameCount = 0;
    AudioInputReader _reader;
    // Output frames per `_inputStep` input frames, in lowest terms.
    std::int64_t _outputStep = 1;
    std::int64_t _inputStep = 1;
    std::int64_t _warmUp = 0;
    std::unique_ptr<ZOLTAudio::AudioConverter> _converter;
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> _inputBlock;
    // The last input frames read, so that a chunk's warm-up, which overlaps the end of
    // the chunk before it, is not read (and decoded) twice.
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> _history;
    std::int64_t _historyStart = 0;
    // After a supplied chunk: the history's length; its frames are not read yet.
    std::optional<std::int64_t> _unreadHistory;
    ChunkSupply _supply;
    Chunk _chunks[2];
    int _newest = 0;
    // Input position of the conversion under way.
    std::int64_t _inputPosition = 0;
};

}  // namespace ZOLTMIR
