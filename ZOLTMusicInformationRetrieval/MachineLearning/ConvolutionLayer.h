#pragma once

// Convolution layers and what they share with the fully connected layers and the graph
// nodes: the weight-holder interface, the data source that presents a weight holder to a
// kernel, the shape of a convolution and the two padding policies.
//
// A layer is an inference layer (weights read from "<name>.dat" of a weights directory)
// or a training layer (trainable weights and a gradient kernel, supplied by the training
// side through the general constructor) for its whole life. Training operations on an
// inference layer stop the program.
//
// Threads: one thread encodes a layer at a time.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"

namespace ZOLTMIR {

class AnyRandomNumberGenerator;
class WeightsOptimizationContext;

// What holds a convolution's weights.
class ConvolutionWeights {
public:
    using UpdateWeights = std::function<std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>(
        CommandBuffer&, const std::shared_ptr<NNCNNConvolutionGradientState>&,
        const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>&)>;

    virtual ~ConvolutionWeights() = default;
    // After load(): desc()->weightCount() weights, the biases or none.
    virtual const float* addressOfWeights() = 0;
    virtual const float* addressOfBiasTerms() = 0;
    virtual std::shared_ptr<NNConvolutionDescriptor> desc() const = 0;
    virtual bool load() = 0;
    virtual void purge() = 0;
    virtual std::optional<std::string> name() const = 0;
    // Empty for weights that are not trained.
    virtual UpdateWeights updateWeights() const = 0;
};

// Trainable convolution weights, as the training side provides them: also the state the
// kernels and the optimiser share, and loading, saving and synchronising.
class TrainableConvolutionWeights : public ConvolutionWeights, public NNDataSource {
public:
    virtual std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> updateState() const = 0;
};

// Presents a weight holder to a convolution kernel: every request goes to the holder.
class ConvolutionDataSource : public NNConvolutionDataSource {
public:
    explicit ConvolutionDataSource(std::shared_ptr<ConvolutionWeights> weights);
    const std::shared_ptr<ConvolutionWeights>& weightsHolder() const { return weights_; }

    std::shared_ptr<NNConvolutionDescriptor> descriptor() const override { return weights_->desc(); }
    const float* weights() override { return weights_->addressOfWeights(); }
    const float* biasTerms() override { return weights_->addressOfBiasTerms(); }
    bool load() override { return weights_->load(); }
    void purge() override { weights_->purge(); }
    std::string label() const override { return weights_->name().value_or(""); }
    std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> currentWeightsAndBiasesState() const override {
        auto trainable = std::dynamic_pointer_cast<TrainableConvolutionWeights>(weights_);
        return trainable ? trainable->updateState() : nullptr;
    }
    std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> update(
        CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
        const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState) override;

private:
    std::shared_ptr<ConvolutionWeights> weights_;
};

struct ConvolutionNodeMetrics {
    std::ptrdiff_t inputFeatureChannels = 0;
    std::ptrdiff_t kernelWidth = 0;
    std::ptrdiff_t kernelHeight = 0;
    std::ptrdiff_t outputFeatureChannels = 0;
    std::shared_ptr<NNConvolutionDescriptor> mpsDescriptor() const {
        return NNConvolutionDescriptor::make(kernelWidth, kernelHeight, inputFeatureChannels, outputFeatureChannels);
    }
    friend bool operator==(const ConvolutionNodeMetrics&, const ConvolutionNodeMetrics&) = default;
};

// A kernel (a convolution or a fully connected one) over the weights of "<name>.dat" in
// the directory, with its data source; the reader's error when the file cannot serve.
template <class Kernel>
struct InferenceKernel {
    std::shared_ptr<Kernel> kernel;
    std::shared_ptr<ConvolutionDataSource> dataSource;
};
Platform::Result<std::shared_ptr<ConvolutionWeights>> readInferenceWeights(
    const std::string& name, const std::filesystem::path& weightsDirectory,
    const std::shared_ptr<ComputeDevice>& device, std::optional<NNNeuronDescriptor> fusedNeuron);
template <class Kernel>
Platform::Result<InferenceKernel<Kernel>> makeInferenceKernel(const std::string& name,
                                                              const std::filesystem::path& weightsDirectory,
                                                              const std::shared_ptr<ComputeDevice>& device,
                                                              std::shared_ptr<NNPadding> padding,
                                                              std::optional<NNNeuronDescriptor> fusedNeuron) {
    auto weights = readInferenceWeights(name, weightsDirectory, device, fusedNeuron);
    if (!weights) return weights.error();
    auto dataSource = std::make_shared<ConvolutionDataSource>(*weights);
    auto kernel = std::make_shared<Kernel>(device, dataSource);
    kernel->setPadding(std::move(padding));
    return InferenceKernel<Kernel>{std::move(kernel), std::move(dataSource)};
}

// The shared padding policies: the destination keeps the source's size, or only the
// positions where the kernel fits are kept (centred; odd padding to the top left).
struct PaddingPolicy {
    static const std::shared_ptr<NNPadding>& same();
    static const std::shared_ptr<NNPadding>& validOnly();
};

// What convolution and fully connected layers share: a kernel over a data source and,
// for training, a gradient kernel and trainable weights; the records of the last passes;
// and the weight operations, which stop the program on an inference layer.
template <class Kernel>
class WeightedKernelLayer : public NeuralNetworkTrainableLayer,
                            public NeuralNetworkWeightsUpdating,
                            public NeuralNetworkWeightsPersisting,
                            public NeuralNetworkWeightsLoading {
public:
    // A training layer when a gradient kernel and trainable weights are given (both
    // destination allocators then become the temporary-image allocator).
    WeightedKernelLayer(std::shared_ptr<Kernel> kernel, std::shared_ptr<ConvolutionDataSource> dataSource,
                        std::shared_ptr<NNCNNGradientKernel> gradientKernel,
                        std::shared_ptr<TrainableConvolutionWeights> weights)
        : kernel_(std::move(kernel)),
          gradientKernel_(std::move(gradientKernel)),
          weights_(std::move(weights)),
          dataSource_(std::move(dataSource)) {
        PLATFORM_ASSERT(kernel_ && dataSource_);
        PLATFORM_ASSERT((gradientKernel_ == nullptr) == (weights_ == nullptr));
        if (isTraining()) setDestinationImageAllocator(NNImage::temporaryImageAllocator());
    }

    bool isTraining() const { return gradientKernel_ != nullptr; }
    const std::shared_ptr<Kernel>& kernel() const { return kernel_; }
    const std::shared_ptr<NNCNNGradientKernel>& gradientKernel() const { return gradientKernel_; }
    const std::shared_ptr<TrainableConvolutionWeights>& weights() const { return weights_; }
    const std::shared_ptr<ConvolutionDataSource>& dataSource() const { return dataSource_; }
    void setDataSource(std::shared_ptr<ConvolutionDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    const StateBatch& state() const { return state_; }

    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const {
        return kernel_->destinationImageAllocator();
    }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        kernel_->setDestinationImageAllocator(allocator);
        if (gradientKernel_) gradientKernel_->setDestinationImageAllocator(allocator);
    }

    const ImageBatch& forwardOutput() const override { return forwardOutput_; }
    const ImageBatch& forwardInput() const override { return forwardInput_; }
    const ImageBatch& gradientOutput() const override { return gradientOutput_; }
    void prepareGradientBatch(const ImageBatch&) override {}

    void synchronize(CommandBuffer& commandBuffer) override {
        requireTraining("synchronize");
        weights_->synchronize(commandBuffer);
    }
    Platform::Status saveWeights(const std::filesystem::path& directory) override {
        requireTraining("saveWeights");
        return weights_->saveWeights(directory);
    }
    Platform::Status loadWeights(const std::filesystem::path& directory) override {
        requireTraining("loadWeights");
        return weights_->loadWeights(directory);
    }

protected:
    // A training layer's kernels compute with the weights as they stand (loaded or updated).
    void takeCurrentWeights(CommandBuffer& commandBuffer) {
        if (isTraining()) kernel_->reloadWeightsAndBiases(commandBuffer, weights_->updateState());
    }

    void requireTraining(const char* operation) const {
        if (!isTraining()) PLATFORM_FATAL(std::string(operation) + " needs a training layer");
    }

    std::shared_ptr<Kernel> kernel_;
    std::shared_ptr<NNCNNGradientKernel> gradientKernel_;
    std::shared_ptr<TrainableConvolutionWeights> weights_;
    std::shared_ptr<ConvolutionDataSource> dataSource_;
    ImageBatch forwardInput_, forwardOutput_, gradientOutput_;
    StateBatch state_;
};

class ConvolutionLayer : public WeightedKernelLayer<NNCNNConvolution> {
public:
    // Weights from "<name>.dat" in the directory; the reader's error when it cannot be read.
    static Platform::Result<std::shared_ptr<ConvolutionLayer>> makeForInference(
        const std::string& name, const std::filesystem::path& weightsDirectory, std::shared_ptr<ComputeDevice> device,
        std::shared_ptr<NNPadding> padding, std::optional<NNNeuronDescriptor> fusedNeuron);

    // Trainable weights "<name>" (Glorot-uniform from the generator, zero biases) and a
    // gradient kernel; the padding on both kernels.
    static std::shared_ptr<ConvolutionLayer> makeForTraining(const std::string& name,
                                                             const ConvolutionNodeMetrics& metrics,
                                                             std::shared_ptr<ComputeDevice> device,
                                                             WeightsOptimizationContext& optimizationContext,
                                                             std::shared_ptr<NNPadding> padding,
                                                             AnyRandomNumberGenerator& rng);

    ConvolutionLayer(std::shared_ptr<NNCNNConvolution> kernel, std::shared_ptr<ConvolutionDataSource> dataSource,
                     std::shared_ptr<NNCNNGradientKernel> gradientKernel = nullptr,
                     std::shared_ptr<TrainableConvolutionWeights> weights = nullptr)
        : WeightedKernelLayer(std::move(kernel), std::move(dataSource), std::move(gradientKernel), std::move(weights)) {
    }

    ImageFeatureChannelFormat outputImageChannelFormat() const { return outputFormat_; }
    void setOutputImageChannelFormat(ImageFeatureChannelFormat format) { outputFormat_ = format; }

    void prepareForwardBatch(const ImageBatch& batch) override;
    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) override;
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) override;
    void encodeUpdate(CommandBuffer& commandBuffer) override;

private:
    ImageFeatureChannelFormat outputFormat_ = ImageFeatureChannelFormat::float32;
};

}  // namespace ZOLTMIR
