/*
 * Builds audio streams as sets of closures that describe the stream, count its blocks, allocate a
 * buffer and fill that buffer with the block at an index. Work is pulled: a read on the outermost
 * source calls the read of the source it wraps, down to a file or the sine generator, and write()
 * drives such a chain from block 0 upwards. File handles, one-block caches and the resampler sit
 * behind shared pointers that the closures capture, so copies of a source share them and count as
 * one reader. The caches are marked empty before they are refilled, so a failed read is never
 * mistaken for a loaded block. Positions are split into block number and offset by the block size
 * or the buffer's capacity, so a source's buffers must hold exactly one block.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <numbers>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/CheckedArithmetic.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ChunksAhead.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ResampledAudioStream.h"

namespace ZOLTMIR {

namespace {

// Rounds up for a positive b without forming a + b - 1, which could overflow: 10 / 4 is 2 with
// remainder 2, so 3; 8 / 4 leaves no remainder and stays 2.
std::int64_t ceilingDivision(std::int64_t a, std::int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

// The source's context with `count` more frames.
std::function<AudioFileContext()> lengthened(const AudioBlockSource& source, std::int64_t count) {
    // The wrapped context is asked at call time, not here; only the total changes, so block size
    // and format stay the source's.
    return [context = source.context, count] {
        AudioFileContext c = context();
        c.totalFrames += count;
        return c;
    };
}

AudioBlock makeBlock(const ZOLTAudio::AudioFormat& format, std::int64_t capacity) {
    // Checked before the cast below, which would otherwise silently drop the high bits of a larger
    // capacity.
    PLATFORM_ASSERT(capacity >= 0 && capacity <= std::int64_t(UINT32_MAX));
    auto block = ZOLTAudio::AudioPCMBuffer::create(format, static_cast<std::uint32_t>(capacity));
    if (!block) PLATFORM_FATAL("an audio block larger than a buffer may be");
    return block;
}

// Every frame up to the capacity set to 0, the frame length at the capacity.
void clear(ZOLTAudio::AudioPCMBuffer& block) { zeroFrames(block, 0, std::nullopt, block.format().channelCount()); }

}  // namespace

// MARK: - File

std::int64_t recordingReaderCount() { return std::min<std::int64_t>(Platform::activeProcessorCount(), 8); }

// The closures share one open file, kept alive until the last copy of the source is gone. Reads
// move its single position, so parallel reading needs a separately opened source per thread.
Platform::Result<AudioBlockSource> audioFile(const std::filesystem::path& url, std::int64_t blockSize) {
    PLATFORM_ASSERT(blockSize >= 1 && blockSize <= std::int64_t(UINT32_MAX));
    auto opened = ZOLTAudio::AudioFile::forReading(url);
    if (!opened) return opened.error();
    std::shared_ptr<ZOLTAudio::AudioFile> file = *opened;
    return AudioBlockSource{
        [file, blockSize] { return AudioFileContext{file->length(), blockSize, file->processingFormat()}; },
        [file, blockSize] { return ceilingDivision(file->length(), blockSize); },
        [file, blockSize] { return makeBlock(file->processingFormat(), blockSize); },
        [file, blockSize](std::int64_t index, AudioBlock& block) -> Platform::Status {
            const std::int64_t start = checkedMultiply(index, blockSize);
            // With 10 frames in blocks of 4, block 2 starts at 8 and is read short, while block 3
            // starts at 12 and is refused. A negative index gives a negative start and is refused
            // too.
            if (start < 0 || start >= file->length()) return makeError(MusicInformationDataSourceError::outOfBounds);
            file->setFramePosition(start);
            block->setFrameLength(0);
            auto status = file->readIntoBuffer(*block);
            // Runs before the status is returned, so frames delivered by a read that then failed
            // are also rid of NaN and infinity.
            replaceNonFiniteSamples(*block);
            return status;
        }};
}

// MARK: - Conversion

namespace {

// One reader of a source together with the resampler it feeds. The stream's callback holds a plain
// pointer to this object, so the object must stay at its address and outlive the stream; it is
// therefore made on the heap and never copied.
struct ConvertedState {
    AudioBlockSource source;
    AudioBlock input;
    // Index of the block now in input, or -1 when its contents must not be used.
    std::int64_t loadedBlock = -1;
    // Declared last so that it is destroyed first, while the source and buffer its callback uses
    // still exist.
    std::unique_ptr<ResampledAudioStream> stream;

    // Serves a request for frames at any position from the one cached block, and stops at that
    // block's end even if more was asked for. With blocks of 4, position 6 and count 5 give block
    // 1, offset 2, so 2 frames are copied and not 5.
    Platform::Status readInput(std::int64_t position, std::uint32_t count, ZOLTAudio::AudioPCMBuffer& into) {
        into.setFrameLength(0);
        const std::int64_t capacity = input->frameCapacity();
        const std::int64_t block = position / capacity;
        const std::int64_t offset = position % capacity;
        if (block != loadedBlock) {
            input->setFrameLength(0);
            // Forgotten before the read: if it fails, the next request for either the old or the
            // new block goes to the source again.
            loadedBlock = -1;
            if (auto status = source.readFrame(block, input); !status) return status;
            loadedBlock = block;
        }
        const std::int64_t available = std::int64_t(input->frameLength()) - offset;
        // Past the block's valid frames the answer is success with no frames, which is how a
        // source that ends early shows itself to the stream.
        if (available <= 0) return {};
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(available, count));
        copyFrames(into, *input, static_cast<std::uint32_t>(offset), 0, n, input->format().channelCount());
        return {};
    }
};

// Allocates the input buffer and connects the stream to readInput(). The source's format and
// length are taken once, here, and fixed for the stream's life.
std::shared_ptr<ConvertedState> convertedState(const AudioBlockSource& source, const ZOLTAudio::AudioFormat& to) {
    const AudioFileContext c = source.context();
    auto state = std::make_shared<ConvertedState>();
    state->source = source;
    state->input = source.allocateFrame();
    // readInput() divides by this capacity.
    PLATFORM_ASSERT(state->input->frameCapacity() > 0);
    // A shared pointer in the callback would make the state own itself through its stream, and
    // neither would ever be freed.
    ConvertedState* raw = state.get();
    state->stream = ResampledAudioStream::make(
        c.format, c.totalFrames, to,
        [raw](std::int64_t position, std::uint32_t count, ZOLTAudio::AudioPCMBuffer& into) {
            return raw->readInput(position, count, into);
        });
    if (!state->stream) PLATFORM_FATAL("no converter between these audio formats");
    return state;
}

}  // namespace

AudioBlockSource converted(const AudioBlockSource& source, const ZOLTAudio::AudioFormat& to, std::int64_t blockSize) {
    return converted(std::vector<AudioBlockSource>{source}, to, blockSize);
}

// The first reader's stream answers the reads; those of the other readers are handed to it as
// helpers. The returned closures keep the first state alive, and with it the stream.
AudioBlockSource converted(const std::vector<AudioBlockSource>& readers, const ZOLTAudio::AudioFormat& to,
                           std::int64_t blockSize) {
    PLATFORM_ASSERT(blockSize >= 1 && blockSize <= std::int64_t(UINT32_MAX));
    PLATFORM_ASSERT(!readers.empty());
    auto state = convertedState(readers.front(), to);
    // Counted in output frames, after the change of rate, as are all positions in the closures
    // below.
    const std::int64_t total = state->stream->frameCount();
    if (readers.size() > 1) {
        // Each worker's stream keeps the state its reads go through.
        std::vector<std::shared_ptr<ResampledAudioStream>> workers;
        for (std::size_t r = 1; r < readers.size(); ++r) {
            auto worker = convertedState(readers[r], to);
            // This shared pointer points at the stream but owns the whole state, so the buffer and
            // source behind the stream's callback live as long as the helper does.
            workers.push_back(std::shared_ptr<ResampledAudioStream>(worker, worker->stream.get()));
        }
        ChunksAhead::supply(*state->stream, std::move(workers), ChunksAhead::Start::afterTheChunkBefore);
    }
    return AudioBlockSource{
        [total, blockSize, to] { return AudioFileContext{total, blockSize, to}; },
        [total, blockSize] { return total / blockSize; },
        [to, blockSize] { return makeBlock(to, blockSize); },
        [state, blockSize](std::int64_t index, AudioBlock& block) -> Platform::Status {
            block->setFrameLength(0);
            const std::int64_t start = checkedMultiply(index, blockSize);
            // A negative index is answered with success and an empty block, in keeping with a
            // source that reports no errors.
            if (start < 0) return {};
            // The caller's buffer may be smaller than a block; the request is cut to what it
            // holds.
            const std::int64_t count = std::min<std::int64_t>(blockSize, block->frameCapacity());
            const std::int64_t delivered = state->stream->read(start, count, *block, 0);
            block->setFrameLength(static_cast<std::uint32_t>(delivered));
            return {};
        }};
}

// The rate is unchanged, so this reuses the conversion path just for its down-mix. Reads inherit
// its rules, including the partial last block that is not counted.
AudioBlockSource mixdown(const AudioBlockSource& source) {
    const AudioFileContext c = source.context();
    auto mono = ZOLTAudio::AudioFormat::standardFormat(c.format.sampleRate(), 1);
    if (!mono) PLATFORM_FATAL("no mono format at this sample rate");
    return converted(source, *mono, c.blockSize);
}

// MARK: - Silence

namespace {

// The source block read last and its index, -1 for none. It is kept between reads because, when
// the silence is not a whole number of blocks, each source block is split over two output blocks.
struct LeadingSilenceState {
    AudioBlock scratch;
    std::int64_t lastSourceBlock = -1;
};

}  // namespace

// Shifts the source by whole blocks plus a remainder. With blocks of 4 and 10 frames of silence,
// wholeBlocks is 2 and remainder 2: blocks 0 and 1 are silent, block 2 is two zeros then source
// frames 0 and 1, and block 3 is source frames 2 and 3 then 4 and 5.
AudioBlockSource leadingSilence(const AudioBlockSource& source, std::int64_t count) {
    PLATFORM_ASSERT(count >= 0);
    const AudioFileContext c = source.context();
    const std::int64_t blockSize = c.blockSize;
    PLATFORM_ASSERT(blockSize >= 1);
    const std::int64_t total = c.totalFrames + count;
    const std::int64_t wholeBlocks = count / blockSize;
    const std::int64_t remainder = count % blockSize;
    auto state = std::make_shared<LeadingSilenceState>();
    state->scratch = source.allocateFrame();
    const std::int64_t sourceFrames = c.totalFrames;

    // Loads source block k into the scratch buffer and records it only on success.
    auto readSource = [source, state, sourceFrames, blockSize](std::int64_t k) -> Platform::Status {
        state->lastSourceBlock = -1;
        state->scratch->setFrameLength(0);
        // A block past the source's end counts as loaded and empty. The source is not asked, since
        // it may answer such an index with an error; the last output block can need this when it
        // holds just the tail of the block before.
        if (checkedMultiply(k, blockSize) >= sourceFrames) {
            state->lastSourceBlock = k;
            return {};
        }
        if (auto status = source.readFrame(k, state->scratch); !status) return status;
        state->lastSourceBlock = k;
        return {};
    };

    return AudioBlockSource{
        lengthened(source, count),
        [total, blockSize] { return ceilingDivision(total, blockSize); },
        source.allocateFrame,
        [state, readSource, total, blockSize, wholeBlocks, remainder](std::int64_t index,
                                                                       AudioBlock& block) -> Platform::Status {
            if (index < 0) return makeError(MusicInformationDataSourceError::outOfBounds);
            PLATFORM_ASSERT(block->frameCapacity() >= blockSize);
            const std::uint32_t channels = block->format().channelCount();
            // Frames the stream has in this block: 5 source frames after 10 of silence make 15, so
            // block 3 of 4 frames has 15 - 12 = 3. Blocks past the end clamp to 0.
            const std::int64_t valid = std::clamp<std::int64_t>(total - checkedMultiply(index, blockSize), 0, blockSize);
            const std::int64_t k = index - wholeBlocks;
            // Zeroing first provides the silence, and also covers whatever the copies below do not
            // reach.
            clear(*block);
            if (k < 0) {
                block->setFrameLength(static_cast<std::uint32_t>(valid));
                return {};
            }
            const ZOLTAudio::AudioPCMBuffer& scratch = *state->scratch;
            // The head of block i is the tail of source block k - 1, read just before
            // when the blocks come in order.
            if (remainder > 0 && k > 0) {
                // Read in order, the scratch buffer still holds this block from the previous call;
                // after a jump it is loaded again, which is why order affects cost but not the
                // result.
                if (state->lastSourceBlock != k - 1) {
                    if (auto status = readSource(k - 1); !status) return status;
                }
                // The first blockSize - remainder frames of that block went to the previous output
                // block; what lies beyond them belongs here. It is zero or negative when the
                // source block came back short.
                const std::int64_t tail = std::int64_t(scratch.frameLength()) - (blockSize - remainder);
                if (tail > 0) {
                    copyFrames(*block, scratch, static_cast<std::uint32_t>(blockSize - remainder), 0,
                               static_cast<std::uint32_t>(std::min(tail, remainder)), channels);
                }
            }
            // Must follow the copy of the tail, because it overwrites the scratch buffer. It also
            // leaves block k there for the next output block.
            if (auto status = readSource(k); !status) return status;
            // Only this many frames fit behind the head; the rest of block k waits for the next
            // output block.
            const std::int64_t copied = std::min<std::int64_t>(scratch.frameLength(), blockSize - remainder);
            if (copied > 0) {
                copyFrames(*block, scratch, 0, static_cast<std::uint32_t>(remainder), static_cast<std::uint32_t>(copied),
                           channels);
            }
            // A source block that came back shorter than the stream promised ends the
            // block there.
            const bool shortSource = copied < blockSize - remainder && remainder + copied < valid;
            // With blocks of 4 and a remainder of 2, one source frame where two were due gives
            // length 3 instead of 4. At the true end of the stream remainder + copied reaches
            // valid, so the length is valid.
            block->setFrameLength(static_cast<std::uint32_t>(shortSource ? remainder + copied : valid));
            return {};
        }};
}

// Source blocks keep their index, since the silence comes after them. With 5 frames, blocks of 4
// and 6 frames of silence there are 3 blocks: four frames, then one frame and three zeros, then
// zeros.
AudioBlockSource trailingSilence(const AudioBlockSource& source, std::int64_t count) {
    PLATFORM_ASSERT(count >= 0);
    const AudioFileContext c = source.context();
    const std::int64_t blockSize = c.blockSize;
    PLATFORM_ASSERT(blockSize >= 1);
    const std::int64_t sourceFrames = c.totalFrames;
    const std::int64_t total = sourceFrames + count;
    return AudioBlockSource{
        lengthened(source, count),
        [total, blockSize] { return ceilingDivision(total, blockSize); },
        source.allocateFrame,
        [read = source.readFrame, sourceFrames, blockSize](std::int64_t index, AudioBlock& block) -> Platform::Status {
            // Blocks wholly past the source are made here and never asked of it.
            if (checkedMultiply(index, blockSize) >= sourceFrames) {
                clear(*block);
                return {};
            }
            if (auto status = read(index, block); !status) return status;
            // Pads a partial last block, and equally a block in mid-stream that came back short,
            // so later frames keep their positions.
            if (block->frameLength() < block->frameCapacity()) {
                zeroFrames(*block, block->frameLength(), std::nullopt, block->format().channelCount());
            }
            return {};
        }};
}

// Shifts indices by the lower bound: for blocks 2 ..< 5, index 0 reads block 2, and indices -1 and
// 3 map to 1 and 5 and are refused. The range is not compared with the source's own count, so a
// block beyond that is left to the source to answer.
AudioBlockSource inRange(const AudioBlockSource& source, FrameRange blocks) {
    PLATFORM_ASSERT(blocks.upper >= blocks.lower);
    return AudioBlockSource{
        [source, blocks] {
            AudioFileContext context = source.context();
            // Counted in whole blocks: 3 blocks of 4 frames report 12.
            context.totalFrames = checkedMultiply(blocks.count(), context.blockSize);
            return context;
        },
        [blocks] { return blocks.count(); },
        source.allocateFrame,
        [read = source.readFrame, blocks](std::int64_t index, AudioBlock& block) -> Platform::Status {
            const std::int64_t j = index + blocks.lower;
            if (!blocks.contains(j)) return makeError(MusicInformationDataSourceError::outOfBounds);
            return read(j, block);
        }};
}

// MARK: - Windows

namespace {

// The two most recently loaded source blocks. Two are enough because hopping() requires a window
// to be no longer than a block, so it touches at most two neighbours.
struct WindowCache {
    struct Entry {
        AudioBlock buffer;
        // The stream frames the buffer stands for; empty while the entry holds nothing usable.
        FrameRange range;
    };
    AudioBlockSource source;
    Entry entries[2];
    // The older entry, loaded over first.
    int older = 0;
    std::int64_t blockLength = 0;
    std::int64_t totalFrames = 0;

    // Empty ranges are skipped so that an entry never loaded, or whose load failed, does not pass
    // for a block. The pointer stays valid, but a later load() may change what it points at.
    Entry* holding(std::int64_t block) {
        for (Entry& entry : entries) {
            if (!entry.range.isEmpty() && entry.range.lower == block * blockLength) return &entry;
        }
        return nullptr;
    }

    // Loads a block without evicting keep, the other block the window needs. Usually the older
    // entry goes: holding 0 and 1, a load of 2 replaces 0. When reading backwards with 5 as the
    // older entry and 6 as the newer, a window over 4 and 5 must keep 5, so 6 is replaced.
    Platform::Status load(std::int64_t block, std::int64_t keep) {
        int target = older;
        if (const Entry* kept = holding(keep); kept == &entries[target]) target = 1 - target;
        Entry& entry = entries[target];
        // Zeroed before the read so that frames the source does not deliver are silence and not
        // remains of the previous block.
        clear(*entry.buffer);
        entry.buffer->setFrameLength(0);
        // Emptied until the read succeeds; a failure returns with the entry unused and the other
        // entry untouched.
        entry.range = FrameRange{};
        // Past the end of the stream there is nothing to read: the block is silence.
        if (block * blockLength < totalFrames) {
            if (auto status = source.readFrame(block, entry.buffer); !status) return status;
        }
        // Set to the full length whatever was delivered, so that windows can copy the zeros behind
        // a short block.
        entry.buffer->setFrameLength(static_cast<std::uint32_t>(blockLength));
        entry.range = FrameRange{block * blockLength, block * blockLength + blockLength};
        older = 1 - target;
        return {};
    }
};

}  // namespace

// Assembles each window from one or two cached blocks. The cache belongs to the returned source
// and its copies, and overlapping windows reuse it instead of reading the source again.
AudioWindowSource hopping(const AudioBlockSource& source, std::int64_t blockSize, std::int64_t hopSize) {
    PLATFORM_ASSERT(hopSize >= 1 && blockSize >= 1 && blockSize <= std::int64_t(UINT32_MAX));
    const AudioFileContext c = source.context();
    auto cache = std::make_shared<WindowCache>();
    cache->source = source;
    for (auto& entry : cache->entries) entry.buffer = source.allocateFrame();
    cache->blockLength = cache->entries[0].buffer->frameCapacity();
    cache->totalFrames = c.totalFrames;
    // Without this a window could span three blocks, more than the cache holds.
    PLATFORM_ASSERT(blockSize <= cache->blockLength);
    const ZOLTAudio::AudioFormat format = c.format;
    return AudioWindowSource{
        [source, blockSize, hopSize] {
            AudioFileContext context = source.context();
            context.blockSize = blockSize;
            return Hopping<AudioFileContext, std::int64_t>{context, hopSize};
        },
        [source, hopSize] { return source.context().totalFrames / hopSize; },
        [format, blockSize] { return makeBlock(format, blockSize); },
        [cache, blockSize, hopSize](std::int64_t index, AudioBlock& window) -> Platform::Status {
            if (index < 0) return makeError(MusicInformationDataSourceError::outOfBounds);
            PLATFORM_ASSERT(window->frameCapacity() >= blockSize);
            const std::int64_t start = checkedMultiply(index, hopSize);
            const std::int64_t end = start + blockSize;
            const std::int64_t length = cache->blockLength;
            const std::int64_t first = start / length;
            // Uses the last frame inside the window, not the one after it. With blocks of 8,
            // windows of 4 and a hop of 2, window 2 covers 4 ..< 8 and stays in block 0, while
            // window 3 covers 6 ..< 10 and needs blocks 0 and 1.
            const std::int64_t last = (end - 1) / length;
            if (!cache->holding(first)) {
                if (auto status = cache->load(first, last); !status) return status;
            }
            if (!cache->holding(last)) {
                if (auto status = cache->load(last, first); !status) return status;
            }
            const std::uint32_t channels = window->format().channelCount();
            window->setFrameLength(0);
            // Cannot be null: loading last was told to keep first.
            const WindowCache::Entry& head = *cache->holding(first);
            // Frames up to the end of the first block. Window 3 of the example above takes 8 - 6 =
            // 2 here and its other 2 from the start of the next block.
            const std::int64_t c1 = std::min(blockSize, head.range.upper - start);
            copyFrames(*window, *head.buffer, static_cast<std::uint32_t>(start - head.range.lower), 0,
                       static_cast<std::uint32_t>(c1), channels);
            if (c1 < blockSize) {
                const WindowCache::Entry& tail = *cache->holding(last);
                copyFrames(*window, *tail.buffer, 0, static_cast<std::uint32_t>(c1),
                           static_cast<std::uint32_t>(blockSize - c1), channels);
            }
            return {};
        }};
}

// MARK: - Sine and writing

AudioBlockSource sineWave(double frequency, double sampleRate, double duration, double amplitude,
                          std::int64_t blockSize) {
    const double frames = std::round(duration * sampleRate);
    // Rejects NaN, infinity and negative lengths before the conversion to an integer. The limit
    // lies below 2^53, so each whole frame count up to it is exact in a double.
    PLATFORM_ASSERT(std::isfinite(frames) && frames >= 0 && frames < 9.0e15);
    PLATFORM_ASSERT(blockSize >= 1 && blockSize <= std::int64_t(UINT32_MAX));
    const auto count = static_cast<std::int64_t>(frames);
    auto format = ZOLTAudio::AudioFormat::standardFormat(sampleRate, 1);
    if (!format) PLATFORM_FATAL("no audio format at this sample rate");
    // One double per frame for the whole tone, shared by all copies of the source: 10 seconds at
    // 44100 Hz take 441000 entries, about 3.5 MB.
    auto times = std::make_shared<std::vector<double>>(static_cast<std::size_t>(count));
    // Divided from the index each time instead of summed step by step, so rounding errors do not
    // build up along the tone.
    for (std::int64_t k = 0; k < count; ++k) (*times)[std::size_t(k)] = double(k) / sampleRate;
    const std::int64_t whole = count / blockSize;
    const std::int64_t rest = count % blockSize;
    const ZOLTAudio::AudioFormat f = *format;
    return AudioBlockSource{
        [count, blockSize, f] { return AudioFileContext{count, blockSize, f}; },
        [whole, rest] { return rest > 0 ? whole + 1 : whole; },
        [f, blockSize] { return makeBlock(f, blockSize); },
        [times, frequency, amplitude, blockSize, whole, rest, count](std::int64_t index,
                                                                     AudioBlock& block) -> Platform::Status {
            const std::int64_t start = checkedMultiply(index, blockSize);
            // With 10 frames in blocks of 4, whole is 2 and rest 2, so block 2 has 2 frames. If
            // the length divides evenly, rest is 0, but that index then starts at count and is
            // refused below.
            const std::int64_t length = index == whole ? rest : blockSize;
            if (start < 0 || start >= count || length > std::int64_t(block->frameCapacity())) {
                return makeError(MusicInformationDataSourceError::outOfBounds);
            }
            float* samples = block->channelData(0);
            for (std::int64_t k = 0; k < length; ++k) {
                samples[k] = static_cast<float>(amplitude *
                                                std::sin((*times)[std::size_t(start + k)] * frequency * 2 * std::numbers::pi));
            }
            block->setFrameLength(static_cast<std::uint32_t>(length));
            return {};
        }};
}

// Pulls the blocks through a single reused buffer. The loop follows frameCount, so a partial last
// block that converted() leaves uncounted is not written; a source without blocks still opens and
// closes the file.
Platform::Status write(const AudioBlockSource& source, const std::filesystem::path& to) {
    AudioBlock frame = source.allocateFrame();
    const std::int64_t n = source.frameCount();
    PLATFORM_ASSERT(n >= 0);
    const AudioFileContext context = source.context();
    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = context.format.sampleRate();
    settings.channelCount = context.format.channelCount();
    settings.bitDepth = 32;
    settings.floatingPoint = true;
    // FLAC stores integer samples, so the floating-point default cannot be used for it.
    if (ZOLTAudio::audioFileTypeForPath(to) == ZOLTAudio::AudioFileType::flac) {
        settings.bitDepth = 24;
        settings.floatingPoint = false;
    }
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(to, settings);
    if (!writer) return writer.error();
    for (std::int64_t i = 0; i < n; ++i) {
        // Reset so that the length of the previous block is not carried into this read.
        frame->setFrameLength(0);
        if (auto status = source.readFrame(i, frame); !status) return status;
        if (auto status = (*writer)->writeFromBuffer(*frame); !status) return status;
    }
    // The result of closing is returned, so a failure to finish the file reaches the caller even
    // when every block was written.
    return (*writer)->close();
}

}  // namespace ZOLTMIR
