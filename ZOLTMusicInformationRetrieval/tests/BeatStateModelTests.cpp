#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatStateModel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

using namespace ZOLTMIR;

namespace {

constexpr double rate = 62.5;

// An activation of `frames` frames with a peak of `height` at each of `beats` (frames), a
// little spread to the frames beside it, and `floor` elsewhere.
std::vector<float> peaks(std::size_t frames, const std::vector<double>& beats, float height = 0.9f,
                         float floor = 0.01f) {
    std::vector<float> activation(frames, floor);
    for (double beat : beats) {
        const auto at = std::size_t(std::llround(beat));
        if (at >= frames) continue;
        activation[at] = height;
        if (at > 0) activation[at - 1] = std::max(activation[at - 1], height / 3);
        if (at + 1 < frames) activation[at + 1] = std::max(activation[at + 1], height / 3);
    }
    return activation;
}

std::vector<double> evenly(double first, double period, std::size_t count) {
    std::vector<double> beats;
    for (std::size_t k = 0; k < count; ++k) beats.push_back(first + period * double(k));
    return beats;
}

// Chord changes `offset` seconds from every `period`th beat from `first` on.
std::vector<double> changesEvery(const std::vector<double>& beats, std::size_t period, std::size_t first,
                                 double offset) {
    std::vector<double> changes;
    for (std::size_t k = first; k < beats.size(); k += period) changes.push_back(beats[k] + offset);
    return changes;
}

// Evenly spaced beats from `first` on, each beat's downbeat share from `share`.
template <typename Share>
MeterEvidence evenBeats(std::size_t count, double first, double period, Share share) {
    MeterEvidence evidence;
    evidence.beats = evenly(first, period, count);
    evidence.recordingEnd = first + period * double(count);
    for (std::size_t k = 0; k < count; ++k) evidence.downbeatShares.push_back(share(k));
    return evidence;
}

struct BarCase {
    const char* what;
    std::vector<double> changes;
    int beatsPerBar;
    std::size_t downbeat;  // an eighth
    bool assumed = false;
    std::vector<double> levels = {};
};

// The simple bars each case's chord changes and beat levels give the evidence's beats and
// shares.
void expectBars(MeterEvidence evidence, const std::vector<BarCase>& cases) {
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.what);
        evidence.chordChanges = c.changes;
        evidence.beatLevels = c.levels;
        const auto choice = chooseMeter(evidence);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->beatsPerBar, c.beatsPerBar);
        EXPECT_EQ(choice->eighthsPerBar, c.beatsPerBar * 2);
        EXPECT_EQ(choice->downbeat, c.downbeat);
        EXPECT_EQ(choice->assumed, c.assumed);
    }
}

}  // namespace

TEST(BeatStateModel, BeatsFollowThePeaksThroughATempoChange) {
    // 120 a minute (31.25 frames) for 40 beats, then 100 a minute (37.5 frames).
    std::vector<double> truth = evenly(20, 31.25, 40);
    const std::vector<double> slower = evenly(truth.back() + 37.5, 37.5, 30);
    truth.insert(truth.end(), slower.begin(), slower.end());
    const auto activation = peaks(std::size_t(truth.back()) + 40, truth);
    const std::vector<double> beats = decodeBeats(activation, rate);
    ASSERT_EQ(beats.size(), truth.size());
    for (std::size_t k = 0; k < beats.size(); ++k) EXPECT_NEAR(beats[k], truth[k], 1.0) << k;
}

TEST(BeatStateModel, TheCountedBeatIsTheOneTheActivationMarks) {
    // Peaks at every beat of 60 a minute, weaker ones halfway: the beats are the strong ones.
    const std::vector<double> strong = evenly(30, 62.5, 20);
    std::vector<float> activation = peaks(std::size_t(strong.back()) + 70, strong);
    for (double beat : strong) activation[std::size_t(std::llround(beat + 31.25))] = 0.05f;
    const std::vector<double> beats = decodeBeats(activation, rate);
    ASSERT_EQ(beats.size(), strong.size());
    EXPECT_NEAR(beats[1] - beats[0], 62.5, 1.0);
}

TEST(BeatStateModel, ThePathNearTheTempoTheActivationMarksIsTheLikelier) {
    // Peaks at 120 a minute (31.25 frames), the song decoded near 120 and near 80 with as
    // many tempi: both count beats, the one near 120 explains the activation better.
    const std::vector<double> truth = evenly(20, 31.25, 60);
    const auto activation = peaks(std::size_t(truth.back()) + 40, truth);
    const auto near = [&](double beatsPerMinute) {
        BeatStateModelParameters parameters;
        parameters.slowestBeatsPerMinute = beatsPerMinute / 1.15;
        parameters.fastestBeatsPerMinute = beatsPerMinute * 1.15;
        parameters.tempi = 10;
        return decodeBeatPath(activation, rate, parameters);
    };
    const DecodedBeats right = near(120), slower = near(80);
    ASSERT_EQ(right.frames.size(), truth.size());
    EXPECT_FALSE(slower.frames.empty());
    EXPECT_GT(right.logLikelihood, slower.logLikelihood);
    EXPECT_EQ(decodeBeats(activation, rate), decodeBeatPath(activation, rate).frames);
    EXPECT_EQ(decodeBeatPath({}, rate).logLikelihood, -std::numeric_limits<double>::infinity());
}

TEST(BeatStateModel, AFaintStartIsCountedWhereItGoesOnAtThePulseOfTheRest) {
    // 120 a minute (31.25 frames): an introduction whose peaks stay below the edge, then
    // the song at full strength from frame 500.
    const std::vector<double> loud = evenly(500, 31.25, 40);
    struct Case {
        const char* what;
        std::vector<double> intro;
        float height;
        bool counted;
    };
    const std::vector<Case> cases = {
        {"at the pulse, into the first loud beat", evenly(500 - 31.25 * 12, 31.25, 12), 0.3f, true},
        {"at another pulse", evenly(500 - 47 * 8, 47, 8), 0.3f, false},
        {"half a beat off the rest", evenly(500 - 31.25 * 12.5, 31.25, 12), 0.3f, false},
        {"fewer beats than a bar", evenly(500 - 31.25 * 3, 31.25, 3), 0.3f, false},
        {"fainter than the faint edge", evenly(500 - 31.25 * 12, 31.25, 12), 0.15f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> activation = peaks(std::size_t(loud.back()) + 40, loud);
        const std::vector<float> faint = peaks(activation.size(), c.intro, c.height);
        for (std::size_t f = 0; f < 490; ++f) activation[f] = std::max(activation[f], faint[f]);
        std::vector<double> beats = decodeBeats(activation, rate);
        // The decoding starts on the first faint peak, which it may not count.
        std::vector<double> truth = loud;
        if (c.counted) {
            truth.insert(truth.begin(), c.intro.begin() + 1, c.intro.end());
            if (!beats.empty() && std::fabs(beats.front() - c.intro.front()) <= 1.0) beats.erase(beats.begin());
        }
        EXPECT_EQ(beats.size(), truth.size());
        for (std::size_t k = 0; k < std::min(beats.size(), truth.size()); ++k)
            EXPECT_NEAR(beats[k], truth[k], 1.0) << k;
    }
}

TEST(BeatStateModel, TooShortOrOutOfRangeGivesNoBeats) {
    EXPECT_TRUE(decodeBeats({}, rate).empty());
    EXPECT_TRUE(decodeBeats({0.9f}, rate).empty());
    BeatStateModelParameters impossible;
    impossible.fastestBeatsPerMinute = 1e6;  // a period below one frame
    EXPECT_TRUE(decodeBeats(peaks(400, evenly(10, 31, 10)), rate, impossible).empty());
}

TEST(BeatStateModel, BarsStartWhereTheDownbeatSharesRise) {
    struct Case {
        int length;
        std::size_t phase;
    };
    for (const Case c : {Case{3, 0}, Case{4, 1}, Case{2, 1}, Case{4, 3}, Case{3, 2}}) {
        std::vector<double> shares(48, 0.1);
        for (std::size_t k = c.phase; k < shares.size(); k += std::size_t(c.length)) shares[k] = 0.8;
        const BarReading bars = decodeBars(shares, {2, 3, 4});
        EXPECT_EQ(bars.beatsPerBar, c.length) << c.length << " " << c.phase;
        ASSERT_FALSE(bars.downbeats.empty());
        EXPECT_EQ(bars.downbeats.front(), c.phase) << c.length;
        EXPECT_EQ(bars.downbeats.size(), (shares.size() - c.phase + std::size_t(c.length) - 1) / std::size_t(c.length));
    }
}

TEST(BeatStateModel, DownbeatSharesComparePlainAndFirstBeats) {
    BeatActivation activation{Frequency(rate), std::vector<float>(20, 0.0f), std::vector<float>(20, 0.0f), {}};
    activation.beat[5] = 0.9f;
    activation.downbeat[5] = 0.6f;  // a downbeat, its plain-beat share 0.3
    activation.beat[15] = 0.8f;     // a plain beat
    const std::vector<double> shares = downbeatShares(activation, {5.2, 14.6, 19.0});
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_NEAR(shares[0], 0.6 / 0.9, 1e-6);
    EXPECT_NEAR(shares[1], 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(shares[2], 0.5);  // nothing heard: no evidence either way
}

TEST(MeterChoice, BeatsDivideIntoEighthsAndBarsOfTheirLength) {
    EXPECT_EQ(subdividedBeats({1.0, 2.0, 2.5}, 2), (std::vector<double>{1.0, 1.5, 2.0, 2.25, 2.5}));
    EXPECT_EQ(subdividedBeats({0.0, 3.0}, 3), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    EXPECT_EQ(subdividedBeats({4.0}, 3), (std::vector<double>{4.0}));
    EXPECT_TRUE(subdividedBeats({}, 2).empty());

    struct Case {
        int length;
        bool compound;
        int eighthsPerBar;
    };
    for (const Case c : {Case{2, true, 6}, Case{4, true, 12}, Case{3, false, 6}, Case{4, false, 8}, Case{2, false, 4},
                         Case{5, false, 10}}) {
        MeterEvidence evidence;
        evidence.beats = evenly(0.5, 0.6, 40);
        evidence.downbeatShares.assign(40, 0.1);
        for (std::size_t k = 1; k < 40; k += std::size_t(c.length)) evidence.downbeatShares[k] = 0.9;
        evidence.compound = c.compound;
        const auto choice = chooseMeter(evidence);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->beatsPerBar, c.length);
        EXPECT_EQ(choice->eighthsPerBar, c.eighthsPerBar);
        EXPECT_EQ(choice->compound, c.compound);
        EXPECT_EQ(choice->downbeat, std::size_t(c.compound ? 3 : 2));
        EXPECT_NEAR(choice->eighths[choice->downbeat], 1.1, 1e-9);
        EXPECT_NEAR(choice->beatsPerMinute, 100, 1e-6);
        EXPECT_FALSE(choice->assumed);
    }
}

TEST(MeterChoice, AMeterNothingAccentsIsAssumed) {
    MeterEvidence evidence;
    evidence.beats = evenly(0.5, 0.5, 32);
    evidence.downbeatShares.assign(32, 0.3);
    const auto flat = chooseMeter(evidence);
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->assumed);
    // Even shares explain the longest bar best (the fewest first beats); a bar of five
    // that nothing accents is read in four, simple or compound.
    EXPECT_EQ(flat->beatsPerBar, 4);
    evidence.compound = true;
    const auto flatCompound = chooseMeter(evidence);
    ASSERT_TRUE(flatCompound);
    EXPECT_EQ(flatCompound->beatsPerBar, 4);
    EXPECT_EQ(flatCompound->eighthsPerBar, 12);
    evidence.compound = false;

    // Low shares, as on a click whose accents the network does not hear: the fewest first
    // beats lead by more than the margin, and the bar of five is assumed all the same.
    for (std::vector<double> shares : {std::vector<double>(85, 0.1), std::vector<double>{}}) {
        if (shares.empty()) {
            for (std::size_t k = 0; k < 85; ++k) shares.push_back(0.02 + 0.28 * double((k * 37) % 11) / 10.0);
        }
        evidence.beats = evenly(0.5, 0.45, shares.size());
        evidence.downbeatShares = shares;
        const auto faint = chooseMeter(evidence);
        ASSERT_TRUE(faint);
        EXPECT_TRUE(faint->assumed);
        EXPECT_EQ(faint->beatsPerBar, 4);
    }

    // Two bars are too few to hear a meter in, however clear.
    evidence.beats = evenly(0.5, 0.5, 6);
    evidence.downbeatShares = {0.9, 0.1, 0.1, 0.9, 0.1, 0.1};
    const auto shortSong = chooseMeter(evidence);
    ASSERT_TRUE(shortSong);
    EXPECT_TRUE(shortSong->assumed);

    evidence.downbeatShares.pop_back();
    EXPECT_FALSE(chooseMeter(evidence)) << "a share missing";
    EXPECT_FALSE(chooseMeter(MeterEvidence{{1.0}, {0.5}, false, 2.0, 0.0, {}, {}, {}})) << "one beat";
}

TEST(MeterChoice, AnAssumedMeterStruckLoudestOnOneBeatIsHeardFromIt) {
    // Shares alike on every beat leave the meter assumed (in four); the beats' levels,
    // decibels, decide it where they lead every third beat, or one beat of four alone,
    // clearly, and the chords are too few to place bars.
    MeterEvidence evidence = evenBeats(48, 0.5, 0.5, [](std::size_t) { return 0.3; });
    const auto levelsOn = [](std::size_t period, std::vector<std::size_t> accented, double accent) {
        std::vector<double> levels;
        for (std::size_t k = 0; k < 48; ++k) {
            const bool on = std::find(accented.begin(), accented.end(), k % period) != accented.end();
            levels.push_back(40 + (on ? accent : 0.0));
        }
        return levels;
    };
    std::vector<double> firstAndThird = levelsOn(4, {0}, 6);
    for (std::size_t k = 2; k < firstAndThird.size(); k += 4) firstAndThird[k] += 2;
    expectBars(evidence,
               {
                   // Where even shares place the assumed bar of four.
                   {"levels unknown", {}, 4, 6, true},
                   {"every third beat 6 dB louder", {}, 3, 2, false, levelsOn(3, {1}, 6)},
                   {"every third beat 0.3 dB louder: too faint", {}, 4, 6, true, levelsOn(3, {1}, 0.3)},
                   {"every fourth beat louder", {}, 4, 2, false, levelsOn(4, {1}, 6)},
                   {"every fourth beat 0.3 dB louder: too faint", {}, 4, 6, true, levelsOn(4, {1}, 0.3)},
                   {"a backbeat: the second and fourth beats louder", {}, 4, 6, true, levelsOn(4, {1, 3}, 6)},
                   {"the first beat loudest, the third louder than the others", {}, 4, 0, false, firstAndThird},
                   // The chords place the bars, and hear them, whatever the accents say.
                   {"every third beat louder, a chord a bar of four placing the bars",
                    changesEvery(evidence.beats, 4, 0, 0.02), 4, 0, false, levelsOn(3, {1}, 6)},
                   {"every fourth beat louder, a chord a bar of four on another beat",
                    changesEvery(evidence.beats, 4, 2, 0.02), 4, 4, false, levelsOn(4, {1}, 6)},
               });
}

TEST(MeterChoice, BarsBeginWhereTheChordsChangeWhereTheDownbeatsAreFaint) {
    // A song in five the beat network half hears: its downbeat shares lean to each bar's
    // last beat, as in four, while the chords change on each bar's first and fourth beats.
    constexpr std::size_t beats = 60;
    constexpr double period = 0.45;
    MeterEvidence evidence;
    evidence.beats = evenly(0.5, period, beats);
    evidence.recordingEnd = 0.5 + period * beats;
    for (std::size_t k = 0; k < beats; ++k) {
        const std::size_t position = k % 5;
        evidence.downbeatShares.push_back(position == 4 ? 0.7 : position == 0 ? 0.45 : 0.1);
    }
    // The changes a little off their beats, on either side, as the chord step places them.
    std::vector<double> onBeats, everyBeat;
    for (std::size_t k = 0; k < beats; ++k) {
        if (k % 5 == 0) onBeats.push_back(evidence.beats[k] + 0.05);
        if (k % 5 == 3) onBeats.push_back(evidence.beats[k] - 0.05);
    }
    for (double beat : evidence.beats) everyBeat.push_back(beat + 0.05);
    struct Case {
        const char* what;
        std::vector<double> changes;
        std::size_t downbeat;  // an eighth
    };
    const std::vector<Case> cases = {
        {"no chords: the shares' phase", {}, 8},
        {"chords on the first and fourth beats", onBeats, 0},
        {"three changes (a drone that moves twice)", {onBeats[0], onBeats[1], onBeats[2]}, 8},
        {"a change on every beat, which marks no bar", everyBeat, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        evidence.chordChanges = c.changes;
        const auto choice = chooseMeter(evidence);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->beatsPerBar, 5);
        EXPECT_FALSE(choice->assumed);
        EXPECT_EQ(choice->downbeat, c.downbeat);
    }
}

TEST(MeterChoice, ChordsOnOneBeatOfABarOfThreeOrFourHearItsLength) {
    // Shares alike on every beat leave the meter assumed; a chord a bar, often enough and on
    // the bar's first beat alone, hears bars of four or three. A chord every two beats, or a
    // compound bar (a chord a bar of 6/8 is also a chord a half bar of 12/8), does not.
    struct Case {
        const char* what;
        std::size_t count, period;
        bool compound;
        std::size_t changeEvery;
        bool assumed;
    };
    const std::vector<Case> cases = {
        {"no chords", 48, 4, false, 0, true},
        {"a chord a bar of four", 48, 4, false, 4, false},
        {"a chord a bar of three", 48, 3, false, 3, false},
        {"a chord every two beats", 48, 4, false, 2, true},
        {"seven chords: too few", 28, 4, false, 4, true},
        {"a chord a compound bar", 48, 2, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterEvidence evidence =
            evenBeats(c.count, 0.5, 0.5, [&](std::size_t k) { return k % c.period == 0 ? 0.4 : 0.3; });
        evidence.compound = c.compound;
        if (c.changeEvery) evidence.chordChanges = changesEvery(evidence.beats, c.changeEvery, 0, 0.03);
        const auto choice = chooseMeter(evidence);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->assumed, c.assumed) << choice->beatsPerBar;
    }
}

TEST(MeterChoice, AChordStruckOnOneBeatOfTheBarStartsItHoweverSureTheSharesAreOfAnother) {
    // Bars of four whose second beat the network is sure of, in every bar alike (a groove's
    // accent taken for its first beat), while the chords change on the first.
    const MeterEvidence evidence = evenBeats(64, 0.5, 0.5, [](std::size_t k) { return k % 4 == 1 ? 0.95 : 0.05; });
    // A chord a bar on the first beat, and in one bar of `every` also on the third.
    const auto alsoOnThird = [&](std::size_t every) {
        std::vector<double> changes = changesEvery(evidence.beats, 4, 0, 0.03);
        for (std::size_t k = 2; k < evidence.beats.size(); k += 4 * every) changes.push_back(evidence.beats[k] + 0.03);
        return changes;
    };
    // The first beat's chord in two bars of five only.
    std::vector<double> twoInFive;
    for (std::size_t k = 0; k < evidence.beats.size(); k += 4) {
        if (k / 4 % 5 < 2) twoInFive.push_back(evidence.beats[k] - 0.03);
    }
    std::vector<double> seven = changesEvery(evidence.beats, 4, 0, 0.03);
    seven.resize(7);
    expectBars(evidence, {
                             {"no chords: the shares' bar", {}, 4, 2},
                             {"a chord a bar", changesEvery(evidence.beats, 4, 0, 0.03), 4, 0},
                             {"a chord every two bars", changesEvery(evidence.beats, 8, 0, -0.03), 4, 0},
                             {"also on the third beat in one bar of five", alsoOnThird(5), 4, 0},
                             {"also on the third beat in one bar of three", alsoOnThird(3), 4, 2},
                             {"a chord every two beats", changesEvery(evidence.beats, 2, 0, 0.03), 4, 2},
                             {"on the first beat of two bars in five", twoInFive, 4, 2},
                             {"seven changes: too few to tell", seven, 4, 2},
                         });
}

TEST(MeterChoice, TheStartsBeatIsCountedOnTheBarsTheOtherBeatsHave) {
    // Beats from 0.5 s whose bars the shares place, and the beat a recording starts on, half
    // a second before them: it joins the first bar or a pickup, and nothing else moves.
    struct Case {
        const char* what;
        std::size_t firstBar;         // the beat the shares start bars on
        std::optional<double> start;  // seconds
        std::size_t downbeat;         // an eighth, with the start's beat counted
        bool counted;
    };
    const std::vector<Case> cases = {
        {"no start beat", 3, std::nullopt, 6, false},
        {"a bar's first beat: it starts the first bar", 3, 0.0, 0, true},
        {"a bar's fourth beat: a pickup", 0, 0.0, 2, true},
        {"a bar's third beat: a pickup of two", 1, 0.0, 4, true},
        {"after the first beat: left out", 3, 0.7, 6, false},
        {"before the recording: left out", 3, -0.5, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterEvidence evidence =
            evenBeats(32, 0.5, 0.5, [&](std::size_t k) { return k % 4 == c.firstBar ? 0.9 : 0.1; });
        const auto without = chooseMeter(evidence);
        evidence.beatBeforeFirst = c.start;
        const auto choice = chooseMeter(evidence);
        ASSERT_TRUE(without && choice);
        EXPECT_EQ(choice->beatsPerBar, 4);
        EXPECT_EQ(choice->beatsPerMinute, without->beatsPerMinute);
        EXPECT_EQ(choice->assumed, without->assumed);
        EXPECT_EQ(choice->downbeat, c.downbeat);
        ASSERT_EQ(choice->eighths.size(), without->eighths.size() + (c.counted ? 2 : 0));
        EXPECT_EQ(choice->eighths.front(), c.counted ? *c.start : 0.5);
        // Every bar the other beats had starts where it did.
        EXPECT_EQ(choice->eighths[choice->downbeat + (c.downbeat == 0 && c.counted ? 8 : 0)],
                  without->eighths[without->downbeat]);
    }
}

TEST(MeterChoice, BarsOfTwoAreHalvesOfFourWhereTheChordsChangeOnceABar) {
    // The network hears a downbeat on every other beat; whether the bar is of two beats or
    // of four is in where the chords change.
    const MeterEvidence evidence = evenBeats(48, 0.5, 0.5, [](std::size_t k) { return k % 2 == 1 ? 0.8 : 0.1; });
    expectBars(evidence, {
                             {"no chords", {}, 2, 2},
                             {"a chord a bar of four", changesEvery(evidence.beats, 4, 3, -0.04), 4, 6},
                             {"a chord every two beats", changesEvery(evidence.beats, 2, 1, -0.04), 2, 2},
                         });
}

TEST(MeterChoice, BarsOfFourAreBarsOfThreeWhereTheChordsChangeEveryThreeBeats) {
    // A waltz the network hears in four: its downbeat shares lean to every fourth beat,
    // while the chords change on every third.
    MeterEvidence evidence = evenBeats(120, 0.5, 0.5, [](std::size_t k) { return k % 4 == 0 ? 0.7 : 0.2; });
    const std::vector<double> everyThree = changesEvery(evidence.beats, 3, 1, 0.03);
    // Four in five changes on the bars' first beats, the rest one beat before; then half.
    std::vector<double> mostlyOnOne = everyThree, halfOnOne = everyThree, seven = everyThree;
    for (std::size_t k = 4; k < mostlyOnOne.size(); k += 5) mostlyOnOne[k] -= 0.5;
    for (std::size_t k = 1; k < halfOnOne.size(); k += 2) halfOnOne[k] -= 0.5;
    seven.resize(7);
    expectBars(evidence, {
                             {"no chords", {}, 4, 0},
                             {"a chord a bar of three", everyThree, 3, 2},
                             {"a chord every two bars of three", changesEvery(evidence.beats, 6, 2, 0.03), 3, 4},
                             {"four in five changes on one beat of three", mostlyOnOne, 3, 2},
                             {"half the changes on one beat of three", halfOnOne, 4, 0},
                             {"a chord a bar of four", changesEvery(evidence.beats, 4, 0, 0.03), 4, 0},
                             {"a chord every twelve beats: as much a bar of four",
                              changesEvery(evidence.beats, 12, 0, 0.03), 4, 0},
                             {"seven changes: too few to tell", seven, 4, 0},
                         });

    // Compound beats keep their bar: three dotted quarters are no common bar.
    evidence.compound = true;
    evidence.chordChanges = everyThree;
    const auto compound = chooseMeter(evidence);
    ASSERT_TRUE(compound);
    EXPECT_EQ(compound->beatsPerBar, 4);
}

TEST(MeterChoice, AShortSongsFewChordsAlsoTellBarsOfFourFromTwo) {
    // Five bars of four, the kick on one and three heard as bars of two: a chord a bar.
    const MeterEvidence evidence = evenBeats(22, 0.6, 0.6, [](std::size_t k) { return k % 2 == 1 ? 0.8 : 0.1; });
    const auto changesAt = [&](std::initializer_list<std::size_t> at) {
        std::vector<double> changes;
        for (std::size_t k : at) changes.push_back(evidence.beats[k] - 0.04);
        return changes;
    };
    expectBars(evidence, {
                             {"four changes, one a bar", changesAt({7, 11, 15, 19}), 4, 6},
                             {"five changes, one a bar", changesAt({3, 7, 11, 15, 19}), 4, 6},
                             {"three changes: too few to tell", changesAt({7, 11, 15}), 2, 2},
                         });
}
