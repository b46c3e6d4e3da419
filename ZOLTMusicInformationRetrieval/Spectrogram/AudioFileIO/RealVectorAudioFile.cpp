#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RealVectorAudioFile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/FileSystem.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

namespace ZOLTMIR {

namespace {

constexpr std::uint32_t kReadFrames = 32768;
constexpr std::int64_t kMaximumRate = 384000;

// 6 dB of gain into a limiter whose gain drops at once to keep a sample within
// full scale and recovers with a time constant of 50 ms.
class OfflinePeakLimiter {
public:
    static constexpr float preGain = 1.9952623f;  // 6 dB
    explicit OfflinePeakLimiter(double sampleRate)
        : _recovery(static_cast<float>(1.0 - std::exp(-1.0 / (0.05 * sampleRate)))) {}

    void process(float* samples, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const float amplified = std::isfinite(samples[i]) ? samples[i] * preGain : 0.0f;
            _gain += (1.0f - _gain) * _recovery;
            const float magnitude = std::fabs(amplified);
            if (magnitude * _gain > 1.0f) _gain = 1.0f / magnitude;
            samples[i] = amplified * _gain;
        }
    }

private:
    float _recovery;
    float _gain = 1.0f;
};

Platform::Error writerError(std::string text) {
    return Platform::Error(ZOLTFoundationErrorDomain, -1, std::move(text));
}

}  // namespace

std::shared_ptr<ZOLTRealVector> realVectorWithAudioBufferList(const ZOLTAudio::AudioBufferList& list,
                                                              std::uint32_t forChannel) {
    if (forChannel >= list.buffers.size()) return nullptr;
    const auto& buffer = list.buffers[forChannel];
    return ZOLTRealVector::initWithData(
        std::span(static_cast<const float*>(buffer.data), buffer.dataByteSize / sizeof(float)));
}

std::shared_ptr<ZOLTMutableRealVector> realVectorWithAudioBufferListNoCopy(const ZOLTAudio::AudioBufferList& list,
                                                                           std::uint32_t forChannel) {
    if (forChannel >= list.buffers.size()) return nullptr;
    const auto& buffer = list.buffers[forChannel];
    return ZOLTMutableRealVector::initWithBytesNoCopy(static_cast<float*>(buffer.data),
                                                      buffer.dataByteSize / sizeof(float));
}

std::shared_ptr<ZOLTMutableRealVector> realVectorWithAudioBufferList(const ZOLTAudio::AudioBufferList& list) {
    if (list.buffers.empty()) return nullptr;
    const std::size_t length = list.buffers[0].dataByteSize / sizeof(float);
    auto sum = ZOLTMutableRealVector::realVectorWithLength(length);
    for (const auto& buffer : list.buffers) {
        const std::size_t count = std::min<std::size_t>(length, buffer.dataByteSize / sizeof(float));
        const auto* samples = static_cast<const float*>(buffer.data);
        float* into = sum->mutableComponents();
        for (std::size_t i = 0; i < count; ++i) into[i] += samples[i];
    }
    return sum;
}

namespace {

// The render of renderContentsOfAudioFile; with `whole`, the vector of its length is
// made there first (zeros), for the caller to fill.
Platform::Result<std::size_t> renderMono(const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile,
                                         std::int64_t withSampleRate,
                                         const std::function<void(std::span<const float>)>& consume,
                                         std::shared_ptr<ZOLTMutableRealVector>* whole) {
    const double fileRate = audioFile->streamDescription().sampleRate();
    const std::uint32_t channels = audioFile->streamDescription().channelsPerFrame();
    const auto sourceFormat = ZOLTAudio::AudioFormat::standardFormat(fileRate, 1);
    const auto targetFormat = withSampleRate >= 1 && withSampleRate <= kMaximumRate
                                  ? ZOLTAudio::AudioFormat::standardFormat(double(withSampleRate), 1)
                                  : std::nullopt;
    if (!sourceFormat || !targetFormat || channels == 0) {
        return Platform::Error(ZOLTFoundationErrorDomain, -1,
                               "The audio file cannot be read at " + std::to_string(withSampleRate) + " Hz.");
    }
    auto converter = ZOLTAudio::AudioConverter::create(*sourceFormat, *targetFormat);
    if (!converter) {
        return Platform::Error(ZOLTFoundationErrorDomain, -1, "No converter from the file's rate to the target rate.");
    }

    // In double precision: a float would round the length of a long file.
    const double ratio = static_cast<double>(withSampleRate) / fileRate;
    const auto length = static_cast<std::size_t>(
        std::ceil(ratio * static_cast<double>(std::max<std::int64_t>(audioFile->frameCount(), 0))));
    // The whole vector, when the caller keeps one, is made before the file is read.
    if (whole) *whole = ZOLTMutableRealVector::realVectorWithLength(length);

    ZOLTAudioFileReaderContext context{audioFile};
    ZOLTAudio::ZOLTAudioBuffer channelsBuffer(kReadFrames, channels);
    auto mono = ZOLTAudio::AudioPCMBuffer::create(*sourceFormat, kReadFrames);
    auto output = ZOLTAudio::AudioPCMBuffer::create(*targetFormat, kReadFrames);
    OfflinePeakLimiter limiter(fileRate);
    std::optional<Platform::Error> readError;

    auto input = [&](std::uint32_t, ZOLTAudio::AudioConverterInputStatus& status)
        -> std::shared_ptr<const ZOLTAudio::AudioPCMBuffer> {
        if (context.readingCompleted) {
            status = ZOLTAudio::AudioConverterInputStatus::endOfStream;
            return nullptr;
        }
        channelsBuffer.setStartFrame(0);
        std::uint32_t framesRead = kReadFrames;
        auto read = context.audioFile->readIntoAudioBufferList(channelsBuffer.audioBufferList(), context.currentFrame,
                                                               framesRead);
        if (!read && !readError) readError = read.error();
        if (framesRead == 0 || !read) context.readingCompleted = true;
        context.currentFrame += framesRead;
        float* sum = mono->channelData(0);
        std::fill_n(sum, framesRead, 0.0f);
        for (std::uint32_t c = 0; c < channels; ++c) {
            const float* samples = channelsBuffer.channelData(c);
            for (std::uint32_t i = 0; i < framesRead; ++i) sum[i] += samples[i];
        }
        limiter.process(sum, framesRead);
        mono->setFrameLength(framesRead);
        status = context.readingCompleted ? ZOLTAudio::AudioConverterInputStatus::endOfStream
                                          : ZOLTAudio::AudioConverterInputStatus::haveData;
        return mono;
    };

    std::size_t written = 0;
    while (written < length) {
        Platform::Error error;
        const auto status = converter->convertToBuffer(*output, &error, input);
        if (status == ZOLTAudio::AudioConverterOutputStatus::error) return error;
        const std::size_t count = std::min<std::size_t>(output->frameLength(), length - written);
        if (count > 0) consume(std::span<const float>(output->channelData(0), count));
        written += count;
        if (status != ZOLTAudio::AudioConverterOutputStatus::haveData || output->frameLength() == 0) break;
    }
    if (readError) return *readError;
    return length;
}

}  // namespace

Platform::Result<std::shared_ptr<ZOLTMutableRealVector>> realVectorWithContentsOfAudioFileAtURL(
    const std::filesystem::path& url, std::int64_t withSampleRate, std::int64_t* originalSampleRate) {
    auto audioFile = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(url);
    if (!audioFile) return audioFile.error();
    auto vector = realVectorWithContentsOfAudioFile(*audioFile, withSampleRate);
    if (vector && originalSampleRate) {
        *originalSampleRate = static_cast<std::int64_t>((*audioFile)->streamDescription().sampleRate());
    }
    return vector;
}

Platform::Result<std::shared_ptr<ZOLTMutableRealVector>> realVectorWithContentsOfAudioFile(
    const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile, std::int64_t withSampleRate) {
    std::shared_ptr<ZOLTMutableRealVector> result;
    std::size_t written = 0;
    auto length = renderMono(audioFile, withSampleRate, [&](std::span<const float> values) {
        std::memcpy(result->mutableComponents() + written, values.data(), values.size() * sizeof(float));
        written += values.size();
    }, &result);
    if (!length) return length.error();
    return result;
}

Platform::Result<std::size_t> renderContentsOfAudioFile(const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile,
                                                        std::int64_t withSampleRate,
                                                        const std::function<void(std::span<const float>)>& consume) {
    return renderMono(audioFile, withSampleRate, consume, nullptr);
}

Platform::Result<std::vector<std::shared_ptr<ZOLTMutableRealVector>>> realVectorsWithContentsOfAudioFileAtURL(
    const std::filesystem::path& url, std::uint32_t* sampleRate) {
    auto opened = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(url);
    if (!opened) return opened.error();
    auto& audioFile = **opened;
    const std::uint32_t channels = audioFile.streamDescription().channelsPerFrame();
    const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(audioFile.frameCount(), 0));
    std::vector<std::shared_ptr<ZOLTMutableRealVector>> vectors;
    for (std::uint32_t c = 0; c < channels; ++c) vectors.push_back(ZOLTMutableRealVector::realVectorWithLength(frames));
    ZOLTAudio::ZOLTAudioBuffer buffer(kReadFrames, channels);
    std::size_t offset = 0;
    while (offset < frames) {
        buffer.setStartFrame(0);
        std::uint32_t framesRead = kReadFrames;
        auto read = audioFile.readIntoAudioBufferList(buffer.audioBufferList(), std::int64_t(offset), framesRead);
        const std::size_t count = std::min<std::size_t>(framesRead, frames - offset);
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::memcpy(vectors[c]->mutableComponents() + offset, buffer.channelData(c), count * sizeof(float));
        }
        offset += count;
        if (!read) return read.error();
        if (framesRead == 0) break;
    }
    if (sampleRate) *sampleRate = static_cast<std::uint32_t>(audioFile.streamDescription().sampleRate());
    return vectors;
}

std::shared_ptr<ZOLTMutableRealVector> realVectorWithContentsOfAIFFFile(const std::filesystem::path& url,
                                                                        std::uint32_t* sampleRate) {
    auto vectors = realVectorsWithContentsOfAudioFileAtURL(url, sampleRate);
    if (!vectors || vectors->empty()) return nullptr;
    return vectors->front();
}

Platform::Status writeToAudioFileAtURL(const ZOLTRealVector& vector, const std::filesystem::path& url,
                                       std::int64_t sampleRate, std::uint32_t bitDepth, std::uint32_t fileType) {
    if (bitDepth != 16 && bitDepth != 24 && bitDepth != 32) return writerError("Invalid bit depth supplied for export.");
    if (sampleRate <= 0 || sampleRate > kMaximumRate) return writerError("Invalid sample rate specified for export.");

    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = static_cast<double>(sampleRate);
    settings.channelCount = 1;
    settings.bitDepth = bitDepth;
    if (fileType == kAudioFileCAFType) {
        settings.fileType = ZOLTAudio::AudioFileType::caf;
        settings.floatingPoint = bitDepth == 32;
    } else if (fileType == kAudioFileAIFFType) {
        settings.fileType = ZOLTAudio::AudioFileType::aiff;
    } else {
        settings.fileType = ZOLTAudio::AudioFileType::wav;
    }

    auto destination = Platform::resolvedWriteDestination(url);
    if (!destination) return writerError("Could not create destination audio file.");
    Platform::removeAbandonedTemporaryItems(*destination);
    const std::filesystem::path temporary = Platform::temporaryItemPathBeside(*destination);
    auto fail = [&](Platform::Error error) -> Platform::Status {
        ::unlink(temporary.c_str());
        return error;
    };
    {
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(temporary, settings);
        if (!writer) return fail(writerError("Could not create destination audio file.").causedBy(writer.error()));
        ZOLTAudio::AudioBufferList list;
        std::size_t offset = 0;
        while (offset < vector.length()) {
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(vector.length() - offset, 1 << 20));
            list.buffers = {ZOLTAudio::AudioBuffer{1, count * std::uint32_t(sizeof(float)),
                                                   const_cast<float*>(vector.components() + offset)}};
            if (auto status = (*writer)->writeFromAudioBufferList(list, count); !status) {
                return fail(writerError("AudioFileWriteBytes failed").causedBy(status.error()));
            }
            offset += count;
        }
        if (auto status = (*writer)->close(); !status) {
            return fail(writerError("AudioFileClose failed").causedBy(status.error()));
        }
    }
    if (auto status = Platform::synchronize(temporary); !status) return fail(status.error());
    if (auto status = Platform::replaceItem(*destination, temporary); !status) return fail(status.error());
    return {};
}

Platform::Status writeToAIFFFile(const ZOLTRealVector& vector, const std::filesystem::path& path,
                                 std::int64_t sampleRate, std::uint32_t bitDepth) {
    return writeToAudioFileAtURL(vector, path, sampleRate, bitDepth, kAudioFileAIFFType);
}

}  // namespace ZOLTMIR
