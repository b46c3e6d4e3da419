/*
 * Encodes optimiser updates as commands that walk flat runs of floats. Each encode overload checks
 * its arguments, describes its storage as functions that yield a Span, and hands them to
 * encodeSpans with the objects to keep alive. That fixes the step and the settings at once through
 * beginUpdate and updater, while the Span functions run later, inside the command. There each span
 * is split for the device's parallel loop, and the updater prepares a block of gradients in a
 * local array before it changes moments and results.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/OptimizerKernels.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

// Elements per block, used both as the grain of the parallel loop and as the size of the updaters'
// local gradient array (8192 floats, 32 KiB of stack). Raising it raises the stack need of each
// thread that runs an update.
constexpr std::size_t chunk = 8192;

float* elementsOf(const std::shared_ptr<NNVector>& v) {
    return v ? v->elements() : nullptr;
}

}  // namespace

NNOptimizer::NNOptimizer(std::shared_ptr<ComputeDevice> device, const NNOptimizerDescriptor& descriptor)
    : NNKernel(std::move(device)), descriptor_(descriptor) {}

// The order matters: regularisation comes after clipping, so the prepared value may leave the clip
// range. With g = 4, rescale 0.5, clip maximum 1, L2 scale 0.1 and value 2: 4 becomes 2, then 1,
// then 1 + 0.1·2 = 1.2. The output goes to a separate array, so the caller's gradient stays as it
// was.
void NNOptimizer::prepareGradient(const float* g, const float* values, float* out, std::size_t n,
                                  const NNOptimizerDescriptor& d) {
    for (std::size_t i = 0; i < n; ++i) out[i] = d.gradientRescale * g[i];
    if (d.applyGradientClipping)
        for (std::size_t i = 0; i < n; ++i) out[i] = std::min(std::max(out[i], d.gradientClipMin), d.gradientClipMax);
    if (d.regularizationType == NNRegularizationType::l2) {
        for (std::size_t i = 0; i < n; ++i) out[i] += d.regularizationScale * values[i];
    } else if (d.regularizationType == NNRegularizationType::l1) {
        // The difference of the two comparisons is the sign: 1, −1, or 0 for a value of exactly 0,
        // which therefore gets no pull.
        for (std::size_t i = 0; i < n; ++i)
            out[i] += d.regularizationScale * float((values[i] > 0.0f) - (values[i] < 0.0f));
    }
}

void NNOptimizer::encodeSpans(CommandBuffer& commandBuffer, std::vector<std::function<Span()>> spans,
                              std::vector<std::shared_ptr<void>> keepAlive) {
    // Called once for all spans, so they share one step. The updater is built from the descriptor
    // as it is now; a later setLearningRate affects only later encodes.
    auto update = updater(descriptor_, beginUpdate());
    commandBuffer.encode([update = std::move(update), spans = std::move(spans), keepAlive = std::move(keepAlive),
                          device = device()] {
        // Spans run one after another, and only the elements within one are shared out. Their
        // pointers are fetched here, when the command runs, not when it was encoded.
        for (const auto& make : spans) {
            const Span s = make();
            device->parallelFor(s.count, chunk, [&](std::size_t begin, std::size_t end) {
                // An absent moment must stay null: shifting a null pointer by begin would defeat
                // the updaters' test for it.
                auto at = [begin](auto* p) { return p ? p + begin : p; };
                update(Span{at(s.gradient), at(s.values), at(s.momentum), at(s.velocity), at(s.result), end - begin});
            });
        }
    });
}

void NNOptimizer::encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNVector>& gradient,
                         const std::shared_ptr<NNVector>& values, const std::shared_ptr<NNVector>& momentum,
                         const std::shared_ptr<NNVector>& velocity, const std::shared_ptr<NNVector>& result) {
    PLATFORM_ASSERT(gradient && values && result);
    // The values set the count; the other vectors may be longer, and their tails are left
    // untouched.
    const std::ptrdiff_t n = values->length();
    PLATFORM_ASSERT(gradient->length() >= n && result->length() >= n);
    if (momentum) PLATFORM_ASSERT(momentum->length() >= n);
    if (velocity) PLATFORM_ASSERT(velocity->length() >= n);
    requireMoments(momentum != nullptr, velocity != nullptr);
    encodeSpans(commandBuffer, {[=] {
                    return Span{gradient->elements(), values->elements(), elementsOf(momentum),
                                elementsOf(velocity), result->elements(), std::size_t(n)};
                }},
                {gradient, values, momentum, velocity, result});
}

void NNOptimizer::encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& gradient,
                         const std::shared_ptr<NNMatrix>& values, const std::shared_ptr<NNMatrix>& momentum,
                         const std::shared_ptr<NNMatrix>& velocity, const std::shared_ptr<NNMatrix>& result) {
    PLATFORM_ASSERT(gradient && values && result);
    const std::ptrdiff_t rows = values->rows(), columns = values->columns();
    for (const auto* m : {&gradient, &momentum, &velocity, &result})
        if (*m) PLATFORM_ASSERT((*m)->rows() >= rows && (*m)->columns() >= columns);
    requireMoments(momentum != nullptr, velocity != nullptr);
    std::vector<std::function<Span()>> spans;
    // One span per row, because each matrix may have its own row stride and the padding between
    // rows is not to be updated. Parallel work is thus split within a row, not across rows.
    for (std::ptrdiff_t r = 0; r < rows; ++r)
        spans.push_back([=] {
            auto row = [r](const std::shared_ptr<NNMatrix>& m) { return m ? m->element(r, 0) : nullptr; };
            return Span{row(gradient), row(values), row(momentum), row(velocity), row(result), std::size_t(columns)};
        });
    encodeSpans(commandBuffer, std::move(spans), {gradient, values, momentum, velocity, result});
}

void NNOptimizer::encode(CommandBuffer& commandBuffer,
                         const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
                         const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState,
                         const std::optional<NNVectors>& momentumVectors,
                         const std::optional<NNVectors>& velocityVectors,
                         const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& resultState) {
    PLATFORM_ASSERT(gradientState && sourceState && resultState);
    PLATFORM_ASSERT(gradientState->gradientForWeights() && sourceState->weights() && resultState->weights());
    // A missing list and a list too short for the index both give null, so a caller may supply a
    // moment for the weights alone if the method allows it.
    auto moment = [](const std::optional<NNVectors>& list, std::size_t i) -> std::shared_ptr<NNVector> {
        return list && list->size() > i ? (*list)[i] : nullptr;
    };
    requireMoments(moment(momentumVectors, 0) != nullptr, moment(velocityVectors, 0) != nullptr);
    struct Part {
        std::shared_ptr<ComputeBuffer> gradient, values, result;
        std::shared_ptr<NNVector> momentum, velocity;
    };
    std::vector<Part> parts{{gradientState->gradientForWeights(), sourceState->weights(), resultState->weights(),
                             moment(momentumVectors, 0), moment(velocityVectors, 0)}};
    // Biases take part only when gradient, source and result all have them; otherwise just the
    // weights are updated and the result's biases are not written.
    if (gradientState->gradientForBiases() && sourceState->biases() && resultState->biases()) {
        parts.push_back({gradientState->gradientForBiases(), sourceState->biases(), resultState->biases(),
                         moment(momentumVectors, 1), moment(velocityVectors, 1)});
        requireMoments(parts.back().momentum != nullptr, parts.back().velocity != nullptr);
    }
    std::vector<std::function<Span()>> spans;
    std::vector<std::shared_ptr<void>> keep{gradientState, sourceState, resultState};
    for (const Part& p : parts) {
        // Buffer lengths are in bytes, and the shortest of the three decides. Lengths of 400, 400
        // and 512 bytes give 100 elements.
        const std::size_t n = std::min({p.gradient->length(), p.values->length(), p.result->length()}) / sizeof(float);
        if (p.momentum) PLATFORM_ASSERT(std::size_t(p.momentum->length()) >= n);
        if (p.velocity) PLATFORM_ASSERT(std::size_t(p.velocity->length()) >= n);
        spans.push_back([p, n] {
            return Span{p.gradient->floats(),   p.values->floats(), elementsOf(p.momentum),
                        elementsOf(p.velocity), p.result->floats(), n};
        });
        keep.push_back(p.momentum);
        keep.push_back(p.velocity);
    }
    // Weights and biases go in together, so Adam's time step rises by one for the pair, not by
    // two.
    encodeSpans(commandBuffer, std::move(spans), std::move(keep));
}

void NNOptimizer::encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state,
                         const std::optional<NNVectors>& momentumVectors,
                         const std::optional<NNVectors>& velocityVectors,
                         const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& resultState) {
    PLATFORM_ASSERT(state && resultState && resultState->gamma() && resultState->beta());
    const std::size_t n = std::size_t(state->featureChannels());
    PLATFORM_ASSERT(resultState->gamma()->length() >= n * sizeof(float) &&
                    resultState->beta()->length() >= n * sizeof(float));
    auto moment = [](const std::optional<NNVectors>& list, std::size_t i) -> std::shared_ptr<NNVector> {
        return list && list->size() > i ? (*list)[i] : nullptr;
    };
    std::vector<std::function<Span()>> spans;
    std::vector<std::shared_ptr<void>> keep{state, resultState};
    const std::shared_ptr<ComputeBuffer> gradients[] = {state->gradientForGamma(), state->gradientForBeta()};
    const std::shared_ptr<ComputeBuffer> values[] = {resultState->gamma(), resultState->beta()};
    // Index 0 is γ and 1 is β, in the gradients, the values and both moment lists alike; the
    // orders must stay matched. The same buffer serves as values and result, so the update is in
    // place.
    for (std::size_t i = 0; i < 2; ++i) {
        auto m = moment(momentumVectors, i), v = moment(velocityVectors, i);
        requireMoments(m != nullptr, v != nullptr);
        if (m) PLATFORM_ASSERT(std::size_t(m->length()) >= n);
        if (v) PLATFORM_ASSERT(std::size_t(v->length()) >= n);
        spans.push_back([g = gradients[i], x = values[i], m, v, n] {
            return Span{g->floats(), x->floats(), elementsOf(m), elementsOf(v), x->floats(), n};
        });
        keep.push_back(m);
        keep.push_back(v);
    }
    encodeSpans(commandBuffer, std::move(spans), std::move(keep));
}

NNOptimizerStochasticGradientDescent::NNOptimizerStochasticGradientDescent(std::shared_ptr<ComputeDevice> device,
                                                                           float momentumScale,
                                                                           bool useNesterovMomentum,
                                                                           const NNOptimizerDescriptor& descriptor)
    : NNOptimizer(std::move(device), descriptor), momentumScale_(momentumScale), nesterov_(useNesterovMomentum) {}

// The step is ignored, as plain descent has no time-dependent term. The returned function copies
// the settings and does not refer to this object, so it may run after the optimiser has changed.
std::function<void(const NNOptimizer::Span&)> NNOptimizerStochasticGradientDescent::updater(
    const NNOptimizerDescriptor& d, std::int64_t) const {
    return [d, mu = momentumScale_, nesterov = nesterov_](const Span& s) {
        float g[chunk];
        // Blocks keep the local array within bounds whatever the span's length: a span of 20000 is
        // taken as 8192, 8192 and 3616.
        for (std::size_t begin = 0; begin < s.count; begin += chunk) {
            const std::size_t n = std::min(chunk, s.count - begin);
            // This must come before the loops below: regularisation reads the old values, which
            // the loops overwrite when result and values share storage.
            prepareGradient(s.gradient + begin, s.values + begin, g, n, d);
            const float* x = s.values + begin;
            float* out = s.result + begin;
            const float eta = d.learningRate;
            // On this path momentum storage, even if given, is neither read nor changed.
            if (!s.momentum || mu == 0.0f) {
                for (std::size_t i = 0; i < n; ++i) out[i] = x[i] - eta * g[i];
                continue;
            }
            float* m = s.momentum + begin;
            if (nesterov) {
                for (std::size_t i = 0; i < n; ++i) {
                    // Here m gathers bare gradients and the rate is applied on use, so a new rate
                    // acts on the whole history. From m = 0 with μ = 0.9, η = 0.1 and g = 1: m = 1
                    // and the value drops by 0.1·(1 + 0.9) = 0.19.
                    m[i] = mu * m[i] + g[i];
                    out[i] = x[i] - eta * (g[i] + mu * m[i]);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    // Here the rate is already inside m, so earlier gradients keep the rate they
                    // were added with. The same numbers give m = 0.1 and a drop of 0.1, then 0.19
                    // on a second step with g = 1. Stored momentum is therefore not
                    // interchangeable between the two modes.
                    m[i] = mu * m[i] + eta * g[i];
                    out[i] = x[i] - m[i];
                }
            }
        }
    };
}

// The time step is the count before the next update: beginUpdate raises it first, so starting from
// 0 the first update runs as step 1.
NNOptimizerAdam::NNOptimizerAdam(std::shared_ptr<ComputeDevice> device, double beta1, double beta2, float epsilon,
                                 std::int64_t timeStep, const NNOptimizerDescriptor& descriptor)
    : NNOptimizer(std::move(device), descriptor),
      beta1_(beta1),
      beta2_(beta2),
      epsilon_(epsilon),
      timeStep_(timeStep) {}

// The Adam updater uses both moment pointers without testing them, so absence has to be caught
// here, before anything is encoded.
void NNOptimizerAdam::requireMoments(bool hasMomentum, bool hasVelocity) const {
    if (!hasMomentum || !hasVelocity) PLATFORM_FATAL("an Adam update needs momentum and velocity storage");
}

std::function<void(const NNOptimizer::Span&)> NNOptimizerAdam::updater(const NNOptimizerDescriptor& d,
                                                                       std::int64_t step) const {
    // A step below 1 is treated as 1; at t = 0 both corrections would be 0 and the rate 0/0.
    const double t = double(std::max<std::int64_t>(step, 1));
    // Both bias corrections are folded into the rate, once per update, so the loop works on the
    // raw moments. At t = 1 with β₁ = 0.9 and β₂ = 0.999 the factor is √0.001/0.1 ≈ 0.316; m/√v is
    // then 0.1·g/(√0.001·|g|) ≈ ±3.16, so the first move is about one learning rate, whatever the
    // gradient's size.
    const float rate =
        float(double(d.learningRate) * std::sqrt(1.0 - std::pow(beta2_, t)) / (1.0 - std::pow(beta1_, t)));
    // The complements are taken in double and then narrowed, since subtracting an already rounded
    // β₂ near 1 would lose digits.
    const float b1 = float(beta1_), b2 = float(beta2_), c1 = float(1.0 - beta1_), c2 = float(1.0 - beta2_);
    return [d, rate, b1, b2, c1, c2, epsilon = epsilon_](const Span& s) {
        float g[chunk];
        for (std::size_t begin = 0; begin < s.count; begin += chunk) {
            const std::size_t n = std::min(chunk, s.count - begin);
            prepareGradient(s.gradient + begin, s.values + begin, g, n, d);
            const float* x = s.values + begin;
            float* m = s.momentum + begin;
            float* v = s.velocity + begin;
            float* out = s.result + begin;
            for (std::size_t i = 0; i < n; ++i) {
                m[i] = b1 * m[i] + c1 * g[i];
                v[i] = b2 * v[i] + c2 * g[i] * g[i];
                // Uses the moments just updated. For a positive epsilon the divisor stays above 0
                // even where v is 0, so an element that has only seen zero gradients does not
                // move.
                out[i] = x[i] - rate * m[i] / (std::sqrt(v[i]) + epsilon);
            }
        }
    };
}

}  // namespace ZOLTMIR
