#pragma once

// The trained weights of one convolution or fully connected layer, read from
// "<name>.dat" (a ConvolutionNodeWeights message) of a weights directory. The shape is
// read when the object is made; the values only when a kernel asks to load them, and they
// are freed again when it purges.
//
// A file whose kernel sizes or channel counts are not positive, or whose weights do not
// number O × KH × KW × I (or whose biases number neither O nor 0), is refused when the
// object is made, and a load of such a file fails, so no kernel reads past an array.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

namespace ZOLTMIR {

class InferenceConvolutionWeights : public ConvolutionWeights {
public:
    static Platform::Result<std::shared_ptr<InferenceConvolutionWeights>> make(
        const std::shared_ptr<ComputeDevice>& device, const std::string& name,
        std::optional<NNNeuronDescriptor> fusedNeuron, const std::filesystem::path& weightsDirectory);

    std::ptrdiff_t kernelWidth() const { return desc_->kernelWidth; }
    std::ptrdiff_t kernelHeight() const { return desc_->kernelHeight; }
    std::ptrdiff_t inputFeatureChannels() const { return desc_->inputFeatureChannels; }
    std::ptrdiff_t outputFeatureChannels() const { return desc_->outputFeatureChannels; }
    const std::filesystem::path& weightsURL() const { return weightsURL_; }
    bool isLoaded() const { return loaded_; }

    // Requires a successful load() (stops the program otherwise).
    const float* addressOfWeights() override;
    const float* addressOfBiasTerms() override;
    std::shared_ptr<NNConvolutionDescriptor> desc() const override { return desc_; }
    bool load() override;
    void purge() override;
    std::optional<std::string> name() const override { return name_; }
    UpdateWeights updateWeights() const override { return {}; }

    InferenceConvolutionWeights(std::string name, std::filesystem::path weightsURL,
                                std::shared_ptr<NNConvolutionDescriptor> desc);

private:
    std::string name_;
    std::filesystem::path weightsURL_;
    std::shared_ptr<NNConvolutionDescriptor> desc_;
    bool loaded_ = false;
    std::vector<float> weightsBuffer_;
    std::vector<float> biasesBuffer_;
};

}  // namespace ZOLTMIR
