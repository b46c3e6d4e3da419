#pragma once

// Convolution and fully connected kernels, the data-source interface through which they
// get their weights, and the states that carry weights and gradients between a forward
// pass, a backward pass and an optimiser.
//
// Weights are 32-bit floats in the order [output channel][kernel row][kernel column]
// [input channel] (input channel fastest), one bias per output channel. A kernel asks its
// data source to load when it is made, copies the values, and asks it to purge; a data
// source that fails to load leaves a kernel whose work yields zeros and fails its
// command buffer (see CommandQueue.h).
//
// The products run as im2col and single-precision GEMM through BLAS, spread over the
// device's threads by images or by blocks of destination rows.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CNNKernels.h"

namespace ZOLTMIR {

enum class NNDataType : unsigned { float16 = 0x10000010, float32 = 0x10000020 };

struct NNConvolutionDescriptor {
    std::ptrdiff_t kernelWidth = 1;
    std::ptrdiff_t kernelHeight = 1;
    std::ptrdiff_t inputFeatureChannels = 1;
    std::ptrdiff_t outputFeatureChannels = 1;
    std::ptrdiff_t strideInPixelsX = 1;
    std::ptrdiff_t strideInPixelsY = 1;
    std::ptrdiff_t groups = 1;
    std::optional<NNNeuronDescriptor> fusedNeuronDescriptor;

    static std::shared_ptr<NNConvolutionDescriptor> make(std::ptrdiff_t kernelWidth, std::ptrdiff_t kernelHeight,
                                                         std::ptrdiff_t inputFeatureChannels,
                                                         std::ptrdiff_t outputFeatureChannels,
                                                         std::optional<NNNeuronDescriptor> neuron = std::nullopt);
    // O × KH × KW × I (checked).
    std::size_t weightCount() const;
};

// Weights and biases a convolution reads, as an optimiser leaves them.
class NNCNNConvolutionWeightsAndBiasesState : public NNState {
public:
    NNCNNConvolutionWeightsAndBiasesState(std::shared_ptr<ComputeBuffer> weights, std::shared_ptr<ComputeBuffer> biases)
        : weights_(std::move(weights)), biases_(std::move(biases)) {}
    const std::shared_ptr<ComputeBuffer>& weights() const { return weights_; }
    const std::shared_ptr<ComputeBuffer>& biases() const { return biases_; }

private:
    std::shared_ptr<ComputeBuffer> weights_;
    std::shared_ptr<ComputeBuffer> biases_;
};

// How a training forward pass of a convolution ran, for its backward pass: the geometry
// (set when it is encoded) and the weights it computed with (set when it runs).
struct NNConvolutionForwardRecord {
    std::ptrdiff_t kernelWidth = 1, kernelHeight = 1, strideX = 1, strideY = 1;
    std::ptrdiff_t offsetX = 0, offsetY = 0;
    // The destination pixels written: columns [clipX, clipX + clipWidth), rows likewise.
    std::ptrdiff_t clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    std::ptrdiff_t destinationWidth = 0, destinationHeight = 0, destinationChannelOffset = 0;
    std::ptrdiff_t inputs = 0, outputs = 0;
    std::optional<NNNeuronDescriptor> neuron;
    std::shared_ptr<const std::vector<float>> weights;  // O × K
    std::shared_ptr<const std::vector<float>> biases;   // O
};

// The weight and bias gradients of one convolution's backward pass. A training forward
// pass gives every image of its batch the same state: the backward pass sums the batch's
// gradients into it.
class NNCNNConvolutionGradientState : public NNState {
public:
    NNCNNConvolutionGradientState(bool temporary, std::shared_ptr<ComputeBuffer> gradientForWeights,
                                  std::shared_ptr<ComputeBuffer> gradientForBiases)
        : NNState(temporary),
          gradientForWeights_(std::move(gradientForWeights)),
          gradientForBiases_(std::move(gradientForBiases)),
          record_(std::make_shared<NNConvolutionForwardRecord>()) {}
    const std::shared_ptr<ComputeBuffer>& gradientForWeights() const { return gradientForWeights_; }
    const std::shared_ptr<ComputeBuffer>& gradientForBiases() const { return gradientForBiases_; }
    const std::shared_ptr<NNConvolutionForwardRecord>& forwardRecord() const { return record_; }

private:
    std::shared_ptr<ComputeBuffer> gradientForWeights_;
    std::shared_ptr<ComputeBuffer> gradientForBiases_;
    std::shared_ptr<NNConvolutionForwardRecord> record_;
};

class NNConvolutionDataSource {
public:
    virtual ~NNConvolutionDataSource() = default;
    virtual NNDataType dataType() const { return NNDataType::float32; }
    virtual std::shared_ptr<NNConvolutionDescriptor> descriptor() const = 0;
    // After a successful load(): descriptor()->weightCount() weights, and the output
    // channels' biases or none.
    virtual const float* weights() = 0;
    virtual const float* biasTerms() = 0;
    virtual bool load() = 0;
    virtual void purge() = 0;
    virtual std::string label() const = 0;
    // Trainable weights as they stand now (the state the optimiser updates); none for
    // weights that are not trained. Graph kernels compute with it.
    virtual std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> currentWeightsAndBiasesState() const {
        return nullptr;
    }
    // A training step's update; none keeps the weights as they are.
    virtual std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> update(
        CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
        const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState) {
        (void)commandBuffer;
        (void)gradientState;
        (void)sourceState;
        return nullptr;
    }
};

class NNCNNConvolution : public NNCNNKernel {
public:
    NNCNNConvolution(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNConvolutionDataSource> weights);

    std::ptrdiff_t inputFeatureChannels() const { return descriptor_.inputFeatureChannels; }
    std::ptrdiff_t outputFeatureChannels() const { return descriptor_.outputFeatureChannels; }
    const NNConvolutionDescriptor& convolutionDescriptor() const { return descriptor_; }
    std::optional<NNNeuronDescriptor> fusedNeuronDescriptor() const { return descriptor_.fusedNeuronDescriptor; }
    const std::shared_ptr<NNConvolutionDataSource>& dataSource() const { return dataSource_; }
    // False when the data source failed to load: the kernel then yields zeros.
    bool weightsAvailable() const;

    // Reads the weights from the data source again (at once).
    void reloadWeightsAndBiasesFromDataSource();
    // Takes the weights and biases of the state for the work encoded after this call.
    void reloadWeightsAndBiases(CommandBuffer& commandBuffer,
                                const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& state);

    std::ptrdiff_t destinationFeatureChannels(std::ptrdiff_t) const override { return outputFeatureChannels(); }

    // The values the kernel computes with, as a copy (for tests and optimisers).
    std::vector<float> weightValues() const;
    std::vector<float> biasValues() const;

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;
    // One gradient state for the whole batch (see NNCNNConvolutionGradientState).
    StateBatch makeResultStates(CommandBuffer& commandBuffer, const ImageBatch& sources, const StateBatch& sourceStates,
                                const ImageBatch& destinations, bool temporary) override;

    struct Parameters {
        std::mutex mutex;
        bool available = false;
        std::vector<float> weights;  // O × K
        std::vector<float> biases;   // O
    };

private:
    void loadFromDataSource();

    std::shared_ptr<NNConvolutionDataSource> dataSource_;
    NNConvolutionDescriptor descriptor_;
    std::shared_ptr<Parameters> parameters_;
};

// A convolution whose destination is one pixel per image: the window (the kernel's width
// and height, placed by the offset; by default from the source's top-left corner) maps to
// the output channels.
class NNCNNFullyConnected : public NNCNNConvolution {
public:
    NNCNNFullyConnected(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNConvolutionDataSource> weights);
    ImageDescriptor destinationImageDescriptor(const ImageBatch& sources, const StateBatch& sourceStates) override;

protected:
    NNOffset paddingOffset(const NNImage& source) const override;
};

}  // namespace ZOLTMIR
