#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace {

ZChord chord(const char* name) { return *ZChord::chordWithString(name); }

// Absolute frets from the last string to string 0, as guitarists write them.
std::string fretText(const ZOLTChordShape& shape, std::size_t stringCount) {
    std::vector<std::string> frets(stringCount, "x");
    for (const auto& indicator : shape.indicators()) {
        if (indicator.isMuted()) continue;
        const int fret = shape.baseFret() + indicator.fret();
        const auto last = indicator.isBarre() ? indicator.endString() : indicator.string();
        for (auto string = indicator.string(); string <= last; ++string) {
            // A finger on a barred string is above the barre.
            if (indicator.isBarre() && frets[string] != "x") continue;
            frets[string] = std::to_string(fret);
        }
    }
    std::string text;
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
    EXPECT_EQ(generator.shapeSet().size(), 44u);
    const std::vector<std::string> expected = {
        "x,3,2,0,1,0 (9)",       "x,3,2,0,1,3 (9)",        "x,3,5,5,5,3 (9)",     "8,10,10,9,8,8 (15)",
        "8,7,5,5,8,x (17)",      "x,x,10,12,13,12 (18)",   "x,15,17,17,17,15 (21)", "x,15,14,12,13,12 (24)",
        "20,19,17,17,20,x (29)", "8,10,10,9,8,x (178)",    "x,3,2,0,1,x (197)",   "x,3,5,5,5,x (205)",
        "8,7,5,5,5,x (207)",     "8,7,10,9,8,x (213)",     "8,7,5,5,5,8 (224)",   "8,7,5,5,8,8 (227)",
        "x,15,17,17,17,x (241)", "20,19,17,17,17,x (243)", "8,7,5,9,5,x (245)",   "8,7,5,9,8,x (245)",
    };
    EXPECT_EQ(describe(generator.shapes(), 6), expected);
}

TEST(ChordShapeGenerator, AMinorKeepsTwentyOfFortyOneValidShapes) {
    const auto generator =
        ZOLTChordShapeGenerator::uncachedWithChord(chord("Am"), ZStringedInstrumentTuning::stringedInstrumentTuning());
    EXPECT_EQ(generator.shapeSet().size(), 41u);
    const auto shapes = describe(generator.shapes(), 6);
    ASSERT_EQ(shapes.size(), 20u);
    const std::vector<std::string> first(shapes.begin(), shapes.begin() + 4);
    EXPECT_EQ(first, (std::vector<std::string>{"x,0,2,2,1,0 (3)", "5,7,7,5,5,5 (12)", "5,3,2,2,5,x (14)",
                                               "x,x,7,9,10,8 (15)"}));
}
