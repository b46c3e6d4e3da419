#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <utility>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DynamicBeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

namespace ZOLTMIR {

std::vector<double> alignedBeatTimes(const std::vector<double>& trackerTimes) {
    std::vector<double> times;
    times.reserve(trackerTimes.size());
    for (double t : trackerTimes) times.push_back(std::max(0.0, t - onsetToBeatLatency));
    return times;
}

bool isCountableQuarterNote(double beatsPerMinute) {
    return beatsPerMinute >= slowestCountedQuarterNote / tempoPrecision &&
           beatsPerMinute <= fastestCountedQuarterNote * tempoPrecision;
}

bool tatumIsTheQuarterNote(const TempoEstimate& estimate, double accentRatio) {
    const auto valid = [](double bpm) { return std::isfinite(bpm) && bpm > 0; };
    if (!valid(estimate.tactus) || !valid(estimate.tatum)) return false;
    // Where only one reading gives a quarter note a musician counts, the tempo settles
    // it: a pulse of eighth notes in 6/8 or evenly picked does not alternate either.
    const bool asQuarter = isCountableQuarterNote(estimate.tatum);
    const bool asEighth = isCountableQuarterNote(estimate.tatum / 2.0);
    if (asQuarter != asEighth) return asQuarter;
    return estimate.ratio < 0.5 && accentRatio < offBeatAccentRatio;
}

double accentRatio(const std::vector<double>& grid, const OnsetEnvelope& onsets) {
    const double rate = onsets.frameRate.value;
    const std::int64_t count = onsets.envelope.count();
    std::array<double, 2> sum = {0, 0};
    std::array<std::size_t, 2> beats = {0, 0};
    for (std::size_t k = 0; k < grid.size(); ++k) {
        if (!std::isfinite(grid[k])) continue;
        const auto frame = std::int64_t(std::llround(grid[k] * rate));
        float strongest = 0;
        for (std::int64_t f = std::max<std::int64_t>(0, frame - 2); f <= frame + 2 && f < count; ++f) {
            strongest = std::max(strongest, float(onsets.envelope[f]));
        }
        sum[k % 2] += strongest;
        ++beats[k % 2];
    }
    const double even = beats[0] ? sum[0] / double(beats[0]) : 0.0;
    const double odd = beats[1] ? sum[1] / double(beats[1]) : 0.0;
    const double weaker = std::min(even, odd), stronger = std::max(even, odd);
    if (stronger <= 0) return 1.0;
    if (weaker <= 0) return std::numeric_limits<double>::infinity();
    return stronger / weaker;
}

TempoEstimate gridTempos(const TempoEstimate& estimate, bool tatumIsTheQuarterNote) {
    if (tatumIsTheQuarterNote) return {estimate.tatum, 2.0 * estimate.tatum, estimate.ratio};
    // The grid is the tatum's eighth notes: its quarter notes come at half the tatum's
    // rate, also where the estimate paired the tatum with a third of itself.
    const double quarter = estimate.tatum / 2.0;
    const bool halves = std::fabs(std::log2(estimate.tatum / estimate.tactus) - 1.0) < 0.5;
    return {halves ? estimate.tactus : quarter, estimate.tatum, estimate.ratio};
}

double onsetStrengthNear(double time, const OnsetEnvelope& onsets) {
    const std::int64_t count = onsets.envelope.count();
    float strongest = 0;
    if (!std::isfinite(time)) return strongest;
    const auto frame = std::int64_t(std::llround((time + onsetToBeatLatency) * onsets.frameRate.value));
    for (std::int64_t f = std::max<std::int64_t>(0, frame - 2); f <= frame + 2 && f < count; ++f) {
        strongest = std::max(strongest, float(onsets.envelope[f]));
    }
    return strongest;
}

std::vector<double> beatStrengths(const std::vector<double>& beats, const OnsetEnvelope& onsets) {
    std::vector<double> strengths;
    strengths.reserve(beats.size());
    for (double beat : beats) strengths.push_back(onsetStrengthNear(beat, onsets));
    return strengths;
}

TempoEstimate withBelievablePulse(const TempoEstimate& estimate) {
    TempoEstimate pulse = estimate;
    if (!std::isfinite(pulse.tatum) || !(pulse.tatum > 0)) return pulse;
    bool halved = false;
    while (pulse.tatum / 2 > fastestBelievableQuarterNote * tempoPrecision) {
        pulse.tatum /= 2;
        halved = true;
    }
    // The slower of a fresh pair an octave apart.
    if (halved) pulse.tactus = std::min(pulse.tactus, pulse.tatum / 2);
    return pulse;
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
    // The other readers convert the stream ahead of the one that reads it in order.
    return std::make_shared<BeatTracker>(
        onsetEnvelope(recordingReaders(*source, [&] { return audioFile(audioFileURL, blockSize); })));
}

BeatTracker::BeatTracker(Deferred<OnsetEnvelope> calculateOnsetEnvelope)
    : _calculateOnsetEnvelope(std::move(calculateOnsetEnvelope)) {}

std::vector<double> BeatTracker::process() {
    using Stage = std::pair<OnsetEnvelope, TempoEstimate>;
    std::vector<double> beats;
    bool enveloped = false;
    _envelopeError.reset();
    _calculateOnsetEnvelope
        .flatMap([&enveloped](const OnsetEnvelope& envelope) {
            enveloped = true;
            return estimateTempo(envelope, defaultTempoMean, defaultTempoSpread, defaultMaxDurationSeconds)
                .map([envelope](const TempoEstimate& estimate) { return Stage(envelope, estimate); });
        })
        .run([&](Platform::Result<Stage> result) {
            if (!result) {
                if (!enveloped) _envelopeError = result.error();
                beats.clear();
                _strengths.clear();
                _meterEvidence.reset();
                return;
            }
            const auto& [envelope, estimated] = *result;
            const TempoEstimate estimate = withBelievablePulse(estimated);
            const DynamicBeatTracker tracker(estimate.tatum, tightness, alpha);
            const std::vector<double> tracked = tracker.process(envelope.envelope, envelope.frameRate);
            _accentRatio = ZOLTMIR::accentRatio(tracked, envelope);
            beats = alignedBeatTimes(tracked);
            _trackedQuarterNotes = tatumIsTheQuarterNote(estimate, _accentRatio);
            if (_trackedQuarterNotes) beats = withHalfwayBeats(beats);
            const TempoEstimate grid = gridTempos(estimate, _trackedQuarterNotes);
            _tactus = grid.tactus;
            _tatum = grid.tatum;
            _strengths = beatStrengths(beats, envelope);
            _meterEvidence = beats.empty() ? nullptr : std::make_shared<const MeterEvidence>(ZOLTMIR::meterEvidence(envelope, beats));
        });
    return beats;
}

}  // namespace ZOLTMIR
