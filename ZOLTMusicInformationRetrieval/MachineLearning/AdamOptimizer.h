#pragma once

// Adam on one flat vector of parameters (any vector with its gradient, or the flat
// parameter vector of a linear-chain CRF), with β₁ 0.9, β₂ 0.999, ε 1e-8 and no gradient
// rescaling, clipping or regularisation. It keeps its moments and time step between
// updates; a copy with a rate that decays as the inverse square root of the step number
// carries them over.
//
// Each update runs on the optimiser's own command queue and waits for it, so updates are
// synchronous. Threads: one thread at a time.

#include <cstdint>
#include <memory>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/OptimizerKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"

namespace ZOLTMIR {

class AdamOptimizer {
public:
    // The rate is `learningRate` when it is above 0, else `baseLearningRate`. The queue
    // argument is not used: the optimiser makes its own.
    AdamOptimizer(std::shared_ptr<ComputeDevice> device, std::shared_ptr<CommandQueue> queue, std::int64_t timeStep,
                  std::int64_t valuesCount, float baseLearningRate, float learningRate);
    // For the CRF's flat parameters, at time step 0.
    AdamOptimizer(std::shared_ptr<ComputeDevice> device, const LinearChainCRF& crf, float learningRate);

    std::int64_t valuesCount() const { return valuesCount_; }
    float baseLearningRate() const { return baseLearningRate_; }
    float learningRate() const { return adam_->learningRate(); }
    std::int64_t timeStep() const { return adam_->timeStep(); }

    // A new optimiser with the rate base / √step and this one's time step and moments;
    // this one stays as it is. Steps count from 1: a step below 1 gives the base rate.
    std::unique_ptr<AdamOptimizer> withScaledLearningRate(std::int64_t step) const;

    // Replaces the parameters by their updated values. Both vectors hold valuesCount().
    void updateWeights(Vector<float>& parameters, const Vector<float>& gradient);
    void updateCRF(LinearChainCRF& crf, const Vector<float>& gradient);

    // The moments (for tests and checkpoints): valuesCount() values each.
    Vector<float> momentum() const;
    Vector<float> velocity() const;
    void setMoments(const Vector<float>& momentum, const Vector<float>& velocity, std::int64_t timeStep);

private:
    std::shared_ptr<ComputeDevice> device_;
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<NNOptimizerAdam> adam_;
    std::shared_ptr<NNVector> values_, gradients_, momentum_, velocity_, outputValues_;
    std::int64_t valuesCount_;
    float baseLearningRate_;
};

}  // namespace ZOLTMIR
