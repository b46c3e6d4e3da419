#pragma once

// The beat analysis of an audio file in one call: the file's onset envelope (250
// values per second), its tempo estimate, and the dynamic-programming tracker driven
// by the tatum (the faster of the two tempos) with tightness 6 and alpha 0.8.
//
// Beat times are moved earlier by onsetToBeatLatency: the envelope peaks on a click's
// own frame, but instruments whose attacks take a few milliseconds to build peak
// later, and a beat is where the note begins.
//
// Threads: process() runs on the caller's thread and writes tactus and tatum without
// a lock: calls on one tracker must not overlap.

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Deferred.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TempoEstimation.h"

namespace ZOLTMIR {

// Seconds between the onset envelope's peak and the beginning of the note that makes
// it, for the drums, bass and keyboards of a band (see the decision on beat alignment).
inline constexpr double onsetToBeatLatency = 0.016;

// The beat times of a tracker moved earlier by onsetToBeatLatency; none below 0.
std::vector<double> alignedBeatTimes(const std::vector<double>& trackerTimes);

class BeatTracker {
public:
    static constexpr std::int64_t blockSize = 8192;
    static constexpr double tightness = 6.0;
    static constexpr double alpha = 0.8;

    // Opens the file (it learns its length and format); reads no audio. The audio
    // layer's error when the file cannot be opened.
    static Platform::Result<std::shared_ptr<BeatTracker>> make(const std::filesystem::path& audioFileURL);

    // Beat times in seconds from the start of the file, ascending and never negative.
    // Reads the file again at every call. Empty when the file cannot be read or has no
    // onset (silence): tactus and tatum then keep their values.
    std::vector<double> process();

    // Beats per minute of the latest estimate; 0 until a call of process() has one.
    double tactus() const { return _tactus; }
    double tatum() const { return _tatum; }

    // The envelope computation that process() runs.
    const Deferred<OnsetEnvelope>& calculateOnsetEnvelope() const { return _calculateOnsetEnvelope; }

    explicit BeatTracker(Deferred<OnsetEnvelope> calculateOnsetEnvelope);

private:
    Deferred<OnsetEnvelope> _calculateOnsetEnvelope;
    double _tactus = 0;
    double _tatum = 0;
};

}  // namespace ZOLTMIR
