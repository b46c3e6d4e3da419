#include <gtest/gtest.h>

#include <vector>

#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"

using namespace ZOLTMIR;

namespace {

std::vector<std::int64_t> beatsEvery(std::int64_t step, int count, std::int64_t first = 0) {
    std::vector<std::int64_t> beats;
    for (int i = 0; i < count; ++i) beats.push_back(first + i * step);
    return beats;
}

}  // namespace

TEST(BeatAlignment, TheBarStartMostChordChangesFallOn) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> beats;
        std::vector<std::int64_t> changes;
        DownbeatAlignment expected;
    };
    const auto sixteen = beatsEvery(100, 16);
    // 4/4 read by a recogniser that changes its mind often: a change on every bar's
    // first eighth and on most others.
    const auto bars = beatsEvery(100, 96);
    std::vector<std::int64_t> passing;
    for (std::int64_t beat = 0; beat < 96; ++beat) {
        if (beat % 8 != 1 && beat % 8 != 3 && beat % 16 != 10) passing.push_back(beat * 100 + 10);
    }
    const std::vector<Case> cases = {
        {"changes on beats 2, 10 and 12", sixteen, {250, 1050, 1250}, {2, 8, 2}},
        {"a change on a beat marks it", sixteen, {300}, {3, 8, 1}},
        {"a change between beats marks the earlier", sixteen, {399}, {3, 8, 1}},
        {"an equal score keeps bars of 8", sixteen, {0}, {0, 8, 1}},
        {"no changes: the first beat", sixteen, {}, {0, 8, 0}},
        {"bars of 6 win with more changes", sixteen, {150, 720, 1399}, {1, 6, 3}},
        {"changes before the first beat mark nothing", beatsEvery(100, 16, 1000), {500, 999}, {0, 8, 0}},
        {"changes in any order", sixteen, {1250, 250, 1050}, {2, 8, 2}},
        {"fewer beats than a bar", beatsEvery(100, 3), {150}, {1, 8, 1}},
        {"changes after the last beat mark it", sixteen, {99999}, {7, 8, 1}},
        // Bars of 6 collect more changes (14 on 16 starts against 12 on 12), on a smaller
        // share of their starts.
        {"4/4 with passing chords stays in 4", bars, passing, {0, 8, 12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BeatAlignmentOperation::alignDownbeat(c.beats, c.changes), c.expected) << c.name;
    }
}
