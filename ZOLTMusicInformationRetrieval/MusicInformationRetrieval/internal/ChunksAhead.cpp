/*
 * Converts sections of consecutive chunks on worker streams before the reading stream asks for
 * them. Each request to take() frees the workers of sections already passed, starts new sections
 * on idle workers, then waits for the section wanted and compares histories before handing a chunk
 * over. A section's thread fills its lists without a lock, so they are read only after waiting on
 * its future. InOrderHistories, shared by those threads, guards its own state with a mutex.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ChunksAhead.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

InOrderHistories::InOrderHistories(const ZOLTAudio::AudioFormat& inputFormat, std::int64_t inputFrameCount,
                                   const ZOLTAudio::AudioFormat& outputFormat) {
    _silence = ResampledAudioStream::make(
        inputFormat, inputFrameCount, outputFormat,
        [](std::int64_t, std::uint32_t count, ZOLTAudio::AudioPCMBuffer& into) -> Platform::Status {
            zeroFrames(into, 0, count, into.format().channelCount());
            into.setFrameLength(count);
            return {};
        });
    _scratch = ZOLTAudio::AudioPCMBuffer::create(outputFormat, 1);
    if (!_silence || !_scratch) PLATFORM_FATAL("no converter between these audio formats");
    // Entry c is the history before chunk c, so the unread stream's history is entry 0.
    _known.push_back(_silence->history());
}

InOrderHistories::History InOrderHistories::before(std::int64_t chunk) {
    PLATFORM_ASSERT(chunk >= 0);
    // The lock covers the silent stream, the scratch buffer and both caches, and the answer is
    // copied out because the vector may grow later. With entries for chunks 0 to 2, a request for
    // chunk 5 works through chunks 2, 3 and 4.
    const std::lock_guard lock(_mutex);
    while (std::int64_t(_known.size()) <= chunk) {
        const auto converted = std::int64_t(_known.size()) - 1;
        _known.push_back(after(converted, _known.back()));
    }
    return _known[static_cast<std::size_t>(chunk)];
}

InOrderHistories::History InOrderHistories::after(std::int64_t chunk, const History& before) {
    const ResampledAudioStream::Conversion conversion = _silence->conversion(chunk);
    const std::int64_t origin = conversion.inputStart;
    // Positions are taken relative to the conversion's input start, so equal situations at
    // different places in the input share one key.
    const auto key = std::make_tuple(chunk * ResampledAudioStream::chunkLength - conversion.outputStart,
                                     conversion.outputEnd - conversion.outputStart, before.start - origin, before.length);
    if (const auto known = _relative.find(key); known != _relative.end()) {
        const History relative = known->second;
        // A remembered result is used only if it ends before the input does. With 1,000 input
        // frames, one ending at 1,000 is converted afresh, since the end may have cut it short.
        if (origin + relative.start + relative.length < _silence->inputFrameCount()) {
            return History{origin + relative.start, relative.length};
        }
    }
    // Chunks answered from the cache never moved the silent stream, so its history must be set
    // before it converts this one.
    _silence->resumeWith(before);
    _silence->read(chunk * ResampledAudioStream::chunkLength, 1, *_scratch, 0);
    const History made = _silence->history();
    // Reads that reached the input's end were cut there.
    if (made.start + made.length < _silence->inputFrameCount()) {
        _relative[key] = History{made.start - origin, made.length};
    }
    return made;
}

std::shared_ptr<const ChunksAhead> ChunksAhead::supply(ResampledAudioStream& stream,
                                                       std::vector<std::shared_ptr<ResampledAudioStream>> workers,
                                                       Start start) {
    PLATFORM_ASSERT(!workers.empty());
    std::shared_ptr<ChunksAhead> ahead(new ChunksAhead(std::move(workers), stream, start));
    // The callback holds a shared pointer, so the sections and workers live as long as the stream
    // keeps it.
    stream.setChunkSupply([ahead](std::int64_t index, const History& before) { return ahead->take(index, before); });
    return ahead;
}

ChunksAhead::ChunksAhead(std::vector<std::shared_ptr<ResampledAudioStream>> workers, const ResampledAudioStream& stream,
                         Start start)
    : _workers(std::move(workers)),
      _chunkCount((stream.frameCount() + ResampledAudioStream::chunkLength - 1) / ResampledAudioStream::chunkLength),
      _outputRate(stream.outputFormat().sampleRate()) {
    const auto count = std::int64_t(_workers.size());
    // Rounded up, then held between 2 and 16: 20 chunks on 4 workers give 5, and 200 give 16.
    _chunksPerSection = std::clamp<std::int64_t>((_chunkCount + count - 1) / count, 2, mostChunksPerSection);
    for (std::size_t w = 0; w < _workers.size(); ++w) _idle.push_back(w);
    if (start == Start::inOrderHistory) {
        _histories = std::make_unique<InOrderHistories>(stream.inputFormat(), stream.inputFrameCount(),
                                                        stream.outputFormat());
    }
}

ChunksAhead::~ChunksAhead() {
    // Section threads use the workers, the histories and this object's fields, so they must end
    // before those are destroyed.
    for (auto& [index, section] : _sections) section.done.wait();
    logs::resampledAudioStream().debug("Chunks resampled to {} Hz made ahead: {} taken, {} refused", _outputRate,
                                       _taken, _refused);
}

std::optional<ChunksAhead::SuppliedChunk> ChunksAhead::take(std::int64_t index, const History& before) {
    const std::int64_t wanted = sectionHolding(index);
    // Sections before the one read are done with: their workers go on ahead.
    while (!_sections.empty() && _sections.begin()->first < wanted) {
        // The worker becomes idle only once its thread has finished, as a stream may be read by
        // one thread at a time.
        _sections.begin()->second.done.wait();
        _idle.push_back(_sections.begin()->second.worker);
        _sections.erase(_sections.begin());
    }
    // A jump forward skips the sections between. The number never goes back, so a read behind the
    // sections held finds none and gets nothing.
    _nextSection = std::max(_nextSection, wanted);
    while (!_idle.empty() && sectionStart(_nextSection) < _chunkCount) start(_nextSection++);
    const auto found = _sections.find(wanted);
    if (found == _sections.end()) return std::nullopt;
    Section& section = found->second;
    section.done.wait();
    const auto at = static_cast<std::size_t>(index - sectionStart(wanted));
    // The list is shorter than the section if its conversion failed or the input ran out.
    if (at >= section.chunks.size() || !(section.before[at] == before)) {
        ++_refused;
        return std::nullopt;
    }
    ++_taken;
    return section.chunks[at];
}

std::int64_t ChunksAhead::sectionStart(std::int64_t number) const {
    // Sections grow by one chunk up to the full size. With 5 per section they start at 0, 1, 3, 6,
    // 10, 15, then 20.
    const std::int64_t growing = std::min(number, _chunksPerSection);
    return growing * (growing + 1) / 2 + (number - growing) * _chunksPerSection;
}

std::int64_t ChunksAhead::sectionHolding(std::int64_t chunk) const {
    std::int64_t number = 0;
    while (number < _chunksPerSection && sectionStart(number + 1) <= chunk) ++number;
    // With 5 per section, chunk 12 lies in section 4, which starts at 10. Chunk 23 is past the
    // growing ones: 5 + (23 - 15) / 5 = 6.
    if (number < _chunksPerSection) return number;
    return number + (chunk - sectionStart(number)) / _chunksPerSection;
}

void ChunksAhead::start(std::int64_t number) {
    const std::size_t worker = _idle.back();
    _idle.pop_back();
    // Map elements stay in place when others are added or erased, so the thread can keep this
    // reference.
    Section& section = _sections[number];
    section.worker = worker;
    section.done = std::async(std::launch::async, [this, &section, number, worker] {
        ResampledAudioStream& stream = *_workers[worker];
        const ZOLTAudio::AudioFormat& format = stream.outputFormat();
        const std::int64_t first = sectionStart(number);
        const std::int64_t end = std::min(sectionStart(number + 1), _chunkCount);
        constexpr std::int64_t length = ResampledAudioStream::chunkLength;
        // Every error has a domain: an empty one is no error.
        Platform::Error error;
        if (first > 0 && _histories) {
            stream.resumeWith(_histories->before(first));
        } else if (first > 0) {
            // The chunk before is converted in full only to leave its history in the stream. If
            // that fails, the section stays empty.
            auto scratch = ZOLTAudio::AudioPCMBuffer::create(format, std::uint32_t(length));
            stream.read((first - 1) * length, length, *scratch, 0, &error);
            if (!error.domain.empty()) return;
        }
        for (std::int64_t chunk = first; chunk < end; ++chunk) {
            // Taken before the read, which moves the history on; take() compares it with the
            // reading stream's own.
            const History before = stream.history();
            auto frames = ZOLTAudio::AudioPCMBuffer::create(format, std::uint32_t(length));
            const std::int64_t made = stream.read(chunk * length, length, *frames, 0, &error);
            // A chunk whose input failed is converted again where it is read.
            if (!error.domain.empty()) return;
            section.before.push_back(before);
            section.chunks.push_back(SuppliedChunk{std::move(frames), stream.history()});
            // A short chunk marks the end of the output; it is kept, and nothing after it is
            // tried.
            if (made < length) return;
        }
    });
}

}  // namespace ZOLTMIR
