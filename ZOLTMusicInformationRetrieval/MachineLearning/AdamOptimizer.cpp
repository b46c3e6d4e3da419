/*
 * Applies Adam steps to a flat list of float parameters on a compute device. The parameters and
 * gradient are uploaded for each step and the new values downloaded, while momentum, velocity and
 * the time step stay in the object between steps. These three belong together, so copying or
 * restoring an optimiser has to carry all of them.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/AdamOptimizer.h"

#include <cmath>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

namespace ZOLTMIR {

namespace {

std::shared_ptr<NNVector> makeVector(const ComputeDevice& device, std::int64_t count) {
    // The upper bound keeps the byte size below, four times the count, far from overflow.
    PLATFORM_ASSERT(count >= 0 && count < (std::int64_t(1) << 40));
    auto buffer = device.makeBuffer(std::size_t(count) * sizeof(float), ResourceOptions::storageModeShared);
    if (!buffer) PLATFORM_FATAL("the device could not make the optimiser's vectors");
    return std::make_shared<NNVector>(buffer, VectorDescriptor::make(count));
}

}  // namespace

AdamOptimizer::AdamOptimizer(std::shared_ptr<ComputeDevice> device, std::shared_ptr<CommandQueue>,
                             std::int64_t timeStep, std::int64_t valuesCount, float baseLearningRate,
                             float learningRate)
    : device_(std::move(device)), valuesCount_(valuesCount), baseLearningRate_(baseLearningRate) {
    PLATFORM_ASSERT(device_ != nullptr);
    // Steps run on a queue the optimiser makes itself, so the constructor calls below can pass
    // none.
    queue_ = device_->makeCommandQueue();
    queue_->setLabel("AdamOptimizer");
    // A rate that is zero, negative or not a number fails the comparison and gives way to the base
    // rate.
    const float rate = learningRate > 0.0f ? learningRate : baseLearningRate;
    adam_ = std::make_shared<NNOptimizerAdam>(device_, 0.9, 0.999, 1e-8f, 0,
                                              NNOptimizerDescriptor::make(rate, 1.0f, NNRegularizationType::none, 0));
    adam_->setTimeStep(timeStep);
    for (auto* v : {&values_, &gradients_, &momentum_, &velocity_, &outputValues_})
        *v = makeVector(*device_, valuesCount);
}

// Starts at time step 0 with the given rate as both base and current rate.
AdamOptimizer::AdamOptimizer(std::shared_ptr<ComputeDevice> device, const LinearChainCRF& crf, float learningRate)
    : AdamOptimizer(std::move(device), nullptr, 0, crf.parametersCount(), learningRate, learningRate) {}

// Returns a new optimiser that continues from this one's state and leaves this one unchanged. The
// rate is always derived from the base, so repeated calls do not compound: base 0.1 at step 4
// gives 0.1 / 2 = 0.05.
std::unique_ptr<AdamOptimizer> AdamOptimizer::withScaledLearningRate(std::int64_t step) const {
    // Step 0 would give an infinite rate, which the fallback to the base rate lets pass.
    const float scaled = step >= 1 ? baseLearningRate_ / std::sqrt(float(step)) : baseLearningRate_;
    auto copy =
        std::make_unique<AdamOptimizer>(device_, nullptr, adam_->timeStep(), valuesCount_, baseLearningRate_, scaled);
    // Only the moments are copied; updateWeights() refills the values and gradients before each
    // use and takes its output from the step itself.
    std::memcpy(copy->momentum_->elements(), momentum_->elements(), std::size_t(valuesCount_) * sizeof(float));
    std::memcpy(copy->velocity_->elements(), velocity_->elements(), std::size_t(valuesCount_) * sizeof(float));
    copy->momentum_->data()->didModifyRange(0, std::size_t(valuesCount_) * sizeof(float));
    copy->velocity_->data()->didModifyRange(0, std::size_t(valuesCount_) * sizeof(float));
    return copy;
}

// Overwrites parameters with the result of one step and blocks until the device is done. Both
// vectors must have the length fixed at construction.
void AdamOptimizer::updateWeights(Vector<float>& parameters, const Vector<float>& gradient) {
    PLATFORM_ASSERT(parameters.count() == valuesCount_ && gradient.count() == valuesCount_);
    uploadVector(parameters, *values_);
    uploadVector(gradient, *gradients_);
    auto commandBuffer = queue_->makeCommandBuffer();
    adam_->encode(*commandBuffer, gradients_, values_, momentum_, velocity_, outputValues_);
    // Has to be encoded before the commit, so that the new values are visible to the CPU when the
    // wait ends.
    outputValues_->synchronize(*commandBuffer);
    commandBuffer->commit();
    // Without the wait the download could read the output before the step has written it.
    commandBuffer->waitUntilCompleted();
    downloadVector(*outputValues_, parameters);
}

// The gradient must follow the order of flattenedParameters(), since the step pairs the two
// element by element.
void AdamOptimizer::updateCRF(LinearChainCRF& crf, const Vector<float>& gradient) {
    Vector<float> parameters = crf.flattenedParameters();
    updateWeights(parameters, gradient);
    crf.updateWeights(parameters);
}

Vector<float> AdamOptimizer::momentum() const {
    return Vector<float>(momentum_->elements(), valuesCount_);
}

Vector<float> AdamOptimizer::velocity() const {
    return Vector<float>(velocity_->elements(), valuesCount_);
}

// The time step comes with the moments because Adam's bias correction depends on it: with a decay
// of 0.9, the momentum is divided by 0.1 at step 1 but by nearly 1 at step 100.
void AdamOptimizer::setMoments(const Vector<float>& momentum, const Vector<float>& velocity, std::int64_t timeStep) {
    PLATFORM_ASSERT(momentum.count() == valuesCount_ && velocity.count() == valuesCount_);
    uploadVector(momentum, *momentum_);
    uploadVector(velocity, *velocity_);
    adam_->setTimeStep(timeStep);
}

}  // namespace ZOLTMIR
