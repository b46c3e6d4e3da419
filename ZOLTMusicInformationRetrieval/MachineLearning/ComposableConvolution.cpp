#include "ZOLTMusicInformationRetrieval/MachineLearning/ComposableConvolution.h"

#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

namespace ZOLTMIR {

Platform::Result<MPSConvolution2DInferenceContext> MPSConvolution2DInferenceContext::make(
    const std::string& name, const std::filesystem::path& weightsDirectory, const std::shared_ptr<ComputeDevice>& device,
    std::shared_ptr<NNPadding> padding, std::optional<NNNeuronDescriptor> fusedNeuron) {
    auto weights = InferenceConvolutionWeights::make(device, name, fusedNeuron, weightsDirectory);
    if (!weights) return weights.error();
    MPSConvolution2DInferenceContext context;
    context.dataSource = std::make_shared<ConvolutionDataSource>(*weights);
    context.kernel = std::make_shared<NNCNNConvolution>(device, context.dataSource);
    context.kernel->setPadding(std::move(padding));
    return context;
}

}  // namespace ZOLTMIR
