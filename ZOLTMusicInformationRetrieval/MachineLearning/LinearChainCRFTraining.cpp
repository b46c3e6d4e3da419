// Training of the linear-chain CRF: the negative log-likelihood of labelled sequences and
// its gradient, by scaled forward-backward recursions.
//
// Per frame the emission potentials are the soft-max of the emission scores (a per-frame
// constant that cancels between the normaliser and the labelled path); the transition
// potentials are exp(A); π enters the first frame's potentials and τ the last frame's.
// Every normalising sum carries ε, the smallest normal float, so underflowing frames never
// divide by zero.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ResourcePool.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"

namespace ZOLTMIR {

namespace {

// About 1.18e-38, which vanishes in rounding beside any ordinary sum and matters only when that
// sum is zero or nearly so. Its reciprocal, about 8.5e37, is still a finite float, so scaling by
// 1/z cannot overflow to infinity.
constexpr float epsilon = std::numeric_limits<float>::min();

// Scratch of one example: the observed ("pos") and expected ("neg") counts and the
// tables of the recursions, kept from example to example.
struct GradientWorkspace {
    // The flat layouts match the parameters: A is L × L and W is F × L, both row-major. Each pos
    // array must have the length of its neg partner, because lossAndGradient walks the two with
    // one index.
    std::vector<float> posPi, posTau, posA, posW, posC;
    std::vector<float> negPi, negTau, negA, negW, negC;
    // L × L weights of one transition step, held here until their sum is known and they can be
    // normalised into negA.
    std::vector<float> tmp;
    // All but scratch are T × L tables, one row per frame, resized for each example because T
    // varies; scratch holds L values and is overwritten by both recursions and by the expected
    // counts.
    std::vector<float> emissions, potentials, alpha, beta, gamma, scratch;
};

// Plain copies of the parameters, only read while examples run in parallel. The callers'
// initialisers leave G, expPi and expTau empty, so they must be filled before framePotentials or
// forwardBackward runs.
struct Model {
    std::ptrdiff_t L, F;
    std::vector<float> A, W, c, pi, tau;
    std::vector<float> G, expPi, expTau;  // exp(A), exp(π), exp(τ)
};

// Copies the values out, since the span is only lent for the duration of the callback.
template <class Parameter>
std::vector<float> valuesOf(const Parameter& p) {
    return p.withUnsafeBufferPointer(
        [](std::span<const float> values) { return std::vector<float>(values.begin(), values.end()); });
}

std::vector<float> exponentials(const std::vector<float>& values) {
    std::vector<float> e(values.size());
    std::transform(values.begin(), values.end(), e.begin(), [](float v) { return std::exp(v); });
    return e;
}

// Emission potentials (soft-max of the scores) and frame potentials of x.
void framePotentials(const Model& m, const float* x, std::ptrdiff_t T, GradientWorkspace& w) {
    const std::ptrdiff_t L = m.L, F = m.F;
    w.emissions.resize(std::size_t(T * L));
    // The biases go in first because the product below is called with a factor of 1 for the
    // existing contents, so it adds x·W onto them.
    for (std::ptrdiff_t t = 0; t < T; ++t) std::copy(m.c.begin(), m.c.end(), w.emissions.begin() + t * L);
    // Without features the scores are just the biases; the call is skipped because BLAS does not
    // accept a leading dimension of 0.
    if (F > 0)
        blas::sgemm(false, false, int(T), int(L), int(F), 1.0f, x, int(F), m.W.data(), int(L), 1.0f,
                      w.emissions.data(), int(L));
    for (std::ptrdiff_t t = 0; t < T; ++t) {
        float* e = w.emissions.data() + t * L;
        // Subtracting the largest score makes the largest exponential exactly 1, so nothing
        // overflows and the sum is at least 1. Scores 1000 and 999 become 1 and 0.368, which scale
        // to 0.731 and 0.269.
        const float top = *std::max_element(e, e + L);
        float sum = 0.0f;
        for (std::ptrdiff_t l = 0; l < L; ++l) sum += (e[l] = std::exp(e[l] - top));
        const float scale = 1.0f / sum;
        for (std::ptrdiff_t l = 0; l < L; ++l) e[l] *= scale;
    }
    // The emissions stay free of π and τ because negativeLogLikelihood reads them and adds the
    // start and end scores itself; only this copy takes the two factors.
    w.potentials = w.emissions;
    // With a single frame both factors land on the same row, as they should. T must be at least 1,
    // or the last-row index would be negative.
    for (std::ptrdiff_t l = 0; l < L; ++l) {
        w.potentials[std::size_t(l)] *= m.expPi[std::size_t(l)];
        w.potentials[std::size_t((T - 1) * L + l)] *= m.expTau[std::size_t(l)];
    }
}

// The scaled forward and backward tables; answers the log normaliser.
float forwardBackward(const Model& m, std::ptrdiff_t T, GradientWorkspace& w) {
    const std::ptrdiff_t L = m.L;
    const float* phi = w.potentials.data();
    w.alpha.assign(std::size_t(T * L), 0.0f);
    // The ones in the last row are the starting point of the backward recursion; the earlier rows
    // are overwritten.
    w.beta.assign(std::size_t(T * L), 1.0f);
    w.scratch.resize(std::size_t(L));
    float logNormaliser = 0.0f;
    for (std::ptrdiff_t t = 0; t < T; ++t) {
        float* a = w.alpha.data() + t * L;
        if (t == 0) {
            std::copy(phi, phi + L, a);
        } else {
            // The transposed product gives a[j] = Σ_i G[i][j]·previous[i], with a − L pointing at
            // the row of the frame before. That row is already scaled, so the recursion must run
            // forwards in time.
            blas::sgemv(true, int(L), int(L), 1.0f, m.G.data(), int(L), a - L, 1, 0.0f, a, 1);
            for (std::ptrdiff_t j = 0; j < L; ++j) a[j] *= phi[t * L + j];
        }
        // Each row is scaled to sum to 1, and the logs of the removed factors add up to the log
        // normaliser. With a first row (0.6, 0.4), G = [[1, 2], [1, 1]] and potentials (0.5, 0.5),
        // the second row is (0.5, 0.8) before scaling, z is 1.3 and ln 1.3 ≈ 0.262 is added.
        float z = epsilon;
        for (std::ptrdiff_t j = 0; j < L; ++j) z += a[j];
        const float scale = 1.0f / z;
        for (std::ptrdiff_t j = 0; j < L; ++j) a[j] *= scale;
        logNormaliser += std::log(z);
    }
    // Runs backwards from the last frame but one, and not at all when T is 1. Here the product is
    // not transposed: b[i] sums over the labels j that may follow i.
    for (std::ptrdiff_t t = T - 2; t >= 0; --t) {
        const float* next = w.beta.data() + (t + 1) * L;
        for (std::ptrdiff_t j = 0; j < L; ++j) w.scratch[std::size_t(j)] = phi[(t + 1) * L + j] * next[j];
        float* b = w.beta.data() + t * L;
        blas::sgemv(false, int(L), int(L), 1.0f, m.G.data(), int(L), w.scratch.data(), 1, 0.0f, b, 1);
        // These factors are not added to the log normaliser: the forward pass already accounts for
        // it, and countExpectedFeatures normalises again, so only the proportions within a beta
        // row matter.
        float z = epsilon;
        for (std::ptrdiff_t i = 0; i < L; ++i) z += b[i];
        const float scale = 1.0f / z;
        for (std::ptrdiff_t i = 0; i < L; ++i) b[i] *= scale;
    }
    return logNormaliser;
}

// Counts what the labelled path itself uses of each parameter. Since the label rows are one-hot,
// plain sums and matrix products do the counting.
void countObservedFeatures(const Model& m, const float* x, const float* y, std::ptrdiff_t T, GradientWorkspace& w) {
    const std::ptrdiff_t L = m.L, F = m.F;
    w.posPi.assign(y, y + L);
    w.posTau.assign(y + (T - 1) * L, y + T * L);
    w.posA.assign(std::size_t(L * L), 0.0f);
    w.posW.assign(std::size_t(F * L), 0.0f);
    w.posC.assign(std::size_t(L), 0.0f);
    for (std::ptrdiff_t t = 0; t < T; ++t)
        for (std::ptrdiff_t l = 0; l < L; ++l) w.posC[std::size_t(l)] += y[t * L + l];
    // Multiplies the labels of frames 0…T−2, transposed, by those of frames 1…T−1, so posA[i][j]
    // is how often j follows i, the orientation of A. Labels 0, 1, 1 give one count at [0][1] and
    // one at [1][1]. A single frame has no transition and leaves zeros.
    if (T > 1)
        blas::sgemm(true, false, int(L), int(L), int(T - 1), 1.0f, y, int(L), y + L, int(L), 0.0f, w.posA.data(),
                      int(L));
    // Entry [f][l] becomes the sum of feature f over the frames labelled l.
    if (F > 0)
        blas::sgemm(true, false, int(F), int(L), int(T), 1.0f, x, int(F), y, int(L), 0.0f, w.posW.data(), int(L));
}

// Computes the same counts as countObservedFeatures, but averaged over all labellings under the
// model. It needs the potentials, alpha and beta that framePotentials and forwardBackward left in
// the workspace for this very example.
void countExpectedFeatures(const Model& m, const float* x, std::ptrdiff_t T, GradientWorkspace& w) {
    const std::ptrdiff_t L = m.L, F = m.F;
    w.gamma.resize(std::size_t(T * L));
    for (std::ptrdiff_t t = 0; t < T; ++t) {
        float* g = w.gamma.data() + t * L;
        // Alpha times beta is proportional to the probability of each label at frame t given the
        // whole sequence. Dividing by the row's sum removes the arbitrary scales of both tables.
        float z = epsilon;
        for (std::ptrdiff_t l = 0; l < L; ++l)
            z += (g[l] = w.alpha[std::size_t(t * L + l)] * w.beta[std::size_t(t * L + l)]);
        const float scale = 1.0f / z;
        for (std::ptrdiff_t l = 0; l < L; ++l) g[l] *= scale;
    }
    w.negPi.assign(w.gamma.begin(), w.gamma.begin() + L);
    w.negTau.assign(w.gamma.begin() + (T - 1) * L, w.gamma.begin() + T * L);
    w.negA.assign(std::size_t(L * L), 0.0f);
    w.tmp.resize(std::size_t(L * L));
    w.scratch.resize(std::size_t(L));
    // Adds the probability of each label pair at frames t−1 and t. Alpha covers everything up to
    // t−1, and scratch covers frame t and all that follows, so no frame is counted twice.
    for (std::ptrdiff_t t = 1; t < T; ++t) {
        const float* a = w.alpha.data() + (t - 1) * L;
        for (std::ptrdiff_t j = 0; j < L; ++j)
            w.scratch[std::size_t(j)] = w.potentials[std::size_t(t * L + j)] * w.beta[std::size_t(t * L + j)];
        float z = epsilon;
        for (std::ptrdiff_t i = 0; i < L; ++i)
            for (std::ptrdiff_t j = 0; j < L; ++j) {
                const std::size_t k = std::size_t(i * L + j);
                z += (w.tmp[k] = m.G[k] * a[i] * w.scratch[std::size_t(j)]);
            }
        // Normalising each step separately makes it add a total of about 1 to negA, just as each
        // observed transition adds 1 to posA.
        const float scale = 1.0f / z;
        for (std::size_t k = 0; k < w.tmp.size(); ++k) w.negA[k] += w.tmp[k] * scale;
    }
    w.negW.assign(std::size_t(F * L), 0.0f);
    if (F > 0)
        blas::sgemm(true, false, int(F), int(L), int(T), 1.0f, x, int(F), w.gamma.data(), int(L), 0.0f, w.negW.data(),
                      int(L));
    w.negC.assign(std::size_t(L), 0.0f);
    for (std::ptrdiff_t t = 0; t < T; ++t)
        for (std::ptrdiff_t l = 0; l < L; ++l) w.negC[std::size_t(l)] += w.gamma[std::size_t(t * L + l)];
}

// The log normaliser minus the score of the labelled path. Both must come from the same soft-maxed
// emissions, or the per-frame constants would not cancel.
float negativeLogLikelihood(const Model& m, const float* y, std::ptrdiff_t T, float logNormaliser,
                            const GradientWorkspace& w) {
    const std::ptrdiff_t L = m.L;
    auto dot = [L](const float* a, const float* b) {
        float sum = 0.0f;
        for (std::ptrdiff_t l = 0; l < L; ++l) sum += a[l] * b[l];
        return sum;
    };
    float score = dot(y, m.pi.data()) + dot(y + (T - 1) * L, m.tau.data());
    std::vector<float> Ay(static_cast<std::size_t>(L));
    for (std::ptrdiff_t t = 1; t < T; ++t) {
        // With a one-hot label, A·y_t picks the column of the label at t; the dot product with the
        // frame before then picks its row, giving A[y_{t−1}][y_t].
        blas::sgemv(false, int(L), int(L), 1.0f, m.A.data(), int(L), y + t * L, 1, 0.0f, Ay.data(), 1);
        score += dot(y + (t - 1) * L, Ay.data());
    }
    // If the labelled emission has underflowed to 0, ε makes the term about −87.3 instead of minus
    // infinity.
    for (std::ptrdiff_t t = 0; t < T; ++t) score += std::log(dot(y + t * L, w.emissions.data() + t * L) + epsilon);
    return logNormaliser - score;
}

// The example's per-frame loss; its gradient (flat layout) into `gradient`.
float lossAndGradient(const Model& m, const float* x, const float* y, std::ptrdiff_t T, GradientWorkspace& w,
                      float* gradient) {
    // The order matters: forwardBackward reads the potentials, and countExpectedFeatures reads the
    // potentials, alpha and beta.
    framePotentials(m, x, T, w);
    const float logNormaliser = forwardBackward(m, T, w);
    countObservedFeatures(m, x, y, T, w);
    countExpectedFeatures(m, x, T, w);
    float* out = gradient;
    // The gradient of the negative log-likelihood is expected minus observed counts. `out` moves
    // on through the blocks, so their order below must stay that of the flat parameter vector.
    auto block = [&out](const std::vector<float>& pos, const std::vector<float>& neg) {
        for (std::size_t k = 0; k < pos.size(); ++k) *out++ = neg[k] - pos[k];
    };
    block(w.posA, w.negA);
    block(w.posC, w.negC);
    block(w.posW, w.negW);
    block(w.posPi, w.negPi);
    block(w.posTau, w.negTau);
    return negativeLogLikelihood(m, y, T, logNormaliser, w) / float(T);
}

// The recursions work on raw pointers without bounds checks, so every shape must be checked first.
// Requiring a frame also keeps the last-row offsets valid and the division by T defined. Two empty
// lists pass; the callers treat that case differently.
Platform::Status checkBatch(const std::vector<Matrix<float>>& x, const std::vector<Matrix<float>>& y, std::ptrdiff_t L,
                            std::ptrdiff_t F) {
    auto mismatch = [](const std::string& why) {
        return machineLearningError(MachineLearningErrorCode::shapeMismatch, "CRF training: " + why);
    };
    if (x.size() != y.size()) return mismatch("the batch holds a different number of sequences and label lists.");
    for (std::size_t e = 0; e < x.size(); ++e) {
        const std::string which = "example " + std::to_string(e) + " ";
        if (x[e].rows() < 1) return mismatch(which + "has no frames.");
        if (y[e].rows() != x[e].rows()) return mismatch(which + "has a different number of frames and labels.");
        if (x[e].columns() != F) return mismatch(which + "has frames of another width than the model's features.");
        if (y[e].columns() != L) return mismatch(which + "has labels of another width than the model's labels.");
    }
    return {};
}

}  // namespace

Platform::Result<LinearChainCRF::LossAndGradient> LinearChainCRF::calculateLossAndGradientForBatch(
    const std::vector<Matrix<float>>& sequences, const std::vector<Matrix<float>>& sequenceLabels) const {
    if (sequences.empty())
        return machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                    "CRF training: a batch needs at least one example.");
    if (auto status = checkBatch(sequences, sequenceLabels, labelCount_, featureCount_); !status) return status.error();
    Model m{labelCount_,   featureCount_,  valuesOf(A_), valuesOf(W_), valuesOf(c_),
            valuesOf(pi_), valuesOf(tau_), {},           {},           {}};
    // Exponentiated once per batch and shared by all examples; they depend only on the parameters.
    m.G = exponentials(m.A);
    m.expPi = exponentials(m.pi);
    m.expTau = exponentials(m.tau);

    const std::size_t P = std::size_t(parametersCount()), N = sequences.size();
    // At least one workspace exists even if the processor count is reported as 0.
    std::vector<GradientWorkspace> workspaces(std::max<std::size_t>(1, Platform::activeProcessorCount()));
    ResourcePool<GradientWorkspace> pool(workspaces);
    // Every example writes only its own P floats, starting at e·P, and its own loss, so the
    // parallel writes need no lock. The memory grows with batch size times parameter count.
    std::vector<float> gradients(N * P), losses(N);
    Platform::concurrentPerform(N, [&](std::size_t e) {
        pool.withResource([&](GradientWorkspace& w) {
            sequences[e].withUnsafeBufferPointer([&](std::span<const float> x) {
                sequenceLabels[e].withUnsafeBufferPointer([&](std::span<const float> y) {
                    losses[e] =
                        lossAndGradient(m, x.data(), y.data(), sequences[e].rows(), w, gradients.data() + e * P);
                });
            });
            return 0;
        });
    });
    // The sum over the examples, in example order, in parallel over the parameters.
    Vector<float> gradient(std::ptrdiff_t(P), 0.0f);
    gradient.withUnsafeMutableBufferPointer([&](std::span<float> sum) {
        // Rounds up so that a short last chunk is kept: P = 10000 gives 3 chunks, the last
        // covering 8192 to 9999. Chunks write separate ranges, and within each the examples are
        // added in order, so thread timing cannot change the rounding.
        const std::size_t chunk = 4096, chunks = (P + chunk - 1) / chunk;
        Platform::concurrentPerform(chunks, [&](std::size_t k) {
            const std::size_t begin = k * chunk, end = std::min(P, begin + chunk);
            for (std::size_t e = 0; e < N; ++e)
                for (std::size_t i = begin; i < end; ++i) sum[i] += gradients[e * P + i];
        });
    });
    float loss = 0.0f;
    for (float l : losses) loss += l;
    if (lambda_ > 0.0f) {
        // The penalty covers every parameter, biases, π and τ included, and relies on
        // flattenedParameters having the gradient's layout. With λ = 0.0001, a parameter of 0.5
        // adds 0.0001 to its gradient and 0.000025 to the loss.
        const Vector<float> theta = flattenedParameters();
        float squares = 0.0f;
        gradient.withUnsafeMutableBufferPointer([&](std::span<float> g) {
            theta.withUnsafeBufferPointer([&](std::span<const float> t) {
                for (std::size_t i = 0; i < P; ++i) {
                    g[i] += 2.0f * lambda_ * t[i];
                    squares += t[i] * t[i];
                }
            });
        });
        loss += lambda_ * squares;
    }
    return LossAndGradient{loss, std::move(gradient)};
}

// Runs the examples one after another with a single workspace and skips the feature counts, which
// only the gradient needs. λ plays no part here.
Platform::Result<float> LinearChainCRF::calculateLossForBatch(const std::vector<Matrix<float>>& sequences,
                                                              const std::vector<Matrix<float>>& sequenceLabels) const {
    if (auto status = checkBatch(sequences, sequenceLabels, labelCount_, featureCount_); !status) return status.error();
    Model m{labelCount_,   featureCount_,  valuesOf(A_), valuesOf(W_), valuesOf(c_),
            valuesOf(pi_), valuesOf(tau_), {},           {},           {}};
    m.G = exponentials(m.A);
    m.expPi = exponentials(m.pi);
    m.expTau = exponentials(m.tau);
    GradientWorkspace w;
    float total = 0.0f;
    for (std::size_t e = 0; e < sequences.size(); ++e) {
        const std::ptrdiff_t T = sequences[e].rows();
        sequences[e].withUnsafeBufferPointer([&](std::span<const float> x) {
            sequenceLabels[e].withUnsafeBufferPointer([&](std::span<const float> y) {
                framePotentials(m, x.data(), T, w);
                const float logNormaliser = forwardBackward(m, T, w);
                total += negativeLogLikelihood(m, y.data(), T, logNormaliser, w) / float(T);
            });
        });
    }
    return total;
}

}  // namespace ZOLTMIR
