#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BarStart.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatStateModel.h"

namespace ZOLTMIR {

std::vector<bool> chordChangesOnBeats(const std::vector<double>& beats, const std::vector<double>& changes) {
    std::vector<bool> on(beats.size(), false);
    if (beats.size() < 2) return on;
    for (double change : changes) {
        const auto after = std::size_t(std::lower_bound(beats.begin(), beats.end(), change) - beats.begin());
        std::size_t nearest = after;
        if (after == beats.size() || (after > 0 && change - beats[after - 1] < beats[after] - change)) nearest = after - 1;
        // The beat's length: to the next beat, the last beat's to the one before it.
        const std::size_t next = std::min(nearest + 1, beats.size() - 1);
        const double length = next > nearest ? beats[next] - beats[nearest] : beats[nearest] - beats[nearest - 1];
        if (std::abs(change - beats[nearest]) <= chordChangeReach * length) on[nearest] = true;
    }
    return on;
}

namespace {

bool chordsSayEnough(const std::vector<bool>& changeOnBeat, std::size_t beatsPerBar, std::size_t leastChanges) {
    const auto changes = std::size_t(std::count(changeOnBeat.begin(), changeOnBeat.end(), true));
    const double bars = double(changeOnBeat.size()) / double(beatsPerBar);
    return changes >= leastChanges && double(changes) * barsPerChordChange >= bars;
}

// The changes on every `length`th beat from `first` on, and how many such beats there are.
std::pair<std::size_t, std::size_t> changesOnPhase(const std::vector<bool>& changeOnBeat, std::size_t length,
                                                   std::size_t first) {
    std::size_t changes = 0, beats = 0;
    for (std::size_t beat = first; beat < changeOnBeat.size(); beat += length, ++beats) changes += changeOnBeat[beat];
    return {changes, beats};
}

// The share of every `length`th beat from `first` on that carries a change.
double changeRate(const std::vector<bool>& changeOnBeat, std::size_t length, std::size_t first) {
    const auto [changes, starts] = changesOnPhase(changeOnBeat, length, first);
    return starts > 0 ? double(changes) / double(starts) : 0.0;
}

// The phase whose bar starts carry a change at least barStartChangeRate of the time, with
// no other beat of the bar carrying one otherBeatChangeRatio as often; none otherwise.
std::optional<std::size_t> phaseTheChordsHold(const std::vector<bool>& changeOnBeat, std::size_t length) {
    std::vector<double> rates;
    for (std::size_t first = 0; first < length; ++first) rates.push_back(changeRate(changeOnBeat, length, first));
    const auto most = std::size_t(std::max_element(rates.begin(), rates.end()) - rates.begin());
    if (rates[most] < barStartChangeRate) return std::nullopt;
    for (std::size_t other = 0; other < length; ++other) {
        if (other != most && rates[other] > otherBeatChangeRatio * rates[most]) return std::nullopt;
    }
    return most;
}

std::size_t phaseOfBars(const std::vector<double>& shares, const std::vector<bool>& changeOnBeat, int beatsPerBar,
                        std::size_t fromShares, std::size_t leastChanges) {
    if (beatsPerBar < 1 || shares.size() != changeOnBeat.size() || shares.empty()) return fromShares;
    const auto length = std::size_t(beatsPerBar);
    if (!chordsSayEnough(changeOnBeat, length, leastChanges)) return fromShares;
    if (const auto held = phaseTheChordsHold(changeOnBeat, length)) return *held;
    std::size_t best = fromShares;
    double bestScore = -INFINITY;
    for (std::size_t phase = 0; phase < length; ++phase) {
        double score = 0;
        for (std::size_t beat = phase; beat < shares.size(); beat += length) {
            const double share = boundedProbability(shares[beat]);
            score += std::log(share) - std::log(1.0 - share) + (changeOnBeat[beat] ? chordChangeWeight : 0.0);
        }
        if (score > bestScore) {
            bestScore = score;
            best = phase;
        }
    }
    return best;
}

// The phase of the bars of four where bars of two are halves of them; none otherwise.
std::optional<std::size_t> halvesOfFourPhase(const std::vector<double>& shares, const std::vector<bool>& changeOnBeat) {
    constexpr std::size_t four = 4;
    if (shares.size() != changeOnBeat.size() || shares.size() < 2 * four ||
        !chordsSayEnough(changeOnBeat, four, minimumHalfBarChordChanges)) {
        return std::nullopt;
    }
    const std::size_t phase = phaseOfBars(shares, changeOnBeat, int(four), 0, minimumHalfBarChordChanges);
    const double onStarts = changeRate(changeOnBeat, four, phase);
    const double midway = changeRate(changeOnBeat, four, (phase + 2) % four);
    if (onStarts >= barStartChangeRate && midway <= otherBeatChangeRatio * onStarts) return phase;
    return std::nullopt;
}

// The phase of bars of three where bars of four hold a chord every bar of three: most of
// the changes on one beat of three, none of the four beats holding much more than half.
std::optional<std::size_t> barsOfThreePhase(const std::vector<bool>& changeOnBeat) {
    constexpr std::size_t three = 3, four = 4;
    if (!chordsSayEnough(changeOnBeat, three, minimumChordChanges)) return std::nullopt;
    const auto changes = double(std::count(changeOnBeat.begin(), changeOnBeat.end(), true));
    // The share of the changes on the beat of `length` holding most, and that beat.
    const auto mostOnOnePhase = [&](std::size_t length) {
        std::pair<double, std::size_t> most{0, 0};
        for (std::size_t first = 0; first < length; ++first) {
            const double share = double(changesOnPhase(changeOnBeat, length, first).first) / changes;
            if (share > most.first) most = {share, first};
        }
        return most;
    };
    const auto [onThree, phase] = mostOnOnePhase(three);
    if (onThree >= barOfThreeChangeShare && mostOnOnePhase(four).first <= barOfFourChangeShare) return phase;
    return std::nullopt;
}

}  // namespace

std::size_t barStartPhase(const std::vector<double>& shares, const std::vector<bool>& changeOnBeat, int beatsPerBar,
                          std::size_t fromShares) {
    return phaseOfBars(shares, changeOnBeat, beatsPerBar, fromShares, minimumChordChanges);
}

bool chordsPlaceBars(const std::vector<bool>& changeOnBeat, int beatsPerBar) {
    return beatsPerBar > 0 && chordsSayEnough(changeOnBeat, std::size_t(beatsPerBar), minimumChordChanges);
}

bool twoBeatBarsAreHalvesOfFour(const std::vector<double>& shares, const std::vector<bool>& changeOnBeat) {
    return halvesOfFourPhase(shares, changeOnBeat).has_value();
}

void weighBarsAgainstChords(const MeterEvidence& evidence, const std::vector<bool>& changeOnBeat, MeterChoice& choice) {
    if (choice.beatsPerBar < 1 || evidence.downbeatShares.size() != evidence.beats.size()) return;
    const std::size_t parts = choice.compound ? 3 : 2;
    std::optional<std::size_t> phase;
    if (!choice.compound && choice.beatsPerBar == 2) phase = halvesOfFourPhase(evidence.downbeatShares, changeOnBeat);
    std::optional<std::size_t> threes;
    if (!choice.compound && choice.beatsPerBar == 4) threes = barsOfThreePhase(changeOnBeat);
    if (phase) {
        // The chords heard the bar of four: a chord a bar, not one every two beats.
        choice.beatsPerBar = 4;
        choice.eighthsPerBar = 4 * int(parts);
        choice.assumed = false;
    } else if (threes) {
        // The chords heard the bar: the shares and the chords place it, as for any length.
        choice.beatsPerBar = 3;
        choice.eighthsPerBar = 3 * int(parts);
        choice.assumed = false;
        phase = barStartPhase(evidence.downbeatShares, changeOnBeat, 3, *threes);
    } else {
        phase = barStartPhase(evidence.downbeatShares, changeOnBeat, choice.beatsPerBar,
                              choice.downbeat / parts % std::size_t(choice.beatsPerBar));
        // Chords enough, on one beat of a bar of three or more simple beats and hardly
        // elsewhere, heard its length too.
        if (!choice.compound && choice.beatsPerBar >= 3 && chordsPlaceBars(changeOnBeat, choice.beatsPerBar) &&
            phaseTheChordsHold(changeOnBeat, std::size_t(choice.beatsPerBar)))
            choice.assumed = false;
    }
    // The shares' own phase keeps the bar model's first bar start.
    if (*phase != choice.downbeat / parts % std::size_t(choice.beatsPerBar)) choice.downbeat = *phase * parts;
}

}  // namespace ZOLTMIR
