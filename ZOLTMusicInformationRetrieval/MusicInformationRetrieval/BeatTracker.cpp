#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DynamicBeatTracker.h"

namespace ZOLTMIR {

std::vector<double> alignedBeatTimes(const std::vector<double>& trackerTimes) {
    std::vector<double> times;
    times.reserve(trackerTimes.size());
    for (double t : trackerTimes) times.push_back(std::max(0.0, t - onsetToBeatLatency));
    return times;
}

bool tatumIsTheQuarterNote(const TempoEstimate& estimate) {
    const auto valid = [](double bpm) { return std::isfinite(bpm) && bpm > 0; };
    if (!valid(estimate.tactus) || !valid(estimate.tatum)) return false;
    return std::fabs(std::log2(estimate.tatum / typicalQuarterNoteTempo)) <
           std::fabs(std::log2(estimate.tactus / typicalQuarterNoteTempo));
}

std::vector<double> withHalfwayBeats(const std::vector<double>& beats) {
    std::vector<double> grid;
    grid.reserve(beats.size() * 2);
    for (std::size_t k = 0; k < beats.size(); ++k) {
        if (k > 0) grid.push_back((beats[k - 1] + beats[k]) / 2.0);
        grid.push_back(beats[k]);
    }
    return grid;
}

Platform::Result<std::shared_ptr<BeatTracker>> BeatTracker::make(const std::filesystem::path& audioFileURL) {
    auto source = audioFile(audioFileURL, blockSize);
    if (!source) return source.error();
    return std::make_shared<BeatTracker>(onsetEnvelope(*source));
}

BeatTracker::BeatTracker(Deferred<OnsetEnvelope> calculateOnsetEnvelope)
    : _calculateOnsetEnvelope(std::move(calculateOnsetEnvelope)) {}

std::vector<double> BeatTracker::process() {
    using Stage = std::pair<OnsetEnvelope, TempoEstimate>;
    std::vector<double> beats;
    _calculateOnsetEnvelope
        .flatMap([](const OnsetEnvelope& envelope) {
            return estimateTempo(envelope, defaultTempoMean, defaultTempoSpread, defaultMaxDurationSeconds)
                .map([envelope](const TempoEstimate& estimate) { return Stage(envelope, estimate); });
        })
        .run([&](Platform::Result<Stage> result) {
            if (!result) {
                beats.clear();
                return;
            }
            const auto& [envelope, estimate] = *result;
            const DynamicBeatTracker tracker(estimate.tatum, tightness, alpha);
            beats = alignedBeatTimes(tracker.process(envelope.envelope, envelope.frameRate));
            _trackedQuarterNotes = tatumIsTheQuarterNote(estimate);
            if (_trackedQuarterNotes) {
                beats = withHalfwayBeats(beats);
                _tactus = estimate.tatum;
                _tatum = 2.0 * estimate.tatum;
            } else {
                _tactus = estimate.tactus;
                _tatum = estimate.tatum;
            }
        });
    return beats;
}

}  // namespace ZOLTMIR
