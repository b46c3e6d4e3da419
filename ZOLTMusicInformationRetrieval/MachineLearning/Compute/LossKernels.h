#pragma once

// Loss kernels: the loss of each image of a batch against its labels, and the gradient of
// that loss with respect to the image.
//
// Per loss value (with labels t, predictions x, label smoothing α, K classes: the
// descriptor's number of classes, or the image's channels when it sets none):
//   soft-max cross entropy (per pixel):  t' = (1 − α)·t + α/K,  ℓ = −Σ_c w_c·t'_c·log softmax(x)_c
//                                        ∂ℓ/∂x_c = softmax(x)_c·Σ_k w_k t'_k − w_c·t'_c
//   sigmoid cross entropy (per value):   t' = (1 − α)·t + α/2,
//                                        ℓ = w·(max(x, 0) − x·t' + log(1 + e^−|x|)),  ∂ℓ/∂x = w·(σ(x) − t')
//   mean squared error (per value):      ℓ = w·(x − t)²,  mean absolute error: ℓ = w·|x − t|
// A weights image of one channel weighs each pixel; one of the image's channels weighs each
// value (w_c above); without one every weight is 1.
//
// Reductions, per image, all multiplied by the descriptor's weight: none (the loss image is
// the image's size: one channel for soft-max cross entropy, the image's channels
// otherwise), sum, mean (the sum over the number of loss values), or the sum over the
// number of weights that are not zero (loss image 1 × 1 × 1 for these three).
//
// Threads: encoded on one thread at a time; the work runs on the command queue's thread.

#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CNNKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossLabels.h"

namespace ZOLTMIR {

enum class NNLossType : unsigned {
    meanAbsoluteError = 0,
    meanSquaredError = 1,
    softMaxCrossEntropy = 2,
    sigmoidCrossEntropy = 3,
};

enum class NNReductionType : int { none = 0, sum = 1, mean = 2, sumByNonZeroWeights = 3 };

struct NNCNNLossDescriptor {
    NNLossType lossType = NNLossType::softMaxCrossEntropy;
    NNReductionType reductionType = NNReductionType::none;
    float weight = 1.0f;
    float labelSmoothing = 0.0f;
    std::ptrdiff_t numberOfClasses = 0;  // 0: not set

    static NNCNNLossDescriptor make(NNLossType type, NNReductionType reduction) { return {type, reduction}; }
    friend bool operator==(const NNCNNLossDescriptor&, const NNCNNLossDescriptor&) = default;
};

// The loss image size of a prediction image under a descriptor.
ImageDescriptor lossImageDescriptor(const NNCNNLossDescriptor& descriptor, const NNImage& prediction);

// What a forward loss leaves for its gradient: nothing beyond the images it read.
class NNLossGradientState : public NNState {
public:
    using NNState::NNState;
};

// The loss and its gradient in one pass: the gradients are the results, the losses go
// into the labels' loss images.
class NNCNNLoss : public NNKernel {
public:
    NNCNNLoss(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor);
    const NNCNNLossDescriptor& descriptor() const { return descriptor_; }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceImages,
                           const std::vector<std::shared_ptr<NNLossLabels>>& labels);

private:
    NNCNNLossDescriptor descriptor_;
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

// The loss alone (into loss images), and states for its gradient.
class NNForwardLoss : public NNKernel {
public:
    NNForwardLoss(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor);
    const NNCNNLossDescriptor& descriptor() const { return descriptor_; }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }

    StateBatch temporaryResultStateBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceImages,
                                         const StateBatch& sourceStates, const ImageBatch& destinationImages);
    // Weights may be empty (every weight 1).
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceImages, const ImageBatch& labels,
                     const ImageBatch& weights, const StateBatch& destinationStates,
                     const ImageBatch& destinationImages);
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceImages, const ImageBatch& labels,
                           const ImageBatch& weights);

private:
    NNCNNLossDescriptor descriptor_;
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

// The gradient of a forward loss: the incoming gradients (loss-image shaped) times the
// loss's derivative with respect to the predictions.
class NNLossGradient : public NNKernel {
public:
    NNLossGradient(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor);
    const NNCNNLossDescriptor& descriptor() const { return descriptor_; }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const ImageBatch& labels, const ImageBatch& weights,
                           const StateBatch& sourceStates);

private:
    NNCNNLossDescriptor descriptor_;
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

}  // namespace ZOLTMIR
