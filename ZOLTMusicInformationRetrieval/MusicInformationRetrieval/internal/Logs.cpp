/*
 * Hands out one logger per analysis component, each built on the first call of its function and
 * returned by reference on later calls. They share the subsystem name and the debug switch and
 * differ only in the second argument.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR::logs {

namespace {

constexpr const char* subsystem = "com.quorvane.MusicInformationRetrieval";
constexpr const char* debugSwitch = "ZOLT_MIR_DEBUG";

}  // namespace

// A function-local static is initialised once even when several threads race to the first call,
// and it exists before the caller can use it, also when that caller runs during static
// initialisation.
const Platform::Logger& audioFileDataSource() {
    static const Platform::Logger logger(subsystem, "AudioFileDataSource", debugSwitch);
    return logger;
}

const Platform::Logger& cachingAudioBufferDataSource() {
    static const Platform::Logger logger(subsystem, "CachingAudioBufferDataSource", debugSwitch);
    return logger;
}

const Platform::Logger& beatTracker() {
    static const Platform::Logger logger(subsystem, "BeatTracker", debugSwitch);
    return logger;
}

const Platform::Logger& resampledAudioStream() {
    static const Platform::Logger logger(subsystem, "ResampledAudioStream", debugSwitch);
    return logger;
}

const Platform::Logger& keyDetectionOperation() {
    static const Platform::Logger logger(subsystem, "KeyDetectionOperation", debugSwitch);
    return logger;
}

const Platform::Logger& chordDetectionOperation() {
    static const Platform::Logger logger(subsystem, "ChordDetectionOperation", debugSwitch);
    return logger;
}

const Platform::Logger& detectChordsOperation() {
    static const Platform::Logger logger(subsystem, "DetectChordsOperation", debugSwitch);
    return logger;
}

}  // namespace ZOLTMIR::logs
