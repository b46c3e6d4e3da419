#include "ZOLTAudio/AudioFormat.h"

#include <cmath>

#include <fmt/format.h>

namespace ZOLTAudio {

std::optional<AudioFormat> AudioFormat::standardFormat(double sampleRate, std::uint32_t channelCount) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return std::nullopt;
    if (channelCount == 0 || channelCount > maximumChannelCount) return std::nullopt;
    return AudioFormat(sampleRate, channelCount);
}

std::string AudioFormat::debugDescription() const {
    return fmt::format("{} ch, {} Hz, Float32, non-interleaved", channelCount_, sampleRate_);
}

}  // namespace ZOLTAudio
