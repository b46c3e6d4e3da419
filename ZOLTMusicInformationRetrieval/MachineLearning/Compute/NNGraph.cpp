/*
 * Builds a graph of filter nodes by walking back from a result image, then encodes it one step at
 * a time. Each filter node owns its result image and holds strong references to the producers of
 * its sources, while an image points back to its producer only weakly. NNGraph::make turns the
 * nodes into an ordered list of steps and records how often each image is read. encodeBatch later
 * follows that list, passing batches between steps in a map keyed by image node and using the
 * recorded reads to set the counts of temporary images. Node settings that a makeStep passes into
 * its kernel must therefore be in place before the graph is made.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "Platform/Assert.h"
#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraphSteps.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/TrainingKernels.h"

namespace ZOLTMIR {

NNFilterNode::NNFilterNode(std::vector<std::shared_ptr<NNImageNode>> sources)
    : sources_(std::move(sources)), result_(std::make_shared<NNImageNode>()) {
    // Producers are locked into strong references now, because an image holds its producer weakly:
    // without this, dropping an intermediate filter would make its image look like a graph source.
    // A source must already have its producer when it is passed in.
    for (const auto& s : sources_) {
        PLATFORM_ASSERT(s != nullptr);
        if (auto producer = s->producer()) upstream_.push_back(std::move(producer));
    }
}

// Cannot be done in the constructor: weak_from_this() yields an empty pointer until a shared_ptr
// owns the node, which adopt() arranges first. The link is weak because the node owns its result
// image, and a strong one would keep both alive forever.
void NNFilterNode::adoptResult() {
    result_->producer_ = weak_from_this();
}

std::shared_ptr<NNGradientFilterNode> NNFilterNode::gradientFilter(const std::shared_ptr<NNImageNode>& gradientImage) {
    return gradientFilters({gradientImage});
}

std::shared_ptr<NNGradientFilterNode> NNFilterNode::gradientFilters(
    const std::vector<std::shared_ptr<NNImageNode>>& gradientImages) {
    // Source index 0 is used, so the new filter answers the gradient of the first source however
    // many gradients are given.
    PLATFORM_ASSERT(!gradientImages.empty());
    return adopt(new NNGradientFilterNode(gradientImages, shared_from_this(), 0));
}

std::vector<std::shared_ptr<NNGradientFilterNode>> NNFilterNode::gradientFiltersWithSource(
    const std::shared_ptr<NNImageNode>& gradientImage) {
    PLATFORM_ASSERT(gradientImage != nullptr);
    std::vector<std::shared_ptr<NNGradientFilterNode>> filters;
    // Each filter has its own result image but reads the same gradient image, so with two sources
    // in one graph that gradient is counted as read twice.
    for (std::size_t k = 0; k < sources_.size(); ++k)
        filters.push_back(adopt(new NNGradientFilterNode({gradientImage}, shared_from_this(), k)));
    return filters;
}

// Fallback for node types that do not override it, such as the loss node. NNGraph::make passes the
// reason on to its caller and gives up on the whole graph.
std::unique_ptr<NNGraphStep> NNFilterNode::makeGradientStep(const std::shared_ptr<ComputeDevice>&,
                                                            const NNGradientFilterNode&, NNGraphStep&,
                                                            std::string& reason) const {
    reason = "the gradient of " + kind() + " \"" + label() + "\" has no kernel";
    return nullptr;
}

using graphsteps::step;

namespace {

// Stacks the channels of several input batches, image i of the output being built from image i of
// every input. Each batch needs at least one image, since sizes and channel counts are taken from
// its front.
class ConcatenationStep final : public NNGraphStep {
public:
    explicit ConcatenationStep(std::shared_ptr<ComputeDevice> device) : device_(std::move(device)) {}
    ImageBatch encode(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& inputs,
                      const std::vector<StateBatch>&, const std::shared_ptr<NNImageAllocator>& allocator,
                      ImageFeatureChannelFormat) override {
        const ImageBatch& first = inputs.front();
        std::ptrdiff_t channels = 0;
        bool fits = true;
        for (const auto& batch : inputs) {
            // Batches must be equally long, because images are paired by index across the inputs.
            PLATFORM_ASSERT(batch.size() == first.size());
            for (std::size_t i = 0; i < batch.size(); ++i)
                fits = fits && batch[i]->width() == first[i]->width() && batch[i]->height() == first[i]->height();
            // The first image stands for its whole batch, so images of one batch are expected to
            // agree in channel count. Inputs of 2 and 3 channels give a destination of 5.
            channels += batch.front()->featureChannels();
        }
        const auto descriptor = ImageDescriptor::make(ImageFeatureChannelFormat::float32, first.front()->width(),
                                                      first.front()->height(), channels);
        ImageBatch destinations = allocator->imageBatch(commandBuffer, descriptor, nullptr, first.size());
        // A size mismatch fails the command buffer, yet encoding goes on, so later steps still
        // need a batch to work with. The copies that would have read the inputs are skipped, hence
        // each input's read count is lowered by one here.
        if (!fits) {
            commandBuffer.fail(machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                                    "Images of different sizes cannot be stacked."));
            for (const auto& batch : inputs) imageBatchIncrementReadCount(batch, -1);
            return destinations;  // zeroed storage
        }
        // Running start of the next input's channels: for inputs of 2 and 3 channels the copies go
        // to offsets 0 and 2.
        std::ptrdiff_t offset = 0;
        for (const auto& batch : inputs) {
            NNChannelCopy copy(device_);
            copy.setDestinationFeatureChannelOffset(offset);
            copy.encodeBatch(commandBuffer, batch, destinations);
            offset += batch.front()->featureChannels();
        }
        return destinations;
    }

private:
    std::shared_ptr<ComputeDevice> device_;
};

}  // namespace

NNConvolutionNode::NNConvolutionNode(std::shared_ptr<NNImageNode> source,
                                     std::shared_ptr<NNConvolutionDataSource> weights)
    : NNFilterNode({std::move(source)}), weights_(std::move(weights)) {
    PLATFORM_ASSERT(weights_ != nullptr);
}

// The padding policy and label are handed to the kernel here, so replacing them on the node
// afterwards does not reach a graph already made.
std::unique_ptr<NNGraphStep> NNConvolutionNode::makeStep(const std::shared_ptr<ComputeDevice>& device,
                                                         std::string&) const {
    auto kernel = std::make_unique<NNCNNConvolution>(device, weights_);
    kernel->setPadding(paddingPolicy());
    kernel->setLabel(label());
    return std::make_unique<graphsteps::ConvolutionStep>(std::move(kernel));
}

NNBatchNormalizationNode::NNBatchNormalizationNode(std::shared_ptr<NNImageNode> source,
                                                   std::shared_ptr<NNBatchNormalizationDataSource> dataSource)
    : NNFilterNode({std::move(source)}), dataSource_(std::move(dataSource)) {
    PLATFORM_ASSERT(dataSource_ != nullptr);
}

std::unique_ptr<NNGraphStep> NNBatchNormalizationNode::makeStep(const std::shared_ptr<ComputeDevice>& device,
                                                                std::string& reason) const {
    (void)reason;
    // Only the "always" flag selects the training step; "automatic" and "never" both get the plain
    // kernel. The choice is fixed when the graph is made.
    if (flags_ == BatchNormalizationFlags::calculateStatisticsAlways)
        return graphsteps::makeBatchNormalizationTrainingStep(device, *this);
    return step(std::make_unique<NNCNNBatchNormalization>(device, dataSource_), *this);
}

NNNeuronNode::NNNeuronNode(std::shared_ptr<NNImageNode> source, const NNNeuronDescriptor& neuron)
    : NNFilterNode({std::move(source)}), neuron_(neuron) {}

std::unique_ptr<NNGraphStep> NNNeuronNode::makeStep(const std::shared_ptr<ComputeDevice>& device, std::string&) const {
    return step(std::make_unique<NNCNNNeuron>(device, neuron_), *this);
}

NNSoftMaxNode::NNSoftMaxNode(std::shared_ptr<NNImageNode> source) : NNFilterNode({std::move(source)}) {}

std::unique_ptr<NNGraphStep> NNSoftMaxNode::makeStep(const std::shared_ptr<ComputeDevice>& device, std::string&) const {
    return step(std::make_unique<NNCNNSoftMax>(device), *this);
}

NNPadNode::NNPadNode(std::shared_ptr<NNImageNode> source, NNOffset before, NNOffset after, NNImageEdgeMode edgeMode)
    : NNFilterNode({std::move(source)}), before_(before), after_(after), edgeMode_(edgeMode) {}

std::unique_ptr<NNGraphStep> NNPadNode::makeStep(const std::shared_ptr<ComputeDevice>& device, std::string&) const {
    // The fill value is not a constructor argument, so setFillValue must be called before the
    // graph is made to have an effect on it.
    return step(std::make_unique<NNPad>(device, before_, after_, edgeMode_, fillValue_), *this);
}

NNPoolingNode::NNPoolingNode(std::shared_ptr<NNImageNode> source, NNCNNPooling::Kind kind, std::ptrdiff_t kernelWidth,
                             std::ptrdiff_t kernelHeight, std::ptrdiff_t strideX, std::ptrdiff_t strideY)
    : NNFilterNode({std::move(source)}),
      kind_(kind),
      kernelWidth_(kernelWidth),
      kernelHeight_(kernelHeight),
      strideX_(strideX),
      strideY_(strideY) {
    // Replaces the same-size policy every filter node starts with. For a width of 5, a window of 2
    // and a stride of 2, only the windows at 0 and 2 are whole, giving a width of 2.
    setPaddingPolicy(NNDefaultPadding::make(paddingMethodSizeValidOnly));
}

std::unique_ptr<NNGraphStep> NNPoolingNode::makeStep(const std::shared_ptr<ComputeDevice>& device, std::string&) const {
    return step(std::make_unique<NNCNNPooling>(device, kind_, kernelWidth_, kernelHeight_, strideX_, strideY_), *this);
}

NNConcatenationNode::NNConcatenationNode(std::vector<std::shared_ptr<NNImageNode>> sources)
    : NNFilterNode(std::move(sources)) {
    // Checks the stored list, since the parameter has been moved from. ConcatenationStep relies on
    // there being a first input.
    PLATFORM_ASSERT(!sourceImages().empty());
}

std::unique_ptr<NNGraphStep> NNConcatenationNode::makeStep(const std::shared_ptr<ComputeDevice>& device,
                                                           std::string&) const {
    return std::make_unique<ConcatenationStep>(device);
}

NNGradientFilterNode::NNGradientFilterNode(std::vector<std::shared_ptr<NNImageNode>> gradientImages,
                                           std::shared_ptr<NNFilterNode> forward, std::size_t sourceIndex)
    : NNFilterNode(std::move(gradientImages)), forward_(std::move(forward)), sourceIndex_(sourceIndex) {
    // Uses the member because the parameter has been moved from. A forward filter without sources
    // cannot have a gradient filter, as no index would be in range.
    PLATFORM_ASSERT(sourceIndex_ < forward_->sourceImages().size());
}

// Gradient steps receive their batches in this order: with one gradient and two forward sources,
// input 0 is the gradient and inputs 1 and 2 are the sources. Every entry also counts as a read of
// its image when the graph is made.
std::vector<std::shared_ptr<NNImageNode>> NNGradientFilterNode::inputImages() const {
    auto images = sourceImages();
    for (const auto& s : forward_->sourceImages()) images.push_back(s);
    return images;
}

// NNGraph::make never calls this for a gradient filter; it asks the forward node's
// makeGradientStep instead, which needs the forward step. A direct call has no such step to offer,
// so it answers none with a reason.
std::unique_ptr<NNGraphStep> NNGradientFilterNode::makeStep(const std::shared_ptr<ComputeDevice>&,
                                                            std::string& reason) const {
    reason = "the gradient of " + forward_->kind() + " \"" + forward_->label() + "\" is not in a graph with it";
    return nullptr;
}

// ---- graphs --------------------------------------------------------------------

NNGraph::NNGraph(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNImageNode> result)
    : NNKernel(std::move(device)), result_(std::move(result)) {}

// Works in two passes: a depth-first walk fixes the filter order and counts reads, then one step
// is made per filter in that order. On a cycle or a filter without a kernel it returns null, and
// the partly built graph is released.
std::shared_ptr<NNGraph> NNGraph::make(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNImageNode> resultImage,
                                       bool, std::string* reason) {
    PLATFORM_ASSERT(resultImage != nullptr);
    auto graph = std::make_shared<NNGraph>(device, resultImage);
    // Post-order walk: every filter after the filters that produce its sources.
    std::set<const NNFilterNode*> visited, onPath;
    // These sets keep a source that several filters read from being listed twice. The first visit
    // decides its position, which is the position encodeBatch expects its batch in.
    std::set<const NNImageNode*> sourceSeen;
    std::set<const NNStateNode*> stateSeen;
    std::vector<std::shared_ptr<NNFilterNode>> order;
    std::map<const NNImageNode*, std::size_t> readers;
    // A std::function rather than a plain lambda, because the walk calls itself by name. It
    // returns false only for a cycle, and that result unwinds the whole walk.
    std::function<bool(const std::shared_ptr<NNImageNode>&)> visit = [&](const std::shared_ptr<NNImageNode>& image) {
        auto producer = image->producer();
        if (!producer) {
            if (sourceSeen.insert(image.get()).second) graph->sources_.push_back(image);
            return true;
        }
        // Meeting a filter that is still being walked means it depends on its own result. A filter
        // already finished is simply shared by several readers and must not be added again.
        if (onPath.count(producer.get())) return false;  // a cycle
        if (visited.count(producer.get())) return true;
        onPath.insert(producer.get());
        // A gradient filter comes after its forward filter, whose states it reads.
        if (auto gradient = std::dynamic_pointer_cast<NNGradientFilterNode>(producer))
            if (!visit(gradient->forwardFilter()->resultImage())) return false;
        for (const auto& source : producer->inputImages()) {
            // Counts reads, not distinct filters: a filter listing the same image twice adds 2.
            // The visit to a gradient's forward result above adds nothing, since the gradient uses
            // the forward step's states and not that image.
            ++readers[source.get()];
            if (!visit(source)) return false;
        }
        for (const auto& state : producer->inputStates())
            if (stateSeen.insert(state.get()).second) graph->stateSources_.push_back(state);
        onPath.erase(producer.get());
        visited.insert(producer.get());
        // Appended only after all its inputs were walked, which is what puts producers before
        // their readers.
        order.push_back(producer);
        return true;
    };
    if (!visit(resultImage)) {
        if (reason) *reason = "the graph has a cycle";
        return nullptr;
    }
    // Raw pointers stay valid as steps_ grows, because the vector moves the owning unique_ptrs and
    // not the steps they point to.
    std::map<const NNFilterNode*, NNGraphStep*> stepOf;
    for (const auto& node : order) {
        std::string why;
        std::unique_ptr<NNGraphStep> kernel;
        if (auto gradient = std::dynamic_pointer_cast<NNGradientFilterNode>(node)) {
            // Always found, because the walk placed the forward filter before its gradient filter.
            NNGraphStep* forward = stepOf.at(gradient->forwardFilter().get());
            kernel = gradient->forwardFilter()->makeGradientStep(device, *gradient, *forward, why);
            // The forward step must keep its states from now on, as the gradient step reads them
            // later in the same encoding.
            if (kernel) forward->setKeepsStates(true);
        } else {
            kernel = node->makeStep(device, why);
        }
        if (!kernel) {
            if (reason) *reason = why;
            return nullptr;
        }
        stepOf[node.get()] = kernel.get();
        graph->steps_.push_back({node, std::move(kernel)});
    }
    // The keys are raw pointers; the nodes they name stay alive through the graph's steps and
    // sources.
    graph->readers_.assign(readers.begin(), readers.end());
    return graph;
}

// Entries follow the order of sources_, and one is null where the source node has no handle.
std::vector<std::shared_ptr<NNHandle>> NNGraph::sourceImageHandles() const {
    std::vector<std::shared_ptr<NNHandle>> handles;
    for (const auto& s : sources_) handles.push_back(s->handle());
    return handles;
}

// A source read by a convolution and by that convolution's gradient filter counts 2. The count is
// 0 when no filter reads the source, as when the result image is itself a source.
std::size_t NNGraph::readCountForSourceImageAtIndex(std::size_t index) const {
    PLATFORM_ASSERT(index < sources_.size());
    for (const auto& [node, count] : readers_)
        if (node == sources_[index].get()) return count;
    return 0;
}

std::vector<std::shared_ptr<NNFilterNode>> NNGraph::filters() const {
    std::vector<std::shared_ptr<NNFilterNode>> nodes;
    for (const auto& s : steps_) nodes.push_back(s.node);
    return nodes;
}

std::string NNGraph::debugDescription() const {
    std::ostringstream text;
    text << "graph of " << steps_.size() << " filters, " << sources_.size() << " sources";
    if (!stateSources_.empty()) text << ", " << stateSources_.size() << " state sources";
    text << "\n";
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const auto& node = *steps_[i].node;
        text << "  " << i << ": " << node.kind();
        if (!node.label().empty()) text << " \"" << node.label() << "\"";
        if (node.resultImage()->handle()) text << " -> " << node.resultImage()->handle()->label();
        if (node.resultImage()->exportFromGraph()) text << " (exported)";
        text << "\n";
    }
    return text.str();
}

// Runs the steps in their stored order, looking up each input among the source batches and the
// outputs of earlier steps. Extra state batches are accepted and ignored, whereas image batches
// must match the sources exactly.
ImageBatch NNGraph::encodeBatch(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& sourceImages,
                                const std::vector<StateBatch>& sourceStates,
                                std::vector<ImageBatch>* intermediateImages, StateBatch*) {
    PLATFORM_ASSERT(sourceImages.size() == sources_.size());
    PLATFORM_ASSERT(sourceStates.size() >= stateSources_.size());
    // The description is logged once per graph, on the first encoding with the verbose option set.
    if ((options() & kernelOptionsVerbose) && !described_) {
        static const Platform::Logger log("com.quorvane.MachineLearning", "Graph");
        log.debug(debugDescription());
        described_ = true;
    }
    std::map<const NNImageNode*, ImageBatch> values;
    for (std::size_t i = 0; i < sources_.size(); ++i) values[sources_[i].get()] = sourceImages[i];
    auto readersOf = [&](const NNImageNode* node) -> std::size_t {
        for (const auto& [n, count] : readers_)
            if (n == node) return count;
        return 0;
    };
    for (auto& s : steps_) {
        std::vector<ImageBatch> inputs;
        // at() throws if an input has no batch yet, so the order built by make is essential here.
        for (const auto& source : s.node->inputImages()) inputs.push_back(values.at(source.get()));
        std::vector<StateBatch> states;
        for (const auto& state : s.node->inputStates()) {
            // The position is valid only while a node returns the same state nodes as when the
            // graph was made; otherwise the index would run past the known states.
            const auto at = std::find(stateSources_.begin(), stateSources_.end(), state) - stateSources_.begin();
            states.push_back(sourceStates[std::size_t(at)]);
        }
        const auto& result = s.node->resultImage();
        // A format set on the result node wins over the graph's own. Both are read on each
        // encoding, so changes apply to the next one.
        const ImageFeatureChannelFormat format =
            result->format() != ImageFeatureChannelFormat::none ? result->format() : format_;
        ImageBatch output = s.kernel->encode(commandBuffer, inputs, states, result->imageAllocator(), format);
        const std::size_t readers = readersOf(result.get());
        for (const auto& image : output) {
            if (result->handle()) image->setLabel(result->handle()->label());
            // Must happen before the next step reads the image. An exported image gets one extra
            // read for the caller: with two reading filters the count is 3. Without readers, as is
            // usual for the final result, the count is left as the step returned it.
            if (image->isTemporary() && readers > 0)
                image->setReadCount(std::ptrdiff_t(readers) + (result->exportFromGraph() ? 1 : 0));
        }
        // Copied out before the batch is moved into the map. Exported batches arrive in step
        // order, and source images never appear here, even if marked for export.
        if (result->exportFromGraph() && intermediateImages) intermediateImages->push_back(output);
        values[result.get()] = std::move(output);
    }
    // For a graph whose result is itself a source there are no steps, and the caller's own batch
    // comes back.
    return values.at(result_.get());
}

}  // namespace ZOLTMIR
