/*
 * Pins down the edge cases of the search functions for sorted data: which element answers on an
 * exact hit, on a tie, outside the data and on an empty list. It starts with generic bounds, goes
 * on to plain frame values, then to entries searched by location, interval, beat position and
 * region end. Most tests run a table of inputs through several functions at once, so that their
 * differences show side by side. The searches rely on ascending order, and the helpers do not sort
 * what they are given.
 */
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "TeskFoundation/TeskEntrySearch.h"

namespace {

using Frames = std::vector<std::int64_t>;
// Lets the tables below show a missing answer in one short word.
constexpr auto none = std::nullopt;

// Identifiers count up from 100 in list order, so the entry at index 1 has identifier 101. The
// locations have to be passed in ascending order.
template <typename E>
std::vector<std::shared_ptr<E>> entriesAt(const Frames& locations) {
    std::vector<std::shared_ptr<E>> result;
    std::uint64_t id = 100;
    for (auto location : locations) {
        auto entry = std::make_shared<E>(id++);
        entry->setLocation(location);
        result.push_back(entry);
    }
    return result;
}

// Sixteen beats 1000 frames apart from 0, downbeats at positions 0 and 8.
std::vector<std::shared_ptr<TeskBeatEntry>> twoBars() {
    Frames locations;
    for (int i = 0; i < 16; ++i) locations.push_back(i * 1000);
    auto beats = entriesAt<TeskBeatEntry>(locations);
    beats[0]->setDownbeat(true);
    beats[8]->setDownbeat(true);
    return beats;
}

}  // namespace

TEST(OrderedSearch, BoundsOverLocations) {
    // The repeated 100 separates the two bounds: lowerBound gives 1, the first element not less
    // than the value, and upperBound gives 3, the first one greater. A value above everything
    // gives 4, the end position, which must not be dereferenced.
    const Frames frames = {0, 100, 100, 200};
    auto less = [](std::int64_t a, std::int64_t b) { return a < b; };
    struct Case {
        std::int64_t value;
        std::ptrdiff_t lower, upper;
    };
    for (const auto& c : std::vector<Case>{{100, 1, 3}, {300, 4, 4}, {200, 3, 4}, {-5, 0, 0}}) {
        EXPECT_EQ(lowerBound(frames, c.value, less) - frames.begin(), c.lower) << c.value;
        EXPECT_EQ(upperBound(frames, c.value, less) - frames.begin(), c.upper) << c.value;
    }
    // An empty range answers its start without asking the predicate.
    const Frames empty;
    int calls = 0;
    auto counting = [&](std::int64_t a, std::int64_t b) { return ++calls, a < b; };
    EXPECT_EQ(lowerBound(empty, 5, counting), empty.begin());
    EXPECT_EQ(upperBound(empty, 5, counting), empty.end());
    EXPECT_EQ(calls, 0);
    // On a subrange the answers are its own positions.
    const Frames longer = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30};
    // The slice starts ten elements into the vector. The answer for 20 is position 1 of the slice,
    // not 11 of the vector, and the ten zeros outside it play no part.
    std::span<const std::int64_t> slice(longer.begin() + 10, longer.end());
    EXPECT_EQ(lowerBound(slice, 20, less), slice.begin() + 1);
}

// Past and before are both strict: for 200 in {100, 200, 300} they give 2 and 0, skipping the hit
// itself. The closest search always finds something in a list with elements, and a tie goes to the
// later one, so 150 gives index 1. In the last check the distance from INT64_MIN to 0 is 2^63, one
// more than a signed 64-bit value can hold, which makes INT64_MAX the nearer by one.
TEST(SortedSearch, ValueSearches) {
    const Frames frames = {100, 200, 300};
    struct Case {
        std::int64_t value;
        std::optional<std::size_t> past, before, closest;
    };
    const std::vector<Case> cases = {
        {50, 0, none, 0},  {100, 1, none, 0}, {140, 1, 0, 0}, {150, 1, 0, 1},    {160, 1, 0, 1},
        {250, 2, 1, 2},    {300, none, 1, 2}, {400, none, 2, 2}, {10, 0, none, 0}, {1000, none, 2, 2},
        {200, 2, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(indexOfElementPast(frames, c.value), c.past) << c.value;
        EXPECT_EQ(indexOfElementBefore(frames, c.value), c.before) << c.value;
        EXPECT_EQ(indexOfClosestElement(frames, c.value), c.closest) << c.value;
    }
    const Frames empty;
    EXPECT_EQ(indexOfElementPast(empty, 1), none);
    EXPECT_EQ(indexOfElementBefore(empty, 1), none);
    EXPECT_EQ(indexOfClosestElement(empty, 1), none);
    // Equal elements: the last of them.
    EXPECT_EQ(indexOfClosestElement(Frames{100, 200, 200, 300}, 200), 2u);
    // Distances at the ends of the 64-bit range do not overflow.
    EXPECT_EQ(indexOfClosestElement(Frames{INT64_MIN, INT64_MAX}, 0), 1u);
}

// Entries follow other rules than plain values. A tie goes to the earlier entry, so 150 gives
// index 0, and a frame before the first entry has no closest entry at all: 99 finds nothing
// although 100 is one frame away. Code that moves from one family of searches to the other has to
// allow for both.
TEST(SortedSearch, EntrySearches) {
    const auto entries = entriesAt<TeskMarkerEntry>({100, 200, 300});
    struct Case {
        std::int64_t frame;
        std::optional<std::size_t> atOrBefore, past, before, closest;
    };
    const std::vector<Case> cases = {
        {50, none, 0, none, none}, {99, none, 0, none, none}, {100, 0, 1, none, 0}, {140, 0, 1, 0, 0},
        {150, 0, 1, 0, 0},         {160, 0, 1, 0, 1},         {200, 1, 2, 0, 1},   {250, 1, 2, 1, 1},
        {290, 1, 2, 1, 2},         {5000, 2, none, 2, 2},     {10000, 2, none, 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(indexForSample(entries, c.frame), c.atOrBefore) << c.frame;
        EXPECT_EQ(indexOfElementPastSampleLocation(entries, c.frame), c.past) << c.frame;
        EXPECT_EQ(indexOfElementBeforeSampleLocation(entries, c.frame), c.before) << c.frame;
        EXPECT_EQ(indexOfClosestEntry(entries, c.frame), c.closest) << c.frame;
    }
    // Frame 250 belongs to the entry at 200, the last one at or before it, which is the second
    // entry and so has identifier 101.
    EXPECT_EQ(identifierForSample(entries, 250), 101u);
    EXPECT_EQ(identifierForSample(entries, 10), none);
    EXPECT_EQ(firstIndexOfEntryWithId(entries, 102), 2u);
    EXPECT_EQ(firstIndexOfEntryWithId(entries, 7), none);
    EXPECT_EQ(indexOfEntryAfter(entries, *entries[1]), 2u);
    EXPECT_EQ(indexOfEntryAfter(entries, *entries[2]), none);
    EXPECT_EQ(indexOfEntryBefore(entries, *entries[1]), 0u);
    EXPECT_EQ(indexOfEntryBefore(entries, *entries[0]), none);

    const std::vector<std::shared_ptr<TeskMarkerEntry>> empty;
    EXPECT_EQ(indexForSample(empty, 0), none);
    EXPECT_EQ(indexOfClosestEntry(empty, 0), none);
    EXPECT_TRUE(entriesIn(empty, TeskFrameInterval::halfOpen(0, 10)).empty());
}

TEST(SortedSearch, EntriesInIntervalsAndStretches) {
    const auto entries = entriesAt<TeskMarkerEntry>({100, 200, 300});
    struct Case {
        TeskFrameInterval interval;
        Frames expected;
    };
    // The kind of interval decides whether an entry on its upper edge counts: 300 is left out by
    // halfOpen and upTo, and included by closed and through. An interval whose end lies before its
    // start matches nothing and is not an error.
    const std::vector<Case> cases = {
        {TeskFrameInterval::halfOpen(200, 300), {200}},
        {TeskFrameInterval::halfOpen(0, 0), {}},
        {TeskFrameInterval::closed(200, 300), {200, 300}},
        {TeskFrameInterval::from(150), {200, 300}},
        {TeskFrameInterval::upTo(300), {100, 200}},
        {TeskFrameInterval::through(300), {100, 200, 300}},
        {TeskFrameInterval::closed(300, 100), {}},
    };
    for (const auto& c : cases) {
        Frames found;
        for (const auto& entry : entriesIn(entries, c.interval)) found.push_back(entry->location());
        EXPECT_EQ(found, c.expected);
    }
    // An entry's stretch runs up to the next entry, and the last one's runs on to INT64_MAX. An
    // entry located before the whole list has no stretch.
    EXPECT_EQ(rangeFor(entries, *entries[1]), TeskFrameInterval::halfOpen(200, 300));
    EXPECT_EQ(rangeFor(entries, *entries[2]), TeskFrameInterval::halfOpen(300, INT64_MAX));
    TeskMarkerEntry early(9);
    early.setLocation(50);
    EXPECT_EQ(rangeFor(entries, early), none);
}

// The grid is in eighth notes, so quarter notes are every second beat counted from a downbeat. At
// 9500 the last beat is number 9, which falls between quarters, and the answer is 8. The searches
// forward are strict: from 8000 there is no further downbeat, and from 14000 only beat 15 is left,
// which is no quarter.
TEST(SortedSearch, DownbeatAndQuarterNoteSearches) {
    const auto beats = twoBars();
    struct Case {
        const char* search;
        std::int64_t frame;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"downbeat before", 8500, 8},   {"downbeat before", 7999, 0},   {"downbeat after", 0, 8},
        {"downbeat after", 8000, none}, {"downbeat after", -10, 0},     {"quarter before", 9500, 8},
        {"quarter before", 10000, 10},  {"quarter before", 7999, 6},    {"quarter after", 9500, 10},
        {"quarter after", 14000, none}, {"quarter after", -1, 0},
    };
    for (const auto& c : cases) {
        const std::string search = c.search;
        std::optional<std::size_t> found;
        // The last branch takes any name not listed before it, so a new kind of search in the
        // table needs its own branch here.
        if (search == "downbeat before") found = indexOfDownbeatEntryBefore(beats, c.frame);
        else if (search == "downbeat after") found = indexOfDownbeatEntryAfter(beats, c.frame);
        else if (search == "quarter before") found = indexOfQuarterNoteEntryBefore(beats, c.frame);
        else found = indexOfQuarterNoteEntryAfter(beats, c.frame);
        EXPECT_EQ(found, c.expected) << c.search << " " << c.frame;
    }
    // Without a downbeat at or before the frame the first beat answers, even after it.
    EXPECT_EQ(indexOfQuarterNoteEntryBefore(beats, -500), 0u);
    const std::vector<std::shared_ptr<TeskBeatEntry>> empty;
    EXPECT_EQ(indexOfQuarterNoteEntryBefore(empty, 0), none);
    EXPECT_EQ(indexOfDownbeatEntryAfter(empty, 0), none);
}

// A region's end is its location plus its length, here 500 and 2000. The end frame is compared
// like any other location, so closed(0, 500) finds the first region and halfOpen(0, 500) does not.
TEST(SortedSearch, RegionsBeginningAndEnding) {
    auto regions = entriesAt<TeskRegionEntry>({0, 1000});
    regions[0]->setLength(500);   // ends at 500
    regions[1]->setLength(1000);  // ends at 2000
    EXPECT_EQ(entriesEnding(regions, TeskFrameInterval::closed(0, 500)).size(), 1u);
    EXPECT_EQ(entriesEnding(regions, TeskFrameInterval::halfOpen(0, 500)).size(), 0u);
    EXPECT_EQ(entriesBeginning(regions, TeskFrameInterval::closed(1000, 3000)).size(), 1u);
    EXPECT_EQ(entriesBeginning(regions, TeskFrameInterval::from(0)).size(), 2u);
}
