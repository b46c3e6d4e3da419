#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatLevel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"

using namespace ZOLTMIR;

namespace {

// An onset envelope two seconds past `end` holding each strike (seconds, strength) where
// the onset chain shows a sound at that time.
OnsetEnvelope struckAt(const std::vector<std::pair<double, float>>& strikes, double end) {
    constexpr double envelopeRate = 250;
    const auto count = std::int64_t(std::ceil((end + 2) * envelopeRate));
    Vector<float> envelope(count, [](std::ptrdiff_t) { return 0.0f; });
    for (const auto& [time, strength] : strikes) {
        const auto frame = std::int64_t(std::llround((time + onsetToBeatLatency) * envelopeRate));
        if (frame < count) envelope[frame] = strength;
    }
    return OnsetEnvelope{Frequency(envelopeRate), envelope};
}

// `count` beats at `bpm`, the first at half a second.
std::vector<double> evenBeats(double bpm, std::size_t count) {
    std::vector<double> times;
    for (std::size_t k = 0; k < count; ++k) times.push_back(0.5 + 60.0 / bpm * double(k));
    return times;
}

}  // namespace

TEST(BeatLevel, ASlowSongWhoseEighthsWereCountedKeepsItsStrongerBeats) {
    // Thirty-two counted beats as the beat step hands them over: the network's activation
    // at each, the onsets each strikes (on the beat, at its half), and the downbeat shares.
    // A slow song counted in its eighths hears every other beat more weakly, nothing
    // between the beats, and a first beat every eight; a song counted as played hears
    // its beats alike, its eighths between them, and a first beat every four.
    struct Case {
        const char* name;
        double bpm;
        float strong, weak;   // the activation at the stronger and at the weaker half
        bool oddStronger;     // which half is the stronger
        float onsetAtHalf;    // onset between the beats (the beat's own is 1, the weaker half's 0.4 where it is weak)
        std::size_t barBeats; // a downbeat every so many counted beats
        bool halved;
    };
    const Case cases[] = {
        {"eighths of a slow song counted", 140, 0.9f, 0.45f, false, 0.0f, 8, true},
        {"the same with the stronger half on the odd beats", 140, 0.9f, 0.45f, true, 0.0f, 8, true},
        {"quarters counted, eighths between them", 140, 0.9f, 0.9f, false, 0.6f, 4, false},
        {"a slow count is never halved", 80, 0.9f, 0.45f, false, 0.0f, 8, false},
    };
    constexpr double frameRate = 62.5, envelopeRate = 250;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double period = 60.0 * frameRate / c.bpm;
        std::vector<double> frames, times, shares;
        for (std::size_t k = 0; k < 32; ++k) {
            frames.push_back(40 + period * double(k));
            times.push_back(beatNetworkFrameTime(frames.back()));
            shares.push_back(k % c.barBeats == 0 ? 0.9 : 0.05);
        }
        std::vector<float> activation(std::size_t(frames.back() + 60), 0.01f);
        const auto count = std::int64_t(std::ceil((times.back() + 2) * envelopeRate));
        Vector<float> envelope(count, [](std::ptrdiff_t) { return -0.1f; });
        const auto strike = [&](double time, float strength) {
            const auto frame = std::int64_t(std::llround((time + onsetToBeatLatency) * envelopeRate));
            if (frame < count) envelope[frame] = strength;
        };
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const bool stronger = (k % 2 == 1) == c.oddStronger;
            activation[std::size_t(std::llround(frames[k]))] = stronger ? c.strong : c.weak;
            strike(times[k], stronger || c.strong == c.weak ? 1.0f : 0.4f);
            if (c.onsetAtHalf > 0) strike(times[k] + (times[1] - times[0]) / 2, c.onsetAtHalf);
        }
        const OnsetEnvelope onsets{Frequency(envelopeRate), envelope};
        const LevelEvidence evidence = levelEvidence(frames, times, shares, activation, onsets);
        EXPECT_NEAR(evidence.beatsPerMinute, c.bpm, 0.01 * c.bpm);
        EXPECT_EQ(countedTwiceTooFast(evidence), c.halved) << "log odds " << twiceTooFastLogOdds(evidence);
        const std::vector<std::size_t> kept = strongerHalf(frames, activation);
        ASSERT_EQ(kept.size(), 16u);
        EXPECT_EQ(kept.front(), c.oddStronger ? 1u : 0u);
    }
    // Too few beats to read: nothing to halve.
    EXPECT_FALSE(countedTwiceTooFast(levelEvidence({10, 30, 50}, {0.1, 0.4, 0.7}, {0.9, 0.1, 0.1}, std::vector<float>(80, 0.5f),
                                                   OnsetEnvelope{Frequency(envelopeRate), Vector<float>::zeros(300)})));
}

TEST(BeatLevel, BarsOfThreeQuartersThatTheNetworkHearsCompoundAreCountedInDottedQuarters) {
    // Thirty counted beats with a first beat of the bar every three: the onsets each
    // strikes (the bar's first beat, its other two, the beats' halves) and the network's
    // compound reading. A 12/8 counted in its quarters strikes every eighth alike, and the
    // network hears it compound; a waltz with eighths does not, nor do bars of four.
    struct Case {
        const char* name;
        double bpm;
        float firstBeat, otherBeats, halves;
        double compoundReading;
        std::size_t barBeats, phase;
        bool dotted;
    };
    const Case cases[] = {
        {"a 12/8 counted in its quarters", 100, 1.0f, 1.0f, 0.9f, 0.9, 3, 0, true},
        {"the same from the third counted beat", 100, 1.0f, 1.0f, 0.9f, 0.9, 3, 2, true},
        {"a slow 12/8 with nothing between its quarters", 70, 1.0f, 1.0f, 0.0f, 0.95, 3, 0, true},
        {"a waltz with eighths, heard simple", 100, 1.0f, 1.0f, 0.9f, 0.0, 3, 0, false},
        {"a fast waltz with an accented first beat", 160, 1.0f, 0.6f, 0.6f, 0.3, 3, 0, false},
        {"bars of four", 100, 1.0f, 1.0f, 0.9f, 0.9, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> times = evenBeats(c.bpm, 30);
        std::vector<double> shares;
        std::vector<std::pair<double, float>> strikes;
        for (std::size_t k = 0; k < times.size(); ++k) {
            shares.push_back(k % c.barBeats == c.phase ? 0.9 : 0.05);
            strikes.emplace_back(times[k], k % c.barBeats == c.phase ? c.firstBeat : c.otherBeats);
            if (c.halves > 0) strikes.emplace_back(times[k] + 30.0 / c.bpm, c.halves);
        }
        const CompoundBarEvidence evidence =
            compoundBarEvidence(times, shares, struckAt(strikes, times.back()), c.compoundReading);
        EXPECT_NEAR(evidence.beatsPerMinute, c.bpm, 0.01 * c.bpm);
        EXPECT_EQ(countedInQuartersOfCompound(evidence), c.dotted) << "log odds " << quartersOfCompoundLogOdds(evidence);
        if (c.barBeats == 3) {
            EXPECT_EQ(evidence.phaseOfThree, c.phase);
        }
    }
    // Too few beats to read: nothing changes.
    EXPECT_FALSE(
        countedInQuartersOfCompound(compoundBarEvidence({0.5, 1.1, 1.7}, {0.9, 0.05, 0.05}, struckAt({}, 1.2), 1.0)));
}

TEST(BeatLevel, EachBarOfThreeBeatsBecomesItsFirstBeatAndTheMidpointOfTheOtherTwo) {
    const std::vector<double> beats{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> shares{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    struct Case {
        std::size_t phase;
        std::vector<double> beats, shares;
    };
    const Case cases[] = {
        // The last bar start's two beats are not there: no midpoint after it.
        {0, {0, 1.5, 3, 4.5, 6}, {0, 0.15, 0.3, 0.45, 0.6}},
        // The beat before the first bar start is its bar's last: the dotted quarter before it is not heard.
        {1, {1, 2.5, 4, 5.5, 7}, {0.1, 0.25, 0.4, 0.55, 0.7}},
        // The two beats before the first bar start are the second dotted quarter of a bar.
        {2, {0.5, 2, 3.5, 5, 6.5}, {0.05, 0.2, 0.35, 0.5, 0.65}},
        {3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        const DottedQuarters dotted = dottedQuartersOfBarsOfThree(beats, shares, c.phase);
        ASSERT_EQ(dotted.beats.size(), c.beats.size());
        ASSERT_EQ(dotted.downbeatShares.size(), c.shares.size());
        for (std::size_t k = 0; k < c.beats.size(); ++k) {
            EXPECT_DOUBLE_EQ(dotted.beats[k], c.beats[k]);
            EXPECT_NEAR(dotted.downbeatShares[k], c.shares[k], 1e-12);
        }
    }
    EXPECT_TRUE(dottedQuartersOfBarsOfThree(beats, {0.9}, 0).beats.empty());
    EXPECT_EQ(dottedQuartersOfBarsOfThree({0.5}, {0.9}, 2).beats, std::vector<double>{});
}

TEST(BeatLevel, BarsOfThreeEighthsThatTheNetworkHearsCompoundAreCountedInDottedQuarters) {
    // Thirty-six counted beats, struck alike, a bar start every three: the shares at every
    // other bar start (a 6/8), every fourth (a 12/8) or every one (3/8) are the stronger.
    struct Case {
        const char* name;
        double bpm, compoundReading;
        std::size_t barBeats, phase, strongBarEvery;
        bool dotted;
    };
    const Case cases[] = {
        {"a 6/8 counted in its eighths", 150, 0.9, 3, 0, 2, true},
        {"the same from the second counted beat", 150, 0.9, 3, 1, 2, true},
        {"a 12/8 counted in its eighths", 140, 0.95, 3, 2, 4, true},
        {"every bar of three a downbeat: bars of three eighths", 190, 0.9, 3, 0, 1, false},
        {"heard simple: a fast waltz", 180, 0.3, 3, 0, 2, false},
        {"its dotted quarter below the slowest tempo shown", 110, 0.9, 3, 0, 2, false},
        {"bars of four", 150, 0.9, 4, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> times = evenBeats(c.bpm, 36);
        std::vector<double> shares;
        std::vector<std::pair<double, float>> strikes;
        for (std::size_t k = 0; k < times.size(); ++k) {
            const bool barStart = k % c.barBeats == c.phase;
            const bool strong = barStart && (k / c.barBeats) % c.strongBarEvery == 0;
            shares.push_back(strong ? 0.9 : barStart ? 0.4 : 0.05);
            strikes.emplace_back(times[k], 1.0f);
        }
        const CompoundBarEvidence evidence =
            compoundBarEvidence(times, shares, struckAt(strikes, times.back()), c.compoundReading);
        EXPECT_EQ(countedInEighthsOfCompound(evidence), c.dotted)
            << "bar " << evidence.likeliestBar << ", alternation " << evidence.barStartAlternation;
        // Nothing between the counted beats: never the quarters of a compound bar.
        EXPECT_FALSE(countedInQuartersOfCompound(evidence));
        if (c.dotted) {
            const DottedQuarters dotted = dottedQuartersOfBarsOfThreeEighths(times, shares, evidence.phaseOfThree);
            ASSERT_EQ(dotted.beats.size(), (36 - c.phase + 2) / 3);
            EXPECT_DOUBLE_EQ(dotted.beats.front(), times[c.phase]);
            EXPECT_NEAR(60.0 / (dotted.beats[1] - dotted.beats[0]), c.bpm / 3, 1e-6);
            EXPECT_DOUBLE_EQ(dotted.downbeatShares.front(), 0.9);
        }
    }
    EXPECT_TRUE(dottedQuartersOfBarsOfThreeEighths({0, 1, 2}, {0.9}, 0).beats.empty());
    EXPECT_TRUE(dottedQuartersOfBarsOfThreeEighths({0, 1, 2}, {0.9, 0.1, 0.1}, 3).beats.empty());
}

TEST(BeatLevel, ABeatCountedAtAnotherLevelForAStretchIsFound) {
    // Gaps (seconds) in runs of (gap, count): the two levels and which spans longer.
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::size_t>> runs;
        bool slip;
        double longer = 0, shorter = 0;
    };
    const Case cases[] = {
        {"a 12/8's quarters, then its dotted quarters", {{0.4, 20}, {0.6, 40}}, true, 0.6, 0.4},
        {"a waltz two to a bar, then three", {{0.55, 15}, {0.367, 60}}, true, 0.367, 0.55},
        {"the dotted quarters, then the quarters for a shorter while", {{0.6, 40}, {0.4, 30}}, true, 0.6, 0.4},
        {"half time, then the beat", {{1.0, 10}, {0.5, 30}}, true, 0.5, 1.0},
        {"a few beats between the two levels", {{0.4, 20}, {0.5, 2}, {0.6, 40}}, true, 0.6, 0.4},
        {"one tempo throughout", {{0.5, 60}}, false},
        {"a tempo change of 4:3", {{0.6, 20}, {0.45, 30}}, false},
        {"the other level too short a stretch", {{0.4, 6}, {0.6, 40}}, false},
        {"back to the first level: three runs", {{0.4, 20}, {0.6, 20}, {0.4, 20}}, false},
        {"too few beats for two runs", {{0.4, 7}, {0.6, 8}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> beats{1.0};
        for (const auto& [gap, count] : c.runs) {
            for (std::size_t k = 0; k < count; ++k) beats.push_back(beats.back() + gap);
        }
        const auto slip = levelSlip(beats);
        ASSERT_EQ(slip.has_value(), c.slip);
        if (!slip) continue;
        EXPECT_NEAR(slip->longerPeriod(), c.longer, 1e-9);
        EXPECT_NEAR(slip->shorterPeriod(), c.shorter, 1e-9);
        EXPECT_NEAR(slip->earlierSpan + slip->laterSpan, beats.back() - beats.front(), 1e-9);
    }
    // Rubato: every gap its own, none steady enough for two runs.
    std::vector<double> wandering{0};
    for (int k = 0; k < 60; ++k) wandering.push_back(wandering.back() + 0.4 + 0.2 * double((k * 7) % 5) / 4);
    EXPECT_FALSE(levelSlip(wandering));
    EXPECT_FALSE(levelSlip({}));
}

TEST(BeatLevel, BeatsCountedOnTheOffBeatsMoveWhereTheDownbeatsFall) {
    // Beats counted every 32 frames from frame 116; the network's downbeat activation
    // peaks once a bar of four, `offset` frames from a counted beat, and its beat
    // activation is `atBeats` at the counted beats and `between` everywhere else.
    struct Case {
        const char* name;
        double offset;
        float downbeat;
        float atBeats, between;
        bool moved;
    };
    const Case cases[] = {
        {"downbeats halfway, every eighth heard alike", 16, 0.6f, 0.5f, 0.5f, true},
        {"downbeats a frame from halfway", 15, 0.6f, 0.5f, 0.5f, true},
        {"the off-beats heard a little less than the counted beats", 16, 0.6f, 0.6f, 0.5f, true},
        {"downbeats at the counted beats", 0, 0.6f, 0.5f, 0.5f, false},
        {"downbeats a quarter of a beat on: no midpoint holds them", 8, 0.6f, 0.5f, 0.5f, false},
        {"downbeats halfway, too faint to tell", 16, 0.12f, 0.5f, 0.5f, false},
        {"downbeats halfway, the off-beats hardly heard as beats", 16, 0.6f, 0.8f, 0.3f, false},
    };
    constexpr double gap = 32;
    std::vector<double> beats;
    for (int k = 0; k < 40; ++k) beats.push_back(116 + gap * k);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeatActivation activation{Frequency(62.5), std::vector<float>(1500, c.between),
                                  std::vector<float>(1500, 0.01f), {}};
        for (double beat : beats) activation.beat[std::size_t(beat)] = c.atBeats;
        for (int k = 0; k < 40; k += 4) activation.downbeat[std::size_t(beats[std::size_t(k)] + c.offset)] = c.downbeat;
        const auto moved = beatsOnTheBeat(beats, activation);
        ASSERT_EQ(moved.has_value(), c.moved);
        if (!moved) continue;
        ASSERT_EQ(moved->size(), beats.size());
        for (std::size_t k = 0; k < beats.size(); ++k) EXPECT_DOUBLE_EQ((*moved)[k], beats[k] + gap / 2);
    }
    // A downbeat activation that is everywhere alike marks no beat.
    const std::vector<float> even(1500, 0.3f);
    EXPECT_FALSE(beatsOnTheBeat(beats, BeatActivation{Frequency(62.5), even, even, {}}));
    EXPECT_FALSE(beatsOnTheBeat({116}, BeatActivation{Frequency(62.5), even, std::vector<float>(1500, 0.5f), {}}));
    EXPECT_FALSE(beatsOnTheBeat(beats, BeatActivation{}));
}
