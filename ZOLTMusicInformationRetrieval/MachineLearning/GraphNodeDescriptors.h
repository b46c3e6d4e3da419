#pragma once

// Recurring pieces of network graphs, each keeping its nodes, the data sources of its
// weights and the weight holders behind them, so that a caller chains blocks through
// output(), builds their backward chain for training, and loads, saves or synchronises all
// of a block's weights in one call.
//
// Convolution block: convolution (with the padding policy, labelled with the name), an
// optional batch normalisation (statistics never recomputed for inference weights, always
// for any other weights), then ReLU (a = 0) or, when linear, the identity.
// Fully connected block: a convolution with size-keeping padding (labelled with the name)
// and an optional activation.
//
// Weight operations go to the weight holders that implement them (convolution weights,
// then normalisation weights); inference weights implement none, so they are neither
// saved, loaded nor synchronised. The first error ends the walk.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

namespace ZOLTMIR {

// An activation node of a block.
struct NeuronActivationNode {
    enum class Kind { relu = 0, linear = 1, sigmoid = 2 };
    Kind kind;
    std::shared_ptr<NNNeuronNode> node;

    // From a neuron type: none gives no node; ReLU (a = 0), linear (a = 1, b = 0) and
    // sigmoid give theirs; any other type stops the program.
    static std::optional<NeuronActivationNode> make(NeuronType type, const std::shared_ptr<NNImageNode>& source);
    const std::shared_ptr<NNImageNode>& resultImage() const { return node->resultImage(); }
};

class ConvolutionNodeDescriptor : public NNDataSource {
public:
    ConvolutionNodeDescriptor(const std::shared_ptr<NNImageNode>& input, const std::string& name,
                              std::shared_ptr<ConvolutionWeights> weights,
                              std::shared_ptr<BatchNormalizationWeights> normalizationWeights,
                              std::shared_ptr<NNPadding> paddingPolicy, bool isLinear);

    std::shared_ptr<NNConvolutionNode> conv;
    std::shared_ptr<NNBatchNormalizationNode> norm;  // none without normalisation
    NeuronActivationNode activation;
    std::shared_ptr<ConvolutionDataSource> convDataSource;
    std::shared_ptr<BatchNormalizationDataSource> normDataSource;
    std::shared_ptr<ConvolutionWeights> weights;
    std::shared_ptr<BatchNormalizationWeights> normalizationWeights;

    const std::shared_ptr<NNImageNode>& output() const { return activation.resultImage(); }
    // The backward chain (activation, normalisation, convolution); its last node.
    std::shared_ptr<NNGradientFilterNode> gradientOutput(const std::shared_ptr<NNImageNode>& gradientInput) const;

    void synchronize(CommandBuffer& commandBuffer) override;
    Platform::Status loadWeights(const std::filesystem::path& directory) override;
    Platform::Status saveWeights(const std::filesystem::path& directory) override;
};

class FullyConnectedNodeDescriptor : public NNDataSource {
public:
    FullyConnectedNodeDescriptor(const std::shared_ptr<NNImageNode>& input, const std::string& name,
                                 std::shared_ptr<ConvolutionWeights> weights, NeuronType activation);

    std::shared_ptr<NNConvolutionNode> conv;
    std::optional<NeuronActivationNode> activation;
    std::shared_ptr<ConvolutionDataSource> convDataSource;
    std::shared_ptr<ConvolutionWeights> weights;

    const std::shared_ptr<NNImageNode>& output() const;
    std::shared_ptr<NNGradientFilterNode> gradientOutput(const std::shared_ptr<NNImageNode>& gradientInput) const;
    std::shared_ptr<NNGradientFilterNode> gradientOutput(
        const std::vector<std::shared_ptr<NNImageNode>>& gradientInputs) const;

    void synchronize(CommandBuffer& commandBuffer) override;
    Platform::Status loadWeights(const std::filesystem::path& directory) override;
    Platform::Status saveWeights(const std::filesystem::path& directory) override;
};

}  // namespace ZOLTMIR
