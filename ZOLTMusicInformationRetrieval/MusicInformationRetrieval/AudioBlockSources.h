#pragma once

// Frame sources whose frames are blocks of PCM audio: a file read block by block, and
// combinators that resample and mix down a block stream, put silence before or after
// it, restrict it to a range of blocks, cut it into overlapping windows and turn its
// blocks into vectors; a synthetic sine and a writer complete the set.
//
// Block i of a stream holds its frames i x blockSize ..< (i + 1) x blockSize (the last
// block fewer); a read fills the caller's buffer from frame 0 and leaves the number of
// valid frames in its frame length.
//
// Threads: none; a chain is read by one thread at a time (see DataSource.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DataSource.h"

namespace ZOLTMIR {

struct AudioFileContext {
    // Sample frames of the stream.
    std::int64_t totalFrames = 0;
    // Frames per block (for a window source: per window).
    std::int64_t blockSize = 0;
    ZOLTAudio::AudioFormat format;
};

// A payload with the hop between consecutive frames.
template <class Payload, class Size>
struct Hopping {
    Payload payload;
    Size hopSize;
};

using AudioBlock = std::shared_ptr<ZOLTAudio::AudioPCMBuffer>;
using AudioBlockSource = DataSource<AudioFileContext, std::int64_t, std::int64_t, AudioBlock>;
using AudioWindowSource = DataSource<Hopping<AudioFileContext, std::int64_t>, std::int64_t, std::int64_t, AudioBlock>;

// The file's blocks of blockSize (1 ... 2^32 - 1) frames at its own rate and channels:
// ⌈length ÷ blockSize⌉ blocks. A block outside the file is outOfBounds; samples that
// are not finite read as 0. The audio layer's error when the file cannot be opened.
Platform::Result<AudioBlockSource> audioFile(const std::filesystem::path& url, std::int64_t blockSize);

// How many readers of one recording a step opens to read runs of it at once: one a
// processor, at most 8 (sixteen held much more memory for little more speed).
std::int64_t recordingReaderCount();

// `first` and more readers of its recording, `count` in all at most, each from
// open() (anything tested as a bool and dereferenced for the reader); the first that
// does not open ends them.
template <class Reader, class Open>
std::vector<Reader> recordingReaders(Reader first, Open&& open, std::int64_t count = recordingReaderCount()) {
    std::vector<Reader> readers;
    readers.push_back(std::move(first));
    while (std::int64_t(readers.size()) < count) {
        auto more = open();
        if (!more) break;
        readers.push_back(std::move(*more));
    }
    return readers;
}

// The stream through the analysis's one resampler and down-mix (libsoxr, mono as the
// mean of the channels), in blocks of blockSize: T' = ⌊total frames x output rate ÷
// input rate⌋ frames, frameCount T' ÷ blockSize (a last partial block can be read but
// is not counted). Frame n of the output has one value, whatever order the blocks are
// read in. Never fails: where the source fails or ends early the blocks come back short
// or empty. Rates that are not whole numbers of hertz are a programming error.
AudioBlockSource converted(const AudioBlockSource& source, const ZOLTAudio::AudioFormat& to, std::int64_t blockSize);

// converted() of readers[0], read in order from its first block, with the resampler's
// chunks converted ahead in sections on the other readers (of the same recording;
// reads must give the same frames at any position), each section on its own thread.
// A section's first chunk is taken only where its history (0785) is the one the
// chunks before it left; where it is not, where a section failed, or where blocks are
// read out of order, readers[0] converts the chunk itself, as converted() would.
AudioBlockSource converted(const std::vector<AudioBlockSource>& readers, const ZOLTAudio::AudioFormat& to,
                           std::int64_t blockSize);

// converted() to one channel at the same rate and block size.
AudioBlockSource mixdown(const AudioBlockSource& source);

// `count` frames of silence followed by the stream, in the source's block size.
// Blocks may be read in any order.
AudioBlockSource leadingSilence(const AudioBlockSource& source, std::int64_t count);

// The stream followed by `count` frames of silence; every block comes back full (the
// stream's frames, then zeros).
AudioBlockSource trailingSilence(const AudioBlockSource& source, std::int64_t count);

// Blocks lower ..< upper of the source as blocks 0 ..< upper - lower; others are
// outOfBounds.
AudioBlockSource inRange(const AudioBlockSource& source, FrameRange blocks);

// Windows of `blockSize` frames every `hopSize` frames (hop below window, window not
// longer than the source's blocks): ⌊total frames ÷ hopSize⌋ windows. Each source block
// is loaded once when the windows are read in order; any order works. Frames past what
// the source delivers, and blocks past the end of the stream (never read), are 0.
AudioWindowSource hopping(const AudioBlockSource& source, std::int64_t blockSize, std::int64_t hopSize);

// Blocks as vectors of their capacity: the valid frames of channel 0, then zeros. A
// buffer with more than one channel stops the process at the first read.
template <class Context>
VectorSource<Context> toVectors(const DataSource<Context, std::int64_t, std::int64_t, AudioBlock>& source) {
    return source.mapFrame([](const AudioBlock& block) { return std::int64_t(block->frameCapacity()); },
                           [](std::int64_t size) { return Vector<float>::zeros(size); },
                           [](const AudioBlock& block, Vector<float>& vector) {
                               PLATFORM_ASSERT(block->format().channelCount() == 1);
                               fill(vector, 0, *block, true);
                           });
}

// A tone of amplitude x sin(2 pi frequency t) for duration seconds (rounded to whole
// frames), mono at sampleRate, in blocks of blockSize.
AudioBlockSource sineWave(double frequency, double sampleRate, double duration, double amplitude,
                          std::int64_t blockSize);

// Writes every block, in order, into an audio file of the type the extension names
// (WAV, AIFF and CAF as 32-bit floats, FLAC in 24 bits, M4A as AAC) at the stream's
// rate. The first failing read or write ends the loop and is answered; the blocks
// written stay in the file.
Platform::Status write(const AudioBlockSource& source, const std::filesystem::path& to);

}  // namespace ZOLTMIR
