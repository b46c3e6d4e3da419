#pragma once

// A song document over an audio file for the tests and the pictures: playback
// on the null device with a clock that stands still, the caller's user
// defaults, no chord network (chords are not needed here).

#include <chrono>
#include <filesystem>
#include <memory>

#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "ZOLTAudio/AudioOutput.h"

namespace MusicViewTests {

// Answered once the analysis has made the spectrogram and the playback
// controller or, with `wholeAnalysis`, once every analysis operation has ended;
// none when the file cannot be read or the analysis takes too long.
inline std::shared_ptr<TeskDocument> openSongDocument(const std::filesystem::path& audio,
                                                      std::shared_ptr<Platform::UserDefaults> defaults,
                                                      bool wholeAnalysis = false) {
    TeskDocumentEnvironment environment;
    environment.userDefaults = defaults;
    environment.playback.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    environment.playback.userDefaults = defaults;
    environment.analysis.userDefaults = defaults;
    environment.analysis.chordWeightsDirectory = "/nonexistent/weights";
    auto document = TeskDocument::make(environment);
    if (!document->readFromURL(audio, "com.microsoft.waveform-audio")) return nullptr;
    auto analysis = document->musicInformationRetrievalController();
    const bool ready = Platform::mainQueue().drainUntil(
        [&] {
            if (!document->spectrogram() || !document->playbackController()) return false;
            if (!wholeAnalysis) return true;
            return document->waveform() && (!analysis->processingQueue() || analysis->processingQueue()->operationCount() == 0);
        },
        std::chrono::seconds(300));
    return ready ? document : nullptr;
}

// Stops the analysis and waits until every operation it had under way has
// ended, so that none outlives the document (or the process).
inline void finishSongDocument(const std::shared_ptr<TeskDocument>& document) {
    auto analysis = document ? document->musicInformationRetrievalController() : nullptr;
    if (!analysis) return;
    analysis->cancelProcessing();
    if (analysis->processingQueue())
        Platform::mainQueue().drainUntil([&] { return analysis->processingQueue()->operationCount() == 0; },
                                         std::chrono::seconds(300));
    Platform::drainMainQueue();
}

}  // namespace MusicViewTests
