#pragma once

// Fully connected layers: each input image (width × height × input channels) becomes one
// pixel of output channels. The batch is encoded in micro-batches of four images, the
// last one holding what is left. Weights as for convolutions ("<name>.dat").
//
// The training form (trainable weights, gradient kernel) comes from the training side
// through the general constructor; its update first adds up the weight and bias gradients
// of every micro-batch. Training operations on an inference layer stop the program.
//
// Threads: one thread encodes a layer at a time.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

namespace ZOLTMIR {

class FullyConnectedLayer : public WeightedKernelLayer<NNCNNFullyConnected> {
public:
    static constexpr std::ptrdiff_t microbatchSize = 4;

    static Platform::Result<std::shared_ptr<FullyConnectedLayer>> makeForInference(
        const std::string& name, const std::filesystem::path& weightsDirectory, std::shared_ptr<ComputeDevice> device,
        std::shared_ptr<NNPadding> padding, std::optional<NNNeuronDescriptor> fusedNeuron);

    // Trainable weights "<name>" (Glorot-uniform from the generator, zero biases, the fused
    // neuron on their descriptor when given) and a gradient kernel.
    static std::shared_ptr<FullyConnectedLayer> makeForTraining(
        const std::string& name, const ConvolutionNodeMetrics& metrics, std::shared_ptr<ComputeDevice> device,
        WeightsOptimizationContext& optimizationContext, std::shared_ptr<NNPadding> padding,
        std::optional<NNNeuronDescriptor> fusedNeuron, AnyRandomNumberGenerator& rng);

    FullyConnectedLayer(std::shared_ptr<NNCNNFullyConnected> kernel, std::shared_ptr<ConvolutionDataSource> dataSource,
                        std::shared_ptr<NNCNNGradientKernel> gradientKernel = nullptr,
                        std::shared_ptr<TrainableConvolutionWeights> weights = nullptr)
        : WeightedKernelLayer(std::move(kernel), std::move(dataSource), std::move(gradientKernel), std::move(weights)) {
    }

    void prepareForwardBatch(const ImageBatch& batch) override { imageBatchIncrementReadCount(batch, 1); }
    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) override;
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) override;
    void encodeUpdate(CommandBuffer& commandBuffer) override;

    // One micro-batch: (forward input, outputs, states).
    std::tuple<ImageBatch, ImageBatch, StateBatch> encodeOneBatch(const ImageBatch& images,
                                                                  CommandBuffer& commandBuffer);
    ImageBatch encodeOneBatchGradient(const ImageBatch& gradients, const ImageBatch& forwardInput,
                                      const StateBatch& state, CommandBuffer& commandBuffer);
};

}  // namespace ZOLTMIR
