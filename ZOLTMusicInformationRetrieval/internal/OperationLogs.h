#pragma once

#include "Platform/Log.h"

namespace ZOLTMIR::logs {

// Failures of the waveform cache: always written.
const Platform::Logger& waveform();
// The analysis operations' own messages: only with ZOLT_MIR_DEBUG set.
const Platform::Logger& analysisOperations();

}  // namespace ZOLTMIR::logs
