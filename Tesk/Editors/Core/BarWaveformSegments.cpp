#include "Tesk/Editors/Core/BarWaveformSegments.h"

#include <functional>

#include "Tesk/Editors/Core/WaveformPeaks.h"

namespace TeskEditors {

using TeskSongStructure::WaveformSegment;

std::size_t WaveformSegmentGenerator::KeyHash::operator()(const CacheKey& key) const {
    std::size_t h = std::hash<std::uint64_t>()(key.id);
    h ^= std::hash<std::int64_t>()(key.start) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::int64_t>()(key.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

WaveformSegmentGenerator::WaveformSegmentGenerator(std::optional<std::filesystem::path> audioFileURL,
                                                   std::int64_t resolution)
    : audioFileURL_(std::move(audioFileURL)), resolution_(std::max<std::int64_t>(resolution, 0)) {}

std::shared_ptr<const WaveformSegment> WaveformSegmentGenerator::segment(std::uint64_t id, std::int64_t start,
                                                                         std::int64_t end) {
    const CacheKey key{id, start, end};
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    auto none = [] { return WaveformSegment::make(0, [](std::int64_t, double*) {}); };
    if (!audioFileURL_) return none();
    ++fileReads_;
    auto file = ZOLTMIR::AudioFileDataSource::make(*audioFileURL_);
    if (!file) return none();
    auto source = analysisSource(*file, start, end);
    if (!source) return none();
    auto made = WaveformSegment::make(resolution_, [&](std::int64_t count, double* values) {
        fillPeaks(values, count, *source, 0, source->frameCount());
    });
    cache_.emplace(key, made);
    return made;
}

BarWaveformSegmentGenerator::BarWaveformSegmentGenerator(std::optional<std::filesystem::path> audioFileURL,
                                                         std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
                                                         std::int64_t totalFrameCount, std::int64_t resolution)
    : waveformGenerator_(std::move(audioFileURL), resolution),
      noteEntryStorage_(std::move(noteEntryStorage)),
      totalFrameCount_(totalFrameCount) {}

std::shared_ptr<const WaveformSegment> BarWaveformSegmentGenerator::segment(std::uint64_t barID) {
    std::vector<std::shared_ptr<TeskBeatEntry>> downbeats;
    for (auto& beat : noteEntryStorage_->beatEntries())
        if (beat->isDownbeat()) downbeats.push_back(beat);
    for (std::size_t i = 0; i < downbeats.size(); ++i) {
        if (downbeats[i]->eventId() != barID) continue;
        const std::int64_t start = downbeats[i]->location();
        const std::int64_t end = i + 1 < downbeats.size() ? downbeats[i + 1]->location() : totalFrameCount_;
        if (start >= 0 && start < end) return waveformGenerator_.segment(barID, start, end);
        return WaveformSegment::empty();
    }
    return WaveformSegment::empty();
}

}  // namespace TeskEditors
