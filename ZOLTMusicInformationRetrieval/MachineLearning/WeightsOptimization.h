#pragma once

// One optimiser per trainable weight set, made by the network's optimisation context from
// its options: Adam, or stochastic gradient descent with momentum (Compute/
// OptimizerKernels.h has the rules). The context remembers every optimiser it made, in
// order, and forwards learning-rate changes to all of them.
//
// Checkpoints: a weight set hands its optimiser the buffers that hold the optimiser's
// state (momentum and velocity) with attachState(); the context then writes and reads the
// whole optimisation state of a network (time steps, rates and those buffers, optimiser
// by optimiser in order of creation) so that an interrupted run resumes where it stopped.
//
// Threads: a context is filled while its network is built and used from the thread that
// drives training; updates only encode work into the command buffers they are given.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/OptimizerKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/OptimizerOptions.h"

namespace ZOLTMIR {

class WeightsOptimizer {
public:
    virtual ~WeightsOptimizer() = default;

    virtual void encodeConvolutionUpdate(CommandBuffer& commandBuffer,
                                         const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
                                         const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState,
                                         const std::optional<NNVectors>& inputMomentumVectors,
                                         const std::optional<NNVectors>& inputVelocityVectors,
                                         const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& resultState) = 0;
    virtual void encodeBatchNormalizationUpdate(
        CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& batchNormalizationState,
        const std::optional<NNVectors>& inputMomentumVectors, const std::optional<NNVectors>& inputVelocityVectors,
        const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& resultState) = 0;
    // The velocity matrix may be absent for gradient descent; Adam needs it.
    virtual void encodeMatrixUpdate(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& inputGradientMatrix,
                                    const std::shared_ptr<NNMatrix>& inputValuesMatrix,
                                    const std::shared_ptr<NNMatrix>& inputMomentumMatrix,
                                    const std::shared_ptr<NNMatrix>& inputVelocityMatrix,
                                    const std::shared_ptr<NNMatrix>& resultValuesMatrix) = 0;
    virtual void setLearningRate(float rate) = 0;
    virtual float learningRate() const = 0;
    // Updates encoded so far (Adam); 0 for gradient descent.
    virtual std::int64_t timeStep() const = 0;
    virtual void setTimeStep(std::int64_t step) = 0;

    // The buffers that hold this optimiser's state, for checkpoints (see the header).
    void attachState(std::vector<std::shared_ptr<ComputeBuffer>> buffers) {
        for (auto& b : buffers) state_.push_back(std::move(b));
    }
    const std::vector<std::shared_ptr<ComputeBuffer>>& attachedState() const { return state_; }

private:
    std::vector<std::shared_ptr<ComputeBuffer>> state_;
};

class AdamWeightsOptimizer final : public WeightsOptimizer {
public:
    explicit AdamWeightsOptimizer(std::shared_ptr<NNOptimizerAdam> adam) : adam_(std::move(adam)) {}
    const std::shared_ptr<NNOptimizerAdam>& adam() const { return adam_; }

    void encodeConvolutionUpdate(CommandBuffer&, const std::shared_ptr<NNCNNConvolutionGradientState>&,
                                 const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>&,
                                 const std::optional<NNVectors>&, const std::optional<NNVectors>&,
                                 const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>&) override;
    void encodeBatchNormalizationUpdate(CommandBuffer&, const std::shared_ptr<NNCNNBatchNormalizationState>&,
                                        const std::optional<NNVectors>&, const std::optional<NNVectors>&,
                                        const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>&) override;
    void encodeMatrixUpdate(CommandBuffer&, const std::shared_ptr<NNMatrix>&, const std::shared_ptr<NNMatrix>&,
                            const std::shared_ptr<NNMatrix>&, const std::shared_ptr<NNMatrix>&,
                            const std::shared_ptr<NNMatrix>&) override;
    void setLearningRate(float rate) override { adam_->setLearningRate(rate); }
    float learningRate() const override { return adam_->learningRate(); }
    std::int64_t timeStep() const override { return adam_->timeStep(); }
    void setTimeStep(std::int64_t step) override { adam_->setTimeStep(step); }

private:
    std::shared_ptr<NNOptimizerAdam> adam_;
};

class SGDWeightsOptimizer final : public WeightsOptimizer {
public:
    explicit SGDWeightsOptimizer(std::shared_ptr<NNOptimizerStochasticGradientDescent> sgd) : sgd_(std::move(sgd)) {}
    const std::shared_ptr<NNOptimizerStochasticGradientDescent>& sgd() const { return sgd_; }

    // The velocity vectors and matrix are not used.
    void encodeConvolutionUpdate(CommandBuffer&, const std::shared_ptr<NNCNNConvolutionGradientState>&,
                                 const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>&,
                                 const std::optional<NNVectors>&, const std::optional<NNVectors>&,
                                 const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>&) override;
    void encodeBatchNormalizationUpdate(CommandBuffer&, const std::shared_ptr<NNCNNBatchNormalizationState>&,
                                        const std::optional<NNVectors>&, const std::optional<NNVectors>&,
                                        const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>&) override;
    void encodeMatrixUpdate(CommandBuffer&, const std::shared_ptr<NNMatrix>&, const std::shared_ptr<NNMatrix>&,
                            const std::shared_ptr<NNMatrix>&, const std::shared_ptr<NNMatrix>&,
                            const std::shared_ptr<NNMatrix>&) override;
    void setLearningRate(float rate) override { sgd_->setLearningRate(rate); }
    float learningRate() const override { return sgd_->learningRate(); }
    std::int64_t timeStep() const override { return 0; }
    void setTimeStep(std::int64_t) override {}

private:
    std::shared_ptr<NNOptimizerStochasticGradientDescent> sgd_;
};

class WeightsOptimizationContext {
public:
    explicit WeightsOptimizationContext(const OptimizerOptions& options = OptimizerOptions::defaults())
        : options_(options) {}

    const OptimizerOptions& options() const { return options_; }
    const std::vector<std::shared_ptr<WeightsOptimizer>>& optimizers() const { return optimizers_; }

    // A new optimiser on the device, remembered by the context.
    std::shared_ptr<WeightsOptimizer> makeOptimizer(const std::shared_ptr<ComputeDevice>& device);
    // Changes the rate of the optimisers made so far (not the options).
    void setLearningRate(float rate);

    // The state of every optimiser (see the header). Read it only once the work that
    // updates it has completed. Loading checks that the file describes optimisers of the
    // same kinds and sizes, in the same order, and changes nothing otherwise.
    Platform::Status saveState(const std::filesystem::path& file) const;
    Platform::Status loadState(const std::filesystem::path& file);

private:
    OptimizerOptions options_;
    std::vector<std::shared_ptr<WeightsOptimizer>> optimizers_;
};

}  // namespace ZOLTMIR
