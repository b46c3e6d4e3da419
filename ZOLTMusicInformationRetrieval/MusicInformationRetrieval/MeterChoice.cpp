#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BarStart.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatStateModel.h"

namespace ZOLTMIR {

std::vector<double> subdividedBeats(const std::vector<double>& beats, int parts) {
    std::vector<double> grid;
    if (parts < 1) return grid;
    grid.reserve(beats.size() * std::size_t(parts));
    for (std::size_t k = 0; k < beats.size(); ++k) {
        grid.push_back(beats[k]);
        if (k + 1 == beats.size()) break;
        for (int part = 1; part < parts; ++part) grid.push_back(beats[k] + (beats[k + 1] - beats[k]) * part / parts);
    }
    return grid;
}

bool twoBeatsOfThreeEighths(const MeterEvidence& evidence, int beatsPerBar, double beatsPerMinute) {
    return !evidence.compound && beatsPerBar == 2 && evidence.evenThirds > twoBeatThirdsOverHalves &&
           beatsPerMinute > 0 && beatsPerMinute <= slowestTwoBeatCompound;
}

namespace {

// How far below the median of the song's beats a last chord may be struck (decibels): the
// last chords of the fit sets' songs lie within 3 dB of it, their rings and echoes mostly
// more than 4 dB below.
constexpr double lastChordBelowBeats = 4.0;

// Whether the last of `kept` is the last chord, struck and left to ring: struck as the
// song's beats are, with the recording lasting its beat out.
bool lastChordLeftToRing(const MeterEvidence& evidence, const std::vector<double>& kept) {
    const std::vector<double>& levels = evidence.beatLevels;
    if (levels.size() != evidence.beats.size() || levels.size() < 3) return false;
    if (!(2 * kept.back() - kept[kept.size() - 2] <= evidence.recordingEnd)) return false;
    std::vector<double> before(levels.begin(), levels.end() - 1);
    std::nth_element(before.begin(), before.begin() + std::ptrdiff_t(before.size() / 2), before.end());
    return levels.back() >= before[before.size() / 2] - lastChordBelowBeats;
}

// Per bar, how much more likely the chosen length is than the next likeliest.
double leadPerBar(const std::vector<double>& logLikelihoods, std::size_t chosen, double barCount) {
    double runnerUp = -INFINITY;
    for (std::size_t l = 0; l < logLikelihoods.size(); ++l) {
        if (l != chosen) runnerUp = std::max(runnerUp, logLikelihoods[l]);
    }
    return (logLikelihoods[chosen] - runnerUp) / std::max(barCount, 1.0);
}

// Each length's log-likelihood over that of the same beats with every share at the shares'
// mean. Low shares alike on every beat favour the longest bar, the fewest first beats, by a
// margin that grows as the shares fall; over even shares that lead is gone.
std::vector<double> overEvenShares(const std::vector<double>& shares, const std::vector<int>& lengths,
                                   const BarReading& bars) {
    double mean = 0;
    for (double share : shares) mean += boundedProbability(share);
    mean /= double(shares.size());
    const BarReading even = decodeBars(std::vector<double>(shares.size(), mean), lengths);
    std::vector<double> over;
    for (std::size_t l = 0; l < lengths.size(); ++l) over.push_back(bars.logLikelihoodOfLength[l] - even.logLikelihoodOfLength[l]);
    return over;
}

// The beat of `length` struck loudest, and by how many decibels its beats are louder than
// the others on average; `levels` holds more than `length` beats.
std::pair<std::size_t, double> loudestBeat(const std::vector<double>& levels, std::size_t length) {
    double all = 0;
    for (double level : levels) all += level;
    std::pair<std::size_t, double> loudest{0, -INFINITY};
    for (std::size_t first = 0; first < length; ++first) {
        double on = 0;
        std::size_t count = 0;
        for (std::size_t beat = first; beat < levels.size(); beat += length, ++count) on += levels[beat];
        const double lead = on / double(count) - (all - on) / double(levels.size() - count);
        if (lead > loudest.second) loudest = {first, lead};
    }
    return loudest;
}

// The first bar's beat where every third beat is struck louder than the others, by far more
// than any beat of two or of four is; none otherwise.
std::optional<std::size_t> accentedBeatOfThree(const std::vector<double>& levels, std::size_t beats) {
    if (levels.size() != beats || beats < 3 * 3) return std::nullopt;
    const auto [first, lead] = loudestBeat(levels, 3);
    const double other = std::max(loudestBeat(levels, 2).second, loudestBeat(levels, 4).second);
    if (lead >= accentedBarDecibels && lead >= accentOverOtherBars * other) return first;
    return std::nullopt;
}

// The first bar's beat where one beat of four is struck louder than the others, by more
// than any beat of three and than its beat of two, as an accent on one is; none otherwise.
std::optional<std::size_t> accentedBeatOfFour(const std::vector<double>& levels, std::size_t beats) {
    if (levels.size() != beats || beats < 3 * 4) return std::nullopt;
    const auto [first, lead] = loudestBeat(levels, 4);
    const double ofThree = loudestBeat(levels, 3).second;
    const double ofTwo = loudestBeat(levels, 2).second;
    if (lead >= accentedBarDecibels && lead >= accentOverOtherBars * ofThree && lead >= accentOverItsHalfBar * ofTwo)
        return first;
    return std::nullopt;
}

}  // namespace

std::optional<MeterChoice> chooseMeter(const MeterEvidence& evidence) {
    const std::vector<double>& beats = evidence.beats;
    if (beats.size() < 2 || evidence.downbeatShares.size() != beats.size()) return std::nullopt;
    std::vector<int> lengths;
    for (int length = shortestBar; length <= longestBar; ++length) lengths.push_back(length);
    BarReading bars = decodeBars(evidence.downbeatShares, lengths);
    if (bars.downbeats.empty() || bars.beatsPerBar == 0) return std::nullopt;

    MeterChoice choice;
    std::vector<double> spacing;
    for (std::size_t k = 1; k < beats.size(); ++k) spacing.push_back(beats[k] - beats[k - 1]);
    std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
    const double median = spacing[spacing.size() / 2];
    choice.beatsPerMinute = median > 0 ? 60.0 / median : 0;
    const bool compound =
        evidence.compound || twoBeatsOfThreeEighths(evidence, bars.beatsPerBar, choice.beatsPerMinute);
    const int parts = compound ? 3 : 2;
    choice.compound = compound;
    choice.beatsPerBar = bars.beatsPerBar;
    choice.eighthsPerBar = bars.beatsPerBar * parts;
    choice.downbeat = bars.downbeats.front() * std::size_t(parts);

    // Heard: the chosen length explains the evidence better than every other by the margin
    // in each bar; a bar of five also over even shares.
    const auto chosen = std::size_t(std::find(lengths.begin(), lengths.end(), bars.beatsPerBar) - lengths.begin());
    const double barCount = double(beats.size()) / double(bars.beatsPerBar);
    choice.assumed =
        barCount < 3 || !(leadPerBar(bars.logLikelihoodOfLength, chosen, barCount) >= assumedMargin) ||
        (bars.beatsPerBar == longestBar &&
         !(leadPerBar(overEvenShares(evidence.downbeatShares, lengths, bars), chosen, barCount) >= assumedMargin));
    // A bar of five is rare: where the evidence does not settle it, the song is read in
    // the likeliest of the common lengths, from the bar start that length hears.
    if (choice.assumed && bars.beatsPerBar == 5) {
        std::optional<std::size_t> likeliest;
        for (std::size_t l = 0; l < lengths.size(); ++l) {
            const bool common = lengths[l] < 5;
            if (common && (!likeliest || bars.logLikelihoodOfLength[l] > bars.logLikelihoodOfLength[*likeliest])) likeliest = l;
        }
        BarReading common = decodeBars(evidence.downbeatShares, {lengths[*likeliest]});
        if (!common.downbeats.empty()) {
            bars = std::move(common);
            choice.beatsPerBar = bars.beatsPerBar;
            choice.eighthsPerBar = bars.beatsPerBar * parts;
            choice.downbeat = bars.downbeats.front() * std::size_t(parts);
        }
    }
    // Bars of two simple beats that the evidence does not settle are read as the common
    // time they are most often written in: four beats, from the bar start a four-beat
    // reading hears.
    if (choice.assumed && !compound && bars.beatsPerBar == 2) {
        const BarReading common = decodeBars(evidence.downbeatShares, {4});
        if (!common.downbeats.empty() && common.beatsPerBar == 4) {
            choice.beatsPerBar = 4;
            choice.eighthsPerBar = 4 * parts;
            choice.downbeat = common.downbeats.front() * std::size_t(parts);
        }
    }
    // A meter that neither the shares nor the chords settle, in a click or a kit struck
    // loudest every third beat, is in three from its loudest beat: the accent heard both.
    const std::vector<bool> changeOnBeat = chordChangesOnBeats(beats, evidence.chordChanges);
    if (choice.assumed && !compound && !chordsPlaceBars(changeOnBeat, 3)) {
        if (const auto first = accentedBeatOfThree(evidence.beatLevels, beats.size())) {
            choice.beatsPerBar = 3;
            choice.eighthsPerBar = 3 * parts;
            choice.downbeat = *first * std::size_t(parts);
            choice.assumed = false;
        }
    }
    // One left in four, in a click struck loudest on one beat of four, starts its bars
    // there.
    if (choice.assumed && !compound && choice.beatsPerBar == 4 && !chordsPlaceBars(changeOnBeat, 4)) {
        if (const auto first = accentedBeatOfFour(evidence.beatLevels, beats.size())) {
            choice.downbeat = *first * std::size_t(parts);
            choice.assumed = false;
        }
    }
    // Where the bars begin, and whether bars of two are halves of four, from the chord
    // changes as well.
    weighBarsAgainstChords(evidence, changeOnBeat, choice);
    std::vector<double> kept = beats;
    // The start's beat, on the phase of the bars the other beats have.
    if (evidence.beatBeforeFirst && *evidence.beatBeforeFirst >= 0 && *evidence.beatBeforeFirst < beats.front()) {
        kept.insert(kept.begin(), *evidence.beatBeforeFirst);
        choice.downbeat += std::size_t(parts);
        // On a bar's first beat, it starts the first bar.
        if (choice.downbeat == std::size_t(choice.eighthsPerBar)) choice.downbeat = 0;
    }
    // A bar of which only the first beat is heard is the last chord, struck and left to
    // ring, where it is struck as the song's beats are and the recording lasts the beat
    // out. Fainter, it is the song's ring or an echo; struck as the recording ends, no bar:
    // the song ends with the beat before it.
    const std::size_t firstBar = choice.downbeat / std::size_t(parts);
    if (kept.size() > firstBar + 2 && (kept.size() - 1 - firstBar) % std::size_t(choice.beatsPerBar) == 0 &&
        !lastChordLeftToRing(evidence, kept))
        kept.pop_back();
    choice.eighths = subdividedBeats(kept, parts);
    const double lastLength = kept.back() - kept[kept.size() - 2];
    for (int part = 1; part < parts; ++part) {
        const double eighth = kept.back() + lastLength * part / parts;
        if (!(eighth < evidence.recordingEnd)) break;
        choice.eighths.push_back(eighth);
    }
    return choice;
}

}  // namespace ZOLTMIR
