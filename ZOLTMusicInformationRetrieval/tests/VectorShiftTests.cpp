/*
 * Checks circular shifts, the buffer routines rotate and reverse, and zero padding. Shifts are
 * tried both as a new vector and in place, with the same expected values, and on slices, which
 * must wrap within their own bounds. The remaining tests cover ranges and counts at or past the
 * edges: some are held to the buffer, some leave it unchanged and some stop the process.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace ZOLTMIR {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Widens to double, which represents each float value exactly.
template <class V>
std::vector<double> elements(const V& v) {
    return {v.begin(), v.end()};
}

TEST(VectorShift, ShiftedIsCircular) {
    const Vector<float> x = {1, 2, 3, 4};
    struct Case {
        std::ptrdiff_t k;
        std::vector<double> expected;
    };
    // A positive k moves elements towards higher indices: with k = 1 the value at index 0 goes to
    // index 1 and the last one wraps to the front. A shift by the full count, either way, gives
    // the input back, and -3 equals 1 for four elements.
    const Case cases[] = {
        {1, {4, 1, 2, 3}}, {-1, {2, 3, 4, 1}}, {2, {3, 4, 1, 2}}, {-3, {4, 1, 2, 3}},
        {4, {1, 2, 3, 4}}, {-4, {1, 2, 3, 4}}, {0, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(elements(x.shifted(c.k)), ElementsAreArray(c.expected)) << c.k;
        Vector<float> m = x;
        m.shift(c.k);
        EXPECT_THAT(elements(m), ElementsAreArray(c.expected)) << "in place " << c.k;
    }
    EXPECT_THAT(elements(x), ElementsAre(1, 2, 3, 4));
}

TEST(VectorShift, ShiftInPlaceRotatesWithoutAllocating) {
    Vector<double> m = {1, 2, 3, 4, 5};
    const double* before = m.storage().buffer().data();
    m.shift(2);
    EXPECT_THAT(elements(m), ElementsAre(4, 5, 1, 2, 3));
    // The first call undoes the shift by 2 and the second goes two further left, so 1, 2 end up at
    // the back.
    m.shift(-2);
    m.shift(-2);
    EXPECT_THAT(elements(m), ElementsAre(3, 4, 5, 1, 2));
    EXPECT_EQ(m.storage().buffer().data(), before);
    Vector<double> empty;
    // Zero is the one shift whose size does not exceed an empty vector's count.
    empty.shift(0);
    EXPECT_EQ(empty.count(), 0);
}

TEST(VectorShift, ShiftingASliceUsesItsOwnElements) {
    Vector<float> v = {1, 2, 3, 4, 5, 6};
    // The slice holds 2, 3, 4, 5. A 1 or 6 in the result would mean that the wrap had used the
    // underlying vector's ends.
    EXPECT_THAT(elements(v[{1, 5}].shifted(1)), ElementsAre(5, 2, 3, 4));
    EXPECT_THAT(elements(v[{1, 5}].shifted(-1)), ElementsAre(3, 4, 5, 2));
}

TEST(VectorShift, OneStepRotations) {
    struct Case {
        std::vector<float> input, left, right;
    };
    // Vectors of one or no elements must come back unchanged, without reading a neighbour that is
    // not there.
    const Case cases[] = {
        {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}},
        {{7}, {7}, {7}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        Vector<float> l(c.input), r(c.input);
        l.shiftLeft();
        r.shiftRight();
        EXPECT_THAT(elements(l), ElementsAreArray(c.left));
        EXPECT_THAT(elements(r), ElementsAreArray(c.right));
    }
}

TEST(VectorShift, RotateAndReverseOnABuffer) {
    // Here p is the index of the element that becomes first, so a positive p turns left, opposite
    // to shift. Values outside 1 to count - 1 leave the buffer as it was.
    auto rotated = [](std::ptrdiff_t p) {
        std::vector<int> b = {1, 2, 3, 4, 5};
        rotate(std::span<int>(b), p);
        return b;
    };
    EXPECT_THAT(rotated(2), ElementsAre(3, 4, 5, 1, 2));
    for (std::ptrdiff_t p : {0, 5, -1}) EXPECT_THAT(rotated(p), ElementsAre(1, 2, 3, 4, 5)) << p;

    auto reversed = [](IndexRange range) {
        std::vector<int> b = {1, 2, 3, 4, 5};
        reverse(std::span<int>(b), range);
        return b;
    };
    // The upper bound is included.
    EXPECT_THAT(reversed({1, 3}), ElementsAre(1, 4, 3, 2, 5));
    // Bounds 2 and 2 name a single element, since reverse counts the upper bound in.
    EXPECT_THAT(reversed({2, 2}), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(reversed(IndexRange::upTo(4)), ElementsAre(5, 4, 3, 2, 1));
    // As a half-open range closedRange(0, 1) ends at 2, and reverse takes index 2 as well, so
    // three elements change places.
    EXPECT_THAT(reversed(IndexRange::closedRange(0, 1)), ElementsAre(3, 2, 1, 4, 5));
}

TEST(VectorShift, ReversingARangeThatReachesPastTheBufferStaysInside) {
    // The buffer is the middle five of seven values; the outer two must never change.
    struct Case {
        const char* name;
        IndexRange range;
        std::vector<int> expected;
    };
    // Each bound is held to the buffer separately: 1 ..< 5 would include index 5 and stops at 4,
    // while -2 ..< 1 becomes indices 0 to 1 and swaps the first two values.
    const Case cases[] = {
        {"3 ...", IndexRange::from(3), {1, 2, 3, 5, 4}},
        {"1 ..< 5", {1, 5}, {1, 5, 4, 3, 2}},
        {"... 4", IndexRange::through(4), {5, 4, 3, 2, 1}},
        {"0 ..< 40", {0, 40}, {5, 4, 3, 2, 1}},
        {"-2 ..< 1", {-2, 1}, {2, 1, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        std::vector<int> values = {-1, 1, 2, 3, 4, 5, -1};
        // Starting one element in keeps a step past either end inside memory the test owns, where
        // it shows up as a changed -1.
        const std::span<int> buffer(values.data() + 1, 5);
        reverse(buffer, c.range);
        EXPECT_THAT(std::vector<int>(buffer.begin(), buffer.end()), ElementsAreArray(c.expected)) << c.name;
        EXPECT_EQ(values.front(), -1) << c.name;
        EXPECT_EQ(values.back(), -1) << c.name;
    }
}

TEST(VectorShift, ZeroPadding) {
    Vector<float> x = {1, 2, 3};
    EXPECT_THAT(elements(x.zeroPadded(5)), ElementsAre(1, 2, 3, 0, 0));
    Vector<float> same = x.zeroPadded(3);
    EXPECT_THAT(elements(same), ElementsAre(1, 2, 3));
    // Padding to the present count still has to give separate storage rather than share x's.
    EXPECT_NE(same.storage().buffer().data(), x.storage().buffer().data());
    EXPECT_THAT(elements(x[{1, 3}].zeroPadded(3)), ElementsAre(2, 3, 0));
}

TEST(VectorShift, ZeroPaddingToFewerElementsKeepsTheFirstOnes) {
    // The source is far longer than the requested counts, so a copy sized by the source instead of
    // by the count would run well past the result.
    const Vector<float> x = Vector<float>(4096, [](std::ptrdiff_t i) { return float(i + 1); });
    struct Case {
        std::ptrdiff_t count;
        std::vector<double> expected;
    };
    const Case cases[] = {{3, {1, 2, 3}}, {1, {1}}, {0, {}}};
    for (const auto& c : cases) {
        EXPECT_THAT(elements(x.zeroPadded(c.count)), ElementsAreArray(c.expected)) << c.count;
        EXPECT_THAT(elements(x[{1, 4096}].zeroPadded(c.count)), ::testing::SizeIs(c.count)) << c.count;
    }
    EXPECT_THAT(elements(x[{2, 4096}].zeroPadded(2)), ElementsAre(3, 4));
}

// A shift may be as long as the vector but no longer. PTRDIFF_MIN is tried separately because its
// magnitude does not fit in ptrdiff_t, so negating it would overflow; an empty pattern accepts
// whatever message the process stops with.
TEST(VectorShiftDeathTest, ShiftsLongerThanTheVectorStop) {
    Vector<float> x = {1, 2, 3, 4};
    EXPECT_DEATH(x.shifted(5), "Incorrect shift specified");
    EXPECT_DEATH(x.shifted(-5), "Incorrect shift specified");
    EXPECT_DEATH(x.shift(5), "Incorrect shift specified");
    EXPECT_DEATH(x.shifted(PTRDIFF_MIN), "");
    EXPECT_DEATH(x.zeroPadded(-1), "");
}

}  // namespace
}  // namespace ZOLTMIR
