#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Platform/Error.h"

namespace ZOLTAudio {

inline constexpr const char* ZOLTAudioErrorDomain = "ZOLTAudioErrorDomain";

enum class AudioErrorCode : std::int64_t {
    openFailed = 1,         // missing, unreadable or not an audio file
    noAudioStream = 2,      // a container without an audio track
    unsupportedFormat = 3,  // rate, channel count or codec outside what is accepted
    readFailed = 4,         // demuxing or decoding failed while reading
    writeFailed = 5,        // creating, encoding or finishing an output file failed
    invalidArgument = 6,    // a buffer or setting that does not fit the file
};

inline Platform::Error audioError(AudioErrorCode code, std::string description) {
    return Platform::Error(ZOLTAudioErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace ZOLTAudio
