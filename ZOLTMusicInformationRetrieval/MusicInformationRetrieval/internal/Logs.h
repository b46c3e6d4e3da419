#pragma once

#include "Platform/Log.h"

namespace ZOLTMIR::logs {

// The analysis logs: real only when ZOLT_MIR_DEBUG is set (any value).
const Platform::Logger& audioFileDataSource();
const Platform::Logger& cachingAudioBufferDataSource();
const Platform::Logger& beatTracker();
const Platform::Logger& resampledAudioStream();
const Platform::Logger& keyDetectionOperation();
const Platform::Logger& chordDetectionOperation();
const Platform::Logger& detectChordsOperation();

}  // namespace ZOLTMIR::logs
