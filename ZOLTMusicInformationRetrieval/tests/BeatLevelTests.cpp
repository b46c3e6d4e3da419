#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatLevel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"

using namespace ZOLTMIR;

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
