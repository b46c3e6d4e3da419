#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

namespace ZOLTMIR {

ConvolutionDataSource::ConvolutionDataSource(std::shared_ptr<ConvolutionWeights> weights) : weights_(std::move(weights)) {
    PLATFORM_ASSERT(weights_ != nullptr);
}

std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> ConvolutionDataSource::update(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
    const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState) {
    if (auto update = weights_->updateWeights()) return update(commandBuffer, gradientState, sourceState);
    return nullptr;
}

const std::shared_ptr<NNPadding>& PaddingPolicy::same() {
    static const std::shared_ptr<NNPadding> padding = NNDefaultPadding::make(paddingMethodSizeSame);
    return padding;
}

const std::shared_ptr<NNPadding>& PaddingPolicy::validOnly() {
    static const std::shared_ptr<NNPadding> padding = NNDefaultPadding::make(paddingMethodSizeValidOnly);
    return padding;
}

Platform::Result<std::shared_ptr<ConvolutionLayer>> ConvolutionLayer::makeForInference(
    const std::string& name, const std::filesystem::path& weightsDirectory, std::shared_ptr<ComputeDevice> device,
    std::shared_ptr<NNPadding> padding, std::optional<NNNeuronDescriptor> fusedNeuron) {
    auto weights = InferenceConvolutionWeights::make(device, name, fusedNeuron, weightsDirectory);
    if (!weights) return weights.error();
    auto dataSource = std::make_shared<ConvolutionDataSource>(*weights);
    auto kernel = std::make_shared<NNCNNConvolution>(device, dataSource);
    kernel->setPadding(std::move(padding));
    return std::make_shared<ConvolutionLayer>(std::move(kernel), std::move(dataSource));
}

ConvolutionLayer::ConvolutionLayer(std::shared_ptr<NNCNNConvolution> kernel,
                                   std::shared_ptr<ConvolutionDataSource> dataSource,
                                   std::shared_ptr<NNCNNGradientKernel> gradientKernel,
                                   std::shared_ptr<TrainableConvolutionWeights> weights)
    : kernel_(std::move(kernel)),
      gradientKernel_(std::move(gradientKernel)),
      weights_(std::move(weights)),
      dataSource_(std::move(dataSource)) {
    PLATFORM_ASSERT(kernel_ && dataSource_);
    PLATFORM_ASSERT((gradientKernel_ == nullptr) == (weights_ == nullptr));
    if (isTraining()) setDestinationImageAllocator(NNImage::temporaryImageAllocator());
}

const std::shared_ptr<NNImageAllocator>& ConvolutionLayer::destinationImageAllocator() const {
    return kernel_->destinationImageAllocator();
}

void ConvolutionLayer::setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
    kernel_->setDestinationImageAllocator(allocator);
    if (gradientKernel_) gradientKernel_->setDestinationImageAllocator(allocator);
}

void ConvolutionLayer::requireTraining(const char* operation) const {
    if (!isTraining()) PLATFORM_FATAL(std::string(operation) + " needs a training convolution layer");
}

void ConvolutionLayer::prepareForwardBatch(const ImageBatch& batch) {
    // A training layer's gradient pass reads the input again.
    if (isTraining()) imageBatchIncrementReadCount(batch, 1);
}

void ConvolutionLayer::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    kernel_->setDestinationFeatureChannelFormat(outputFormat_);
    if (!isTraining()) {
        forwardOutput_ = kernel_->encodeBatch(commandBuffer, batch);
        return;
    }
    forwardInput_ = batch;
    StateBatch states;
    forwardOutput_ = kernel_->encodeBatch(commandBuffer, batch, states, true);
    state_ = std::move(states);
    stateBatchIncrementReadCount(state_, 1);
}

void ConvolutionLayer::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    requireTraining("encodeGradientBatch");
    gradientOutput_ = gradientKernel_->encodeBatch(commandBuffer, gradients, forwardInput_, state_);
}

void ConvolutionLayer::encodeUpdate(CommandBuffer& commandBuffer) {
    requireTraining("encodeUpdate");
    if (state_.empty()) PLATFORM_FATAL("encodeUpdate before a forward pass");
    auto gradientState = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(state_.front());
    PLATFORM_ASSERT(gradientState != nullptr);
    auto update = weights_->updateWeights();
    PLATFORM_ASSERT(update != nullptr);
    update(commandBuffer, gradientState, weights_->updateState());
    kernel_->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
}

void ConvolutionLayer::synchronize(CommandBuffer& commandBuffer) {
    requireTraining("synchronize");
    weights_->synchronize(commandBuffer);
}

Platform::Status ConvolutionLayer::saveWeights(const std::filesystem::path& directory) {
    requireTraining("saveWeights");
    return weights_->saveWeights(directory);
}

Platform::Status ConvolutionLayer::loadWeights(const std::filesystem::path& directory) {
    requireTraining("loadWeights");
    return weights_->loadWeights(directory);
}

}  // namespace ZOLTMIR
