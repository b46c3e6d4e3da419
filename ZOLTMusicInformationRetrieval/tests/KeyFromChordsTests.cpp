/*
 * Pins down how keyFromChords settles a song's key and how chordIsInKey judges a single triad. A
 * key is one integer: 0 to 11 are the major keys by the tonic's pitch class, and 12 more gives the
 * minor key on the same tonic, so 21 is A minor. The first two tests run tables of cases, first
 * with a detected key and chords alone, then with the chroma's scores added, which can hold the
 * key against the chords. The last one asks about triads by root and quality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"

using namespace ZOLTMIR;

// The chroma's key gives way to the one the chords keep to, dwell on, begin and end with.
TEST(KeyFromChords, TheKeyTheChordsKeepToDwellOnBeginWithAndEndOn) {
    constexpr std::int64_t C = 0, G = 7, F = 5, aMinor = 12 + 9, eMinor = 12 + 4, E = 4, cSharp = 1, gMinor = 12 + 7;
    struct Case {
        const char* name;
        std::int64_t key;
        std::vector<ChordSpan> chords;
        std::int64_t expected;
    };
    // A span is root, minor or not, and length; with equal lengths of 2, a chord outweighs another
    // in these rows by how often and where it occurs.
    const ChordSpan c{0, false, 2}, g{7, false, 2}, f{5, false, 2}, am{9, true, 2}, em{4, true, 2}, d{2, false, 2};
    const ChordSpan aSharpMinor{10, true, 2}, cSharpMajor{1, false, 2}, gSharp{8, false, 2}, fSharp{6, false, 2};
    const Case cases[] = {
        {"a minor song read as its relative major", C, {am, f, c, g, am, f, g, am}, aMinor},
        {"a major song read as its relative minor", aMinor, {c, am, f, g, c, am, g, c}, C},
        {"a song read at its dominant", G, {c, f, g, c, f, g, c}, C},
        {"a song read at its subdominant", F, {c, f, g, c, f, g, c}, C},
        {"a minor song read major over its minor tonic", E, {em, am, em, d, em}, eMinor},
        {"chords of a key the chroma passed over", F, {cSharpMajor, aSharpMinor, fSharp, gSharp, cSharpMajor}, cSharp},
        {"chords that fit no other key keep the chroma's", gMinor, {ChordSpan{7, true, 2}, ChordSpan{3, false, 2}}, gMinor},
        {"the detected key's chords keep it", C, {c, am, f, g, c}, C},
        // A tonic that opens but another that closes, each as long: too close to change.
        {"a close call keeps the detected key", C, {c, am, c, am}, C},
        {"no chords", G, {}, G},
        {"chords of no length", G, {ChordSpan{0, false, 0}}, G},
        {"a key out of range is left alone", 30, {am, am}, 30},
    };
    for (const Case& cs : cases) EXPECT_EQ(keyFromChords(cs.key, cs.chords), cs.expected) << cs.name;
}

// The chords move the chroma's key unless the chroma names its own far more plainly in a
// thin texture (a tune alone, whose chord guesses follow its notes).
TEST(KeyFromChords, AKeyTheChromaNamesPlainlyInAThinTextureStays) {
    constexpr std::int64_t C = 0, aMinor = 12 + 9;
    const ChordSpan c{0, false, 2}, g{7, false, 2}, f{5, false, 2}, am{9, true, 2};
    // The same chords that move C to A minor in the first table, so a row that expects C shows the
    // chroma holding out against them.
    const std::vector<ChordSpan> aMinorChords{am, f, c, g, am, f, g, am};
    // The other keys sit at −0.5, below both contenders, so the lead is cScore − aMinorScore: in a
    // thin texture 1.6 − 1.1 = 0.5 is expected to hold C, 1.5 − 1.1 = 0.4 is not.
    const auto evidence = [](float cScore, float aMinorScore, double atOnce) {
        ChromaKeyEvidence chroma;
        chroma.scores.fill(-0.5f);
        chroma.scores[C] = cScore;
        chroma.scores[aMinor] = aMinorScore;
        chroma.pitchClassesAtOnce = atOnce;
        return chroma;
    };
    const struct {
        const char* name;
        ChromaKeyEvidence chroma;
        std::int64_t expected;
    } cases[] = {
        {"a song whose chroma leaves the relative close behind", evidence(1.6f, 1.5f, 5.5), aMinor},
        {"a tune alone whose chroma names its key plainly", evidence(1.6f, 1.1f, 4.0), C},
        {"a lead just under the margin is the chords'", evidence(1.5f, 1.1f, 4.0), aMinor},
        {"a dense ensemble's lead says little", evidence(1.6f, 1.1f, 8.0), aMinor},
        {"a texture at the limit still counts as thin", evidence(1.6f, 1.1f, thinTexture), C},
        {"scores that are not numbers leave the chords' key", evidence(NAN, 1.1f, 4.0), aMinor},
    };
    for (const auto& cs : cases) EXPECT_EQ(keyFromChords(C, aMinorChords, cs.chroma), cs.expected) << cs.name;
    EXPECT_EQ(keyFromChords(aMinor, aMinorChords, evidence(1.6f, 1.1f, 4.0)), aMinor) << "chords that agree";
    // A minor leads by 1.7 here, yet C is expected back: without chords the scores don't pick
    // another key.
    EXPECT_EQ(keyFromChords(C, {}, evidence(0.2f, 1.9f, 4.0)), C) << "no chords keep the chroma's key";
}

TEST(KeyFromChords, TheScaleOfAKeyHoldsItsTriadsAndInMinorBothDominants) {
    const std::int64_t cMajor = 0, aMinor = 21;
    for (int root : {0, 5, 7}) EXPECT_TRUE(chordIsInKey(root, false, cMajor)) << root;
    // B minor (root 11) is accepted though its F sharp lies outside C major, so this is no plain
    // test that the three notes belong to the scale.
    for (int root : {2, 4, 9, 11}) EXPECT_TRUE(chordIsInKey(root, true, cMajor)) << root;
    for (int root : {1, 3, 6, 8, 10}) {
        EXPECT_FALSE(chordIsInKey(root, false, cMajor)) << root;
        EXPECT_FALSE(chordIsInKey(root, true, cMajor)) << root;
    }
    EXPECT_FALSE(chordIsInKey(2, false, cMajor)) << "D major";
    EXPECT_TRUE(chordIsInKey(4, false, aMinor)) << "E major, the raised dominant";
    EXPECT_TRUE(chordIsInKey(4, true, aMinor)) << "E minor";
    EXPECT_TRUE(chordIsInKey(0, false, aMinor)) << "C major";
    EXPECT_FALSE(chordIsInKey(9, false, aMinor)) << "A major";
}
