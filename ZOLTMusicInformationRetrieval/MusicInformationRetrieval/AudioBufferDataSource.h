#pragma once

// Sources that deliver PCM audio, and the plain reader of an audio file.
//
// Every AudioBufferDataSource is also a MusicInformationDataSource whose frames are
// sample instants with one value per channel, at the sample rate of its format.
//
// Threads: one reader at a time per source and its copies (AudioFileDataSource moves
// the file's read position; copies share the file).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"

namespace ZOLTMIR {

class AudioBufferDataSource : public MusicInformationDataSource {
public:
    // The format delivered: sample rate and channel count, non-interleaved float.
    virtual const ZOLTAudio::AudioFormat& audioFormat() const = 0;

    // Writes the frames of the range into the buffer from its frame 0 and sets the
    // buffer's frame length to the frames written (fewer at the end of the source).
    // The buffer is in audioFormat() with room for the range.
    virtual Platform::Status fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) = 0;

    // A new buffer of range.count() frames, filled by fill(). upper < lower is a
    // programming error; a buffer above the PCM buffer's size limit is an error.
    Platform::Result<std::shared_ptr<ZOLTAudio::AudioPCMBuffer>> pcmBuffer(FrameRange range);

    // The channel count and sample rate of audioFormat().
    std::int64_t countOfElementsPerFrame() const override;
    double frameRate() const override;

    // Through pcmBuffer(): column c receives channel c, rows 0 ..< frames delivered.
    // Columns beyond the channel count are left as they are; no channel the source
    // does not have is read.
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;
};

// Copies the buffer's frames into rows 0 ..< frameLength of `to`, channel c into
// column c, for the columns that have a channel.
void copyChannelsIntoRows(const ZOLTAudio::AudioPCMBuffer& buffer, Matrix<float>& to);

// An audio file read as it is: its own sample rate and channels. Sample values that
// are not finite (NaN, infinity) are read as 0.
class AudioFileDataSource : public AudioBufferDataSource {
public:
    // The audio layer's error when the file cannot be opened.
    static Platform::Result<std::shared_ptr<AudioFileDataSource>> make(const std::filesystem::path& audioFileAt);
    explicit AudioFileDataSource(std::shared_ptr<ZOLTAudio::AudioFile> audioFile);

    const std::shared_ptr<ZOLTAudio::AudioFile>& audioFile() const { return _audioFile; }

    const ZOLTAudio::AudioFormat& audioFormat() const override;
    std::int64_t frameCount() const override;
    // Reads from `lower`; at the end of the file the buffer comes back short. A range
    // that starts before frame 0 is outOfBounds.
    Platform::Status fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) override;

private:
    std::shared_ptr<ZOLTAudio::AudioFile> _audioFile;
};

}  // namespace ZOLTMIR
