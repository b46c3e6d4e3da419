/*
 * Converts audio from one sample rate to another on demand, one chunk at a time. read() walks the
 * wanted range and gets each chunk from chunk(), which returns a kept one, takes one from the
 * supply or runs convert(). convert() lets the converter pull its input through nextInput(), which
 * serves frames from the history where it can and otherwise calls the reader and passes the result
 * to remember(). The history and _inputPosition are shared by these steps, so a history that is
 * only announced has to be reloaded before nextInput() looks at it.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ResampledAudioStream.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/CheckedArithmetic.h"

namespace ZOLTMIR {

namespace {

constexpr std::uint32_t inputBlockLength = 16384;
// Must be at least one input block: remember() appends a whole block after dropping at most
// everything kept.
constexpr std::uint32_t historyLength = 2 * inputBlockLength;

// The range test is written negated so that NaN, for which both comparisons are false, is rejected
// too. The upper limit keeps the product of two rates below 2^62.
std::optional<std::int64_t> wholeRate(double rate) {
    if (!(rate >= 1.0 && rate <= 2147483647.0) || rate != std::floor(rate)) return std::nullopt;
    return static_cast<std::int64_t>(rate);
}

// ⌊frames x numerator ÷ denominator⌋ without overflow for non-negative values.
std::int64_t scaled(std::int64_t frames, std::int64_t numerator, std::int64_t denominator) {
    // Dividing first leaves a remainder below the denominator, so the second product stays small.
    // For 100000 frames at 160/147: 680 * 160 = 108800, plus 40 * 160 / 147 = 43, gives 108843.
    return frames / denominator * numerator + frames % denominator * numerator / denominator;
}

}  // namespace

std::unique_ptr<ResampledAudioStream> ResampledAudioStream::make(const ZOLTAudio::AudioFormat& inputFormat,
                                                                 std::int64_t inputFrameCount,
                                                                 const ZOLTAudio::AudioFormat& outputFormat,
                                                                 AudioInputReader reader) {
    PLATFORM_ASSERT(inputFrameCount >= 0);
    const auto from = wholeRate(inputFormat.sampleRate());
    const auto to = wholeRate(outputFormat.sampleRate());
    if (!from || !to) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<ResampledAudioStream> stream(
        new ResampledAudioStream(inputFormat, inputFrameCount, outputFormat, std::move(reader)));
    stream->_converter = ZOLTAudio::AudioConverter::create(inputFormat, outputFormat);
    if (!stream->_converter) return nullptr;
    stream->_converter->setDownmix(true);
    // In lowest terms the steps give the shortest distance after which both rates meet on whole
    // frames: 48000 to 44100 has divisor 300, hence 147 output frames for 160 input frames.
    const std::int64_t divisor = std::gcd(*from, *to);
    stream->_outputStep = *to / divisor;
    stream->_inputStep = *from / divisor;
    stream->_frameCount = scaled(inputFrameCount, stream->_outputStep, stream->_inputStep);
    if (*from != *to) {
        // Converts the warm-up from frames of the lower rate to output frames, rounded up. 44100
        // to 22050 gives 512, 22050 to 44100 gives 1024, and 44100 to 48000 gives 558 (557.3
        // rounded up). Equal rates keep a warm-up of 0.
        stream->_warmUp = (warmUpAtLowerRate * *to + std::min(*from, *to) - 1) / std::min(*from, *to);
    }
    stream->_inputBlock = ZOLTAudio::AudioPCMBuffer::create(inputFormat, inputBlockLength);
    stream->_history = ZOLTAudio::AudioPCMBuffer::create(inputFormat, historyLength);
    if (!stream->_inputBlock || !stream->_history) return nullptr;
    for (Chunk& chunk : stream->_chunks) {
        chunk.buffer = ZOLTAudio::AudioPCMBuffer::create(outputFormat, static_cast<std::uint32_t>(chunkLength));
        if (!chunk.buffer) return nullptr;
    }
    return stream;
}

ResampledAudioStream::ResampledAudioStream(const ZOLTAudio::AudioFormat& inputFormat, std::int64_t inputFrameCount,
                                           const ZOLTAudio::AudioFormat& outputFormat, AudioInputReader reader)
    : _inputFormat(inputFormat),
      _outputFormat(outputFormat),
      _inputFrameCount(inputFrameCount),
      _reader(std::move(reader)) {}

ResampledAudioStream::~ResampledAudioStream() = default;

double ResampledAudioStream::rateScalar() const { return _outputFormat.sampleRate() / _inputFormat.sampleRate(); }

// The inverse of the frame count's scaling. With steps 147 and 160, output frame 100 lies at input
// frame 108 (108.8 rounded down).
std::int64_t ResampledAudioStream::inputFrame(std::int64_t outputFrame) const {
    PLATFORM_ASSERT(outputFrame >= 0);
    return scaled(outputFrame, _inputStep, _outputStep);
}

// Copies chunk by chunk. With start 16000 and count 1000, the first pass takes the last 384 frames
// of chunk 0 and the second takes 616 frames from the start of chunk 1.
std::int64_t ResampledAudioStream::read(std::int64_t start, std::int64_t count, ZOLTAudio::AudioPCMBuffer& into,
                                        std::int64_t destinationFrame, Platform::Error* error) {
    PLATFORM_ASSERT(start >= 0 && count >= 0 && destinationFrame >= 0);
    PLATFORM_ASSERT(destinationFrame + count <= std::int64_t(into.frameCapacity()));
    PLATFORM_ASSERT(into.format().channelCount() == _outputFormat.channelCount());
    std::optional<Platform::Error> failure;
    std::int64_t delivered = 0;
    std::int64_t position = start;
    while (delivered < count && position < _frameCount) {
        const std::int64_t index = position / chunkLength;
        // The reference points into one of the two slots, and a later call may overwrite it, so
        // its frames are copied out before the loop goes on.
        Chunk& current = chunk(index, failure);
        const std::int64_t offset = position - index * chunkLength;
        const std::int64_t available = std::int64_t(current.buffer->frameLength()) - offset;
        if (available <= 0) break;
        const std::int64_t n = std::min(available, count - delivered);
        copyFrames(into, *current.buffer, static_cast<std::uint32_t>(offset),
                   static_cast<std::uint32_t>(destinationFrame + delivered), static_cast<std::uint32_t>(n),
                   _outputFormat.channelCount());
        delivered += n;
        position += n;
        // A chunk that came back short ends the stream there.
        if (current.buffer->frameLength() < chunkLength && offset + n >= current.buffer->frameLength()) break;
    }
    // The caller's error is written only on failure; otherwise it keeps its old value.
    if (failure && error) *error = *failure;
    return delivered;
}

ResampledAudioStream::Chunk& ResampledAudioStream::chunk(std::int64_t index, std::optional<Platform::Error>& error) {
    for (int i = 0; i < 2; ++i) {
        if (_chunks[i].index == index) return _chunks[i];
    }
    // Overwrites the slot that was not filled last. Finding a kept chunk does not change _newest,
    // so slots are replaced in the order they were filled, not in the order they were used.
    _newest = 1 - _newest;
    Chunk& target = _chunks[_newest];
    if (_supply) {
        if (auto supplied = _supply(index, history())) {
            const auto& frames = *supplied->frames;
            target.buffer->setFrameLength(0);
            copyFrames(*target.buffer, frames, 0, 0, frames.frameLength(), _outputFormat.channelCount());
            target.index = index;
            // Only the position and length of the new history are taken over. Until
            // reloadHistory() runs, the frames in _history belong to another range and must not be
            // used.
            _historyStart = supplied->after.start;
            _unreadHistory = supplied->after.length;
            return target;
        }
    }
    convert(index, target, error);
    return target;
}

// A history still waiting to be read is reported with its announced length, not with the length of
// the outdated buffer.
ResampledAudioStream::History ResampledAudioStream::history() const {
    return History{_historyStart, _unreadHistory.value_or(std::int64_t(_history->frameLength()))};
}

// Requires _unreadHistory to be set. If the reader fails or returns nothing, the history ends with
// the frames that came, and history() reports that shorter length from then on.
void ResampledAudioStream::reloadHistory(std::optional<Platform::Error>& error) {
    const std::int64_t end = _historyStart + *_unreadHistory;
    _unreadHistory.reset();
    ZOLTAudio::AudioPCMBuffer& history = *_history;
    ZOLTAudio::AudioPCMBuffer& block = *_inputBlock;
    history.setFrameLength(0);
    for (std::int64_t position = _historyStart; position < end;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(inputBlockLength, end - position));
        block.setFrameLength(0);
        auto read = _reader(position, count, block);
        // nextInput() does the same before remembering a block, so reloaded frames equal those a
        // conversion would have left.
        replaceNonFiniteSamples(block);
        const std::uint32_t n = std::min<std::uint32_t>(block.frameLength(), count);
        copyFrames(history, block, 0, history.frameLength(), n, _inputFormat.channelCount());
        if (!read && !error) error = read.error();
        if (!read || n == 0) break;
        position += n;
    }
}

void ResampledAudioStream::resumeWith(const History& history) {
    // The length is limited because reloadHistory() has to fit all of it into _history.
    PLATFORM_ASSERT(history.start >= 0 && history.length >= 0 && history.length <= historyLength);
    _historyStart = history.start;
    _unreadHistory = history.length;
}

// Example with steps 147 and 160 and a warm-up of 512: chunk 1 starts at output frame 16384, less
// the warm-up is 15872, rounded down to a multiple of 147 is 15729, which is input frame 107 * 160
// = 17120. Chunk 0 starts at 0 without a warm-up.
ResampledAudioStream::Conversion ResampledAudioStream::conversion(std::int64_t index) const {
    PLATFORM_ASSERT(index >= 0);
    const std::int64_t outputStart = checkedMultiply(index, chunkLength);
    // Start where an input frame falls on a whole output frame, at least the warm-up
    // before the chunk.
    const std::int64_t warmStart = std::max<std::int64_t>(outputStart - _warmUp, 0) / _outputStep * _outputStep;
    return Conversion{warmStart, std::min(outputStart + chunkLength, _frameCount), warmStart / _outputStep * _inputStep};
}

void ResampledAudioStream::convert(std::int64_t index, Chunk& into, std::optional<Platform::Error>& error) {
    const std::int64_t outputStart = checkedMultiply(index, chunkLength);
    const Conversion range = conversion(index);
    const std::int64_t outputEnd = range.outputEnd;
    // The slot is unmarked until the conversion succeeds, so chunk() cannot find a half-filled or
    // failed one under its old index.
    into.index = -1;
    into.buffer->setFrameLength(0);
    if (outputStart >= outputEnd) return;
    // Must come before the conversion, since nextInput() compares positions with _history's real
    // length.
    if (_unreadHistory) reloadHistory(error);

    const std::int64_t warmStart = range.outputStart;
    const std::int64_t skipped = outputStart - warmStart;
    _inputPosition = range.inputStart;

    auto scratch = ZOLTAudio::AudioPCMBuffer::create(_outputFormat, static_cast<std::uint32_t>(outputEnd - warmStart));
    if (!scratch) PLATFORM_FATAL("no memory for a resampled chunk");
    // Each chunk is a conversion of its own, so no filter state may carry over from the one
    // before, which ended at another position.
    _converter->reset();
    // Kept apart from the caller's error: nextInput() ends the stream as soon as its error is set,
    // and an earlier failure in the same read must not cut this chunk's input off.
    std::optional<Platform::Error> inputError;
    (void)_converter->convertToBuffer(*scratch, nullptr,
                                      [&](std::uint32_t wanted, ZOLTAudio::AudioConverterInputStatus& status) {
                                          return nextInput(wanted, status, inputError);
                                      });
    _converter->reset();
    const std::int64_t produced = scratch->frameLength();
    // In the example at conversion(), the first 16384 - 15729 = 655 frames are dropped. If the
    // input ended within the warm-up, the chunk stays empty and read() stops there.
    if (produced > skipped) {
        copyFrames(*into.buffer, *scratch, static_cast<std::uint32_t>(skipped), 0,
                   static_cast<std::uint32_t>(produced - skipped), _outputFormat.channelCount());
    }
    if (inputError) {
        // Not kept: the next read tries the input again and hears of the error again.
        if (!error) error = inputError;
        return;
    }
    into.index = index;
}

std::shared_ptr<const ZOLTAudio::AudioPCMBuffer> ResampledAudioStream::nextInput(
    std::uint32_t wanted, ZOLTAudio::AudioConverterInputStatus& status, std::optional<Platform::Error>& error) {
    using ZOLTAudio::AudioConverterInputStatus;
    const std::int64_t remaining = _inputFrameCount - _inputPosition;
    if (remaining <= 0 || error) {
        status = AudioConverterInputStatus::endOfStream;
        return nullptr;
    }
    // Asks for at least one frame, even if the converter wants none, and for no more than the
    // block holds or the input has left.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::int64_t>({std::max<std::uint32_t>(wanted, 1), inputBlockLength, remaining}));
    ZOLTAudio::AudioPCMBuffer& block = *_inputBlock;
    const std::int64_t historyEnd = _historyStart + _history->frameLength();
    // Serves only what the history holds; the next call reads on from its end. With history
    // [10000, 26384) and position 17120, at most 9264 frames come from here, and the following
    // read at 26384 joins the history without a gap.
    if (_historyStart <= _inputPosition && _inputPosition < historyEnd) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, historyEnd - _inputPosition));
        block.setFrameLength(0);
        copyFrames(block, *_history, static_cast<std::uint32_t>(_inputPosition - _historyStart), 0, n,
                   _inputFormat.channelCount());
    } else {
        block.setFrameLength(0);
        auto read = _reader(_inputPosition, count, block);
        replaceNonFiniteSamples(block);
        // Runs after the non-finite samples are replaced, so later warm-ups see the same values,
        // and before the error is looked at, so frames that arrived ahead of a failure are kept
        // too.
        remember(_inputPosition, block);
        if (!read) error = read.error();
    }
    const std::int64_t n = block.frameLength();
    _inputPosition += n;
    if (error || n == 0 || _inputPosition >= _inputFrameCount) {
        // The input ended (early, where it failed or came back short): convert what
        // came and finish the stream there.
        status = AudioConverterInputStatus::endOfStream;
        if (n == 0) return nullptr;
    } else {
        status = AudioConverterInputStatus::haveData;
    }
    // Shares the one input block, which the next call overwrites.
    return std::shared_ptr<const ZOLTAudio::AudioPCMBuffer>(_inputBlock);
}

void ResampledAudioStream::remember(std::int64_t position, const ZOLTAudio::AudioPCMBuffer& block) {
    ZOLTAudio::AudioPCMBuffer& history = *_history;
    const std::uint32_t channels = _inputFormat.channelCount();
    const std::uint32_t n = block.frameLength();
    // The history is one unbroken range. A block that does not start at its end replaces it.
    if (position != _historyStart + history.frameLength()) {
        _historyStart = position;
        history.setFrameLength(0);
    }
    const std::uint32_t kept = history.frameLength();
    if (kept + n > historyLength) {
        // Drop the oldest frames to make room.
        const std::uint32_t drop = std::min(kept, kept + n - historyLength);
        copyFrames(history, history, drop, 0, kept - drop, channels);
        history.setFrameLength(kept - drop);
        // Keeps frame i of the buffer equal to input frame _historyStart + i.
        _historyStart += drop;
    }
    copyFrames(history, block, 0, history.frameLength(), n, channels);
}

}  // namespace ZOLTMIR
