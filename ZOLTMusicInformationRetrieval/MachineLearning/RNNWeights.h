#pragma once

// One gate matrix of a GRU layer with its biases, presented to the recurrent kernel as a
// 1 × 1 convolution data source (I input channels, O output channels; weights
// output-major, element (o, i) at o·I + i). Stored as the raw float files
// "<name>_w.dat" (O·I floats) and "<name>_b.dat" (O floats).
//
// Inference weights name a weights directory and read their files when a kernel asks them
// to load (a failure prints "Encountered error when loading weights: …" and answers
// false), and free them when it purges. Training weights hold their values from the start
// and ignore load and purge.
//
// Reading a file that does not hold exactly the expected number of floats (1 to 3
// trailing bytes aside) fails with unexpectedSize and leaves the buffer as it was.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNMatrix.h"

namespace ZOLTMIR {

class RNNWeights : public NNConvolutionDataSource {
public:
    static std::shared_ptr<RNNWeights> makeForInference(std::string name, std::ptrdiff_t inputFeatureChannels,
                                                        std::ptrdiff_t outputFeatureChannels,
                                                        std::optional<NNNeuronDescriptor> fusedNeuron,
                                                        std::filesystem::path weightsDirectory);
    // Training weights with the given O·I initial weights and every bias `biasInit`.
    static std::shared_ptr<RNNWeights> makeForTraining(std::string name, std::ptrdiff_t inputFeatureChannels,
                                                       std::ptrdiff_t outputFeatureChannels,
                                                       std::optional<NNNeuronDescriptor> fusedNeuron,
                                                       std::vector<float> initialWeights, float biasInit);

    static std::filesystem::path weightsURL(const std::string& name, const std::filesystem::path& directory);
    static std::filesystem::path biasesURL(const std::string& name, const std::filesystem::path& directory);

    const std::string& name() const { return name_; }
    const std::optional<std::filesystem::path>& weightsDirectoryURL() const { return directory_; }
    // Absent until allocated; empty after a purge.
    const std::optional<std::vector<float>>& weightsBuffer() const { return weightsBuffer_; }
    const std::optional<std::vector<float>>& biasesBuffer() const { return biasesBuffer_; }

    // The data-source side. weights() stops the program when no weights are loaded;
    // biasTerms() answers none after a purge.
    std::shared_ptr<NNConvolutionDescriptor> descriptor() const override { return desc_; }
    const float* weights() override;
    const float* biasTerms() override;
    bool load() override;
    void purge() override;
    std::string label() const override { return name_; }

    // Copies the files of the directory into the buffers (allocating them for inference
    // weights that were purged or never loaded).
    Platform::Status loadWeights(const std::filesystem::path& directory);
    Platform::Status saveWeights(const std::filesystem::path& directory) const;
    // Copies densely packed rows × columns values (and a bias row) into the buffers; the
    // matrices must match the buffers' sizes.
    void copyFrom(const NNMatrix& weights, const NNMatrix* biases);

    RNNWeights(std::string name, std::shared_ptr<NNConvolutionDescriptor> desc,
               std::optional<std::filesystem::path> directory);

private:
    std::size_t weightCount() const { return std::size_t(desc_->inputFeatureChannels * desc_->outputFeatureChannels); }
    std::size_t biasCount() const { return std::size_t(desc_->outputFeatureChannels); }

    std::shared_ptr<NNConvolutionDescriptor> desc_;
    std::string name_;
    std::optional<std::vector<float>> weightsBuffer_;
    std::optional<std::vector<float>> biasesBuffer_;
    std::optional<std::filesystem::path> directory_;
};

}  // namespace ZOLTMIR
