// What training is built on: seeded generators and weight initialisers, optimiser options
// and contexts, dataset folds, and the trainers' loops.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/DatasetSplits.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/OptimizerOptions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Trainer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// A generator that answers a fixed list of draws (then zeros).
struct ScriptedGenerator {
    std::vector<std::uint64_t> draws;
    // Index of the next scripted draw, so it is also the number of scripted draws used so far. It
    // stops at the list's length, because the zeros after the end do not move it.
    std::size_t at = 0;
    std::uint64_t next() { return at < draws.size() ? draws[at++] : 0; }
};

// Builds the generator for an a × b × c × d shape, runs it on the caller's rng and copies the
// result into a flat vector of a·b·c·d floats. The rng comes in by reference: its seed afterwards
// tells how far the stream moved, and a second call goes on from there. Tests below depend on
// both.
std::vector<float> drawWeights(const WeightsInitializing<float>& initializer, std::ptrdiff_t a, std::ptrdiff_t b,
                               std::ptrdiff_t c, std::ptrdiff_t d, LCRNG& rng) {
    auto weights = initializer.construct(a, b, c, d).run(rng);
    std::vector<float> values(std::size_t(a * b * c * d));
    initialize(values, weights);
    return values;
}

// Column k of the m × n column-major matrix.
double columnDot(const std::vector<float>& m, std::ptrdiff_t rows, std::ptrdiff_t i, std::ptrdiff_t j) {
    // Products and sum are kept in double, so that the rounding of the check itself stays far
    // below the 1e-5 tolerance it is compared with.
    double sum = 0;
    for (std::ptrdiff_t r = 0; r < rows; ++r)
        sum += double(m[std::size_t(r + i * rows)]) * m[std::size_t(r + j * rows)];
    return sum;
}
// Elements of one row lie `rows` apart in column-major storage, so the step here is over k · rows,
// where columnDot walks neighbouring elements.
double rowDot(const std::vector<float>& m, std::ptrdiff_t rows, std::ptrdiff_t columns, std::ptrdiff_t i,
              std::ptrdiff_t j) {
    double sum = 0;
    for (std::ptrdiff_t k = 0; k < columns; ++k)
        sum += double(m[std::size_t(i + k * rows)]) * m[std::size_t(j + k * rows)];
    return sum;
}

// Compares all pairwise dot products with the identity matrix. Only the shorter side can be
// orthonormal: seven columns of length 3 cannot all be perpendicular, but the three rows of that 3
// × 7 matrix can. A square matrix is checked by its columns.
void expectOrthonormal(const std::vector<float>& m, std::ptrdiff_t rows, std::ptrdiff_t columns, const char* what) {
    const bool byColumns = rows >= columns;
    const std::ptrdiff_t count = byColumns ? columns : rows;
    for (std::ptrdiff_t i = 0; i < count; ++i)
        for (std::ptrdiff_t j = 0; j < count; ++j) {
            const double dot = byColumns ? columnDot(m, rows, i, j) : rowDot(m, rows, columns, i, j);
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << what << " " << i << ", " << j;
        }
}

}  // namespace

// The state becomes state · 2862933555777941757 + 3037000493 modulo 2^64, and next() returns that
// new state. Seed 0 therefore shows the increment alone and seed 1 the multiplier plus the
// increment. The expected second value wraps in unsigned 64-bit arithmetic just as the generator
// does.
TEST(WeightInitialization, LCRNGStepsAsItsRecurrenceSays) {
    LCRNG zero(0), one(1);
    EXPECT_EQ(zero.next(), 3037000493ull);
    EXPECT_EQ(zero.seed, 3037000493ull);
    EXPECT_EQ(one.next(), 2862933555777941757ull + 3037000493ull);
    const std::uint64_t second = one.next();
    EXPECT_EQ(second, (2862933555777941757ull + 3037000493ull) * 2862933555777941757ull + 3037000493ull);
    EXPECT_EQ(one.seed, second);
}

TEST(WeightInitialization, UniformDrawsReachBothEndsAndDrawOnlyWhatTheyNeed) {
    // The bounded integer is the high half of (low 32 bits × (2^24 + 1)).
    struct Case {
        std::uint64_t draw;
        float expected;
    };
    // With n = 2^24 + 1 a draw is accepted when the low 32 bits of its product reach 2^32 mod n =
    // 16776961. Draw 1 gives 16777217, just enough, and a high half of 0. Draw 0x80000000 gives
    // 2^55 + 2^31, whose high half is 2^23, and −1 + 2 · 2^23 / 2^24 = 0.
    const Case cases[] = {
        {1, -1.0f},                        // r = 0: the lower bound
        {0xFFFFFFFFull, 1.0f},             // r = 2^24: the upper bound exactly
        {0x80000000ull, 0.0f},             // r = 2^23: the middle
        {0x1234'0000'8000'0000ull, 0.0f},  // the high 32 bits of a draw are not used
    };
    for (const auto& c : cases) {
        ScriptedGenerator script{{c.draw}};
        const float value = Gen<float>::floatIn(-1.0f, 1.0f).run(script);
        EXPECT_FLOAT_EQ(value, c.expected) << std::hex << c.draw;
        // One accepted draw makes one float. Drawing more would shift each later weight that is
        // taken from the same seed.
        EXPECT_EQ(script.at, 1u);
    }
    // A product whose low half is below 2^32 mod (2^24 + 1) is drawn again: 0 · U is.
    ScriptedGenerator redraw{{0, 0xFFFFFFFFull}};
    EXPECT_FLOAT_EQ(Gen<float>::floatIn(-1.0f, 1.0f).run(redraw), 1.0f);
    // Both draws were used: the product of 0 has a low half of 0, below 16776961, so the result
    // comes from the second draw.
    EXPECT_EQ(redraw.at, 2u);
}

TEST(WeightInitialization, CollectionsAndCompositionAdvanceTheCallersGenerator) {
    LCRNG rng(42);
    auto empty = Gen<float>::floatIn(0, 1).collection(Gen<std::ptrdiff_t>::always(0)).run(rng);
    EXPECT_TRUE(empty.empty());
    // A collection of length 0 must leave the stream where it was, or an empty layer would change
    // the weights of the layers after it.
    EXPECT_EQ(rng.seed, 42u);
    auto three = Gen<float>::floatIn(0, 1).collection(Gen<std::ptrdiff_t>::always(3)).run(rng);
    LCRNG replay(42);
    // The elements come out in stream order, one floatIn run after another, so a replay from the
    // same seed has to match bit for bit and finish on the same state.
    for (float v : three) EXPECT_EQ(v, Gen<float>::floatIn(0, 1).run(replay));
    EXPECT_EQ(rng.seed, replay.seed);
    // flatMap runs both generators on the same stream, in order.
    auto pair = Gen<float>::floatIn(0, 1).flatMap(
        [](float first) { return Gen<float>::floatIn(0, 1).map([first](float second) { return first - second; }); });
    // Generator a runs the composed generator while b repeats its two draws by hand. The
    // subtraction depends on order: if the second draw were taken first, the difference would
    // change its sign.
    LCRNG a(7), b(7);
    const float difference = pair.run(a);
    const float first = Gen<float>::floatIn(0, 1).run(b);
    EXPECT_EQ(difference, first - Gen<float>::floatIn(0, 1).run(b));
    EXPECT_EQ(a.seed, b.seed);
    // Through the type-erased wrapper the caller's state moves as well.
    AnyRandomNumberGenerator wrapped(LCRNG(7));
    EXPECT_EQ(Gen<float>::floatIn(0, 1).run(wrapped), first);
    // LCRNG returns its own new state, so after one draw the seed held in the wrapper equals the
    // first next() of a fresh LCRNG(7). A wrapper that drew from a temporary copy would still hold
    // 7.
    EXPECT_EQ(wrapped.target<LCRNG>()->seed, LCRNG(7).next());
}

TEST(WeightInitialization, BoundsAndCountsOfTheInitializers) {
    struct Case {
        const char* name;
        WeightsInitializing<float> initializer;
        std::ptrdiff_t a, b, c, d;
        // Largest magnitude a weight may have. The two glorot rows follow √(6 / ((a + d) · b ·
        // c)): for 2, 3, 3, 64 that is √(6 / 594) ≈ 0.1005, and for 1, 1, 1, 1 it is √3.
        float bound;
    };
    const Case cases[] = {
        {"glorot 1x1x1x1", WeightsInitializing<float>::glorotUniform(), 1, 1, 1, 1, 1.7320508f},
        {"glorot conv 3x3 2->64", WeightsInitializing<float>::glorotUniform(), 2, 3, 3, 64, 0.1005038f},
        {"uniform d = 2", WeightsInitializing<float>::uniform(), 3, 2, 1, 2, 1.0f},
    };
    for (const auto& c : cases) {
        LCRNG rng(5);
        const auto values = drawWeights(c.initializer, c.a, c.b, c.c, c.d, rng);
        EXPECT_EQ(values.size(), std::size_t(c.a * c.b * c.c * c.d)) << c.name;
        float largest = 0;
        for (float v : values) {
            // The relative slack of 1e-6 allows for float rounding at the ends of the range, since
            // a draw can land exactly on a bound.
            EXPECT_LE(std::fabs(v), c.bound * (1 + 1e-6f)) << c.name;
            largest = std::max(largest, std::fabs(v));
        }
        // Only the convolution case, with 2 · 3 · 3 · 64 = 1152 values, is large enough to be sure
        // of a value near the bound. A single value in ±bound stays below 0.9 of it nine times in
        // ten.
        if (values.size() > 100) {
            EXPECT_GT(largest, 0.9f * c.bound) << c.name;
        }
        // At least one draw per value (a draw is rejected now and then).
        LCRNG replay(5);
        // Counts the draws by stepping a fresh generator from the same seed until it meets the
        // state rng was left in. The cap of twice the number of values ends the loop if the states
        // never meet, and the comparison of seeds after it then fails.
        std::size_t draws = 0;
        while (replay.seed != rng.seed && draws < 2 * values.size()) replay.next(), ++draws;
        EXPECT_EQ(replay.seed, rng.seed) << c.name;
        EXPECT_GE(draws, values.size()) << c.name;
        // The floatIn rule rejects about one draw in 256. For 1152 values that is four or five
        // extra draws, within the 1152 + 11 + 2 = 1165 allowed here. The constant 2 leaves room
        // for a rejection in the tiny cases, where size / 100 is 0.
        EXPECT_LE(draws, values.size() + values.size() / 100 + 2) << c.name;
    }
}

TEST(WeightInitialization, OrthogonalFactorsHaveOrthonormalColumnsOrRows) {
    struct Case {
        std::ptrdiff_t a, d;
    };
    // Covers a square factor, a tall one (d = 7, a = 3), a wide one (d = 3, a = 7) and a single
    // column of length 5, which only has to have unit length. The generator is seeded anew for
    // each shape, so the cases do not depend on their order.
    for (const Case c : {Case{4, 4}, Case{3, 7}, Case{7, 3}, Case{1, 5}}) {
        LCRNG rng(11);
        // The weights are read as a column-major matrix of d rows and a columns, with b and c set
        // to 1. Hence d comes before a in the call to expectOrthonormal.
        const auto values = drawWeights(WeightsInitializing<float>::orthogonal(), c.a, 1, 1, c.d, rng);
        const std::string what = std::to_string(c.d) + " x " + std::to_string(c.a);
        expectOrthonormal(values, c.d, c.a, what.c_str());
    }
    // The fallback when the decomposition fails gives the same kind of factor.
    for (const Case c : {Case{3, 7}, Case{7, 3}}) {
        LCRNG rng(3);
        std::vector<float> m(std::size_t(c.a * c.d));
        for (float& v : m) v = Gen<float>::floatIn(0, 1).run(rng);
        // Works in place: the random entries of m are replaced by the orthonormal factor, which is
        // then checked in the same vector. The arguments are rows first, then columns.
        detail::orthonormalizeByQR(m, c.d, c.a);
        expectOrthonormal(m, c.d, c.a, "QR");
    }
}

// Two layers drawn from one generator must differ, because the second continues the stream. A new
// generator with the same seed must give both again in the same order. Restarting the stream for
// each layer would break the first check, and hidden global state the other two.
TEST(WeightInitialization, EqualSeedsGiveEqualWeightsAndSuccessiveLayersDiffer) {
    LCRNG first(99), again(99);
    const auto glorot = WeightsInitializing<float>::glorotUniform();
    const auto layer1 = drawWeights(glorot, 8, 3, 3, 8, first);
    const auto layer2 = drawWeights(glorot, 8, 3, 3, 8, first);
    EXPECT_NE(layer1, layer2);
    EXPECT_EQ(drawWeights(glorot, 8, 3, 3, 8, again), layer1);
    EXPECT_EQ(drawWeights(glorot, 8, 3, 3, 8, again), layer2);
}

TEST(OptimizerOptions, DefaultsDescriptorsAndCoding) {
    const OptimizerOptions defaults;
    EXPECT_EQ(defaults, OptimizerOptions::defaults());
    EXPECT_FLOAT_EQ(defaults.learningRate, 0.001f);
    EXPECT_FLOAT_EQ(defaults.sgdMomentum, 0.9f);
    EXPECT_EQ(defaults.adamBeta1, 0.9);
    EXPECT_EQ(defaults.adamBeta2, 0.999);
    EXPECT_EQ(defaults.adamEpsilon, 1e-8f);

    struct Case {
        float clipping, decay;
        bool clips;
        NNRegularizationType type;
    };
    // Clipping is on only for a positive limit: zero, a negative value and NaN all turn it off,
    // and NaN needs its own case because every ordered comparison with it is false. Likewise, only
    // the positive decay selects l2.
    for (const Case c :
         {Case{0.0f, 0.0f, false, NNRegularizationType::none}, Case{0.5f, 1e-4f, true, NNRegularizationType::l2},
          Case{-0.5f, -1.0f, false, NNRegularizationType::none},
          Case{std::nanf(""), 0.0f, false, NNRegularizationType::none}}) {
        OptimizerOptions o;
        o.gradientClipping = c.clipping;
        o.weightDecay = c.decay;
        const auto d = o.mpsDescriptor();
        EXPECT_EQ(d.applyGradientClipping, c.clips) << c.clipping;
        if (c.clips) {
            // A single limit makes a symmetric range, so 0.5 becomes −0.5 to 0.5.
            EXPECT_EQ(d.gradientClipMax, 0.5f);
            EXPECT_EQ(d.gradientClipMin, -0.5f);
        }
        EXPECT_EQ(d.regularizationType, c.type) << c.decay;
        // The scale is passed on unchanged even where the type is none, as for the decay of −1.
        // The type, not the scale, says whether regularization applies.
        EXPECT_EQ(d.regularizationScale, c.decay);
        EXPECT_EQ(d.gradientRescale, 1.0f);
    }

    // These fields are moved away from their defaults, so that a field lost in coding would decode
    // to a different value and fail the comparison.
    OptimizerOptions custom;
    custom.useSGD = true;
    custom.useNestrov = true;
    custom.learningRate = 0.25f;
    custom.adamBeta2 = 0.98;
    const auto json = custom.encode();
    EXPECT_EQ(json.size(), 9u);
    // The JSON key is spelled exactly like the field. Stored options are looked up by this
    // spelling, so changing it would stop existing JSON from decoding.
    EXPECT_TRUE(json.contains("useNestrov"));
    // The options pass through serialized text and not just a JSON object, so the numbers must
    // survive printing and parsing exactly for the equality below to hold.
    auto decoded = OptimizerOptions::decode(nlohmann::json::parse(Platform::dataWithJSONObject(json)));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, custom);
    // A missing key is an error and does not fall back to the default. An unknown extra key is
    // ignored, and a value of the wrong kind, such as a string for a flag, is refused.
    for (const char* key : {"useSGD", "learningRate", "adamEpsilon"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_FALSE(OptimizerOptions::decode(missing).ok()) << key;
    }
    auto extra = json;
    extra["somethingElse"] = 3;
    EXPECT_TRUE(OptimizerOptions::decode(extra).ok());
    auto wrongKind = json;
    wrongKind["useSGD"] = "yes";
    EXPECT_FALSE(OptimizerOptions::decode(wrongKind).ok());
}

TEST(WeightsOptimizationContext, MakesOptimizersOfItsOptionsAndForwardsRates) {
    auto device = ComputeDevice::withThreadCount(2);
    WeightsOptimizationContext adamContext;
    // makeOptimizer returns the common base type, so the downcast is what shows which kind the
    // options selected. It gives null for any other kind, and the ASSERT stops the test before
    // that pointer is used.
    auto adam = std::dynamic_pointer_cast<AdamWeightsOptimizer>(adamContext.makeOptimizer(device));
    ASSERT_NE(adam, nullptr);
    EXPECT_EQ(adam->adam()->beta1(), 0.9);
    EXPECT_EQ(adam->adam()->beta2(), 0.999);
    EXPECT_EQ(adam->adam()->epsilon(), 1e-8f);
    EXPECT_FALSE(adam->adam()->applyGradientClipping());
    EXPECT_EQ(adam->adam()->regularizationType(), NNRegularizationType::none);

    OptimizerOptions sgdOptions;
    sgdOptions.useSGD = true;
    sgdOptions.useNestrov = true;
    WeightsOptimizationContext context(sgdOptions);
    // The returned pointers are dropped on purpose: the context keeps every optimizer it makes,
    // and that list is how later calls reach them.
    for (int i = 0; i < 3; ++i) context.makeOptimizer(device);
    ASSERT_EQ(context.optimizers().size(), 3u);
    for (const auto& o : context.optimizers()) {
        auto sgd = std::dynamic_pointer_cast<SGDWeightsOptimizer>(o);
        ASSERT_NE(sgd, nullptr);
        EXPECT_TRUE(sgd->sgd()->useNesterovMomentum());
        EXPECT_FLOAT_EQ(sgd->sgd()->momentumScale(), 0.9f);
    }
    context.setLearningRate(0.0005f);
    for (const auto& o : context.optimizers()) EXPECT_FLOAT_EQ(o->learningRate(), 0.0005f);
    // setLearningRate reaches the optimizers that exist at the time of the call and leaves the
    // options alone. One made afterwards therefore starts at the options' 0.001 and not at 0.0005.
    EXPECT_FLOAT_EQ(context.makeOptimizer(device)->learningRate(), 0.001f);
}

TEST(WeightsOptimizationContext, UpdateRulesOnMatrices) {
    // One step on a 1 × 3 matrix with every rule; the velocity is ignored by descent.
    auto device = ComputeDevice::withThreadCount(2);
    // Makes a one-row matrix over a fresh buffer of 4 bytes per float. Shared storage lets the
    // test fill the values and read the result directly through pointers.
    auto matrix = [&](std::vector<float> values) {
        auto buffer = device->makeBuffer(values.size() * 4, ResourceOptions::storageModeShared);
        std::copy(values.begin(), values.end(), buffer->floats());
        return std::make_shared<NNMatrix>(buffer, MatrixDescriptor::dense(1, std::ptrdiff_t(values.size())));
    };
    struct Case {
        const char* name;
        OptimizerOptions options;
        std::vector<float> expected;  // after one step from x = (1, −2, 3), g = (0.5, 2, −1), m = 0.1
    };
    OptimizerOptions plain;
    plain.useSGD = true;
    plain.learningRate = 0.1f;
    OptimizerOptions nesterov = plain;
    nesterov.useNestrov = true;
    // Clipping comes before the decay term is added. For the second element g = 2 is cut to 1,
    // then 0.5 · −2 brings it to 0, so only the old momentum moves x: −2 − 0.09 = −2.09. In the
    // other order the sum would be 2 − 1 = 1, and x would end at −2.19.
    OptimizerOptions clipped = plain;
    clipped.gradientClipping = 1.0f;
    clipped.weightDecay = 0.5f;
    OptimizerOptions adam;
    adam.learningRate = 0.1f;
    // For the first element, momentum gives m = 0.14 and x = 0.86. Nesterov gives m = 0.59 and x =
    // 1 − 0.1 · (0.5 + 0.531) = 0.8969. The learning rate is inside m in the first rule and
    // outside it in the second, so the two momentum buffers hold differently scaled values.
    const Case cases[] = {
        // m ← 0.9·0.1 + 0.1·g; x − m
        {"momentum", plain, {1 - (0.09f + 0.05f), -2 - (0.09f + 0.2f), 3 - (0.09f - 0.1f)}},
        // m ← 0.9·0.1 + g; x − 0.1·(g + 0.9·m)
        {"nesterov",
         nesterov,
         {1 - 0.1f * (0.5f + 0.9f * 0.59f), -2 - 0.1f * (2 + 0.9f * 2.09f), 3 - 0.1f * (-1 + 0.9f * -0.91f)}},
        // g clipped to ±1, then + 0.5·x
        {"clip and decay",
         clipped,
         {1 - (0.09f + 0.1f * (0.5f + 0.5f)), -2 - (0.09f + 0.1f * (1 - 1)), 3 - (0.09f + 0.1f * (-1 + 1.5f))}},
        // m = 0.9·0.1 + 0.1·g, v = 0.999·0.1 + 0.001·g², step 1 rate 0.1·√0.001/0.1
        {"adam", adam, {}},
    };
    for (const auto& c : cases) {
        WeightsOptimizationContext context(c.options);
        auto optimizer = context.makeOptimizer(device);
        auto x = matrix({1, -2, 3}), g = matrix({0.5f, 2, -1}), m = matrix({0.1f, 0.1f, 0.1f}),
             v = matrix({0.1f, 0.1f, 0.1f});
        // x is passed both as the source and as the destination, so the step is made in place.
        // Each case builds new matrices, because x and the state would otherwise carry over into
        // the next rule.
        run(device, [&](CommandBuffer& cb) { optimizer->encodeMatrixUpdate(cb, g, x, m, v, x); });
        std::vector<float> expected = c.expected;
        // An empty list marks the Adam case, whose expected values are computed here in double.
        if (expected.empty()) {
            const float xs[] = {1, -2, 3}, gs[] = {0.5f, 2, -1};
            // Bias correction for step 1, folded into the rate: 0.1 · √0.001 / 0.1 ≈ 0.0316. The
            // first element then has m = 0.14 and v = 0.10015, and x moves from 1 to about 0.9860.
            const double rate = 0.1 * std::sqrt(1 - 0.999) / (1 - 0.9);
            for (int i = 0; i < 3; ++i) {
                const double mi = 0.9 * 0.1 + 0.1 * gs[i], vi = 0.999 * 0.1 + 0.001 * gs[i] * gs[i];
                expected.push_back(float(xs[i] - rate * mi / (std::sqrt(vi) + 1e-8)));
            }
            // The time step enters the bias correction, so one encoded update must count as
            // exactly one step.
            EXPECT_EQ(optimizer->timeStep(), 1);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(*x->element(0, i), expected[std::size_t(i)], 1e-6f) << c.name << " " << i;
    }
}

TEST(WeightsOptimizationContext, StateSurvivesASaveAndLoad) {
    auto device = ComputeDevice::withThreadCount(1);
    TemporaryDirectory directory;
    // Builds a context of two optimizers, each with one state buffer of 16 bytes, that is four
    // floats. Optimizer i is filled with fill + i, so a load that mixed up the buffers would be
    // noticed.
    auto makeContext = [&](float fill) {
        auto context = std::make_unique<WeightsOptimizationContext>();
        for (int i = 0; i < 2; ++i) {
            auto optimizer = context->makeOptimizer(device);
            auto buffer = device->makeBuffer(16, ResourceOptions::storageModeShared);
            std::fill_n(buffer->floats(), 4, fill + float(i));
            optimizer->attachState({buffer});
        }
        return context;
    };
    auto saved = makeContext(1.0f);
    // Only the second optimizer gets a time step, and the context gets a rate other than the
    // default. Both must therefore come from the file, not from a newly built context. The rate
    // 0.125 is exact in binary, which permits the exact comparison.
    saved->optimizers()[1]->setTimeStep(17);
    saved->setLearningRate(0.125f);
    const auto file = directory.path() / "optimizer.state";
    ASSERT_TRUE(saved->saveState(file).ok());

    // Built with the same shape as the saved context but with fills of 0 and 1. The 2.0 found
    // below in the second buffer is the saved 1 + 1 and cannot be left over from the setup.
    auto restored = makeContext(0.0f);
    ASSERT_TRUE(restored->loadState(file).ok());
    EXPECT_EQ(restored->optimizers()[1]->timeStep(), 17);
    EXPECT_EQ(restored->optimizers()[0]->learningRate(), 0.125f);
    EXPECT_EQ(restored->optimizers()[1]->attachedState()[0]->floats()[3], 2.0f);

    // A network of another shape refuses the file and keeps its state.
    WeightsOptimizationContext other;
    // One optimizer without attached state, against two with a buffer each in the file.
    other.makeOptimizer(device);
    EXPECT_FALSE(other.loadState(file).ok());
    EXPECT_EQ(other.optimizers()[0]->timeStep(), 0);
}

TEST(DatasetSplits, GroupsFoldsAndSplits) {
    struct GroupCase {
        std::vector<int> values;
        std::ptrdiff_t count;
        std::vector<std::vector<int>> expected;
    };
    // The last group may be short: five values in twos leave {5}. Empty input gives no groups, and
    // neither does a count of 0, which must not loop forever or divide by zero.
    for (const auto& c :
         {GroupCase{{1, 2, 3, 4, 5}, 2, {{1, 2}, {3, 4}, {5}}}, GroupCase{{1, 2, 3, 4, 5}, 5, {{1, 2, 3, 4, 5}}},
          GroupCase{{}, 3, {}}, GroupCase{{1, 2}, 0, {}}}) {
        auto values = c.values;
        std::vector<std::vector<int>> groups;
        for (const auto& g : grouped(values, c.count)) groups.push_back(g);
        EXPECT_EQ(groups, c.expected) << c.count;
    }

    struct FoldCase {
        std::size_t n;
        std::ptrdiff_t k;
        std::vector<std::size_t> sizes;
    };
    // Every fold gets n / k samples, rounded down, and the last one also takes the remainder: 10
    // in 3 folds gives 3, 3 and 4. With more folds than samples the quotient is 0, so for 2 in 4
    // folds the last holds both and the others are empty.
    for (const auto& c : {FoldCase{10, 3, {3, 3, 4}}, FoldCase{10, 5, {2, 2, 2, 2, 2}}, FoldCase{2, 4, {0, 0, 0, 2}}}) {
        std::vector<int> values(c.n);
        for (std::size_t i = 0; i < c.n; ++i) values[i] = int(i);
        const auto folds = generateKFolds(values, c.k);
        std::vector<std::size_t> sizes;
        std::vector<int> joined;
        for (const auto& f : folds) {
            sizes.push_back(f.size());
            joined.insert(joined.end(), f.begin(), f.end());
        }
        EXPECT_EQ(sizes, c.sizes);
        // Joining the folds must give back the input, which shows that no sample is lost, repeated
        // or moved.
        EXPECT_EQ(joined, values);
    }

    const std::vector<std::vector<char>> folds{{'a'}, {'b'}, {'c'}};
    const auto splits = generateTrainTestSplits(folds);
    ASSERT_EQ(splits.size(), 3u);
    // Split i tests on fold i and trains on the remaining folds, joined in their original order.
    EXPECT_EQ(splits[0], (TrainTestSplit<char>{{'b', 'c'}, {'a'}}));
    EXPECT_EQ(splits[1], (TrainTestSplit<char>{{'a', 'c'}, {'b'}}));
    EXPECT_EQ(splits[2], (TrainTestSplit<char>{{'a', 'b'}, {'c'}}));
    EXPECT_TRUE(generateTrainTestSplits(std::vector<std::vector<char>>{}).empty());

    const std::vector<int> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ((StratifiedKFoldsGenerator{3, false}.split(nine)), (TrainTestSplit<int>{{4, 5, 6, 7, 8, 9}, {1, 2, 3}}));
    // Shuffled splits keep every sample once, and a seeded generator repeats its order.
    AnyRandomNumberGenerator a(LCRNG(1)), b(LCRNG(1));
    const auto shuffled = StratifiedKFoldsGenerator{3, true}.allSplits(nine, a);
    // Equal seeds behind the type-erased wrapper must lead to the same shuffles, so that an
    // experiment's folds can be made again.
    EXPECT_EQ(shuffled, (StratifiedKFoldsGenerator{3, true}.allSplits(nine, b)));
    // Gathers the test parts of all splits. Once sorted they must equal the input, so each sample
    // is tested exactly once over the whole set of splits.
    std::vector<int> tests;
    for (const auto& s : shuffled) {
        EXPECT_EQ(s.train.size() + s.test.size(), 9u);
        tests.insert(tests.end(), s.test.begin(), s.test.end());
    }
    std::sort(tests.begin(), tests.end());
    EXPECT_EQ(tests, nine);
}

namespace {

// Records the calls of a training loop as text.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<double> errors;
    std::size_t nextError = 0;
    std::optional<double> rate;  // the last rate set; a change is recorded

    void add(std::string call) { calls.push_back(std::move(call)); }
    // Hands out the scripted errors in order, then 1.0 for good, so a test that does not care
    // about errors can leave the list empty.
    double error() { return nextError < errors.size() ? errors[nextError++] : 1.0; }

    // The callbacks capture this, so the Recorder must stay in place and outlive the Trainee made
    // from it. persistProgress is left unset here, and a test that needs it adds its own.
    Trainee trainee() {
        Trainee t;
        t.loadParameters = [this] { add("load"); };
        t.updateParameters = [this](std::int64_t s) { add("update " + std::to_string(s)); };
        t.markParametersAsBest = [this](std::int64_t s) { add("best " + std::to_string(s)); };
        t.setLearningRate = [this](double r) {
            // The trainer sets the rate before every step, so recording each call would flood the
            // log. Only a value that differs from the last one is written; the first is too,
            // because an empty optional differs from any number.
            if (rate != r) add("rate " + std::to_string(r));
            rate = r;
        };
        t.validationSetError = [this](std::int64_t s) {
            add("validate " + std::to_string(s));
            return error();
        };
        t.persistParameters = [this](std::int64_t s) { add("persist " + std::to_string(s)); };
        return t;
    }
};

// Writes the same texts as Recorder::trainee(), so the strategies and the Trainer can be checked
// in one notation. It holds only a reference, so the Recorder must outlive the strategy that
// shares this context.
struct RecordingContext final : TrainingContext {
    Recorder& r;
    explicit RecordingContext(Recorder& recorder) : r(recorder) {}
    void updateParameters(std::int64_t s) override { r.add("update " + std::to_string(s)); }
    double validationSetError(std::int64_t s) override {
        r.add("validate " + std::to_string(s));
        return r.error();
    }
    void loadParameters() override { r.add("load"); }
    void persistParameters(std::int64_t s) override { r.add("persist " + std::to_string(s)); }
    void markParametersAsBest(std::int64_t s) override { r.add("best " + std::to_string(s)); }
};

struct RecordingOutput final : TrainingStatusOutput {
    std::vector<std::pair<std::int64_t, std::int64_t>> begun;
    std::vector<bool> improvements;
    void didBeginEpoch(std::int64_t index, std::int64_t total) override { begun.push_back({index, total}); }
    void reportValidationSetError(std::int64_t, bool improved, double) override { improvements.push_back(improved); }
};

// Runs body and returns what it printed. GoogleTest permits one capture of standard output at a
// time, so body must not start another.
std::string capturedStandardOutput(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(TrainingStrategies, BasicStrategyUpdatesPersistsAndComparesWithThePreviousError) {
    Recorder r;
    BasicTrainingStrategy plain(std::make_shared<RecordingContext>(r), 3);
    plain.run();
    // Parameters are loaded once, before the first step, and each step persists right after its
    // update. No validation appears, because it is off unless it is switched on.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"load", "update 0", "persist 0", "update 1", "persist 1", "update 2",
                                                 "persist 2"}));
    Recorder v;
    v.errors = {0.5, 0.4, 0.45};
    BasicTrainingStrategy validating(std::make_shared<RecordingContext>(v), 3);
    validating.setShouldValidate(true);
    auto output = std::make_shared<RecordingOutput>();
    validating.setOutput(output);
    validating.run();
    // The first error has nothing before it and counts as no improvement; 0.4 is below 0.5, and
    // 0.45 is above 0.4.
    EXPECT_EQ(output->improvements, (std::vector<bool>{false, true, false}));
}

TEST(TrainingStrategies, EarlyStoppingRunsCyclesUntilPatienceRunsOut) {
    Recorder r;
    r.errors = {0.5, 0.6, 0.7};
    // Cycles of 10 steps with a patience of 2. The error of 0.5 is the best, 0.6 and 0.7 use up
    // the patience, and training ends after 30 steps.
    EarlyStoppingTrainingStrategy strategy(std::make_shared<RecordingContext>(r), 10, 2);
    auto output = std::make_shared<RecordingOutput>();
    strategy.setOutput(output);
    const auto printed = capturedStandardOutput([&] { strategy.run(); });
    // The step count in the message belongs to the best result, 10, and not to the 30 steps that
    // ran.
    EXPECT_EQ(printed, "Reached the best result 50% with 10 training steps\n");
    ASSERT_EQ(output->begun.size(), 30u);
    // The total is the best step so far plus patience times cycle length. It starts as 0 + 2 · 10
    // = 20 and becomes 10 + 20 = 30 once step 10 is the best, so it can grow during a run.
    EXPECT_EQ(output->begun[0], std::make_pair(std::int64_t(0), std::int64_t(20)));
    EXPECT_EQ(output->begun[10], std::make_pair(std::int64_t(10), std::int64_t(30)));
    EXPECT_EQ(output->begun[29], std::make_pair(std::int64_t(29), std::int64_t(30)));
    std::vector<std::string> landmarks;
    // Leaves out the 30 updates to show the order within a cycle: persist, validate, and mark as
    // best only if the error improved. The parameters of a step are thus stored before they can be
    // marked.
    for (const auto& c : r.calls)
        if (c.rfind("update", 0) != 0) landmarks.push_back(c);
    EXPECT_EQ(landmarks, (std::vector<std::string>{"load", "persist 10", "validate 10", "best 10", "persist 20",
                                                   "validate 20", "persist 30", "validate 30"}));

    Recorder none;
    // With a patience of 0 no cycle runs: the parameters are loaded, the best error stays at its
    // initial infinity, and nothing is validated or persisted.
    EarlyStoppingTrainingStrategy impatient(std::make_shared<RecordingContext>(none), 10, 0);
    EXPECT_EQ(capturedStandardOutput([&] { impatient.run(); }),
              "Reached the best result \u221e% with 0 training steps\n");
    EXPECT_EQ(none.calls, std::vector<std::string>{"load"});
}

TEST(TrainingStrategies, PercentTexts) {
    struct Case {
        double value;
        const char* text;
    };
    // At most two decimals, rounded, with trailing zeros and a bare decimal point dropped:
    // 0.123456 becomes 12.35%, 0.105 becomes 10.5% and 1.0 becomes 100%.
    for (const Case c : {Case{0.5, "50%"}, Case{0.1234, "12.34%"}, Case{0.123456, "12.35%"}, Case{1.0, "100%"},
                         Case{0.0, "0%"}, Case{0.105, "10.5%"}})
        EXPECT_EQ(percentText(c.value), c.text) << c.value;
}

TEST(Trainer, EarlyStoppingChangesTheRateAfterItsOwnPatience) {
    Recorder r;
    r.errors = {0.5, 0.6, 0.7, 0.8, 0.9};
    std::vector<double> adjusted;
    std::vector<std::pair<double, std::int64_t>> completed;
    Trainer::Output output;
    output.didAdjustLearningRate = [&](double rate) { adjusted.push_back(rate); };
    output.didCompleteTraining = [&](double e, std::int64_t s) { completed.push_back({e, s}); };
    // Starts at rate 0.8 with cycles of 2 steps and a patience of 4; the rate has its own patience
    // of 1. It changes when the failures since the last change exceed that: 0.6 is the first, 0.7
    // the second and halves it to 0.4, then 0.8 and 0.9 halve it to 0.2. The fourth failure also
    // ends training.
    auto trainer = Trainer::earlyStopping(0.8, 2, 4, Trainer::LearningRateUpdate{1, [](double x) { return x / 2; }});
    trainer.run(r.trainee(), output);
    EXPECT_EQ(adjusted, (std::vector<double>{0.4, 0.2}));
    // Completion reports the best error and its step, here 0.5 after the first cycle of 2 steps,
    // although training went on to step 10.
    EXPECT_EQ(completed, (std::vector<std::pair<double, std::int64_t>>{{0.5, 2}}));
    // The rate is set before every step: each change shows up before the cycle after it.
    std::vector<std::string> rates;
    for (const auto& c : r.calls)
        if (c.rfind("rate", 0) == 0) rates.push_back(c);
    // The second change comes as training stops: no step runs at that rate.
    EXPECT_EQ(rates, (std::vector<std::string>{"rate 0.800000", "rate 0.400000"}));
    ASSERT_GE(r.calls.size(), 2u);
    EXPECT_EQ(r.calls.back(), "validate 10");
}

TEST(Trainer, BasicTrainerAndImpatientTrainer) {
    std::vector<std::pair<double, std::int64_t>> completed;
    Trainer::Output output;
    output.didCompleteTraining = [&](double e, std::int64_t s) { completed.push_back({e, s}); };
    Recorder r;
    Trainer::basic(0.01, 0, true).run(r.trainee(), output);
    ASSERT_EQ(completed.size(), 1u);
    // The basic trainer reports negative infinity when no step has run, whereas early stopping
    // starts from positive infinity. Code that reads the result must expect either.
    EXPECT_EQ(completed[0].first, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(completed[0].second, 0);
    // The basic trainer sets its rate even for zero steps. The early stopping run below does not,
    // since it sets the rate as part of a step and none runs.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"load", "rate 0.010000"}));

    Recorder e;
    Trainer::earlyStopping(0.01, 5, 0).run(e.trainee(), output);
    EXPECT_EQ(completed.back().first, std::numeric_limits<double>::infinity());
    EXPECT_EQ(e.calls, std::vector<std::string>{"load"});
}

TEST(Trainer, AResumedRunContinuesExactlyWhereItStopped) {
    // Run through once, keeping the progress of every cycle; then resume from the progress
    // of each cycle in turn: the calls after it are the same as in the uninterrupted run.
    const std::vector<double> errors{0.9, 0.7, 0.8, 0.75, 0.6, 0.65, 0.66, 0.67};
    // Cycles of 3 steps, a patience of 3 and a rate patience of 0, so every failure halves the
    // rate. The errors 0.8 and 0.75 fail, 0.6 is a new best that restores the patience, and the
    // last three fail and stop the run after eight cycles.
    auto trainer = Trainer::earlyStopping(1.0, 3, 3, Trainer::LearningRateUpdate{0, [](double x) { return x * 0.5; }});
    Recorder whole;
    whole.errors = errors;
    std::vector<TrainerProgress> progress;
    std::vector<std::size_t> callsAt;
    std::vector<std::optional<double>> ratesAt;
    auto t = whole.trainee();
    // Notes, for each checkpoint, how many calls had been logged and which rate was last set. The
    // calls logged after that point are what a resumed run has to repeat.
    t.persistProgress = [&](const TrainerProgress& p) {
        progress.push_back(p);
        callsAt.push_back(whole.calls.size());
        ratesAt.push_back(whole.rate);
    };
    trainer.run(t, std::nullopt);
    ASSERT_EQ(progress.size(), 8u);
    EXPECT_TRUE(progress.back().finished);
    // The last progress is left out because it is marked finished and has nothing to continue.
    for (std::size_t k = 0; k + 1 < progress.size(); ++k) {
        // The progress goes through its JSON form, as a checkpoint keeps it.
        auto decoded =
            TrainerProgress::decode(nlohmann::json::parse(Platform::dataWithJSONObject(progress[k].encode())));
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(*decoded, progress[k]);
        Recorder resumed;
        // After a failed cycle the progress already holds the halved rate, while the optimisers
        // still have the old one. Starting from the old rate makes the resumed log show the change
        // exactly where the whole run did; an unset rate would add an entry when nothing changed.
        resumed.rate = ratesAt[k];  // the rate the restored optimisers hold
        // Cycles 0 to k have used k + 1 errors, so the resumed run starts with the next one.
        resumed.errors.assign(errors.begin() + std::ptrdiff_t(k) + 1, errors.end());
        trainer.resume(resumed.trainee(), std::nullopt, *decoded);
        std::vector<std::string> expected(whole.calls.begin() + std::ptrdiff_t(callsAt[k]), whole.calls.end());
        // The expected tail holds no "load", so resuming must not load the parameters again; they
        // are taken to be restored already.
        EXPECT_EQ(resumed.calls, expected) << "after cycle " << k;
    }
}

TEST(MatrixProducts, RunFromManyThreadsAtOnceGiveTheirSerialResults) {
    // The kernels multiply on many threads at once; a library that shares its packing
    // buffers between threads gets some of these wrong.
    constexpr int M = 24, N = 3, K = 9, threads = 4, rounds = 1500;
    AnyRandomNumberGenerator rng(LCRNG(6));
    // b is read by all threads and never written once they start. Each thread has its own a and
    // its own result, so only storage inside the library could be shared between the products.
    std::vector<float> b(N * K);
    for (float& v : b) v = rng.uniform(-1, 1);
    std::vector<std::vector<float>> a(threads, std::vector<float>(M * K)), expected(threads, std::vector<float>(M * N));
    for (int t = 0; t < threads; ++t) {
        for (float& v : a[std::size_t(t)]) v = rng.uniform(-1, 1);
        // The reference results are computed before any worker exists. Each a is M × K and b is N
        // × K, used transposed, both with a row stride of K; the result is M × N with a stride of
        // N. The zero factor before the output means its old contents do not count.
        blas::sgemm(false, true, M, N, K, 1.0f, a[std::size_t(t)].data(), K, b.data(), K, 0.0f,
                      expected[std::size_t(t)].data(), N);
    }
    // One counter per thread. Each worker changes only its own element, so no lock is needed, and
    // the counters are read after the join.
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it while the workers run.
            std::vector<float> c(M * N);
            for (int r = 0; r < rounds; ++r) {
                blas::sgemm(false, true, M, N, K, 1.0f, a[std::size_t(t)].data(), K, b.data(), K, 0.0f, c.data(), N);
                // Exact comparison is intended: the same routine on the same input must give the
                // same bits, and a tolerance could hide small corruption.
                if (c != expected[std::size_t(t)]) ++wrong[std::size_t(t)];
            }
        });
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[std::size_t(t)], 0) << t;
}
