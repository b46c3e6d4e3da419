/*
 * Creates the buffers of a trainable batch normalisation and the two closures that update them on
 * a command buffer, and moves the values to and from files. Each buffer is shared rather than
 * copied: the vectors the optimisers write and the states the kernels read wrap the same memory,
 * so an encoded step shows up in both. The buffers are managed, so the CPU and the GPU may each
 * hold a copy. GPU results need synchronize and a finished command buffer before saving, and
 * loading has to announce its CPU writes.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationTrainingWeights.h"

#include <cstring>
#include <limits>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FloatBuffers.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

std::shared_ptr<BatchNormalizationTrainingWeights> BatchNormalizationTrainingWeights::make(
    std::shared_ptr<ComputeDevice> device, std::string name, std::ptrdiff_t featureChannels,
    WeightsOptimizationContext& optimizationContext, float gammaInit, float betaInit, float varianceInit,
    float meanInit) {
    PLATFORM_ASSERT(device != nullptr && featureChannels >= 1);
    auto w = std::make_shared<BatchNormalizationTrainingWeights>();
    const std::ptrdiff_t C = featureChannels;
    // Each weights object asks the context for an optimiser of its own and attaches its moment
    // buffers to it below.
    w->optimizer_ = optimizationContext.makeOptimizer(device);
    const auto managed = platformManagedStorageMode;
    w->gamma_ = makeFilledBuffer(*device, C, managed, gammaInit);
    w->beta_ = makeFilledBuffer(*device, C, managed, betaInit);
    w->variance_ = makeFilledBuffer(*device, C, managed, varianceInit);
    w->mean_ = makeFilledBuffer(*device, C, managed, meanInit);
    // The moments start at 0, so the first step carries no history.
    w->gammaMomentum_ = makeFilledBuffer(*device, C, managed, 0.0f);
    w->gammaVelocity_ = makeFilledBuffer(*device, C, managed, 0.0f);
    w->betaMomentum_ = makeFilledBuffer(*device, C, managed, 0.0f);
    w->betaVelocity_ = makeFilledBuffer(*device, C, managed, 0.0f);
    const auto vector = VectorDescriptor::make(C);
    w->gammaVector_ = std::make_shared<NNVector>(w->gamma_, vector);
    w->betaVector_ = std::make_shared<NNVector>(w->beta_, vector);
    // Wraps the same γ and β buffers as the vectors above, so this state needs no refresh after an
    // update.
    w->gammaAndBeta_ = std::make_shared<NNCNNNormalizationGammaAndBetaState>(w->gamma_, w->beta_);
    w->meanAndVariance_ = std::make_shared<NNCNNNormalizationMeanAndVarianceState>(w->mean_, w->variance_);
    // running ← running − (−0.1)·(batch + (−1)·running) = 0.9·running + 0.1·batch
    const auto average = NNOptimizerDescriptor::make(-0.10000002384185791f, 1.0f, NNRegularizationType::l2, -1.0f);
    // The momentum scale is 0, which is why the update below passes null for the momentum vectors.
    // The rate is −(1 − 0.9) worked out in single precision. For a running mean of 2 and a batch
    // mean of 5, the regularised gradient is 5 − 2 = 3 and the new mean is 2 + 0.1·3 = 2.3.
    w->meanOptimizer_ = std::make_shared<NNOptimizerStochasticGradientDescent>(device, 0.0f, false, average);
    w->varianceOptimizer_ = std::make_shared<NNOptimizerStochasticGradientDescent>(device, 0.0f, false, average);
    w->featureChannels_ = C;
    w->name_ = std::move(name);
    w->gammaMomentumVector_ = std::make_shared<NNVector>(w->gammaMomentum_, vector);
    w->gammaVelocityVector_ = std::make_shared<NNVector>(w->gammaVelocity_, vector);
    w->betaMomentumVector_ = std::make_shared<NNVector>(w->betaMomentum_, vector);
    w->betaVelocityVector_ = std::make_shared<NNVector>(w->betaVelocity_, vector);
    w->meanVector_ = std::make_shared<NNVector>(w->mean_, vector);
    w->varianceVector_ = std::make_shared<NNVector>(w->variance_, vector);
    // Momenta come before velocities and γ before β, the same order in which the step below passes
    // their vectors.
    w->optimizer_->attachState({w->gammaMomentum_, w->betaMomentum_, w->gammaVelocity_, w->betaVelocity_});

    // The gamma-and-beta update refers to the weights without owning them.
    w->updateGammaAndBeta_ = [weak = std::weak_ptr<BatchNormalizationTrainingWeights>(w)](
                                 CommandBuffer& commandBuffer,
                                 const std::shared_ptr<NNCNNBatchNormalizationState>& state)
        -> std::shared_ptr<NNCNNNormalizationGammaAndBetaState> {
        // The closure is a member of the weights, so an owning pointer in it would form a cycle
        // and they would never be freed. Locking keeps them alive while the step is encoded, and
        // null is returned once they are gone.
        auto self = weak.lock();
        if (!self) return nullptr;
        self->optimizer_->encodeBatchNormalizationUpdate(
            commandBuffer, state, NNVectors{self->gammaMomentumVector_, self->betaMomentumVector_},
            NNVectors{self->gammaVelocityVector_, self->betaVelocityVector_}, self->gammaAndBeta_);
        // Marks the batch state as used up, so this must be the last update to read it.
        state->setReadCount(0);
        return self->gammaAndBeta_;
    };
    // Captures the parts it needs and not the weights object, so it forms no cycle and still works
    // if the weights are released first.
    w->updateMeanAndVariance_ =
        [meanOptimizer = w->meanOptimizer_, varianceOptimizer = w->varianceOptimizer_, meanVector = w->meanVector_,
         varianceVector = w->varianceVector_, result = w->meanAndVariance_,
         C](CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state)
        -> std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> {
        // The batch statistics must already have been encoded into this state by a training
        // forward pass.
        if (!state || !state->mean() || !state->variance())
            PLATFORM_FATAL("a batch-normalisation state without batch statistics");
        auto batchMean = std::make_shared<NNVector>(state->mean(), VectorDescriptor::make(C));
        auto batchVariance = std::make_shared<NNVector>(state->variance(), VectorDescriptor::make(C));
        // The running vector is both the input and the result, so the average is updated in place
        // and the state returned below already refers to it.
        meanOptimizer->encode(commandBuffer, batchMean, meanVector, nullptr, nullptr, meanVector);
        varianceOptimizer->encode(commandBuffer, batchVariance, varianceVector, nullptr, nullptr, varianceVector);
        return result;
    };
    return w;
}

// Encodes the copy back to the CPU only; the values can be read there once the command buffer has
// completed.
void BatchNormalizationTrainingWeights::synchronize(CommandBuffer& commandBuffer) {
    gammaAndBeta_->synchronize(commandBuffer);
    meanAndVariance_->synchronize(commandBuffer);
}

Platform::Status BatchNormalizationTrainingWeights::saveWeights(const std::filesystem::path& directory) {
    // The message stores the count in 32 bits, and the cast below would change a larger one.
    if (featureChannels_ > std::numeric_limits<std::int32_t>::max()) PLATFORM_FATAL("channel count above 32 bits");
    BatchNormalizationNodeWeights message;
    message.featureChannels = std::int32_t(featureChannels_);
    const std::size_t C = std::size_t(featureChannels_);
    // Takes the CPU side of each buffer as it stands, without waiting for encoded work.
    message.gamma.assign(gamma_->floats(), gamma_->floats() + C);
    message.beta.assign(beta_->floats(), beta_->floats() + C);
    message.mean.assign(mean_->floats(), mean_->floats() + C);
    message.variance.assign(variance_->floats(), variance_->floats() + C);
    return writeMessageFile(weightFile(directory, name_), message);
}

Platform::Status BatchNormalizationTrainingWeights::loadWeights(const std::filesystem::path& directory) {
    const auto file = weightFile(directory, name_);
    auto message = readMessageFile<BatchNormalizationNodeWeights>(file);
    if (!message) return message.error();
    const std::size_t C = std::size_t(featureChannels_);
    // All four arrays are checked before the first copy, so a refused file cannot leave the
    // parameters half replaced. Longer arrays are accepted, unlike in the inference weights: with
    // 64 channels and 100 values, the first 64 are used.
    for (const auto* array : {&message->gamma, &message->beta, &message->mean, &message->variance})
        if (array->size() < C)
            return machineLearningError(
                MachineLearningErrorCode::malformedFile,
                "\"" + file.string() + "\" holds fewer than " + std::to_string(C) + " values in an array.");
    const std::pair<const std::vector<float>*, ComputeBuffer*> parts[] = {{&message->gamma, gamma_.get()},
                                                                          {&message->beta, beta_.get()},
                                                                          {&message->mean, mean_.get()},
                                                                          {&message->variance, variance_.get()}};
    for (const auto& [values, buffer] : parts) {
        std::memcpy(buffer->floats(), values->data(), C * sizeof(float));
        // Tells the device which bytes the CPU changed, 256 of them for 64 channels. Without it
        // the GPU could go on using its old copy of a managed buffer.
        buffer->didModifyRange(0, C * sizeof(float));
    }
    return {};
}

}  // namespace ZOLTMIR
