/*
 * Runs the element-wise arithmetic of vectors and slices on small literal inputs and compares the
 * results as doubles, so that one table of expected values serves float and double alike.
 * Operations that return a new vector are checked to leave their operands alone. Operations in
 * place are checked against a copy taken beforehand, which has to keep its old values. Counts
 * shorter than the vector show where a write stops, and counts out of range have to end the
 * process.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ZOLTMIR {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Widening float to double is exact, so values such as 0.5 can still be compared for equality. It
// takes whatever has begin() and end(), slices included.
template <class V>
std::vector<double> elements(const V& v) {
    return {v.begin(), v.end()};
}

template <class T>
class VectorArithmeticTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
// The suite has to be registered before its first TYPED_TEST. The plain TESTs below use other
// suite names because GoogleTest wants one fixture class per suite.
TYPED_TEST_SUITE(VectorArithmeticTest, ElementTypes);

TYPED_TEST(VectorArithmeticTest, OperationsReturningANewVector) {
    using V = Vector<TypeParam>;
    const V a = {1, 2, 3}, b = {10, 20, 30, 40};
    // A slice over all three elements of a. b has four, so the three-element results show that the
    // left operand sets the count and 40 is ignored.
    const auto left = a[{0, 3}];
    struct Case {
        V result;
        std::vector<double> expected;
    };
    // % multiplies element by element, it is no remainder: 3 % 30 gives 90. pow takes the base
    // first: 2^3 = 8, then 3^2 = 9.
    const Case cases[] = {
        {left + b, {11, 22, 33}},
        {left - b, {-9, -18, -27}},
        {left % b, {10, 40, 90}},
        {a.multiplied(b), {10, 40, 90}},
        {a + TypeParam(1), {2, 3, 4}},
        {left.scaled(2), {2, 4, 6}},
        {pow(V{2, 3}, V{3, 2}), {8, 9}},
        {pow(V{2, 3}, TypeParam(2)), {4, 9}},
        {V() + V(), {}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(elements(c.result), ElementsAreArray(c.expected));
    }
    EXPECT_THAT(elements(a), ElementsAre(1, 2, 3));
    EXPECT_THAT(elements(b), ElementsAre(10, 20, 30, 40));
}

TYPED_TEST(VectorArithmeticTest, InPlaceOperations) {
    using T = TypeParam;
    using V = Vector<T>;
    struct Case {
        const char* name;
        void (*apply)(V&);
        std::vector<double> expected;
    };
    // Each row starts from {1, 2, 3, 4}. A count limits the change to the leading elements:
    // subtracting ones with count 2 gives {0, 1, 3, 4}. In "m += m" the operand is the vector
    // being written, so each element must be read before it is overwritten.
    const Case cases[] = {
        {"subtract count 2", [](V& m) { m.subtract(V{1, 1, 1, 1}, 2); }, {0, 1, 3, 4}},
        {"add all", [](V& m) { m.add(V{5, 5, 5, 5}); }, {6, 7, 8, 9}},
        {"multiply count 3", [](V& m) { m.multiply(V{2, 2, 2, 2}, 3); }, {2, 4, 6, 4}},
        {"scale count 1", [](V& m) { m.scale(3, 1); }, {3, 2, 3, 4}},
        {"+=", [](V& m) { m += V{1, 1, 1, 1}; }, {2, 3, 4, 5}},
        {"-=", [](V& m) { m -= V{1, 1, 1, 1}; }, {0, 1, 2, 3}},
        {"%= vector", [](V& m) { m %= V{0, 1, 2, 3}; }, {0, 2, 6, 12}},
        {"+= scalar", [](V& m) { m += T(0.5); }, {1.5, 2.5, 3.5, 4.5}},
        {"%= scalar", [](V& m) { m %= T(-1); }, {-1, -2, -3, -4}},
        {"pow vector", [](V& m) { powInPlace(m, V{0, 1, 2, 0.5}); }, {1, 2, 9, 2}},
        {"pow scalar", [](V& m) { powInPlace(m, T(2)); }, {1, 4, 9, 16}},
        {"m += m", [](V& m) { m += m; }, {2, 4, 6, 8}},
        {"clear 2", [](V& m) { m.clear(2); }, {0, 0, 3, 4}},
        {"fill 7 count 3", [](V& m) { m.fullWithValue(7, 3); }, {7, 7, 7, 4}},
        {"ramp", [](V& m) { m.fillWithRamp(1, 0.5); }, {1, 1.5, 2, 2.5}},
        {"reverse 3", [](V& m) { m.reverse(3); }, {3, 2, 1, 4}},
        {"count 0", [](V& m) { m.add(V{9, 9, 9, 9}, 0); }, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        V m = {1, 2, 3, 4};
        // Copied before the change: if the two share storage, the operation has to separate them
        // before it writes, or the new values would appear here too.
        V shared = m;
        c.apply(m);
        EXPECT_THAT(elements(m), ElementsAreArray(c.expected)) << c.name;
        EXPECT_THAT(elements(shared), ElementsAre(1, 2, 3, 4)) << c.name;
    }
}

TYPED_TEST(VectorArithmeticTest, HammingWindowFill) {
    using V = Vector<TypeParam>;
    // Starting from nines shows that the elements behind the window are set to 0, not left as they
    // were.
    V m(6, TypeParam(9));
    m.fillWithHammingWindow(4);
    EXPECT_THAT(elements(m), ElementsAre(DoubleNear(0.08, 1e-6), DoubleNear(0.54, 1e-6),
                                         DoubleNear(1.0, 1e-6), DoubleNear(0.54, 1e-6), 0, 0));
    V full(6, TypeParam(9));
    full.fillWithHammingWindow();
    // Without a count the window spans all six elements and the divisor is 6, not 5: index 5 gives
    // 0.54 - 0.46 * 0.5 = 0.31.
    EXPECT_NEAR(full[5], 0.54 - 0.46 * std::cos(2 * M_PI * 5 / 6), 1e-6);
}

// GoogleTest runs suites whose names end in DeathTest first, before other tests can start threads.
// Each death statement runs in a child process.
TEST(VectorArithmeticDeathTest, AHammingWindowLongerThanTheVectorStopsBeforeWriting) {
    Vector<float> m = {1, 2, 3, 4, 5, 6};
    EXPECT_DEATH(m.fillWithHammingWindow(7), "");
    EXPECT_DEATH(m.clear(-1), "");
    EXPECT_EQ(m[0], 1);
}

TEST(VectorArithmetic, ScalingASliceAnswersANewVector) {
    Vector<float> v = {1, 2, 3, 4};
    VectorSlice<float> s = v[{1, 3}];
    // On a slice, %= returns the scaled elements and leaves the slice as it was, unlike %= on a
    // Vector, which changes the vector itself.
    Vector<float> scaled = (s %= 2.0f);
    EXPECT_THAT(elements(scaled), ElementsAre(4, 6));
    EXPECT_THAT(elements(s), ElementsAre(2, 3));
}

TYPED_TEST(VectorArithmeticTest, ElementWiseFunctions) {
    using T = TypeParam;
    using V = Vector<T>;
    const T inf = std::numeric_limits<T>::infinity();
    EXPECT_THAT(elements(exp(V{0, 1})), ElementsAre(1, DoubleNear(M_E, 1e-6)));
    EXPECT_THAT(elements(log(V{1, 0})), ElementsAre(0, -inf));
    EXPECT_TRUE(std::isnan(log(V{-1})[0]));
    EXPECT_THAT(elements(sin(V{0, T(M_PI / 2)})), ElementsAre(0, DoubleNear(1, 1e-7)));
    EXPECT_THAT(elements(cos(V{0})), ElementsAre(1));
    V operand = {-1.5, 0, 2};
    EXPECT_THAT(elements(abs(operand)), ElementsAre(1.5, 0, 2));
    EXPECT_THAT(elements(operand), ElementsAre(-1.5, 0, 2));
    EXPECT_EQ(exp(V()).count(), 0);
    EXPECT_EQ(abs(operand[{1, 1}]).count(), 0);

    V m = {0, 0, 0, 0};
    // The count 2 turns the first two zeros into cos 0 = 1. The sin() after it has no count and
    // takes all four elements, so the order of the two calls matters.
    m.cos(2);
    EXPECT_THAT(elements(m), ElementsAre(1, 1, 0, 0));
    m.sin();
    EXPECT_THAT(elements(m), ElementsAre(DoubleNear(std::sin(1.0), 1e-6), DoubleNear(std::sin(1.0), 1e-6), 0, 0));
}

TYPED_TEST(VectorArithmeticTest, SignumMapsEveryElementWhateverTheChunking) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // Negative zero and NaN both map to 0.
    Vector<T> x = {-3, -0.0, 0, 2, nan};
    EXPECT_THAT(elements(x.signum()), ElementsAre(-1, 0, 0, 1, 0));
    EXPECT_TRUE(std::isnan(x[4]));

    // Counts that use each chunk width, and none.
    for (std::ptrdiff_t n : {0, 1, 2, 3, 63, 64, 65, 100, 127, 128, 200}) {
        // The values cycle through -1, 0, 1 and every seventh is NaN, so NaNs fall at varying
        // places within a chunk: index 7 is NaN, index 8 is 1.
        Vector<T> v(n, [nan](std::ptrdiff_t i) { return T(i % 3) - T(1) + (i % 7 == 0 ? nan : T(0)); });
        Vector<T> s = v.signum();
        ASSERT_EQ(s.count(), n);
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const T expected = std::isnan(v[i]) ? 0 : (v[i] > 0 ? 1 : (v[i] < 0 ? -1 : 0));
            ASSERT_EQ(s[i], expected) << "count " << n << " at " << i;
        }
    }
}

TEST(VectorArithmetic, SignumOfFixedWidthChunks) {
    std::array<double, 4> lanes = {-2, 0, std::numeric_limits<double>::quiet_NaN(), 5};
    EXPECT_THAT(signum(lanes), ElementsAre(-1, 0, 0, 1));
}

}  // namespace
}  // namespace ZOLTMIR
