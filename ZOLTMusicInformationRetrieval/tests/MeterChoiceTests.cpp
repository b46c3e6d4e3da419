#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

using namespace ZOLTMIR;

namespace {

constexpr double envelopeRate = 100;

// A song as its onsets: one pattern of strengths a bar, its steps `step` seconds apart,
// a chord change on the first step of every `barsPerChord` bars.
struct PatternSong {
    OnsetEnvelope onsets;
    std::vector<double> steps;
    std::vector<double> changes;
};

PatternSong patternSong(const std::vector<float>& bar, double step, double seconds, int barsPerChord = 1) {
    PatternSong song;
    const auto frames = std::int64_t(seconds * envelopeRate);
    std::vector<float> envelope(std::size_t(frames), 0.0f);
    for (std::int64_t i = 0;; ++i) {
        const double time = 0.5 + double(i) * step;
        const auto frame = std::int64_t(std::llround((time + onsetToBeatLatency) * envelopeRate));
        if (frame >= frames) break;
        envelope[std::size_t(frame)] = bar[std::size_t(i) % bar.size()];
        song.steps.push_back(time);
        if (i % std::int64_t(bar.size() * std::size_t(barsPerChord)) == 0) song.changes.push_back(time);
    }
    song.onsets = OnsetEnvelope{Frequency(envelopeRate), Vector<float>(envelope)};
    return song;
}

}  // namespace

// What the choice reads on songs is checked on rendered songs (the analysis
// controller's tests); here, what it must survive.
TEST(MeterChoice, ShortOrSilentSongsAndOddChordTimes) {
    // Fewer than eight steps: nothing to read.
    const PatternSong shortSong = patternSong({4, 1, 2, 1}, 0.25, 2.2);
    ASSERT_LT(shortSong.steps.size(), 8u);
    EXPECT_FALSE(chooseMeter(meterEvidence(shortSong.onsets, shortSong.steps), shortSong.changes));

    // Silence with a grid: a reading all the same, and every score a number.
    PatternSong silent = patternSong({0}, 60.0 / 220, 30);
    const auto evidence = meterEvidence(silent.onsets, silent.steps);
    for (const MeterCandidate& candidate : meterCandidates(evidence, {}))
        for (double feature : candidate.features) EXPECT_TRUE(std::isfinite(feature));
    EXPECT_TRUE(chooseMeter(evidence, {}));

    // Chord times that are not numbers or lie outside the song mark nothing amiss.
    const PatternSong song = patternSong({4, 1, 2, 1, 3, 1, 2, 1}, 60.0 / 220, 40);
    std::vector<double> changes = song.changes;
    changes.insert(changes.end(), {std::nan(""), -5.0, 1e9, INFINITY});
    const auto choice = chooseMeter(meterEvidence(song.onsets, song.steps), changes);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->eighthsPerBar, 8);
}

TEST(MeterChoice, AutocorrelationPeaksAreTheEnvelopesPeriods) {
    const PatternSong song = patternSong({1}, 0.5, 30);
    const auto r = normalizedAutocorrelation(song.onsets.envelope, meterAutocorrelationLags);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    const auto peaks = autocorrelationPeaks(r, envelopeRate, 4);
    ASSERT_FALSE(peaks.empty());
    // Impulses every half second repeat at 120 beats a minute and at its slower multiples.
    EXPECT_NEAR(peaks.front().first, 120, 1);
    for (const auto& [tempo, value] : peaks) {
        EXPECT_GE(tempo, 30);
        EXPECT_LE(tempo, 480);
        EXPECT_NEAR(std::fmod(120 / tempo + 0.5, 1.0), 0.5, 0.05) << tempo;
    }
    EXPECT_TRUE(autocorrelationPeaks(std::vector<float>(10, 0.0f), envelopeRate, 4).empty());
}

// A key is kept unless the chords dwell on, begin with and end on another's tonic.
TEST(KeyFromChords, TheTonicTheChordsDwellOnBeginWithAndEndOn) {
    constexpr std::int64_t C = 0, G = 7, F = 5, aMinor = 12 + 9, eMinor = 12 + 4, E = 4;
    struct Case {
        const char* name;
        std::int64_t key;
        std::vector<ChordSpan> chords;
        std::int64_t expected;
    };
    const ChordSpan c{0, false, 2}, g{7, false, 2}, f{5, false, 2}, am{9, true, 2}, em{4, true, 2};
    const Case cases[] = {
        {"a minor song read as its relative major", C, {am, f, c, g, am, f, g, am}, aMinor},
        {"a major song read as its relative minor", aMinor, {c, am, f, g, c, am, g, c}, C},
        {"a song read at its dominant", G, {c, f, g, c, f, g, c}, C},
        {"a song read at its subdominant", F, {c, f, g, c, f, g, c}, C},
        {"a minor song read major over its minor tonic", E, {em, am, em, ChordSpan{2, false, 2}, em}, eMinor},
        {"the detected key's chords keep it", C, {c, am, f, g, c}, C},
        // A tonic that opens but another that closes, each as long: too close to change.
        {"a close call keeps the detected key", C, {c, am, c, am}, C},
        {"no chords", G, {}, G},
        {"a key out of range is left alone", 30, {am, am}, 30},
    };
    for (const Case& cs : cases) EXPECT_EQ(keyConfirmedByChords(cs.key, cs.chords), cs.expected) << cs.name;
}
