// Training the linear-chain CRF: its loss and gradient against PyTorch's autograd and
// finite differences, the Adam optimiser against torch.optim.Adam, and a model trained on
// sequences of a known hidden Markov model.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/AdamOptimizer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// Checks conditional random field training from three sides: stored reference numbers, formulas
// recomputed by hand, and a full training run on synthetic data. Each test loads a flat parameter
// vector into the model or starts from random weights, asks for loss and gradient, and compares
// them after unpacking to plain floats. The optimiser tests pin single updates first, because the
// last test alternates gradient calls with optimiser updates and then decodes fresh sequences.
// Inputs are matrices with one row per frame, and labels travel as one-hot matrices with the same
// number of rows. Random generators have fixed seeds, so the order of draws is part of each test.
struct Batch {
    std::vector<Matrix<float>> x, y;
};

// Row t gets a single 1 in the column of its label, so labels {2, 0, 0} with L = 3 give the rows
// 001, 100, 100. Each label must lie in 0 to L − 1, since it is used directly as a column index.
Matrix<float> oneHot(const std::vector<int>& labels, std::ptrdiff_t L) {
    Matrix<float> y = Matrix<float>::zeros(std::ptrdiff_t(labels.size()), L);
    for (std::size_t t = 0; t < labels.size(); ++t) y(std::ptrdiff_t(t), labels[t]) = 1.0f;
    return y;
}

std::vector<float> valuesOf(const Vector<float>& v) {
    // The elements are copied inside the callback, so the result does not depend on how long the
    // span stays valid.
    return v.withUnsafeBufferPointer([](std::span<const float> s) { return std::vector<float>(s.begin(), s.end()); });
}

// The model and batch of the PyTorch fixture.
std::pair<LinearChainCRF, Batch> fixtureModel(const nlohmann::json& f) {
    const std::ptrdiff_t L = f["labelCount"], F = f["featureCount"];
    LinearChainCRF crf(L, F);
    const auto parameters = floatsOf(f["parameters"]);
    // The weights are one flat vector, so the fixture must list them in the same order as the
    // model's own flattening; a different order would load without any check here.
    crf.updateWeights(Vector<float>(parameters));
    crf.setLambda(f["lambda"].get<float>());
    Batch batch;
    for (const auto& e : f["examples"]) {
        const auto x = floatsOf(e["x"]);
        batch.x.push_back(Matrix<float>(x.data(), e["frames"].get<std::ptrdiff_t>(), F));
        batch.y.push_back(oneHot(e["labels"].get<std::vector<int>>(), L));
    }
    return {std::move(crf), std::move(batch)};
}

}  // namespace

TEST(LinearChainCRFTraining, LossAndGradientMatchAutograd) {
    const auto f = trainingFixture("crf");
    auto [crf, batch] = fixtureModel(f);
    auto result = crf.calculateLossAndGradientForBatch(batch.x, batch.y);
    ASSERT_TRUE(result.ok()) << result.error().debugDescription();
    // The allowance grows with the loss: a reference of 50 would permit a difference of 0.005.
    EXPECT_NEAR(result->loss, f["loss"].get<double>(), 1e-4 * std::fabs(f["loss"].get<double>()));
    expectRelativelyNear(valuesOf(result->gradient), floatsOf(f["gradient"]), 1e-4, "CRF gradient");
    // The same again: the examples run in parallel, but their sum is taken in order.
    auto again = crf.calculateLossAndGradientForBatch(batch.x, batch.y);
    // Exact equality is intended. Float addition is not associative, so a sum taken in the order
    // the threads finish could differ in the last bits.
    EXPECT_EQ(valuesOf(again->gradient), valuesOf(result->gradient));
}

TEST(LinearChainCRFTraining, GradientAgreesWithFiniteDifferences) {
    AnyRandomNumberGenerator rng(LCRNG(4));
    const std::ptrdiff_t L = 3, F = 2;
    LinearChainCRF crf(L, F);
    std::vector<float> theta(std::size_t(crf.parametersCount()));
    for (float& v : theta) v = rng.uniform(-1.0f, 1.0f);
    crf.updateWeights(Vector<float>(theta));
    // With λ at zero the regularisation term drops out, and the gradient is that of the data loss
    // alone.
    crf.setLambda(0.0f);
    Batch batch;
    // The two lengths differ on purpose: with equal lengths, dividing by the frames would only
    // scale the whole gradient by one common factor.
    for (std::ptrdiff_t T : {4, 2}) {
        Matrix<float> x(T, F, 0.0f);
        std::vector<int> labels;
        for (std::ptrdiff_t t = 0; t < T; ++t) {
            for (std::ptrdiff_t k = 0; k < F; ++k) x(t, k) = rng.uniform(-1.0f, 1.0f);
            labels.push_back(int(rng.next(std::uint32_t(L))));
        }
        batch.x.push_back(x);
        batch.y.push_back(oneHot(labels, L));
    }
    // The batch loss divides each example by its frames; the gradient does not: compare
    // with an unweighted loss of the same examples.
    auto undividedLoss = [&](const std::vector<float>& parameters) {
        // This overwrites the model's weights and does not restore them, so after a call the model
        // stays at the parameters it was last given.
        crf.updateWeights(Vector<float>(parameters));
        double total = 0;
        // Each example is evaluated as a batch of one, and multiplying by its rows undoes the
        // division. A loss of 1.5 for the four-frame example therefore counts as 6.
        for (std::size_t e = 0; e < batch.x.size(); ++e)
            total += double(*crf.calculateLossForBatch({batch.x[e]}, {batch.y[e]})) * double(batch.x[e].rows());
        return total;
    };
    // The analytic gradient must be taken at theta itself, the point around which the loop below
    // shifts one parameter at a time.
    crf.updateWeights(Vector<float>(theta));
    const auto gradient = valuesOf(crf.calculateLossAndGradientForBatch(batch.x, batch.y)->gradient);
    std::vector<float> numeric;
    for (std::size_t i = 0; i < theta.size(); ++i) {
        auto plus = theta, minus = theta;
        // The step is a compromise. The error of a central difference shrinks with h squared, but
        // the losses are floats, and their rounding error is divided by 2h = 0.02, so a much
        // smaller h would amplify the noise. This is also why the comparison allows two percent.
        const float h = 1e-2f;
        plus[i] += h;
        minus[i] -= h;
        numeric.push_back(float((undividedLoss(plus) - undividedLoss(minus)) / (2 * h)));
    }
    expectRelativelyNear(gradient, numeric, 2e-2, "finite differences");
}

TEST(LinearChainCRFTraining, EdgeCasesOfTheLossAndGradient) {
    AnyRandomNumberGenerator rng(LCRNG(8));
    LinearChainCRF crf(3, 2, rng);
    std::vector<float> theta(std::size_t(crf.parametersCount()));
    for (float& v : theta) v = rng.uniform(-1.0f, 1.0f);
    crf.updateWeights(Vector<float>(theta));
    const Matrix<float> x1(1, 2, 0.5f);
    const auto y1 = oneHot({1}, 3);

    // A single frame: the loss is log Σφ₀ − (π[y] + τ[y] + log e₀[y]).
    crf.setLambda(0.0f);
    auto single = crf.calculateLossAndGradientForBatch({x1}, {y1});
    ASSERT_TRUE(single.ok());
    const auto& c = crf.c();
    const auto& pi = crf.pi();
    const auto& tau = crf.tau();
    double s[3], e[3], sum = 0, phiSum = 0;
    for (int l = 0; l < 3; ++l) {
        // Both features are 0.5, so the product of weights and input reduces to half the sum of
        // the label's two weights.
        s[l] = c[l] + 0.5 * (crf.W()(0, l) + crf.W()(1, l));
        sum += std::exp(s[l]);
    }
    for (int l = 0; l < 3; ++l) {
        e[l] = std::exp(s[l]) / sum;
        // The only frame is both the first and the last, so the start score π and the end score τ
        // both apply to it, and no transition score enters.
        phiSum += std::exp(pi[l]) * e[l] * std::exp(tau[l]);
    }
    EXPECT_NEAR(single->loss, std::log(phiSum) - (pi[1] + tau[1] + std::log(e[1])), 1e-5);
    const auto g = valuesOf(single->gradient);
    // The flat gradient begins with the nine entries of the 3 × 3 matrix A, followed by c at
    // positions 9 to 11. One frame has no neighbouring pair, so the zeros are exact.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(g[std::size_t(k)], 0.0f) << "A has no transition to count";
    // The gradient of c is Σγ − Σy: its elements sum to zero.
    EXPECT_NEAR(g[9] + g[10] + g[11], 0.0f, 1e-6f);

    // λ adds λ‖θ‖² to the loss (biases included) and 2λθ to the gradient.
    crf.setLambda(0.5f);
    auto regularised = crf.calculateLossAndGradientForBatch({x1}, {y1});
    double squares = 0;
    for (float v : valuesOf(crf.flattenedParameters())) squares += double(v) * v;
    EXPECT_NEAR(regularised->loss, single->loss + 0.5 * squares, 1e-4);
    const auto gr = valuesOf(regularised->gradient);
    const auto flat = valuesOf(crf.flattenedParameters());
    // With λ = 0.5 the factor 2λ is 1, so each parameter is added unchanged: a value of 0.8 adds
    // 0.8 to its gradient element and 0.5 × 0.64 = 0.32 to the loss.
    for (std::size_t k = 0; k < gr.size(); ++k) EXPECT_NEAR(gr[k], g[k] + flat[k], 1e-6f);

    // Without regularisation the two losses agree.
    crf.setLambda(0.0f);
    // Combining one frame with three makes the averaging over frames matter, and the longer
    // example also brings in the transitions 2 to 0 and 0 to 0.
    const Matrix<float> x3(3, 2, -0.25f);
    const auto y3 = oneHot({2, 0, 0}, 3);
    EXPECT_NEAR(crf.calculateLossAndGradientForBatch({x1, x3}, {y1, y3})->loss,
                *crf.calculateLossForBatch({x1, x3}, {y1, y3}), 1e-6);

    // Batches that do not fit are errors, not crashes.
    EXPECT_EQ(*crf.calculateLossForBatch({}, {}), 0.0f);
    // An empty batch has a loss of zero, yet the gradient call refuses it. The cases after it are
    // a missing label matrix, three frames against one label row, five features for a model with
    // two, and an example without frames.
    EXPECT_FALSE(crf.calculateLossAndGradientForBatch({}, {}).ok());
    EXPECT_FALSE(crf.calculateLossAndGradientForBatch({x1}, {}).ok());
    EXPECT_FALSE(crf.calculateLossAndGradientForBatch({x3}, {y1}).ok());
    EXPECT_FALSE(crf.calculateLossAndGradientForBatch({Matrix<float>(1, 5, 0.0f)}, {y1}).ok());
    EXPECT_FALSE(crf.calculateLossAndGradientForBatch({Matrix<float>(0, 2, 0.0f)}, {Matrix<float>(0, 3, 0.0f)}).ok());
}

TEST(AdamOptimizer, TenStepsAgreeWithTorch) {
    const auto f = trainingFixture("adam");
    auto values = floatsOf(f["values"]);
    AdamOptimizer adam(ComputeDevice::withThreadCount(2), nullptr, 0, std::ptrdiff_t(values.size()),
                       f["learningRate"].get<float>(), 0.0f);
    Vector<float> parameters(values);
    for (std::size_t step = 0; step < 10; ++step) {
        // The parameters and the optimiser's moments carry over from step to step, so the
        // gradients must be applied in order, and an early deviation would also show in later
        // steps.
        adam.updateWeights(parameters, Vector<float>(floatsOf(f["gradients"][step])));
        const auto expected = floatsOf(f["steps"][step]);
        const auto actual = valuesOf(parameters);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "step " << step + 1 << ", value " << i;
    }
    EXPECT_EQ(adam.timeStep(), 10);
}

TEST(AdamOptimizer, MomentsScaledCopiesAndTheCRF) {
    auto device = ComputeDevice::withThreadCount(1);
    AdamOptimizer adam(device, nullptr, 0, 3, 0.01f, 0.0f);
    EXPECT_EQ(adam.learningRate(), 0.01f);
    Vector<float> x{1, 2, 3};
    adam.updateWeights(x, Vector<float>{0.5f, -1, 2});
    // Both moments start at zero, so one update leaves a tenth of the gradient and a thousandth of
    // its square: for −1 that is −0.1 and 0.001.
    const auto m = valuesOf(adam.momentum()), v = valuesOf(adam.velocity());
    const float g[] = {0.5f, -1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(m[std::size_t(i)], 0.1f * g[i]);
        EXPECT_NEAR(v[std::size_t(i)], 0.001f * g[i] * g[i], 1e-9f);
    }
    struct Case {
        std::int64_t step;
        float rate;
    };
    // Step 4 halves the rate from 0.01 to 0.005, step 1 leaves it alone, and zero or negative
    // steps also fall back to the full rate.
    for (const Case c : {Case{4, 0.005f}, Case{1, 0.01f}, Case{0, 0.01f}, Case{-3, 0.01f}}) {
        auto scaled = adam.withScaledLearningRate(c.step);
        EXPECT_FLOAT_EQ(scaled->learningRate(), c.rate) << c.step;
        // The argument affects only the rate. The copy keeps the count of the one update made
        // above, together with both moments.
        EXPECT_EQ(scaled->timeStep(), 1);
        EXPECT_EQ(valuesOf(scaled->momentum()), m);
        EXPECT_EQ(valuesOf(scaled->velocity()), v);
    }
    EXPECT_EQ(adam.learningRate(), 0.01f);

    AnyRandomNumberGenerator rng(LCRNG(1));
    LinearChainCRF crf(2, 1, rng);
    AdamOptimizer crfAdam(device, crf, 0.1f);
    EXPECT_EQ(crfAdam.valuesCount(), crf.parametersCount());
    EXPECT_EQ(crfAdam.timeStep(), 0);
    auto before = valuesOf(crf.flattenedParameters());
    std::vector<float> gradient(before.size(), 1.0f);
    crfAdam.updateCRF(crf, Vector<float>(gradient));
    const auto after = valuesOf(crf.flattenedParameters());
    // On the first step, bias correction turns a gradient of 1 into moments of 1 (0.1 / 0.1 and
    // 0.001 / 0.001), so each parameter moves down by almost exactly the learning rate.
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i] - 0.1f, 1e-6f);
}

namespace {

// A hidden Markov model whose transitions are far from symmetric (each state mostly stays,
// else moves on to the next state, rarely back), with noisy Gaussian emissions.
struct HiddenMarkovModel {
    // There are as many features as states because state k raises the mean of feature k.
    static constexpr int L = 4, F = 4;
    std::mt19937 rng;
    explicit HiddenMarkovModel(unsigned seed) : rng(seed) {}

    std::pair<Matrix<float>, std::vector<int>> sequence(std::ptrdiff_t T) {
        static const double transition[L][L] = {{0.920, 0.068, 0.008, 0.004},
                                                {0.004, 0.920, 0.068, 0.008},
                                                {0.008, 0.004, 0.920, 0.068},
                                                {0.068, 0.008, 0.004, 0.920}};
        std::normal_distribution<float> noise(0.0f, 0.5f);
        std::uniform_real_distribution<double> uniform(0, 1);
        Matrix<float> x(T, F, 0.0f);
        std::vector<int> labels;
        int state = int(rng() % L);
        for (std::ptrdiff_t t = 0; t < T; ++t) {
            if (t > 0) {
                // Draws the next state by subtracting the row's probabilities from u until nothing
                // is left. From state 0, u = 0.95 leaves 0.03 after 0.920 and turns negative after
                // 0.068, giving state 1. The bound L − 1 hands any rounding remainder to the last
                // state.
                double u = uniform(rng);
                int next = 0;
                while (next < L - 1 && (u -= transition[state][next]) > 0) ++next;
                state = next;
            }
            labels.push_back(state);
            for (int k = 0; k < F; ++k) x(t, k) = (k == state ? 1.0f : 0.0f) + noise(rng);
        }
        return {x, labels};
    }
};

}  // namespace

TEST(LinearChainCRFTraining, LearnsTheLabelsOfAnAsymmetricHiddenMarkovModel) {
    HiddenMarkovModel hmm(2024);
    const std::ptrdiff_t L = HiddenMarkovModel::L, F = HiddenMarkovModel::F;
    Batch train;
    for (int n = 0; n < 24; ++n) {
        auto [x, labels] = hmm.sequence(60);
        train.x.push_back(x);
        train.y.push_back(oneHot(labels, L));
    }
    AnyRandomNumberGenerator rng(LCRNG(17));
    LinearChainCRF crf(L, F, rng);
    AdamOptimizer adam(ComputeDevice::systemDefault(), crf, 0.1f);
    float first = 0, last = 0;
    for (int step = 0; step < 150; ++step) {
        auto result = crf.calculateLossAndGradientForBatch(train.x, train.y);
        ASSERT_TRUE(result.ok());
        if (step == 0) first = result->loss;
        // The loss is measured before the update of the same step, so this ends as the loss after
        // 149 updates.
        last = result->loss;
        adam.updateCRF(crf, result->gradient);
    }
    EXPECT_LT(last, 0.6f * first);

    // Held-out sequences: the decoded labels, and how much the transitions help.
    std::ptrdiff_t right = 0, frameWise = 0, total = 0;
    // The generator continues from where the training data ended, so these 2000 frames are new
    // draws from the same model.
    for (int n = 0; n < 20; ++n) {
        auto [x, labels] = hmm.sequence(100);
        const Matrix<float> decoded = crf.viterbiDecode(x);
        for (std::ptrdiff_t t = 0; t < x.rows(); ++t) {
            ++total;
            if (decoded(t, labels[std::size_t(t)]) == 1.0f) ++right;
            // The emission scores alone.
            std::ptrdiff_t best = 0;
            // The softmax divisor is the same for all labels of a frame, so comparing the raw
            // scores is enough to find the best label. On a tie the lower label stays.
            float top = -1e30f;
            for (std::ptrdiff_t l = 0; l < L; ++l) {
                float score = crf.c()[l];
                for (std::ptrdiff_t k = 0; k < F; ++k) score += x(t, k) * crf.W()(k, l);
                if (score > top) top = score, best = l;
            }
            if (best == labels[std::size_t(t)]) ++frameWise;
        }
    }
    const double accuracy = double(right) / double(total);
    EXPECT_GE(accuracy, 0.95);
    EXPECT_GT(accuracy, double(frameWise) / double(total) + 0.1) << "the transitions carry the sequence";
    // The learned transitions lean the way the model's do: on to the next state, not back.
    for (std::ptrdiff_t i = 0; i < L; ++i) EXPECT_GT(crf.A()(i, (i + 1) % L), crf.A()(i, (i + L - 1) % L)) << i;
}
