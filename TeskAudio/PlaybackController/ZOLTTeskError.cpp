/*
 * Wraps the failure behind an unplayable song in a general error with localised texts, copying the
 * cause into shared storage so that it outlives the caller's reference.
 */
#include "TeskAudio/PlaybackController/ZOLTTeskError.h"

#include <memory>

#include "Platform/Bundle.h"

namespace TeskAudio {

Platform::Error badAudioFileError(const Platform::Error& cause) {
    auto localized = [](const char* key) { return Platform::localizedString("TeskAudio", "Localizable", key); };
    return Platform::Error(ZOLTTeskErrorDomain, 0, localized("Bad Audio File"),
                           localized("There was an error while loading the audio file."),
                           std::make_shared<const Platform::Error>(cause));
}

}  // namespace TeskAudio
