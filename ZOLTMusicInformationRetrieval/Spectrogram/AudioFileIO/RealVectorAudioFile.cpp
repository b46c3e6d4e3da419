/*
 * Reads audio files into float vectors and writes a vector out as a one-channel file. The mono
 * render is a chain: readers decode blocks in parallel, each block's channels are summed, a
 * limiter takes the blocks in file order, and a converter pulls them and passes frames at the
 * asked rate to a consumer. One wave of blocks is prepared on another thread while the converter
 * drains the one before. The per-channel read does no summing, limiting or conversion. Writing
 * fills a temporary file that takes the destination's place only as the last step.
 */
#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RealVectorAudioFile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTMusicInformationRetrieval/internal/VectorClones.h"

namespace ZOLTMIR {

namespace {

// Also the capacity of the converter's input and output buffers, so a whole block fits in one
// hand-over.
constexpr std::uint32_t kReadFrames = 32768;
constexpr std::int64_t kMaximumRate = 384000;

// 6 dB of gain into a limiter whose gain drops at once to keep a sample within
// full scale and recovers with a time constant of 50 ms.
class OfflinePeakLimiter {
public:
    static constexpr float preGain = 1.9952623f;  // 6 dB
    // The share of the remaining distance to 1 that the gain regains per sample. At 44100 Hz, 50
    // ms is 2205 samples, which gives about 0.000453.
    explicit OfflinePeakLimiter(double sampleRate)
        : _recovery(static_cast<float>(1.0 - std::exp(-1.0 / (0.05 * sampleRate)))) {}

    void process(float* samples, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            // A non-finite sample becomes silence. An infinity would otherwise drive the gain to 0
            // and come out as NaN, and a NaN would fail the comparison below and pass through to
            // the converter.
            const float amplified = std::isfinite(samples[i]) ? samples[i] * preGain : 0.0f;
            _gain += (1.0f - _gain) * _recovery;
            const float magnitude = std::fabs(amplified);
            // Tested after the recovery step, so that the recovered gain cannot lift this sample
            // over full scale. From gain 1, a sample of 0.8 is amplified to about 1.596, the gain
            // drops to about 0.626 and the output is 1. The gain starts at 1 and only recovers
            // towards it, so it does not exceed 1.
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
    // The channel number is used as a buffer index, so the list is expected to hold one channel
    // per buffer.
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
    // The first buffer sets the length: longer buffers are cut to it, and shorter ones add nothing
    // past their own end.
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

// Blocks read by each reader at once: its seek is paid once a run.
constexpr std::int64_t kBlocksPerRun = 4;

// One read of the render: kReadFrames frames from `start`, the channels summed.
struct MonoBlock {
    std::int64_t start = 0;
    // Sized for a full block and used again from wave to wave; only the first `frames` values
    // belong to the current read.
    std::vector<float> samples = std::vector<float>(kReadFrames);
    std::uint32_t frames = 0;
    Platform::Status status;
};

using Float8 = float __attribute__((vector_size(32)));

// sum[i] = 0 + channel 0 [i] + channel 1 [i] + ..., the channels in order: each
// frame's sum as adding the channels one at a time into zeros takes it, in one pass,
// eight frames to a vector.
TESK_VECTOR_CLONES void sumChannels(const float* const* channels, std::uint32_t count, std::uint32_t frames,
                                    float* sum) {
    std::uint32_t i = 0;
    // With 20 frames this loop takes 0 to 15 and the scalar loop below takes 16 to 19.
    for (; i + 8 <= frames; i += 8) {
        Float8 total = {};
        for (std::uint32_t c = 0; c < count; ++c) {
            Float8 values;
            // Copied rather than read through a Float8 pointer, since the channel data need not be
            // aligned to 32 bytes.
            std::memcpy(&values, channels[c] + i, sizeof values);
            total += values;
        }
        std::memcpy(sum + i, &total, sizeof total);
    }
    for (; i < frames; ++i) {
        // Starts from zero and keeps the channel order, as the vector loop does: float addition
        // depends on order, and a frame's sum should not depend on which loop took it.
        float total = 0.0f;
        for (std::uint32_t c = 0; c < count; ++c) total += channels[c][i];
        sum[i] = total;
    }
}

void readMonoBlock(ZOLTAudio::ZOLTExtendedAudioFile& file, ZOLTAudio::ZOLTAudioBuffer& channelsBuffer,
                   std::uint32_t channels, MonoBlock& block) {
    channelsBuffer.setStartFrame(0);
    // Goes in as the number of frames wanted and comes back as the number read. That count alone
    // decides how much is summed, also when the status is an error.
    std::uint32_t framesRead = kReadFrames;
    block.status = file.readIntoAudioBufferList(channelsBuffer.audioBufferList(), block.start, framesRead);
    block.frames = framesRead;
    std::vector<const float*> sources;
    for (std::uint32_t c = 0; c < channels; ++c) sources.push_back(channelsBuffer.channelData(c));
    sumChannels(sources.data(), channels, framesRead, block.samples.data());
}

// The limited mono blocks of the file, in the order one reader reads them: a block
// follows where the one before it ended, and the last is the first that comes back
// empty or with an error. The readers decode and sum runs of a wave's blocks at once;
// the limiter, whose gain carries from sample to sample, then takes them in order.
class LimitedMonoBlocks {
public:
    // Consecutive blocks of the file. `last` says that the final block ended the stream, and
    // `next` is the frame after the last one read, where the following wave has to start.
    struct Wave {
        std::vector<MonoBlock> blocks;
        bool last = false;
        std::int64_t next = 0;
    };

    LimitedMonoBlocks(const std::vector<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>>& readers,
                      std::uint32_t channels, double fileRate)
        : _readers(readers), _channels(channels), _limiter(fileRate) {
        for (std::size_t r = 0; r < _readers.size(); ++r) {
            // One buffer per reader, so that readers working at the same time do not write into
            // each other's channels.
            _buffers.push_back(std::make_unique<ZOLTAudio::ZOLTAudioBuffer>(kReadFrames, channels));
        }
    }

    // The blocks from `position` on into `wave` (its blocks' memory is used again);
    // one wave at a time, each from where the one before it said.
    void wave(std::int64_t position, Wave& wave) {
        // Waves are used again, so the flag of an earlier pass has to be cleared.
        wave.last = false;
        const std::size_t readers = _readers.size();
        wave.blocks.resize(readers * std::size_t(kBlocksPerRun));
        for (std::size_t k = 0; k < wave.blocks.size(); ++k) {
            wave.blocks[k].start = position + std::int64_t(k) * std::int64_t(kReadFrames);
        }
        // Reader r takes blocks 4r to 4r + 3. With two readers and position 0, reader 0 covers
        // frames 0 to 131071 and reader 1 begins at 131072. No two workers share a reader, a
        // buffer or a block, and the pass below relies on all of them having finished.
        Platform::concurrentPerform(readers, [&](std::size_t r) {
            for (std::size_t j = 0; j < std::size_t(kBlocksPerRun); ++j) {
                readMonoBlock(*_readers[r], *_buffers[r], _channels, wave.blocks[r * std::size_t(kBlocksPerRun) + j]);
            }
        });
        std::int64_t expected = position;
        for (std::size_t k = 0; k < wave.blocks.size(); ++k) {
            MonoBlock& block = wave.blocks[k];
            // A read that came back short before the end moves the blocks after it.
            if (block.start != expected) {
                // If the block at 0 gave 30000 frames, the one read from 32768 is read again from
                // 30000, and those after it follow, as their starts no longer match either. The
                // short block at the end of a file leads here too: the next one is read again at
                // the true end and comes back empty, which marks the end.
                block.start = expected;
                readMonoBlock(*_readers.front(), *_buffers.front(), _channels, block);
            }
            // Limited only once the block is known to start in the right place. The gain carries
            // over, so each sample must pass through here once and in file order; limiting inside
            // the parallel reads would break that.
            _limiter.process(block.samples.data(), block.frames);
            expected += block.frames;
            if (block.frames == 0 || !block.status) {
                // Blocks beyond the end are dropped, but the empty or failed one stays, because
                // renderMono learns of the end and of the error from it.
                wave.blocks.resize(k + 1);
                wave.last = true;
                break;
            }
        }
        wave.next = expected;
    }

private:
    // Held by reference, so the caller's vector must outlive this object.
    const std::vector<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>>& _readers;
    std::uint32_t _channels;
    std::vector<std::unique_ptr<ZOLTAudio::ZOLTAudioBuffer>> _buffers;
    OfflinePeakLimiter _limiter;
};

// The render of renderContentsOfAudioFile; with `whole`, the vector of its length is
// made there first (zeros), for the caller to fill. The readers read the same file.
Platform::Result<std::size_t> renderMono(const std::vector<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>>& readers,
                                         std::int64_t withSampleRate,
                                         const std::function<void(std::span<const float>)>& consume,
                                         std::shared_ptr<ZOLTMutableRealVector>* whole) {
    PLATFORM_ASSERT(!readers.empty());
    const auto& audioFile = readers.front();
    const double fileRate = audioFile->streamDescription().sampleRate();
    const std::uint32_t channels = audioFile->streamDescription().channelsPerFrame();
    const auto sourceFormat = ZOLTAudio::AudioFormat::standardFormat(fileRate, 1);
    const auto targetFormat = withSampleRate >= 1 && withSampleRate <= kMaximumRate
                                  ? ZOLTAudio::AudioFormat::standardFormat(double(withSampleRate), 1)
                                  : std::nullopt;
    // One test covers a file rate with no standard format, a target rate outside 1 to 384000, and
    // a file without channels.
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
    // Rounded up so that a partial last frame is kept: 100001 frames from 44100 to 22050 Hz give
    // 50000.5, hence 50001. A negative frame count is taken as 0.
    const auto length = static_cast<std::size_t>(
        std::ceil(ratio * static_cast<double>(std::max<std::int64_t>(audioFile->frameCount(), 0))));
    // The whole vector, when the caller keeps one, is made before the file is read.
    if (whole) *whole = ZOLTMutableRealVector::realVectorWithLength(length);

    auto mono = ZOLTAudio::AudioPCMBuffer::create(*sourceFormat, kReadFrames);
    auto output = ZOLTAudio::AudioPCMBuffer::create(*targetFormat, kReadFrames);
    LimitedMonoBlocks blocks(readers, channels, fileRate);
    bool readingCompleted = false;
    std::optional<Platform::Error> readError;
    // The converter side reads `current` while the task fills `following`. They are swapped
    // between tasks, which keeps the blocks' memory in use.
    LimitedMonoBlocks::Wave current, following;
    std::size_t taken = 0;
    // The next wave is read while this thread converts the current one; declared
    // last, so that it is waited for before what it reads is gone.
    std::future<void> next = std::async(std::launch::async, [&blocks, &following] { blocks.wave(0, following); });

    // Called by the converter whenever it wants more input; each call hands over one block and,
    // when a wave is used up, moves on to the next.
    auto input = [&](std::uint32_t, ZOLTAudio::AudioConverterInputStatus& status)
        -> std::shared_ptr<const ZOLTAudio::AudioPCMBuffer> {
        if (readingCompleted) {
            status = ZOLTAudio::AudioConverterInputStatus::endOfStream;
            return nullptr;
        }
        // Also true on the first call, when `current` has no blocks yet, so the first wave comes
        // in by the same path.
        if (taken == current.blocks.size()) {
            // Must come before the swap: until the task is done, `following` is still being
            // written.
            next.get();
            std::swap(current, following);
            taken = 0;
            // After the last wave no task is started and `next` stays without a state. It is not
            // waited on again here, because that wave's final block sets readingCompleted.
            if (!current.last) {
                next = std::async(std::launch::async,
                                  [&blocks, &following, from = current.next] { blocks.wave(from, following); });
            }
        }
        const MonoBlock& block = current.blocks[taken++];
        if (!block.status && !readError) readError = block.status.error();
        // The frames of a final block, if it has any, still go to the converter, together with
        // endOfStream.
        if (block.frames == 0 || !block.status) readingCompleted = true;
        // The same `mono` buffer is filled on each call, so a block's samples last only until the
        // converter asks for the next.
        std::copy_n(block.samples.data(), block.frames, mono->channelData(0));
        mono->setFrameLength(block.frames);
        status = readingCompleted ? ZOLTAudio::AudioConverterInputStatus::endOfStream
                                  : ZOLTAudio::AudioConverterInputStatus::haveData;
        return mono;
    };

    std::size_t written = 0;
    while (written < length) {
        Platform::Error error;
        const auto status = converter->convertToBuffer(*output, &error, input);
        // A wave may still be in progress here. The destructor of a future from std::async waits
        // for its task, and `next` is destroyed before the blocks and waves that the task uses.
        if (status == ZOLTAudio::AudioConverterOutputStatus::error) return error;
        // The converter may give more frames than the computed length; the surplus is cut, so
        // consume never receives more than `length` in total.
        const std::size_t count = std::min<std::size_t>(output->frameLength(), length - written);
        if (count > 0) consume(std::span<const float>(output->channelData(0), count));
        written += count;
        // Tested after the frames are consumed, since the output that reports the end can still
        // carry some. An output without frames also stops the loop, which could otherwise run on
        // without progress.
        if (status != ZOLTAudio::AudioConverterOutputStatus::haveData || output->frameLength() == 0) break;
    }
    // The loop can stop at `length` while a wave is still being read; `next` is valid only if a
    // task was started and not yet collected.
    if (next.valid()) next.wait();
    // Reported only after the loop, so the consumer may already have received frames when the
    // result is an error.
    if (readError) return *readError;
    // The computed length, not the count consumed: if the converter ends early, fewer frames were
    // passed on.
    return length;
}

}  // namespace

Platform::Result<std::shared_ptr<ZOLTMutableRealVector>> realVectorWithContentsOfAudioFileAtURL(
    const std::filesystem::path& url, std::int64_t withSampleRate, std::int64_t* originalSampleRate) {
    auto audioFile = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(url);
    if (!audioFile) return audioFile.error();
    auto vector = realVectorWithContentsOfAudioFile(*audioFile, withSampleRate);
    // Written only on success, with any fraction of the rate cut off.
    if (vector && originalSampleRate) {
        *originalSampleRate = static_cast<std::int64_t>((*audioFile)->streamDescription().sampleRate());
    }
    return vector;
}

Platform::Result<std::shared_ptr<ZOLTMutableRealVector>> realVectorWithContentsOfAudioFile(
    const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile, std::int64_t withSampleRate) {
    std::shared_ptr<ZOLTMutableRealVector> result;
    std::size_t written = 0;
    // renderMono makes the vector in `result` before it first calls the lambda, so the lambda can
    // write through it. The copies stay within the vector because the frames passed on never add
    // up to more than its length.
    auto length = renderMono({audioFile}, withSampleRate, [&](std::span<const float> values) {
        std::memcpy(result->mutableComponents() + written, values.data(), values.size() * sizeof(float));
        written += values.size();
    }, &result);
    if (!length) return length.error();
    return result;
}

Platform::Result<std::size_t> renderContentsOfAudioFile(const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile,
                                                        std::int64_t withSampleRate,
                                                        const std::function<void(std::span<const float>)>& consume) {
    return renderMono({audioFile}, withSampleRate, consume, nullptr);
}

// Rate, channel count and length are taken from the first reader, and the list must not be empty.
// More readers widen each wave by four blocks apiece.
Platform::Result<std::size_t> renderContentsOfAudioFile(
    const std::vector<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>>& readers, std::int64_t withSampleRate,
    const std::function<void(std::span<const float>)>& consume) {
    return renderMono(readers, withSampleRate, consume, nullptr);
}

Platform::Result<std::vector<std::shared_ptr<ZOLTMutableRealVector>>> realVectorsWithContentsOfAudioFileAtURL(
    const std::filesystem::path& url, std::uint32_t* sampleRate) {
    auto opened = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(url);
    if (!opened) return opened.error();
    auto& audioFile = **opened;
    const std::uint32_t channels = audioFile.streamDescription().channelsPerFrame();
    // The announced length sizes the vectors; a negative one counts as 0, and the loop below is
    // then skipped.
    const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(audioFile.frameCount(), 0));
    std::vector<std::shared_ptr<ZOLTMutableRealVector>> vectors;
    for (std::uint32_t c = 0; c < channels; ++c) vectors.push_back(ZOLTMutableRealVector::realVectorWithLength(frames));
    ZOLTAudio::ZOLTAudioBuffer buffer(kReadFrames, channels);
    std::size_t offset = 0;
    while (offset < frames) {
        buffer.setStartFrame(0);
        std::uint32_t framesRead = kReadFrames;
        auto read = audioFile.readIntoAudioBufferList(buffer.audioBufferList(), std::int64_t(offset), framesRead);
        // Cut to the room left, since a read may return more frames than the announced length has
        // remaining.
        const std::size_t count = std::min<std::size_t>(framesRead, frames - offset);
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::memcpy(vectors[c]->mutableComponents() + offset, buffer.channelData(c), count * sizeof(float));
        }
        offset += count;
        if (!read) return read.error();
        // The file ended before its announced length. The vectors keep that length, with the rest
        // left as it was made.
        if (framesRead == 0) break;
    }
    if (sampleRate) *sampleRate = static_cast<std::uint32_t>(audioFile.streamDescription().sampleRate());
    return vectors;
}

std::shared_ptr<ZOLTMutableRealVector> realVectorWithContentsOfAIFFFile(const std::filesystem::path& url,
                                                                        std::uint32_t* sampleRate) {
    auto vectors = realVectorsWithContentsOfAudioFileAtURL(url, sampleRate);
    if (!vectors || vectors->empty()) return nullptr;
    // Only the first channel is returned; the others are dropped, and a read error shows as
    // nullptr.
    return vectors->front();
}

Platform::Status writeToAudioFileAtURL(const ZOLTRealVector& vector, const std::filesystem::path& url,
                                       std::int64_t sampleRate, std::uint32_t bitDepth, std::uint32_t fileType) {
    // The arguments are tested before any path is touched, so a refused call leaves the disk as it
    // was.
    if (bitDepth != 16 && bitDepth != 24 && bitDepth != 32) return writerError("Invalid bit depth supplied for export.");
    if (sampleRate <= 0 || sampleRate > kMaximumRate) return writerError("Invalid sample rate specified for export.");

    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = static_cast<double>(sampleRate);
    settings.channelCount = 1;
    settings.bitDepth = bitDepth;
    if (fileType == kAudioFileCAFType) {
        settings.fileType = ZOLTAudio::AudioFileType::caf;
        // Floating point is chosen only for 32 bits in this container; the other two leave the
        // setting at its default.
        settings.floatingPoint = bitDepth == 32;
    } else if (fileType == kAudioFileAIFFType) {
        settings.fileType = ZOLTAudio::AudioFileType::aiff;
    } else {
        // Any other type code is written as WAV rather than refused.
        settings.fileType = ZOLTAudio::AudioFileType::wav;
    }

    auto destination = Platform::resolvedWriteDestination(url);
    if (!destination) return writerError("Could not create destination audio file.");
    Platform::removeAbandonedTemporaryItems(*destination);
    const std::filesystem::path temporary = Platform::temporaryItemPathBeside(*destination);
    // Each failure from here on goes through this, so the temporary file does not stay behind.
    auto fail = [&](Platform::Error error) -> Platform::Status {
        ::unlink(temporary.c_str());
        return error;
    };
    {
        // The writer lives in an inner scope, so it is gone before the file is synchronized and
        // moved into place.
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(temporary, settings);
        if (!writer) return fail(writerError("Could not create destination audio file.").causedBy(writer.error()));
        ZOLTAudio::AudioBufferList list;
        std::size_t offset = 0;
        while (offset < vector.length()) {
            // At most 1048576 frames at a time, which is 4 MiB of floats, so the byte count fits
            // its 32-bit field however long the vector is. An empty vector skips the loop and
            // still yields a file.
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(vector.length() - offset, 1 << 20));
            list.buffers = {ZOLTAudio::AudioBuffer{1, count * std::uint32_t(sizeof(float)),
                                                   const_cast<float*>(vector.components() + offset)}};
            if (auto status = (*writer)->writeFromAudioBufferList(list, count); !status) {
                return fail(writerError("AudioFileWriteBytes failed").causedBy(status.error()));
            }
            offset += count;
        }
        // Closed explicitly, so that an error in finishing the file can be returned instead of the
        // destination being replaced.
        if (auto status = (*writer)->close(); !status) {
            return fail(writerError("AudioFileClose failed").causedBy(status.error()));
        }
    }
    // Synchronized before the replacement, so that the destination's name is not given to contents
    // that have yet to reach the disk.
    if (auto status = Platform::synchronize(temporary); !status) return fail(status.error());
    if (auto status = Platform::replaceItem(*destination, temporary); !status) return fail(status.error());
    return {};
}

Platform::Status writeToAIFFFile(const ZOLTRealVector& vector, const std::filesystem::path& path,
                                 std::int64_t sampleRate, std::uint32_t bitDepth) {
    return writeToAudioFileAtURL(vector, path, sampleRate, bitDepth, kAudioFileAIFFType);
}

}  // namespace ZOLTMIR
