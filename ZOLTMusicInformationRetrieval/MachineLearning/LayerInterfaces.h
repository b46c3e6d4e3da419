#pragma once

// The interfaces through which networks chain their layers and manage their weights.
//
// A layer works on batches (ordered lists of images). The forward pass of a network calls,
// for each layer in order, prepareForwardBatch (which raises the read counts of temporary
// images the layer will read more than once) and then encodeForwardBatch, and continues
// with the layer's forwardOutput. A gradient pass follows a training forward pass on the
// same layer: it uses the forwardInput and states that pass recorded.
//
// Which layer implements what (queried with dynamic_pointer_cast):
//   BatchNormalizationLayer, ConvolutionLayer, FullyConnectedLayer: layer, trainable,
//     weights updating, persisting and loading;
//   BidirectionalInferenceGRU: layer, stateful;
//   CNNLayer: layer, trainable;
//   weight holders (training weights, node descriptors): the NNDataSource interfaces.
//
// Threads: a layer is encoded from one thread at a time; nothing here locks.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNImage.h"

namespace ZOLTMIR {

class NeuralNetworkLayer {
public:
    virtual ~NeuralNetworkLayer() = default;
    virtual void prepareForwardBatch(const ImageBatch& batch) = 0;
    virtual void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) = 0;
    // The output of the last encodeForwardBatch; empty before the first.
    virtual const ImageBatch& forwardOutput() const = 0;
};

class NeuralNetworkTrainableLayer : public virtual NeuralNetworkLayer {
public:
    virtual void prepareGradientBatch(const ImageBatch& gradients) = 0;
    // From the gradients with respect to the outputs (one per output image), the gradients
    // with respect to the inputs (gradientOutput) and the weight gradients.
    virtual void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) = 0;
    virtual const ImageBatch& forwardInput() const = 0;
    virtual const ImageBatch& gradientOutput() const = 0;
};

class NeuralNetworkStatefulLayer : public virtual NeuralNetworkLayer {
public:
    // Forgets the recurrent state carried from one forward pass to the next.
    virtual void resetState() = 0;
};

class NeuralNetworkWeightsUpdating {
public:
    virtual ~NeuralNetworkWeightsUpdating() = default;
    // The optimiser step for the weight gradients of the last backward pass.
    virtual void encodeUpdate(CommandBuffer& commandBuffer) = 0;
};

class NeuralNetworkWeightsPersisting {
public:
    virtual ~NeuralNetworkWeightsPersisting() = default;
    virtual Platform::Status saveWeights(const std::filesystem::path& directory) = 0;
    // Makes the device's weights readable by the processor once the buffer has completed.
    virtual void synchronize(CommandBuffer& commandBuffer) = 0;
};

class NeuralNetworkWeightsLoading {
public:
    virtual ~NeuralNetworkWeightsLoading() = default;
    virtual Platform::Status loadWeights(const std::filesystem::path& directory) = 0;
};

// The weight holders of graph nodes.
class NNDataSourceLoading {
public:
    virtual ~NNDataSourceLoading() = default;
    virtual Platform::Status loadWeights(const std::filesystem::path& directory) = 0;
};

class NNDataSourceSaving {
public:
    virtual ~NNDataSourceSaving() = default;
    virtual Platform::Status saveWeights(const std::filesystem::path& directory) = 0;
};

class NNDataSourceSynchronizing {
public:
    virtual ~NNDataSourceSynchronizing() = default;
    virtual void synchronize(CommandBuffer& commandBuffer) = 0;
};

class NNDataSource : public virtual NNDataSourceLoading,
                     public virtual NNDataSourceSaving,
                     public virtual NNDataSourceSynchronizing {};

// The parameters of a batch normalisation, as its kernels read and update them.
class BatchNormalizationWeights {
public:
    using UpdateGammaAndBeta = std::function<std::shared_ptr<NNCNNNormalizationGammaAndBetaState>(
        CommandBuffer&, const std::shared_ptr<NNCNNBatchNormalizationState>&)>;
    using UpdateMeanAndVariance = std::function<std::shared_ptr<NNCNNNormalizationMeanAndVarianceState>(
        CommandBuffer&, const std::shared_ptr<NNCNNBatchNormalizationState>&)>;

    virtual ~BatchNormalizationWeights() = default;
    virtual std::ptrdiff_t featureChannels() const = 0;
    // featureChannels() values each, or none while not loaded.
    virtual float* pointerToGamma() = 0;
    virtual float* pointerToBeta() = 0;
    virtual float* pointerToMean() = 0;
    virtual float* pointerToVariance() = 0;
    // Empty when the weights are not trained.
    virtual UpdateGammaAndBeta updateGammaAndBeta() const = 0;
    virtual UpdateMeanAndVariance updateMeanAndVariance() const = 0;
    virtual std::string name() const = 0;
    virtual bool load() = 0;
    virtual void purge() = 0;
};

}  // namespace ZOLTMIR
