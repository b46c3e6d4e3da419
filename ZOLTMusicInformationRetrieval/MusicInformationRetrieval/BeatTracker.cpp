#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatLevel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatStateModel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

namespace ZOLTMIR {

std::vector<double> alignedBeatTimes(const std::vector<double>& trackerTimes) {
    std::vector<double> times;
    times.reserve(trackerTimes.size());
    for (double t : trackerTimes) times.push_back(std::max(0.0, t - onsetToBeatLatency));
    return times;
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

std::vector<double> beatLevels(const std::vector<double>& beats, const BeatNetworkFeatures& features) {
    std::vector<double> levels;
    levels.reserve(beats.size());
    for (double beat : beats) {
        const auto frame = std::int64_t(std::llround(beatNetworkFrameAt(beat)));
        double loudest = 0;
        for (std::int64_t f = std::max<std::int64_t>(0, frame - 2); f <= frame + 2 && f < features.frames; ++f) {
            const float* row = features.values.data() + f * beatNetworkInputs;
            double sum = 0;
            for (std::int64_t b = 0; b < beatNetworkBands; ++b) sum += row[b];
            loudest = std::max(loudest, sum / double(beatNetworkBands));
        }
        levels.push_back(loudest * beatNetworkLevelRange);
    }
    return levels;
}

namespace {

// The network frames at the end of a recording (48 ms) in which no beat is counted.
constexpr double endFrames = 3;

// A recording that opens on silence (zeros, or anything 80 dB below its peak) still
// stirs the network at its first frames, and the faint start (BeatStateModel.h) would
// count on from there through the silence at the song's pulse. The first sound is the
// first network frame whose level stands a decibel above the features' floor in any
// band; no beat is counted more than soundLeadFrames (32 ms) before it, as the network
// may place the first sound's beat a frame early.
constexpr float soundAboveFloor = 1.0f / beatNetworkLevelRange;
constexpr double soundLeadFrames = 2;

double firstSoundingFrame(const BeatNetworkFeatures& features) {
    for (std::int64_t t = 0; t < features.frames; ++t) {
        for (std::int64_t b = 0; b < beatNetworkBands; ++b) {
            if (features.values[std::size_t(t * beatNetworkInputs + b)] > soundAboveFloor) return double(t);
        }
    }
    return double(features.frames);
}

// The mean of the compound activation from the first beat to the last.
double compoundBetween(const std::vector<float>& compound, double first, double last) {
    const auto from = std::size_t(std::max<double>(0, std::floor(first)));
    const auto to = std::min(compound.size(), std::size_t(std::max<double>(0, std::ceil(last))) + 1);
    if (from >= to) return 0;
    double sum = 0;
    for (std::size_t f = from; f < to; ++f) sum += compound[f];
    return sum / double(to - from);
}

// Network frames of silence put before a recording's start to hear its first beat (1 s),
// the frames after the start that a beat there depends on (the network's reach, 33 s),
// and how far the start must stand above the band's quietest tenth of frames to be heard
// again (0 … 1 of the features' 80 dB: 10 dB).
constexpr std::int64_t silenceBeforeStart = 64;
constexpr std::int64_t startReach = 2100;
constexpr float startAboveQuietest = 0.125f;

// A recording that starts on a beat, as a loop or a render does: the network, taught on
// beats that follow silence, hears little at the first frame, and the decoder starts a beat
// late. Heard again after a second of silence, its first frame rising from it as far as the
// start stands above the band's quietest frames, the start's beat is heard. The frame of
// the beat that hearing places about one beat before the first decoded one; none where the
// start is quiet or no such beat is heard.
std::optional<double> beatAtTheStart(const BeatNetwork& network, const BeatNetworkFeatures& features,
                                     const std::vector<double>& beatFrames) {
    if (beatFrames.size() < 3 || features.frames < 2) return std::nullopt;
    const double period = std::min(beatFrames[1] - beatFrames[0], beatFrames[2] - beatFrames[1]);
    if (!(beatFrames[0] >= 0.75 * period)) return std::nullopt;
    std::vector<float> rises(static_cast<std::size_t>(beatNetworkBands));
    float loudest = 0;
    std::vector<float> band(static_cast<std::size_t>(features.frames));
    for (std::int64_t b = 0; b < beatNetworkBands; ++b) {
        for (std::int64_t t = 0; t < features.frames; ++t)
            band[std::size_t(t)] = features.values[std::size_t(t * beatNetworkInputs + b)];
        const auto tenth = band.begin() + std::ptrdiff_t(band.size() / 10);
        std::nth_element(band.begin(), tenth, band.end());
        rises[std::size_t(b)] = std::max(features.values[std::size_t(b)] - *tenth, 0.0f);
        loudest = std::max(loudest, rises[std::size_t(b)]);
    }
    if (!(loudest >= startAboveQuietest)) return std::nullopt;
    const std::int64_t frames = std::min(features.frames, std::int64_t(std::ceil(beatFrames[0])) + startReach);
    BeatNetworkFeatures heard{features.frameRate, silenceBeforeStart + frames, {}};
    heard.values.assign(std::size_t(silenceBeforeStart * beatNetworkInputs), 0.0f);
    heard.values.insert(heard.values.end(), features.values.begin(),
                        features.values.begin() + std::ptrdiff_t(frames * beatNetworkInputs));
    for (std::int64_t b = 0; b < beatNetworkBands; ++b)
        heard.values[std::size_t((silenceBeforeStart - 1) * beatNetworkInputs + beatNetworkBands + b)] =
            rises[std::size_t(b)] * float(beatNetworkPooling);
    std::vector<float> activation = network.activation(heard).beat;
    activation.erase(activation.begin(), activation.begin() + silenceBeforeStart);
    std::optional<double> start;
    for (double frame : decodeBeats(activation, features.frameRate.value)) {
        if (frame >= beatFrames[0] - 0.5 * period) break;
        start = frame;
    }
    if (!start || std::abs(beatFrames[0] - *start - period) > 0.25 * period) return std::nullopt;
    return start;
}

}  // namespace

double thirdsOverHalves(const std::vector<double>& beats, const OnsetEnvelope& onsets) {
    double onBeats = 0, thirds = 0, halves = 0;
    for (std::size_t k = 0; k + 1 < beats.size(); ++k) {
        const double start = beats[k], length = beats[k + 1] - beats[k];
        onBeats += onsetStrengthNear(start, onsets);
        thirds += (onsetStrengthNear(start + length / 3, onsets) + onsetStrengthNear(start + 2 * length / 3, onsets)) / 2;
        halves += onsetStrengthNear(start + length / 2, onsets);
    }
    if (!(thirds >= 0.01 * onBeats) || thirds <= 0) return 0;
    return halves > 0 ? thirds / halves : INFINITY;
}

double evenThirdsOverHalves(const std::vector<double>& beats, const OnsetEnvelope& onsets) {
    double onBeats = 0, first = 0, second = 0, halves = 0;
    const auto rise = [&](double time) { return std::max(0.0, onsetStrengthNear(time, onsets)); };
    for (std::size_t k = 0; k + 1 < beats.size(); ++k) {
        const double start = beats[k], length = beats[k + 1] - beats[k];
        onBeats += rise(start);
        first += rise(start + length / 3);
        second += rise(start + 2 * length / 3);
        halves += rise(start + length / 2);
    }
    const double thirds = std::min(first, second);
    if (!(thirds > 0) || thirds < compoundThirdsShare * onBeats) return 0;
    return halves > 0 ? thirds / halves : INFINITY;
}

bool isCompound(double compoundActivation, double threesOverTwos, double evenThirds, double beatsPerMinute) {
    return (compoundActivation > 0.5 && threesOverTwos > 1.5) || (compoundActivation > 0.25 && threesOverTwos > 3) ||
           (evenThirds > compoundThirdsOverHalves && beatsPerMinute > 0 && beatsPerMinute <= slowestCompoundBeat);
}

Platform::Result<std::shared_ptr<BeatTracker>> BeatTracker::make(const std::filesystem::path& audioFileURL) {
    auto source = audioFile(audioFileURL, blockSize);
    if (!source) return source.error();
    // The other readers convert the stream ahead of the one that reads it in order.
    return std::make_shared<BeatTracker>(
        onsetAnalysis(recordingReaders(*source, [&] { return audioFile(audioFileURL, blockSize); })));
}

BeatTracker::BeatTracker(Deferred<OnsetAnalysis> analyseOnsets) : _analyseOnsets(std::move(analyseOnsets)) {}

std::vector<double> BeatTracker::process() {
    std::vector<double> grid;
    _envelopeError.reset();
    _heardNoBeat = false;
    _tactus = _tatum = 0;
    _strengths.clear();
    _meterEvidence.reset();
    _analyseOnsets.run([&](Platform::Result<OnsetAnalysis> analysis) {
        if (!analysis) {
            _envelopeError = analysis.error();
            return;
        }
        const auto network = BeatNetwork::shipped();
        if (!network) {
            _envelopeError = network.error();
            return;
        }
        const BeatActivation activation = (*network)->activation(analysis->features);
        const double frameRate = activation.frameRate.value;
        // A beat in the last frames of the recording is where the sound stops, not a beat:
        // nothing after it is heard. Nor is one in the silence before the first sound.
        const double firstSound = firstSoundingFrame(analysis->features);
        const auto heardBeats = [&](std::vector<double> frames) {
            while (!frames.empty() && frames.back() > double(activation.beat.size()) - 1 - endFrames) frames.pop_back();
            const auto sounding = std::find_if(frames.begin(), frames.end(),
                                               [&](double frame) { return frame >= firstSound - soundLeadFrames; });
            frames.erase(frames.begin(), sounding);
            return frames;
        };
        std::vector<double> beatFrames = heardBeats(decodeBeats(activation.beat, frameRate));
        // Where the network hears no beat the decoder finds none. A faint activation at the
        // beats it does find is still music with a beat (an orchestra, a soft 12/8).
        if (beatFrames.size() < 2) {
            _heardNoBeat = true;
            return;
        }
        // A song counted at one level for a stretch and at another for the rest is counted
        // throughout at the level of its longer stretch where, decoded again near each of the
        // two tempi, that level is also the likelier (BeatLevel.h).
        if (const auto slip = levelSlip(beatFrames)) {
            if (auto oneLevel = beatsAtOneLevel(activation.beat, frameRate, *slip)) {
                beatFrames = heardBeats(std::move(*oneLevel));
            }
        }
        // A song counted on its off-beats is counted on its beats (BeatLevel.h).
        if (auto onTheBeat = beatsOnTheBeat(beatFrames, activation)) {
            beatFrames = heardBeats(std::move(*onTheBeat));
        }
        const std::optional<double> startFrame = beatAtTheStart(**network, analysis->features, beatFrames);
        auto evidence = std::make_shared<MeterEvidence>();
        std::vector<double> kept;
        for (double frame : beatFrames) {
            const double time = std::max(0.0, beatNetworkFrameTime(frame));
            if (!evidence->beats.empty() && time <= evidence->beats.back()) continue;
            evidence->beats.push_back(time);
            kept.push_back(frame);
        }
        if (kept.size() < 2) {
            _heardNoBeat = true;
            return;
        }
        evidence->downbeatShares = downbeatShares(activation, kept);
        evidence->recordingEnd = beatNetworkFrameTime(double(activation.beat.size()));
        const double medianBeat = medianSpacing(evidence->beats);
        const double compoundReading = compoundBetween(activation.compound, beatFrames.front(), beatFrames.back());
        evidence->evenThirds = evenThirdsOverHalves(evidence->beats, analysis->onsets);
        evidence->compound = isCompound(compoundReading, thirdsOverHalves(evidence->beats, analysis->onsets),
                                        evidence->evenThirds,
                                        medianBeat > 0 ? 60.0 / medianBeat : 0);
        // A slow song whose every eighth was counted keeps every other beat (BeatLevel.h).
        if (!evidence->compound && compoundReading <= mostCompoundHalved && kept.size() >= 4 &&
            countedTwiceTooFast(levelEvidence(kept, evidence->beats, evidence->downbeatShares, activation.beat,
                                              analysis->onsets))) {
            std::vector<double> beats, shares;
            for (std::size_t k : strongerHalf(kept, activation.beat)) {
                beats.push_back(evidence->beats[k]);
                shares.push_back(evidence->downbeatShares[k]);
            }
            evidence->beats = std::move(beats);
            evidence->downbeatShares = std::move(shares);
            // The meter choice weighs the thirds of the beats it is given.
            evidence->evenThirds = evenThirdsOverHalves(evidence->beats, analysis->onsets);
        }
        // A 6/8 counted in its quarters or its eighths, three to a bar, is counted in its
        // dotted quarters (BeatLevel.h).
        if (!evidence->compound && evidence->beats.size() >= 8) {
            const CompoundBarEvidence bars =
                compoundBarEvidence(evidence->beats, evidence->downbeatShares, analysis->onsets, compoundReading);
            const bool quarters = countedInQuartersOfCompound(bars);
            if (quarters || countedInEighthsOfCompound(bars)) {
                DottedQuarters dotted =
                    quarters ? dottedQuartersOfBarsOfThree(evidence->beats, evidence->downbeatShares, bars.phaseOfThree)
                             : dottedQuartersOfBarsOfThreeEighths(evidence->beats, evidence->downbeatShares,
                                                                  bars.phaseOfThree);
                evidence->beats = std::move(dotted.beats);
                evidence->downbeatShares = std::move(dotted.downbeatShares);
                evidence->compound = true;
                evidence->evenThirds = evenThirdsOverHalves(evidence->beats, analysis->onsets);
            }
        }
        // The start's beat, where it is a beat of the level counted.
        if (startFrame && evidence->beats.size() >= 2) {
            const double start = std::max(0.0, beatNetworkFrameTime(*startFrame));
            const double beat = evidence->beats[1] - evidence->beats[0];
            if (start < evidence->beats[0] && std::abs(evidence->beats[0] - start - beat) <= 0.25 * beat)
                evidence->beatBeforeFirst = start;
        }
        grid = subdividedBeats(evidence->beats, evidence->compound ? 3 : 2);
        const double eighth = medianSpacing(grid);
        _tatum = eighth > 0 ? 60.0 / eighth : 0;
        _tactus = _tatum / 2;
        _strengths = beatStrengths(grid, analysis->onsets);
        evidence->beatLevels = beatLevels(evidence->beats, analysis->features);
        _meterEvidence = std::move(evidence);
    });
    return grid;
}

}  // namespace ZOLTMIR
