/*
 * Checks how display settings are read from stored values and written back. The readers turn
 * whatever is stored into a valid setting, while the writer stores its integer unchecked, so
 * validity is settled on reading.
 */
#include <gtest/gtest.h>

#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocumentViewSettings.h"

namespace {

// What each stored value reads as, for the three display settings new documents start from.
TEST(DisplaySettings, StoredValuesReadAsValidSettings) {
    using Reader = std::int64_t (*)(const Platform::UserDefaults&, TeskUserDefaultsKey);
    struct Case {
        Reader read;
        const char* key;
        std::optional<nlohmann::json> stored;
        std::int64_t reads;
    };
    // A missing, out-of-range or non-integer value reads as the setting's default: 2 for chords, 1
    // for notation and timeline. For chords, 0 and 3 are still accepted while -1 and 4 are not. A
    // 0 must read as 0 and not be taken for a missing value.
    const Case cases[] = {
        {chordsDisplayForKey, "chordsDisplay", std::nullopt, 2},
        {chordsDisplayForKey, "chordsDisplay", 3, 3},
        {chordsDisplayForKey, "chordsDisplay", 0, 0},
        {chordsDisplayForKey, "chordsDisplay", 4, 2},
        {chordsDisplayForKey, "chordsDisplay", -1, 2},
        {chordsDisplayForKey, "chordsDisplay", "1", 2},
        {chordsDisplayForKey, "chordsDisplay", 1.5, 2},  // not an integer
        {chordsDisplayForKey, "chordsDisplay", 1.0, 1},
        {notationDisplayForKey, "notationDisplay", std::nullopt, 1},
        {notationDisplayForKey, "notationDisplay", 0, 0},
        {notationDisplayForKey, "notationDisplay", 2, 1},
        {timelineDisplayForKey, "TeskDefaultTimelinePositionDisplay", 0, 0},
        {timelineDisplayForKey, "TeskDefaultTimelinePositionDisplay", 7, 1},
        {timelineDisplayForKey, "TeskDefaultTimelinePositionDisplay", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        auto defaults = Platform::UserDefaults::inMemory();
        if (c.stored) {
            ASSERT_TRUE(defaults->setObject(*c.stored, c.key).ok());
        }
        EXPECT_EQ(c.read(*defaults, TeskUserDefaultsKey{c.key}), c.reads) << c.key << " " << (c.stored ? c.stored->dump() : "-");
    }
}

TEST(DisplaySettings, WritersStoreTheIntegerAsItIs) {
    auto defaults = Platform::UserDefaults::inMemory();
    // The 5 lies outside the range for chords. It is stored unchanged, yet the chords reader
    // returns its default of 2.
    setIntegerForKey(*defaults, 5, TeskUserDefaultsKey{"chordsDisplay"});
    EXPECT_EQ(defaults->integerForKey("chordsDisplay"), 5);
    EXPECT_EQ(chordsDisplayForKey(*defaults, TeskUserDefaultsKey{"chordsDisplay"}), 2);
}

}  // namespace
