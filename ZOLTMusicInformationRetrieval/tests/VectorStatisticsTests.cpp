/*
 * Checks the reductions, softmax, peak normalization and dot product of vectors, for float and
 * double alike. Small cases worked out by hand cover ties, empty input, slices and exponentials
 * too large for the element type. A last test reads random vectors with reference answers from a
 * text file and compares them within a tolerance that depends on the element type.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ZOLTMIR {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;

// Returns doubles for both element types, so a typed test can state its expectations once.
template <class V>
std::vector<double> elements(const V& v) {
    return {v.begin(), v.end()};
}

// Carries no state; it exists to give the typed suite a class to instantiate for each element
// type.
template <class T>
class VectorStatisticsTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(VectorStatisticsTest, ElementTypes);

TYPED_TEST(VectorStatisticsTest, ReductionsOfAKnownVector) {
    using T = TypeParam;
    // The squares are 9 + 49 + 25 + 25 = 108, so the rms is the root of 108 / 4 = 27. The largest
    // magnitude comes from the negative element, and the maximum occurs twice.
    const Vector<T> x = {3, -7, 5, 5};
    // Spans the whole vector, so sum and min also run on the slice type with the same answers.
    const auto slice = x[{0, 4}];
    for (const auto& [name, value, expected] : std::vector<std::tuple<const char*, T, double>>{
             {"sum", slice.sum(), 6},
             {"sumOfElementSquares", x.sumOfElementSquares(), 108},
             {"mean", x.mean(), 1.5},
             {"max", x.max(), 5},
             {"min", slice.min(), -7},
             {"maximumMagnitude", x.maximumMagnitude(), 7},
             {"rms", x.rms(), std::sqrt(27.0)},
         }) {
        EXPECT_NEAR(value, expected, 1e-5) << name;
    }
    T value = 0;
    std::ptrdiff_t index = -1;
    x.getMaximumValue(value, index);
    EXPECT_EQ(value, 5);
    // On a tie between indices 2 and 3 the first one is reported.
    EXPECT_EQ(index, 2);
}

TYPED_TEST(VectorStatisticsTest, Median) {
    using V = Vector<TypeParam>;
    V odd = {3, 1, 2};
    EXPECT_EQ(odd.median(), 2);
    // Finding the median must not reorder the vector it is asked of.
    EXPECT_THAT(elements(odd), ElementsAre(3, 1, 2));
    // An even count averages the two middle values, (2 + 3) / 2.
    EXPECT_EQ((V{4, 1, 3, 2}).median(), 2.5);
    EXPECT_EQ((V{7}).median(), 7);
    EXPECT_TRUE(std::isnan(V().median()));
}

TYPED_TEST(VectorStatisticsTest, LogSumExpAndSoftmaxDoNotOverflow) {
    using T = TypeParam;
    using V = Vector<T>;
    EXPECT_NEAR((V{0, 0}).logSumExp(), 0.6931472, 1e-6);
    // e^1000 is beyond the range of double, so the largest element has to be taken out of the
    // exponentials and added back: 1000 + log 2.
    EXPECT_NEAR((V{1000, 1000}).logSumExp(), 1000.6931, 1e-3);
    EXPECT_EQ((V{5}).logSumExp(), 5);
    EXPECT_EQ(V().logSumExp(), 0);

    EXPECT_THAT(elements((V{1, 1, 1, 1}).expNormalize()), ElementsAre(0.25, 0.25, 0.25, 0.25));
    // The weights are e^0 = 1 and e^(log 3) = 3, which normalize to 1/4 and 3/4.
    EXPECT_THAT(elements((V{0, T(std::log(3.0))}).expNormalize()),
                ElementsAre(DoubleNear(0.25, 1e-6), DoubleNear(0.75, 1e-6)));
    EXPECT_THAT(elements((V{1000, 0}).expNormalize()), ElementsAre(1, DoubleNear(0, 1e-30)));
    EXPECT_EQ(V().expNormalize().count(), 0);
}

TYPED_TEST(VectorStatisticsTest, NormalizeToUnitPeak) {
    using V = Vector<TypeParam>;
    // The peak is the largest magnitude, 4, and dividing by it keeps the signs.
    V m = {2, -4, 1};
    m.normalize();
    EXPECT_THAT(elements(m), ElementsAre(0.5, -1, 0.25));
    V first = {2, -4, 1};
    first.normalize(1);  // the peak is still taken over all elements
    EXPECT_THAT(elements(first), ElementsAre(0.5, -4, 1));
    // Zeros have no peak: they stay zeros instead of turning into NaN.
    V zeros = {0, 0};
    zeros.normalize();
    EXPECT_THAT(elements(zeros), ElementsAre(0, 0));
    V empty;
    empty.normalize();
    EXPECT_EQ(empty.count(), 0);
}

TYPED_TEST(VectorStatisticsTest, Dot) {
    using V = Vector<TypeParam>;
    EXPECT_EQ(dot(V{1, 2, 3}, V{4, 5, 6}), 32);
    // Unequal counts use the shorter one: 1 * 4 + 2 * 5 = 14.
    EXPECT_EQ(dot(V{1, 2}, V{4, 5, 6}), 14);
    V longer = {9, 1, 2, 3};
    EXPECT_EQ(dot(longer[{1, 4}], V{4, 5, 6}), 32);
}

TYPED_TEST(VectorStatisticsTest, EmptyVectorsGiveTheIdentitiesOfTheirReductions) {
    using T = TypeParam;
    const Vector<T> empty;
    EXPECT_EQ(empty.sum(), 0);
    EXPECT_EQ(empty.sumOfElementSquares(), 0);
    EXPECT_EQ(empty.maximumMagnitude(), 0);
    // Negative infinity leaves any other maximum unchanged when results are combined; min mirrors
    // it.
    EXPECT_EQ(empty.max(), -std::numeric_limits<T>::infinity());
    EXPECT_EQ(empty.min(), std::numeric_limits<T>::infinity());
    EXPECT_TRUE(std::isnan(empty.mean()));
    EXPECT_TRUE(std::isnan(empty.rms()));
    // Starts at a wrong value to show that the call writes the index even for an empty vector.
    std::ptrdiff_t index = 5;
    T value = 0;
    empty.getMaximumValue(value, index);
    EXPECT_EQ(index, 0);
}

// Random vectors with the answers of numpy and scipy (tests/data/make_statistics_fixture.py).
struct FixtureCase {
    std::map<std::string, std::vector<double>> values;
    // Uses at, so a misspelt or absent key throws instead of yielding an empty list.
    const std::vector<double>& operator[](const std::string& key) const { return values.at(key); }
};

// Reads lines made of a key and its numbers, and stores a case at each "end" line; "case" lines
// are skipped. A file that cannot be opened yields no lines and so no cases, which the caller's
// check of the count catches.
std::vector<FixtureCase> readFixture() {
    std::ifstream file(std::string(TESK_TEST_DATA_DIR) + "/statistics_fixture.txt");
    std::vector<FixtureCase> cases;
    std::string line;
    FixtureCase current;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "end") {
            cases.push_back(std::move(current));
            // A moved-from map has unspecified contents, so the next case starts from a fresh one.
            current = {};
        } else if (key != "case") {
            auto& values = current.values[key];
            double v;
            while (fields >> v) values.push_back(v);
        }
    }
    return cases;
}

double relativeError(double actual, double expected) {
    // The floor on the divisor avoids dividing by zero when the expected value is 0.
    return std::abs(actual - expected) / std::max(std::abs(expected), 1e-300);
}

TYPED_TEST(VectorStatisticsTest, AgreesWithNumpyOnRandomData) {
    using T = TypeParam;
    // Double precision must agree to 1e-6; single precision sums carry its own rounding.
    const double tolerance = std::same_as<T, double> ? 1e-6 : 2e-5;
    const auto cases = readFixture();
    ASSERT_EQ(cases.size(), 12u);
    for (const auto& c : cases) {
        const auto& data = c["x"];
        const Vector<T> x = Vector<T>::filledBy(data);
        const Vector<T> y = Vector<T>::filledBy(c["y"]);
        SCOPED_TRACE("count " + std::to_string(data.size()));
        EXPECT_LE(relativeError(x.sum(), c["sum"][0]), tolerance);
        EXPECT_LE(relativeError(x.sumOfElementSquares(), c["sumOfElementSquares"][0]), tolerance);
        EXPECT_LE(relativeError(x.mean(), c["mean"][0]), tolerance);
        EXPECT_LE(relativeError(x.rms(), c["rms"][0]), tolerance);
        // Extremes are elements of the input, not computed values, so they must match exactly once
        // the reference is rounded to T.
        EXPECT_EQ(x.max(), T(c["max"][0]));
        EXPECT_EQ(x.min(), T(c["min"][0]));
        EXPECT_EQ(x.maximumMagnitude(), T(c["maximumMagnitude"][0]));
        T value;
        std::ptrdiff_t index;
        x.getMaximumValue(value, index);
        EXPECT_EQ(index, std::ptrdiff_t(c["argmax"][0]));
        EXPECT_LE(relativeError(x.median(), c["median"][0]), tolerance);
        EXPECT_LE(relativeError(x.logSumExp(), c["logSumExp"][0]), tolerance);
        EXPECT_LE(relativeError(dot(x, y), c["dot"][0]), tolerance);
        const Vector<T> softmax = x.expNormalize();
        const auto& expected = c["softmax"];
        // Stops the test on a mismatch, because the loop below indexes softmax by the expected
        // size.
        ASSERT_EQ(softmax.count(), std::ptrdiff_t(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Tiny probabilities are compared absolutely: their relative error is meaningless.
            EXPECT_LE(std::abs(softmax[i] - expected[i]), tolerance * std::max(expected[i], 1e-3)) << i;
        }
    }
}

}  // namespace
}  // namespace ZOLTMIR
