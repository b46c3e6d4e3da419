#pragma once

// Optimiser kernels: one update step of values from their gradients, on vectors, matrices,
// the weights and biases of a convolution, or the γ and β of a batch normalisation.
//
// Every update first prepares the gradient: g ← gradientRescale·g, then (when clipping is
// on) g ← clamp(g, gradientClipMin, gradientClipMax), then L2 regularisation adds
// regularizationScale·value (L1 regularizationScale·sign(value)).
//
// Stochastic gradient descent (momentum μ, rate η):
//   without momentum storage, or μ = 0:  value ← value − η·g
//   momentum:                            m ← μ·m + η·g;  value ← value − m
//   Nesterov momentum:                   m ← μ·m + g;    value ← value − η·(g + μ·m)
// Adam (β₁, β₂, ε; the time step t counts the updates encoded, from 1):
//   m ← β₁·m + (1 − β₁)·g;  v ← β₂·v + (1 − β₂)·g²
//   value ← value − η·√(1 − β₂^t)/(1 − β₁^t) · m/(√v + ε)
//
// The values, moments and results may be the same storage (updates in place). The time
// step and the rate are taken when the update is encoded.
//
// Threads: an optimiser is encoded from one thread at a time; its work runs on the
// command queue's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"

namespace ZOLTMIR {

enum class NNRegularizationType : unsigned { none = 0, l1 = 1, l2 = 2 };

struct NNOptimizerDescriptor {
    float learningRate = 0.001f;
    float gradientRescale = 1.0f;
    bool applyGradientClipping = false;
    float gradientClipMax = 1.0f;
    float gradientClipMin = -1.0f;
    NNRegularizationType regularizationType = NNRegularizationType::none;
    float regularizationScale = 0.0f;

    static NNOptimizerDescriptor make(float learningRate, float gradientRescale, NNRegularizationType type,
                                      float regularizationScale) {
        return {learningRate, gradientRescale, false, 1.0f, -1.0f, type, regularizationScale};
    }
    static NNOptimizerDescriptor make(float learningRate, float gradientRescale, bool applyGradientClipping,
                                      float gradientClipMax, float gradientClipMin, NNRegularizationType type,
                                      float regularizationScale) {
        return {learningRate, gradientRescale,    applyGradientClipping, gradientClipMax, gradientClipMin,
                type,         regularizationScale};
    }
    friend bool operator==(const NNOptimizerDescriptor&, const NNOptimizerDescriptor&) = default;
};

using NNVectors = std::vector<std::shared_ptr<NNVector>>;

class NNOptimizer : public NNKernel {
public:
    NNOptimizer(std::shared_ptr<ComputeDevice> device, const NNOptimizerDescriptor& descriptor);

    const NNOptimizerDescriptor& descriptor() const { return descriptor_; }
    float learningRate() const { return descriptor_.learningRate; }
    void setLearningRate(float rate) { descriptor_.learningRate = rate; }
    float gradientRescale() const { return descriptor_.gradientRescale; }
    bool applyGradientClipping() const { return descriptor_.applyGradientClipping; }
    float gradientClipMax() const { return descriptor_.gradientClipMax; }
    float gradientClipMin() const { return descriptor_.gradientClipMin; }
    NNRegularizationType regularizationType() const { return descriptor_.regularizationType; }
    float regularizationScale() const { return descriptor_.regularizationScale; }

    // result = update(values, gradient), with the moments updated in place. A moment may
    // be absent where the method does not need it.
    void encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNVector>& gradient,
                const std::shared_ptr<NNVector>& values, const std::shared_ptr<NNVector>& momentum,
                const std::shared_ptr<NNVector>& velocity, const std::shared_ptr<NNVector>& result);
    void encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& gradient,
                const std::shared_ptr<NNMatrix>& values, const std::shared_ptr<NNMatrix>& momentum,
                const std::shared_ptr<NNMatrix>& velocity, const std::shared_ptr<NNMatrix>& result);
    // Weights and biases: gradients from the gradient state, values from the source state,
    // results into the result state; moment lists [weights, biases].
    void encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
                const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState,
                const std::optional<NNVectors>& momentumVectors, const std::optional<NNVectors>& velocityVectors,
                const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& resultState);
    // γ and β: gradients from the batch-normalisation state, values and results in the
    // result state; moment lists [γ, β].
    void encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state,
                const std::optional<NNVectors>& momentumVectors, const std::optional<NNVectors>& velocityVectors,
                const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& resultState);

protected:
    // One update of n values; m and v may be null where the method allows it. `step` is
    // the step the update was encoded as.
    struct Span {
        const float* gradient;
        const float* values;
        float* momentum;
        float* velocity;
        float* result;
        std::size_t count;
    };
    virtual void requireMoments(bool hasMomentum, bool hasVelocity) const = 0;
    // Called once per encoded update (a convolution's weights and biases are one update).
    virtual std::int64_t beginUpdate() = 0;
    // The update of one span, holding copies of what it needs (it runs after encoding).
    virtual std::function<void(const Span&)> updater(const NNOptimizerDescriptor& descriptor,
                                                     std::int64_t step) const = 0;
    static void prepareGradient(const float* gradient, const float* values, float* prepared, std::size_t count,
                                const NNOptimizerDescriptor& descriptor);

private:
    void encodeSpans(CommandBuffer& commandBuffer, std::vector<std::function<Span()>> spans,
                     std::vector<std::shared_ptr<void>> keepAlive);

    NNOptimizerDescriptor descriptor_;
};

class NNOptimizerStochasticGradientDescent final : public NNOptimizer {
public:
    NNOptimizerStochasticGradientDescent(std::shared_ptr<ComputeDevice> device, float momentumScale,
                                         bool useNesterovMomentum, const NNOptimizerDescriptor& descriptor);
    float momentumScale() const { return momentumScale_; }
    bool useNesterovMomentum() const { return nesterov_; }

protected:
    void requireMoments(bool, bool) const override {}
    std::int64_t beginUpdate() override { return 0; }
    std::function<void(const Span&)> updater(const NNOptimizerDescriptor& descriptor, std::int64_t step) const override;

private:
    float momentumScale_;
    bool nesterov_;
};

class NNOptimizerAdam final : public NNOptimizer {
public:
    NNOptimizerAdam(std::shared_ptr<ComputeDevice> device, double beta1, double beta2, float epsilon,
                    std::int64_t timeStep, const NNOptimizerDescriptor& descriptor);
    double beta1() const { return beta1_; }
    double beta2() const { return beta2_; }
    float epsilon() const { return epsilon_; }
    // Updates encoded so far (plus the starting step).
    std::int64_t timeStep() const { return timeStep_; }
    void setTimeStep(std::int64_t step) { timeStep_ = step; }

protected:
    void requireMoments(bool hasMomentum, bool hasVelocity) const override;
    std::int64_t beginUpdate() override { return ++timeStep_; }
    std::function<void(const Span&)> updater(const NNOptimizerDescriptor& descriptor, std::int64_t step) const override;

private:
    double beta1_, beta2_;
    float epsilon_;
    std::int64_t timeStep_;
};

}  // namespace ZOLTMIR
