#pragma once

// Frame operations on PCM buffers that the caches and block sources share.

#include <cstdint>
#include <optional>

#include "ZOLTAudio/AudioPCMBuffer.h"

namespace ZOLTMIR {

// Sets `count` frames from `start` to 0 in channels 0 ..< channels; no count means up
// to the frame capacity. The frame length is raised to start + count when it was
// smaller, never lowered. A start beyond the capacity, start + count beyond it, or
// more channels than the buffer has stop the process.
void zeroFrames(ZOLTAudio::AudioPCMBuffer& buffer, std::uint32_t start, std::optional<std::uint32_t> count,
                std::uint32_t channels);

// Copies `count` frames of channels 0 ..< channels from `source` at sourceFrame into
// `destination` at destinationFrame (the two may be the same buffer and overlap),
// then raises the destination's frame length to destinationFrame + count when it was
// smaller. More channels than either buffer has stop the process, even for a count
// of 0; ranges past either capacity stop it as well.
void copyFrames(ZOLTAudio::AudioPCMBuffer& destination, const ZOLTAudio::AudioPCMBuffer& source,
                std::uint32_t sourceFrame, std::uint32_t destinationFrame, std::uint32_t count, std::uint32_t channels);

// Replaces every sample that is NaN or infinite in the buffer's frame length by 0 and
// answers how many there were. Analysis input goes through this as it is read, so
// that one damaged sample cannot spread through filters, maxima and decibel floors.
std::int64_t replaceNonFiniteSamples(ZOLTAudio::AudioPCMBuffer& buffer);

}  // namespace ZOLTMIR
