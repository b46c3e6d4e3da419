/*
 * Turns bars into small peak segments and keeps them for later requests.
 * BarWaveformSegmentGenerator works out each bar's extent from the downbeats and hands the valid
 * ones to WaveformSegmentGenerator, which answers from its cache or reads the audio. Single
 * requests take the same path as batches, so both share one cache. Entries stay in it as long as
 * the generator lives, those of earlier extents included.
 */
#include "Tesk/Editors/Core/BarWaveformSegments.h"

#include <functional>

#include "Tesk/Editors/Core/WaveformPeaks.h"

namespace TeskEditors {

using TeskSongStructure::WaveformSegment;

// Mixing in the shifted running hash makes the order of the fields count, so (5, 100, 200) and (5,
// 200, 100) normally get different hashes. A collision costs time but not correctness, as the keys
// are also compared field by field.
std::size_t WaveformSegmentGenerator::KeyHash::operator()(const CacheKey& key) const {
    std::size_t h = std::hash<std::uint64_t>()(key.id);
    h ^= std::hash<std::int64_t>()(key.start) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::int64_t>()(key.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// A negative resolution becomes 0, which gives segments without values.
WaveformSegmentGenerator::WaveformSegmentGenerator(std::optional<std::filesystem::path> audioFileURL,
                                                   std::int64_t resolution)
    : audioFileURL_(std::move(audioFileURL)), resolution_(std::max<std::int64_t>(resolution, 0)) {}

std::shared_ptr<const WaveformSegment> WaveformSegmentGenerator::segment(std::uint64_t id, std::int64_t start,
                                                                         std::int64_t end) {
    // One extent always yields one segment, so front() has something to return.
    return segments({{id, start, end}}).front();
}

std::vector<std::shared_ptr<const WaveformSegment>> WaveformSegmentGenerator::segments(
    const std::vector<Extent>& extents) {
    auto none = [] { return WaveformSegment::make(0, [](std::int64_t, double*) {}); };
    std::vector<std::shared_ptr<const WaveformSegment>> made;
    made.reserve(extents.size());
    // Opened at the first extent not cached, once: a failed opening is tried again at the next call.
    std::shared_ptr<ZOLTMIR::FormatConvertingAudioBufferDataSource> converted;
    double fileRate = 0;
    bool opened = false;
    for (const auto& [id, start, end] : extents) {
        const CacheKey key{id, start, end};
        if (auto found = cache_.find(key); found != cache_.end()) {
            made.push_back(found->second);
            continue;
        }
        if (!opened && audioFileURL_) {
            // Set before the attempt, so a file that fails to open is not tried again for each
            // remaining extent: 200 uncached bars raise fileReads_ by 1, not by 200.
            opened = true;
            ++fileReads_;
            if (auto file = ZOLTMIR::AudioFileDataSource::make(*audioFileURL_)) {
                fileRate = (*file)->frameRate();
                converted = convertedSource(*file);
            }
        }
        auto source = converted ? analysisSource(converted, fileRate, start, end) : nullptr;
        if (!source) {
            made.push_back(none());
            continue;
        }
        // The source covers just this extent, so the peaks run from its frame 0 to its own frame
        // count and not over the song's frames.
        auto segment = WaveformSegment::make(resolution_, [&](std::int64_t count, double* values) {
            fillPeaks(values, count, *source, 0, source->frameCount());
        });
        // Cached before the next line moves the pointer away. The empty segments above never get
        // here, which is what lets a later call retry them.
        cache_.emplace(key, segment);
        made.push_back(std::move(segment));
    }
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
        // With downbeats at 1000 and 45000 and a total of 80000, the first bar ends at 45000 and
        // the second at 80000.
        const std::int64_t end = i + 1 < downbeats.size() ? downbeats[i + 1]->location() : totalFrameCount_;
        if (start >= 0 && start < end) return waveformGenerator_.segment(barID, start, end);
        return WaveformSegment::empty();
    }
    return WaveformSegment::empty();
}

std::vector<std::shared_ptr<const WaveformSegment>> BarWaveformSegmentGenerator::segments(
    const std::vector<std::shared_ptr<TeskBeatEntry>>& downbeats) {
    // Filled with empty segments beforehand, so a bar skipped below still has its place and the
    // result matches the downbeats index by index.
    std::vector<std::shared_ptr<const WaveformSegment>> made(downbeats.size(), WaveformSegment::empty());
    std::vector<WaveformSegmentGenerator::Extent> extents;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < downbeats.size(); ++i) {
        const std::int64_t start = downbeats[i]->location();
        const std::int64_t end = i + 1 < downbeats.size() ? downbeats[i + 1]->location() : totalFrameCount_;
        if (start < 0 || start >= end) continue;
        extents.push_back({downbeats[i]->eventId(), start, end});
        positions.push_back(i);
    }
    auto read = waveformGenerator_.segments(extents);
    // positions leads back to the downbeat of each extent. If the second of three downbeats has no
    // length, positions is {0, 2} and read[1] goes to made[2].
    for (std::size_t k = 0; k < read.size(); ++k) made[positions[k]] = std::move(read[k]);
    return made;
}

}  // namespace TeskEditors
