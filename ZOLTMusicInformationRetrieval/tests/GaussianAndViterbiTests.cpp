// Gaussian distributions and mixtures against scikit-learn, and the Viterbi path
// against brute force.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Statistics/GaussianDistribution.h"
#include "ZOLTMusicInformationRetrieval/Statistics/ViterbiPath.h"

using namespace ZOLTMIR;

namespace {

// Checks Gaussian densities, their mixtures and the Viterbi decoder against values obtained
// independently of them. Mixtures are rebuilt from a text fixture, which readFixture turns into
// parameters and scored points, and each score is compared with the library's. Densities and
// refused covariances use small cases worked out by hand. The decoder is compared first with short
// worked paths, then with an enumeration of every path of small models, and last with
// plainViterbi, a simple forward pass that can handle models too wide to enumerate. Random models
// come from fixed seeds.
constexpr double infinity = std::numeric_limits<double>::infinity();

template <class T>
Matrix<T> identity(std::ptrdiff_t n, T scale = 1) {
    // The fill function puts scale on the diagonal and zero elsewhere, so identity<double>(1, 4.0)
    // is the one-dimensional covariance with variance 4.
    return Matrix<T>(n, n, [&](std::ptrdiff_t i, std::ptrdiff_t j) { return i == j ? scale : T(0); });
}

// One mixture of the fixture. Weights, means and covariances run in parallel, one entry per
// component, and each point is paired with its expected log-likelihood.
struct FixtureMixture {
    std::ptrdiff_t dimension = 0;
    std::vector<double> weights;
    std::vector<Vector<double>> means;
    std::vector<Matrix<double>> covariances;
    std::vector<std::pair<Vector<double>, double>> points;
};

// Drops the leading keyword and reads numbers until extraction fails, so a line holding the
// keyword alone gives an empty vector.
std::vector<double> numbersAfter(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
}

// The mixtures of make_mixture_fixture.py with scikit-learn's score_samples.
std::vector<FixtureMixture> readFixture() {
    // A file that cannot be opened gives no lines and so an empty result, which the test's check
    // on the number of mixtures catches.
    std::ifstream in(std::string(TESK_TEST_DATA_DIR) + "/mixture_fixture.txt");
    std::vector<FixtureMixture> mixtures;
    std::string line;
    // Lives outside the loop because a point and its score stand on separate lines: the point
    // waits here until the score line arrives.
    std::vector<double> point;
    while (std::getline(in, line)) {
        // Without a space find returns npos, and substr then takes the whole line as the keyword.
        const std::string word = line.substr(0, line.find(' '));
        const std::vector<double> values = numbersAfter(line);
        if (word == "mixture") {
            mixtures.emplace_back();
            // The dimension has to be known before any covariance line of this mixture, since it
            // gives the shape of the n by n matrix read there.
            mixtures.back().dimension = std::ptrdiff_t(values[0]);
        } else if (word == "weights") {
            mixtures.back().weights = values;
        } else if (word == "mean") {
            mixtures.back().means.emplace_back(values);
        } else if (word == "covariance") {
            const std::ptrdiff_t n = mixtures.back().dimension;
            mixtures.back().covariances.emplace_back(values.data(), n, n);
        } else if (word == "point") {
            point = values;
        } else if (word == "score") {
            mixtures.back().points.emplace_back(Vector<double>(point), values[0]);
        }
    }
    return mixtures;
}

}  // namespace

TEST(GaussianMixture, LogLikelihoodsEqualScikitLearns) {
    const auto mixtures = readFixture();
    ASSERT_EQ(mixtures.size(), 6u);
    int far = 0;
    for (const FixtureMixture& fixture : mixtures) {
        std::vector<GaussianDistribution<double>> components;
        for (std::size_t k = 0; k < fixture.means.size(); ++k) {
            auto component = GaussianDistribution<double>::make(fixture.means[k], fixture.covariances[k]);
            // Stops the test here, because the next line dereferences the component, which exists
            // only on success.
            ASSERT_TRUE(component) << component.error().debugDescription();
            components.push_back(*component);
        }
        const GaussianMixtureModel<double> mixture(components, fixture.weights);
        // One workspace of the mixture's dimension serves all its points, so a value left over
        // from an earlier point would show up as a wrong score.
        GaussianDistributionWorkspace<double> workspace(fixture.dimension);
        for (const auto& [x, expected] : fixture.points) {
            const double actual = mixture.logLikelihood(x, workspace);
            // The tolerance is relative for large scores and absolute for small ones: an expected
            // -2000 allows 2e-6, an expected -0.5 allows 1e-9.
            EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::abs(expected))) << x.description();
            // Points so far away that each term alone underflows when exponentiated.
            if (expected < -800) ++far;
        }
    }
    // Guards the fixture itself: without enough distant points the loop above would pass while
    // leaving the underflow case untested.
    EXPECT_GE(far, 6);
}

TEST(GaussianDistribution, DensitiesAtTheMean) {
    const GaussianDistribution<double> unit12(Vector<double>::zeros(12), identity<double>(12));
    // At the mean the distance is 0 and ln det of the identity is 0, which leaves -0.5 * 12 *
    // ln(2π) = -11.02726.
    EXPECT_NEAR(unit12.logLikelihood(Vector<double>::zeros(12)), -11.027262398456072, 1e-14);
    const GaussianDistribution<double> unit1(Vector<double>{3.0}, identity<double>(1));
    EXPECT_NEAR(unit1.logLikelihood(Vector<double>{3.0}), -0.9189385332046727, 1e-15);
    // One unit from the mean the log-likelihood is -0.91894 - 0.5 = -1.41894, and fit is its
    // exponential, about 0.24197.
    EXPECT_DOUBLE_EQ(unit1.fit(Vector<double>{4.0}), std::exp(unit1.logLikelihood(Vector<double>{4.0})));
    // Variance 4 in one dimension: ln det = ln 4, distance (x - μ)² / 4.
    const GaussianDistribution<double> wide(Vector<double>{1.0}, identity<double>(1, 4.0));
    EXPECT_NEAR(wide.log_determinant(), std::log(4.0), 1e-15);
    // Here (3 - 1)² / 4 = 1, which is the middle term of the sum; the result is about -2.11209.
    EXPECT_NEAR(wide.logLikelihood(Vector<double>{3.0}), -0.5 * (std::log(4.0) + 1.0 + std::log(2 * M_PI)), 1e-14);
    // Single precision computes the same.
    const GaussianDistribution<float> single(Vector<float>::zeros(12), identity<float>(12));
    EXPECT_NEAR(single.logLikelihood(Vector<float>::zeros(12)), -11.027262f, 1e-5f);

    // The workspace holds x - μ of the evaluation.
    GaussianDistributionWorkspace<double> workspace(2);
    const GaussianDistribution<double> shifted(Vector<double>{1.0, 2.0}, identity<double>(2));
    // Called for what it leaves in the workspace, not for its value: 4 - 1 = 3 and 4 - 2 = 2, both
    // exact in floating point.
    shifted.logLikelihood(Vector<double>{4.0, 4.0}, workspace);
    EXPECT_EQ(workspace.xMuT, (Vector<double>{3.0, 2.0}));
}

TEST(GaussianDistribution, MakeRefusesCovariancesWithoutACholeskyFactor) {
    const Vector<double> mean = Vector<double>::zeros(2);
    struct Case {
        const char* name;
        Matrix<double> covariance;
        GaussianDistributionError error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The determinants are 0 for the singular matrix and 1 - 4 = -3 for the indefinite one. The 3
    // by 3 identity is a valid covariance in itself and is refused only because the mean has two
    // elements. NaN does not equal even itself, so the case with NaN also pins that it is reported
    // as not finite rather than as asymmetric.
    const Case cases[] = {
        {"singular", Matrix<double>{Vector<double>{1, 1}, Vector<double>{1, 1}},
         GaussianDistributionError::notPositiveDefinite},
        {"indefinite", Matrix<double>{Vector<double>{1, 2}, Vector<double>{2, 1}},
         GaussianDistributionError::notPositiveDefinite},
        {"zero", Matrix<double>::zeros(2, 2), GaussianDistributionError::notPositiveDefinite},
        {"asymmetric", Matrix<double>{Vector<double>{2, 1}, Vector<double>{0, 2}},
         GaussianDistributionError::notSymmetric},
        {"not a number", Matrix<double>{Vector<double>{1, 0}, Vector<double>{0, nan}},
         GaussianDistributionError::notFinite},
        {"wrong size", identity<double>(3), GaussianDistributionError::invalidShape},
        {"not square", Matrix<double>::zeros(2, 3), GaussianDistributionError::invalidShape},
    };
    for (const Case& c : cases) {
        const auto made = GaussianDistribution<double>::make(mean, c.covariance);
        // An unexpected success ends the test, since there would be no error to read below.
        ASSERT_FALSE(made) << c.name;
        EXPECT_EQ(made.error().domain, GaussianDistributionErrorDomain);
        EXPECT_EQ(made.error().code, std::int64_t(c.error)) << c.name;
    }
    // The accepted counterpart: symmetric with determinant 4 - 1 = 3, so the refusals above are
    // not simply a refusal of off-diagonal entries.
    EXPECT_TRUE(GaussianDistribution<double>::make(mean, Matrix<double>{Vector<double>{2, 1}, Vector<double>{1, 2}}));
    // Taken as it is, a singular covariance gives values that are not numbers.
    const GaussianDistribution<double> singular(mean, cases[0].covariance);
    EXPECT_TRUE(std::isnan(singular.logLikelihood(Vector<double>{0.5, 0.5})));
}

TEST(GaussianMixture, WeightsAndComponents) {
    const GaussianDistribution<double> a(Vector<double>{0.0}, identity<double>(1));
    const GaussianDistribution<double> b(Vector<double>{5.0}, identity<double>(1, 2.0));
    const Vector<double> x{1.0};
    EXPECT_DOUBLE_EQ(GaussianMixtureModel<double>({a}, {1.0}).logLikelihood(x), a.logLikelihood(x));
    // A weight of zero must remove its component entirely, although the logarithm of that weight
    // is -infinity.
    EXPECT_DOUBLE_EQ(GaussianMixtureModel<double>({a, b}, {1.0, 0.0}).logLikelihood(x), a.logLikelihood(x));
    // The surplus weight 7 has no component and must not change the result, not even through a
    // normalisation of the weights.
    EXPECT_DOUBLE_EQ(GaussianMixtureModel<double>({a}, {1.0, 7.0}).logLikelihood(x), a.logLikelihood(x));
    // At x = 1 the densities are about 0.24197 and 0.00517, so the mixture is 0.06437 and its
    // logarithm about -2.743.
    EXPECT_NEAR(GaussianMixtureModel<double>({a, b}, {0.25, 0.75}).logLikelihood(x),
                std::log(0.25 * a.fit(x) + 0.75 * b.fit(x)), 1e-15);
    // A sum over no terms is 0, whose logarithm is -infinity; the zero weights on the next line
    // lead to the same value and not to NaN.
    EXPECT_EQ(GaussianMixtureModel<double>({}, {}).logLikelihood(x), -infinity);
    EXPECT_EQ(GaussianMixtureModel<double>({a, b}, {0.0, 0.0}).logLikelihood(x), -infinity);
    // Far from both: each exp term is 0 in double precision, the mixture is still finite.
    const Vector<double> far{1000.0};
    const double mixed = GaussianMixtureModel<double>({a, b}, {0.5, 0.5}).logLikelihood(far);
    // The exponents are about -500000 for a and -995² / 4 = -247506 for b, so a adds nothing that
    // a double could show and b's term alone remains.
    EXPECT_NEAR(mixed, std::log(0.5) + b.logLikelihood(far), 1e-9);
    // Three means meet two covariances: components are formed only for complete pairs, while the
    // weights are kept at the length given.
    const GaussianMixtureModel<double> paired({Vector<double>{0.0}, Vector<double>{1.0}, Vector<double>{2.0}},
                                              {identity<double>(1), identity<double>(1)}, {0.2, 0.3, 0.5});
    EXPECT_EQ(paired.dist().size(), 2u);
    EXPECT_EQ(paired.weights().size(), 3u);
}

TEST(ViterbiPath, WorkedExamplesAndTies) {
    const Vector<double> noPriors{0.0, 0.0};
    // Destination first: row 0 enters state 0, row 1 enters state 1.
    const Matrix<double> transitions{Vector<double>{-10, -10}, Vector<double>{0, -10}};
    const Matrix<double> observations{Vector<double>{0, -1}, Vector<double>{0, 0}};
    // Frame 0 scores 0 and -1. Entering state 1 from state 0 then gives 0, while entering state 0
    // gives at best -10, so the path is 0, 1.
    EXPECT_EQ(viterbiPath(noPriors, transitions, observations, true), (std::vector<std::int64_t>{0, 1}));
    // Transposing swaps source and destination. State 0 entered from state 1 now scores -1 and
    // state 1 at best -10, so the path becomes 1, 0; a decoder that mixed up rows and columns
    // would fail both checks.
    EXPECT_EQ(viterbiPath(noPriors, transitions.transposed(), observations, true), (std::vector<std::int64_t>{1, 0}));

    EXPECT_TRUE(viterbiPath(noPriors, transitions, Matrix<double>::zeros(0, 2), true).empty());
    const Vector<double> priors{-1.0, -0.5, -3.0};
    const Matrix<double> one{Vector<double>{0.2, 0.1, 2.4}};
    // With a single frame no transition is taken. The sums are -0.8, -0.4 and -0.6, so state 1
    // wins.
    EXPECT_EQ(viterbiPath(priors, Matrix<double>::zeros(3, 3), one, true), std::vector<std::int64_t>{1});
    // The same observations as factors give 0.1, 0.02 and 0.72, so state 2 wins.
    EXPECT_EQ(viterbiPath(Vector<double>{0.5, 0.2, 0.3}, Matrix<double>::ones(3, 3), one, false),
              std::vector<std::int64_t>{2});
    // Equal scores go to the lower index; probabilities that are all equal give state 0.
    EXPECT_EQ(viterbiPath(Vector<double>{0, 0, 0}, Matrix<double>::zeros(3, 3), Matrix<double>::zeros(4, 3), true),
              (std::vector<std::int64_t>{0, 0, 0, 0}));
    EXPECT_EQ(viterbiPath(Vector<double>{0.5, 0.5}, Matrix<double>(2, 2, 0.5), Matrix<double>(5, 2, 0.5), false),
              (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
    // A score that is not a number never wins.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Frame 0 scores NaN and 0, so both states of frame 1 must come from state 1. They then tie at
    // 0, and the lower index ends the path.
    EXPECT_EQ(viterbiPath(Vector<double>{nan, 0.0}, Matrix<double>::zeros(2, 2), Matrix<double>::zeros(2, 2), true),
              (std::vector<std::int64_t>{1, 0}));
}

// Every path of random small models, scored by hand: the decoded path is the best one.
TEST(ViterbiPath, EqualsBruteForceOnRandomModels) {
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> uniform(0.01, 1.0);
    for (int model = 0; model < 60; ++model) {
        // The sizes repeat every six models, from 2 states with 1 frame up to 4 states with 6
        // frames, which keeps the enumeration to at most 4^6 = 4096 paths.
        const std::int64_t n = 2 + model % 3, frames = 1 + model % 6;
        const bool logDomain = model % 2 == 0;
        // The lower bound 0.01 of the draw keeps the logarithms finite, at about -4.6 or above.
        const auto draw = [&] { return logDomain ? std::log(uniform(random)) : uniform(random); };
        const Vector<double> priors(n, [&](std::ptrdiff_t) { return draw(); });
        const Matrix<double> transitions(n, n, [&](std::ptrdiff_t, std::ptrdiff_t) { return draw(); });
        const Matrix<double> observations(frames, n, [&](std::ptrdiff_t, std::ptrdiff_t) { return draw(); });

        std::vector<std::int64_t> best, path(std::size_t(frames), 0);
        double bestScore = -infinity;
        for (;;) {
            double score = logDomain ? priors[path[0]] + observations(0, path[0]) : priors[path[0]] * observations(0, path[0]);
            for (std::int64_t t = 1; t < frames; ++t) {
                // Destination first, as the decoder reads it: the row is the state at t, the
                // column the state at t - 1.
                const double move = transitions(path[std::size_t(t)], path[std::size_t(t - 1)]);
                const double seen = observations(t, path[std::size_t(t)]);
                score = logDomain ? score + move + seen : score * move * seen;
            }
            if (score > bestScore) {
                bestScore = score;
                best = path;
            }
            // Counts through the paths like an odometer whose first digit turns fastest: with n =
            // 2 it goes 000, 100, 010, 110. When every digit has rolled over, k reaches the end
            // and the enumeration is complete.
            std::size_t k = 0;
            while (k < path.size() && ++path[k] == n) path[k++] = 0;
            if (k == path.size()) break;
        }
        EXPECT_EQ(viterbiPath(priors, transitions, observations, logDomain), best) << "model " << model;
        // Single-precision scores decode as their widened copy does.
        const Matrix<float> single(frames, n, [&](std::ptrdiff_t t, std::ptrdiff_t j) { return float(observations(t, j)); });
        // Rounding to float changes the scores slightly, so the reference holds the rounded values
        // in double precision instead of reusing the best path found above.
        const Matrix<double> widenedSingle(frames, n, [&](std::ptrdiff_t t, std::ptrdiff_t j) { return double(single(t, j)); });
        EXPECT_EQ(viterbiPath(priors, transitions, single, logDomain),
                  viterbiPath(priors, transitions, widenedSingle, logDomain))
            << "model " << model;
    }
}

namespace {

// The forward pass, one state and one candidate at a time, as the header states it:
// ties to the lowest index, a score that is not a number never wins.
std::vector<std::int64_t> plainViterbi(const Vector<double>& priors, const Matrix<double>& transitions,
                                       const Matrix<double>& observations, bool logDomain) {
    // Needs at least one state and one frame, because the first row and the last state are
    // accessed without a check.
    const std::int64_t n = priors.count(), frames = observations.rows();
    const auto combine = [&](double a, double b) { return logDomain ? a + b : a * b; };
    // The second clause lets a number replace a NaN. Every comparison with NaN is false, so with >
    // alone a NaN in first place would never be displaced.
    const auto beats = [](double candidate, double best) {
        return candidate > best || (std::isnan(best) && !std::isnan(candidate));
    };
    std::vector<double> previous(std::size_t(n), 0.0), current(std::size_t(n), 0.0);
    // Zero is already right when source 0 wins or when all candidates are NaN, so only later
    // winners are written. Row 0 is never read, as frame 0 has no predecessor.
    std::vector<std::vector<std::int64_t>> back(std::size_t(frames), std::vector<std::int64_t>(std::size_t(n), 0));
    for (std::int64_t j = 0; j < n; ++j) previous[std::size_t(j)] = combine(observations(0, j), priors[j]);
    for (std::int64_t t = 1; t < frames; ++t) {
        for (std::int64_t j = 0; j < n; ++j) {
            double best = combine(previous[0], transitions(j, 0));
            for (std::int64_t i = 1; i < n; ++i) {
                const double candidate = combine(previous[std::size_t(i)], transitions(j, i));
                if (beats(candidate, best)) {
                    best = candidate;
                    back[std::size_t(t)][std::size_t(j)] = i;
                }
            }
            // The observation is the same for every source, so it joins after the choice and
            // cannot affect which source wins.
            current[std::size_t(j)] = combine(best, observations(t, j));
        }
        // The old scores become scratch space; the next frame overwrites every element before it
        // is read.
        previous.swap(current);
    }
    std::vector<std::int64_t> states(std::size_t(frames), 0);
    // The last state starts at 0 and changes only for a strictly better score, so ties at the end
    // also go to the lowest index.
    for (std::int64_t j = 1; j < n; ++j) {
        if (beats(previous[std::size_t(j)], previous[std::size_t(states.back())])) states.back() = j;
    }
    // Walks backwards because the entry for frame t + 1 is indexed by the state already chosen
    // there and names its predecessor at t.
    for (std::int64_t t = frames - 2; t >= 0; --t)
        states[std::size_t(t)] = back[std::size_t(t + 1)][std::size_t(states[std::size_t(t + 1)])];
    return states;
}

}  // namespace

// Models as wide as the chord path's and past it, with whole-numbered scores (many ties),
// some scores not a number, transitions read with a wider stride than the states.
TEST(ViterbiPath, WideModelsWithTiesAndNaNsEqualThePlainForwardPass) {
    struct Case {
        std::int64_t states;
        // Transition columns beyond the states. They hold drawn scores too, so a decoder that took
        // the row length for the number of states would pick up wrong candidates.
        std::int64_t strideExtra;
        bool logDomain;
        double nanShare;
    };
    const Case cases[] = {{1, 0, true, 0.0},   {5, 0, true, 0.1},  {16, 3, true, 0.0},  {17, 0, false, 0.05},
                          {33, 1, true, 0.02}, {50, 0, false, 0.0}, {170, 2, true, 0.01}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 random(1234);
    for (const Case& c : cases) {
        const std::int64_t n = c.states, frames = 40;
        std::uniform_int_distribution<int> level(0, 3);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        const auto draw = [&] {
            if (chance(random) < c.nanShare) return nan;
            // Logarithmic scores are 0 to -3 and add exactly, so ties are true ties. Probabilities
            // are 0.25 to 1; the 80 factors of a 40-frame path stay at or above 2^-160, far from
            // underflow.
            return c.logDomain ? -double(level(random)) : 0.25 * double(1 + level(random));
        };
        const Vector<double> priors(n, [&](std::ptrdiff_t) { return draw(); });
        const Matrix<double> transitions(n, n + c.strideExtra, [&](std::ptrdiff_t, std::ptrdiff_t) { return draw(); });
        const Matrix<double> observations(frames, n, [&](std::ptrdiff_t, std::ptrdiff_t) { return draw(); });
        EXPECT_EQ(viterbiPath(priors, transitions, observations, c.logDomain),
                  plainViterbi(priors, transitions, observations, c.logDomain))
            << n << " states";
    }
}
