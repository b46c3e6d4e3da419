#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

using namespace ZOLTMIR;

namespace {

std::vector<std::int64_t> beatsEvery(std::int64_t step, int count, std::int64_t first = 0) {
    std::vector<std::int64_t> beats;
    for (int i = 0; i < count; ++i) beats.push_back(first + i * step);
    return beats;
}

// A delegate with the beat step's evidence and the song's chord entries.
class EvidenceDelegate final : public BeatAlignmentOperationDelegate {
public:
    std::shared_ptr<const MeterEvidence> evidence;
    std::vector<std::int64_t> chordChanges;  // sample frames
    double rate = 1000;
    std::shared_ptr<const MeterChoice> chosen;

    void beatAlignmentOperationDidBeginIn(BeatAlignmentOperation&) override {}
    bool requiresBeatAlignmentFor(BeatAlignmentOperation&) override { return true; }
    std::vector<std::int64_t> beatLocationsFor(BeatAlignmentOperation&) override {
        std::vector<std::int64_t> frames;
        for (double beat : evidence->beats) frames.push_back(std::int64_t(beat * rate));
        return frames;
    }
    std::vector<std::int64_t> chordChangeLocationsFor(BeatAlignmentOperation&) override { return chordChanges; }
    void beatAlignmentOperationDidBeginProcessingIn(BeatAlignmentOperation&) override {}
    void beatAlignmentOperation(BeatAlignmentOperation&, std::int64_t, std::int64_t) override {}
    std::shared_ptr<const MeterEvidence> meterEvidenceFor(BeatAlignmentOperation&) override { return evidence; }
    double sampleRateFor(BeatAlignmentOperation&) override { return rate; }
    void beatAlignmentOperationDidChooseMeter(BeatAlignmentOperation&, const MeterChoice& choice) override {
        chosen = std::make_shared<const MeterChoice>(choice);
    }
    void beatAlignmentOperationDidEndIn(BeatAlignmentOperation&) override {}
};

}  // namespace

TEST(BeatAlignment, TheSongsChordChangesPlaceTheBarsOfTheBeatStepsEvidence) {
    // 4/4 whose downbeat shares hardly tell the first beat from the third; the chord
    // entries, given unsorted in sample frames, change on the third beat of the shares'
    // reading.
    auto evidence = std::make_shared<MeterEvidence>();
    for (int k = 0; k < 64; ++k) {
        evidence->beats.push_back(0.5 + 0.5 * k);
        evidence->downbeatShares.push_back(k % 4 == 0 ? 0.8 : k % 4 == 2 ? 0.7 : 0.05);
    }
    evidence->recordingEnd = 33;
    std::vector<std::int64_t> changes;
    for (int k = 62; k >= 2; k -= 4) changes.push_back(std::int64_t((0.5 + 0.5 * k) * 1000) + 20);
    struct Case {
        const char* what;
        std::vector<std::int64_t> changes;
        std::size_t downbeat;  // an eighth
    };
    for (const Case& c : {Case{"no chords: the shares' first beat", {}, 0}, Case{"the chords' first beat", changes, 4}}) {
        SCOPED_TRACE(c.what);
        auto delegate = std::make_shared<EvidenceDelegate>();
        delegate->evidence = evidence;
        delegate->chordChanges = c.changes;
        auto operation = std::make_shared<BeatAlignmentOperation>();
        operation->setDelegate(delegate);
        operation->start();
        ASSERT_TRUE(delegate->chosen);
        EXPECT_EQ(delegate->chosen->beatsPerBar, 4);
        EXPECT_EQ(delegate->chosen->downbeat, c.downbeat);
    }
}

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

TEST(BeatAlignment, BarsOfSixAreCompoundWhenTheyPulseInDottedQuarters) {
    struct Case {
        const char* name;
        std::vector<double> bar;  // the strengths of one bar's six eighths
        std::size_t downbeat;
        bool compound;
    };
    const Case cases[] = {
        {"6/8: beats on the first and fourth eighth", {3, 1, 1, 2, 1, 1}, 0, true},
        {"3/4: beats on the first, third and fifth", {3, 1, 2, 1, 2, 1}, 0, false},
        {"3/4 whose fourth eighth is as strong as a beat", {3, 1, 2, 2, 2, 1}, 0, false},
        // A kick on the and of two: louder than the beats beside it, yet the bar still
        // moves in quarter notes.
        {"3/4 syncopated on its fourth eighth", {3, 1, 2, 2.4, 2, 1}, 0, false},
        {"6/8 from a later downbeat", {1, 1, 3, 1, 1, 2}, 2, true},
        // Bar starts an eighth late: the quarter notes fall on the bar's even eighths.
        {"3/4 read from its second eighth", {3, 1, 2, 1, 2, 1}, 1, false},
        {"6/8 read from its second eighth", {3, 1, 1, 2, 1, 1}, 1, true},
        {"6/8 read from its third eighth", {3, 1, 1, 2, 1, 1}, 2, true},
        {"even eighths", {1, 1, 1, 1, 1, 1}, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<double> strengths;
        for (int bar = 0; bar < 8; ++bar) strengths.insert(strengths.end(), c.bar.begin(), c.bar.end());
        EXPECT_EQ(barsOfSixAreCompound(strengths, c.downbeat), c.compound) << c.name;
    }
    // Not one whole bar: no reading.
    EXPECT_FALSE(barsOfSixAreCompound({3, 1, 1, 2, 1}, 0));
    EXPECT_FALSE(barsOfSixAreCompound({}, 0));
}
