#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordDetectorNN.h"

#include "ZOLTMusicInformationRetrieval/ChordDetection/InferenceGraphs.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

namespace ZOLTMIR {

ChordDetectorNN::ChordDetectorNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount)
    : device_(std::move(device)), labelCount_(labelCount) {}

std::string ChordDetectorNN::blockName(int k) { return "conv" + std::to_string(k); }
std::string ChordDetectorNN::normalizationName(int k) { return blockName(k) + "norm"; }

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
    auto maxPool = [&] {
        auto pool = NNPoolingNode::maximum(current, 3, 1, 3, 1);
        pool->setPaddingPolicy(PaddingPolicy::validOnly());
        current = pool->resultImage();
    };
    for (int k = 1; k <= 4; ++k)
        if (auto s = block(k, PaddingPolicy::same()); !s) return s.error();
    maxPool();
    for (int k = 5; k <= 6; ++k)
        if (auto s = block(k, PaddingPolicy::validOnly()); !s) return s.error();
    maxPool();
    for (int k = 7; k <= blocks; ++k)
        if (auto s = block(k, PaddingPolicy::validOnly()); !s) return s.error();
    current = NNPoolingNode::average(current, 13, 3, 13, 3)->resultImage();
    if (blocks == 8) current = NNSoftMaxNode::make(current)->resultImage();

    auto graph = makeGraph(device_, current, true);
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
