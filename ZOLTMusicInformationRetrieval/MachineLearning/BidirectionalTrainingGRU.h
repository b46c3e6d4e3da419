#pragma once

// The trainable bidirectional GRU: a forward-in-time and a backward-in-time direction
// ("<name>_f", "<name>_b"), each a GRUMatrixTrainingLayer with half the output channels,
// over a batch of B sequences of T steps (one image each, 1 wide, T high, I channels) in one
// pass per direction, with no state carried between passes. Output step t holds the forward
// direction's output after reading steps 0 … t, then the backward direction's after reading
// steps T − 1 … t (docs/decisions/0132-bidirectional-gru-backward-slots.md), as in the
// inference layer: weights trained here give the same outputs there for sequences of
// `sequenceLength` steps.
//
// Outputs: B images of T steps, or (shouldSplit, the default) B·T images of one step each,
// image b·T + t holding step t of sequence b; the gradients come in the same form. The
// input gradient of step t is the sum of both directions' gradients for it.
//
// The batch must hold exactly B images of T steps and I channels, and O must be even;
// anything else stops the program. The two directions run side by side.
//
// Threads: one thread encodes at a time.

#include <filesystem>
#include <memory>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixTrainingLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"

namespace ZOLTMIR {

class BidirectionalTrainingGRU : public NeuralNetworkTrainableLayer,
                                 public NeuralNetworkWeightsUpdating,
                                 public NeuralNetworkWeightsPersisting,
                                 public NeuralNetworkWeightsLoading,
                                 public NNDataSourceSaving,
                                 public NNDataSourceSynchronizing {
public:
    // The learning rate is not used: the optimisation context carries the settings.
    BidirectionalTrainingGRU(const std::string& name, std::shared_ptr<ComputeDevice> device,
                             std::ptrdiff_t inputFeatureChannels, std::ptrdiff_t outputFeatureChannels,
                             float learningRate, WeightsOptimizationContext& optimizationContext,
                             std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength, float gatePnorm,
                             AnyRandomNumberGenerator& rng);

    GRUMatrixTrainingLayer& layer() { return *layer_; }
    GRUMatrixTrainingLayer& revLayer() { return *revLayer_; }
    std::ptrdiff_t inputFeatureChannels() const { return I_; }
    std::ptrdiff_t outputFeatureChannels() const { return O_; }
    std::ptrdiff_t batchSize() const { return B_; }
    std::ptrdiff_t sequenceLength() const { return T_; }
    bool shouldSplit() const { return shouldSplit_; }
    void setShouldSplit(bool value) { shouldSplit_ = value; }
    const StateBatch& state() const { return state_; }

    void prepareForwardBatch(const ImageBatch& batch) override { imageBatchIncrementReadCount(batch, 1); }
    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) override;
    const ImageBatch& forwardOutput() const override { return forwardOutput_; }
    void prepareGradientBatch(const ImageBatch&) override {}
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) override;
    const ImageBatch& forwardInput() const override { return forwardInput_; }
    const ImageBatch& gradientOutput() const override { return gradientOutput_; }

    void encodeUpdate(CommandBuffer& commandBuffer) override;
    void synchronize(CommandBuffer& commandBuffer) override;
    Platform::Status saveWeights(const std::filesystem::path& directory) override;
    Platform::Status loadWeights(const std::filesystem::path& directory) override;

private:
    std::unique_ptr<GRUMatrixTrainingLayer> layer_, revLayer_;
    std::ptrdiff_t I_, O_, B_, T_;
    std::shared_ptr<ComputeBuffer> forwardSource_, forwardDestination_, reshaped_, gradientSource_,
        gradientDestination_, gradientForward_, gradientReverse_;
    NNMatrixCopy rowCopy_;
    NNMatrixSum matrixSum_;
    NNImageCopyToMatrix imageToMatrix_;
    NNMatrixCopyToImage matrixToImage_;
    StateBatch state_;
    ImageBatch forwardInput_, forwardOutput_, gradientOutput_;
    bool shouldSplit_ = true;
};

}  // namespace ZOLTMIR
