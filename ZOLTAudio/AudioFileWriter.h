#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"

namespace ZOLTAudio {

enum class AudioFileType { wav, aiff, flac, m4a, caf };

// The file type named by a path's extension (.wav, .aif/.aiff, .flac,
// .m4a/.m4r/.mp4, .caf), or none.
std::optional<AudioFileType> audioFileTypeForPath(const std::filesystem::path& path);

struct AudioFileSettings {
    // None: the type named by the path's extension.
    std::optional<AudioFileType> fileType;
    double sampleRate = 44100.0;
    std::uint32_t channelCount = 2;
    // Linear PCM and FLAC: 16, 24 or 32 bits (FLAC: 16 or 24).
    std::uint32_t bitDepth = 16;
    // WAV, AIFF and CAF with 32 bits: float samples instead of integers.
    bool floatingPoint = false;
    // AAC bits per second; 0 lets the encoder choose.
    std::int64_t bitRate = 0;
    // AAC: more than 1 encodes the file in sections of `sectionFrames` AAC
    // frames (1024 samples each) on this many threads at once, each section's
    // encoder started a little early on the same samples, and splices their
    // packets where the windows of both encodings agree. The file has the
    // one-pass file's length and encoder delay; its first section's packets
    // are the one-pass file's. Other formats encode in one pass.
    unsigned encoderThreads = 1;
    std::int64_t sectionFrames = 512;
};

// Writes an audio file through FFmpeg: WAV, AIFF, FLAC, M4A (AAC) or CAF
// (linear PCM: big-endian integers, little-endian floats). Buffers are
// float, non-interleaved, in processingFormat(); integer formats are rounded to
// the nearest step and clipped to full scale. The file is complete only after
// close() (the destructor closes a file that is still open, dropping errors).
//
// Not synchronised: one thread at a time.
class AudioFileWriter {
public:
    static Platform::Result<std::shared_ptr<AudioFileWriter>> forWriting(const std::filesystem::path& path,
                                                                         const AudioFileSettings& settings);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    const AudioFormat& processingFormat() const;
    // Frames written so far.
    std::int64_t length() const;

    // Appends the buffer's frameLength() frames. A buffer of another format,
    // or a write after close(), is an invalidArgument error.
    Platform::Status writeFromBuffer(const AudioPCMBuffer& buffer);
    // Appends frameCount frames from a buffer list in processingFormat(): one
    // float buffer per channel, each holding at least frameCount samples. A list
    // that does not fit is an invalidArgument error and nothing is written.
    Platform::Status writeFromAudioBufferList(const AudioBufferList& bufferList, std::uint32_t frameCount);
    // Encodes what is held back, writes the trailer and closes the file.
    Platform::Status close();
    // Stops every encoding at once and closes the file unfinished: for a
    // write that is abandoned, whose file is thrown away.
    void abandon();

private:
    struct Impl;
    explicit AudioFileWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZOLTAudio
