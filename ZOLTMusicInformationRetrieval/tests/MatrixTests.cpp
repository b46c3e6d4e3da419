#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

using namespace ZOLTMIR;

namespace {

using MF = Matrix<float>;
using VF = Vector<float>;

std::vector<float> elements(const MF& m) {
    const auto buffer = m.storage().buffer();
    return {buffer.begin(), buffer.end()};
}

TEST(Matrix, ConstructionShapesAndElements) {
    const MF z = MF::zeros(2, 3);
    EXPECT_EQ(z.countOfElements(), 6);
    EXPECT_EQ(elements(z), std::vector<float>(6, 0));
    EXPECT_EQ(elements(MF::ones(2, 3)), std::vector<float>(6, 1));

    const MF m{VF{1, 2, 3}, VF{4, 5, 6}};
    EXPECT_EQ(m.rows(), 2);
    EXPECT_EQ(m.columns(), 3);
    EXPECT_EQ(m(1, 0), 4);
    EXPECT_EQ(m[0].count(), 3);
    EXPECT_EQ(VF(m[0]), (VF{1, 2, 3}));
    EXPECT_EQ(VF(m[1]), (VF{4, 5, 6}));
    EXPECT_EQ(m.flattened(), (VF{1, 2, 3, 4, 5, 6}));

    const MF empty{};
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.columns(), 0);
    const MF fromNoRows = MF::withRows(std::vector<VF>{});
    EXPECT_EQ(fromNoRows.size(), (MatrixSize{0, 0}));
    const MF fromRows = MF::withRows(std::vector<VF>{VF{1, 2}, VF{3, 4}, VF{5, 6}});
    EXPECT_EQ(fromRows.size(), (MatrixSize{3, 2}));
    EXPECT_EQ(elements(fromRows), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    const MF column(VF{1, 2, 3});
    EXPECT_EQ(column.size(), (MatrixSize{3, 1}));

    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> calls;
    const MF set(2, 2, [&](std::ptrdiff_t i, std::ptrdiff_t j) {
        calls.emplace_back(i, j);
        return float(10 * i + j);
    });
    EXPECT_EQ(elements(set), (std::vector<float>{0, 1, 10, 11}));
    EXPECT_EQ(calls, (std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

    const float bytes[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(elements(MF(bytes, 3, 2)), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(Matrix, CopiesSharesAndWrites) {
    MF a{VF{1, 2}, VF{3, 4}};
    MF b = a;
    const VectorSlice<float> rowBefore = b[0];
    b(0, 1) = 9;
    EXPECT_EQ(a(0, 1), 2);
    EXPECT_EQ(rowBefore[1], 2);

    const MF independent = MF::copying(a);
    EXPECT_NE(independent.storage().buffer().data(), a.storage().buffer().data());

    // An unshared matrix is written in place.
    MF alone = MF::zeros(2, 2);
    const float* before = alone.storage().buffer().data();
    alone(1, 1) = 5;
    alone.modifyElement(1, 1, [](float& v) { v *= 2; });
    EXPECT_EQ(alone(1, 1), 10);
    EXPECT_EQ(alone.storage().buffer().data(), before);

    // The adopting constructor from a Vector shares until either side writes.
    VF v{1, 2, 3, 4};
    MF adopted(v, 2, 2);
    EXPECT_EQ(adopted.storage().buffer().data(), v.storage().buffer().data());
    adopted(0, 0) = 7;
    EXPECT_EQ(v[0], 1);
    v[1] = 8;
    EXPECT_EQ(adopted(0, 1), 2);
    // The copying form serves slices.
    const MF fromSlice(v[IndexRange(1, 3)], 1, 2);
    EXPECT_EQ(elements(fromSlice), (std::vector<float>{8, 3}));
}

TEST(Matrix, RowEditing) {
    MF target = MF::zeros(2, 2);
    target.copyRow(1, MF{VF{1, 2}, VF{3, 4}}, 0);
    EXPECT_EQ(elements(target), (std::vector<float>{3, 4, 0, 0}));

    target.replaceRow(1, VF{5, 6, 7});
    EXPECT_EQ(elements(target), (std::vector<float>{3, 4, 5, 6}));
    target.setRow(0, VF{8, 9}[IndexRange(0, 2)]);
    EXPECT_EQ(elements(target), (std::vector<float>{8, 9, 5, 6}));

    MF rows = MF::ones(3, 3);
    rows.replaceRows([](VF& row, std::ptrdiff_t i) {
        EXPECT_EQ(row, VF::zeros(3));  // every call starts from zeros
        row[0] = float(i);
        row[1] = 42;
    });
    EXPECT_EQ(elements(rows), (std::vector<float>{0, 42, 0, 1, 42, 0, 2, 42, 0}));

    MF doubled{VF{1, 2}, VF{3, 4}};
    doubled.modifyRows([](VF& row, std::ptrdiff_t) {
        for (std::ptrdiff_t j = 0; j < row.count(); ++j) row[j] = row[j] * 2;
    });
    EXPECT_EQ(elements(doubled), (std::vector<float>{2, 4, 6, 8}));

    std::vector<float> firsts;
    doubled.forEachRow([&](const VectorSlice<float>& row, std::ptrdiff_t) { firsts.push_back(row[0]); });
    EXPECT_EQ(firsts, (std::vector<float>{2, 6}));
}

TEST(Matrix, BulkReplacement) {
    MF m = MF::zeros(2, 2);
    m <<= VF{1, 2, 3, 4, 5};
    EXPECT_EQ(elements(m), (std::vector<float>{1, 2, 3, 4}));
    m <<= MF{VF{5, 6, 7, 8}};  // the source's shape plays no part
    EXPECT_EQ(elements(m), (std::vector<float>{5, 6, 7, 8}));
    m.replaceElementsWithFlattened(VF{0, 1, 2, 3}[IndexRange(0, 4)]);
    EXPECT_EQ(elements(m), (std::vector<float>{0, 1, 2, 3}));

    VF v = VF::zeros(5);
    replaceSubrange(v, IndexRange(1, 4), MF{VF{7, 8}, VF{9, 10}});
    EXPECT_EQ(v, (VF{0, 7, 8, 9, 0}));
}

TEST(Matrix, TextAndEquality) {
    struct Case {
        MF matrix;
        const char* text;
    };
    const Case cases[] = {
        {MF{VF{1, 2}, VF{3, 4}}, "[1.0, 2.0; 3.0, 4.0]"},
        {MF(0, 0, 0.0f), "[]"},
        {MF(2, 0, 0.0f), "[; ]"},
        {MF{VF{0.5f, -2}}, "[0.5, -2.0]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.matrix.description(), c.text);

    EXPECT_EQ(MF::zeros(2, 3), MF::zeros(3, 2));
    EXPECT_NE((MF{VF{1, 2}}), (MF{VF{1, 3}}));
    const MF withNaN{VF{std::numeric_limits<float>::quiet_NaN()}};
    EXPECT_NE(withNaN, withNaN);
}

TEST(Matrix, BufferFunctionsReadOperandsAsTheyWere) {
    MF a{VF{1, 2}, VF{3, 4}};
    const MF keep = a;
    unsafeBinaryBufferOperation(a, a, a, [](std::span<const float> x, std::span<const float> y, std::span<float> r) {
        for (std::size_t n = 0; n < r.size(); ++n) {
            r[n] = 0;  // overwrite first: the operands must be untouched by this
            r[n] = x[n] + y[n];
        }
    });
    EXPECT_EQ(elements(a), (std::vector<float>{2, 4, 6, 8}));
    EXPECT_EQ(elements(keep), (std::vector<float>{1, 2, 3, 4}));
}

// ---- Arithmetic and lazy operations.

class MatrixArithmetic : public ::testing::Test {
protected:
    const MF a{VF{1, 2}, VF{3, 4}};
    const MF b{VF{10, 20}, VF{30, 40}};
};

TEST_F(MatrixArithmetic, ImmediateOperators) {
    struct Case {
        const char* name;
        MF result;
        std::vector<float> expected;
    };
    MF minusOne = a;
    minusOne -= 1.0f;
    MF plusInPlace = a;
    plusInPlace += b;
    MF timesInPlace = a;
    timesInPlace %= b;
    MF scaledInPlace = a;
    scaledInPlace %= 3.0f;
    const Case cases[] = {
        {"a + b", a + b, {11, 22, 33, 44}},
        {"a % b", a % b, {10, 40, 90, 160}},
        {"a % 2", a % 2.0f, {2, 4, 6, 8}},
        {"-a", -a, {-1, -2, -3, -4}},
        {"a -= 1", minusOne, {0, 1, 2, 3}},
        {"a += b", plusInPlace, {11, 22, 33, 44}},
        {"a %= b", timesInPlace, {10, 40, 90, 160}},
        {"a %= 3", scaledInPlace, {3, 6, 9, 12}},
    };
    for (const auto& c : cases) EXPECT_EQ(elements(c.result), c.expected) << c.name;
    EXPECT_EQ(elements(a), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(MatrixArithmetic, DeferredOperatorsEvaluateIntoTheCallersMatrix) {
    MF r = MF::zeros(2, 2);
    r <<= a - b;
    EXPECT_EQ(elements(r), (std::vector<float>{-9, -18, -27, -36}));
    r <<= a * b;
    EXPECT_EQ(elements(r), (std::vector<float>{70, 100, 150, 220}));
    r <<= a % b;
    EXPECT_EQ(elements(r), (std::vector<float>{10, 40, 90, 160}));

    const MF wide = MF::ones(2, 3), tall = MF::ones(3, 4);
    EXPECT_EQ((wide * tall).resultSize, (MatrixSize{2, 4}));
    EXPECT_EQ((wide + tall).resultSize, (MatrixSize{2, 3}));

    const MF t(MF{VF{1, 2, 3}, VF{4, 5, 6}}.T());
    EXPECT_EQ(t.size(), (MatrixSize{3, 2}));
    EXPECT_EQ(elements(t), (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

TEST_F(MatrixArithmetic, ChainsEvaluateInnerOperationsWhenBuilt) {
    MF x = a;
    MF c = MF::ones(2, 2);
    const auto chain = x * b + c;  // the product is computed here
    x(0, 0) = 100;
    c(0, 0) = 100;
    MF r = MF::zeros(2, 2);
    r <<= chain;
    EXPECT_EQ(elements(r), (std::vector<float>{71, 101, 151, 221}));

    // Operations on both sides, transposes, negation and tiling of operations.
    r <<= (a + b) - (b + a);
    EXPECT_EQ(elements(r), std::vector<float>(4, 0));
    EXPECT_EQ(elements(MF((a * b).T())), (std::vector<float>{70, 150, 100, 220}));
    EXPECT_EQ(elements(MF(-(a + b))), (std::vector<float>{-11, -22, -33, -44}));
    EXPECT_EQ(MF((a + b).repeated(1, 1)), MF(a + b));
    EXPECT_EQ(MF((a + b).repeated(1, 2)).size(), (MatrixSize{2, 4}));
}

TEST_F(MatrixArithmetic, CompoundAssignmentWithOperationsReadsOldValues) {
    MF m = a;
    m += m * b;
    EXPECT_EQ(elements(m), (std::vector<float>{71, 102, 153, 224}));
    MF n = a;
    n -= n * b;
    EXPECT_EQ(elements(n), (std::vector<float>{-69, -98, -147, -216}));

    // Evaluating into an operand reads its values as they were.
    MF self = a;
    self <<= self + self;
    EXPECT_EQ(elements(self), (std::vector<float>{2, 4, 6, 8}));
    MF product = a;
    product <<= product * b;
    EXPECT_EQ(elements(product), (std::vector<float>{70, 100, 150, 220}));
}

TEST_F(MatrixArithmetic, TransposeAndTiling) {
    MF row{VF{1, 2, 3}};
    const MF copy = row;
    row.transpose();
    EXPECT_EQ(row.size(), (MatrixSize{3, 1}));
    EXPECT_EQ(elements(row), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(copy.size(), (MatrixSize{1, 3}));

    const MF rect{VF{1, 2, 3}, VF{4, 5, 6}};
    const MF t = rect.transposed();
    EXPECT_EQ(elements(t), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(elements(rect), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    const MF tiled = MF{VF{1, 2}}.repeated(2, 3);
    EXPECT_EQ(tiled.size(), (MatrixSize{2, 6}));
    EXPECT_EQ(elements(tiled), (std::vector<float>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
    const MF blocks = a.repeated(2, 1);
    EXPECT_EQ(elements(blocks), (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(a.repeated(0, 5).size(), (MatrixSize{0, 10}));
}

TEST_F(MatrixArithmetic, ElementWiseFunctions) {
    const MF values{VF{1.0f, float(std::exp(1.0))}};
    const MF logs = log(values);
    EXPECT_NEAR(logs(0, 0), 0, 1e-6);
    EXPECT_NEAR(logs(0, 1), 1, 1e-6);
    EXPECT_EQ(values(0, 0), 1);

    MF zeros = MF::zeros(2, 2);
    const MF shared = zeros;
    zeros.exp();
    EXPECT_EQ(elements(zeros), std::vector<float>(4, 1));
    EXPECT_EQ(elements(shared), std::vector<float>(4, 0));
    EXPECT_NEAR(exp(MF{VF{1}})(0, 0), std::exp(1.0f), 1e-6);
    EXPECT_NEAR(sin(MF{VF{0.5f}})(0, 0), std::sin(0.5f), 1e-6);
    EXPECT_NEAR(cos(MF{VF{0.5f}})(0, 0), std::cos(0.5f), 1e-6);
    MF logInPlace{VF{1, 1}};
    logInPlace.log();
    EXPECT_EQ(elements(logInPlace), (std::vector<float>{0, 0}));
}

// ---- Linear algebra, reductions, products.

TEST(MatrixLinearAlgebra, Determinants) {
    struct Case {
        Matrix<double> m;
        double expected;
    };
    using VD = Vector<double>;
    const Case cases[] = {
        {Matrix<double>{VD{2, 0}, VD{0, 3}}, 6},
        {Matrix<double>{VD{0, 1}, VD{1, 0}}, -1},
        {Matrix<double>{VD{1, 2}, VD{2, 4}}, 0},
        {Matrix<double>{VD{4}}, 4},
        {Matrix<double>(0, 0, 0.0), 1},
        {Matrix<double>{VD{1, 2, 3}, VD{0, 1, 4}, VD{5, 6, 0}}, 1},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.m.determinant(), c.expected, 1e-12) << c.m.description();

    // Accumulated in double precision: no overflow for a single-precision matrix.
    MF diagonal = MF::zeros(4, 4);
    diagonal(0, 0) = 1e20f;
    diagonal(1, 1) = 1e20f;
    diagonal(2, 2) = 1e-20f;
    diagonal(3, 3) = 1e-20f;
    EXPECT_NEAR(diagonal.determinant(), 1.0f, 1e-5f);
}

TEST(MatrixLinearAlgebra, InverseOfARegularMatrix) {
    const MF m{VF{4, 7}, VF{2, 6}};
    const auto inverse = m.inverse();
    ASSERT_TRUE(inverse);
    const std::vector<float> expected{0.6f, -0.7f, -0.2f, 0.4f};
    for (std::size_t n = 0; n < 4; ++n) EXPECT_NEAR(elements(*inverse)[n], expected[n], 1e-6f);
    EXPECT_EQ(elements(m), (std::vector<float>{4, 7, 2, 6}));  // unchanged
    EXPECT_EQ(Matrix<double>(0, 0, 0.0).inverse()->size(), (MatrixSize{0, 0}));

    // A non-symmetric 3 x 3 in double precision: M M^-1 = I.
    const Matrix<double> d{Vector<double>{1, 2, 3}, Vector<double>{0, 1, 4}, Vector<double>{5, 6, 0}};
    const Matrix<double> identity = d.multiplied(*d.inverse());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(identity(i, j), i == j ? 1.0 : 0.0, 1e-12);
}

// Singular matrices have no inverse and no solution, rather than numbers that mean nothing.
TEST(MatrixLinearAlgebra, SingularMatricesAreReported) {
    const std::vector<MF> singular = {
        MF{VF{1, 2}, VF{2, 4}},                       // exactly zero pivot
        // Singular, but rounding leaves a tiny non-zero pivot: LAPACK alone would answer.
        MF{VF{0.1f, 0.2f, 0.3f}, VF{0.4f, 0.5f, 0.6f}, VF{0.7f, 0.8f, 0.9f}},
        MF{VF{2, 3, 5}, VF{7, 11, 13}, VF{9, 14, 18}},
        MF::zeros(3, 3),
        MF{VF{1, 1}, VF{1, 1.0f + 1e-9f}},            // equal rows in single precision
    };
    for (const MF& m : singular) {
        SCOPED_TRACE(m.description());
        EXPECT_FALSE(m.inverse());
        const VF b(m.rows(), 1.0f);
        EXPECT_FALSE(m.solution(b));
        EXPECT_EQ(b, VF(m.rows(), 1.0f));
    }
    using VD = Vector<double>;
    EXPECT_FALSE((Matrix<double>{VD{0.1, 0.2, 0.3}, VD{0.4, 0.5, 0.6}, VD{0.7, 0.8, 0.9}}.inverse()));
    EXPECT_FALSE((Matrix<double>{VD{2, 3, 5}, VD{7, 11, 13}, VD{9, 14, 18}}.inverse()));
    // Badly conditioned but regular matrices still invert.
    EXPECT_TRUE((Matrix<double>{VD{1, 1}, VD{1, 1 + 1e-9}}.inverse()));
    const MF withNaN{VF{std::numeric_limits<float>::quiet_NaN(), 1}, VF{1, 1}};
    EXPECT_FALSE(withNaN.inverse());
}

TEST(MatrixLinearAlgebra, SolvingALinearSystem) {
    const MF m{VF{2, 1}, VF{1, 3}};
    const VF b{3, 5};
    const auto x = m.solution(b);
    ASSERT_TRUE(x);
    EXPECT_NEAR((*x)[0], 0.8f, 1e-6f);
    EXPECT_NEAR((*x)[1], 1.4f, 1e-6f);
    EXPECT_EQ(b, (VF{3, 5}));
    EXPECT_EQ(elements(m), (std::vector<float>{2, 1, 1, 3}));
}

TEST(MatrixLinearAlgebra, Reductions) {
    const MF m{VF{1, 2, 3}, VF{4, 5, 6}};
    EXPECT_EQ(m.sum(MatrixDimension::columns), (VF{6, 15}));
    EXPECT_EQ(m.sum(MatrixDimension::rows), (VF{5, 7, 9}));
    EXPECT_EQ(m.max(MatrixDimension::columns), (VF{3, 6}));
    EXPECT_EQ(m.max(MatrixDimension::rows), (VF{4, 5, 6}));
    EXPECT_EQ(m.sumOfElements(), 21);
    EXPECT_EQ(m.maxOfElements(), 6);
    EXPECT_EQ((MF{VF{1, 9}, VF{5, 2}}.argmax(MatrixDimension::rows)), (VF{1, 0}));
    EXPECT_EQ((MF{VF{7, 7, 1}}.argmax(MatrixDimension::columns)), (VF{0}));
    EXPECT_EQ((Matrix<double>{Vector<double>{-1, -2}}.maxOfElements()), -1);

    // Runs with no elements: the routines' values for an empty run.
    const MF noColumns(2, 0, 0.0f);
    EXPECT_EQ(noColumns.sum(MatrixDimension::columns), (VF{0, 0}));
    EXPECT_EQ(noColumns.max(MatrixDimension::columns)[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(noColumns.argmax(MatrixDimension::columns), (VF{0, 0}));
}

TEST(MatrixLinearAlgebra, Products) {
    const MF m{VF{1, 2, 3}, VF{4, 5, 6}};
    EXPECT_EQ(m.multiplied(VF{1, 1, 1}), (VF{6, 15}));
    EXPECT_EQ(m.multiplied(VF{0, 1, 1, 1}[IndexRange(1, 4)]), (VF{6, 15}));
    const MF product = m.multiplied(MF::ones(3, 1));
    EXPECT_EQ(product.size(), (MatrixSize{2, 1}));
    EXPECT_EQ(elements(product), (std::vector<float>{6, 15}));
    EXPECT_EQ((Matrix<double>{Vector<double>{1, 2}}.multiplied(Vector<double>{3, 4})), (Vector<double>{11}));

    VF out = VF::zeros(2);
    const VF outCopy = out;
    m.multiply(VF{1, 0, 1}, out);
    EXPECT_EQ(out, (VF{4, 10}));
    EXPECT_EQ(outCopy, VF::zeros(2));
    MF into = MF::zeros(2, 2);
    m.multiply(MF{VF{1, 0}, VF{0, 1}, VF{1, 1}}, into);
    EXPECT_EQ(elements(into), (std::vector<float>{4, 5, 10, 11}));

    ComplexVector<float> z(2, ComplexValue<float>{-1, -2});
    m.multiplyIntoRealOf(VF{1, 1, 1}, z);
    EXPECT_EQ(z[0], (ComplexValue<float>{6, -2}));
    m.multiplyIntoImaginaryOf(VF{1, 0, 0}, z);
    EXPECT_EQ(z[1], (ComplexValue<float>{15, 4}));
}

TEST(MatrixLinearAlgebra, InPlaceUpdatesCopyWhenShared) {
    MF m{VF{1, 2}, VF{3, 4}};
    const MF shared = m;
    m.add(MF::ones(2, 2));
    EXPECT_EQ(elements(m), (std::vector<float>{2, 3, 4, 5}));
    m.subtract(MF{VF{1, 1}, VF{1, 2}});
    EXPECT_EQ(elements(m), (std::vector<float>{1, 2, 3, 3}));
    MF cleared = shared;
    cleared.clear();
    EXPECT_EQ(elements(cleared), std::vector<float>(4, 0));
    EXPECT_EQ(elements(shared), (std::vector<float>{1, 2, 3, 4}));
}

TEST(MatrixLinearAlgebra, InPlaceUpdatesOfAnUnsharedMatrixWriteInPlace) {
    const MF b{VF{10, 20}, VF{30, 40}};
    struct Case {
        const char* name;
        void (*update)(MF&, const MF&);
        std::vector<float> withB, withItself;
    };
    const Case cases[] = {
        {"+=", [](MF& m, const MF& o) { m += o; }, {11, 22, 33, 44}, {2, 4, 6, 8}},
        {"%=", [](MF& m, const MF& o) { m %= o; }, {10, 40, 90, 160}, {1, 4, 9, 16}},
        {"add", [](MF& m, const MF& o) { m.add(o); }, {11, 22, 33, 44}, {2, 4, 6, 8}},
        {"subtract", [](MF& m, const MF& o) { m.subtract(o); }, {-9, -18, -27, -36}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        MF m{VF{1, 2}, VF{3, 4}};
        const float* before = m.storage().buffer().data();
        c.update(m, b);
        EXPECT_EQ(elements(m), c.withB) << c.name;
        EXPECT_EQ(m.storage().buffer().data(), before) << c.name << ": the storage was copied";

        MF self{VF{1, 2}, VF{3, 4}};
        c.update(self, self);
        EXPECT_EQ(elements(self), c.withItself) << c.name << " with itself";

        MF shared{VF{1, 2}, VF{3, 4}};
        const MF copy = shared;
        c.update(shared, copy);
        EXPECT_EQ(elements(shared), c.withItself) << c.name << " with a copy";
        EXPECT_EQ(elements(copy), (std::vector<float>{1, 2, 3, 4})) << c.name;
    }
}

TEST(MatrixLinearAlgebra, BilinearFormUsesTheScratchMatrix) {
    MF scratch = MF::zeros(1, 2);
    EXPECT_EQ(vecMatrixVec(VF{1, 2}, MF{VF{1, 2}, VF{3, 4}}, VF{1, 1}, scratch), 17);
    EXPECT_EQ(elements(scratch), (std::vector<float>{7, 10}));
    Matrix<double> scratchD = Matrix<double>::zeros(3, 1);
    const Matrix<double> md{Vector<double>{1, 0, 2}, Vector<double>{0, 1, 0}};
    EXPECT_EQ(vecMatrixVec(Vector<double>{1, 1}, md, Vector<double>{1, 2, 3}, scratchD), 9);
}

TEST(MatrixLinearAlgebra, Concatenation) {
    const MF stacked = concatenated({MF{VF{1, 2}}, MF{VF{3, 4}, VF{5, 6}}}, MatrixDimension::rows);
    EXPECT_EQ(stacked.size(), (MatrixSize{3, 2}));
    EXPECT_EQ(elements(stacked), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(concatenated({}, MatrixDimension::rows).size(), (MatrixSize{0, 0}));
    EXPECT_EQ(concatenated({}, MatrixDimension::columns).size(), (MatrixSize{0, 0}));
    EXPECT_DEATH(concatenated({MF{VF{1}}}, MatrixDimension::columns), "Unsupported concatenation");
}

}  // namespace
