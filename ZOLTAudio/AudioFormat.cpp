/*
 * Both factories end in one check of rate and channel count, so a format they return has a finite,
 * positive rate and 1 to maximumChannelCount channels.
 */
#include "ZOLTAudio/AudioFormat.h"

#include <cmath>

#include <fmt/format.h>

namespace ZOLTAudio {

std::optional<AudioFormat> AudioFormat::standardFormat(double sampleRate, std::uint32_t channelCount) {
    // NaN compares false with 0, so the range test alone would let it through.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return std::nullopt;
    if (channelCount == 0 || channelCount > maximumChannelCount) return std::nullopt;
    return AudioFormat(sampleRate, channelCount);
}

std::optional<AudioFormat> AudioFormat::formatWithStreamDescription(const AudioStreamBasicDescription& d) {
    using namespace LinearPCMFormatFlag;
    const bool nonInterleaved = (d.formatFlags & isNonInterleaved) || d.channelsPerFrame == 1;
    // With the flag set, the sizes describe one channel's buffer: stereo must say 4 bytes, not 8.
    // Mono gives 4 either way.
    const std::uint32_t bytesPerFrame = (d.formatFlags & isNonInterleaved) ? 4 : 4 * d.channelsPerFrame;
    if (d.formatID != linearPCMFormatID || !(d.formatFlags & isFloat) || (d.formatFlags & isBigEndian) ||
        d.bitsPerChannel != 32 || !nonInterleaved || d.framesPerPacket != 1 || d.bytesPerFrame != bytesPerFrame ||
        d.bytesPerPacket != bytesPerFrame) {
        return std::nullopt;
    }
    return standardFormat(d.sampleRate, d.channelsPerFrame);
}

std::string AudioFormat::debugDescription() const {
    return fmt::format("{} ch, {} Hz, Float32, non-interleaved", channelCount_, sampleRate_);
}

}  // namespace ZOLTAudio
