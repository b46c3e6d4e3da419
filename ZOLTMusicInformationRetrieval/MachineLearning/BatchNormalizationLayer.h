#pragma once

// Batch normalisation layers: each channel c becomes γ[c]·(x − μ[c])/√(σ²[c] + 0.001) + β[c].
//
// Inference layers read γ, β, μ and σ² from "<name>.dat" (a BatchNormalizationNodeWeights
// message) of a weights directory; the channel count is the file's. A file whose channel
// count is not positive, or whose four arrays do not each hold exactly that many values,
// is refused.
//
// Training layers (makeForTraining) normalise with the statistics of each batch, keep the
// pass's batch state for the gradient and the update, learn γ and β through the
// optimisation context and keep running statistics (BatchNormalizationTrainingWeights.h).
// Training operations on an inference layer, and a gradient pass or update before a
// training forward pass, stop the program.
//
// Threads: one thread encodes a layer at a time.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationGradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

class BatchNormalizationInferenceWeights : public BatchNormalizationWeights {
public:
    static Platform::Result<std::shared_ptr<BatchNormalizationInferenceWeights>> make(
        std::string name, const std::filesystem::path& weightsDirectory);

    std::ptrdiff_t featureChannels() const override { return featureChannels_; }
    float* pointerToGamma() override { return gamma_ ? gamma_->data() : nullptr; }
    float* pointerToBeta() override { return beta_ ? beta_->data() : nullptr; }
    float* pointerToMean() override { return mean_ ? mean_->data() : nullptr; }
    float* pointerToVariance() override { return variance_ ? variance_->data() : nullptr; }
    UpdateGammaAndBeta updateGammaAndBeta() const override { return {}; }
    UpdateMeanAndVariance updateMeanAndVariance() const override { return {}; }
    std::string name() const override { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The weights file itself.
    const std::filesystem::path& weightsURL() const { return weightsURL_; }

    // Reads the file again; on any failure false and the buffers stay as they were.
    bool load() override;
    void purge() override;

    BatchNormalizationInferenceWeights(std::string name, std::filesystem::path weightsURL,
                                       std::ptrdiff_t featureChannels);

private:
    bool take(BatchNormalizationNodeWeights& message);

    std::ptrdiff_t featureChannels_;
    std::string name_;
    std::filesystem::path weightsURL_;
    std::optional<std::vector<float>> gamma_, beta_, mean_, variance_;
};

// Presents any batch-normalisation weights to the kernels.
class BatchNormalizationDataSource : public NNBatchNormalizationDataSource {
public:
    explicit BatchNormalizationDataSource(std::shared_ptr<BatchNormalizationWeights> weights);
    const std::shared_ptr<BatchNormalizationWeights>& weights() const { return weights_; }

    std::ptrdiff_t numberOfFeatureChannels() override { return weights_->featureChannels(); }
    const float* gamma() override { return weights_->pointerToGamma(); }
    const float* beta() override { return weights_->pointerToBeta(); }
    const float* mean() override { return weights_->pointerToMean(); }
    const float* variance() override { return weights_->pointerToVariance(); }
    bool load() override { return weights_->load(); }
    void purge() override { weights_->purge(); }
    std::string label() override { return weights_->name(); }
    bool respondsToUpdateGammaAndBeta() const override { return bool(weights_->updateGammaAndBeta()); }
    std::shared_ptr<NNCNNNormalizationGammaAndBetaState> currentGammaAndBetaState() const override;
    std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> currentMeanAndVarianceState() const override;
    std::shared_ptr<NNCNNNormalizationGammaAndBetaState> updateGammaAndBeta(
        CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state) override;
    bool respondsToUpdateMeanAndVariance() const override { return bool(weights_->updateMeanAndVariance()); }
    std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> updateMeanAndVariance(
        CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state) override;

private:
    std::shared_ptr<BatchNormalizationWeights> weights_;
};

class BatchNormalizationTrainingWeights;
class WeightsOptimizationContext;

class BatchNormalizationLayer : public NeuralNetworkTrainableLayer,
                                public NeuralNetworkWeightsUpdating,
                                public NeuralNetworkWeightsPersisting,
                                public NeuralNetworkWeightsLoading {
public:
    // The `featureChannels` argument is not used: the file's count is.
    static Platform::Result<std::shared_ptr<BatchNormalizationLayer>> makeForInference(
        const std::string& name, std::shared_ptr<ComputeDevice> device, std::ptrdiff_t featureChannels,
        const std::filesystem::path& weightsDirectory);

    // γ 1, β 0, σ² 1, μ 0; outputs from the temporary-image allocator.
    static std::shared_ptr<BatchNormalizationLayer> makeForTraining(const std::string& name,
                                                                    std::shared_ptr<ComputeDevice> device,
                                                                    std::ptrdiff_t featureChannels,
                                                                    WeightsOptimizationContext& optimizationContext);

    // An inference layer over the kernel; epsilon 0.001, identity neuron.
    BatchNormalizationLayer(std::shared_ptr<NNCNNBatchNormalization> kernel,
                            std::shared_ptr<BatchNormalizationDataSource> dataSource);
    // The start of a training layer: makeForTraining adds the kernels.
    explicit BatchNormalizationLayer(std::shared_ptr<BatchNormalizationTrainingWeights> trainingWeights);

    static constexpr float epsilon = 0.001f;

    bool isTraining() const { return gradientKernel_ != nullptr; }
    const std::shared_ptr<NNCNNBatchNormalization>& kernel() const { return kernel_; }
    const std::shared_ptr<NNCNNBatchNormalizationStatistics>& statsKernel() const { return statsKernel_; }
    const std::shared_ptr<NNCNNBatchNormalizationGradient>& gradientKernel() const { return gradientKernel_; }
    const std::shared_ptr<BatchNormalizationTrainingWeights>& trainingWeights() const { return trainingWeights_; }
    const std::shared_ptr<BatchNormalizationDataSource>& dataSource() const { return dataSource_; }
    const std::shared_ptr<NNCNNBatchNormalizationState>& bnState() const { return bnState_; }
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const {
        return kernel_->destinationImageAllocator();
    }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator);

    // A training pass reads each input four times (statistics, normalisation, and both
    // gradient kernels): three extra reads; inference none.
    void prepareForwardBatch(const ImageBatch& batch) override {
        if (isTraining()) imageBatchIncrementReadCount(batch, 3);
    }
    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) override;
    const ImageBatch& forwardOutput() const override { return forwardOutput_; }
    const ImageBatch& forwardInput() const override { return forwardInput_; }
    const ImageBatch& gradientOutput() const override { return gradientOutput_; }

    void prepareGradientBatch(const ImageBatch& gradients) override { imageBatchIncrementReadCount(gradients, 1); }
    void encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) override;
    void encodeUpdate(CommandBuffer& commandBuffer) override;
    void synchronize(CommandBuffer& commandBuffer) override;
    Platform::Status saveWeights(const std::filesystem::path& directory) override;
    Platform::Status loadWeights(const std::filesystem::path& directory) override;

private:
    void requireTraining(const char* operation) const;

    std::shared_ptr<NNCNNBatchNormalizationStatistics> statsKernel_;
    std::shared_ptr<NNCNNBatchNormalizationStatisticsGradient> gradientStatsKernel_;
    std::shared_ptr<NNCNNBatchNormalization> kernel_;
    std::shared_ptr<NNCNNBatchNormalizationGradient> gradientKernel_;
    std::shared_ptr<BatchNormalizationTrainingWeights> trainingWeights_;
    std::shared_ptr<BatchNormalizationDataSource> dataSource_;
    std::shared_ptr<NNCNNBatchNormalizationState> bnState_;
    ImageBatch forwardInput_, forwardOutput_, gradientOutput_;
};

}  // namespace ZOLTMIR
