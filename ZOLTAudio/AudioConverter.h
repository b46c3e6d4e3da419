#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

namespace ZOLTAudio {

enum class AudioConverterInputStatus {
    haveData,     // the returned buffer holds input
    noDataNow,    // nothing at the moment; conversion pauses
    endOfStream,  // no more input after the returned buffer (which may be null)
};

enum class AudioConverterOutputStatus {
    haveData,     // the output buffer holds frames
    inputRanDry,  // the input block answered noDataNow
    endOfStream,  // everything has been delivered; the output holds nothing
    error,
};

// Asked for about `frameCount` frames of input; sets `status` and returns a
// buffer in the converter's input format (or null).
using AudioConverterInputBlock =
    std::function<std::shared_ptr<const AudioPCMBuffer>(std::uint32_t frameCount, AudioConverterInputStatus& status)>;

// Converts a stream between sample rates and channel counts. The output has no
// delay: its first frame lines up with the first input frame, and after the end
// of the stream the output holds ⌊input frames × output rate ÷ input rate⌋
// frames. Rates
// are converted with libsoxr (high quality, linear phase); equal rates pass the
// samples through unchanged.
//
// Channels: with downmix on, surplus input channels are mixed into the outputs
// (output c is the mean of inputs c, c + n, c + 2n, ... for n outputs; to mono,
// the mean of all channels); with it off they are dropped. A mono input goes to
// every output channel; missing channels of a wider output are silent.
//
// Not synchronised: one thread at a time.
class AudioConverter {
public:
    // Null when the rates cannot be converted.
    static std::unique_ptr<AudioConverter> create(const AudioFormat& inputFormat, const AudioFormat& outputFormat);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& inputFormat() const;
    const AudioFormat& outputFormat() const;
    bool downmix() const;
    void setDownmix(bool downmix);

    // Forgets the stream so far: the next input starts a new stream.
    void reset();

    // Fills the output buffer from its frame 0 up to its capacity, pulling input
    // through the block as needed, and sets its frame length. On an error (a
    // buffer of the wrong format) the error is stored in `error` when given.
    AudioConverterOutputStatus convertToBuffer(AudioPCMBuffer& output, Platform::Error* error,
                                               const AudioConverterInputBlock& inputBlock);

    // Converts the whole of `input` as one complete stream (reset, convert, end
    // of stream) into `output`, which must have room for it.
    Platform::Status convertToBuffer(AudioPCMBuffer& output, const AudioPCMBuffer& input);

private:
    struct Impl;
    explicit AudioConverter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZOLTAudio
