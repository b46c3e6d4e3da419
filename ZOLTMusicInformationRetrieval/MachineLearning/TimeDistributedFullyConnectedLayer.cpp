/*
 * Runs one fully connected kernel over the rows of sequence images, forwards and backwards, and
 * applies the resulting weight gradients. A training pass goes encodeForwardBatch,
 * encodeGradientBatch, encodeUpdate: the forward pass leaves its inputs in forwardInput_ and its
 * gradient states in state_, the backward pass reads both, and the update sums the gradients held
 * by the states. The order of state_ depends on the encoding, so the flag must not change between
 * a forward pass and its backward pass. An inference layer has no weights_ and no gradientKernel_,
 * and records no states.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/TimeDistributedFullyConnectedLayer.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

namespace ZOLTMIR {

TimeDistributedFullyConnectedLayer::TimeDistributedFullyConnectedLayer(std::shared_ptr<NNCNNFullyConnected> kernel,
                                                                       std::ptrdiff_t sequenceLength)
    : kernel_(std::move(kernel)), sequenceLength_(sequenceLength) {
    // The check reads the member because the parameter has already been moved from.
    PLATFORM_ASSERT(kernel_ != nullptr && sequenceLength >= 1);
    // Outputs are kept from pass to pass: ordinary images.
    kernel_->setDestinationImageAllocator(NNImage::defaultAllocator());
}

std::shared_ptr<TimeDistributedFullyConnectedLayer> TimeDistributedFullyConnectedLayer::makeForTraining(
    const std::string& name, const ConvolutionNodeMetrics& metrics, std::ptrdiff_t sequenceLength,
    std::shared_ptr<ComputeDevice> device, WeightsOptimizationContext& optimizationContext,
    std::shared_ptr<NNPadding> padding, AnyRandomNumberGenerator& rng) {
    auto weights = TrainingConvolutionWeights::make(device, name, metrics, optimizationContext,
                                                    WeightsInitializing<float>::glorotUniform(), std::nullopt, rng);
    // Both kernels share one data source, so the forward and backward passes draw on the same
    // weights.
    auto dataSource = std::make_shared<ConvolutionDataSource>(weights);
    auto kernel = std::make_shared<NNCNNFullyConnected>(device, dataSource);
    auto gradient = std::make_shared<NNCNNFullyConnectedGradient>(device, dataSource);
    kernel->setPadding(padding);
    gradient->setPadding(padding);
    auto layer = std::make_shared<TimeDistributedFullyConnectedLayer>(kernel, sequenceLength);
    layer->gradientKernel_ = gradient;
    layer->addKernel_ = std::make_shared<NNCNNAdd>(device);
    layer->sliceKernel_ = std::make_shared<NNSlice>(device);
    // Input gradients stay in gradientOutput_ from pass to pass, so they need ordinary images just
    // as the outputs do.
    gradient->setDestinationImageAllocator(NNImage::defaultAllocator());
    layer->sliceKernel_->setDestinationImageAllocator(NNImage::defaultAllocator());
    // A non-null weights_ is also what encodeForwardBatch takes as the sign of a training layer.
    layer->weights_ = std::move(weights);
    return layer;
}

Platform::Result<std::shared_ptr<TimeDistributedFullyConnectedLayer>>
TimeDistributedFullyConnectedLayer::makeForInference(const std::string& name,
                                                     const std::filesystem::path& weightsDirectory,
                                                     std::ptrdiff_t sequenceLength,
                                                     std::shared_ptr<ComputeDevice> device,
                                                     std::optional<NNNeuronDescriptor> fusedNeuron,
                                                     std::shared_ptr<NNPadding> padding) {
    // The optional neuron is handed to the kernel here; the training form above has no such
    // parameter. A failure to make the kernel is returned to the caller instead of stopping the
    // program.
    auto made =
        makeInferenceKernel<NNCNNFullyConnected>(name, weightsDirectory, device, std::move(padding), fusedNeuron);
    if (!made) return made.error();
    return std::make_shared<TimeDistributedFullyConnectedLayer>(std::move(made->kernel), sequenceLength);
}

// Stops the program unless both the gradient kernel and the trainable weights are there;
// makeForTraining sets the two together.
void TimeDistributedFullyConnectedLayer::requireTraining(const char* operation) const {
    if (!gradientKernel_ || !weights_) PLATFORM_FATAL(std::string(operation) + " needs a training layer");
}

void TimeDistributedFullyConnectedLayer::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    if (batch.empty()) PLATFORM_FATAL("a time-distributed layer needs at least one sequence");
    const std::ptrdiff_t N = std::ptrdiff_t(batch.size()), S = sequenceLength_;
    const bool training = weights_ != nullptr;
    // Encoded ahead of the kernel calls, so this pass computes with the weights in the current
    // update state.
    if (training) kernel_->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
    kernel_->setDestinationFeatureChannelFormat(outputFormat_);
    const std::ptrdiff_t outputs = kernel_->outputFeatureChannels();
    forwardInput_ = batch;
    StateBatch states;
    // Each input is read once per step; a training pass keeps it for the backward pass.
    if (training) imageBatchIncrementReadCount(batch, 1);
    // The count is expected to cover one read already, hence S − 1. For S = 4 an inference pass
    // adds 3 and a training pass 4 in all.
    imageBatchIncrementReadCount(batch, S - 1);
    if (framewise_) {
        if (forwardOutput_.empty())
            forwardOutput_ = kernel_->destinationImageAllocator()->imageBatch(
                commandBuffer, ImageDescriptor::make(outputFormat_, 1, 1, outputs), kernel_.get(), std::size_t(N * S));
        // The outputs date from the first pass, so a batch of another size stops here, as does a
        // switch from the batched encoding when S is above 1.
        PLATFORM_ASSERT(std::ptrdiff_t(forwardOutput_.size()) == N * S);
        for (std::ptrdiff_t i = 0; i < N; ++i)
            for (std::ptrdiff_t j = 0; j < S; ++j) {
                // The offset picks row j of the input, while the result lands in the single pixel
                // of its own output image.
                kernel_->setOffset({0, j, 0});
                // With S = 8, step 3 of sequence 2 goes to image 2 · 8 + 3 = 19. The states are
                // appended in the same order, which encodeGradientBatch relies on.
                const ImageBatch source{batch[std::size_t(i)]}, destination{forwardOutput_[std::size_t(i * S + j)]};
                StateBatch state;
                if (training) {
                    // The state must exist before the kernel is encoded, since encodeBatch takes
                    // it as an argument. An inference pass hands over an empty batch instead.
                    state = kernel_->temporaryResultStateBatch(commandBuffer, source, {}, destination);
                    if (state.empty()) PLATFORM_FATAL("the fully connected kernel gave no state");
                }
                kernel_->encodeBatch(commandBuffer, source, state, destination);
                states.insert(states.end(), state.begin(), state.end());
            }
    } else {
        if (forwardOutput_.empty())
            forwardOutput_ = kernel_->destinationImageAllocator()->imageBatch(
                commandBuffer, ImageDescriptor::make(outputFormat_, 1, S, outputs), kernel_.get(), std::size_t(N));
        PLATFORM_ASSERT(std::ptrdiff_t(forwardOutput_.size()) == N && forwardOutput_.front()->height() == S);
        for (std::ptrdiff_t t = 0; t < S; ++t) {
            // Clip rectangle and offset move together: row t is read and row t is written. Without
            // the clip, a step could overwrite the rows of the others in the shared output images.
            kernel_->setClipRect({0, t, 0, 1, 1, NNRegion::whole().depth});
            kernel_->setOffset({0, t, 0});
            StateBatch state;
            if (training) {
                state = kernel_->temporaryResultStateBatch(commandBuffer, batch, {}, forwardOutput_);
                if (state.empty()) PLATFORM_FATAL("the fully connected kernel gave no state");
            }
            kernel_->encodeBatch(commandBuffer, batch, state, forwardOutput_);
            // States are grouped by step here: those of step t start at t · N, where the framewise
            // branch groups them by sequence.
            states.insert(states.end(), state.begin(), state.end());
        }
        // The framewise branch sets no clip rectangle, so one left at the last row would carry
        // over into a later framewise pass.
        kernel_->setClipRect(NNRegion::whole());
    }
    // Replaces the states of the previous pass; after an inference pass the list is empty.
    state_ = std::move(states);
}

void TimeDistributedFullyConnectedLayer::encodeGradientBatch(const ImageBatch& gradients,
                                                             CommandBuffer& commandBuffer) {
    requireTraining("encodeGradientBatch");
    const std::ptrdiff_t S = sequenceLength_;
    if (framewise_) {
        const std::ptrdiff_t N = std::ptrdiff_t(gradients.size()) / S;
        // The gradients must make up whole sequences: with S = 4, 8 images are two sequences and 7
        // stop the program. N may be smaller than in the forward pass, in which case the first N
        // sequences are used.
        PLATFORM_ASSERT(N >= 1 && N * S == std::ptrdiff_t(gradients.size()) && std::ptrdiff_t(state_.size()) >= N * S);
        if (gradientOutput_.empty()) {
            const NNImage& first = *forwardInput_.front();
            gradientOutput_ = gradientKernel_->destinationImageAllocator()->imageBatch(
                commandBuffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, S, first.featureChannels()),
                gradientKernel_.get(), std::size_t(N));
        }
        // Each input is read once per step again; the last read releases a temporary one.
        imageBatchIncrementReadCount(ImageBatch(forwardInput_.begin(), forwardInput_.begin() + N), S - 1);
        for (std::ptrdiff_t i = 0; i < N; ++i)
            for (std::ptrdiff_t j = 0; j < S; ++j) {
                const std::size_t k = std::size_t(i * S + j);
                gradientKernel_->setClipRect({0, j, 0, 1, 1, 1});
                // The incoming gradient is a single pixel, so it is read at the origin; the
                // secondary offset finds the matching row j of the forward input.
                gradientKernel_->setPrimaryOffset({0, 0, 0});
                gradientKernel_->setSecondaryOffset({0, j, 0});
                gradientKernel_->encodeBatch(commandBuffer, {gradients[k]}, {forwardInput_[std::size_t(i)]},
                                             {state_[k]}, {gradientOutput_[std::size_t(i)]});
            }
    } else {
        const std::ptrdiff_t N = std::ptrdiff_t(gradients.size());
        PLATFORM_ASSERT(N >= 1 && std::ptrdiff_t(state_.size()) >= N * S);
        if (gradientOutput_.empty()) {
            const NNImage& first = *forwardInput_.front();
            gradientOutput_ = gradientKernel_->destinationImageAllocator()->imageBatch(
                commandBuffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, S, first.featureChannels()),
                gradientKernel_.get(), std::size_t(N));
        }
        imageBatchIncrementReadCount(forwardInput_, S - 1);
        // The gradient images are read once per step as well, by the slice kernel, so their count
        // is raised like that of the inputs.
        imageBatchIncrementReadCount(gradients, S - 1);
        for (std::ptrdiff_t t = 0; t < S; ++t) {
            // With N = 3, step 2 takes states 6, 7 and 8, one for each sequence.
            const StateBatch states(state_.begin() + t * N, state_.begin() + (t + 1) * N);
            sliceKernel_->setOffset({0, t, 0});
            const auto& g = *gradients.front();
            ImageBatch sliced = sliceKernel_->destinationImageAllocator()->imageBatch(
                commandBuffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, g.featureChannels()),
                sliceKernel_.get(), std::size_t(N));
            // Copies row t of each gradient into a single-pixel image, so the gradient kernel can
            // read it at the origin as in the framewise branch.
            sliceKernel_->encodeBatch(commandBuffer, gradients, sliced);
            gradientKernel_->setClipRect({0, t, 0, NNRegion::whole().width, 1, NNRegion::whole().depth});
            gradientKernel_->setPrimaryOffset({0, 0, 0});
            gradientKernel_->setSecondaryOffset({0, t, 0});
            gradientKernel_->encodeBatch(commandBuffer, sliced, forwardInput_, states, gradientOutput_);
        }
    }
    // Both branches leave the rectangle on the last step, so it is reset for whoever uses the
    // kernel next.
    gradientKernel_->setClipRect(NNRegion::whole());
}

// Needs the states of a training forward pass, with their gradients filled in by
// encodeGradientBatch. n is the number of optimiser steps and need not equal sequenceLength_.
void TimeDistributedFullyConnectedLayer::encodeUpdate(CommandBuffer& commandBuffer, std::ptrdiff_t n) {
    requireTraining("encodeUpdate");
    if (n < 1 || state_.empty()) PLATFORM_FATAL("a time-distributed update without steps or a forward pass");
    // 8 states and n = 2 give g = 4: states 0 to 3 feed the first optimiser step, 4 to 7 the
    // second. More steps than states would make g zero, which the next check stops.
    const std::size_t g = state_.size() / std::size_t(n);
    PLATFORM_ASSERT(g >= 1);
    const auto& d = kernel_->convolutionDescriptor();
    const std::ptrdiff_t weightCount = std::ptrdiff_t(d.weightCount()), biasCount = d.outputFeatureChannels;
    for (std::ptrdiff_t t = 0; t < n; ++t) {
        // The distinct states of the group, their gradients summed into the first.
        std::vector<std::shared_ptr<NNCNNConvolutionGradientState>> group;
        for (std::size_t k = std::size_t(t) * g; k < std::size_t(t + 1) * g; ++k) {
            auto state = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(state_[k]);
            PLATFORM_ASSERT(state != nullptr);
            // The same state object may appear several times in state_; adding it twice would
            // count its gradient twice.
            if (std::find(group.begin(), group.end(), state) == group.end()) group.push_back(state);
        }
        if (group.size() > 1) {
            std::vector<std::shared_ptr<NNMatrix>> weightGradients, biasGradients;
            for (const auto& s : group) {
                weightGradients.push_back(
                    std::make_shared<NNMatrix>(s->gradientForWeights(), MatrixDescriptor::dense(1, weightCount)));
                biasGradients.push_back(
                    std::make_shared<NNMatrix>(s->gradientForBiases(), MatrixDescriptor::dense(1, biasCount)));
            }
            // The first matrix is both a source and the destination, so the total ends up in the
            // gradient buffers of group.front(), which the optimiser then receives. A group of one
            // state skips this and is used as it is.
            NNMatrixSum(kernel_->device(), group.size(), 1, weightCount, false)
                .encode(commandBuffer, weightGradients, weightGradients.front());
            NNMatrixSum(kernel_->device(), group.size(), 1, biasCount, false)
                .encode(commandBuffer, biasGradients, biasGradients.front());
        }
        weights_->updateWeights()(commandBuffer, group.front(), weights_->updateState());
    }
    // Encoded after the last optimiser step, so that both kernels leave here with the final
    // weights and not those of the forward pass.
    kernel_->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
    gradientKernel_->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
}

}  // namespace ZOLTMIR
