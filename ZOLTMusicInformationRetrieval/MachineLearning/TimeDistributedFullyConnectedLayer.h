#pragma once

// One fully connected layer applied to every step of a batch of sequences (an image 1 wide
// and `sequenceLength` high per sequence; row t is step t), with shared weights, and its
// backward pass. Two encodings:
// - framewise (the default): one kernel call per sequence and step, into single-pixel
//   outputs (image i·S + j is step j of sequence i), one gradient state each;
// - batched by step: one call per step over all sequences, into outputs of the sequence
//   layout (row t of image i is step t of sequence i), one gradient state per step.
// The outputs (and input gradients) are made by the first pass and reused by every later
// one, so every batch a layer sees has the same size.
//
// The update (encodeUpdate with n ≥ 1) runs the optimiser n times: step t on the sum of the
// weight gradients of states [t·g, (t + 1)·g), g = states / n, so no gradient of the batch is
// left out.
//
// The training form has trainable weights "<name>" (Glorot-uniform); the inference form
// reads "<name>.dat". Training operations on an inference layer stop the program.
//
// Threads: one thread encodes at a time.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionGradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/TrainingKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

namespace ZOLTMIR {

class TimeDistributedFullyConnectedLayer {
public:
    static std::shared_ptr<TimeDistributedFullyConnectedLayer> makeForTraining(
        const std::string& name, const ConvolutionNodeMetrics& metrics, std::ptrdiff_t sequenceLength,
        std::shared_ptr<ComputeDevice> device, WeightsOptimizationContext& optimizationContext,
        std::shared_ptr<NNPadding> padding, AnyRandomNumberGenerator& rng);
    static Platform::Result<std::shared_ptr<TimeDistributedFullyConnectedLayer>> makeForInference(
        const std::string& name, const std::filesystem::path& weightsDirectory, std::ptrdiff_t sequenceLength,
        std::shared_ptr<ComputeDevice> device, std::optional<NNNeuronDescriptor> fusedNeuron,
        std::shared_ptr<NNPadding> padding);

    const std::shared_ptr<NNCNNFullyConnected>& kernel() const { return kernel_; }
    const std::shared_ptr<NNCNNFullyConnectedGradient>& gradientKernel() const { return gradientKernel_; }
    const std::shared_ptr<TrainingConvolutionWeights>& weights() const { return weights_; }
    const std::shared_ptr<NNCNNAdd>& addKernel() const { return addKernel_; }
    const std::shared_ptr<NNSlice>& sliceKernel() const { return sliceKernel_; }
    const ImageBatch& forwardInput() const { return forwardInput_; }
    const ImageBatch& forwardOutput() const { return forwardOutput_; }
    const ImageBatch& gradientOutput() const { return gradientOutput_; }
    const StateBatch& state() const { return state_; }
    std::ptrdiff_t sequenceLength() const { return sequenceLength_; }
    ImageFeatureChannelFormat outputImageChannelFormat() const { return outputFormat_; }
    void setOutputImageChannelFormat(ImageFeatureChannelFormat format) { outputFormat_ = format; }
    bool useFramewiseEncoding() const { return framewise_; }
    void setUseFramewiseEncoding(bool value) { framewise_ = value; }

    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer);
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer);
    void encodeUpdate(CommandBuffer& commandBuffer, std::ptrdiff_t sequenceLength);

    TimeDistributedFullyConnectedLayer(std::shared_ptr<NNCNNFullyConnected> kernel, std::ptrdiff_t sequenceLength);

private:
    void requireTraining(const char* operation) const;

    std::shared_ptr<NNCNNFullyConnected> kernel_;
    std::shared_ptr<NNCNNFullyConnectedGradient> gradientKernel_;
    std::shared_ptr<TrainingConvolutionWeights> weights_;
    std::shared_ptr<NNCNNAdd> addKernel_;
    std::shared_ptr<NNSlice> sliceKernel_;
    ImageBatch forwardInput_, forwardOutput_, gradientOutput_;
    StateBatch state_;
    std::ptrdiff_t sequenceLength_;
    ImageFeatureChannelFormat outputFormat_ = ImageFeatureChannelFormat::float32;
    bool framewise_ = true;
    ImageBatch sliceDestinations_;
};

}  // namespace ZOLTMIR
