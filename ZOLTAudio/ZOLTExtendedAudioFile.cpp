/*
 * Builds the native stream description, keeps a sample buffer's channel list in step with its
 * start frame, and reads file frames into a caller's buffer list. A read locks the mutex, cuts the
 * request to what the list can hold, decodes into a scratch buffer and copies each channel out.
 * The scratch buffer and the file position are shared by all reads of one object, so the lock is
 * held from the first check to the last copy.
 */
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTAudio/AudioError.h"

namespace ZOLTAudio {

ZOLTAudioStreamBasicDescription ZOLTAudioStreamBasicDescription::nativeStreamDescription() {
    ZOLTAudioStreamBasicDescription description;
    description.description_.sampleRate = 44100;
    description.description_.channelsPerFrame = 1;
    description.setNativeFormat();
    return description;
}

// The byte sizes are derived from the flags, bit depth and frames per packet, so they are
// recomputed last.
void ZOLTAudioStreamBasicDescription::setNativeFormat() {
    description_.formatID = linearPCMFormatID;
    description_.formatFlags =
        LinearPCMFormatFlag::isFloat | LinearPCMFormatFlag::isPacked | LinearPCMFormatFlag::isNonInterleaved;
    description_.bitsPerChannel = 32;
    description_.framesPerPacket = 1;
    normalizeBytesForChannels();
}

// With 32 bits and 2 channels, a frame takes 4 bytes when non-interleaved and 8 when interleaved.
// A packet of 0 frames is counted as 1.
void ZOLTAudioStreamBasicDescription::normalizeBytesForChannels() {
    const std::uint32_t sampleBytes = description_.bitsPerChannel / 8;
    const bool nonInterleaved = description_.formatFlags & LinearPCMFormatFlag::isNonInterleaved;
    description_.bytesPerFrame = nonInterleaved ? sampleBytes : sampleBytes * description_.channelsPerFrame;
    description_.bytesPerPacket = description_.bytesPerFrame * std::max<std::uint32_t>(description_.framesPerPacket, 1);
}

ZOLTAudioBuffer::ZOLTAudioBuffer(std::uint32_t numberFrames, std::uint32_t channels)
    : numberFrames_(numberFrames), channels_(channels), storage_(std::size_t(numberFrames) * channels, 0.0f) {
    list_.buffers.resize(channels);
    updateList();
}

// A start equal to the frame count is allowed and leaves every list entry with 0 bytes.
void ZOLTAudioBuffer::setStartFrame(std::uint32_t startFrame) {
    PLATFORM_ASSERT(startFrame <= numberFrames_);
    startFrame_ = startFrame;
    updateList();
}

void ZOLTAudioBuffer::setEmpty() {
    std::fill(storage_.begin(), storage_.end(), 0.0f);
    setStartFrame(0);
}

void ZOLTAudioBuffer::updateList() {
    for (std::uint32_t c = 0; c < channels_; ++c) {
        list_.buffers[c].numberChannels = 1;
        // The size shrinks as the pointer advances, so the entry still ends at the channel's last
        // frame: 4096 frames from start 1000 leave 3096 frames, or 12384 bytes.
        list_.buffers[c].dataByteSize = (numberFrames_ - startFrame_) * std::uint32_t(sizeof(float));
        list_.buffers[c].data = channelData(c) + startFrame_;
    }
}

ZOLTExtendedAudioFile::ZOLTExtendedAudioFile(std::shared_ptr<AudioFile> file) : file_(std::move(file)) {
    const AudioFormat& format = file_->processingFormat();
    streamDescription_ = ZOLTAudioStreamBasicDescription::nativeStreamDescription();
    streamDescription_.setSampleRate(format.sampleRate());
    streamDescription_.setChannelsPerFrame(format.channelCount());
    streamDescription_.normalizeBytesForChannels();
}

Platform::Result<std::shared_ptr<ZOLTExtendedAudioFile>> ZOLTExtendedAudioFile::forPlayback(const std::filesystem::path& fileURL) {
    auto file = AudioFile::forReading(fileURL);
    if (!file) return file.error();
    return std::shared_ptr<ZOLTExtendedAudioFile>(new ZOLTExtendedAudioFile(std::move(*file)));
}

Platform::Status ZOLTExtendedAudioFile::readIntoAudioBufferList(AudioBufferList& bufferList, std::int64_t startFrame,
                                                               std::uint32_t& framesRead) {
    std::lock_guard lock(mutex_);
    const std::uint32_t requested = framesRead;
    // Cleared before the checks, so an early error reports 0 frames.
    framesRead = 0;
    const std::uint32_t channels = file_->processingFormat().channelCount();
    if (bufferList.buffers.size() != channels) {
        return audioError(AudioErrorCode::invalidArgument, "The buffer list does not have one buffer per channel.");
    }
    std::uint32_t frames = requested;
    for (const AudioBuffer& buffer : bufferList.buffers) {
        // A buffer without memory holds 0 frames, which cuts the whole request to 0.
        frames = std::min<std::uint32_t>(frames, buffer.data ? buffer.dataByteSize / sizeof(float) : 0);
    }
    // The scratch buffer is replaced only by a larger one; the 4096 minimum spares small reads of
    // growing size a new allocation each time.
    if (!scratch_ || scratch_->frameCapacity() < frames) {
        scratch_ = AudioPCMBuffer::create(file_->processingFormat(), std::max<std::uint32_t>(frames, 4096));
        if (!scratch_) {
            return audioError(AudioErrorCode::invalidArgument, "The read is too large for one buffer.");
        }
    }
    file_->setFramePosition(startFrame);
    const Platform::Status status = file_->readIntoBuffer(*scratch_, frames);
    // Taken before the status is returned, so frames decoded ahead of an error still reach the
    // caller. dataByteSize stays as it was; only framesRead tells how much is valid.
    framesRead = scratch_->frameLength();
    // An empty list may have no memory at all: copy only what was read.
    for (std::uint32_t c = 0; c < channels && framesRead > 0; ++c) {
        std::memcpy(bufferList.buffers[c].data, scratch_->channelData(c), std::size_t(framesRead) * sizeof(float));
    }
    return status;
}

}  // namespace ZOLTAudio
