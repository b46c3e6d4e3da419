#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordDetectorNN.h"

#include "ZOLTMusicInformationRetrieval/ChordDetection/InferenceGraphs.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

namespace ZOLTMIR {

ChordDetectorNN::ChordDetectorNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount)
    : device_(std::move(device)), labelCount_(labelCount) {}

std::string ChordDetectorNN::blockName(int k) {
    return "conv" + std::to_string(k);
}
std::string ChordDetectorNN::normalizationName(int k) {
    return blockName(k) + "norm";
}

std::shared_ptr<NNPoolingNode> averagePool(const std::shared_ptr<NNImageNode>& source) {
    auto pool = NNPoolingNode::average(source, 13, 3, 13, 3);
    // A window whose last block is smaller than a tile still gives one position: the
    // positions inside the image are averaged.
    pool->setPaddingPolicy(NNDefaultPadding::make(paddingMethodSizeSame));
    return pool;
}

void setValidatingVerboseOptions(NNGraph& graph) {
    graph.setOptions(graph.options() & ~unsigned(kernelOptionsSkipAPIValidation));
    graph.setOptions(graph.options() | unsigned(kernelOptionsVerbose));
}

Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createInferenceGraph(
    const std::filesystem::path& weightsDirectoryURL, int blocks) {
    std::vector<std::shared_ptr<NNDataSource>> descriptors;
    std::shared_ptr<NNImageNode> current = NNImageNode::make();
    auto block = [&](int k, const std::shared_ptr<NNPadding>& padding) -> Platform::Status {
        const bool linear = k == 8;
        const auto neuron = linear ? NNNeuronDescriptor::make(NeuronType::linear, 1.0f, 0.0f)
                                   : NNNeuronDescriptor::make(NeuronType::reLU, 0.0f);
        auto weights = InferenceConvolutionWeights::make(device_, blockName(k), neuron, weightsDirectoryURL);
        if (!weights) return weights.error();
        auto normalization = BatchNormalizationInferenceWeights::make(normalizationName(k), weightsDirectoryURL);
        if (!normalization) return normalization.error();
        auto descriptor = std::make_shared<ConvolutionNodeDescriptor>(current, blockName(k), *weights, *normalization,
                                                                      padding, linear);
        current = descriptor->output();
        descriptors.push_back(descriptor);
        return {};
    };
    // Image nodes do not own the filter that produces them: the pools live here until the
    // block after them holds them.
    std::vector<std::shared_ptr<NNFilterNode>> pools;
    auto maxPool = [&] {
        auto pool = NNPoolingNode::maximum(current, 3, 1, 3, 1);
        pool->setPaddingPolicy(PaddingPolicy::validOnly());
        current = pool->resultImage();
        pools.push_back(pool);
    };
    for (int k = 1; k <= 4; ++k)
        if (auto s = block(k, PaddingPolicy::same()); !s) return s.error();
    maxPool();
    for (int k = 5; k <= 6; ++k)
        if (auto s = block(k, PaddingPolicy::validOnly()); !s) return s.error();
    maxPool();
    for (int k = 7; k <= blocks; ++k)
        if (auto s = block(k, PaddingPolicy::validOnly()); !s) return s.error();
    std::shared_ptr<NNFilterNode> last = averagePool(current);
    if (blocks == 8) last = NNSoftMaxNode::make(last->resultImage());

    auto graph = makeGraph(device_, last->resultImage(), true);
    if (!graph) return graph.error();
    setValidatingVerboseOptions(**graph);
    (blocks == 8 ? inferenceSources_ : representationSources_) = std::move(descriptors);
    return *graph;
}

Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createLearnedRepresentationGraph(
    const std::filesystem::path& weightsDirectoryURL) {
    return createInferenceGraph(weightsDirectoryURL, 7);
}

Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createInferenceGraph(
    const std::filesystem::path& weightsDirectoryURL) {
    return createInferenceGraph(weightsDirectoryURL, 8);
}

void ChordDetectorNN::synchronizeResources(CommandBuffer& commandBuffer) {
    for (const auto& source : dataSources_) source->synchronize(commandBuffer);
}

Platform::Status ChordDetectorNN::saveWeights(const std::filesystem::path& directory) {
    for (const auto& source : dataSources_)
        if (auto status = source->saveWeights(directory); !status) return status;
    return {};
}

Platform::Status ChordDetectorNN::loadWeights(const std::filesystem::path& directory) {
    for (const auto& source : dataSources_)
        if (auto status = source->loadWeights(directory); !status) return status;
    return {};
}

}  // namespace ZOLTMIR
