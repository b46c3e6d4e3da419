/*
 * Runs the chord shape generator on known chords and unusual tunings, and checks the lists it
 * returns, the limits it keeps and its dealings with the cache. Most comparisons turn shapes into
 * fret text with the score attached, because shape equality ignores the score and would let a
 * wrong one through. uncachedWithChord gives the reference result. The constructor that takes a
 * cache looks there first, and stores what it builds unless that is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace {

// Only for names that are known to parse, because the result is dereferenced without a check.
ZChord chord(const char* name) {
    return *ZChord::chordWithString(name);
}

// Absolute frets from the last string to string 0, as guitarists write them.
std::string fretText(const ZOLTChordShape& shape, std::size_t stringCount) {
    // A string that no indicator mentions stays x, just like a muted one. stringCount has to be
    // larger than the highest string index in the shape, barre ends included.
    std::vector<std::string> frets(stringCount, "x");
    for (const auto& indicator : shape.indicators()) {
        if (indicator.isMuted()) continue;
        // Indicator frets count from the base fret: base fret 3 with indicator fret 2 is written
        // as 5.
        const int fret = shape.baseFret() + indicator.fret();
        const auto last = indicator.isBarre() ? indicator.endString() : indicator.string();
        for (auto string = indicator.string(); string <= last; ++string) {
            // A finger on a barred string is above the barre.
            if (indicator.isBarre() && frets[string] != "x") continue;
            // A finger overwrites whatever is there, while a barre fills only strings still marked
            // x. The text is therefore the same whichever of the two comes first in the shape.
            frets[string] = std::to_string(fret);
        }
    }
    std::string text;
    // The test reads i before lowering it, so the loop visits stringCount - 1 down to 0 and the
    // unsigned index never wraps inside the body.
    for (std::size_t i = stringCount; i-- > 0;) {
        text += frets[i];
        if (i > 0) text += ",";
    }
    return text;
}

std::vector<std::string> describe(const std::vector<ZOLTChordShape>& shapes, std::size_t stringCount) {
    std::vector<std::string> result;
    for (const auto& shape : shapes) {
        result.push_back(fretText(shape, stringCount) + " (" + std::to_string(shape.badness()) + ")");
    }
    return result;
}

// The MIDI notes start with string 0. The capo is 0, and without an order the tuning gets none.
ZStringedInstrumentTuning tuningOf(std::vector<std::uint8_t> midi, std::uint8_t frets = 22,
                                   std::optional<ZStringedInstrumentTuning::StringOrder> order = std::nullopt) {
    std::vector<ZPitch> pitches;
    for (auto note : midi) pitches.emplace_back(note);
    return ZStringedInstrumentTuning(pitches, frets, 0, "Test", "", std::move(order));
}

}  // namespace

TEST(ChordShapeGenerator, BestTwentyForCMajorInStandardTuning) {
    const auto generator =
        ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), ZStringedInstrumentTuning::stringedInstrumentTuning());
    // shapeSet holds every valid shape found, here 44; shapes() is the sorted list cut to the best
    // 20.
    EXPECT_EQ(generator.shapeSet().size(), 44u);
    // Lowest score first, with the order among equal scores fixed as well. The same grip an octave
    // higher costs 12 more, one for each fret: x,3,5,5,5,3 scores 9 and x,15,17,17,17,15 scores
    // 21. A change to the scorer shows up here.
    const std::vector<std::string> expected = {
        "x,3,2,0,1,0 (9)",       "x,3,2,0,1,3 (9)",        "x,3,5,5,5,3 (9)",       "8,10,10,9,8,8 (15)",
        "8,7,5,5,8,x (17)",      "x,x,10,12,13,12 (18)",   "x,15,17,17,17,15 (21)", "x,15,14,12,13,12 (24)",
        "20,19,17,17,20,x (29)", "8,10,10,9,8,x (178)",    "x,3,2,0,1,x (197)",     "x,3,5,5,5,x (205)",
        "8,7,5,5,5,x (207)",     "8,7,10,9,8,x (213)",     "8,7,5,5,5,8 (224)",     "8,7,5,5,8,8 (227)",
        "x,15,17,17,17,x (241)", "20,19,17,17,17,x (243)", "8,7,5,9,5,x (245)",     "8,7,5,9,8,x (245)",
    };
    EXPECT_EQ(describe(generator.shapes(), 6), expected);
}

TEST(ChordShapeGenerator, AMinorKeepsTwentyOfFortyOneValidShapes) {
    const auto generator =
        ZOLTChordShapeGenerator::uncachedWithChord(chord("Am"), ZStringedInstrumentTuning::stringedInstrumentTuning());
    EXPECT_EQ(generator.shapeSet().size(), 41u);
    const auto shapes = describe(generator.shapes(), 6);
    // This has to stop the test on a short list, or begin() + 4 below could run past the end.
    ASSERT_EQ(shapes.size(), 20u);
    const std::vector<std::string> first(shapes.begin(), shapes.begin() + 4);
    EXPECT_EQ(first, (std::vector<std::string>{"x,0,2,2,1,0 (3)", "5,7,7,5,5,5 (12)", "5,3,2,2,5,x (14)",
                                               "x,x,7,9,10,8 (15)"}));
}

TEST(ChordShapeGenerator, FretListsAndBassStringsFollowTheStringOrder) {
    // A five-string banjo: D4 B3 G3 D3 and the short G4 drone as string 4, which the
    // order puts first so that it is never the bass string.
    const auto tuning = tuningOf({62, 59, 55, 50, 67}, 12, ZStringedInstrumentTuning::StringOrder{4, 0, 1, 2, 3});
    const auto generator = ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), tuning);
    ASSERT_EQ(generator.stringFretLists().size(), 5u);
    // The lists follow the string order, so the drone comes first although it is string 4 of the
    // tuning. From G4 at 67, frets 0, 5 and 9 give G, C and E. Fret 12 would be G again but is not
    // listed for this 12-fret neck.
    EXPECT_EQ(generator.stringFretLists()[0], (std::vector<std::int8_t>{0, 5, 9}));   // the drone
    EXPECT_EQ(generator.stringFretLists()[4], (std::vector<std::int8_t>{2, 5, 10}));  // D3
    // Without this an empty list would pass, because the loop below would check nothing.
    ASSERT_FALSE(generator.shapes().empty());
    for (const auto& shape : generator.shapes()) {
        EXPECT_TRUE(generator.isValidChordShape(shape));
        // Shapes name tuning strings: the drone is string 4.
        EXPECT_EQ(shape.indicators().back().string(), 4);
    }
}

TEST(ChordShapeGenerator, EveryShapeIsPlayableAndSoundsTheChord) {
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    for (const char* name : {"C", "Am", "G7", "C/E", "F#m7(b5)", "Bbmaj9", "C5", "D4"}) {
        const auto parsed = ZChord::chordWithString(name);
        ASSERT_TRUE(parsed) << name;
        const auto generator = ZOLTChordShapeGenerator::uncachedWithChord(*parsed, tuning);
        // A slash chord must have its added note in the bass, so C/E needs E; the other chords
        // need their root.
        const ZNote bass = parsed->addedBase() ? *parsed->addedBase() : parsed->root();
        EXPECT_LE(generator.shapes().size(), ZOLTChordShapeGenerator::kMaximumShapeCount) << name;
        for (std::size_t i = 0; i < generator.shapes().size(); ++i) {
            const auto& shape = generator.shapes()[i];
            EXPECT_LE(ZOLTChordShapeGenerator::fingersRequiredToPlay(shape, 6), 4u) << name;
            // notesInTuning starts at string 0 and leaves out muted strings, so the last note is
            // the bass in this tuning. The comparison is enharmonic because the tuning may spell a
            // note differently from the chord, as with F# and Gb.
            EXPECT_TRUE(shape.notesInTuning(tuning).back().isEnharmonicallyEquivalentToNote(bass)) << name;
            // No shape has its bass on string 0, and the list is sorted.
            EXPECT_GE(shape.baseString(), 1) << name;
            if (i > 0) {
                EXPECT_LE(generator.shapes()[i - 1].badness(), shape.badness()) << name;
            }
        }
    }
}

TEST(ChordShapeGenerator, FingerCount) {
    struct Case {
        const char* frets;
        std::uint64_t fingers;
    };
    // Open strings and mutes are free; a finger on the last string is the thumb's;
    // a barre is one finger however long.
    for (const auto& c : std::vector<Case>{
             {"x,3,2,0,1,0", 3}, {"3,2,0,0,0,3", 2}, {"3,5,5,4,3,3", 4}, {"x,x,5,5,5,5", 1}, {"1,2,3,4,5,6", 5}}) {
        // For 3,5,5,4,3,3 the barre counts one and the three fingers above it make 4. 3,2,0,0,0,3
        // has three fretted strings, less the thumb's, so 2. 1,2,3,4,5,6 needs 5, one more than a
        // generated shape may use.
        EXPECT_EQ(ZOLTChordShapeGenerator::fingersRequiredToPlay(ZOLTChordShape::shapeForFretNumberString(c.frets), 6),
                  c.fingers)
            << c.frets;
    }
}

TEST(ChordShapeGenerator, ResultDoesNotDependOnTheCapo) {
    std::vector<ZPitch> pitches;
    for (std::uint8_t midi : {64, 59, 55, 50, 45, 40}) pitches.emplace_back(midi);
    const ZStringedInstrumentTuning capo3(pitches, 22, 3, "Standard", "EADGBE", std::nullopt);
    const auto withCapo = ZOLTChordShapeGenerator::uncachedWithChord(chord("G"), capo3);
    const auto without =
        ZOLTChordShapeGenerator::uncachedWithChord(chord("G"), ZStringedInstrumentTuning::stringedInstrumentTuning());
    // The scores are part of the text, so the capo must leave both the frets and the ranking
    // unchanged.
    EXPECT_EQ(describe(withCapo.shapes(), 6), describe(without.shapes(), 6));
}

// Each refusal is an empty list and not an error. The single string is C3, so it could sound the
// root when open, yet it gives nothing because string 0 cannot carry the bass.
TEST(ChordShapeGenerator, UnplayableAndOversizedTuningsGiveNothing) {
    // No C anywhere on two E strings with one fret.
    EXPECT_TRUE(ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), tuningOf({64, 64}, 1)).shapes().empty());
    // One string: no bass string above string 0.
    EXPECT_TRUE(ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), tuningOf({48})).shapes().empty());
    EXPECT_TRUE(ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), tuningOf({})).shapes().empty());
    // Nine strings: refused instead of searched.
    const auto nine =
        ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), tuningOf({64, 59, 55, 50, 45, 40, 35, 30, 25}));
    // Together with the eight-string case below, this fixes the limit at exactly eight strings.
    EXPECT_TRUE(nine.shapes().empty());
    // Eight strings are still searched.
    EXPECT_FALSE(ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), tuningOf({64, 59, 55, 50, 45, 40, 35, 30}))
                     .shapes()
                     .empty());
}

TEST(ChordShapeGenerator, AsksTheCacheFirst) {
    ZOLTChordShapeCache cache;
    // Open C: no shape-cache file is shipped for it.
    const auto tuning = tuningOf({64, 60, 55, 48, 43, 36});
    // The entry has to be absent at first, otherwise the next step would not show that a miss
    // leads to a search.
    ASSERT_FALSE(cache.shapesForChord(chord("C"), tuning));
    const auto first = ZOLTChordShapeGenerator(chord("C"), tuning, cache, false);
    EXPECT_EQ(describe(first.shapes(), 6),
              describe(ZOLTChordShapeGenerator::uncachedWithChord(chord("C"), tuning).shapes(), 6));
    EXPECT_EQ(cache.shapesForChord(chord("C"), tuning)->size(), 20u);

    // A cached list is answered as it is, without generating.
    auto shape = ZOLTChordShape::shapeForFretNumberString("x,x,x,x,3,3");
    shape.setBadness(0);
    // On this tuning the shape sounds 67 and 63, and 63 is not in a G major chord. The generator
    // could not have found it, so getting it back proves that the list came from the cache.
    cache.addShapes({shape}, chord("G"), tuning);
    const auto cached = ZOLTChordShapeGenerator(chord("G"), tuning, cache, false);
    ASSERT_EQ(cached.shapes().size(), 1u);
    // The set is filled only by a search, so an empty one shows that none took place.
    EXPECT_TRUE(cached.shapeSet().empty());

    // Forced, the new shapes merge into the entry, which may then pass 20.
    const auto forced = ZOLTChordShapeGenerator(chord("G"), tuning, cache, true);
    // 20 generated shapes plus the planted one: the limit applies to a build and not to the merged
    // entry.
    EXPECT_EQ(forced.shapes().size(), 21u);
    EXPECT_EQ(forced.shapes().front(), shape);  // badness 0 from the cache

    // A build that yields nothing stores nothing.
    const auto none = ZOLTChordShapeGenerator(chord("C"), tuningOf({64, 64}, 1), cache, false);
    EXPECT_TRUE(none.shapes().empty());
    // An empty result is not remembered, so the same request searches again next time.
    EXPECT_FALSE(cache.shapesForChord(chord("C"), tuningOf({64, 64}, 1)));
}

TEST(ChordShapeGenerator, GeneratorsShareACacheAcrossThreads) {
    ZOLTChordShapeCache cache;
    const auto tuning = tuningOf({64, 60, 55, 48, 43, 36});  // no shipped file
    std::vector<ZChord> chords;
    for (std::uint8_t root = 0; root < 12; ++root) {
        chords.push_back(ZChord::majorChordWithRootNote(*ZNote::noteWithValue(root)));
        chords.push_back(ZChord::minorChordWithRootNote(*ZNote::noteWithValue(root)));
    }
    // One row of 24 slots for each of the 8 threads, allocated in advance. No thread resizes the
    // vector or writes to another's slot, so the results need no lock.
    std::vector<std::vector<std::string>> results(8 * chords.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads are running. The rest
        // is captured by reference and has to outlive the joins.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < chords.size(); ++i) {
                // Each thread starts three chords after the one before, so they mix misses and
                // hits on the shared cache. The modulo still takes every thread through all the
                // chords.
                const auto& chord = chords[(i + t * 3) % chords.size()];
                // The slot follows the chord and not the loop step: with t = 2 and i = 20 the
                // chord is 26 % 24 = 2 and the slot is 50.
                results[t * chords.size() + (i + t * 3) % chords.size()] =
                    describe(ZOLTChordShapeGenerator(chord, tuning, cache, false).shapes(), 6);
            }
        });
    }
    // All threads must have finished before their results are read.
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < chords.size(); ++i) {
        // Whether a thread built a list itself or got it from the cache, the frets, scores and
        // order must match a build without one.
        const auto expected = describe(ZOLTChordShapeGenerator::uncachedWithChord(chords[i], tuning).shapes(), 6);
        for (std::size_t t = 0; t < 8; ++t) EXPECT_EQ(results[t * chords.size() + i], expected) << i;
    }
}
