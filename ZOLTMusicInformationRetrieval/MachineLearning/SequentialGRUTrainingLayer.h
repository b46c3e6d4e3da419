#pragma once

// A trainable one-direction GRU (forward in time) between image layers: B input images of
// S steps (1 wide, S high, I channels) become B·S images of one step (image b·S + t holds
// step t of sequence b, O channels); the gradients come back the same way and leave as B
// images of S steps. Every sequence starts from a zero state; nothing carries over between
// batches. The cell, its weights, optimisers and files are GRUMatrixTrainingLayer's.
//
// Threads: one thread encodes at a time.

#include <filesystem>
#include <memory>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixTrainingLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"

namespace ZOLTMIR {

class SequentialGRUTrainingLayer : public NeuralNetworkTrainableLayer,
                                   public NeuralNetworkWeightsUpdating,
                                   public NeuralNetworkWeightsPersisting,
                                   public NeuralNetworkWeightsLoading,
                                   public NNDataSourceSaving,
                                   public NNDataSourceSynchronizing {
public:
    // The learning rate is not used.
    SequentialGRUTrainingLayer(const std::string& name, std::shared_ptr<ComputeDevice> device,
                               std::ptrdiff_t inputFeatureChannels, std::ptrdiff_t outputFeatureChannels,
                               float learningRate, WeightsOptimizationContext& optimizationContext,
                               std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength, float gatePnorm,
                               AnyRandomNumberGenerator& rng);

    GRUMatrixTrainingLayer& layer() { return *layer_; }
    std::ptrdiff_t inputFeatureChannels() const { return I_; }
    std::ptrdiff_t outputFeatureChannels() const { return O_; }
    std::ptrdiff_t batchSize() const { return B_; }
    std::ptrdiff_t sequenceLength() const { return S_; }
    const StateBatch& state() const { return state_; }

    void prepareForwardBatch(const ImageBatch& batch) override { imageBatchIncrementReadCount(batch, 1); }
    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) override;
    const ImageBatch& forwardOutput() const override { return forwardOutput_; }
    void prepareGradientBatch(const ImageBatch&) override {}
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) override;
    const ImageBatch& forwardInput() const override { return forwardInput_; }
    const ImageBatch& gradientOutput() const override { return gradientOutput_; }

    void encodeUpdate(CommandBuffer& commandBuffer) override { layer_->encodeWeightsOptimization(commandBuffer); }
    void synchronize(CommandBuffer& commandBuffer) override { layer_->synchronize(commandBuffer); }
    Platform::Status saveWeights(const std::filesystem::path& directory) override {
        return layer_->saveWeights(directory);
    }
    Platform::Status loadWeights(const std::filesystem::path& directory) override {
        return layer_->loadWeights(directory);
    }

private:
    std::unique_ptr<GRUMatrixTrainingLayer> layer_;
    std::ptrdiff_t I_, O_, B_, S_;
    std::unique_ptr<ImageToMatrixSequenceAdapter> inputAdapter_, outputAdapter_, gradientAdapter_;
    std::shared_ptr<ComputeBuffer> forwardSource_, forwardDestination_, forwardDestinationReshaped_, backwardSource_,
        backwardDestination_;
    NNMatrixCopy copyKernel_;
    ImageBatch forwardOutput_, forwardInput_, gradientOutput_;
    StateBatch state_;
};

}  // namespace ZOLTMIR
