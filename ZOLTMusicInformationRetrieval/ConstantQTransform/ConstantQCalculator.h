#pragma once

// The constant-Q spectrum of a whole audio file: one frame of 174 magnitudes (27.5 Hz
// to 4186 Hz, 24 bins per octave; at most up to the file's Nyquist frequency) for
// every hop of 128 sample frames, scaled so that the loudest value of the file is 1.
// The frames come back as the rows of one matrix.
//
// process() blocks its caller and runs the frames on a work pool; a calculator may be
// used by one caller at a time (the audio file it reads is not synchronised).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

namespace ZOLTMIR {

class ConstantQCalculator {
public:
    // How many blocks are transformed at once; the active processors by default.
    using ConcurrencyProducer = std::function<int()>;

    // A calculator of the opened file, or an error when its sample rate lies outside
    // 8 kHz ... 384 kHz.
    static Platform::Result<std::shared_ptr<ConstantQCalculator>> make(
        std::shared_ptr<ZOLTAudio::AudioFile> audioFile, ConcurrencyProducer concurrency = {});
    // Opens the file first; the audio layer's error when it cannot.
    static Platform::Result<std::shared_ptr<ConstantQCalculator>> make(const std::filesystem::path& url,
                                                                       ConcurrencyProducer concurrency = {});

    // One row per block, ceil(length / 128) rows of binCount() columns, in block
    // order: row k is the frame of the block that starts at sample frame k x 128 and
    // holds at most the block length's frames of the channels' sum. A read error ends
    // the file early (fewer rows); a silent file gives zeros; an empty file gives a
    // matrix of 0 rows.
    Matrix<float> process() const;

    // Values per frame: the columns of process()'s matrix. 174, fewer for files below
    // 8,373 Hz, whose bins stop at their Nyquist frequency (172 at 8 kHz).
    std::int64_t binCount() const { return _binCount; }

    // Frames per block: 65536, or the plan's FFT size where that is shorter (files
    // below 25,654 Hz).
    std::int64_t blockLength() const { return _blockLength; }

private:
    ConstantQCalculator(std::shared_ptr<ZOLTAudio::AudioFile> audioFile, std::int64_t sampleRate, double maxFrequency,
                        std::int64_t blockLength, std::int64_t binCount, ConcurrencyProducer concurrency);

    static constexpr std::int64_t _blockSize = 65536;
    static constexpr std::int64_t _skipLength = 128;
    static constexpr std::int64_t _minMIDINote = 21;
    static constexpr std::int64_t _maxMIDINote = 108;
    static constexpr std::int64_t _binsPerOctave = 24;

    std::shared_ptr<ZOLTAudio::AudioFile> _audioFile;
    std::int64_t _sampleRate;
    double _maxFrequency;
    std::int64_t _blockLength;
    std::int64_t _binCount;
    ConcurrencyProducer _concurrency;
};

}  // namespace ZOLTMIR
