// The training side of graphs: the filters only training graphs hold (dropout, additions,
// losses, initial gradients), batch normalisation with batch statistics, and the gradient
// steps of every filter that has one.

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationGradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionGradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/GradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraphSteps.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/TrainingKernels.h"

namespace ZOLTMIR {

namespace {

// ---- forward steps ----------------------------------------------------------------

class AdditionStep final : public NNGraphStep {
public:
    explicit AdditionStep(std::shared_ptr<ComputeDevice> device) : kernel_(std::move(device)) {}
    ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                      const std::vector<StateBatch>&, const std::shared_ptr<NNImageAllocator>& allocator,
                      ImageFeatureChannelFormat) override {
        kernel_.setDestinationImageAllocator(allocator);
        return kernel_.encodeBatch(commandBuffer, inputs);
    }

private:
    NNCNNAdd kernel_;
};

class LossStep final : public NNGraphStep {
public:
    LossStep(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor)
        : kernel_(std::move(device), descriptor) {}
    ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                      const std::vector<StateBatch>& states, const std::shared_ptr<NNImageAllocator>& allocator,
                      ImageFeatureChannelFormat) override {
        PLATFORM_ASSERT(!states.empty() && states.front().size() >= inputs.front().size());
        std::vector<std::shared_ptr<NNLossLabels>> labels;
        for (const auto& state : states.front()) {
            auto l = std::dynamic_pointer_cast<NNLossLabels>(state);
            if (!l) PLATFORM_FATAL("a loss node needs loss labels as its state source");
            labels.push_back(std::move(l));
        }
        kernel_.setDestinationImageAllocator(allocator);
        return kernel_.encodeBatch(commandBuffer, inputs.front(), labels);
    }

private:
    NNCNNLoss kernel_;
};

class ForwardLossStep final : public NNGraphStep {
public:
    ForwardLossStep(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor)
        : kernel_(std::move(device), descriptor) {}
    ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                      const std::vector<StateBatch>&, const std::shared_ptr<NNImageAllocator>& allocator,
                      ImageFeatureChannelFormat) override {
        kernel_.setDestinationImageAllocator(allocator);
        return kernel_.encodeBatch(commandBuffer, inputs[0], inputs[1], inputs.size() > 2 ? inputs[2] : ImageBatch{});
    }

private:
    NNForwardLoss kernel_;
};

// Batch normalisation with the statistics of each batch: the pass's state goes to its
// gradient; γ, β and the running statistics as they stand (loaded or updated) are used.
class BatchNormalizationTrainingStep final : public NNGraphStep {
public:
    BatchNormalizationTrainingStep(const std::shared_ptr<ComputeDevice>& device,
                                   std::shared_ptr<NNBatchNormalizationDataSource> dataSource, const std::string& label)
        : dataSource_(dataSource), kernel_(device, dataSource), statistics_(device) {
        kernel_.setLabel(label);
    }
    ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                      const std::vector<StateBatch>&, const std::shared_ptr<NNImageAllocator>& allocator,
                      ImageFeatureChannelFormat format) override {
        const ImageBatch& batch = inputs.front();
        if (auto gammaAndBeta = dataSource_->currentGammaAndBetaState())
            kernel_.reloadGammaAndBeta(commandBuffer, gammaAndBeta);
        if (auto meanAndVariance = dataSource_->currentMeanAndVarianceState())
            kernel_.reloadMeanAndVariance(commandBuffer, meanAndVariance);
        kernel_.setDestinationImageAllocator(allocator);
        kernel_.setDestinationFeatureChannelFormat(format);
        const auto descriptor = kernel_.destinationImageDescriptor({batch.front()}, {});
        ImageBatch output = allocator->imageBatch(commandBuffer, descriptor, &kernel_, batch.size());
        auto states = kernel_.temporaryResultStateBatch(commandBuffer, batch, {}, output);
        state_ = std::dynamic_pointer_cast<NNCNNBatchNormalizationState>(states.front());
        // Read by the statistics and by the normalisation.
        imageBatchIncrementReadCount(batch, 1);
        statistics_.encodeBatch(commandBuffer, batch, state_);
        kernel_.encodeBatch(commandBuffer, batch, states, output);
        states_ = std::move(states);
        return output;
    }
    NNCNNBatchNormalization& kernel() { return kernel_; }
    const std::shared_ptr<NNBatchNormalizationDataSource>& dataSource() const { return dataSource_; }

private:
    std::shared_ptr<NNBatchNormalizationDataSource> dataSource_;
    NNCNNBatchNormalization kernel_;
    NNCNNBatchNormalizationStatistics statistics_;
    std::shared_ptr<NNCNNBatchNormalizationState> state_;
};

// ---- gradient steps -------------------------------------------------------------

// The gradient images (added up when there are several), then the forward sources.
class GradientStep : public NNGraphStep {
public:
    GradientStep(std::shared_ptr<ComputeDevice> device, std::size_t gradientCount, NNGraphStep& forward)
        : device_(std::move(device)), gradientCount_(gradientCount), forward_(forward) {}

    ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                      const std::vector<StateBatch>&, const std::shared_ptr<NNImageAllocator>& allocator,
                      ImageFeatureChannelFormat) override {
        std::vector<ImageBatch> gradients(inputs.begin(), inputs.begin() + std::ptrdiff_t(gradientCount_));
        const std::vector<ImageBatch> sources(inputs.begin() + std::ptrdiff_t(gradientCount_), inputs.end());
        ImageBatch gradient = gradients.front();
        if (gradients.size() > 1) {
            NNCNNAdd add(device_);
            gradient = add.encodeBatch(commandBuffer, gradients);
        }
        return encodeGradient(commandBuffer, gradient, sources, allocator);
    }

protected:
    virtual ImageBatch encodeGradient(CommandBuffer& commandBuffer, const ImageBatch& gradient,
                                      const std::vector<ImageBatch>& sources,
                                      const std::shared_ptr<NNImageAllocator>& allocator) = 0;
    const StateBatch& forwardStates() const { return forward_.resultStates(); }
    // The forward sources this step does not read for its kernel: their reads end here.
    static void release(const std::vector<ImageBatch>& sources, std::size_t kept) {
        for (std::size_t k = 0; k < sources.size(); ++k)
            if (k != kept) imageBatchIncrementReadCount(sources[k], -1);
    }

    std::shared_ptr<ComputeDevice> device_;
    std::size_t gradientCount_;
    NNGraphStep& forward_;
};

// A gradient kernel over the gradient, the first forward source and the forward states.
template <class Kernel>
class KernelGradientStep : public GradientStep {
public:
    KernelGradientStep(std::shared_ptr<ComputeDevice> device, std::size_t gradientCount, NNGraphStep& forward,
                       std::unique_ptr<Kernel> kernel)
        : GradientStep(std::move(device), gradientCount, forward), kernel_(std::move(kernel)) {}

protected:
    ImageBatch encodeGradient(CommandBuffer& commandBuffer, const ImageBatch& gradient,
                              const std::vector<ImageBatch>& sources,
                              const std::shared_ptr<NNImageAllocator>& allocator) override {
        kernel_->setDestinationImageAllocator(allocator);
        release(sources, 0);
        return kernel_->encodeBatch(commandBuffer, gradient, sources.front(), forwardStates());
    }
    std::unique_ptr<Kernel> kernel_;
};

// The gradient of a convolution, then the update of its weights through its data source,
// which the forward kernel computes with from then on.
class ConvolutionGradientStep final : public KernelGradientStep<NNCNNConvolutionGradient> {
public:
    ConvolutionGradientStep(std::shared_ptr<ComputeDevice> device, std::size_t gradientCount,
                            graphsteps::ConvolutionStep& forward)
        : KernelGradientStep(device, gradientCount, forward,
                             std::make_unique<NNCNNConvolutionGradient>(device, forward.kernel().dataSource())),
          forwardKernel_(forward.kernel()) {}

protected:
    ImageBatch encodeGradient(CommandBuffer& commandBuffer, const ImageBatch& gradient,
                              const std::vector<ImageBatch>& sources,
                              const std::shared_ptr<NNImageAllocator>& allocator) override {
        ImageBatch result = KernelGradientStep::encodeGradient(commandBuffer, gradient, sources, allocator);
        auto dataSource = forwardKernel_.dataSource();
        auto current = dataSource->currentWeightsAndBiasesState();
        std::vector<std::shared_ptr<NNCNNConvolutionGradientState>> updated;
        for (std::size_t i = 0; i < gradient.size(); ++i) {
            auto state = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(forwardStates()[i]);
            if (!state || std::find(updated.begin(), updated.end(), state) != updated.end()) continue;
            updated.push_back(state);
            if (auto next = dataSource->update(commandBuffer, state, current)) {
                forwardKernel_.reloadWeightsAndBiases(commandBuffer, next);
                current = next;
            }
        }
        return result;
    }

private:
    NNCNNConvolution& forwardKernel_;
};

// The gradients of a batch normalisation with batch statistics, then the updates of γ, β
// and the running statistics.
class BatchNormalizationGradientStep final : public GradientStep {
public:
    BatchNormalizationGradientStep(const std::shared_ptr<ComputeDevice>& device, std::size_t gradientCount,
                                   BatchNormalizationTrainingStep& forward)
        : GradientStep(device, gradientCount, forward),
          forwardStep_(forward),
          statistics_(device, std::nullopt),
          gradient_(device, std::nullopt) {}

protected:
    ImageBatch encodeGradient(CommandBuffer& commandBuffer, const ImageBatch& gradient,
                              const std::vector<ImageBatch>& sources,
                              const std::shared_ptr<NNImageAllocator>& allocator) override {
        auto state = std::dynamic_pointer_cast<NNCNNBatchNormalizationState>(forwardStates().front());
        PLATFORM_ASSERT(state != nullptr);
        // Both kernels read the gradient and the forward source.
        imageBatchIncrementReadCount(gradient, 1);
        imageBatchIncrementReadCount(sources.front(), 1);
        statistics_.encodeBatch(commandBuffer, gradient, sources.front(), state);
        gradient_.setDestinationImageAllocator(allocator);
        ImageBatch result = gradient_.encodeBatch(commandBuffer, gradient, sources.front(), {state});
        const auto& dataSource = forwardStep_.dataSource();
        if (dataSource->respondsToUpdateMeanAndVariance())
            if (auto meanAndVariance = dataSource->updateMeanAndVariance(commandBuffer, state))
                forwardStep_.kernel().reloadMeanAndVariance(commandBuffer, meanAndVariance);
        if (dataSource->respondsToUpdateGammaAndBeta())
            if (auto gammaAndBeta = dataSource->updateGammaAndBeta(commandBuffer, state))
                forwardStep_.kernel().reloadGammaAndBeta(commandBuffer, gammaAndBeta);
        return result;
    }

private:
    BatchNormalizationTrainingStep& forwardStep_;
    NNCNNBatchNormalizationStatisticsGradient statistics_;
    NNCNNBatchNormalizationGradient gradient_;
};

// The gradient with respect to one source of a concatenation: its channels.
class ConcatenationGradientStep final : public GradientStep {
public:
    ConcatenationGradientStep(std::shared_ptr<ComputeDevice> device, std::size_t gradientCount, NNGraphStep& forward,
                              std::size_t source)
        : GradientStep(device, gradientCount, forward), source_(source) {}

protected:
    ImageBatch encodeGradient(CommandBuffer& commandBuffer, const ImageBatch& gradient,
                              const std::vector<ImageBatch>& sources,
                              const std::shared_ptr<NNImageAllocator>& allocator) override {
        std::ptrdiff_t offset = 0;
        for (std::size_t k = 0; k < source_; ++k) offset += sources[k].front()->featureChannels();
        NNChannelSliceGradient slice(device_, offset);
        slice.setDestinationImageAllocator(allocator);
        release(sources, source_);
        return slice.encodeBatch(commandBuffer, gradient, sources[source_], {});
    }

private:
    std::size_t source_;
};

// The gradient with respect to one addend: the gradient itself.
class AdditionGradientStep final : public GradientStep {
public:
    AdditionGradientStep(std::shared_ptr<ComputeDevice> device, std::size_t gradientCount, NNGraphStep& forward,
                         std::size_t source)
        : GradientStep(device, gradientCount, forward), source_(source) {}

protected:
    ImageBatch encodeGradient(CommandBuffer& commandBuffer, const ImageBatch& gradient,
                              const std::vector<ImageBatch>& sources,
                              const std::shared_ptr<NNImageAllocator>& allocator) override {
        NNCNNAddGradient kernel(device_, source_ > 0);
        kernel.setDestinationImageAllocator(allocator);
        release(sources, source_);
        return kernel.encodeBatch(commandBuffer, gradient, sources[source_], {});
    }

private:
    std::size_t source_;
};

class ForwardLossGradientStep final : public GradientStep {
public:
    ForwardLossGradientStep(std::shared_ptr<ComputeDevice> device, std::size_t gradientCount, NNGraphStep& forward,
                            const NNCNNLossDescriptor& descriptor)
        : GradientStep(device, gradientCount, forward), kernel_(device, descriptor) {}

protected:
    ImageBatch encodeGradient(CommandBuffer& commandBuffer, const ImageBatch& gradient,
                              const std::vector<ImageBatch>& sources,
                              const std::shared_ptr<NNImageAllocator>& allocator) override {
        kernel_.setDestinationImageAllocator(allocator);
        return kernel_.encodeBatch(commandBuffer, gradient, sources[0], sources[1],
                                   sources.size() > 2 ? sources[2] : ImageBatch{}, forwardStates());
    }

private:
    NNLossGradient kernel_;
};

template <class Step>
Step* forwardAs(NNGraphStep& step) {
    auto* typed = dynamic_cast<Step*>(&step);
    PLATFORM_ASSERT(typed != nullptr);
    return typed;
}

template <class Kernel>
std::unique_ptr<NNGraphStep> kernelGradient(const std::shared_ptr<ComputeDevice>& device,
                                            const NNGradientFilterNode& node, NNGraphStep& forward,
                                            std::unique_ptr<Kernel> kernel) {
    kernel->setLabel(node.label());
    return std::make_unique<KernelGradientStep<Kernel>>(device, node.sourceImages().size(), forward, std::move(kernel));
}

}  // namespace

std::unique_ptr<NNGraphStep> graphsteps::makeBatchNormalizationTrainingStep(
    const std::shared_ptr<ComputeDevice>& device, const NNBatchNormalizationNode& node) {
    return std::make_unique<BatchNormalizationTrainingStep>(device, node.dataSource(), node.label());
}

// ---- the training filters ---------------------------------------------------------------

NNDropoutNode::NNDropoutNode(std::shared_ptr<NNImageNode> source, float keepProbability, std::uint64_t seed)
    : NNFilterNode({std::move(source)}), keep_(keepProbability), seed_(seed) {
    PLATFORM_ASSERT(keepProbability > 0.0f && keepProbability <= 1.0f);
}

std::unique_ptr<NNGraphStep> NNDropoutNode::makeStep(const std::shared_ptr<ComputeDevice>& device, std::string&) const {
    return graphsteps::step(std::make_unique<NNCNNDropout>(device, keep_, seed_), *this);
}

NNAdditionNode::NNAdditionNode(std::vector<std::shared_ptr<NNImageNode>> sources) : NNFilterNode(std::move(sources)) {
    PLATFORM_ASSERT(!sourceImages().empty());
}

std::unique_ptr<NNGraphStep> NNAdditionNode::makeStep(const std::shared_ptr<ComputeDevice>& device,
                                                      std::string&) const {
    return std::make_unique<AdditionStep>(device);
}

NNLossNode::NNLossNode(std::shared_ptr<NNImageNode> source, const NNCNNLossDescriptor& descriptor)
    : NNFilterNode({std::move(source)}), descriptor_(descriptor), labels_(NNStateNode::make()) {}

std::unique_ptr<NNGraphStep> NNLossNode::makeStep(const std::shared_ptr<ComputeDevice>& device, std::string&) const {
    return std::make_unique<LossStep>(device, descriptor_);
}

namespace {
std::vector<std::shared_ptr<NNImageNode>> lossSources(std::shared_ptr<NNImageNode> source,
                                                      std::shared_ptr<NNImageNode> labels,
                                                      std::shared_ptr<NNImageNode> weights) {
    std::vector<std::shared_ptr<NNImageNode>> sources{std::move(source), std::move(labels)};
    if (weights) sources.push_back(std::move(weights));
    return sources;
}
}  // namespace

NNForwardLossNode::NNForwardLossNode(std::shared_ptr<NNImageNode> source, std::shared_ptr<NNImageNode> labels,
                                     std::shared_ptr<NNImageNode> weights, const NNCNNLossDescriptor& descriptor)
    : NNFilterNode(lossSources(std::move(source), std::move(labels), std::move(weights))), descriptor_(descriptor) {}

std::unique_ptr<NNGraphStep> NNForwardLossNode::makeStep(const std::shared_ptr<ComputeDevice>& device,
                                                         std::string&) const {
    return std::make_unique<ForwardLossStep>(device, descriptor_);
}

NNInitialGradientNode::NNInitialGradientNode(std::shared_ptr<NNImageNode> source) : NNFilterNode({std::move(source)}) {}

std::unique_ptr<NNGraphStep> NNInitialGradientNode::makeStep(const std::shared_ptr<ComputeDevice>& device,
                                                             std::string&) const {
    return graphsteps::step(std::make_unique<NNInitialGradient>(device), *this);
}

// ---- gradients ------------------------------------------------------------------

std::unique_ptr<NNGraphStep> NNConvolutionNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                                 const NNGradientFilterNode& node, NNGraphStep& forward,
                                                                 std::string&) const {
    return std::make_unique<ConvolutionGradientStep>(device, node.sourceImages().size(),
                                                     *forwardAs<graphsteps::ConvolutionStep>(forward));
}

std::unique_ptr<NNGraphStep> NNBatchNormalizationNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                                        const NNGradientFilterNode& node,
                                                                        NNGraphStep& forward,
                                                                        std::string& reason) const {
    auto* training = dynamic_cast<BatchNormalizationTrainingStep*>(&forward);
    if (!training) {
        reason = "batch normalisation \"" + label() + "\" keeps its statistics: it has no training gradient";
        return nullptr;
    }
    return std::make_unique<BatchNormalizationGradientStep>(device, node.sourceImages().size(), *training);
}

std::unique_ptr<NNGraphStep> NNNeuronNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                            const NNGradientFilterNode& node, NNGraphStep& forward,
                                                            std::string&) const {
    return kernelGradient(device, node, forward, std::make_unique<NNCNNNeuronGradient>(device, neuron_));
}

std::unique_ptr<NNGraphStep> NNSoftMaxNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                             const NNGradientFilterNode& node, NNGraphStep& forward,
                                                             std::string&) const {
    return kernelGradient(device, node, forward, std::make_unique<NNCNNSoftMaxGradient>(device));
}

std::unique_ptr<NNGraphStep> NNPadNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                         const NNGradientFilterNode& node, NNGraphStep& forward,
                                                         std::string&) const {
    return kernelGradient(device, node, forward, std::make_unique<NNPadGradient>(device, before_));
}

std::unique_ptr<NNGraphStep> NNPoolingNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                             const NNGradientFilterNode& node, NNGraphStep& forward,
                                                             std::string&) const {
    auto kernel =
        std::make_unique<NNCNNPoolingGradient>(device, kind_, kernelWidth_, kernelHeight_, strideX_, strideY_);
    kernel->setPadding(paddingPolicy());
    return kernelGradient(device, node, forward, std::move(kernel));
}

std::unique_ptr<NNGraphStep> NNDropoutNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                             const NNGradientFilterNode& node, NNGraphStep& forward,
                                                             std::string&) const {
    return kernelGradient(device, node, forward, std::make_unique<NNCNNDropoutGradient>(device, keep_));
}

std::unique_ptr<NNGraphStep> NNConcatenationNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                                   const NNGradientFilterNode& node,
                                                                   NNGraphStep& forward, std::string&) const {
    return std::make_unique<ConcatenationGradientStep>(device, node.sourceImages().size(), forward, node.sourceIndex());
}

std::unique_ptr<NNGraphStep> NNAdditionNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                              const NNGradientFilterNode& node, NNGraphStep& forward,
                                                              std::string&) const {
    return std::make_unique<AdditionGradientStep>(device, node.sourceImages().size(), forward, node.sourceIndex());
}

std::unique_ptr<NNGraphStep> NNForwardLossNode::makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                                 const NNGradientFilterNode& node, NNGraphStep& forward,
                                                                 std::string& reason) const {
    if (node.sourceIndex() != 0) {
        reason = "a loss has a gradient with respect to its predictions only";
        return nullptr;
    }
    return std::make_unique<ForwardLossGradientStep>(device, node.sourceImages().size(), forward, descriptor_);
}

}  // namespace ZOLTMIR
