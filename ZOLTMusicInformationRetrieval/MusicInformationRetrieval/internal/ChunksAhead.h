#pragma once

// The chunks of a ResampledAudioStream read in order, converted ahead in sections of
// consecutive chunks on other streams of the same conversion, each section on a thread
// of its own.
//
// A worker starts a section from the history (the input kept, ResampledAudioStream.h)
// the stream reading in order mostly holds there, and keeps each chunk with the history
// it was converted from. The stream takes a chunk only where that history is the one it
// holds; otherwise (another history, a section that failed, blocks read out of order)
// it converts the chunk itself. A chunk's conversion depends on its index and that
// history alone, so the values are those of the stream converting every chunk.
//
// Threads: take() from the thread reading the stream; each worker stream is read by
// its current section's thread alone; InOrderHistories from any thread.

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <optional>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ResampledAudioStream.h"

namespace ZOLTMIR {

// The history a stream read in order from its first chunk holds before each chunk,
// where its reader delivers every frame asked for (as a file's reader does up to the
// file's end): found by a stream of the same conversion over silence, as the frames a
// conversion asks for and gives do not depend on their values. Chunks whose conversion
// starts at the same place relative to the history held, for as many frames, and does
// not reach the input's end, leave the same history relative to it: at 44.1 kHz into
// 11,025 Hz, some 30 conversions of silence serve every chunk.
class InOrderHistories {
public:
    using History = ResampledAudioStream::History;

    InOrderHistories(const ZOLTAudio::AudioFormat& inputFormat, std::int64_t inputFrameCount,
                     const ZOLTAudio::AudioFormat& outputFormat);

    History before(std::int64_t chunk);

private:
    History after(std::int64_t chunk, const History& before);

    std::mutex _mutex;
    std::unique_ptr<ResampledAudioStream> _silence;
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> _scratch;
    std::vector<History> _known;
    // (warm-up, frames converted, history's start and length relative to the input's start)
    // -> the history after, relative to it.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, History> _relative;
};

class ChunksAhead {
public:
    using History = ResampledAudioStream::History;
    using SuppliedChunk = ResampledAudioStream::SuppliedChunk;

    // How a worker comes to the history the stream reading in order holds at its
    // section's first chunk.
    enum class Start {
        // By converting the chunk before the section (thrown away): for readers that
        // deliver the input in blocks of their own, whose histories after a chunk are
        // then mostly one whatever came before.
        afterTheChunkBefore,
        // From InOrderHistories: for readers that deliver every frame asked for. Their
        // histories after a chunk move on by some hundred frames from chunk to chunk
        // and do not meet those of another start.
        inOrderHistory,
    };

    // Section n holds n + 1 chunks, so that the first are soon there to be read, up to
    // 16 (33 s at 8 kHz, 24 s at 11,025 Hz); fewer in a short stream, so that every
    // worker has sections.
    static constexpr std::int64_t mostChunksPerSection = 16;

    // Makes `stream`, read in order from its first frame, take its chunks from sections
    // converted by `workers`: at least one stream of the same conversion over another
    // reader of the same input, whose reads give the same frames at any position. The
    // stream keeps what is answered.
    static std::shared_ptr<const ChunksAhead> supply(ResampledAudioStream& stream,
                                                     std::vector<std::shared_ptr<ResampledAudioStream>> workers,
                                                     Start start);

    // Waits for the sections under way.
    ~ChunksAhead();
    ChunksAhead(const ChunksAhead&) = delete;
    ChunksAhead& operator=(const ChunksAhead&) = delete;

    // Chunk `index` as converted from history `before`, or nothing; the sections before
    // it are given up and their workers go on ahead.
    std::optional<SuppliedChunk> take(std::int64_t index, const History& before);
    // Chunks handed to the stream, and chunks it asked for that were not (converted
    // from another history, or not converted).
    std::int64_t taken() const { return _taken; }
    std::int64_t refused() const { return _refused; }

private:
    struct Section {
        std::size_t worker = 0;
        std::vector<History> before;
        std::vector<SuppliedChunk> chunks;
        std::future<void> done;
    };

    ChunksAhead(std::vector<std::shared_ptr<ResampledAudioStream>> workers, const ResampledAudioStream& stream,
                Start start);
    void start(std::int64_t number);
    std::int64_t sectionStart(std::int64_t number) const;
    std::int64_t sectionHolding(std::int64_t chunk) const;

    std::vector<std::shared_ptr<ResampledAudioStream>> _workers;
    std::int64_t _chunkCount;
    std::int64_t _chunksPerSection = mostChunksPerSection;
    double _outputRate;
    // For Start::inOrderHistory.
    std::unique_ptr<InOrderHistories> _histories;
    std::vector<std::size_t> _idle;
    std::map<std::int64_t, Section> _sections;
    std::int64_t _nextSection = 0;
    std::int64_t _taken = 0;
    std::int64_t _refused = 0;
};

}  // namespace ZOLTMIR
