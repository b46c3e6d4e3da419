#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTAudio/SharedAudioDecode.h"

namespace ZOLTAudio {

// An audio file opened for reading: MP3, M4A/M4R (AAC, ALAC), AIFF, WAV, FLAC and
// whatever else FFmpeg decodes. Reads are sample-exact: length() and every block
// read at any frame position equal what one decode of the whole file from its
// start gives, with the encoder's delay and padding trimmed.
//
// Opening indexes the file's packets: from the sample table of an M4A file, by
// reading the packets of the others, with their lengths as the file states them
// (lossy codecs that state none are decoded to count). An MP3 whose encoder tag
// states its length, and whose size is the one the tag gives, opens at once with
// that length and is indexed by a background pass while it is read: a read of a
// part not indexed yet waits for it. Should the pass find the packets hold another
// length than the tag said, length() becomes theirs once it ends, and reads end
// there. Later reads seek to a packet
// before the position, decode from there and drop the surplus. Memory stays bounded
// by the index and one decoded packet, whatever the file's length. Readers of the
// same unchanged file share one index: the file is indexed once per process, not
// once per reader (a file written less than a second before is indexed afresh).
//
// A packet that does not decode (or, for a lossy codec, decodes to samples far
// beyond full scale) reads as silence of its length, with one warning in the log
// naming its frames; the reads after it go on.
//
// Not synchronised: one thread at a time (the read position is shared state).
class AudioFile {
public:
    // Accepted sample rates and channel counts of a file.
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 384000.0;
    static constexpr std::uint32_t maximumChannelCount = 32;

    // The file opened for reading, or an error in ZOLTAudioErrorDomain.
    // While a SharedAudioDecode of the path is held, a reader over its one decode.
    static Platform::Result<std::shared_ptr<AudioFile>> forReading(const std::filesystem::path& path);

    // Starts indexing the file on a background thread, for a reader about to be
    // opened: forReading() then takes that index, waiting for it if need be,
    // instead of indexing the file itself. Nothing is done for a file whose index
    // would not be shared, or that is not audio.
    static void indexInBackground(const std::filesystem::path& path);
    // How many files this process has indexed: what opening cost, for diagnostics.
    static std::uint64_t packetIndexesBuilt();

    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    const std::filesystem::path& url() const;
    // The format reads deliver: the file's rate and channel count as float32.
    const AudioFormat& processingFormat() const;
    // The decoder's name, e.g. "mp3float", "aac", "flac", "pcm_s16le".
    const std::string& codecName() const;
    // Frames in the file at its own rate.
    std::int64_t length() const;

    // Where the next read starts. Any value from 0 on is allowed; from length()
    // on reads deliver nothing.
    std::int64_t framePosition() const;
    void setFramePosition(std::int64_t framePosition);

    // Reads up to frameCount frames (at most the buffer's capacity) from
    // framePosition() into the buffer from its frame 0, sets the buffer's frame
    // length to the frames read (0 at the end of the file) and advances the
    // position by that many. A buffer whose format differs from
    // processingFormat() gets an invalidArgument error. On a read failure (the
    // file changed or was cut after it was opened) the error is returned, and the
    // frames delivered before it are in the buffer, counted by its frame length,
    // and the position is after them.
    Platform::Status readIntoBuffer(AudioPCMBuffer& buffer, std::uint32_t frameCount);
    Platform::Status readIntoBuffer(AudioPCMBuffer& buffer);

private:
    friend struct SharedAudioDecode::State;
    static Platform::Result<std::shared_ptr<AudioFile>> openFile(const std::filesystem::path& path);
    struct Impl;
    explicit AudioFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZOLTAudio
