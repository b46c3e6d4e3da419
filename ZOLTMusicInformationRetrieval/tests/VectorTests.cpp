/*
 * Checks the vector type as its users see it: construction, copy-on-write, slices, bulk writes,
 * window functions, text form and equality. Copies and slices share one storage until somebody
 * writes, and many tests compare buffer addresses to tell sharing from copying. The thread test
 * relies on the same rule, with several copies of one vector written at once. Counts that are
 * negative or too large must end the process.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <thread>
#include <vector>

namespace ZOLTMIR {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;

// Reads through count() and operator[] on a const reference, so it cannot trigger a copy of shared
// storage.
template <class V>
std::vector<typename V::Element> elements(const V& v) {
    std::vector<typename V::Element> result;
    for (std::ptrdiff_t i = 0; i < v.count(); ++i) result.push_back(v[i]);
    return result;
}

static_assert(VectorProtocol<Vector<float>> && MutableVectorProtocol<Vector<double>>);
// A slice offers the reading interface without the mutable one.
static_assert(VectorProtocol<VectorSlice<double>> && !MutableVectorProtocol<VectorSlice<float>>);

TEST(Vector, ACopySharesStorageUntilWritten) {
    Vector<float> a = {1, 2, 3};
    Vector<float> b = a;
    EXPECT_EQ(a.storage().buffer().data(), b.storage().buffer().data());
    b[0] = 5;
    EXPECT_THAT(elements(a), ElementsAre(1, 2, 3));
    EXPECT_THAT(elements(b), ElementsAre(5, 2, 3));
    EXPECT_NE(a.storage().buffer().data(), b.storage().buffer().data());

    // Reading through a writable element reference never copies.
    Vector<float> c = a;
    // On a non-const vector the index yields a reference object that could also be assigned to;
    // converting it to float has to count as a read.
    float read = c[1];
    EXPECT_EQ(read, 2);
    EXPECT_EQ(c.storage().buffer().data(), a.storage().buffer().data());
}

TEST(Vector, CopiesWrittenOnSeveralThreadsStayApart) {
    const Vector<double> original(1000, 1.0);
    // All eight copies start on the same storage as original, so each thread's first write must
    // detach its own copy while others may be doing the same.
    std::vector<Vector<double>> copies(8, original);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < copies.size(); ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&copies, t] {
            Vector<double>& mine = copies[t];
            for (std::ptrdiff_t i = 0; i < mine.count(); ++i) mine[i] = double(t);
            Vector<double> scratch = mine;  // shared again, then written again
            // Doubles the value: mine holds t, scratch becomes 2t and is written back, so 1000
            // elements sum to 2000 * t.
            scratch += mine;
            mine <<= scratch;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(original.sum(), 1000);
    for (std::size_t t = 0; t < copies.size(); ++t) EXPECT_EQ(copies[t].sum(), 2000.0 * t) << t;
}

TEST(Vector, AnUnsharedVectorIsWrittenInPlace) {
    Vector<double> v = Vector<double>::zeros(4);
    const double* before = v.storage().buffer().data();
    // Three ways to write follow: by element, through a callback and through the mutable storage.
    // None may move an unshared buffer.
    v[2] = 7;
    v.withUnsafeMutableBufferPointer([](std::span<double> m) { m[0] = 1; });
    v.mutableStorage().mutableBuffer()[1] = 3;
    EXPECT_EQ(v.storage().buffer().data(), before);
    EXPECT_THAT(elements(v), ElementsAre(1, 3, 7, 0));
}

TEST(Vector, ASliceNeverCopiesAndKeepsTheValuesItSaw) {
    Vector<float> v = {10, 20, 30, 40, 50};
    VectorSlice<float> s = v[{1, 4}];
    EXPECT_EQ(s.storage().buffer().data(), v.storage().buffer().data() + 1);
    EXPECT_EQ(s.count(), 3);
    EXPECT_EQ(s.startIndex(), 1);
    EXPECT_EQ(s.endIndex(), 4);
    EXPECT_EQ(s[0], 20);
    EXPECT_EQ(s[2], 40);
    // Ranges on a slice use the original vector's indices, which run from 1 to 4 here, while a
    // single index counts from 0. So s[{2, 3}] begins at v's index 2, the 30, although s[2] is 40.
    VectorSlice<float> inner = s[{2, 3}];
    EXPECT_EQ(inner.count(), 1);
    EXPECT_EQ(inner[0], 30);

    v[2] = 99;  // v copies its storage because the slice shares it
    EXPECT_EQ(s[1], 30);
    EXPECT_EQ(v[2], 99);
}

TEST(Vector, RangeFormsOfSlices) {
    Vector<float> v = {1, 2, 3, 4, 5};
    struct Case {
        IndexRange range;
        std::vector<float> expected;
    };
    // Except for the last, these are ways to leave out or include a bound; equal bounds give an
    // empty slice rather than an error.
    const Case cases[] = {
        {IndexRange::from(3), {4, 5}},
        {IndexRange::upTo(2), {1, 2}},
        {IndexRange::through(2), {1, 2, 3}},
        {IndexRange::closedRange(1, 2), {2, 3}},
        {IndexRange(2, 2), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(elements(v[c.range]), c.expected);
}

TEST(Vector, RangeWriteOnASharedVectorChangesOnlyTheVectorWritten) {
    Vector<double> a = {1, 2, 3, 4};
    Vector<double> b = a;
    Vector<double> source = {8, 9, 10};
    // The range has room for two values, so the source's 10 is not used. b must detach from a
    // before the write.
    b.replaceSubrange({1, 3}, source[{0, 3}]);
    EXPECT_THAT(elements(a), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(elements(b), ElementsAre(1, 8, 9, 4));
}

TEST(Vector, Construction) {
    EXPECT_THAT(elements(Vector<float>::ones(3)), ElementsAre(1, 1, 1));
    EXPECT_EQ(Vector<float>::zeros(0).count(), 0);
    EXPECT_THAT(elements(Vector<float>(3)), ElementsAre(0, 0, 0));
    EXPECT_EQ(Vector<double>(0).count(), 0);
    EXPECT_THAT(elements(Vector<double>(2, 4.5)), ElementsAre(4.5, 4.5));
    const float bytes[] = {1, 2, 3};
    // The count decides how much is read: the third value of the array is left out.
    EXPECT_THAT(elements(Vector<float>(bytes, 2)), ElementsAre(1, 2));
    EXPECT_THAT(elements(Vector<float>(std::vector<float>{6, 7})), ElementsAre(6, 7));
    EXPECT_THAT(elements(Vector<double>::filledBy(std::list<int>{3, 2, 1})), ElementsAre(3, 2, 1));

    std::vector<std::ptrdiff_t> calls;
    // The generator runs once per index in ascending order, so one that keeps state can rely on
    // the sequence.
    Vector<float> squares(3, [&](std::ptrdiff_t i) {
        calls.push_back(i);
        return float(i * i);
    });
    EXPECT_THAT(calls, ElementsAre(0, 1, 2));
    EXPECT_THAT(elements(squares), ElementsAre(0, 1, 4));

    Vector<float> whole = {1, 2, 3, 4};
    Vector<float> fromSlice(whole[{1, 3}]);
    EXPECT_THAT(elements(fromSlice), ElementsAre(2, 3));

    auto storage = VectorStorage<float>::repeating(2, 3.0f);
    Vector<float> adopted(storage);
    // A vector made from a storage reference uses that storage itself; no elements are copied.
    EXPECT_EQ(adopted.storage().buffer().data(), storage->data());
}

TEST(Vector, WideningKeepsTheSinglePrecisionValue) {
    Vector<float> single = {0.1f};
    Vector<double> wide(single);
    // 0.1f is not the double nearest to 0.1, and widening keeps the float's value instead of
    // rounding to the decimal again.
    EXPECT_EQ(wide[0], double(0.1f));
    EXPECT_NE(wide[0], 0.1);
}

TEST(Vector, BulkWrites) {
    Vector<float> v = {1, 2, 3, 4};
    // A shorter source overwrites the front and leaves the rest, here 3 and 4.
    v.fill(Vector<float>{7, 8});
    EXPECT_THAT(elements(v), ElementsAre(7, 8, 3, 4));

    Vector<float> w = {1, 2, 3};
    Vector<float> longer = {5, 6, 7, 8, 9};
    // Takes the first three values of the longer source; w keeps its count.
    w.replaceElements(longer);
    EXPECT_THAT(elements(w), ElementsAre(5, 6, 7));
    w <<= longer[{2, 5}];
    EXPECT_THAT(elements(w), ElementsAre(7, 8, 9));
}

TEST(Vector, Windows) {
    struct Case {
        Vector<double> window;
        std::vector<double> expected;
    };
    // With false, the cosine's period is the count, not count - 1: for 4 points the peak falls at
    // index 2 and the final value is 0.5, not 0. With true, the period is twice the count, so the
    // values keep rising and stop short of 1.
    const Case cases[] = {
        {Vector<double>::hannWindow(4, false), {0, 0.5, 1, 0.5}},
        {Vector<double>::hannWindow(4, true), {0, 0.1464466, 0.5, 0.8535534}},
        {Vector<double>::hammingWindow(4, false), {0.08, 0.54, 1.0, 0.54}},
        {Vector<double>::blackmanHarrisWindow(4, false), {0, 0.34, 1.0, 0.34}},
        {Vector<double>::hannWindow(0, true), {}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.window.count(), std::ptrdiff_t(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(c.window[i], c.expected[i], 1e-6);
    }
    // The half window is the rising half: 0.5 (1 - cos(pi n / count)).
    auto half = Vector<float>::hannWindow(5, true);
    for (std::ptrdiff_t n = 0; n < 5; ++n)
        EXPECT_NEAR(half[n], 0.5 * (1 - std::cos(M_PI * n / 5)), 1e-6);
}

TEST(Vector, TextForm) {
    EXPECT_EQ(Vector<float>().description(), "[]");
    EXPECT_EQ((Vector<float>{1, 2, 3}).description(), "[1.0, 2.0, 3.0]");
    // A limit of 0 prints no ellipsis, unlike a limit of 2 on the same three elements below.
    EXPECT_EQ((Vector<float>{1, 2, 3}).vectorString(0), "[]");
    EXPECT_EQ((Vector<double>{0.1, -2.5, 1e-5, 1e20}).vectorString(), "[0.1, -2.5, 1e-05, 1e+20]");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ((Vector<float>{nan, inf, -inf, -0.0f}).description(), "[nan, inf, -inf, -0.0]");
    EXPECT_EQ((Vector<float>{1, 2, 3}).vectorString(2), "[1.0, 2.0\u2026]");

    Vector<float> thirty(30, [](std::ptrdiff_t i) { return float(i); });
    std::string text = thirty.description();
    // The tail is 8 bytes long: four for 24.0, three for the ellipsis in UTF-8 and one for the
    // bracket. It shows that description stops after 25 elements.
    EXPECT_EQ(text.substr(text.size() - 8), "24.0\u2026]");
    EXPECT_EQ(text.find("25.0"), std::string::npos);
    EXPECT_EQ((thirty[{0, 2}]).description(), "[0.0, 1.0]");
}

TEST(Vector, Equality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Vector<float> withNaN = {1, nan};
    // Both sides are the same object, so equality may not be decided by a shared buffer address.
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_FALSE((Vector<float>{1}) == (Vector<float>{1, 2}));
    // The two zeros differ in their bits, which rules out a bytewise comparison.
    EXPECT_TRUE((Vector<float>{0.0f}) == (Vector<float>{-0.0f}));
    Vector<float> v = {1, 2, 1, 2};
    // Slices are equal by their elements, not by where they start.
    EXPECT_TRUE((v[{0, 2}] == v[{2, 4}]));
}

TEST(Vector, IteratesItsElements) {
    Vector<double> v = {3, 1, 2};
    EXPECT_THAT(std::vector<double>(v.begin(), v.end()), ElementsAre(3, 1, 2));
    VectorSlice<double> s = v[{1, 3}];
    EXPECT_THAT(std::vector<double>(s.begin(), s.end()), ElementsAre(1, 2));
}

TEST(VectorDeathTest, BrokenCountsStopTheProcess) {
    EXPECT_DEATH(Vector<float>(-1, [](std::ptrdiff_t) { return 0.0f; }), "");
    EXPECT_DEATH((Vector<float>{1}).vectorString(-1), "");
    // A window this long has a byte size that does not fit in ptrdiff_t.
    EXPECT_DEATH(Vector<float>::hannWindow(PTRDIFF_MAX, true), "");
}

}  // namespace
}  // namespace ZOLTMIR
