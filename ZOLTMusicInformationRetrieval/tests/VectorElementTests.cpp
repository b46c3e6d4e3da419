/*
 * Checks the routines that work on raw pointers, strides and counts, for float and double, along
 * with the LU factorisation and the threading of the loaded OpenBLAS. The caller supplies every
 * output buffer, and several buffers are longer than the count or prefilled with a marker, so that
 * a write too far shows. Argument orders that are easy to swap get inputs whose result changes
 * when they are swapped. Within a test, later steps often reuse the buffer as the earlier ones
 * left it, so their order matters.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/VectorElement.h"

#include <cblas.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/MatrixBLAS.h"

namespace ZOLTMIR {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::FloatNear;

template <class T>
class VectorElementTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(VectorElementTest, ElementTypes);

// DoubleNear matches doubles, so float results are widened first and one matcher serves both
// element types.
template <class T>
std::vector<double> widened(const std::vector<T>& v) {
    return {v.begin(), v.end()};
}

TYPED_TEST(VectorElementTest, SubtractionAndPowerTakeTheirSecondOperandFirst) {
    using T = TypeParam;
    using E = VectorElement<T>;
    std::vector<T> b = {1, 1}, a = {3, 5}, c(2);
    // The subtrahend comes first: c = a - b, here 3 - 1 = 2 and 5 - 1 = 4.
    E::vsub(b.data(), 1, a.data(), 1, c.data(), 1, 2);
    EXPECT_THAT(c, ElementsAre(2, 4));

    std::vector<T> exponents = {2, 3}, bases = {3, 2}, z(2);
    const int n = 2;
    // Exponents come before bases, and the count is passed by address. The result is 3^2 = 9, 2^3
    // = 8; with the operands swapped it would be 8, 9.
    E::vvpow(z.data(), exponents.data(), bases.data(), &n);
    EXPECT_THAT(widened(z), ElementsAre(DoubleNear(9, 1e-5), DoubleNear(8, 1e-5)));
}

TYPED_TEST(VectorElementTest, WindowsArePeriodicAndTheHalfFormWritesHalf) {
    using T = TypeParam;
    using E = VectorElement<T>;
    struct Case {
        void (*routine)(T*, vDSP_Length, int);
        vDSP_Length length;
        int flag;
        std::vector<double> expected;  // then the untouched sentinel
    };
    // The divisor is the length itself, not the length less one: a Hann window of 4 is 0.5 - 0.5 *
    // cos(2 * pi * i / 4). Flag 1 writes the first (length + 1) / 2 values: 4 of 8, and 2 of 3,
    // where index 1 gives 0.75.
    const Case cases[] = {
        {E::hann_window, 4, 0, {0, 0.5, 1, 0.5}},
        {E::hann_window, 8, 1, {0, 0.1464466, 0.5, 0.8535534, -7, -7, -7, -7}},
        {E::hamm_window, 4, 0, {0.08, 0.54, 1.0, 0.54}},
        {E::blkman_window, 4, 0, {0, 0.34, 1.0, 0.34}},
        {E::hann_window, 3, 1, {0, 0.75, -7}},
    };
    for (const auto& c : cases) {
        // No window here takes the value -7, so an element that still holds it was not written.
        std::vector<T> window(c.length, T(-7));
        c.routine(window.data(), c.length, c.flag);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(window[i], c.expected[i], 1e-6) << "length " << c.length << " at " << i;
    }
}

TYPED_TEST(VectorElementTest, MaxviReportsTheFirstMaximumAsAnElementOffset) {
    using T = TypeParam;
    // The maximum stands at offsets 1 and 2, and the first has to win.
    std::vector<T> a = {1, 7, 7, 2};
    T value = 0;
    vDSP_Length index = 99;
    VectorElement<T>::maxvi(a.data(), 1, &value, &index, 4);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(index, 1u);
    // With stride 2 the elements seen are 1 and 7 (at offset 2).
    VectorElement<T>::maxvi(a.data(), 2, &value, &index, 2);
    // The index counts array elements, not steps: the 7 is the second value seen, yet its index is
    // 2, so a[index] finds it whatever the stride.
    EXPECT_EQ(index, 2u);
}

TYPED_TEST(VectorElementTest, ReductionsAndFills) {
    using T = TypeParam;
    using E = VectorElement<T>;
    std::vector<T> x = {3, -7, 5, 5, 1, 2, -3, 4, 0.5};  // longer than one block of partial sums
    T r = 0;
    E::sve(x.data(), 1, &r, x.size());
    EXPECT_NEAR(r, 10.5, 1e-6);
    E::svesq(x.data(), 1, &r, x.size());
    EXPECT_NEAR(r, 138.25, 1e-5);
    E::meanv(x.data(), 1, &r, x.size());
    EXPECT_NEAR(r, 10.5 / 9, 1e-6);
    E::rmsqv(x.data(), 1, &r, x.size());
    EXPECT_NEAR(r, std::sqrt(138.25 / 9), 1e-6);
    // The magnitude routines drop the sign, so -7 is the largest at 7, while minv below compares
    // signed values and returns -7.
    E::maxmgv(x.data(), 1, &r, x.size());
    EXPECT_EQ(r, 7);
    E::minmgv(x.data(), 1, &r, x.size());
    EXPECT_EQ(r, 0.5);
    E::minv(x.data(), 1, &r, x.size());
    EXPECT_EQ(r, -7);
    // The count is the number of elements visited, not the array's length: 5 at stride 2 reach
    // offset 8, the last of the nine.
    E::sve(x.data(), 2, &r, 5);  // 3 + 5 + 1 - 3 + 0.5
    EXPECT_NEAR(r, 6.5, 1e-6);

    // The fifth element lies beyond the ramp's count of 4 and has to stay 9. Each step from here
    // on works on what the one before it left in c.
    std::vector<T> c(5, T(9));
    const T start = 1, step = 0.5;
    E::vramp(&start, &step, c.data(), 1, 4);
    EXPECT_THAT(c, ElementsAre(1, 1.5, 2, 2.5, 9));
    E::vrvrs(c.data(), 1, 3);
    EXPECT_THAT(c, ElementsAre(2, 1.5, 1, 2.5, 9));
    const T fill = 4;
    // Stride 2 applies to the output: offsets 0, 2 and 4 are filled, and 1.5 and 2.5 between them
    // stay.
    E::vfill(&fill, c.data(), 2, 3);
    EXPECT_THAT(c, ElementsAre(4, 1.5, 4, 2.5, 4));
    E::vclr(c.data(), 1, 2);
    EXPECT_THAT(c, ElementsAre(0, 0, 4, 2.5, 4));
    E::vabs(x.data(), 1, c.data(), 1, 3);
    EXPECT_THAT(c, ElementsAre(3, 7, 5, 2.5, 4));
}

TYPED_TEST(VectorElementTest, SortKeepsNaNsOutOfTheWay) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // NaN compares false with everything, which breaks the ordering a plain comparison sort relies
    // on. The numbers have to come out sorted in front, with both NaNs behind them.
    std::vector<T> c = {3, nan, -1, 2, nan, 0};
    VectorElement<T>::vsort(c.data(), c.size(), 1);
    EXPECT_THAT(std::vector<T>(c.begin(), c.begin() + 4), ElementsAre(-1, 0, 2, 3));
    EXPECT_TRUE(std::isnan(c[4]) && std::isnan(c[5]));
    // Order -1 sorts downwards. The count of 4 leaves out the NaNs now at the end.
    VectorElement<T>::vsort(c.data(), 4, -1);
    EXPECT_THAT(std::vector<T>(c.begin(), c.begin() + 4), ElementsAre(3, 2, 0, -1));
}

TYPED_TEST(VectorElementTest, MatrixKernels) {
    using T = TypeParam;
    using E = VectorElement<T>;
    std::vector<T> a = {1, 2, 3, 4, 5, 6};  // 2 x 3
    std::vector<T> b = {1, 0, 0, 1, 1, 1};  // 3 x 2
    std::vector<T> c(4);
    // The last three arguments are the result's rows, its columns and the shared inner size. The
    // first entry is 1*1 + 2*0 + 3*1 = 4.
    E::mmul(a.data(), 1, b.data(), 1, c.data(), 1, 2, 2, 3);
    EXPECT_THAT(c, ElementsAre(4, 5, 10, 11));
    std::vector<T> t(6);
    // The counts 3 and 2 describe the result's rows and columns, not the source's.
    E::mtrans(a.data(), 1, t.data(), 1, 3, 2);  // 3 x 2 = transpose of 2 x 3
    EXPECT_THAT(t, ElementsAre(1, 4, 2, 5, 3, 6));
    std::vector<T> block(4, T(0));
    // Starting at the second element, it takes 2 columns from each of 2 rows. The source rows are
    // 3 apart and the target rows 2 apart, which picks {2, 3} and {5, 6}.
    E::mmov(a.data() + 1, block.data(), 2, 2, 3, 2);  // two columns of two rows
    EXPECT_THAT(block, ElementsAre(2, 3, 5, 6));
    EXPECT_EQ(E::dot(3, a.data(), 1, b.data(), 2), T(1 + 0 + 3));
}

TYPED_TEST(VectorElementTest, SplitComplexRoutines) {
    using T = TypeParam;
    using E = VectorElement<T>;
    static_assert(SplitComplex<typename E::DSPSplitComplex>);
    std::vector<T> re = {3, 0}, im = {4, 1};
    // The split value holds pointers into re and im rather than copies, so both vectors must
    // outlive it and must not reallocate.
    auto split = E::makeSplitComplex(re.data(), im.data());
    EXPECT_EQ(split.realp, re.data());
    EXPECT_EQ(split.imagp, im.data());
    std::vector<T> out(2);
    E::zvabs(&split, 1, out.data(), 1, 2);
    EXPECT_THAT(out, ElementsAre(5, 1));
    E::zvmags(&split, 1, out.data(), 1, 2);
    EXPECT_THAT(out, ElementsAre(25, 1));
    E::zvphas(&split, 1, out.data(), 1, 2);
    EXPECT_NEAR(out[1], M_PI / 2, 1e-6);
    // (3 + 4i)(3 + 4i) = -7 + 24i; conj(3 + 4i)(3 + 4i) = 25.
    std::vector<T> pr(2), pi(2);
    auto product = E::makeSplitComplex(pr.data(), pi.data());
    // The count of 1 multiplies the first pair alone. The last argument chooses the plain product
    // with 1 and the conjugated one with -1.
    E::zvmul(&split, 1, &split, 1, &product, 1, 1, 1);
    EXPECT_EQ(pr[0], -7);
    EXPECT_EQ(pi[0], 24);
    E::zvmul(&split, 1, &split, 1, &product, 1, 1, -1);
    EXPECT_EQ(pr[0], 25);
    EXPECT_EQ(pi[0], 0);
}

TYPED_TEST(VectorElementTest, LuFactorisationReportsASingularMatrix) {
    using T = TypeParam;
    std::vector<T> a = {1, 2, 2, 4};
    const int n = 2;
    std::vector<int> pivots(2);
    // The rows are multiples of each other. With 2 as the first pivot, the second becomes 2 - 0.5
    // * 4 = 0, and the result is that pivot's position counted from 1, as in LAPACK.
    EXPECT_EQ(luFactor(a.data(), n, pivots.data()), 2);
}

TEST(VectorElement, BlasRunsOnTheCallersThreadWithNoThreadsOfItsOwn) {
    // The analysis calls BLAS from many threads at once; a threaded build would also
    // keep idle threads that spin beside every process.
    EXPECT_EQ(openblas_get_num_threads(), 1);
    // OpenBLAS answers 0 here for a sequential build. The thread count above does not settle it,
    // since a threaded build can also be set to one thread.
    EXPECT_EQ(openblas_get_parallel(), 0) << "the serial OpenBLAS build is loaded";
}

TYPED_TEST(VectorElementTest, ScalarFunctions) {
    using T = TypeParam;
    EXPECT_NEAR(VectorElement<T>::log(T(M_E)), 1, 1e-6);
    EXPECT_NEAR(VectorElement<T>::exp(T(1)), M_E, 1e-6);
}

}  // namespace
}  // namespace ZOLTMIR
