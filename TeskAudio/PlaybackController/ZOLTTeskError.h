#pragma once

// The error a caller reports when a song cannot be played: making a player
// (opening the file, building its engine) failed.

#include <cstdint>

#include "Platform/Error.h"

namespace TeskAudio {

inline constexpr const char* ZOLTTeskErrorDomain = "ZOLTTeskErrorDomain";

// "Bad Audio File" / "There was an error while loading the audio file." (from
// the TeskAudio strings), code 0, with the cause as its underlying error.
Platform::Error badAudioFileError(const Platform::Error& cause);

}  // namespace TeskAudio
