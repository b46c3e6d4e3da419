#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"

#include <algorithm>
#include <tuple>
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
            _tactus = estimate.tactus;
            _tatum = estimate.tatum;
            const DynamicBeatTracker tracker(estimate.tatum, tightness, alpha);
            beats = alignedBeatTimes(tracker.process(envelope.envelope, envelope.frameRate));
        });
    return beats;
}

}  // namespace ZOLTMIR
