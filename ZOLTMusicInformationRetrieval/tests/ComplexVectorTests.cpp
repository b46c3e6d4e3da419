/*
 * Exercises split-complex vectors, whose real and imaginary parts live in two separate storages
 * that copies share until one of them writes. The tests go from construction and copy-on-write
 * through equality and text to conversions and arithmetic, and end with the adapter that hands
 * split records to vDSP-style routines. Many destinations are deliberately longer than their input
 * and prefilled, so that writes past the valid count show up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"

using namespace ZOLTMIR;

namespace {

using CF = ComplexVector<float>;
using VF = Vector<float>;

// Reads through the subscript into a std::vector, so a whole vector can be compared with a literal
// independently of the class's own operator==.
std::vector<ComplexValue<float>> elements(const CF& z) {
    std::vector<ComplexValue<float>> values;
    for (std::ptrdiff_t i = 0; i < z.count(); ++i) values.push_back(z[i]);
    return values;
}

// Compares the parts separately with an absolute tolerance, for results that go through rounding.
void expectNear(ComplexValue<float> actual, ComplexValue<float> expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.real, expected.real, tolerance);
    EXPECT_NEAR(actual.imag, expected.imag, tolerance);
}

TEST(ComplexVector, ConstructionFromValuesPairsAndCollections) {
    // A single real number fills both parts, giving 2 + 2i and not 2 + 0i; a ComplexValue sets
    // them separately.
    const CF twos(3, 2.0f);
    EXPECT_EQ(twos.count(), 3);
    for (auto value : elements(twos)) EXPECT_EQ(value, (ComplexValue<float>{2, 2}));
    EXPECT_EQ(elements(CF(2, ComplexValue<float>{1, -1})), (std::vector<ComplexValue<float>>{{1, -1}, {1, -1}}));
    EXPECT_EQ(CF(0, 0.0f).description(), "[]");

    const std::vector<ComplexValue<float>> pairs{{1, 2}, {3, 4}, {5, 6}};
    EXPECT_EQ(elements(CF::filledBy(pairs)), pairs);
    EXPECT_EQ(CF::filledBy(std::vector<ComplexValue<float>>{}).count(), 0);
    EXPECT_EQ(elements(CF{{1, 2}, {3, 4}}), (std::vector<ComplexValue<float>>{{1, 2}, {3, 4}}));

    // init(real:imag:) copies; the adopting form shares.
    VF re{1, 2}, im{3, 4};
    CF copied(re, im);
    // Written after the copy but before the adoption: copied must still read 1, while adopted
    // takes the storage as it now stands.
    re[0] = 9;
    EXPECT_EQ(copied[0], (ComplexValue<float>{1, 3}));
    CF adopted(re.storageObject(), im.storageObject());
    // Equal addresses prove that adoption shares the storage; equal values alone could also come
    // from a copy.
    EXPECT_EQ(adopted.realStorage().buffer().data(), re.storage().buffer().data());
}

TEST(ComplexVector, WritesCopyOnlyWhenShared) {
    const CF a{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    // A plain function pointer suffices because none of the lambdas captures anything.
    struct Case {
        const char* name;
        void (*write)(CF&);
    };
    // One row per way of writing. Each must really change the first elements, since b is later
    // required to differ from a: multiplying by 2 + 2i turns 1 + 2i into -2 + 6i, for example. A
    // new mutating method needs its own row here.
    const Case cases[] = {
        {"element", [](CF& b) { b.setElement(0, {9, 9}); }},
        {"modify element", [](CF& b) { b.modifyElement(0, [](ComplexValue<float>& v) { v.real = 9; }); }},
        {"range", [](CF& b) { b.replaceSubrange(0, 1, CF{{9, 9}}); }},
        {"buffers", [](CF& b) { b.withUnsafeMutableBufferPointer([](std::span<float> re, std::span<float>) { re[0] = 9; }); }},
        {"real buffer", [](CF& b) { b.withUnsafeMutableBufferPointerToReal([](std::span<float> re) { re[0] = 9; }); }},
        {"split record", [](CF& b) { b.withMutableDSPSplitComplex([](const DSPSplitComplex* s, std::ptrdiff_t) { s->realp[0] = 9; }); }},
        {"mutable record", [](CF& b) { b.mutableSplitComplex().realp[0] = 9; }},
        {"scale", [](CF& b) { b.scale(9); }},
        {"clear", [](CF& b) { b.clear(); }},
        {"multiply", [](CF& b) { b.multiply(CF(4, 2.0f)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CF b = a;
        // Before any write a copy reads a's storages.
        EXPECT_EQ(b.splitComplex().realp, a.splitComplex().realp);
        c.write(b);
        // The write must have moved b to storage of its own; a keeping its first element shows
        // that the separation came before the write, not after it.
        EXPECT_NE(b.splitComplex().realp, a.splitComplex().realp);
        EXPECT_EQ(a[0], (ComplexValue<float>{1, 2}));
        EXPECT_NE(b, a);
    }

    // An unshared vector is written in place.
    CF alone{{1, 2}};
    // Taken before the write: with no other owner, a changed address would mean a needless copy.
    const float* before = alone.splitComplex().realp;
    alone.setElement(0, {5, 5});
    EXPECT_EQ(alone.splitComplex().realp, before);
}

TEST(ComplexVector, RangeReadIsAnIndependentCopy) {
    CF a{{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    // The range is half open, so 1 to 3 takes elements 1 and 2.
    CF part = a.subrange(1, 3);
    EXPECT_EQ(elements(part), (std::vector<ComplexValue<float>>{{2, 2}, {3, 3}}));
    // Writes go both ways: a[1] is where part[0] came from, and part[1] came from a[2]. Neither
    // may show in the other vector.
    a.setElement(1, {0, 0});
    part.setElement(1, {9, 9});
    EXPECT_EQ(part[0], (ComplexValue<float>{2, 2}));
    EXPECT_EQ(a[2], (ComplexValue<float>{3, 3}));
}

TEST(ComplexVector, EqualityFollowsFloatingPointEquality) {
    EXPECT_NE((CF{{1, 2}}), (CF{{1, 3}}));
    EXPECT_NE((CF{{1, 2}}), (CF{{1, 2}, {1, 2}}));
    const CF withNaN{{std::numeric_limits<float>::quiet_NaN(), 0}};
    // Comparing a vector with itself rules out a shortcut that takes shared storage to mean
    // equality, because NaN differs from itself.
    EXPECT_NE(withNaN, withNaN);
    EXPECT_EQ((CF{{0.0f, 1}}), (CF{{-0.0f, 1}}));
}

// The limit counts elements. An ellipsis marks the ones left out, except at limit 0, which gives
// plain brackets. The joining sign is always a plus, so a negative imaginary part reads "+ -4.0i".
TEST(ComplexVector, TextForm) {
    const CF z{{1, 2}, {3, -4}};
    struct Case {
        std::ptrdiff_t limit;
        const char* text;
    };
    for (const auto& c : {Case{25, "[1.0 + 2.0i, 3.0 + -4.0i]"}, Case{1, "[1.0 + 2.0i\u2026]"}, Case{0, "[]"}}) {
        EXPECT_EQ(z.vectorString(c.limit), c.text);
    }
    // description() stops after 25 elements: 30 end in an ellipsis, while exactly 25 do not.
    const std::string thirty = CF(30, 1.0f).description();
    EXPECT_TRUE(thirty.ends_with("1.0i\u2026]")) << thirty;
    const std::string twentyFive = CF(25, 1.0f).description();
    EXPECT_TRUE(twentyFive.ends_with("1.0i]")) << twentyFive;
    // Each printed element contains the letter i once, so counting it counts the elements.
    EXPECT_EQ(std::count(thirty.begin(), thirty.end(), 'i'), 25);
}

TEST(ComplexVectorConversions, MagnitudesPhasesAndParts) {
    const CF z{{3, 4}, {0, 1}, {-1, 0}};
    // phases has one slot more than z has elements, and the 42 placed there reveals a write past
    // the complex count.
    VF squares = VF::zeros(3), magnitudes = VF::zeros(3), phases = VF::zeros(4);
    phases[3] = 42;
    z.copySquareMagnitudes(squares);
    z.copyAbsoluteValues(magnitudes);
    z.copyPhaseValues(phases);
    EXPECT_EQ(squares, (VF{25, 1, 1}));
    EXPECT_EQ(magnitudes, (VF{5, 1, 1}));
    // 0 + 1i points straight up, a phase of pi/2, and -1 + 0i gives pi, not -pi.
    EXPECT_FLOAT_EQ(phases[1], std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(phases[2], std::numbers::pi_v<float>);
    EXPECT_EQ(phases[3], 42);  // past the complex count: untouched
    EXPECT_EQ(z.absoluteValues(), (VF{5, 1, 1}));
    EXPECT_EQ(z.phaseInRadians(), VF(phases[IndexRange(0, 3)]));
    EXPECT_EQ(z.magnitudeSquared(), (VF{25, 1, 1}));
    EXPECT_EQ(z.realVector(), (VF{3, 0, -1}));
    EXPECT_EQ(z.imagVector(), (VF{4, 1, 0}));

    // copyRealValues(into:) writes the destination's own count.
    VF two = VF::zeros(2);
    // The shorter destination sets the limit: two of the three real parts are copied.
    z.copyRealValues(two);
    EXPECT_EQ(two, (VF{3, 0}));

    CF w(4, 0.0f);
    // The slice holds 2, 3, 4, so the real part of w[3] keeps its 0. The next call supplies only
    // two imaginary parts, which leaves those of w[2] and w[3] at 0.
    w.copyRealValues(VF{1, 2, 3, 4, 5, 6}[IndexRange(1, 4)]);
    w.copyImagValues(VF{7, 8});
    EXPECT_EQ(elements(w), (std::vector<ComplexValue<float>>{{2, 7}, {3, 8}, {4, 0}, {0, 0}}));
}

TEST(ComplexVectorConversions, PackingAndUnpacking) {
    // Prefilled with -1 to show which elements packing leaves alone.
    CF z(3, ComplexValue<float>{-1, -1});
    // Consecutive reals become one element's real and imaginary part: (1, 2), (3, 4). The fifth
    // has no partner and is dropped, so the third element stays as it was.
    z.packRealValues(VF{1, 2, 3, 4, 5});
    EXPECT_EQ(elements(z), (std::vector<ComplexValue<float>>{{1, 2}, {3, 4}, {-1, -1}}));

    const CF packed = CF::packingRealVector(VF{1, 2, 3, 4});
    EXPECT_EQ(elements(packed), (std::vector<ComplexValue<float>>{{1, 2}, {3, 4}}));
    VF unpacked = VF::zeros(5);
    // Two complex elements unpack to four reals; the 7 in the fifth slot must survive.
    unpacked[4] = 7;
    copyComplexValues(unpacked, packed);
    EXPECT_EQ(unpacked, (VF{1, 2, 3, 4, 7}));

    const auto doubles = ComplexVector<double>::packingRealVector(Vector<double>{1, 2, 3, 4});
    Vector<double> back = Vector<double>::zeros(4);
    copyComplexValues(back, doubles);
    EXPECT_EQ(back, (Vector<double>{1, 2, 3, 4}));
}

TEST(ComplexVectorConversions, FromMagnitudeAndPhase) {
    // Polar to rectangular: magnitude 2 at pi/2 gives 0 + 2i. The float cosine of pi/2 isn't
    // exactly 0, hence the tolerance.
    const CF z = CF::withMagnitude(VF{2, 1}, VF{std::numbers::pi_v<float> / 2, 0});
    expectNear(z[0], {0, 2});
    expectNear(z[1], {1, 0});
}

TEST(ComplexVectorArithmetic, InPlaceAndReturningForms) {
    const CF a{{1, 2}};
    const CF b{{3, 4}};
    struct Case {
        const char* name;
        CF (*compute)(const CF&, const CF&);
        ComplexValue<float> expected;
    };
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i. The conjugate forms conjugate the
    // receiver, not the operand: (1 - 2i)(3 + 4i) = 11 - 2i, where the other way round would give
    // 11 + 2i. Division undoes the first product.
    const Case cases[] = {
        {"multiply", [](const CF& x, const CF& y) { CF r = x; r.multiply(y); return r; }, {-5, 10}},
        {"multiplied", [](const CF& x, const CF& y) { return x.multiplied(y); }, {-5, 10}},
        {"multiplyConjugate", [](const CF& x, const CF& y) { CF r = x; r.multiplyConjugate(y); return r; }, {11, -2}},
        {"conjugateMultiplied", [](const CF& x, const CF& y) { return x.conjugateMultiplied(y); }, {11, -2}},
        {"divide", [](const CF&, const CF& y) { CF r{{-5, 10}}; r.divide(y); return r; }, {1, 2}},
        {"divided", [](const CF&, const CF& y) { return CF{{-5, 10}}.divided(y); }, {1, 2}},
        {"add", [](const CF& x, const CF& y) { CF r = x; r.add(y); return r; }, {4, 6}},
        {"subtract", [](const CF& x, const CF& y) { CF r = x; r.subtract(y); return r; }, {-2, -2}},
        {"scaled", [](const CF& x, const CF&) { return x.scaled(2); }, {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.compute(a, b)[0], c.expected);
    }
    // The in-place rows worked on copies that began by sharing a's storage, so this also checks
    // that none wrote through to it.
    EXPECT_EQ(a[0], (ComplexValue<float>{1, 2}));

    // Receiver as operand: computed from the values before the call.
    CF self{{1, 2}};
    // (1 + 2i) squared is -3 + 4i. Storing the new real part before computing the imaginary one
    // from it would spoil the result.
    self.multiply(self);
    expectNear(self[0], {-3, 4});
}

TEST(ComplexVectorArithmetic, ClearingRanges) {
    // zeroed lists the indices expected to be cleared, held as floats; such small whole numbers
    // convert exactly, so find can match them.
    struct Case {
        IndexRange range;
        std::vector<float> zeroed;
    };
    // closedRange includes its upper bound, from runs to the last element, upTo stops before its
    // bound, and a range with equal bounds clears nothing.
    const Case cases[] = {
        {IndexRange::closedRange(2, 3), {2, 3}},
        {IndexRange::from(3), {3, 4}},
        {IndexRange::upTo(2), {0, 1}},
        {IndexRange(1, 1), {}},
    };
    for (const auto& c : cases) {
        CF z(5, 1.0f);
        z.clear(c.range);
        for (std::ptrdiff_t i = 0; i < 5; ++i) {
            const bool zeroed = std::find(c.zeroed.begin(), c.zeroed.end(), float(i)) != c.zeroed.end();
            EXPECT_EQ(z[i], zeroed ? (ComplexValue<float>{0, 0}) : (ComplexValue<float>{1, 1})) << i;
        }
    }
}

TEST(ComplexVectorArithmetic, FreeFunctionsOnThreeVectors) {
    CF c(4, 0.0f);
    // Without an explicit count the shortest vector decides: with 4, 3 and 4 elements three
    // products are written and c[3] stays 0.
    zvmul(CF(4, ComplexValue<float>{1, 2}), CF(3, ComplexValue<float>{3, 4}), c);
    EXPECT_EQ(elements(c), (std::vector<ComplexValue<float>>{{-5, 10}, {-5, 10}, {-5, 10}, {0, 0}}));
    // The count limits the call to c[0], and the final true conjugates the first factor, giving 11
    // - 2i again.
    zvmul(CF{{1, 2}}, CF{{3, 4}}, c, 1, true);
    expectNear(c[0], {11, -2});

    // The first argument is the divisor: (4 + 2i) / (2 + 0i) = 2 + 1i. Swapping the two would give
    // 0.4 - 0.2i.
    zvdiv(CF{{2, 0}}, CF{{4, 2}}, c);
    expectNear(c[0], {2, 1});
    ComplexVector<double> cd(1, 0.0);
    zvdiv(ComplexVector<double>{{2, 0}}, ComplexVector<double>{{4, 2}}, cd);
    EXPECT_EQ(cd[0], (ComplexValue<double>{2, 1}));
    zvmul(ComplexVector<double>{{1, 2}}, ComplexVector<double>{{3, 4}}, cd);
    EXPECT_EQ(cd[0], (ComplexValue<double>{-5, 10}));

    // Only the first pair is added; c[1] still holds the product from the first zvmul of this
    // test.
    zvadd(CF{{1, 2}, {1, 1}}, CF{{3, 4}, {1, 1}}, c, 1);
    expectNear(c[0], {4, 6});
    expectNear(c[1], {-5, 10});  // beyond the count: untouched
    // The second argument is subtracted from the first, the opposite order to zvdiv, where the
    // first divides the second.
    zvsub(CF{{1, 2}}, CF{{3, 4}}, c);
    expectNear(c[0], {-2, -2});

    // The output is made exclusive first: a copy sharing its storage keeps its values.
    CF shared(1, 7.0f);
    const CF copy = shared;
    zvadd(CF{{1, 1}}, CF{{1, 1}}, shared);
    EXPECT_EQ(copy[0], (ComplexValue<float>{7, 7}));
}

// A record type of our own goes to the routine through one-element copies.
struct OtherRecord {
    using Element = float;
    // The pointers are not const, so a routine given a const record can still write the samples
    // they point to, as the lambda below does.
    float* realp;
    float* imagp;
};

TEST(ComplexVectorArithmetic, OperateAdapterPassesRecordsAndTheExtraArgument) {
    float ar[2] = {1, 2}, ai[2] = {0, 0}, br[2] = {3, 4}, bi[2] = {0, 0}, cr[2] = {}, ci[2] = {};
    // The trailing 2 is the element count; strides are not passed here but supplied by operate.
    // cr[1] = 2 + 4 = 6 shows that the second element was reached.
    operate(&vDSP_zvadd, DSPSplitComplex{ar, ai}, DSPSplitComplex{br, bi}, DSPSplitComplex{cr, ci}, 2);
    EXPECT_EQ(cr[1], 6);
    int seenFlag = 0;
    // A static can be used in the lambda without a capture, which keeps the lambda convertible to
    // a plain function pointer.
    static int* flagSink = nullptr;
    // Assigned separately because a static's initializer runs only once, whereas seenFlag is a new
    // variable on each run of the test.
    flagSink = &seenFlag;
    operate(
        [](const OtherRecord* a, vDSP_Stride, const OtherRecord*, vDSP_Stride, const OtherRecord* c, vDSP_Stride,
           vDSP_Length n, int flag) {
            *flagSink = flag;
            for (vDSP_Length i = 0; i < n; ++i) c->realp[i] = a->realp[i] * 10;
        },
        OtherRecord{ar, ai}, OtherRecord{br, bi}, OtherRecord{cr, ci}, 2, -1);
    // The argument after the count must arrive unchanged as the routine's last parameter; 10 and
    // 20 then replace the sums 4 and 6 left by the first call.
    EXPECT_EQ(seenFlag, -1);
    EXPECT_EQ(cr[0], 10);
    EXPECT_EQ(cr[1], 20);
}

}  // namespace
