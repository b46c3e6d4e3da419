#pragma once

// The constant-Q spectrum of a whole audio file: one frame of 174 magnitudes (27.5 Hz
// to 4186 Hz, 24 bins per octave) for every hop of 128 sample frames, scaled so that
// the loudest value of the file is 1.
//
// process() blocks its caller and runs the frames on a work pool; a calculator may be
// used by one caller at a time (the audio file it reads is not synchronised).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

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

    // ceil(length / 128) frames of binCount values, in block order: block k starts
    // at sample frame k x 128 and holds at most the block length's frames of the
    // channels' sum. A read error ends the file early; a silent file gives zeros.
    std::vector<Vector<float>> process() const;

    // Frames per block: 65536, or the plan's FFT size where that is shorter (files
    // below 25,654 Hz).
    std::int64_t blockLength() const { return _blockLength; }

private:
    ConstantQCalculator(std::shared_ptr<ZOLTAudio::AudioFile> audioFile, std::int64_t sampleRate,
                        std::int64_t blockLength, ConcurrencyProducer concurrency);

    static constexpr std::int64_t _blockSize = 65536;
    static constexpr std::int64_t _skipLength = 128;
    static constexpr std::int64_t _minMIDINote = 21;
    static constexpr std::int64_t _maxMIDINote = 108;
    static constexpr std::int64_t _binsPerOctave = 24;

    std::shared_ptr<ZOLTAudio::AudioFile> _audioFile;
    std::int64_t _sampleRate;
    std::int64_t _blockLength;
    ConcurrencyProducer _concurrency;
};

}  // namespace ZOLTMIR
