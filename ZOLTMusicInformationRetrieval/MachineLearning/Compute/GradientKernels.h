#pragma once

// Gradient kernels of the parameter-free layers: for each image, the gradient with respect
// to the forward kernel's source from the gradient with respect to its result and the
// forward source itself (both kernels recompute what they need from the source).

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CNNKernels.h"

namespace ZOLTMIR {

// dL/dx = dL/dy · f'(x) for the neuron f.
class NNCNNNeuronGradient : public NNCNNGradientKernel {
public:
    NNCNNNeuronGradient(std::shared_ptr<ComputeDevice> device, const NNNeuronDescriptor& neuron);
    const NNNeuronDescriptor& neuronDescriptor() const { return neuron_; }
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;

private:
    NNNeuronDescriptor neuron_;
};

// dL/dx = y ⊙ (dL/dy − Σ dL/dy ⊙ y) per pixel, y the soft-max of the forward source.
class NNCNNSoftMaxGradient : public NNCNNGradientKernel {
public:
    explicit NNCNNSoftMaxGradient(std::shared_ptr<ComputeDevice> device);
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;
};

// The derivative of the neuron at x, for each of `count` values.
void neuronDerivative(const NNNeuronDescriptor& neuron, const float* x, float* derivative, std::size_t count);

}  // namespace ZOLTMIR
