#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ChunksAhead.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

void ChunksAhead::supply(ResampledAudioStream& stream, std::vector<std::shared_ptr<ResampledAudioStream>> workers) {
    PLATFORM_ASSERT(!workers.empty());
    std::shared_ptr<ChunksAhead> ahead(
        new ChunksAhead(std::move(workers), stream.frameCount(), stream.outputFormat().sampleRate()));
    stream.setChunkSupply([ahead](std::int64_t index, const History& before) { return ahead->take(index, before); });
}

ChunksAhead::ChunksAhead(std::vector<std::shared_ptr<ResampledAudioStream>> workers, std::int64_t frameCount,
                         double outputRate)
    : _workers(std::move(workers)),
      _chunkCount((frameCount + ResampledAudioStream::chunkLength - 1) / ResampledAudioStream::chunkLength),
      _outputRate(outputRate) {
    const auto count = std::int64_t(_workers.size());
    _chunksPerSection = std::clamp<std::int64_t>((_chunkCount + count - 1) / count, 2, mostChunksPerSection);
    for (std::size_t w = 0; w < _workers.size(); ++w) _idle.push_back(w);
}

ChunksAhead::~ChunksAhead() {
    for (auto& [index, section] : _sections) section.done.wait();
    logs::resampledAudioStream().debug("Chunks resampled to {} Hz made ahead: {} taken, {} refused", _outputRate,
                                       _taken, _refused);
}

std::optional<ChunksAhead::SuppliedChunk> ChunksAhead::take(std::int64_t index, const History& before) {
    const std::int64_t wanted = index / _chunksPerSection;
    // Sections before the one read are done with: their workers go on ahead.
    while (!_sections.empty() && _sections.begin()->first < wanted) {
        _sections.begin()->second.done.wait();
        _idle.push_back(_sections.begin()->second.worker);
        _sections.erase(_sections.begin());
    }
    _nextSection = std::max(_nextSection, wanted);
    while (!_idle.empty() && _nextSection * _chunksPerSection < _chunkCount) start(_nextSection++);
    const auto found = _sections.find(wanted);
    if (found == _sections.end()) return std::nullopt;
    Section& section = found->second;
    section.done.wait();
    const auto at = static_cast<std::size_t>(index - wanted * _chunksPerSection);
    if (at >= section.chunks.size() || !(section.before[at] == before)) {
        ++_refused;
        return std::nullopt;
    }
    ++_taken;
    return section.chunks[at];
}

void ChunksAhead::start(std::int64_t number) {
    const std::size_t worker = _idle.back();
    _idle.pop_back();
    Section& section = _sections[number];
    section.worker = worker;
    section.done = std::async(std::launch::async, [this, &section, number, worker] {
        ResampledAudioStream& stream = *_workers[worker];
        const ZOLTAudio::AudioFormat& format = stream.outputFormat();
        const std::int64_t first = number * _chunksPerSection;
        const std::int64_t end = std::min(first + _chunksPerSection, _chunkCount);
        constexpr std::int64_t length = ResampledAudioStream::chunkLength;
        auto scratch = ZOLTAudio::AudioPCMBuffer::create(format, std::uint32_t(length));
        // Every error has a domain: an empty one is no error.
        Platform::Error error;
        if (first > 0) {
            stream.read((first - 1) * length, length, *scratch, 0, &error);
            if (!error.domain.empty()) return;
        }
        for (std::int64_t chunk = first; chunk < end; ++chunk) {
            const History before = stream.history();
            auto frames = ZOLTAudio::AudioPCMBuffer::create(format, std::uint32_t(length));
            const std::int64_t made = stream.read(chunk * length, length, *frames, 0, &error);
            // A chunk whose input failed is converted again where it is read.
            if (!error.domain.empty()) return;
            section.before.push_back(before);
            section.chunks.push_back(SuppliedChunk{std::move(frames), stream.history()});
            if (made < length) return;
        }
    });
}

}  // namespace ZOLTMIR
