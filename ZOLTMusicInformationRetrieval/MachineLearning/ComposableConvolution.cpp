/*
 * Builds a convolution context by loading the weights and kernel together through
 * makeInferenceKernel, passing on its error if that fails.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/ComposableConvolution.h"

namespace ZOLTMIR {

Platform::Result<MPSConvolution2DInferenceContext> MPSConvolution2DInferenceContext::make(
    const std::string& name, const std::filesystem::path& weightsDirectory,
    const std::shared_ptr<ComputeDevice>& device, std::shared_ptr<NNPadding> padding,
    std::optional<NNNeuronDescriptor> fusedNeuron) {
    auto made = makeInferenceKernel<NNCNNConvolution>(name, weightsDirectory, device, std::move(padding), fusedNeuron);
    if (!made) return made.error();
    // The context takes over both parts; its output batch stays empty until a pass fills it.
    return MPSConvolution2DInferenceContext{std::move(made->dataSource), std::move(made->kernel), {}};
}

}  // namespace ZOLTMIR
