// Feeds arbitrary values to the analysis stages that take numbers rather than files:
// the bytes are an onset envelope (floats, NaN and infinity included) at 250 frames
// per second, and their first eight a tempo. The tempo estimate, the dynamic-programming
// tracker at the estimated and at the given tempo, the beat and bar models over the
// values read as a beat network's activation (beat, downbeat, compound a frame), the
// meter chosen from them, their counted level (every other beat kept, or the dotted
// quarters of bars of three and the meter of those, or a slip between two levels and the
// beats decoded again near each), the beats moved off the off-beats, the key of the
// first 36 values as a chroma, the key the values after them as chords move it to, and
// the chroma of the first values as a constant-Q frame must answer, whatever they are.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatLevel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatStateModel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChromagramDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DynamicBeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TempoEstimation.h"

using namespace ZOLTMIR;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Long envelopes only cost time: 20 s at 250 frames per second is plenty.
    const std::size_t count = std::min<std::size_t>(size / sizeof(float), 5000);
    std::vector<float> values(count);
    if (count > 0) std::memcpy(values.data(), data, count * sizeof(float));
    double tempo = 120;
    if (size >= sizeof(double)) std::memcpy(&tempo, data, sizeof(double));
    const Vector<float> envelope(values);
    const Frequency rate(250);

    std::optional<TempoEstimate> estimate;
    estimateTempo(OnsetEnvelope{rate, envelope}, defaultTempoMean, defaultTempoSpread, defaultMaxDurationSeconds)
        .run([&](Platform::Result<TempoEstimate> r) {
            if (r) estimate = *r;
        });
    (void)TempoEstimationCalculator(envelope, rate, defaultTempoMean, defaultTempoSpread, defaultMaxDurationSeconds)
        .process();
    if (estimate) (void)alignedBeatTimes(DynamicBeatTracker(estimate->tatum, 6, 0.8).process(envelope, rate));

    BeatActivation activation{Frequency(62.5), {}, {}, {}};
    for (std::size_t i = 0; i + 2 < count; i += 3) {
        activation.beat.push_back(values[i]);
        activation.downbeat.push_back(values[i + 1]);
        activation.compound.push_back(values[i + 2]);
    }
    const std::vector<double> beats = decodeBeats(activation.beat, activation.frameRate.value);
    // A slip of the counted level among those beats, and the beats decoded again near
    // both of its levels.
    if (const auto slip = levelSlip(beats)) (void)beatsAtOneLevel(activation.beat, activation.frameRate.value, *slip);
    (void)beatsOnTheBeat(beats, activation);
    MeterEvidence evidence;
    for (double beat : beats) evidence.beats.push_back(beatNetworkFrameTime(beat));
    evidence.downbeatShares = downbeatShares(activation, beats);
    evidence.compound = !activation.compound.empty() && activation.compound.front() > 0.5f;
    evidence.evenThirds = evenThirdsOverHalves(evidence.beats, OnsetEnvelope{rate, envelope});
    // Chord changes near some of the beats, in no order, some before or after them all.
    for (std::size_t i = 0; i < beats.size() && i < count; ++i) {
        if (values[i] > 0.6f) evidence.chordChanges.push_back(beatNetworkFrameTime(beats[i]) + double(values[i]) - 0.8);
    }
    (void)chooseMeter(evidence);
    // The beats' levels, as the features give them (any values, one a beat), read where the
    // meter is assumed.
    for (std::size_t i = 0; i < evidence.beats.size(); ++i) evidence.beatLevels.push_back(80.0 * values[i % count]);
    (void)chooseMeter(evidence);
    // A beat the recording starts on, anywhere from before the recording to past the beats.
    if (!evidence.beats.empty() && count > 0) {
        evidence.beatBeforeFirst = evidence.beats.front() - 4.0 * double(values.back()) + 1.0;
        (void)chooseMeter(evidence);
        evidence.beatBeforeFirst.reset();
    }
    if (!values.empty()) {
        BeatNetworkFeatures features{Frequency(62.5), std::int64_t(count / beatNetworkInputs), {}};
        features.values.assign(values.begin(), values.begin() + std::ptrdiff_t(features.frames * beatNetworkInputs));
        (void)beatLevels(evidence.beats, features);
    }
    // The counted level of those beats: halved, or bars of three read as dotted quarters,
    // two or one to a bar (the network's compound reading from the last value).
    const OnsetEnvelope onsets{rate, envelope};
    if (beats.size() >= 4) {
        const LevelEvidence level = levelEvidence(beats, evidence.beats, evidence.downbeatShares, activation.beat, onsets);
        (void)countedTwiceTooFast(level);
        (void)strongerHalf(beats, activation.beat);
    }
    if (evidence.beats.size() >= 8) {
        const CompoundBarEvidence bars =
            compoundBarEvidence(evidence.beats, evidence.downbeatShares, onsets, double(values.back()));
        (void)countedInQuartersOfCompound(bars);
        (void)countedInEighthsOfCompound(bars);
        DottedQuarters readings[] = {
            dottedQuartersOfBarsOfThree(evidence.beats, evidence.downbeatShares, bars.phaseOfThree),
            dottedQuartersOfBarsOfThreeEighths(evidence.beats, evidence.downbeatShares, bars.phaseOfThree)};
        for (DottedQuarters& dotted : readings) {
            MeterEvidence compound = evidence;
            compound.beats = std::move(dotted.beats);
            compound.downbeatShares = std::move(dotted.downbeatShares);
            compound.compound = true;
            (void)chooseMeter(compound);
        }
    }
    // A given tempo far below the envelope's length in periods would only cost time.
    if (std::isfinite(tempo) && tempo > 1.0) (void)DynamicBeatTracker(tempo, 6, 0.8).process(envelope, rate);

    if (count >= 36) {
        const auto key = KeyDetectionOperation::keyIndex(Vector<float>(std::vector<float>(values.begin(), values.begin() + 36)));
        // The chords' key against that chroma's evidence, the chords from the values after it.
        std::array<float, 36> bins{};
        std::copy(values.begin(), values.begin() + 36, bins.begin());
        if (const auto scores = KeyDetectionOperation::keyScores(bins)) {
            std::vector<ChordSpan> spans;
            for (std::size_t i = 36; i + 1 < count && spans.size() < 64; i += 2) {
                const float root = std::isfinite(values[i]) ? std::fmod(std::fabs(values[i]), 12.0f) : 0.0f;
                spans.push_back({int(root), values[i + 1] < 0, double(values[i + 1])});
            }
            (void)keyFromChords(key.value_or(24), spans, ChromaKeyEvidence{*scores, double(values[0])});
        }
        ChromagramCalculator chroma(36, 36, 48, 1, 4, true);
        for (std::int64_t s = 0; s < 4; ++s) {
            (void)chroma.processConstantQFrame(std::span<const float>(values.data(), 36), s);
        }
    }
    return 0;
}
