#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

using namespace ZOLTMIR;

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
