#pragma once

// The chunks of a ResampledAudioStream read in order, converted ahead in sections of
// consecutive chunks on other streams of the same conversion, each section on a thread
// of its own.
//
// A worker starts a section by converting the chunk before it (thrown away) for the
// history that chunk leaves, which is then mostly the one the stream reading in order
// holds there; each chunk is kept with the history it was converted from. The stream
// takes a chunk only where that history is the one it holds; otherwise (another
// history, a section that failed, blocks read out of order) it converts the chunk
// itself. A chunk's conversion depends on its index and that history alone, so the
// values are those of the stream converting every chunk.
//
// Threads: take() from the thread reading the stream; each worker stream is read by
// its current section's thread alone.

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ResampledAudioStream.h"

namespace ZOLTMIR {

class ChunksAhead {
public:
    using History = ResampledAudioStream::History;
    using SuppliedChunk = ResampledAudioStream::SuppliedChunk;

    // At most 16 chunks (33 s at 8 kHz, 24 s at 11,025 Hz; one chunk in 16 converted
    // twice); a short stream in shorter sections, so that every worker has one.
    static constexpr std::int64_t mostChunksPerSection = 16;

    // Makes `stream`, read in order from its first frame, take its chunks from sections
    // converted by `workers`: at least one stream of the same conversion over another
    // reader of the same input, whose reads give the same frames at any position.
    static void supply(ResampledAudioStream& stream, std::vector<std::shared_ptr<ResampledAudioStream>> workers);

    // Waits for the sections under way.
    ~ChunksAhead();
    ChunksAhead(const ChunksAhead&) = delete;
    ChunksAhead& operator=(const ChunksAhead&) = delete;

    // Chunk `index` as converted from history `before`, or nothing; the sections before
    // it are given up and their workers go on ahead.
    std::optional<SuppliedChunk> take(std::int64_t index, const History& before);

private:
    struct Section {
        std::size_t worker = 0;
        std::vector<History> before;
        std::vector<SuppliedChunk> chunks;
        std::future<void> done;
    };

    ChunksAhead(std::vector<std::shared_ptr<ResampledAudioStream>> workers, std::int64_t frameCount,
                double outputRate);
    void start(std::int64_t number);

    std::vector<std::shared_ptr<ResampledAudioStream>> _workers;
    std::int64_t _chunkCount;
    std::int64_t _chunksPerSection = mostChunksPerSection;
    double _outputRate;
    std::vector<std::size_t> _idle;
    std::map<std::int64_t, Section> _sections;
    std::int64_t _nextSection = 0;
    std::int64_t _taken = 0;
    std::int64_t _refused = 0;
};

}  // namespace ZOLTMIR
