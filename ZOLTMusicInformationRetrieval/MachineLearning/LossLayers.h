#pragma once

// The loss and gradient layers of training networks. LossLayer computes a loss and, in the
// same pass, its gradient, which starts the backward pass (the recurrent chord networks use
// soft-max cross entropy over their label classes). SplitLossLayer and InitialGradientLayer
// are the two steps of a loss computed apart from its gradient, and AddLayer a residual
// addition with its two gradients. Each keeps the images of its last forward pass that its
// backward pass reads (their read counts raised accordingly) and its outputs.
//
// Threads: encoded from one thread at a time; nothing here commits a command buffer.

#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/TrainingKernels.h"

namespace ZOLTMIR {

class LossLayer {
public:
    LossLayer(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& lossDescriptor);
    // Soft-max cross entropy, mean reduction, label smoothing 0.1, labelCount classes
    // (featureChannels is not used).
    LossLayer(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t featureChannels, std::ptrdiff_t labelCount);

    const std::shared_ptr<NNCNNLoss>& kernel() const { return kernel_; }
    const ImageBatch& gradientOutput() const { return gradientOutput_; }
    void setGradientOutput(ImageBatch batch) { gradientOutput_ = std::move(batch); }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const {
        return kernel_->destinationImageAllocator();
    }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        kernel_->setDestinationImageAllocator(std::move(allocator));
    }

    // One set of labels per image; the gradients land in gradientOutput, the losses in the
    // labels' loss images.
    void encodeForwardBatch(const ImageBatch& images, const std::vector<std::shared_ptr<NNLossLabels>>& labels,
                            CommandBuffer& commandBuffer);

private:
    std::shared_ptr<NNCNNLoss> kernel_;
    ImageBatch gradientOutput_;
};

class SplitLossLayer {
public:
    SplitLossLayer(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& lossDescriptor);

    const std::shared_ptr<NNForwardLoss>& kernel() const { return kernel_; }
    const std::shared_ptr<NNLossGradient>& gradientKernel() const { return gradientKernel_; }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const {
        return kernel_->destinationImageAllocator();
    }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator);

    // The losses into the given loss images (one per input).
    void encodeForwardBatch(const ImageBatch& images, const ImageBatch& labels, const ImageBatch& losses,
                            CommandBuffer& commandBuffer);
    // From the gradients with respect to the losses (an initial gradient, say).
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer);

    ImageBatch forwardInput, forwardLabels, forwardOutput, gradientOutput;
    StateBatch state;

private:
    std::shared_ptr<NNForwardLoss> kernel_;
    std::shared_ptr<NNLossGradient> gradientKernel_;
};

class InitialGradientLayer {
public:
    explicit InitialGradientLayer(std::shared_ptr<ComputeDevice> device);
    const std::shared_ptr<NNInitialGradient>& kernel() const { return kernel_; }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const {
        return kernel_->destinationImageAllocator();
    }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        kernel_->setDestinationImageAllocator(std::move(allocator));
    }
    // One image of ones per loss image.
    void encodeForwardBatch(const ImageBatch& images, CommandBuffer& commandBuffer);

    ImageBatch gradientOutput;

private:
    std::shared_ptr<NNInitialGradient> kernel_;
};

class AddLayer {
public:
    // The sums are ordinary (not temporary) images.
    explicit AddLayer(std::shared_ptr<ComputeDevice> device);
    const std::shared_ptr<NNCNNAdd>& kernel() const { return kernel_; }
    const std::shared_ptr<NNCNNAddGradient>& gradientKernelPrimary() const { return gradientPrimary_; }
    const std::shared_ptr<NNCNNAddGradient>& gradientKernelSecondary() const { return gradientSecondary_; }

    void encodeForwardBatch(const ImageBatch& primary, const ImageBatch& secondary, CommandBuffer& commandBuffer);
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer);

    ImageBatch forwardInputPrimary, forwardInputSecondary, forwardOutput, gradientOutputPrimary,
        gradientOutputSecondary;
    StateBatch state;

private:
    std::shared_ptr<NNCNNAdd> kernel_;
    std::shared_ptr<NNCNNAddGradient> gradientPrimary_, gradientSecondary_;
};

}  // namespace ZOLTMIR
