#pragma once

// The trainable weight set of one convolution or fully connected layer: the weights and
// biases the kernels read (in a weights-and-biases state the optimiser updates), the
// optimiser made by the network's optimisation context, its momentum and velocity, and the
// file "<name>.dat" (a ConvolutionNodeWeights message) it is saved to and loaded from.
//
// Weights start from the initialiser (called with inputs, kernel width, kernel height,
// outputs, drawing from the caller's generator); biases and moments start at zero. The
// optimiser's state is attached for checkpoints (WeightsOptimization.h).
//
// Loading copies the file's first W weights and B biases (a file holding fewer is
// refused and changes nothing); the moments keep their values. Saving writes the weights
// and biases the processor sees: after training, synchronise and wait first.
//
// Threads: built, saved and loaded on the thread that drives training; updates only
// encode work into the command buffers they are given.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

namespace ZOLTMIR {

class TrainingConvolutionWeights final : public TrainableConvolutionWeights,
                                         public std::enable_shared_from_this<TrainingConvolutionWeights> {
public:
    static std::shared_ptr<TrainingConvolutionWeights> make(std::shared_ptr<ComputeDevice> device, std::string name,
                                                            const ConvolutionNodeMetrics& metrics,
                                                            WeightsOptimizationContext& optimizerContext,
                                                            const WeightsInitializing<float>& initializer,
                                                            std::optional<NNNeuronDescriptor> fusedNeuronDescriptor,
                                                            AnyRandomNumberGenerator& rng);

    // ConvolutionWeights
    const float* addressOfWeights() override { return updateState_->weights()->floats(); }
    const float* addressOfBiasTerms() override {
        return updateState_->biases() ? updateState_->biases()->floats() : nullptr;
    }
    std::shared_ptr<NNConvolutionDescriptor> desc() const override { return desc_; }
    bool load() override { return true; }
    void purge() override {}
    std::optional<std::string> name() const override { return name_; }
    UpdateWeights updateWeights() const override { return updateWeights_; }
    void setUpdateWeights(UpdateWeights update) { updateWeights_ = std::move(update); }

    std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> updateState() const override { return updateState_; }
    const std::shared_ptr<WeightsOptimizer>& optimizer() const { return optimizer_; }
    std::ptrdiff_t kernelWidth() const { return metrics_.kernelWidth; }
    std::ptrdiff_t kernelHeight() const { return metrics_.kernelHeight; }
    std::ptrdiff_t inputFeatureChannels() const { return metrics_.inputFeatureChannels; }
    std::ptrdiff_t outputFeatureChannels() const { return metrics_.outputFeatureChannels; }
    const std::shared_ptr<NNVector>& weightsMomentumVector() const { return weightsMomentum_; }
    const std::shared_ptr<NNVector>& weightsVelocityVector() const { return weightsVelocity_; }
    const std::shared_ptr<NNVector>& biasesMomentumVector() const { return biasesMomentum_; }
    const std::shared_ptr<NNVector>& biasesVelocityVector() const { return biasesVelocity_; }

    // NNDataSource
    void synchronize(CommandBuffer& commandBuffer) override { updateState_->synchronize(commandBuffer); }
    Platform::Status saveWeights(const std::filesystem::path& directory) override;
    Platform::Status loadWeights(const std::filesystem::path& directory) override;

    TrainingConvolutionWeights(std::shared_ptr<ComputeDevice> device, std::string name,
                               const ConvolutionNodeMetrics& metrics);

private:
    ConvolutionNodeMetrics metrics_;
    std::shared_ptr<NNConvolutionDescriptor> desc_;
    std::string name_;
    std::shared_ptr<ComputeDevice> device_;
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<WeightsOptimizer> optimizer_;
    std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState> updateState_;
    std::shared_ptr<NNVector> weightsVelocity_, weightsMomentum_, biasesVelocity_, biasesMomentum_;
    UpdateWeights updateWeights_;
};

}  // namespace ZOLTMIR
