/*
 * Runs a fully connected kernel over a batch in slices of microbatchSize images, and for training
 * layers also encodes the gradient pass and the weight update. The forward pass records inputs and
 * states, the gradient pass reads them back by the same indices, and the update sums the gradients
 * held in those states. A training step therefore goes forward, gradient, update, and all three
 * must cut the batch at the same positions.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/FullyConnectedLayer.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionGradientKernels.h"

namespace ZOLTMIR {

Platform::Result<std::shared_ptr<FullyConnectedLayer>> FullyConnectedLayer::makeForInference(
    const std::string& name, const std::filesystem::path& weightsDirectory, std::shared_ptr<ComputeDevice> device,
    std::shared_ptr<NNPadding> padding, std::optional<NNNeuronDescriptor> fusedNeuron) {
    auto made =
        makeInferenceKernel<NNCNNFullyConnected>(name, weightsDirectory, device, std::move(padding), fusedNeuron);
    if (!made) return made.error();
    // With neither gradient kernel nor trainable weights passed, the result is an inference layer.
    return std::make_shared<FullyConnectedLayer>(std::move(made->kernel), std::move(made->dataSource));
}

std::tuple<ImageBatch, ImageBatch, StateBatch> FullyConnectedLayer::encodeOneBatch(const ImageBatch& images,
                                                                                   CommandBuffer& commandBuffer) {
    if (!isTraining()) return {forwardInput_, kernel_->encodeBatch(commandBuffer, images), {}};
    // The kernel fills the states while encoding. They are returned with the images because the
    // gradient kernel needs both for the same slice.
    StateBatch states;
    ImageBatch outputs = kernel_->encodeBatch(commandBuffer, images, states, true);
    return {images, std::move(outputs), std::move(states)};
}

ImageBatch FullyConnectedLayer::encodeOneBatchGradient(const ImageBatch& gradients, const ImageBatch& forwardInput,
                                                       const StateBatch& state, CommandBuffer& commandBuffer) {
    requireTraining("encodeGradientBatch");
    return gradientKernel_->encodeBatch(commandBuffer, gradients, forwardInput, state);
}

namespace {
template <class T>
std::vector<T> part(const std::vector<T>& values, std::size_t begin, std::size_t end) {
    // The end is clamped first and the begin then to it, so a short last slice or a begin past the
    // end stays in range. For 10 values, (8, 12) gives elements 8 and 9, and (12, 16) gives an
    // empty vector.
    end = std::min(end, values.size());
    begin = std::min(begin, end);
    return std::vector<T>(values.begin() + std::ptrdiff_t(begin), values.begin() + std::ptrdiff_t(end));
}
}  // namespace

void FullyConnectedLayer::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    // Must come before the first slice is encoded, so that weights loaded or updated since the
    // last pass are used. It does nothing on an inference layer.
    takeCurrentWeights(commandBuffer);
    ImageBatch inputs, outputs;
    StateBatch states;
    for (std::size_t begin = 0; begin < batch.size(); begin += microbatchSize) {
        auto [input, output, state] = encodeOneBatch(part(batch, begin, begin + microbatchSize), commandBuffer);
        inputs.insert(inputs.end(), input.begin(), input.end());
        outputs.insert(outputs.end(), output.begin(), output.end());
        states.insert(states.end(), state.begin(), state.end());
    }
    // The records are replaced, not extended, once every slice is encoded, so they describe the
    // latest pass only. An empty batch leaves no outputs or states, and encodeUpdate then stops
    // the program.
    forwardInput_ = std::move(inputs);
    forwardOutput_ = std::move(outputs);
    state_ = std::move(states);
}

void FullyConnectedLayer::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    requireTraining("encodeGradientBatch");
    // Inputs and states are matched to gradients by index, and part() would silently shorten a
    // slice that runs past the end. Fewer gradients than forward images are accepted and pair with
    // the leading ones.
    if (forwardInput_.size() < gradients.size() || state_.size() < gradients.size())
        PLATFORM_FATAL("gradient pass without a forward pass over as many images");
    ImageBatch results;
    for (std::size_t begin = 0; begin < gradients.size(); begin += microbatchSize) {
        const std::size_t end = begin + microbatchSize;
        auto out = encodeOneBatchGradient(part(gradients, begin, end), part(forwardInput_, begin, end),
                                          part(state_, begin, end), commandBuffer);
        results.insert(results.end(), out.begin(), out.end());
    }
    gradientOutput_ = std::move(results);
}

void FullyConnectedLayer::encodeUpdate(CommandBuffer& commandBuffer) {
    requireTraining("encodeUpdate");
    if (state_.empty()) PLATFORM_FATAL("encodeUpdate before a forward pass");
    const auto& d = kernel_->convolutionDescriptor();
    const std::ptrdiff_t weightCount = std::ptrdiff_t(d.weightCount()), biasCount = d.outputFeatureChannels;
    // The gradients of every micro-batch, added into the first one's.
    std::vector<std::shared_ptr<NNMatrix>> weightGradients, biasGradients;
    // Takes the state at the start of each slice to stand for that slice. If microbatchSize were
    // 4, 10 states would give those at 0, 4 and 8.
    for (std::size_t begin = 0; begin < state_.size(); begin += microbatchSize) {
        auto gradient = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(state_[begin]);
        PLATFORM_ASSERT(gradient && gradient->gradientForWeights() && gradient->gradientForBiases());
        weightGradients.push_back(
            std::make_shared<NNMatrix>(gradient->gradientForWeights(), MatrixDescriptor::dense(1, weightCount)));
        biasGradients.push_back(
            std::make_shared<NNMatrix>(gradient->gradientForBiases(), MatrixDescriptor::dense(1, biasCount)));
    }
    // The totals are plain sums, not divided by the number of slices. Both sums must be encoded
    // before the update, which reads them through the first state.
    NNMatrixSum addBias(kernel_->device(), biasGradients.size(), 1, biasCount, false);
    addBias.encode(commandBuffer, biasGradients, biasGradients.front());
    NNMatrixSum add(kernel_->device(), weightGradients.size(), 1, weightCount, false);
    add.encode(commandBuffer, weightGradients, weightGradients.front());
    auto first = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(state_.front());
    weights_->updateWeights()(commandBuffer, first, weights_->updateState());
    // The update's return value is not used; the new weights are fetched from the holder again, so
    // this has to follow the update.
    kernel_->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
    // takeCurrentWeights reloads only the forward kernel, so the gradient kernel gets the updated
    // weights here. A gradient kernel of another type is skipped.
    if (auto gradient = std::dynamic_pointer_cast<NNCNNConvolutionGradient>(gradientKernel_))
        gradient->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
}

}  // namespace ZOLTMIR
