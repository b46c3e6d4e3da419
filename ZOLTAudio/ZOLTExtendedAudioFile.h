#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"
#include "ZOLTAudio/ZOLTAudioStreamBasicDescription.h"

namespace ZOLTAudio {

// A reader of one audio file for playback and analysis: the file's own rate and
// channels as 32-bit float, non-interleaved, read sample-exactly from any frame
// (see AudioFile).
//
// Reads are synchronised: the playback read-ahead's worker and the main
// thread (the scrub sound's window) may read the same file at once, each
// from its own start frame. The AudioFile behind it (audioFile()) is not.
class ZOLTExtendedAudioFile {
public:
    static Platform::Result<std::shared_ptr<ZOLTExtendedAudioFile>> forPlayback(const std::filesystem::path& fileURL);

    // The file's format in the native stream description.
    const ZOLTAudioStreamBasicDescription& streamDescription() const { return streamDescription_; }
    // Frames at the file's own rate.
    std::int64_t frameCount() const { return file_->length(); }

    // Where a read without a start frame would continue.
    void seekToFrame(std::int64_t frame) {
        std::lock_guard lock(mutex_);
        file_->setFramePosition(frame);
    }
    std::int64_t currentFrame() const {
        std::lock_guard lock(mutex_);
        return file_->framePosition();
    }

    // Reads up to framesRead frames from startFrame into the list's buffers (one
    // float buffer per channel; the request is cut to the smallest buffer) and
    // sets framesRead to the frames delivered: 0 at the end of the file. On a
    // read error the error is returned and framesRead counts the frames before
    // it, which are valid. A list without one buffer per channel is an
    // invalidArgument error.
    Platform::Status readIntoAudioBufferList(AudioBufferList& bufferList, std::int64_t startFrame, std::uint32_t& framesRead);

    AudioFile& audioFile() { return *file_; }

private:
    explicit ZOLTExtendedAudioFile(std::shared_ptr<AudioFile> file);

    mutable std::mutex mutex_;  // the decoder's position and the scratch buffer
    std::shared_ptr<AudioFile> file_;
    ZOLTAudioStreamBasicDescription streamDescription_;
    std::shared_ptr<AudioPCMBuffer> scratch_;
};

}  // namespace ZOLTAudio
