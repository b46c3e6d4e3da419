#pragma once

// The backward pass of convolutions and fully connected kernels: from the gradients with
// respect to a training forward pass's destinations, its sources and its gradient states,
// the gradients with respect to the sources (the results) and, summed over the images that
// share a state, the weight and bias gradients (written into the states).
//
// The geometry and the weights come from the forward pass's state (what the pass recorded
// when it ran), so a gradient kernel follows whatever offsets and clip rectangle the forward
// kernel used. A gradient image is either the size of the forward destination or the size
// of its clip rectangle (then its pixel (0, 0) is the rectangle's corner); its channels
// start at the forward destination's channel offset. A fused neuron of the forward kernel is
// differentiated at the recomputed pre-activation.
//
// The results are written only inside this kernel's clip rectangle (all of them by
// default): several passes may then fill one destination image row by row.
//
// Products run as im2col and GEMM through BLAS over blocks of rows on the device's threads.

#include <memory>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"

namespace ZOLTMIR {

class NNCNNConvolutionGradient : public NNCNNGradientKernel {
public:
    // The data source gives the shape (and weights used when a state carries none).
    NNCNNConvolutionGradient(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNConvolutionDataSource> weights);

    const NNConvolutionDescriptor& convolutionDescriptor() const { return descriptor_; }
    const std::shared_ptr<NNConvolutionDataSource>& dataSource() const { return dataSource_; }

    NNRegion clipRect() const { return clipRect_; }
    void setClipRect(NNRegion clip) { clipRect_ = clip; }
    // Offsets into the gradients and into the forward sources; the forward pass's records
    // place both, so these are kept for callers that set them and not read.
    NNOffset primaryOffset() const { return primaryOffset_; }
    void setPrimaryOffset(NNOffset offset) { primaryOffset_ = offset; }
    NNOffset secondaryOffset() const { return secondaryOffset_; }
    void setSecondaryOffset(NNOffset offset) { secondaryOffset_ = offset; }
    const std::shared_ptr<NNPadding>& padding() const { return padding_; }
    void setPadding(std::shared_ptr<NNPadding> padding) { padding_ = std::move(padding); }

    // Takes the state's weights for states that carry none (as the forward kernel does).
    void reloadWeightsAndBiases(CommandBuffer& commandBuffer,
                                const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& state);

    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;
    // Into destinations the caller supplies (each the size of its forward source).
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients, const ImageBatch& sourceImages,
                     const StateBatch& gradientStates, const ImageBatch& destinations);

private:
    std::shared_ptr<NNConvolutionDataSource> dataSource_;
    NNConvolutionDescriptor descriptor_;
    NNRegion clipRect_ = NNRegion::whole();
    NNOffset primaryOffset_, secondaryOffset_;
    std::shared_ptr<NNPadding> padding_;
    struct Parameters;
    std::shared_ptr<Parameters> parameters_;
};

class NNCNNFullyConnectedGradient final : public NNCNNConvolutionGradient {
public:
    using NNCNNConvolutionGradient::NNCNNConvolutionGradient;
};

}  // namespace ZOLTMIR
