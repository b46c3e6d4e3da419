// The training forms of the convolution and fully connected layers.

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionGradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FullyConnectedLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

namespace ZOLTMIR {

namespace {

// Both layer kinds are built here, and only the kernel and layer types differ. One weight holder
// serves the whole layer: the data source hands it to both kernels, and the layer keeps its own
// pointer for updating, saving and loading.
template <class Layer, class Kernel, class GradientKernel>
std::shared_ptr<Layer> makeTrainingLayer(const std::string& name, const ConvolutionNodeMetrics& metrics,
                                         std::shared_ptr<ComputeDevice> device, WeightsOptimizationContext& context,
                                         std::shared_ptr<NNPadding> padding,
                                         std::optional<NNNeuronDescriptor> fusedNeuron, AnyRandomNumberGenerator& rng) {
    auto weights = TrainingConvolutionWeights::make(device, name, metrics, context,
                                                    WeightsInitializing<float>::glorotUniform(), fusedNeuron, rng);
    auto dataSource = std::make_shared<ConvolutionDataSource>(weights);
    // The device is copied into each kernel rather than moved, because the gradient kernel on the
    // next line needs it too.
    auto kernel = std::make_shared<Kernel>(device, dataSource);
    auto gradient = std::make_shared<GradientKernel>(device, dataSource);
    // Both kernels get the same padding object, so the gradient pass assumes the geometry the
    // forward pass used.
    kernel->setPadding(padding);
    gradient->setPadding(padding);
    // A non-null gradient kernel together with non-null weights is what makes this a training
    // layer; the base constructor asserts that both or neither are given. The kernels must exist
    // by now, since that constructor also sets their destination allocators. Moving the weights is
    // fine because the data source holds its own reference.
    return std::make_shared<Layer>(std::move(kernel), std::move(dataSource), std::move(gradient), std::move(weights));
}

}  // namespace

std::shared_ptr<ConvolutionLayer> ConvolutionLayer::makeForTraining(const std::string& name,
                                                                    const ConvolutionNodeMetrics& metrics,
                                                                    std::shared_ptr<ComputeDevice> device,
                                                                    WeightsOptimizationContext& optimizationContext,
                                                                    std::shared_ptr<NNPadding> padding,
                                                                    AnyRandomNumberGenerator& rng) {
    // No neuron is fused into a trained convolution, while the fully connected form below passes
    // on the caller's choice.
    return makeTrainingLayer<ConvolutionLayer, NNCNNConvolution, NNCNNConvolutionGradient>(
        name, metrics, std::move(device), optimizationContext, std::move(padding), std::nullopt, rng);
}

std::shared_ptr<FullyConnectedLayer> FullyConnectedLayer::makeForTraining(
    const std::string& name, const ConvolutionNodeMetrics& metrics, std::shared_ptr<ComputeDevice> device,
    WeightsOptimizationContext& optimizationContext, std::shared_ptr<NNPadding> padding,
    std::optional<NNNeuronDescriptor> fusedNeuron, AnyRandomNumberGenerator& rng) {
    return makeTrainingLayer<FullyConnectedLayer, NNCNNFullyConnected, NNCNNFullyConnectedGradient>(
        name, metrics, std::move(device), optimizationContext, std::move(padding), fusedNeuron, rng);
}

}  // namespace ZOLTMIR
