#pragma once

// Network graphs: image nodes joined by filter nodes, run as one kernel. A graph is made
// from its result image node; it walks back through the filters to the source image
// nodes (those no filter produces), makes one kernel per filter, and encodes them in an
// order where every filter follows the filters it reads from.
//
// Inside a graph, images are temporary images whose read count is the number of filters
// that read them; images of nodes marked for export are made by the node's allocator and
// handed back in the intermediate list, labelled with the node's handle. The source
// images are read once per filter that reads them: callers raise their read counts by
// readCountForSourceImage(i) − 1 first.
//
// A filter node keeps the filters that produce its sources alive, so a chain lives as
// long as its last node (or the graph made from it).
//
// Training: gradient filter nodes (made by a filter node's gradientFilter) describe a
// backward chain. A gradient filter reads the gradients with respect to its forward node's
// result (added up when there are several) and its forward node's sources, and uses the
// states the forward node left in the same encoding; its result is the gradient with
// respect to one source of the forward node (the first, or the one gradientFiltersWithSource
// made it for). The gradient of a convolution also updates its weights through its data
// source (and the convolution computes with them from then on); that of a batch
// normalisation whose statistics are recomputed updates γ, β and the running statistics.
// Loss labels reach a loss node through the graph's state sources (sourceStateNodes, in the
// order encodeBatch takes them).
//
// Graph images are 32-bit float unless `setFormat` says otherwise. A channel count that
// does not fit a filter's weights fails the command buffer (see CommandQueue.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossKernels.h"

namespace ZOLTMIR {

class NNFilterNode;
class NNGradientFilterNode;
class NNGraphStep;

// Names an image node; exported images carry its label.
class NNHandle {
public:
    virtual ~NNHandle() = default;
    virtual std::string label() const = 0;
};

class NNImageNode {
public:
    explicit NNImageNode(std::shared_ptr<NNHandle> handle = nullptr) : handle_(std::move(handle)) {}
    static std::shared_ptr<NNImageNode> make(std::shared_ptr<NNHandle> handle = nullptr) {
        return std::make_shared<NNImageNode>(std::move(handle));
    }

    const std::shared_ptr<NNHandle>& handle() const { return handle_; }
    void setHandle(std::shared_ptr<NNHandle> handle) { handle_ = std::move(handle); }
    // Temporary images unless set.
    const std::shared_ptr<NNImageAllocator>& imageAllocator() const { return allocator_; }
    void setImageAllocator(std::shared_ptr<NNImageAllocator> allocator) { allocator_ = std::move(allocator); }
    bool exportFromGraph() const { return export_; }
    void setExportFromGraph(bool value) { export_ = value; }
    ImageFeatureChannelFormat format() const { return format_; }
    void setFormat(ImageFeatureChannelFormat format) { format_ = format; }

    // The filter that produces this image; none for a source.
    std::shared_ptr<NNFilterNode> producer() const { return producer_.lock(); }

private:
    friend class NNFilterNode;
    friend class NNGradientFilterNode;
    std::shared_ptr<NNHandle> handle_;
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
    bool export_ = false;
    ImageFeatureChannelFormat format_ = ImageFeatureChannelFormat::none;
    std::weak_ptr<NNFilterNode> producer_;
};

// A source of states (the loss labels of a loss node), bound when the graph is encoded.
class NNStateNode {
public:
    explicit NNStateNode(std::shared_ptr<NNHandle> handle = nullptr) : handle_(std::move(handle)) {}
    static std::shared_ptr<NNStateNode> make(std::shared_ptr<NNHandle> handle = nullptr) {
        return std::make_shared<NNStateNode>(std::move(handle));
    }
    const std::shared_ptr<NNHandle>& handle() const { return handle_; }
    void setHandle(std::shared_ptr<NNHandle> handle) { handle_ = std::move(handle); }

private:
    std::shared_ptr<NNHandle> handle_;
};

// A kernel of a graph, made for one filter node.
class NNGraphStep {
public:
    virtual ~NNGraphStep() = default;
    // Encodes the filter on its input batches (one per input image node of the filter) and
    // state batches (one per input state node); returns its output.
    virtual ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                              const std::vector<StateBatch>& states, const std::shared_ptr<NNImageAllocator>& allocator,
                              ImageFeatureChannelFormat format) = 0;
    // A forward step whose gradient is in the graph keeps the states of its last encoding.
    void setKeepsStates(bool keeps) { keepsStates_ = keeps; }
    bool keepsStates() const { return keepsStates_; }
    const StateBatch& resultStates() const { return states_; }

protected:
    StateBatch states_;

private:
    bool keepsStates_ = false;
};

class NNFilterNode : public std::enable_shared_from_this<NNFilterNode> {
public:
    virtual ~NNFilterNode() = default;

    const std::vector<std::shared_ptr<NNImageNode>>& sourceImages() const { return sources_; }
    const std::shared_ptr<NNImageNode>& resultImage() const { return result_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    // Same size unless set.
    const std::shared_ptr<NNPadding>& paddingPolicy() const { return padding_; }
    void setPaddingPolicy(std::shared_ptr<NNPadding> padding) { padding_ = std::move(padding); }

    // The node that computes the gradient with respect to this filter's first source from
    // the gradient with respect to its result, and the same from several gradients.
    std::shared_ptr<NNGradientFilterNode> gradientFilter(const std::shared_ptr<NNImageNode>& gradientImage);
    std::shared_ptr<NNGradientFilterNode> gradientFilters(
        const std::vector<std::shared_ptr<NNImageNode>>& gradientImages);
    // One gradient filter per source of this filter, in source order.
    std::vector<std::shared_ptr<NNGradientFilterNode>> gradientFiltersWithSource(
        const std::shared_ptr<NNImageNode>& gradientImage);

    // Everything the filter reads: its sources and, for a gradient filter, the forward
    // sources; and the state sources it reads.
    virtual std::vector<std::shared_ptr<NNImageNode>> inputImages() const { return sources_; }
    virtual std::vector<std::shared_ptr<NNStateNode>> inputStates() const { return {}; }

    // The kernel for this node; none (with the reason) when it has none.
    virtual std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>& device,
                                                  std::string& reason) const = 0;
    // The kernel of a gradient filter of this node, given this node's step in the same
    // graph; none (with the reason) for filters without a gradient.
    virtual std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>& device,
                                                          const NNGradientFilterNode& gradient,
                                                          NNGraphStep& forwardStep, std::string& reason) const;
    virtual std::string kind() const = 0;

protected:
    explicit NNFilterNode(std::vector<std::shared_ptr<NNImageNode>> sources);
    // The make functions: builds the node and ties its result image to it.
    template <class Node>
    static std::shared_ptr<Node> adopt(Node* node) {
        std::shared_ptr<Node> owned(node);
        owned->adoptResult();
        return owned;
    }

    void adoptResult();

private:
    std::vector<std::shared_ptr<NNImageNode>> sources_;
    // The filters that produce the sources: a chain lives as long as its last node.
    std::vector<std::shared_ptr<NNFilterNode>> upstream_;
    std::shared_ptr<NNImageNode> result_;
    std::string label_;
    std::shared_ptr<NNPadding> padding_ = NNDefaultPadding::make(paddingMethodSizeSame);
};

class NNConvolutionNode : public NNFilterNode {
public:
    static std::shared_ptr<NNConvolutionNode> make(std::shared_ptr<NNImageNode> source,
                                                   std::shared_ptr<NNConvolutionDataSource> weights) {
        return adopt(new NNConvolutionNode(std::move(source), std::move(weights)));
    }
    const std::shared_ptr<NNConvolutionDataSource>& weights() const { return weights_; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "convolution"; }

private:
    NNConvolutionNode(std::shared_ptr<NNImageNode> source, std::shared_ptr<NNConvolutionDataSource> weights);
    std::shared_ptr<NNConvolutionDataSource> weights_;
};

enum class BatchNormalizationFlags : unsigned {
    calculateStatisticsAutomatic = 0,
    calculateStatisticsAlways = 1,
    calculateStatisticsNever = 2
};

class NNBatchNormalizationNode : public NNFilterNode {
public:
    static std::shared_ptr<NNBatchNormalizationNode> make(std::shared_ptr<NNImageNode> source,
                                                          std::shared_ptr<NNBatchNormalizationDataSource> dataSource) {
        return adopt(new NNBatchNormalizationNode(std::move(source), std::move(dataSource)));
    }
    const std::shared_ptr<NNBatchNormalizationDataSource>& dataSource() const { return dataSource_; }
    BatchNormalizationFlags flags() const { return flags_; }
    void setFlags(BatchNormalizationFlags flags) { flags_ = flags; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "batch normalisation"; }

private:
    NNBatchNormalizationNode(std::shared_ptr<NNImageNode> source,
                             std::shared_ptr<NNBatchNormalizationDataSource> dataSource);
    std::shared_ptr<NNBatchNormalizationDataSource> dataSource_;
    BatchNormalizationFlags flags_ = BatchNormalizationFlags::calculateStatisticsAutomatic;
};

// Activations: ReLU (a), linear (a, b), sigmoid, tanh (a, b).
class NNNeuronNode : public NNFilterNode {
public:
    static std::shared_ptr<NNNeuronNode> make(std::shared_ptr<NNImageNode> source, const NNNeuronDescriptor& neuron) {
        return adopt(new NNNeuronNode(std::move(source), neuron));
    }
    static std::shared_ptr<NNNeuronNode> reLU(std::shared_ptr<NNImageNode> source, float a = 0.0f) {
        return make(std::move(source), NNNeuronDescriptor::make(NeuronType::reLU, a));
    }
    static std::shared_ptr<NNNeuronNode> linear(std::shared_ptr<NNImageNode> source, float a = 1.0f, float b = 0.0f) {
        return make(std::move(source), NNNeuronDescriptor::make(NeuronType::linear, a, b));
    }
    static std::shared_ptr<NNNeuronNode> sigmoid(std::shared_ptr<NNImageNode> source) {
        return make(std::move(source), NNNeuronDescriptor::make(NeuronType::sigmoid));
    }
    const NNNeuronDescriptor& neuronDescriptor() const { return neuron_; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "neuron"; }

private:
    NNNeuronNode(std::shared_ptr<NNImageNode> source, const NNNeuronDescriptor& neuron);
    NNNeuronDescriptor neuron_;
};

class NNSoftMaxNode : public NNFilterNode {
public:
    static std::shared_ptr<NNSoftMaxNode> make(std::shared_ptr<NNImageNode> source) {
        return adopt(new NNSoftMaxNode(std::move(source)));
    }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "soft-max"; }

private:
    explicit NNSoftMaxNode(std::shared_ptr<NNImageNode> source);
};

class NNPadNode : public NNFilterNode {
public:
    static std::shared_ptr<NNPadNode> make(std::shared_ptr<NNImageNode> source, NNOffset before, NNOffset after,
                                           NNImageEdgeMode edgeMode) {
        return adopt(new NNPadNode(std::move(source), before, after, edgeMode));
    }
    float fillValue() const { return fillValue_; }
    void setFillValue(float value) { fillValue_ = value; }
    NNOffset paddingSizeBefore() const { return before_; }
    NNOffset paddingSizeAfter() const { return after_; }
    NNImageEdgeMode edgeMode() const { return edgeMode_; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "pad"; }

private:
    NNPadNode(std::shared_ptr<NNImageNode> source, NNOffset before, NNOffset after, NNImageEdgeMode edgeMode);
    NNOffset before_, after_;
    NNImageEdgeMode edgeMode_;
    float fillValue_ = 0.0f;
};

// Pooling over windows of kernelWidth × kernelHeight pixels, stepping by the strides;
// only whole windows unless another padding policy is set.
class NNPoolingNode : public NNFilterNode {
public:
    static std::shared_ptr<NNPoolingNode> maximum(std::shared_ptr<NNImageNode> source, std::ptrdiff_t kernelWidth,
                                                  std::ptrdiff_t kernelHeight, std::ptrdiff_t strideX,
                                                  std::ptrdiff_t strideY) {
        return adopt(new NNPoolingNode(std::move(source), NNCNNPooling::Kind::maximum, kernelWidth, kernelHeight,
                                       strideX, strideY));
    }
    static std::shared_ptr<NNPoolingNode> average(std::shared_ptr<NNImageNode> source, std::ptrdiff_t kernelWidth,
                                                  std::ptrdiff_t kernelHeight, std::ptrdiff_t strideX,
                                                  std::ptrdiff_t strideY) {
        return adopt(new NNPoolingNode(std::move(source), NNCNNPooling::Kind::average, kernelWidth, kernelHeight,
                                       strideX, strideY));
    }
    NNCNNPooling::Kind poolingKind() const { return kind_; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override {
        return kind_ == NNCNNPooling::Kind::maximum ? "max pooling" : "average pooling";
    }

private:
    NNPoolingNode(std::shared_ptr<NNImageNode> source, NNCNNPooling::Kind kind, std::ptrdiff_t kernelWidth,
                  std::ptrdiff_t kernelHeight, std::ptrdiff_t strideX, std::ptrdiff_t strideY);
    NNCNNPooling::Kind kind_;
    std::ptrdiff_t kernelWidth_, kernelHeight_, strideX_, strideY_;
};

// Stacks its sources' channels in source order.
class NNConcatenationNode : public NNFilterNode {
public:
    static std::shared_ptr<NNConcatenationNode> make(std::vector<std::shared_ptr<NNImageNode>> sources) {
        return adopt(new NNConcatenationNode(std::move(sources)));
    }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "concatenation"; }

private:
    explicit NNConcatenationNode(std::vector<std::shared_ptr<NNImageNode>> sources);
};

// The backward counterpart of a filter node: its sources are the gradient images (with
// respect to the forward node's result); its result is the gradient with respect to the
// forward node's first source.
class NNGradientFilterNode : public NNFilterNode {
public:
    const std::shared_ptr<NNFilterNode>& forwardFilter() const { return forward_; }
    // The forward source whose gradient this filter computes.
    std::size_t sourceIndex() const { return sourceIndex_; }
    // The gradient images, then the forward node's sources.
    std::vector<std::shared_ptr<NNImageNode>> inputImages() const override;
    // Made by the graph through the forward node's makeGradientStep.
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string& reason) const override;
    std::string kind() const override { return "gradient of " + forward_->kind(); }

private:
    friend class NNFilterNode;
    NNGradientFilterNode(std::vector<std::shared_ptr<NNImageNode>> gradientImages,
                         std::shared_ptr<NNFilterNode> forward, std::size_t sourceIndex);
    std::shared_ptr<NNFilterNode> forward_;
    std::size_t sourceIndex_;
};

// Keeps each value with the keep probability, scaled by its inverse (training graphs).
class NNDropoutNode : public NNFilterNode {
public:
    static std::shared_ptr<NNDropoutNode> make(std::shared_ptr<NNImageNode> source, float keepProbability,
                                               std::uint64_t seed = 0) {
        return adopt(new NNDropoutNode(std::move(source), keepProbability, seed));
    }
    float keepProbability() const { return keep_; }
    std::uint64_t seed() const { return seed_; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "dropout"; }

private:
    NNDropoutNode(std::shared_ptr<NNImageNode> source, float keepProbability, std::uint64_t seed);
    float keep_;
    std::uint64_t seed_;
};

// The element-wise sum of its sources.
class NNAdditionNode : public NNFilterNode {
public:
    static std::shared_ptr<NNAdditionNode> make(std::vector<std::shared_ptr<NNImageNode>> sources) {
        return adopt(new NNAdditionNode(std::move(sources)));
    }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "addition"; }

private:
    explicit NNAdditionNode(std::vector<std::shared_ptr<NNImageNode>> sources);
};

// A loss and its gradient in one: the result is the gradient of the loss with respect to
// the source; the labels come from the state node inputLabels(), bound when the graph is
// encoded (one NNLossLabels per image), and the losses go into their loss images.
class NNLossNode : public NNFilterNode {
public:
    static std::shared_ptr<NNLossNode> make(std::shared_ptr<NNImageNode> source,
                                            const NNCNNLossDescriptor& descriptor) {
        return adopt(new NNLossNode(std::move(source), descriptor));
    }
    const NNCNNLossDescriptor& descriptor() const { return descriptor_; }
    const std::shared_ptr<NNStateNode>& inputLabels() const { return labels_; }
    std::vector<std::shared_ptr<NNStateNode>> inputStates() const override { return {labels_}; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::string kind() const override { return "loss"; }

private:
    NNLossNode(std::shared_ptr<NNImageNode> source, const NNCNNLossDescriptor& descriptor);
    NNCNNLossDescriptor descriptor_;
    std::shared_ptr<NNStateNode> labels_;
};

// The loss alone: sources predictions, labels and optionally per-value weights (images);
// the result is the loss image. Its gradient filter takes the gradient with respect to the
// loss (an initial gradient, say) and answers the gradient with respect to the predictions.
class NNForwardLossNode : public NNFilterNode {
public:
    static std::shared_ptr<NNForwardLossNode> make(std::shared_ptr<NNImageNode> source,
                                                   std::shared_ptr<NNImageNode> labels,
                                                   std::shared_ptr<NNImageNode> weights,
                                                   const NNCNNLossDescriptor& descriptor) {
        return adopt(new NNForwardLossNode(std::move(source), std::move(labels), std::move(weights), descriptor));
    }
    const NNCNNLossDescriptor& descriptor() const { return descriptor_; }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::unique_ptr<NNGraphStep> makeGradientStep(const std::shared_ptr<ComputeDevice>&, const NNGradientFilterNode&,
                                                  NNGraphStep&, std::string&) const override;
    std::string kind() const override { return "forward loss"; }

private:
    NNForwardLossNode(std::shared_ptr<NNImageNode> source, std::shared_ptr<NNImageNode> labels,
                      std::shared_ptr<NNImageNode> weights, const NNCNNLossDescriptor& descriptor);
    NNCNNLossDescriptor descriptor_;
};

// Images of ones the size of the source: the gradient that starts a backward pass.
class NNInitialGradientNode : public NNFilterNode {
public:
    static std::shared_ptr<NNInitialGradientNode> make(std::shared_ptr<NNImageNode> source) {
        return adopt(new NNInitialGradientNode(std::move(source)));
    }
    std::unique_ptr<NNGraphStep> makeStep(const std::shared_ptr<ComputeDevice>&, std::string&) const override;
    std::string kind() const override { return "initial gradient"; }

private:
    explicit NNInitialGradientNode(std::shared_ptr<NNImageNode> source);
};

class NNGraph : public NNKernel {
public:
    // None when a filter of the graph has no kernel; `reason` then says which.
    static std::shared_ptr<NNGraph> make(std::shared_ptr<ComputeDevice> device,
                                         std::shared_ptr<NNImageNode> resultImage, bool resultImageIsNeeded,
                                         std::string* reason = nullptr);

    const std::shared_ptr<NNImageNode>& resultImage() const { return result_; }
    const std::vector<std::shared_ptr<NNImageNode>>& sourceImageNodes() const { return sources_; }
    // The state sources (loss labels), in the order encodeBatch takes their batches.
    const std::vector<std::shared_ptr<NNStateNode>>& sourceStateNodes() const { return stateSources_; }
    std::vector<std::shared_ptr<NNHandle>> sourceImageHandles() const;
    // How many filters read source image i.
    std::size_t readCountForSourceImageAtIndex(std::size_t index) const;
    ImageFeatureChannelFormat format() const { return format_; }
    void setFormat(ImageFeatureChannelFormat format) { format_ = format; }
    // The filters in encoding order.
    std::vector<std::shared_ptr<NNFilterNode>> filters() const;
    std::string debugDescription() const;

    // One batch per source image node (in sourceImageNodes() order) and per source state node
    // (in sourceStateNodes() order); returns the result batch and appends each exported
    // node's batch to `intermediateImages`.
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& sourceImages,
                           const std::vector<StateBatch>& sourceStates = {},
                           std::vector<ImageBatch>* intermediateImages = nullptr,
                           StateBatch* destinationStates = nullptr);

    NNGraph(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNImageNode> result);

private:
    struct Step {
        std::shared_ptr<NNFilterNode> node;
        std::unique_ptr<NNGraphStep> kernel;
    };
    std::shared_ptr<NNImageNode> result_;
    std::vector<std::shared_ptr<NNImageNode>> sources_;
    std::vector<std::shared_ptr<NNStateNode>> stateSources_;
    std::vector<Step> steps_;
    std::vector<std::pair<const NNImageNode*, std::size_t>> readers_;
    ImageFeatureChannelFormat format_ = ImageFeatureChannelFormat::float32;
    bool described_ = false;
};

}  // namespace ZOLTMIR
