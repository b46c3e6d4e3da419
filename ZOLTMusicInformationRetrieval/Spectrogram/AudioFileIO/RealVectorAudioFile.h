#pragma once

// Audio moved between files, buffer lists and vectors of 32-bit floats.
//
// The mono reader renders a file offline: all channels summed, 6 dB of gain
// into a peak limiter that keeps every sample within full scale, then resampled
// (the analysis's one resampler) to the asked rate. The result has
// ⌈rate ÷ file rate x file frames⌉ values. The spectrogram reads its signal so.
//
// The writer writes a mono file of 16, 24 or 32 bits: its arguments are checked
// before anything is touched, and the file is written beside its destination and
// renamed over it, so a failed write leaves whatever was there before.
//
// Threads: each call on its own thread; the readers passed in are used by one call
// at a time. The render reads ahead on a thread of its own and on the work pool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"
#include "ZOLTMath/ZOLTRealVector.h"

namespace ZOLTMIR {

// The domain of the writer's errors (code -1).
inline constexpr const char* ZOLTFoundationErrorDomain = "ZOLTFoundation";

// Four-character file types of the writer.
inline constexpr std::uint32_t fourCharacterCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
inline constexpr std::uint32_t kAudioFileCAFType = fourCharacterCode("caff");
inline constexpr std::uint32_t kAudioFileAIFFType = fourCharacterCode("AIFF");
inline constexpr std::uint32_t kAudioFileWAVEType = fourCharacterCode("WAVE");

// A copy of one channel's buffer (its byte size / 4 values); none for a channel
// the list does not have.
std::shared_ptr<ZOLTRealVector> realVectorWithAudioBufferList(const ZOLTAudio::AudioBufferList& list,
                                                              std::uint32_t forChannel);
// The same over the buffer's memory, not copied: valid while the buffer lives.
std::shared_ptr<ZOLTMutableRealVector> realVectorWithAudioBufferListNoCopy(const ZOLTAudio::AudioBufferList& list,
                                                                           std::uint32_t forChannel);
// The element-wise sum of every channel (each as long as the first); none for a
// list without buffers.
std::shared_ptr<ZOLTMutableRealVector> realVectorWithAudioBufferList(const ZOLTAudio::AudioBufferList& list);

// The mono render at `sampleRate` (a whole number of hertz, 1 ... 384000). The
// file's rate in whole hertz goes to `originalSampleRate` when the file opens.
Platform::Result<std::shared_ptr<ZOLTMutableRealVector>> realVectorWithContentsOfAudioFileAtURL(
    const std::filesystem::path& url, std::int64_t withSampleRate, std::int64_t* originalSampleRate = nullptr);
Platform::Result<std::shared_ptr<ZOLTMutableRealVector>> realVectorWithContentsOfAudioFile(
    const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile, std::int64_t withSampleRate);

// The same render handed to `consume` in pieces, in order, as it is made, so that a
// long file is never held whole: the pieces joined are the vector's first values, and
// the values past them (up to the vector's length) are 0. Answers the vector's length.
Platform::Result<std::size_t> renderContentsOfAudioFile(const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile,
                                                        std::int64_t withSampleRate,
                                                        const std::function<void(std::span<const float>)>& consume);
// The same with readers of one file (the first as above; each used by this call
// alone): they read and mix down runs of its blocks at once on the work pool, ahead
// of the limiter and the conversion, which carry their state from sample to sample and
// take the blocks in order on a thread of their own and on this one: the values are
// those of one reader, bit for bit.
Platform::Result<std::size_t> renderContentsOfAudioFile(
    const std::vector<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>>& readers, std::int64_t withSampleRate,
    const std::function<void(std::span<const float>)>& consume);

// One vector per channel at the file's own rate (whole hertz into `sampleRate`).
Platform::Result<std::vector<std::shared_ptr<ZOLTMutableRealVector>>> realVectorsWithContentsOfAudioFileAtURL(
    const std::filesystem::path& url, std::uint32_t* sampleRate = nullptr);
// The first channel of realVectorsWithContentsOfAudioFileAtURL; none when the
// file cannot be read or has no channel.
std::shared_ptr<ZOLTMutableRealVector> realVectorWithContentsOfAIFFFile(const std::filesystem::path& url,
                                                                        std::uint32_t* sampleRate = nullptr);

// Writes the vector as a mono file: "caff" (floats at 32 bits), "AIFF" (big-endian
// integers) or anything else as WAVE (little-endian integers). Errors of
// ZOLTFoundationErrorDomain: "Invalid bit depth supplied for export." (not 16, 24
// or 32), "Invalid sample rate specified for export." (0, negative or above
// 384000), "Could not create destination audio file.", or the writer's failure.
Platform::Status writeToAudioFileAtURL(const ZOLTRealVector& vector, const std::filesystem::path& url,
                                       std::int64_t sampleRate, std::uint32_t bitDepth, std::uint32_t fileType);
Platform::Status writeToAIFFFile(const ZOLTRealVector& vector, const std::filesystem::path& path,
                                 std::int64_t sampleRate, std::uint32_t bitDepth);

}  // namespace ZOLTMIR
