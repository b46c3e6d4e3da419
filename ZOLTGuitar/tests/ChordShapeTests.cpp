#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZOLTGuitar/ZOLTChordShape.h"
#include "ZOLTGuitar/ZOLTChordShapeScorer.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace {

using Kind = ZOLTFretIndicator::Kind;

// One plain indicator per string, string 0 first; -1 muted.
ZOLTChordShape build(std::vector<int> frets, std::uint8_t baseFret) {
    std::vector<ZOLTFretIndicator> indicators;
    for (std::size_t i = 0; i < frets.size(); ++i) {
        indicators.push_back(
            ZOLTFretIndicator::indicatorAtFret(static_cast<std::int8_t>(frets[i]), static_cast<std::uint8_t>(i)));
    }
    return ZOLTChordShape::shapeFromIndicatorArray(indicators, baseFret);
}

std::vector<std::string> descriptions(const ZOLTChordShape& shape) {
    std::vector<std::string> result;
    for (const auto& indicator : shape.indicators()) result.push_back(indicator.description());
    return result;
}

std::vector<int> midi(const std::vector<ZPitch>& pitches) {
    std::vector<int> result;
    for (const auto& pitch : pitches) result.push_back(pitch.midiNote());
    return result;
}

std::vector<std::string> spellings(const std::vector<ZNote>& notes) {
    std::vector<std::string> result;
    for (const auto& note : notes) result.push_back(note.string());
    return result;
}

}  // namespace

TEST(FretIndicator, OrderEqualityAndHash) {
    const auto plain = ZOLTFretIndicator::indicatorAtFret(2, 3);
    EXPECT_LT(ZOLTFretIndicator::indicatorAtFret(5, 1).compare(plain), 0);
    EXPECT_LT(ZOLTFretIndicator::indicatorOnString(3).compare(plain), 0);  // -1 sorts before 2
    EXPECT_EQ(plain.compare(ZOLTFretIndicator::indicatorAtFret(2, 3)), 0);

    EXPECT_EQ(plain, ZOLTFretIndicator::indicatorAtFret(2, 3));
    EXPECT_NE(ZOLTFretIndicator::openIndicatorOnString(3), ZOLTFretIndicator::indicatorAtFret(0, 3));
    EXPECT_NE(ZOLTFretIndicator::barreForFret(0, 0, 5), ZOLTFretIndicator::barreForFret(0, 0, 4));
    EXPECT_EQ(ZOLTFretIndicator::indicatorOnString(4).fret(), -1);

    EXPECT_EQ(plain.hash(), ZOLTFretIndicator::indicatorAtFret(2, 3).hash());
    EXPECT_NE(ZOLTFretIndicator::barreForFret(0, 0, 5).hash(), ZOLTFretIndicator::barreForFret(0, 0, 4).hash());

    EXPECT_EQ(plain.description(), "string: 3, fret 2");
    EXPECT_EQ(ZOLTFretIndicator::indicatorOnString(1).description(), "string: 1, muted");
    EXPECT_EQ(ZOLTFretIndicator::openIndicatorOnString(0).description(), "string: 0, open");
    EXPECT_EQ(ZOLTFretIndicator::barreForFret(0, 0, 5).description(), "Barre fret:0 start:0 end:5");
}

TEST(ChordShape, BarresGoInOnlyWhereEveryStringUpToTheBarreIsFretted) {
    struct Case {
        std::vector<int> frets;
        std::uint8_t baseFret;
        std::vector<std::string> indicators;
    };
    const std::vector<Case> cases = {
        // The familiar full barre.
        {{0, 0, 1, 2, 2, 0},
         3,
         {"Barre fret:0 start:0 end:5", "string: 2, fret 1", "string: 3, fret 2", "string: 4, fret 2"}},
        // Muted bass string: the barre stops at string 4.
        {{0, 1, 2, 2, 0, -1},
         3,
         {"Barre fret:0 start:0 end:4", "string: 1, fret 1", "string: 2, fret 2", "string: 3, fret 2",
          "string: 5, muted"}},
        // A muted string between two fret-0 fingers: no barre.
        {{0, -1, 1, 2, 2, 0},
         3,
         {"string: 0, fret 0", "string: 1, muted", "string: 2, fret 1", "string: 3, fret 2", "string: 4, fret 2",
          "string: 5, fret 0"}},
        // A single fret-0 finger: no barre.
        {{0, 1, 2, 2, -1, -1},
         3,
         {"string: 0, fret 0", "string: 1, fret 1", "string: 2, fret 2", "string: 3, fret 2", "string: 4, muted",
          "string: 5, muted"}},
        // Base fret 0: open strings, never a barre.
        {{0, 0, 1, 2, 2, 0},
         0,
         {"string: 0, open", "string: 1, open", "string: 2, fret 1", "string: 3, fret 2", "string: 4, fret 2",
          "string: 5, open"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(descriptions(build(c.frets, c.baseFret)), c.indicators) << c.indicators.front();
    }
}

TEST(ChordShape, ReachBassStringAndStringCount) {
    const auto cMajor = ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0");
    EXPECT_EQ(cMajor.baseFret(), 0);
    EXPECT_EQ(cMajor.baseString(), 4);
    EXPECT_EQ(cMajor.reach(), 3);
    EXPECT_EQ(cMajor.stringCount(), 6);

    // Only open and muted strings: reach 2.
    EXPECT_EQ(build({0, 0, -1, 0}, 0).reach(), 2);
    // An empty shape, or one on string 0 only, is invalid and answers 6.
    EXPECT_EQ(ZOLTChordShape().stringCount(), 6);
    EXPECT_EQ(build({3}, 0).stringCount(), 6);
    // A barre counts by its end string.
    ZOLTChordShape barre;
    barre.setBaseFret(2);
    barre.addBarreIndicatorForFret(0, 0, 3);
    EXPECT_EQ(barre.stringCount(), 4);
}

TEST(ChordShape, EqualityIgnoresBadness) {
    auto a = ZOLTChordShape::shapeForFretNumberString("3,5,5,4,3,3");
    auto b = build({0, 0, 1, 2, 2, 0}, 3);
    EXPECT_NE(a.badness(), b.badness());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, build({0, 0, 1, 2, 2, 0}, 5));
    EXPECT_LT(b.compare(a), 0);
}

TEST(ChordShape, DictionaryFormSpellsOutTheBarre) {
    const auto form = ZOLTChordShape::shapeForFretNumberString("3,5,5,4,3,3").serializationDictionary();
    EXPECT_EQ(form.fret, 3);
    EXPECT_EQ(form.indicators, (std::vector<std::int8_t>{0, 0, 1, 2, 2, 0}));

    const auto open = ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0").serializationDictionary();
    EXPECT_EQ(open.fret, 0);
    EXPECT_EQ(open.indicators, (std::vector<std::int8_t>{0, 1, 0, 2, 3, -1}));
}

TEST(ChordShape, FretNumberArrayTakesTheLowestFretAsBase) {
    const auto shape = ZOLTChordShape::shapeForFretNumberArray({0, 1, 0, 2, 3, -1});
    EXPECT_EQ(shape.baseFret(), 0);
    EXPECT_EQ(shape.baseString(), 4);
    EXPECT_EQ(shape.reach(), 3);
    EXPECT_EQ(descriptions(shape),
              (std::vector<std::string>{"string: 0, open", "string: 1, fret 1", "string: 2, open", "string: 3, fret 2",
                                        "string: 4, fret 3", "string: 5, muted"}));
    // No played string at all: base fret 127, every string muted.
    const auto muted = ZOLTChordShape::shapeForFretNumberArray({-1, -1, -1});
    EXPECT_EQ(muted.baseFret(), 127);
    for (const auto& indicator : muted.indicators()) EXPECT_TRUE(indicator.isMuted());
    // Text that is no number reads as fret 0; only a lower-case x mutes.
    EXPECT_EQ(ZOLTChordShape::shapeForFretNumberString("X,2,?"), ZOLTChordShape::shapeForFretNumberArray({0, 2, 0}));
}

TEST(ChordShape, SoundingNotesAndPitchesInTheStandardTuning) {
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    const auto cMajor = ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0");
    EXPECT_EQ(spellings(cMajor.notesInTuning(tuning)), (std::vector<std::string>{"e", "c", "g", "e", "c"}));
    EXPECT_EQ(midi(tuning.pitchesForShape(cMajor, 0)), (std::vector<int>{64, 60, 55, 52, 48}));
    EXPECT_EQ(midi(tuning.pitchesForShape(cMajor, 2)), (std::vector<int>{66, 62, 57, 54, 50}));

    // A barre sounds on every string it covers; fingers above it win.
    const auto fMajor = ZOLTChordShape::shapeForFretNumberString("1,3,3,2,1,1");
    EXPECT_EQ(midi(tuning.pitchesForShape(fMajor, 0)), (std::vector<int>{65, 60, 57, 53, 48, 41}));
    EXPECT_EQ(spellings(fMajor.notesInTuning(tuning)), (std::vector<std::string>{"f", "c", "a", "f", "c", "f"}));
}

TEST(ChordShape, StringsBeyondTheTuningAreIgnored) {
    std::vector<ZPitch> pitches{ZPitch(64), ZPitch(59), ZPitch(55)};
    const ZStringedInstrumentTuning threeStrings(pitches, 22, 0, "Three", "GBE", std::nullopt);
    // Six strings on a three-string tuning, and a barre running past its end.
    const auto shape = ZOLTChordShape::shapeForFretNumberString("3,2,0,0,0,3");
    EXPECT_EQ(midi(threeStrings.pitchesForShape(shape, 0)), (std::vector<int>{67, 59, 55}));
    EXPECT_EQ(spellings(shape.notesInTuning(threeStrings)), (std::vector<std::string>{"g", "b", "g"}));

    ZOLTChordShape barre;
    barre.setBaseFret(5);
    barre.addBarreIndicatorForFret(0, 0, 200);
    EXPECT_EQ(midi(threeStrings.pitchesForShape(barre, 0)), (std::vector<int>{69, 64, 60}));
}

TEST(ChordShapeScorer, WorkedScores) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"x,3,2,0,1,0", 9},   // the table's open form, entry 136 replacing entry 72
        {"3,5,5,4,3,3", 10},  // entry 8's movable form: 4 + 3 + base fret 3
        {"5,7,7,6,5,5", 12},  {"1,3,3,2,1,1", 8},
        {"5,x,7,7,6,5", 278},  // formula, with a muted string between played ones
        {"x,0,0,0,0,0", 161},  // formula, open strings only: reach 2
    };
    for (const auto& [text, score] : cases) {
        EXPECT_EQ(ZOLTChordShape::shapeForFretNumberString(text).badness(), score) << text;
    }
}

TEST(ChordShapeScorer, FormulaTermsForOtherStringCounts) {
    // A four-string shape never matches the six-string table.
    const auto bass = build({2, 2, -1, -1}, 0);
    // 20 + 3 * 0 + 38 * reach 1 + 40 * (4 - 1 - 1), 3 per string, 2 per muted string.
    EXPECT_EQ(ZOLTChordShapeScorer::scoreForShape(bass, 4), 20u + 38 + 80 + 12 + 4);
    // Two muted top strings.
    const auto high = build({-1, -1, 2, 2}, 0);
    EXPECT_EQ(ZOLTChordShapeScorer::scoreForShape(high, 4), 20u + 38 + 0 + 12 + 4 + 109);
    // A seven-string shape scored for six strings: a negative term, a positive total.
    const auto seven = build({1, 1, 1, 1, 1, 1, 1}, 9);
    EXPECT_EQ(ZOLTChordShapeScorer::scoreForShape(seven, 6), static_cast<std::uint64_t>(20 + 27 + 38 - 40 + 7 * 3));
    // A barre costs the square of its base fret.
    const auto barre = build({0, 0, 0, 0}, 5);
    EXPECT_EQ(ZOLTChordShapeScorer::scoreForShape(barre, 4), 20u + 15 + 38 + 0 + 3 + 25);
}

TEST(StandardChordShapes, TableBuildsTheExpectedMap) {
    const auto& standard = ZOLTStandardChordShapes::sharedInstance();
    EXPECT_EQ(standard.count(), 212u);
    // Entries 42 and 139 have no fret 0: both forms are one list, scored + 3.
    EXPECT_EQ(standard.standardScoreForChordShape(build({-1, -1, 3, 2, 1, 2}, 0)), 4u);
    EXPECT_EQ(standard.standardScoreForChordShape(build({2, 4, 1, 2, -1, -1}, 0)), 5u);
    // Entry 78 replaces entry 2's open form.
    EXPECT_EQ(standard.standardScoreForChordShape(build({1, 3, 2, 0, -1, -1}, 0)), 1u);
    // Entry 2's movable form stays, wherever it lies.
    EXPECT_EQ(standard.standardScoreForChordShape(build({1, 3, 2, 0, -1, -1}, 7)), 5u + 3 + 7);
    // An open form does not match away from the nut.
    EXPECT_EQ(standard.standardScoreForChordShape(build({0, 1, 0, 2, 3, -1}, 0)), 9u);
    EXPECT_EQ(standard.standardScoreForChordShape(build({1, 2, 3, 4, 5, -1}, 0)), 0u);
}
