#pragma once

// Reads an audio file as overlapping blocks of a fixed length that start every
// skipLength frames, and mixes a block's channels into one vector.
//
// A reader is a value; copies share the audio file, which is not synchronised, so
// one pass at a time, on one thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class AudioFileBlockReader {
public:
    AudioFileBlockReader(std::shared_ptr<ZOLTAudio::AudioFile> audioFile, std::int64_t blockSize,
                         std::int64_t skipLength);

    // The processing format's rate, truncated toward zero.
    std::int64_t sampleRate() const;
    const ZOLTAudio::AudioFormat& audioFormat() const;
    std::int64_t blockSize() const { return _blockSize; }
    std::int64_t skipLength() const { return _skipLength; }

    // One pass over the file from frame 0. Every block of the pass is delivered in
    // the same buffer, overwritten by the next call: take what you need first.
    class Iterator {
    public:
        // The next block (its frame length is the frames it holds), or null when the
        // pass is over. A read error ends the pass after a line on standard output;
        // the blocks that lie wholly before it are delivered first.
        std::shared_ptr<ZOLTAudio::AudioPCMBuffer> next();

        // After a read error ended the pass: the frames of the block that could not
        // be delivered, read before the error (a buffer of its own). Null otherwise.
        std::shared_ptr<ZOLTAudio::AudioPCMBuffer> framesBeforeFailure() const;

    private:
        friend class AudioFileBlockReader;
        Iterator(const AudioFileBlockReader& reader);
        bool fill(std::int64_t end);
        void copyCached(ZOLTAudio::AudioPCMBuffer& into, std::uint32_t frames) const;

        std::shared_ptr<ZOLTAudio::AudioFile> _audioFile;
        std::int64_t _blockSize;
        std::int64_t _skipLength;
        std::int64_t _position = 0;
        std::shared_ptr<ZOLTAudio::AudioPCMBuffer> _buffer;
        // Frames cacheStart ..< cacheStart + cached, decoded once and kept while
        // later blocks overlap them, so that each frame is decoded once per pass.
        std::shared_ptr<ZOLTAudio::AudioPCMBuffer> _chunk;
        std::vector<std::vector<float>> _cache;
        std::int64_t _cacheStart = 0;
        std::int64_t _cacheOffset = 0;
        bool _failed = false;
    };

    // Stops the process when the block size is not between 1 and 2^32 - 1 frames.
    Iterator makeIterator() const;

private:
    std::int64_t _skipLength;
    std::int64_t _blockSize;
    std::shared_ptr<ZOLTAudio::AudioFile> _audioFile;
};

// The format's channels of the buffer, each copied into a vector of the buffer's
// frame length, in channel order.
std::vector<Vector<float>> channelVectors(const ZOLTAudio::AudioPCMBuffer& buffer,
                                          const ZOLTAudio::AudioFormat& format);

// The channels added together (not averaged): a stereo block gives left + right.
// A format without channels is a programming error.
Vector<float> monoVector(const ZOLTAudio::AudioPCMBuffer& buffer, const ZOLTAudio::AudioFormat& format);

}  // namespace ZOLTMIR
