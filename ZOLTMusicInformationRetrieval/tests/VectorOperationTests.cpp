/*
 * Checks vector arithmetic that is built first and evaluated later. Combining two vectors yields
 * an operation object, and its values are produced when it is written with <<=, converted to a
 * Vector or reduced with sum(). Several tests write to an operand or share the destination between
 * building and evaluating, which pins down the copy-on-write rules the delayed evaluation rests
 * on.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace ZOLTMIR {
namespace {

using ::testing::ElementsAre;

// Copies any vector or slice into a std::vector through its iterators, so results compare as plain
// values.
template <class V>
std::vector<typename V::Element> elements(const V& v) {
    return {v.begin(), v.end()};
}

TEST(VectorOperation, EvaluatesIntoTheGivenVector) {
    const Vector<float> a = {1, 2, 3}, b = {10, 20, 30};
    struct Case {
        BinaryVectorOperation<float> operation;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {a + b, {11, 22, 33}},
        {a - b, {-9, -18, -27}},
        {a % b, {10, 40, 90}},
    };
    for (const auto& c : cases) {
        // The destination gets its three elements up front; <<= fills an existing vector.
        Vector<float> r = Vector<float>::zeros(3);
        r <<= c.operation;
        EXPECT_EQ(elements(r), c.expected);
    }
    EXPECT_THAT(elements(a), ElementsAre(1, 2, 3));
}

TEST(VectorOperation, ResultCountIsTheLeftOperandsCount) {
    // The counts differ on purpose of the check: the left operand's 3 decides, so the 7 has no
    // partner and the product sums to 4 + 10 + 18 = 32.
    Vector<double> a = {1, 2, 3}, b = {4, 5, 6, 7};
    EXPECT_EQ((a + b).resultCount, 3);
    EXPECT_EQ((a % b).sum(), 32);
    Vector<double> sum = a + b;  // converting evaluates
    EXPECT_THAT(elements(sum), ElementsAre(5, 7, 9));
}

TEST(VectorOperation, ScalingEvaluatesTheOperandAtOnce) {
    Vector<float> a = {1, 2, 3}, b = {1, 1, 1};
    // Gives 2 * (1 + 1) = 4 first; a first element of 202 would mean that the later write to a had
    // reached the result.
    UnaryVectorOperation<float> doubled = (a + b) % 2.0f;
    a[0] = 100;  // the addition has already been carried out
    Vector<float> r = Vector<float>::zeros(3);
    r <<= doubled;
    EXPECT_THAT(elements(r), ElementsAre(4, 6, 8));
}

TEST(VectorOperation, AnOperandWrittenLaterKeepsItsOldValues) {
    Vector<float> a = {1, 2}, b = {3, 4};
    auto sum = a + b;
    a[0] = 50;
    b.scale(10);
    Vector<float> r = Vector<float>::zeros(2);
    r <<= sum;
    EXPECT_THAT(elements(r), ElementsAre(4, 6));
}

TEST(VectorOperation, EvaluationCopiesASharedResultFirst) {
    Vector<float> a = {1, 2}, b = {3, 4};
    Vector<float> r = Vector<float>::zeros(2);
    Vector<float> other = r;
    r <<= a + b;
    EXPECT_THAT(elements(other), ElementsAre(0, 0));
    EXPECT_THAT(elements(r), ElementsAre(4, 6));

    // Unshared: evaluated in place.
    const float* before = r.storage().buffer().data();
    // Drops the second reference to r's storage. While other still held it, the next <<= would
    // have to copy and the address would change.
    other = Vector<float>();
    r <<= a - b;
    EXPECT_EQ(r.storage().buffer().data(), before);
    EXPECT_THAT(elements(r), ElementsAre(-2, -2));
}

TEST(VectorOperation, EvaluatingIntoAnOperandReadsItsOldValues) {
    Vector<double> a = {1, 2, 3}, b = {10, 20, 30};
    // The destination is also an operand here, and its storage is shared with the pending
    // operation; the second round squares the new values, 11 * 11 = 121.
    a <<= a + b;
    EXPECT_THAT(elements(a), ElementsAre(11, 22, 33));
    a <<= a % a;
    EXPECT_THAT(elements(a), ElementsAre(121, 484, 1089));
}

TEST(VectorOperation, BufferFunctionsGiveTheRightAccess) {
    Vector<float> a = {1, 2}, b = {3, 4};
    float dotted = withUnsafeBufferPointers(a, b[{0, 2}], [](std::span<const float> x, std::span<const float> y) {
        return x[0] * y[0] + x[1] * y[1];
    });
    EXPECT_EQ(dotted, 11);

    // Shares a's storage, so asking for write access to r has to separate the two before the
    // callback runs.
    Vector<float> r = a;
    unsafeBufferOperationWithOperands(a, b, r, [](std::span<const float> x, std::span<const float> y,
                                                  std::span<float> out) {
        out[0] = x[0] - y[0];
        out[1] = x[1] - y[1];
    });
    EXPECT_THAT(elements(r), ElementsAre(-2, -2));
    EXPECT_THAT(elements(a), ElementsAre(1, 2));  // r copied before it was written
}

}  // namespace
}  // namespace ZOLTMIR
