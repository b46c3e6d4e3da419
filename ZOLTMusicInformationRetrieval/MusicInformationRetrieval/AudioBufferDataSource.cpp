#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"

#include <algorithm>

#include <fmt/format.h>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

Platform::Result<std::shared_ptr<ZOLTAudio::AudioPCMBuffer>> AudioBufferDataSource::pcmBuffer(FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    const std::int64_t count = range.count();
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> buffer;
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
    PLATFORM_ASSERT(to.rows() >= n);
    const std::int64_t columns = to.columns();
    const std::int64_t channels = std::min<std::int64_t>(columns, buffer.format().channelCount());
    if (n == 0 || channels == 0) return;
    to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        for (std::int64_t c = 0; c < channels; ++c) {
            const float* samples = buffer.channelData(static_cast<std::uint32_t>(c));
            float* column = values.data() + c;
            for (std::int64_t r = 0; r < n; ++r) column[r * columns] = samples[r];
        }
    });
}

Platform::Status AudioBufferDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    auto buffer = pcmBuffer(range);
    if (!buffer) return buffer.error();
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
    PLATFORM_ASSERT(_audioFile != nullptr);
}

const ZOLTAudio::AudioFormat& AudioFileDataSource::audioFormat() const { return _audioFile->processingFormat(); }

std::int64_t AudioFileDataSource::frameCount() const { return _audioFile->length(); }

Platform::Status AudioFileDataSource::fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    PLATFORM_ASSERT(range.count() <= std::int64_t(UINT32_MAX));
    pcmBuffer.setFrameLength(0);
    if (range.lower < 0) return makeError(MusicInformationDataSourceError::outOfBounds);
    _audioFile->setFramePosition(range.lower);
    auto status = _audioFile->readIntoBuffer(pcmBuffer, static_cast<std::uint32_t>(range.count()));
    if (const std::int64_t replaced = replaceNonFiniteSamples(pcmBuffer); replaced > 0) {
        logs::audioFileDataSource().debug("{} samples that were not finite read as 0 from frame {}", replaced,
                                          range.lower);
    }
    return status;
}

ReadAheadAudioFileDataSource::ReadAheadAudioFileDataSource(std::vector<std::shared_ptr<ZOLTAudio::AudioFile>> readers,
                                                           std::int64_t runFrames)
    : _readers(std::move(readers)), _runFrames(runFrames) {
    PLATFORM_ASSERT(!_readers.empty() && runFrames >= 1 && runFrames <= std::int64_t(UINT32_MAX));
    for (const auto& reader : _readers) {
        PLATFORM_ASSERT(reader != nullptr);
        for (Window* window : {&_current, &_next}) {
            auto run = ZOLTAudio::AudioPCMBuffer::create(reader->processingFormat(), static_cast<std::uint32_t>(runFrames));
            if (!run) PLATFORM_FATAL("the read-ahead's runs are larger than a buffer may be");
            window->runs.push_back(std::move(run));
        }
    }
}

ReadAheadAudioFileDataSource::~ReadAheadAudioFileDataSource() {
    if (_decoding.valid()) _decoding.wait();
}

const ZOLTAudio::AudioFormat& ReadAheadAudioFileDataSource::audioFormat() const {
    return _readers.front()->processingFormat();
}

std::int64_t ReadAheadAudioFileDataSource::frameCount() const { return _readers.front()->length(); }

void ReadAheadAudioFileDataSource::decode(Window& window, std::int64_t start) {
    std::vector<Platform::Status> statuses(_readers.size());
    Platform::concurrentPerform(_readers.size(), [&](std::size_t r) {
        ZOLTAudio::AudioPCMBuffer& run = *window.runs[r];
        run.setFrameLength(0);
        _readers[r]->setFramePosition(start + std::int64_t(r) * _runFrames);
        statuses[r] = _readers[r]->readIntoBuffer(run, static_cast<std::uint32_t>(_runFrames));
        if (const std::int64_t replaced = replaceNonFiniteSamples(run); replaced > 0) {
            logs::audioFileDataSource().debug("{} samples that were not finite read as 0 from frame {}", replaced,
                                              start + std::int64_t(r) * _runFrames);
        }
    });
    window.decoded = true;
    window.ended = false;
    window.start = start;
    window.end = start;
    window.error.reset();
    for (std::size_t r = 0; r < window.runs.size(); ++r) {
        window.end += window.runs[r]->frameLength();
        if (!statuses[r]) window.error = statuses[r].error();
        if (!statuses[r] || window.runs[r]->frameLength() < _runFrames) {
            window.ended = true;
            break;
        }
    }
}

Platform::Status ReadAheadAudioFileDataSource::fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    PLATFORM_ASSERT(range.count() <= std::int64_t(UINT32_MAX));
    pcmBuffer.setFrameLength(0);
    if (range.lower < 0) return makeError(MusicInformationDataSourceError::outOfBounds);
    const std::int64_t wanted = std::min<std::int64_t>(range.count(), pcmBuffer.frameCapacity());
    const std::uint32_t channels = audioFormat().channelCount();
    std::int64_t delivered = 0;
    while (delivered < wanted) {
        const std::int64_t position = range.lower + delivered;
        if (!_current.holds(position)) {
            // The readers are the decode's until it ends.
            if (_decoding.valid()) _decoding.get();
            if (_next.holds(position)) {
                std::swap(_current, _next);
            } else {
                decode(_current, position);
            }
            _next.decoded = false;
            if (!_current.ended) {
                const std::int64_t following = _current.end;
                _decoding = std::async(std::launch::async, [this, following] { decode(_next, following); });
            }
        }
        if (position == _current.end) {
            if (_current.error) return *_current.error;
            break;
        }
        const std::int64_t n = std::min(wanted - delivered, _current.end - position);
        // The frames decoded lie in the runs one after the other.
        for (std::int64_t done = 0; done < n;) {
            const std::int64_t offset = position + done - _current.start;
            const auto r = static_cast<std::size_t>(offset / _runFrames);
            const std::int64_t within = offset - std::int64_t(r) * _runFrames;
            const std::int64_t m = std::min(n - done, _runFrames - within);
            ZOLTMIR::copyFrames(pcmBuffer, *_current.runs[r], static_cast<std::uint32_t>(within),
                                static_cast<std::uint32_t>(delivered + done), static_cast<std::uint32_t>(m), channels);
            done += m;
        }
        delivered += n;
        pcmBuffer.setFrameLength(static_cast<std::uint32_t>(delivered));
    }
    return {};
}

}  // namespace ZOLTMIR
