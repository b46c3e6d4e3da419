#pragma once

// A layer over one forward kernel and, for training, its gradient kernel: the layer of
// parameter-free steps such as activations. With a gradient kernel it is a training layer
// that records its forward input and the forward kernel's result states for the backward
// pass; without one it is an inference layer.
//
// The forward pass raises each input image's read count by 1 first (prepareForwardBatch):
// the kernel reads it once, and a training layer's gradient kernel reads it again.
//
// Threads: one thread encodes a layer at a time.

#include <memory>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/GradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"

namespace ZOLTMIR {

template <class Kernel = NNCNNKernel, class GradientKernel = NNCNNGradientKernel>
class CNNLayer : public NeuralNetworkTrainableLayer {
public:
    // Both kernels get the temporary-image allocator for their destinations.
    explicit CNNLayer(std::shared_ptr<Kernel> kernel, std::shared_ptr<GradientKernel> gradientKernel = nullptr)
        : kernel_(std::move(kernel)), gradientKernel_(std::move(gradientKernel)) {
        PLATFORM_ASSERT(kernel_ != nullptr);
        setDestinationImageAllocator(NNImage::temporaryImageAllocator());
    }

    // Activation layers: ReLU (a = 0), sigmoid and soft-max over the feature channels;
    // the training forms with their gradient kernels.
    static std::shared_ptr<CNNLayer> reLUForInference(
        std::shared_ptr<ComputeDevice> device) requires std::same_as<Kernel, NNCNNNeuron> {
        return std::make_shared<CNNLayer>(
            std::make_shared<NNCNNNeuron>(device, NNNeuronDescriptor::make(NeuronType::reLU, 0.0f)));
    }
    static std::shared_ptr<CNNLayer> reLUForTraining(std::shared_ptr<ComputeDevice> device) requires(
        std::same_as<Kernel, NNCNNNeuron>&& std::same_as<GradientKernel, NNCNNNeuronGradient>) {
        const auto neuron = NNNeuronDescriptor::make(NeuronType::reLU, 0.0f);
        return std::make_shared<CNNLayer>(std::make_shared<NNCNNNeuron>(device, neuron),
                                          std::make_shared<NNCNNNeuronGradient>(device, neuron));
    }
    static std::shared_ptr<CNNLayer> sigmoidForInference(
        std::shared_ptr<ComputeDevice> device) requires std::same_as<Kernel, NNCNNNeuron> {
        return std::make_shared<CNNLayer>(
            std::make_shared<NNCNNNeuron>(device, NNNeuronDescriptor::make(NeuronType::sigmoid)));
    }
    static std::shared_ptr<CNNLayer> sigmoidForTraining(std::shared_ptr<ComputeDevice> device) requires(
        std::same_as<Kernel, NNCNNNeuron>&& std::same_as<GradientKernel, NNCNNNeuronGradient>) {
        const auto neuron = NNNeuronDescriptor::make(NeuronType::sigmoid);
        return std::make_shared<CNNLayer>(std::make_shared<NNCNNNeuron>(device, neuron),
                                          std::make_shared<NNCNNNeuronGradient>(device, neuron));
    }
    static std::shared_ptr<CNNLayer> softMaxForInference(
        std::shared_ptr<ComputeDevice> device) requires std::same_as<Kernel, NNCNNSoftMax> {
        return std::make_shared<CNNLayer>(std::make_shared<NNCNNSoftMax>(device));
    }
    static std::shared_ptr<CNNLayer> softMaxForTraining(std::shared_ptr<ComputeDevice> device) requires(
        std::same_as<Kernel, NNCNNSoftMax>&& std::same_as<GradientKernel, NNCNNSoftMaxGradient>) {
        return std::make_shared<CNNLayer>(std::make_shared<NNCNNSoftMax>(device),
                                          std::make_shared<NNCNNSoftMaxGradient>(device));
    }

    const std::shared_ptr<Kernel>& kernel() const { return kernel_; }
    const std::shared_ptr<GradientKernel>& gradientKernel() const { return gradientKernel_; }
    bool isTraining() const { return gradientKernel_ != nullptr; }
    const StateBatch& state() const { return state_; }

    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const {
        return kernel_->destinationImageAllocator();
    }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        kernel_->setDestinationImageAllocator(allocator);
        if (gradientKernel_) gradientKernel_->setDestinationImageAllocator(allocator);
    }

    void prepareForwardBatch(const ImageBatch& batch) override { imageBatchIncrementReadCount(batch, 1); }

    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) override {
        if (isTraining()) {
            forwardInput_ = batch;
            StateBatch states;
            forwardOutput_ = kernel_->encodeBatch(commandBuffer, batch, states, false);
            state_ = std::move(states);
        } else {
            forwardOutput_ = kernel_->encodeBatch(commandBuffer, batch);
        }
    }

    // The same into images the caller supplies.
    void encodeForwardBatch(const ImageBatch& batch, const ImageBatch& destination, CommandBuffer& commandBuffer) {
        if (isTraining()) {
            StateBatch states = kernel_->temporaryResultStateBatch(commandBuffer, batch, {}, destination);
            forwardInput_ = batch;
            kernel_->encodeBatch(commandBuffer, batch, states, destination);
            forwardOutput_ = destination;
            state_ = std::move(states);
        } else {
            kernel_->encodeBatch(commandBuffer, batch, destination);
        }
    }

    const ImageBatch& forwardOutput() const override { return forwardOutput_; }
    const ImageBatch& forwardInput() const override { return forwardInput_; }
    const ImageBatch& gradientOutput() const override { return gradientOutput_; }

    void prepareGradientBatch(const ImageBatch&) override {}

    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) override {
        if (!gradientKernel_) PLATFORM_FATAL("gradient pass on an inference layer");
        gradientOutput_ = gradientKernel_->encodeBatch(commandBuffer, gradients, forwardInput_, state_);
    }

private:
    std::shared_ptr<Kernel> kernel_;
    std::shared_ptr<GradientKernel> gradientKernel_;
    ImageBatch forwardInput_, forwardOutput_, gradientOutput_;
    StateBatch state_;
};

using ReLULayer = CNNLayer<NNCNNNeuron, NNCNNNeuronGradient>;
using SigmoidLayer = CNNLayer<NNCNNNeuron, NNCNNNeuronGradient>;
using SoftMaxLayer = CNNLayer<NNCNNSoftMax, NNCNNSoftMaxGradient>;

}  // namespace ZOLTMIR
