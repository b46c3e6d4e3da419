/*
 * Loads convolution weights for inference and encodes a convolution layer's forward, gradient and
 * update passes. In training, the forward pass keeps its input and gradient states in the layer,
 * the gradient pass reads both, and the update takes the first state to change the weights and
 * reload the kernel. One training step therefore runs forward, gradient, update, in that order.
 * Outside training only the output is kept, and the gradient and update passes are refused.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

namespace ZOLTMIR {

ConvolutionDataSource::ConvolutionDataSource(std::shared_ptr<ConvolutionWeights> weights)
    : weights_(std::move(weights)) {
    PLATFORM_ASSERT(weights_ != nullptr);
}

std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> ConvolutionDataSource::update(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
    const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState) {
    // The weights may offer no update function; the caller then gets null and nothing is encoded.
    if (auto update = weights_->updateWeights()) return update(commandBuffer, gradientState, sourceState);
    return nullptr;
}

const std::shared_ptr<NNPadding>& PaddingPolicy::same() {
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // safe across threads.
    static const std::shared_ptr<NNPadding> padding = NNDefaultPadding::make(paddingMethodSizeSame);
    return padding;
}

const std::shared_ptr<NNPadding>& PaddingPolicy::validOnly() {
    static const std::shared_ptr<NNPadding> padding = NNDefaultPadding::make(paddingMethodSizeValidOnly);
    return padding;
}

Platform::Result<std::shared_ptr<ConvolutionWeights>> readInferenceWeights(
    const std::string& name, const std::filesystem::path& weightsDirectory,
    const std::shared_ptr<ComputeDevice>& device, std::optional<NNNeuronDescriptor> fusedNeuron) {
    auto weights = InferenceConvolutionWeights::make(device, name, fusedNeuron, weightsDirectory);
    if (!weights) return weights.error();
    // Widens the pointer to the base type, so callers don't depend on the inference class.
    return std::shared_ptr<ConvolutionWeights>(*weights);
}

Platform::Result<std::shared_ptr<ConvolutionLayer>> ConvolutionLayer::makeForInference(
    const std::string& name, const std::filesystem::path& weightsDirectory, std::shared_ptr<ComputeDevice> device,
    std::shared_ptr<NNPadding> padding, std::optional<NNNeuronDescriptor> fusedNeuron) {
    // An error in making the kernel or reading its weights is passed on, and no layer is built.
    auto made = makeInferenceKernel<NNCNNConvolution>(name, weightsDirectory, device, std::move(padding), fusedNeuron);
    if (!made) return made.error();
    return std::make_shared<ConvolutionLayer>(std::move(made->kernel), std::move(made->dataSource));
}

// Has to run before the batch's existing reads are used up, or the input may be gone when the
// gradient pass needs it.
void ConvolutionLayer::prepareForwardBatch(const ImageBatch& batch) {
    // A training layer's gradient pass reads the input again.
    if (isTraining()) imageBatchIncrementReadCount(batch, 1);
}

void ConvolutionLayer::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    // Set again on each pass, so a changed outputFormat_ takes effect at the next encoding.
    kernel_->setDestinationFeatureChannelFormat(outputFormat_);
    if (!isTraining()) {
        forwardOutput_ = kernel_->encodeBatch(commandBuffer, batch);
        return;
    }
    forwardInput_ = batch;
    takeCurrentWeights(commandBuffer);
    StateBatch states;
    forwardOutput_ = kernel_->encodeBatch(commandBuffer, batch, states, true);
    state_ = std::move(states);
    // The states have two readers, the gradient kernel and encodeUpdate; the extra read keeps them
    // alive for the second.
    stateBatchIncrementReadCount(state_, 1);
}

void ConvolutionLayer::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    requireTraining("encodeGradientBatch");
    // Uses the input and states of the latest training forward pass, so the gradients must belong
    // to that same pass.
    gradientOutput_ = gradientKernel_->encodeBatch(commandBuffer, gradients, forwardInput_, state_);
}

void ConvolutionLayer::encodeUpdate(CommandBuffer& commandBuffer) {
    requireTraining("encodeUpdate");
    // The states stay empty until the first forward pass in training; front() below needs at least
    // one.
    if (state_.empty()) PLATFORM_FATAL("encodeUpdate before a forward pass");
    auto gradientState = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(state_.front());
    PLATFORM_ASSERT(gradientState != nullptr);
    auto update = weights_->updateWeights();
    PLATFORM_ASSERT(update != nullptr);
    // The update is encoded before the reload, which reads the same state object. Swapped, the
    // kernel would load the weights from before this step.
    update(commandBuffer, gradientState, weights_->updateState());
    kernel_->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
}

}  // namespace ZOLTMIR
