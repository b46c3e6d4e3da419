#pragma once

// Audio read channel by channel at the sample rate and channel count an analysis asks
// for. The constant-Q sources read through AudioInput; AudioFileInput serves a file.
//
// Conversion: every rate change and down-mix goes through the one resampler of the
// analysis (libsoxr, one fixed quality; mono is the mean of the channels). Output frame
// n has the same value however and in whatever order the file is read, so network
// input computed at training time equals that computed at run time.
//
// Threads: one reader at a time. Every read may replace the cached block.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual std::int64_t channelCount() const = 0;
    virtual double sampleRate() const = 0;
    // Writes the samples of `channel` for the frames of the range into `into` from its
    // element 0 and answers how many it wrote; fewer than asked means the input has no
    // more there. `into` holds at least range.count() elements.
    virtual std::int64_t readChannel(std::int64_t channel, FrameRange range, Vector<float>& into) = 0;
};

class BoundedAudioInput : public AudioInput {
public:
    virtual std::int64_t frameCount() const = 0;
};

inline constexpr const char* AudioFileErrorDomain = "ZOLTMIR.AudioFileError";
enum class AudioFileError : std::int64_t {
    // The output format, a buffer or the converter could not be made (an output rate
    // that is not a whole number of hertz from 1 to 384000, a channel count of 0 or
    // above 64).
    failedToAllocateReadBuffer = 1,
};
Platform::Error makeError(AudioFileError code);

class AudioFileInput final : public BoundedAudioInput {
public:
    // Opens the file; absent values take the file's own rate and channel count. The
    // audio layer's error when the file cannot be opened, failedToAllocateReadBuffer
    // when the conversion cannot be set up. readBufferSize is the block converted at
    // once: 1 ... 2^24 frames (a programming error otherwise).
    static Platform::Result<std::shared_ptr<AudioFileInput>> make(const std::filesystem::path& audioFileAt,
                                                                  std::int64_t readBufferSize,
                                                                  std::optional<double> sampleRate = std::nullopt,
                                                                  std::optional<std::int64_t> channelCount = std::nullopt);
    ~AudioFileInput() override;
    AudioFileInput(const AudioFileInput&) = delete;
    AudioFileInput& operator=(const AudioFileInput&) = delete;

    const std::filesystem::path& fileURL() const;
    // The file's rate.
    double inputSampleRate() const;
    double sampleRate() const override;
    std::int64_t channelCount() const override;
    // ⌊file length x sampleRate ÷ inputSampleRate⌋.
    std::int64_t frameCount() const override;
    std::int64_t readBufferSize() const;

    // A read inside the cached block is a copy. Any other read converts a new block of
    // readBufferSize frames beginning at range.lower and serves the read from it, so a
    // read longer than the block, or reaching the end of the file (or a point where the
    // file could not be read), comes back short. Never fails. The channel is below
    // channelCount(); a range starting after frameCount() delivers nothing.
    std::int64_t readChannel(std::int64_t channel, FrameRange range, Vector<float>& into) override;

    // Where the cached block begins; none before the first conversion.
    std::optional<std::int64_t> lastReadStartFrame() const;

private:
    struct Impl;
    explicit AudioFileInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace ZOLTMIR
