/*
 * Builds the trainable parameters of one layer together with the optimiser that updates them, and
 * copies the parameters to and from a weight file. The factory allocates the buffers, wraps
 * weights and biases in one shared state and stores a callback that encodes an optimiser step into
 * that state. The addresses given to kernels, the callback, saving and loading all go through this
 * one state, so replacing it in one place would separate them.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

#include <cstring>
#include <limits>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FloatBuffers.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

// Sets only the metrics, name and device. The descriptor, state, vectors and optimiser stay empty
// until make fills them, and saving, loading and the address methods dereference the state, so a
// usable instance comes from make. The constructor is public because std::make_shared has to reach
// it.
TrainingConvolutionWeights::TrainingConvolutionWeights(std::shared_ptr<ComputeDevice> device, std::string name,
                                                       const ConvolutionNodeMetrics& metrics)
    : metrics_(metrics), name_(std::move(name)), device_(std::move(device)) {
    // Tests the member, since the parameter has already been moved from and is null here.
    PLATFORM_ASSERT(device_ != nullptr);
}

std::shared_ptr<TrainingConvolutionWeights> TrainingConvolutionWeights::make(
    std::shared_ptr<ComputeDevice> device, std::string name, const ConvolutionNodeMetrics& metrics,
    WeightsOptimizationContext& optimizerContext, const WeightsInitializing<float>& initializer,
    std::optional<NNNeuronDescriptor> fusedNeuronDescriptor, AnyRandomNumberGenerator& rng) {
    auto w = std::make_shared<TrainingConvolutionWeights>(device, std::move(name), metrics);
    // The element count shared by the weights and both of their moment buffers. With 3 inputs, a 3
    // × 3 kernel and 16 outputs, W is 3 · 3 · 3 · 16 = 432 and B is 16, one bias per output. An
    // overflowing product is fatal instead of giving a short buffer.
    const std::ptrdiff_t W = detail::checkedProduct(
        {metrics.inputFeatureChannels, metrics.kernelHeight, metrics.kernelWidth, metrics.outputFeatureChannels});
    const std::ptrdiff_t B = metrics.outputFeatureChannels;
    w->queue_ = device->makeCommandQueue();
    w->desc_ = NNConvolutionDescriptor::make(metrics.kernelWidth, metrics.kernelHeight, metrics.inputFeatureChannels,
                                             metrics.outputFeatureChannels, fusedNeuronDescriptor);
    // This run advances the caller's generator, so moving it relative to other draws changes the
    // weights of this layer and of those built after it. The arguments go width before height,
    // unlike the product above, where order does not matter.
    const auto initial = initializer
                             .construct(metrics.inputFeatureChannels, metrics.kernelWidth, metrics.kernelHeight,
                                        metrics.outputFeatureChannels)
                             .run(rng);
    const auto managed = platformManagedStorageMode;
    auto weights = makeInitializedBuffer(*device, W, managed, initial.get);
    auto weightsVelocity = makeFilledBuffer(*device, W, managed, 0.0f);
    auto weightsMomentum = makeFilledBuffer(*device, W, managed, 0.0f);
    auto biases = makeFilledBuffer(*device, B, managed, 0.0f);
    auto biasesMomentum = makeFilledBuffer(*device, B, managed, 0.0f);
    auto biasesVelocity = makeFilledBuffer(*device, B, managed, 0.0f);
    w->updateState_ = std::make_shared<NNCNNConvolutionWeightsAndBiasesState>(weights, biases);
    w->weightsVelocity_ = std::make_shared<NNVector>(weightsVelocity, VectorDescriptor::make(W));
    w->weightsMomentum_ = std::make_shared<NNVector>(weightsMomentum, VectorDescriptor::make(W));
    w->biasesVelocity_ = std::make_shared<NNVector>(biasesVelocity, VectorDescriptor::make(B));
    w->biasesMomentum_ = std::make_shared<NNVector>(biasesMomentum, VectorDescriptor::make(B));
    w->optimizer_ = optimizerContext.makeOptimizer(device);
    // These are the same four buffers the vectors above were built from, so the moments attached
    // for checkpoints are the ones the update callback passes to the optimiser.
    w->optimizer_->attachState({weightsMomentum, biasesMomentum, weightsVelocity, biasesVelocity});
    // The callback refers to the weights without keeping them alive.
    w->updateWeights_ = [weak = std::weak_ptr<TrainingConvolutionWeights>(w), state = w->updateState_](
                            CommandBuffer& commandBuffer,
                            const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
                            const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState)
        -> std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> {
        // The object stores this callback in itself, so a strong capture would form a cycle and it
        // would never be freed. Once the weights are gone, the callback encodes nothing and
        // returns null.
        auto self = weak.lock();
        if (!self) return nullptr;
        // The state captured at creation is passed last and returned, whichever source state the
        // caller supplies.
        self->optimizer_->encodeConvolutionUpdate(commandBuffer, gradientState, sourceState,
                                                  NNVectors{self->weightsMomentum_, self->biasesMomentum_},
                                                  NNVectors{self->weightsVelocity_, self->biasesVelocity_}, state);
        gradientState->setReadCount(0);
        return state;
    };
    return w;
}

Platform::Status TrainingConvolutionWeights::saveWeights(const std::filesystem::path& directory) {
    // The message stores sizes as 32-bit integers: 2147483647 still fits, while 2147483648 is
    // fatal instead of being narrowed to a wrong size.
    auto fit = [](std::ptrdiff_t value) {
        if (value > std::numeric_limits<std::int32_t>::max()) PLATFORM_FATAL("convolution size above 32 bits");
        return std::int32_t(value);
    };
    ConvolutionNodeWeights message;
    message.inputFeatureChannels = fit(metrics_.inputFeatureChannels);
    message.kernelWidth = fit(metrics_.kernelWidth);
    message.kernelHeight = fit(metrics_.kernelHeight);
    message.outputFeatureChannels = fit(metrics_.outputFeatureChannels);
    // These counts bound the raw copies below, which read straight from the buffers' floats.
    const std::size_t W = desc_->weightCount(), B = std::size_t(metrics_.outputFeatureChannels);
    message.weights.assign(updateState_->weights()->floats(), updateState_->weights()->floats() + W);
    message.biases.assign(updateState_->biases()->floats(), updateState_->biases()->floats() + B);
    return writeMessageFile(weightFile(directory, name_), message);
}

Platform::Status TrainingConvolutionWeights::loadWeights(const std::filesystem::path& directory) {
    const auto file = weightFile(directory, name_);
    auto message = readMessageFile<ConvolutionNodeWeights>(file);
    if (!message) return message.error();
    const std::size_t W = desc_->weightCount(), B = std::size_t(metrics_.outputFeatureChannels);
    // Both counts are checked before the first copy, so weights are not replaced when the biases
    // turn out too short. For the 432-weight layer, 431 weights are refused, and of 500 the first
    // 432 are used.
    if (message->weights.size() < W || message->biases.size() < B)
        return machineLearningError(
            MachineLearningErrorCode::malformedFile,
            "\"" + file.string() + "\" holds fewer weights or biases than \"" + name_ + "\" needs.");
    std::memcpy(updateState_->weights()->floats(), message->weights.data(), W * sizeof(float));
    std::memcpy(updateState_->biases()->floats(), message->biases.data(), B * sizeof(float));
    // The buffers use managed storage, so a write by the processor has to be announced before the
    // device can be relied on to see it. The range is in bytes: 432 weights mark 1728.
    updateState_->weights()->didModifyRange(0, W * sizeof(float));
    updateState_->biases()->didModifyRange(0, B * sizeof(float));
    return {};
}

}  // namespace ZOLTMIR
