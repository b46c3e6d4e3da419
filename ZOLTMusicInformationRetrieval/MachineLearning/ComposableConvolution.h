#pragma once

// Value records for composing a convolution layer out of parts: a shape, a context holding
// the kernel and the images of the last pass, and records of callbacks that encode the
// forward or backward pass. Records holding kernels share them when copied.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

namespace ZOLTMIR {

template <class A, class B>
struct Graph {
    std::function<std::function<B(B)>(A)> output;
};

template <class L>
struct Conv2D {
    std::function<L(std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t)> buildLayer;
};

struct Conv2DContext {
    std::shared_ptr<ConvolutionWeights> weights;
};

template <class C>
struct Convolution2D {
    ConvolutionNodeMetrics metrics;
    C context;
};

template <class C>
struct InferenceLayer {
    C context;
};

template <class K>
struct MPSInferenceContext {
    std::shared_ptr<K> kernel;
    ImageBatch forwardOutput;
};

template <class G>
struct MPSGradientContext {
    std::shared_ptr<G> gradient;
    ImageBatch forwardInput;
    ImageBatch gradientOutput;
    StateBatch state;
};

template <class C>
struct MPSInferrable {
    std::function<void(C&, const ImageBatch&, CommandBuffer&)> encodeForwardBatch;

    // For a convolution context: the context's outputs become the kernel's batch
    // encoding of the images.
    static MPSInferrable conv2d() requires std::same_as<C, MPSInferenceContext<NNCNNConvolution>> {
        return {[](C& context, const ImageBatch& images, CommandBuffer& commandBuffer) {
            context.forwardOutput = context.kernel->encodeBatch(commandBuffer, images);
        }};
    }
};

template <class C>
struct MPSTrainable {
    std::function<void(C&, const ImageBatch&, CommandBuffer&)> encodeGradientBatch;

    // For a gradient context: the gradient kernel over the given gradients, the context's
    // forward inputs and states.
    static MPSTrainable conv2d() requires
        std::derived_from<typename decltype(C::gradient)::element_type, NNCNNGradientKernel> {
        return {[](C& context, const ImageBatch& gradients, CommandBuffer& commandBuffer) {
            context.gradientOutput =
                context.gradient->encodeBatch(commandBuffer, gradients, context.forwardInput, context.state);
        }};
    }
};

struct MPSConvolution2DInferenceContext {
    std::shared_ptr<ConvolutionDataSource> dataSource;
    std::shared_ptr<NNCNNConvolution> kernel;
    ImageBatch forwardOutput;

    // Weights from "<name>.dat" of the directory; the reader's error otherwise.
    static Platform::Result<MPSConvolution2DInferenceContext> make(const std::string& name,
                                                                   const std::filesystem::path& weightsDirectory,
                                                                   const std::shared_ptr<ComputeDevice>& device,
                                                                   std::shared_ptr<NNPadding> padding,
                                                                   std::optional<NNNeuronDescriptor> fusedNeuron);
};

struct MPSConvolution2DTrainingContext {
    std::shared_ptr<NNCNNConvolution> kernel;
    std::shared_ptr<NNCNNGradientKernel> gradient;
    std::shared_ptr<TrainableConvolutionWeights> weights;
    std::shared_ptr<ConvolutionDataSource> dataSource;
    ImageBatch forwardInput, forwardOutput, gradientOutput;
    StateBatch state;
};

}  // namespace ZOLTMIR
