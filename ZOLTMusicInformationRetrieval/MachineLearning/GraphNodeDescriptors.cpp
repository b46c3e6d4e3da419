/*
 * Wires each block in its constructor, where one node's result image becomes the next node's
 * source, and walks the same nodes backwards in gradientOutput() to build the training chain. The
 * weight holders are handed to the data sources that feed the nodes and are also kept in the
 * descriptor, which is how the load, save and synchronise calls reach them later. Those calls go
 * through forward(), which tests at run time whether a holder implements the wanted interface.
 * Construction must come first, since every other method relies on the nodes it leaves behind.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"

#include "Platform/Assert.h"

namespace ZOLTMIR {

std::optional<NeuronActivationNode> NeuronActivationNode::make(NeuronType type,
                                                               const std::shared_ptr<NNImageNode>& source) {
    switch (type) {
        case NeuronType::none:
            return std::nullopt;
        case NeuronType::reLU:
            return NeuronActivationNode{Kind::relu, NNNeuronNode::reLU(source, 0.0f)};
        case NeuronType::linear:
            return NeuronActivationNode{Kind::linear, NNNeuronNode::linear(source, 1.0f, 0.0f)};
        case NeuronType::sigmoid:
            return NeuronActivationNode{Kind::sigmoid, NNNeuronNode::sigmoid(source)};
        default:
            break;
    }
    // Reached only through default, as every other case returns.
    PLATFORM_FATAL("unsupported activation of a fully connected block");
}

namespace {

// Calls `operation` on the holder when it implements the interface; the first error ends it.
template <class Interface, class Holder, class Operation>
Platform::Status forward(const std::shared_ptr<Holder>& holder, Operation operation) {
    // A null holder fails the cast just like a holder without the interface, so in both cases the
    // operation is skipped.
    if (auto target = std::dynamic_pointer_cast<Interface>(holder)) return operation(*target);
    // Nothing to do counts as success, so a caller cannot tell a skipped operation from one that
    // succeeded.
    return {};
}

}  // namespace

// The activation member starts with a null node because the image it reads does not exist until
// the convolution, and perhaps the normalisation, has been made; the end of the body replaces it.
ConvolutionNodeDescriptor::ConvolutionNodeDescriptor(const std::shared_ptr<NNImageNode>& input, const std::string& name,
                                                     std::shared_ptr<ConvolutionWeights> weightsHolder,
                                                     std::shared_ptr<BatchNormalizationWeights> normalization,
                                                     std::shared_ptr<NNPadding> paddingPolicy, bool isLinear)
    : activation{NeuronActivationNode::Kind::relu, nullptr},
      weights(std::move(weightsHolder)),
      normalizationWeights(std::move(normalization)) {
    convDataSource = std::make_shared<ConvolutionDataSource>(weights);
    if (normalizationWeights) normDataSource = std::make_shared<BatchNormalizationDataSource>(normalizationWeights);
    conv = NNConvolutionNode::make(input, convDataSource);
    conv->setPaddingPolicy(std::move(paddingPolicy));
    conv->setLabel(name);
    // Tracks the last image produced so far, so the activation attaches correctly with or without
    // normalisation.
    std::shared_ptr<NNImageNode> activationSource = conv->resultImage();
    if (normDataSource) {
        norm = NNBatchNormalizationNode::make(conv->resultImage(), normDataSource);
        activationSource = norm->resultImage();
        // The run-time type of the holder picks the mode, not a parameter: handing over any other
        // kind of weights makes the node compute statistics from its input, even in a graph used
        // only for prediction.
        const bool inference =
            std::dynamic_pointer_cast<BatchNormalizationInferenceWeights>(normalizationWeights) != nullptr;
        norm->setFlags(inference ? BatchNormalizationFlags::calculateStatisticsNever
                                 : BatchNormalizationFlags::calculateStatisticsAlways);
    }
    // The linear case computes 1 · x + 0 and so passes values through unchanged. Having a node in
    // both cases lets output() and gradientOutput() use the activation without a null test.
    activation =
        isLinear ? NeuronActivationNode{NeuronActivationNode::Kind::linear,
                                        NNNeuronNode::linear(activationSource, 1.0f, 0.0f)}
                 : NeuronActivationNode{NeuronActivationNode::Kind::relu, NNNeuronNode::reLU(activationSource, 0.0f)};
}

std::shared_ptr<NNGradientFilterNode> ConvolutionNodeDescriptor::gradientOutput(
    const std::shared_ptr<NNImageNode>& gradientInput) const {
    // The gradient enters at the activation, the last forward node, and each filter's result image
    // feeds the next. Changing this order would pair gradients with the wrong forward node.
    auto g = activation.node->gradientFilter(gradientInput);
    if (norm) g = norm->gradientFilter(g->resultImage());
    return conv->gradientFilter(g->resultImage());
}

void ConvolutionNodeDescriptor::synchronize(CommandBuffer& commandBuffer) {
    // synchronize() reports nothing, so the lambda returns an empty status merely to fit
    // forward(); that is why both results below are discarded.
    auto sync = [&](NNDataSourceSynchronizing& w) {
        w.synchronize(commandBuffer);
        return Platform::Status{};
    };
    (void)forward<NNDataSourceSynchronizing>(weights, sync);
    if (normalizationWeights) (void)forward<NNDataSourceSynchronizing>(normalizationWeights, sync);
}

Platform::Status ConvolutionNodeDescriptor::loadWeights(const std::filesystem::path& directory) {
    auto load = [&](NNDataSourceLoading& w) { return w.loadWeights(directory); };
    // The normalisation weights are tried only after the convolution weights succeed. If the
    // second load fails, the first holder keeps what it has already loaded.
    if (auto status = forward<NNDataSourceLoading>(weights, load); !status) return status;
    if (normalizationWeights) return forward<NNDataSourceLoading>(normalizationWeights, load);
    return {};
}

Platform::Status ConvolutionNodeDescriptor::saveWeights(const std::filesystem::path& directory) {
    auto save = [&](NNDataSourceSaving& w) { return w.saveWeights(directory); };
    if (auto status = forward<NNDataSourceSaving>(weights, save); !status) return status;
    if (normalizationWeights) return forward<NNDataSourceSaving>(normalizationWeights, save);
    return {};
}

FullyConnectedNodeDescriptor::FullyConnectedNodeDescriptor(const std::shared_ptr<NNImageNode>& input,
                                                           const std::string& name,
                                                           std::shared_ptr<ConvolutionWeights> weightsHolder,
                                                           NeuronType activationType)
    : weights(std::move(weightsHolder)) {
    convDataSource = std::make_shared<ConvolutionDataSource>(weights);
    conv = NNConvolutionNode::make(input, convDataSource);
    // The padding is fixed here, whereas the convolution block takes its policy from the caller.
    conv->setPaddingPolicy(NNDefaultPadding::make(paddingMethodSizeSame));
    conv->setLabel(name);
    // For type none this stays empty, and the convolution's own result becomes the output. An
    // unsupported type stops the program here, while the graph is being built.
    activation = NeuronActivationNode::make(activationType, conv->resultImage());
}

const std::shared_ptr<NNImageNode>& FullyConnectedNodeDescriptor::output() const {
    return activation ? activation->resultImage() : conv->resultImage();
}

std::shared_ptr<NNGradientFilterNode> FullyConnectedNodeDescriptor::gradientOutput(
    const std::shared_ptr<NNImageNode>& gradientInput) const {
    // Without an activation the convolution is the last forward node, so it takes the incoming
    // gradient itself.
    if (!activation) return conv->gradientFilter(gradientInput);
    return conv->gradientFilter(activation->node->gradientFilter(gradientInput)->resultImage());
}

// For an output with several gradients coming back. Only the last forward node receives the whole
// list: with three inputs and a sigmoid, the sigmoid's gradient filter takes all three and the
// convolution's takes the one image that results.
std::shared_ptr<NNGradientFilterNode> FullyConnectedNodeDescriptor::gradientOutput(
    const std::vector<std::shared_ptr<NNImageNode>>& gradientInputs) const {
    if (!activation) return conv->gradientFilters(gradientInputs);
    return conv->gradientFilter(activation->node->gradientFilters(gradientInputs)->resultImage());
}

void FullyConnectedNodeDescriptor::synchronize(CommandBuffer& commandBuffer) {
    (void)forward<NNDataSourceSynchronizing>(weights, [&](NNDataSourceSynchronizing& w) {
        w.synchronize(commandBuffer);
        return Platform::Status{};
    });
}

Platform::Status FullyConnectedNodeDescriptor::loadWeights(const std::filesystem::path& directory) {
    // Also succeeds when the holder cannot load at all, as forward() then skips the call.
    return forward<NNDataSourceLoading>(weights, [&](NNDataSourceLoading& w) { return w.loadWeights(directory); });
}

Platform::Status FullyConnectedNodeDescriptor::saveWeights(const std::filesystem::path& directory) {
    return forward<NNDataSourceSaving>(weights, [&](NNDataSourceSaving& w) { return w.saveWeights(directory); });
}

}  // namespace ZOLTMIR
