/*
 * Keeps a gate's weights and biases as two float vectors and moves them between memory, raw files
 * and matrices. The directory given at construction decides the behaviour: with one, load and
 * purge fill and empty the vectors; without one, both return at once and the values set by
 * makeForTraining stay. The sizes that reads, saves and matrix copies are checked against come
 * from the descriptor's channel counts. Inference weights need a load before weights() is called,
 * which stops the program on an absent or empty vector.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/RNNWeights.h"

#include <cstdio>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

RNNWeights::RNNWeights(std::string name, std::shared_ptr<NNConvolutionDescriptor> desc,
                       std::optional<std::filesystem::path> directory)
    : desc_(std::move(desc)), name_(std::move(name)), directory_(std::move(directory)) {
    // The counts used for the buffers are plain channel products, I·O and O, which cover the whole
    // kernel only when it is 1 × 1.
    PLATFORM_ASSERT(desc_ && desc_->kernelWidth == 1 && desc_->kernelHeight == 1);
}

std::shared_ptr<RNNWeights> RNNWeights::makeForInference(std::string name, std::ptrdiff_t inputs,
                                                         std::ptrdiff_t outputs,
                                                         std::optional<NNNeuronDescriptor> fusedNeuron,
                                                         std::filesystem::path weightsDirectory) {
    return std::make_shared<RNNWeights>(std::move(name),
                                        NNConvolutionDescriptor::make(1, 1, inputs, outputs, fusedNeuron),
                                        std::move(weightsDirectory));
}

std::shared_ptr<RNNWeights> RNNWeights::makeForTraining(std::string name, std::ptrdiff_t inputs, std::ptrdiff_t outputs,
                                                        std::optional<NNNeuronDescriptor> fusedNeuron,
                                                        std::vector<float> initialWeights, float biasInit) {
    auto weights = std::make_shared<RNNWeights>(
        std::move(name), NNConvolutionDescriptor::make(1, 1, inputs, outputs, fusedNeuron), std::nullopt);
    // Checked before the move, so the stored vector has one value per connection: 3 inputs and 2
    // outputs need 6 weights and get 2 biases.
    PLATFORM_ASSERT(initialWeights.size() == weights->weightCount());
    weights->weightsBuffer_ = std::move(initialWeights);
    weights->biasesBuffer_ = std::vector<float>(weights->biasCount(), biasInit);
    return weights;
}

std::filesystem::path RNNWeights::weightsURL(const std::string& name, const std::filesystem::path& directory) {
    return weightFile(directory, name + "_w");
}

std::filesystem::path RNNWeights::biasesURL(const std::string& name, const std::filesystem::path& directory) {
    return weightFile(directory, name + "_b");
}

const float* RNNWeights::weights() {
    if (!weightsBuffer_ || weightsBuffer_->empty()) PLATFORM_FATAL("gate weights read while not loaded");
    return weightsBuffer_->data();
}

const float* RNNWeights::biasTerms() {
    if (!biasesBuffer_ || biasesBuffer_->empty()) return nullptr;
    return biasesBuffer_->data();
}

bool RNNWeights::load() {
    if (!directory_) return true;
    auto report = [](const Platform::Error& error) {
        std::printf("Encountered error when loading weights: %s\n", error.localizedDescription.c_str());
        std::fflush(stdout);
        return false;
    };
    auto weights = readRawFloats(weightsURL(name_, *directory_), weightCount());
    if (!weights) return report(weights.error());
    // The weights are committed before the bias file is read, so an error there answers false with
    // the new weights and the earlier biases in place.
    weightsBuffer_ = std::move(*weights);
    auto biases = readRawFloats(biasesURL(name_, *directory_), biasCount());
    if (!biases) return report(biases.error());
    biasesBuffer_ = std::move(*biases);
    return true;
}

void RNNWeights::purge() {
    if (!directory_) return;
    // Assigning a fresh vector gives up the old storage, which clear() would keep as capacity. The
    // optional stays engaged but empty, so readers have to test for both states.
    weightsBuffer_ = std::vector<float>();
    biasesBuffer_ = std::vector<float>();
}

// Unlike load, takes the directory from the caller and ignores directory_, so it also fills
// training weights, and it returns the error instead of printing it.
Platform::Status RNNWeights::loadWeights(const std::filesystem::path& directory) {
    auto weights = readRawFloats(weightsURL(name_, directory), weightCount());
    if (!weights) return weights.error();
    weightsBuffer_ = std::move(*weights);
    auto biases = readRawFloats(biasesURL(name_, directory), biasCount());
    if (!biases) return biases.error();
    biasesBuffer_ = std::move(*biases);
    return {};
}

Platform::Status RNNWeights::saveWeights(const std::filesystem::path& directory) const {
    // Both vectors must be complete before the first file is written, so purged inference weights
    // have to be loaded again before a save.
    if (!weightsBuffer_ || weightsBuffer_->size() != weightCount() || !biasesBuffer_ ||
        biasesBuffer_->size() != biasCount())
        PLATFORM_FATAL("gate weights saved while not loaded");
    if (auto status = writeRawFloats(weightsURL(name_, directory), *weightsBuffer_); !status) return status;
    return writeRawFloats(biasesURL(name_, directory), *biasesBuffer_);
}

void RNNWeights::copyFrom(const NNMatrix& weights, const NNMatrix* biases) {
    PLATFORM_ASSERT(weightsBuffer_ && weightsBuffer_->size() == weightCount());
    PLATFORM_ASSERT(std::size_t(weights.rows() * weights.columns()) == weightCount());
    // One memcpy takes all rows, so no padding may sit between them: rows of 3 columns need a
    // stride of 12 bytes. A single row has no successor, so its stride does not matter.
    PLATFORM_ASSERT(weights.rows() <= 1 || weights.rowBytes() == std::size_t(weights.columns()) * sizeof(float));
    std::memcpy(weightsBuffer_->data(), weights.element(0, 0), weightCount() * sizeof(float));
    // A null bias matrix leaves the current biases as they are.
    if (biases) {
        PLATFORM_ASSERT(biasesBuffer_ && std::size_t(biases->columns()) == biasCount());
        std::memcpy(biasesBuffer_->data(), biases->element(0, 0), biasCount() * sizeof(float));
    }
}

}  // namespace ZOLTMIR
