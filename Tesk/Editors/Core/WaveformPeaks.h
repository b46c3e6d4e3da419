#pragma once

// The waveforms the hosted editors draw: peak magnitudes of the song read as
// mono 32-bit float audio at 11025 Hz through a cache of 65536 frames. Each of
// n values is the largest magnitude within one equal share of a frame range;
// a share that holds a single frame carries that frame's sample with its sign.
//
// Synchronous, on the calling thread; a source is read by one caller at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "TeskSongStructure/Core/Values.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"

namespace TeskEditors {

inline constexpr double kWaveformFrameRate = 11025;
inline constexpr std::int64_t kWaveformCacheFrames = 65536;

// Fills values[0 ..< n) from frames [b, c) of the source. Nothing changes when
// b == c or values holds fewer than n (or no) elements. A read that fails
// leaves the buffer as it was and the loop goes on.
void fillPeaks(std::int64_t n, std::vector<float>& values, std::int64_t b, std::int64_t c,
               ZOLTMIR::AudioBufferDataSource& source);
// The same into n doubles, from zeros.
void fillPeaks(double* out, std::int64_t n, ZOLTMIR::AudioBufferDataSource& source, std::int64_t b, std::int64_t c);

// The song's frames [start, end) at its own rate as a cached mono 11025 Hz
// source (frame 0 is `start` converted). None when the converted range is empty.
std::shared_ptr<ZOLTMIR::CachingAudioBufferDataSource> analysisSource(
    const std::shared_ptr<ZOLTMIR::AudioBufferDataSource>& file, std::optional<std::int64_t> start = std::nullopt,
    std::optional<std::int64_t> end = std::nullopt);
// The whole file as mono 11025 Hz, for several ranges to share; none when it has no rate.
std::shared_ptr<ZOLTMIR::FormatConvertingAudioBufferDataSource> convertedSource(
    const std::shared_ptr<ZOLTMIR::AudioBufferDataSource>& file);
// The same as above over a conversion of a file of `fileRate` frames a second.
std::shared_ptr<ZOLTMIR::CachingAudioBufferDataSource> analysisSource(
    const std::shared_ptr<ZOLTMIR::FormatConvertingAudioBufferDataSource>& converted, double fileRate,
    std::optional<std::int64_t> start, std::optional<std::int64_t> end);

// n peak values over the whole file; no values when the file cannot be read or
// is too short to give a frame at 11025 Hz.
std::shared_ptr<const TeskSongStructure::WaveformSegment> songWaveform(const std::optional<std::filesystem::path>& url,
                                                                       std::int64_t n);

}  // namespace TeskEditors
