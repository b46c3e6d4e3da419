#pragma once

// The learnable parameters of one batch normalisation (γ, β), its running statistics (μ,
// σ²) and the optimiser state of γ and β, in buffers both sides use. The kernels read them
// through a BatchNormalizationDataSource and, during training, call the two updates:
//   updateGammaAndBeta: the optimiser's step on γ and β from the gradients in the batch
//     state;
//   updateMeanAndVariance: running ← 0.9·running + 0.1·batch, for the mean and the
//     (biased) variance, done as a descent step of rate −0.1 with L2 scale −1.
//
// Saved as "<name>.dat" (a BatchNormalizationNodeWeights message: γ, β, μ, σ²; no
// optimiser state). Loading needs at least C values in each array (a shorter file is
// refused and changes nothing) and leaves the moments as they were.
//
// Threads: built, saved and loaded on the training thread; updates encode work only.

#include <filesystem>
#include <memory>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

namespace ZOLTMIR {

class BatchNormalizationTrainingWeights final : public BatchNormalizationWeights, public NNDataSource {
public:
    static std::shared_ptr<BatchNormalizationTrainingWeights> make(std::shared_ptr<ComputeDevice> device,
                                                                   std::string name, std::ptrdiff_t featureChannels,
                                                                   WeightsOptimizationContext& optimizationContext,
                                                                   float gammaInit = 1.0f, float betaInit = 0.0f,
                                                                   float varianceInit = 1.0f, float meanInit = 0.0f);

    // BatchNormalizationWeights
    std::ptrdiff_t featureChannels() const override { return featureChannels_; }
    float* pointerToGamma() override { return gamma_->floats(); }
    float* pointerToBeta() override { return beta_->floats(); }
    float* pointerToMean() override { return mean_->floats(); }
    float* pointerToVariance() override { return variance_->floats(); }
    UpdateGammaAndBeta updateGammaAndBeta() const override { return updateGammaAndBeta_; }
    UpdateMeanAndVariance updateMeanAndVariance() const override { return updateMeanAndVariance_; }
    std::string name() const override { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool load() override { return true; }
    void purge() override {}

    const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& gammaAndBetaState() const { return gammaAndBeta_; }
    const std::shared_ptr<NNCNNNormalizationMeanAndVarianceState>& meanAndVarianceState() const {
        return meanAndVariance_;
    }
    const std::shared_ptr<WeightsOptimizer>& optimizer() const { return optimizer_; }
    const std::shared_ptr<NNVector>& gammaMomentumVector() const { return gammaMomentumVector_; }
    const std::shared_ptr<NNVector>& gammaVelocityVector() const { return gammaVelocityVector_; }
    const std::shared_ptr<NNVector>& betaMomentumVector() const { return betaMomentumVector_; }
    const std::shared_ptr<NNVector>& betaVelocityVector() const { return betaVelocityVector_; }

    // NNDataSource
    void synchronize(CommandBuffer& commandBuffer) override;
    Platform::Status saveWeights(const std::filesystem::path& directory) override;
    Platform::Status loadWeights(const std::filesystem::path& directory) override;

    BatchNormalizationTrainingWeights() = default;

private:
    std::ptrdiff_t featureChannels_ = 0;
    std::shared_ptr<ComputeBuffer> gamma_, gammaMomentum_, gammaVelocity_, beta_, betaMomentum_, betaVelocity_, mean_,
        variance_;
    std::shared_ptr<NNVector> gammaVelocityVector_, gammaMomentumVector_, betaVelocityVector_, betaMomentumVector_,
        gammaVector_, betaVector_, meanVector_, varianceVector_;
    std::shared_ptr<NNCNNNormalizationGammaAndBetaState> gammaAndBeta_;
    std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> meanAndVariance_;
    std::shared_ptr<WeightsOptimizer> optimizer_;
    std::shared_ptr<NNOptimizerStochasticGradientDescent> meanOptimizer_, varianceOptimizer_;
    std::string name_;
    UpdateGammaAndBeta updateGammaAndBeta_;
    UpdateMeanAndVariance updateMeanAndVariance_;
};

}  // namespace ZOLTMIR
