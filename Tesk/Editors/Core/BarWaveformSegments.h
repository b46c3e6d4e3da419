#pragma once

// The small waveform of every bar of the song structure editor: `resolution`
// peak values over the bar's audio (from its downbeat to the next, the last to
// the end of the song). A segment is read once per (bar, start, end) and kept,
// so a push that moves one bar reads only the bars whose extent changed. The
// segments asked for together are read through one opening of the file and one
// conversion walked forward: opening (FFmpeg's probing) per bar cost a 60-minute
// song 15 s of a core.
//
// Not thread-safe: one computation at a time (the structure feed's serial queue).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskSongStructure/Core/Values.h"

namespace TeskEditors {

class WaveformSegmentGenerator {
public:
    WaveformSegmentGenerator(std::optional<std::filesystem::path> audioFileURL, std::int64_t resolution);

    struct Extent {
        std::uint64_t id;
        std::int64_t start, end;
    };
    // The cached segment of the extent, else a new one. A file that cannot be
    // opened or an extent outside the audio gives a segment with no values,
    // which is not kept, so the next request tries again.
    std::shared_ptr<const TeskSongStructure::WaveformSegment> segment(std::uint64_t id, std::int64_t start,
                                                                      std::int64_t end);
    // The same for each extent, in order, opening the file at most once. The
    // values are those of one extent asked for alone, to the converter's float
    // rounding; extents in the order of their starts read the file once.
    std::vector<std::shared_ptr<const TeskSongStructure::WaveformSegment>> segments(
        const std::vector<Extent>& extents);

    std::int64_t resolution() const { return resolution_; }
    // How many times the audio file was opened.
    std::int64_t fileReads() const { return fileReads_; }
    std::size_t cachedCount() const { return cache_.size(); }

private:
    struct CacheKey {
        std::uint64_t id;
        std::int64_t start, end;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const CacheKey& key) const;
    };
    std::optional<std::filesystem::path> audioFileURL_;
    std::int64_t resolution_;
    std::unordered_map<CacheKey, std::shared_ptr<const TeskSongStructure::WaveformSegment>, KeyHash> cache_;
    std::int64_t fileReads_ = 0;
};

class BarWaveformSegmentGenerator {
public:
    // `totalFrameCount` ends the last bar.
    BarWaveformSegmentGenerator(std::optional<std::filesystem::path> audioFileURL,
                                std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, std::int64_t totalFrameCount,
                                std::int64_t resolution);
    // The empty segment for an identifier that is no downbeat, a negative start
    // or an extent of no length.
    std::shared_ptr<const TeskSongStructure::WaveformSegment> segment(std::uint64_t barID);
    // The segment of each of the song's downbeats, in order (the storage's
    // downbeats, as songStructureValues lists them), through one opening of the file.
    std::vector<std::shared_ptr<const TeskSongStructure::WaveformSegment>> segments(
        const std::vector<std::shared_ptr<TeskBeatEntry>>& downbeats);

    WaveformSegmentGenerator& waveformGenerator() { return waveformGenerator_; }

private:
    WaveformSegmentGenerator waveformGenerator_;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::int64_t totalFrameCount_;
};

}  // namespace TeskEditors
