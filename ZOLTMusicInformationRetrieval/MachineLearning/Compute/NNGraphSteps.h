#pragma once

// The steps graphs make for their filter nodes (private to the graph code).

#include <memory>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"

namespace ZOLTMIR::graphsteps {

// A step over one image kernel; when its gradient is in the graph it asks the kernel for
// the states the backward pass needs.
template <class Kernel>
class KernelStep : public NNGraphStep {
public:
    explicit KernelStep(std::unique_ptr<Kernel> kernel) : kernel_(std::move(kernel)) {}
    ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                      const std::vector<StateBatch>&, const std::shared_ptr<NNImageAllocator>& allocator,
                      ImageFeatureChannelFormat format) override {
        kernel_->setDestinationImageAllocator(allocator);
        kernel_->setDestinationFeatureChannelFormat(format);
        prepare(commandBuffer);
        if (!keepsStates()) return kernel_->encodeBatch(commandBuffer, inputs.front());
        StateBatch states;
        ImageBatch output = kernel_->encodeBatch(commandBuffer, inputs.front(), states, true);
        states_ = std::move(states);
        return output;
    }
    Kernel& kernel() { return *kernel_; }

protected:
    virtual void prepare(CommandBuffer&) {}

private:
    std::unique_ptr<Kernel> kernel_;
};

template <class Kernel>
std::unique_ptr<KernelStep<Kernel>> step(std::unique_ptr<Kernel> kernel, const NNFilterNode& node) {
    kernel->setPadding(node.paddingPolicy());
    kernel->setLabel(node.label());
    return std::make_unique<KernelStep<Kernel>>(std::move(kernel));
}

// The forward step of a convolution: with trained weights it computes with them as they
// stand (loaded or updated by the optimiser since the last encoding).
class ConvolutionStep final : public KernelStep<NNCNNConvolution> {
public:
    using KernelStep::KernelStep;

protected:
    void prepare(CommandBuffer& commandBuffer) override {
        if (auto state = kernel().dataSource()->currentWeightsAndBiasesState())
            kernel().reloadWeightsAndBiases(commandBuffer, state);
    }
};

std::unique_ptr<NNGraphStep> makeBatchNormalizationTrainingStep(const std::shared_ptr<ComputeDevice>& device,
                                                                const NNBatchNormalizationNode& node);

}  // namespace ZOLTMIR::graphsteps
