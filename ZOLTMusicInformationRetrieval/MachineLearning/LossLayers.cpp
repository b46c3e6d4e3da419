/*
 * Encodes the loss, gradient and residual-addition steps of a training network by passing image
 * batches to compute kernels. Each call adds work to the caller's command buffer and stores its
 * resulting images in the layer. For SplitLossLayer and AddLayer the forward call must come first,
 * because the gradient call takes its inputs and states from members the forward call filled. A
 * further forward call replaces them, so a layer holds one pass at a time.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/LossLayers.h"

#include "Platform/Assert.h"

namespace ZOLTMIR {

LossLayer::LossLayer(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& lossDescriptor)
    : kernel_(std::make_shared<NNCNNLoss>(std::move(device), lossDescriptor)) {
    kernel_->setDestinationImageAllocator(NNImage::temporaryImageAllocator());
}

namespace {
NNCNNLossDescriptor crossEntropy(std::ptrdiff_t labelCount) {
    auto d = NNCNNLossDescriptor::make(NNLossType::softMaxCrossEntropy, NNReductionType::mean);
    d.labelSmoothing = 0.1f;
    d.numberOfClasses = labelCount;
    return d;
}
}  // namespace

LossLayer::LossLayer(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t, std::ptrdiff_t labelCount)
    : LossLayer(std::move(device), crossEntropy(labelCount)) {}

void LossLayer::encodeForwardBatch(const ImageBatch& images, const std::vector<std::shared_ptr<NNLossLabels>>& labels,
                                   CommandBuffer& commandBuffer) {
    // Replaces the gradients of the previous call, so they must be used or copied before the layer
    // is encoded again.
    gradientOutput_ = kernel_->encodeBatch(commandBuffer, images, labels);
}

// The device is passed on without a move because both kernels need it.
SplitLossLayer::SplitLossLayer(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& lossDescriptor)
    : kernel_(std::make_shared<NNForwardLoss>(device, lossDescriptor)),
      gradientKernel_(std::make_shared<NNLossGradient>(device, lossDescriptor)) {
    setDestinationImageAllocator(NNImage::temporaryImageAllocator());
}

void SplitLossLayer::setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
    // Copied first and moved only on the second use. Both kernels get the same allocator, so the
    // getter, which asks only the forward kernel, answers for both.
    kernel_->setDestinationImageAllocator(allocator);
    gradientKernel_->setDestinationImageAllocator(std::move(allocator));
}

void SplitLossLayer::encodeForwardBatch(const ImageBatch& images, const ImageBatch& labels, const ImageBatch& losses,
                                        CommandBuffer& commandBuffer) {
    forwardInput = images;
    forwardLabels = labels;
    // The backward pass reads both again.
    imageBatchIncrementReadCount(forwardInput, 1);
    imageBatchIncrementReadCount(forwardLabels, 1);
    // The states are made before encoding because the forward kernel takes them as an argument;
    // the gradient kernel later receives the same ones.
    auto states = kernel_->temporaryResultStateBatch(commandBuffer, images, {}, losses);
    if (states.empty()) PLATFORM_FATAL("the forward loss gave no states");
    kernel_->encodeBatch(commandBuffer, images, labels, {}, states, losses);
    // These are the caller's own loss images, not new ones.
    forwardOutput = losses;
    state = std::move(states);
}

void SplitLossLayer::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    // Uses up the extra read of the inputs and labels that the forward call reserved.
    gradientOutput = gradientKernel_->encodeBatch(commandBuffer, gradients, forwardInput, forwardLabels, {}, state);
}

InitialGradientLayer::InitialGradientLayer(std::shared_ptr<ComputeDevice> device)
    : kernel_(std::make_shared<NNInitialGradient>(std::move(device))) {}

void InitialGradientLayer::encodeForwardBatch(const ImageBatch& images, CommandBuffer& commandBuffer) {
    // The result can serve as the starting gradients of SplitLossLayer::encodeGradientBatch.
    gradientOutput = kernel_->encodeBatch(commandBuffer, images);
}

AddLayer::AddLayer(std::shared_ptr<ComputeDevice> device)
    : kernel_(std::make_shared<NNCNNAdd>(device)),
      gradientPrimary_(std::make_shared<NNCNNAddGradient>(device, false)),
      gradientSecondary_(std::make_shared<NNCNNAddGradient>(device, true)) {
    kernel_->setDestinationImageAllocator(NNImage::defaultAllocator());
}

void AddLayer::encodeForwardBatch(const ImageBatch& primary, const ImageBatch& secondary,
                                  CommandBuffer& commandBuffer) {
    forwardInputPrimary = primary;
    forwardInputSecondary = secondary;
    // One further read each, for the gradient kernel that takes this input in encodeGradientBatch.
    imageBatchIncrementReadCount(primary, 1);
    imageBatchIncrementReadCount(secondary, 1);
    StateBatch states;
    forwardOutput = kernel_->encodeBatch(commandBuffer, primary, secondary, states, true);
    state = std::move(states);
}

void AddLayer::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    // Both gradient kernels read the gradients.
    imageBatchIncrementReadCount(gradients, 1);
    // Both kernels share the forward pass's states but each gets its own input, so the primary and
    // secondary gradients must not be swapped.
    gradientOutputPrimary = gradientPrimary_->encodeBatch(commandBuffer, gradients, forwardInputPrimary, state);
    gradientOutputSecondary = gradientSecondary_->encodeBatch(commandBuffer, gradients, forwardInputSecondary, state);
}

}  // namespace ZOLTMIR
