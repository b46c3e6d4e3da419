#pragma once

#include <cstdint>

namespace ZOLTAudio {

// A linear-PCM stream description: the platform's 40-byte layout.
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    friend bool operator==(const AudioStreamBasicDescription&, const AudioStreamBasicDescription&) = default;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// 'lpcm'
inline constexpr std::uint32_t linearPCMFormatID = 0x6c70636d;

// Bits of formatFlags.
namespace LinearPCMFormatFlag {
inline constexpr std::uint32_t isFloat = 1u << 0;
inline constexpr std::uint32_t isBigEndian = 1u << 1;
inline constexpr std::uint32_t isSignedInteger = 1u << 2;
inline constexpr std::uint32_t isPacked = 1u << 3;
inline constexpr std::uint32_t isNonInterleaved = 1u << 5;
}  // namespace LinearPCMFormatFlag

// A stream description with the edits the analysis makes to it. The native
// format of this layer is 32-bit float, packed, non-interleaved.
class ZOLTAudioStreamBasicDescription {
public:
    ZOLTAudioStreamBasicDescription() = default;
    explicit ZOLTAudioStreamBasicDescription(const AudioStreamBasicDescription& description) : description_(description) {}

    // The native format, mono at 44100 Hz.
    static ZOLTAudioStreamBasicDescription nativeStreamDescription();
    static ZOLTAudioStreamBasicDescription streamDescriptionWithAudioStreamBasicDescription(
        const AudioStreamBasicDescription& description) {
        return ZOLTAudioStreamBasicDescription(description);
    }

    double sampleRate() const { return description_.sampleRate; }
    void setSampleRate(double sampleRate) { description_.sampleRate = sampleRate; }
    std::uint32_t channelsPerFrame() const { return description_.channelsPerFrame; }
    void setChannelsPerFrame(std::uint32_t channels) { description_.channelsPerFrame = channels; }

    // Switches to the native format, keeping the rate and channel count.
    void setNativeFormat();
    // Recomputes bytes per frame and per packet for the channel count: one
    // channel's sample for non-interleaved formats, all channels otherwise.
    void normalizeBytesForChannels();

    const AudioStreamBasicDescription& audioStreamBasicDescription() const { return description_; }

    friend bool operator==(const ZOLTAudioStreamBasicDescription&, const ZOLTAudioStreamBasicDescription&) = default;

private:
    AudioStreamBasicDescription description_;
};

}  // namespace ZOLTAudio
