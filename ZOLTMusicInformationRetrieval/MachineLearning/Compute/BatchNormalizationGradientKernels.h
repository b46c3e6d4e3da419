#pragma once

// The training side of batch normalisation: the batch statistics of a forward pass, the
// gradients of γ and β, and the gradient with respect to the input. Statistics run over
// every pixel of every image of the batch, per channel; the variance is the biased one
// (divided by the count), the one the normalisation uses.
//
// With M values per channel, x̂ = (x − μ)/√(σ² + ε) and dy the incoming gradient (times the
// fused neuron's derivative, when there is one):
//   dβ = Σ dy,  dγ = Σ dy·x̂,  dx = γ/√(σ² + ε) · (dy − dβ/M − x̂·dγ/M)
//
// Each kernel lowers the read counts of the images it reads by one.

#include <memory>
#include <optional>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationKernels.h"

namespace ZOLTMIR {

class NNCNNBatchNormalizationStatistics : public NNKernel {
public:
    explicit NNCNNBatchNormalizationStatistics(std::shared_ptr<ComputeDevice> device);
    // The batch mean and variance into the state.
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceImages,
                     const std::shared_ptr<NNCNNBatchNormalizationState>& batchNormalizationState);
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }

private:
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

class NNCNNBatchNormalizationStatisticsGradient : public NNKernel {
public:
    NNCNNBatchNormalizationStatisticsGradient(std::shared_ptr<ComputeDevice> device,
                                              std::optional<NNNeuronDescriptor> fusedNeuron);
    // dγ and dβ into the state.
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients, const ImageBatch& sourceImages,
                     const std::shared_ptr<NNCNNBatchNormalizationState>& batchNormalizationState);
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }

private:
    std::optional<NNNeuronDescriptor> neuron_;
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

class NNCNNBatchNormalizationGradient : public NNCNNGradientKernel {
public:
    NNCNNBatchNormalizationGradient(std::shared_ptr<ComputeDevice> device,
                                    std::optional<NNNeuronDescriptor> fusedNeuron);

    // gradientStates: the forward pass's state (one for the batch, or one per image).
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients, const ImageBatch& sourceImages,
                     const std::shared_ptr<NNCNNBatchNormalizationState>& batchNormalizationState,
                     const ImageBatch& destinationGradients);

private:
    std::optional<NNNeuronDescriptor> neuron_;
};

}  // namespace ZOLTMIR
