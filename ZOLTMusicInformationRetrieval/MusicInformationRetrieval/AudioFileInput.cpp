/*
 * Serves single channels of an audio file from one cached block of converted audio. make opens the
 * file, settles the output format and ties a ResampledAudioStream to the file through a callback
 * that seeks and reads. readChannel then either copies out of the block or first has the stream
 * refill it from the start of the range. The block holds all output channels, so reading the same
 * range channel after channel converts once, as long as the block covers it.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"
#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ResampledAudioStream.h"

namespace ZOLTMIR {

namespace {

// 2^24 frames, which keeps readBufferSize within the 32-bit count it is cast to in make.
constexpr std::int64_t largestReadBuffer = std::int64_t(1) << 24;
constexpr double largestOutputRate = 384000.0;

}  // namespace

Platform::Error makeError(AudioFileError code) {
    switch (code) {
        // Without a default case, a compiler that checks enum switches can point here when a code
        // is added.
        case AudioFileError::failedToAllocateReadBuffer:
            break;
    }
    return Platform::Error(AudioFileErrorDomain, static_cast<std::int64_t>(code),
                           "The audio could not be prepared for reading at the rate and channel count asked for.");
}

// The stream's callback holds a plain pointer to the audio file. Members are destroyed in reverse
// order, so declaring audioFile before stream keeps the file alive for as long as the stream
// exists.
struct AudioFileInput::Impl {
    std::shared_ptr<ZOLTAudio::AudioFile> audioFile;
    std::filesystem::path url;
    std::int64_t readBufferSize = 0;
    std::unique_ptr<ResampledAudioStream> stream;
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> readBuffer;
    // Together with the frame length of readBuffer this describes the cached span; empty means
    // that nothing has been converted yet.
    std::optional<std::int64_t> lastReadStartFrame;
};

Platform::Result<std::shared_ptr<AudioFileInput>> AudioFileInput::make(const std::filesystem::path& audioFileAt,
                                                                       std::int64_t readBufferSize,
                                                                       std::optional<double> sampleRate,
                                                                       std::optional<std::int64_t> channelCount) {
    PLATFORM_ASSERT(readBufferSize >= 1 && readBufferSize <= largestReadBuffer);
    // Guards the 32-bit cast below, where 2^32 + 2 channels would turn into 2. A count of 0 passes
    // here and is answered with an error instead.
    if (channelCount) PLATFORM_ASSERT(*channelCount >= 0 && *channelCount <= std::int64_t(UINT32_MAX));
    auto file = ZOLTAudio::AudioFile::forReading(audioFileAt);
    if (!file) return file.error();
    const ZOLTAudio::AudioFormat& processing = (*file)->processingFormat();
    const double rate = sampleRate.value_or(processing.sampleRate());
    const auto channels = static_cast<std::uint32_t>(channelCount.value_or(processing.channelCount()));
    auto outputFormat = ZOLTAudio::AudioFormat::standardFormat(rate, channels);
    // The upper limit on the rate is checked here as well, whether or not standardFormat accepts
    // the rate.
    if (!outputFormat || rate > largestOutputRate) return makeError(AudioFileError::failedToAllocateReadBuffer);

    auto impl = std::make_unique<Impl>();
    impl->audioFile = *file;
    impl->url = audioFileAt;
    impl->readBufferSize = readBufferSize;
    impl->stream = ResampledAudioStream::make(
        processing, impl->audioFile->length(), *outputFormat,
        [audioFile = impl->audioFile.get()](std::int64_t position, std::uint32_t count, ZOLTAudio::AudioPCMBuffer& into) {
            // Seeking before each read makes the result independent of where the previous read
            // left the file.
            audioFile->setFramePosition(position);
            return audioFile->readIntoBuffer(into, count);
        });
    impl->readBuffer = ZOLTAudio::AudioPCMBuffer::create(*outputFormat, static_cast<std::uint32_t>(readBufferSize));
    if (!impl->stream || !impl->readBuffer) return makeError(AudioFileError::failedToAllocateReadBuffer);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<AudioFileInput>(new AudioFileInput(std::move(impl)));
}

AudioFileInput::AudioFileInput(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
AudioFileInput::~AudioFileInput() = default;

const std::filesystem::path& AudioFileInput::fileURL() const { return _impl->url; }
double AudioFileInput::inputSampleRate() const { return _impl->stream->inputFormat().sampleRate(); }
double AudioFileInput::sampleRate() const { return _impl->stream->outputFormat().sampleRate(); }
std::int64_t AudioFileInput::channelCount() const { return _impl->stream->outputFormat().channelCount(); }
std::int64_t AudioFileInput::frameCount() const { return _impl->stream->frameCount(); }
std::int64_t AudioFileInput::readBufferSize() const { return _impl->readBufferSize; }
std::optional<std::int64_t> AudioFileInput::lastReadStartFrame() const { return _impl->lastReadStartFrame; }

std::int64_t AudioFileInput::readChannel(std::int64_t channel, FrameRange range, Vector<float>& into) {
    Impl& d = *_impl;
    PLATFORM_ASSERT(channel >= 0 && channel < channelCount());
    PLATFORM_ASSERT(range.upper >= range.lower && range.lower >= 0);
    PLATFORM_ASSERT(into.count() >= range.count());
    ZOLTAudio::AudioPCMBuffer& block = *d.readBuffer;

    // The whole range must lie in the frames really converted, not in readBufferSize. With a block
    // of 4096 frames from 1000, 2000 ..< 5096 is a hit, while 2000 ..< 5097 converts a new block
    // from 2000.
    const bool hit = d.lastReadStartFrame && *d.lastReadStartFrame <= range.lower &&
                     range.upper <= *d.lastReadStartFrame + std::int64_t(block.frameLength());
    if (!hit) {
        Platform::SignpostInterval interval(logs::audioFileDataSource(), "Cache miss - converting");
        block.setFrameLength(0);
        Platform::Error error;
        const std::int64_t converted = d.stream->read(range.lower, d.readBufferSize, block, 0, &error);
        block.setFrameLength(static_cast<std::uint32_t>(converted));
        // An error is logged and not returned: the frames converted before it stay in the block,
        // and the caller sees a short read. The frame logged is the first one missing.
        if (!error.domain.empty()) {
            logs::audioFileDataSource().error("Reading {} failed at output frame {}: {}", d.url.string(),
                                              range.lower + converted, error.debugDescription());
        }
        // Set after a failed or empty conversion too, since the old block is already overwritten
        // and the offset below needs the new start.
        d.lastReadStartFrame = range.lower;
    }
    const std::int64_t offset = range.lower - *d.lastReadStartFrame;
    // With 500 frames cached from 1000, a read of 1200 ..< 1300 has offset 200 and gets min(100,
    // 300) = 100. After a miss the offset is 0, so asking for 600 frames of such a block gives
    // 500.
    const std::int64_t n = std::min<std::int64_t>(range.count(), std::int64_t(block.frameLength()) - offset);
    // Covers an empty range and a start with no converted frames; `into` is left untouched.
    if (n <= 0) return 0;
    into.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        std::memcpy(values.data(), block.channelData(static_cast<std::uint32_t>(channel)) + offset,
                    std::size_t(n) * sizeof(float));
    });
    return n;
}

}  // namespace ZOLTMIR
