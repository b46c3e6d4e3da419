/*
 * Turns a range of frames into PCM samples and then into matrix rows. copyFrames goes through
 * pcmBuffer, which allocates a buffer in audioFormat() and has the virtual fill write it, and then
 * copyChannelsIntoRows spreads the channels over the columns. AudioFileDataSource implements fill
 * by seeking its file and reading from there, so each fill moves a position that holders of the
 * same file share.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"

#include <algorithm>

#include <fmt/format.h>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

Platform::Result<std::shared_ptr<ZOLTAudio::AudioPCMBuffer>> AudioBufferDataSource::pcmBuffer(FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    const std::int64_t count = range.count();
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> buffer;
    // create takes a 32-bit count, so a larger one must not reach the cast: 2^32 + 1 frames would
    // become 1. Skipping it leaves the buffer null, which ends in the same error as a failed
    // create.
    if (count <= std::int64_t(UINT32_MAX)) {
        buffer = ZOLTAudio::AudioPCMBuffer::create(audioFormat(), static_cast<std::uint32_t>(count));
    }
    if (!buffer) {
        return musicInformationRetrievalError(fmt::format("{} frames of {} channels are too many to read at once.",
                                                          count, audioFormat().channelCount()));
    }
    if (auto status = fill(*buffer, range); !status) return status.error();
    return buffer;
}

std::int64_t AudioBufferDataSource::countOfElementsPerFrame() const { return audioFormat().channelCount(); }

double AudioBufferDataSource::frameRate() const { return audioFormat().sampleRate(); }

void copyChannelsIntoRows(const ZOLTAudio::AudioPCMBuffer& buffer, Matrix<float>& to) {
    const std::int64_t n = buffer.frameLength();
    // Rows are needed for the frames delivered, not for the range asked for.
    PLATFORM_ASSERT(to.rows() >= n);
    const std::int64_t columns = to.columns();
    const std::int64_t channels = std::min<std::int64_t>(columns, buffer.format().channelCount());
    if (n == 0 || channels == 0) return;
    to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        for (std::int64_t c = 0; c < channels; ++c) {
            const float* samples = buffer.channelData(static_cast<std::uint32_t>(c));
            float* column = values.data() + c;
            // Rows lie one after another, so a channel is written with a stride: with 3 columns,
            // sample 2 of channel 1 lands at 2 * 3 + 1 = 7.
            for (std::int64_t r = 0; r < n; ++r) column[r * columns] = samples[r];
        }
    });
}

Platform::Status AudioBufferDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    auto buffer = pcmBuffer(range);
    if (!buffer) return buffer.error();
    // After a short read the rows past the delivered frames keep their old values, and the call
    // still succeeds.
    copyChannelsIntoRows(**buffer, to);
    return {};
}

Platform::Result<std::shared_ptr<AudioFileDataSource>> AudioFileDataSource::make(
    const std::filesystem::path& audioFileAt) {
    auto file = ZOLTAudio::AudioFile::forReading(audioFileAt);
    if (!file) return file.error();
    return std::make_shared<AudioFileDataSource>(std::move(*file));
}

AudioFileDataSource::AudioFileDataSource(std::shared_ptr<ZOLTAudio::AudioFile> audioFile)
    : _audioFile(std::move(audioFile)) {
    // audioFormat(), frameCount() and fill() dereference the file without checking it again.
    PLATFORM_ASSERT(_audioFile != nullptr);
}

const ZOLTAudio::AudioFormat& AudioFileDataSource::audioFormat() const { return _audioFile->processingFormat(); }

std::int64_t AudioFileDataSource::frameCount() const { return _audioFile->length(); }

Platform::Status AudioFileDataSource::fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    PLATFORM_ASSERT(range.count() <= std::int64_t(UINT32_MAX));
    // Emptied first, so that the outOfBounds return does not leave frames of an earlier fill in
    // the buffer.
    pcmBuffer.setFrameLength(0);
    if (range.lower < 0) return makeError(MusicInformationDataSourceError::outOfBounds);
    _audioFile->setFramePosition(range.lower);
    auto status = _audioFile->readIntoBuffer(pcmBuffer, static_cast<std::uint32_t>(range.count()));
    // Done before the status is returned, so frames that arrived ahead of a read error are covered
    // too.
    if (const std::int64_t replaced = replaceNonFiniteSamples(pcmBuffer); replaced > 0) {
        logs::audioFileDataSource().debug("{} samples that were not finite read as 0 from frame {}", replaced,
                                          range.lower);
    }
    return status;
}

}  // namespace ZOLTMIR
