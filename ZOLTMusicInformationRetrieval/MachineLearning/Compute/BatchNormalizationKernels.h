#pragma once

// Batch normalisation over feature channels: y = γ·(x − μ)/√(σ² + ε) + β per channel, then
// an optional fused neuron. The inference kernel uses the data source's mean and
// variance; the states below carry batch statistics and parameters between the training
// kernels (added by the training side) and the optimisers.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CNNKernels.h"

namespace ZOLTMIR {

// γ and β as an optimiser leaves them.
class NNCNNNormalizationGammaAndBetaState : public NNState {
public:
    NNCNNNormalizationGammaAndBetaState(std::shared_ptr<ComputeBuffer> gamma, std::shared_ptr<ComputeBuffer> beta)
        : gamma_(std::move(gamma)), beta_(std::move(beta)) {}
    const std::shared_ptr<ComputeBuffer>& gamma() const { return gamma_; }
    const std::shared_ptr<ComputeBuffer>& beta() const { return beta_; }

private:
    std::shared_ptr<ComputeBuffer> gamma_, beta_;
};

// Running mean and variance.
class NNCNNNormalizationMeanAndVarianceState : public NNState {
public:
    NNCNNNormalizationMeanAndVarianceState(std::shared_ptr<ComputeBuffer> mean, std::shared_ptr<ComputeBuffer> variance)
        : mean_(std::move(mean)), variance_(std::move(variance)) {}
    const std::shared_ptr<ComputeBuffer>& mean() const { return mean_; }
    const std::shared_ptr<ComputeBuffer>& variance() const { return variance_; }

private:
    std::shared_ptr<ComputeBuffer> mean_, variance_;
};

// What one training forward pass leaves: the batch mean and (biased) variance, the γ, β
// and ε the normalisation used, and (after the backward pass) the gradients of γ and β.
// Buffers of featureChannels floats.
class NNCNNBatchNormalizationState : public NNState {
public:
    NNCNNBatchNormalizationState(bool temporary, std::ptrdiff_t featureChannels, const ComputeDevice& device);
    std::ptrdiff_t featureChannels() const { return featureChannels_; }
    const std::shared_ptr<ComputeBuffer>& mean() const { return mean_; }
    const std::shared_ptr<ComputeBuffer>& variance() const { return variance_; }
    const std::shared_ptr<ComputeBuffer>& gamma() const { return gamma_; }
    const std::shared_ptr<ComputeBuffer>& beta() const { return beta_; }
    const std::shared_ptr<ComputeBuffer>& gradientForGamma() const { return gradientForGamma_; }
    const std::shared_ptr<ComputeBuffer>& gradientForBeta() const { return gradientForBeta_; }
    float epsilon() const { return epsilon_; }
    void setEpsilon(float epsilon) { epsilon_ = epsilon; }

private:
    std::ptrdiff_t featureChannels_;
    std::shared_ptr<ComputeBuffer> mean_, variance_, gamma_, beta_, gradientForGamma_, gradientForBeta_;
    float epsilon_ = 0.001f;
};

class NNBatchNormalizationDataSource {
public:
    virtual ~NNBatchNormalizationDataSource() = default;
    virtual std::ptrdiff_t numberOfFeatureChannels() = 0;
    // After a successful load(): numberOfFeatureChannels() values each, or none
    // (γ 1, β 0, μ 0, σ² 1).
    virtual const float* gamma() = 0;
    virtual const float* beta() = 0;
    virtual const float* mean() = 0;
    virtual const float* variance() = 0;
    virtual bool load() = 0;
    virtual void purge() = 0;
    virtual std::string label() = 0;
    // Training updates: a source answers for them only when it can make them.
    virtual bool respondsToUpdateGammaAndBeta() const { return false; }
    virtual std::shared_ptr<NNCNNNormalizationGammaAndBetaState> updateGammaAndBeta(
        CommandBuffer&, const std::shared_ptr<NNCNNBatchNormalizationState>&) {
        return nullptr;
    }
    // Trained parameters as they stand now; none for parameters that are not trained.
    virtual std::shared_ptr<NNCNNNormalizationGammaAndBetaState> currentGammaAndBetaState() const { return nullptr; }
    virtual std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> currentMeanAndVarianceState() const {
        return nullptr;
    }
    virtual bool respondsToUpdateMeanAndVariance() const { return false; }
    virtual std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> updateMeanAndVariance(
        CommandBuffer&, const std::shared_ptr<NNCNNBatchNormalizationState>&) {
        return nullptr;
    }
};

class NNCNNBatchNormalization : public NNCNNKernel {
public:
    NNCNNBatchNormalization(std::shared_ptr<ComputeDevice> device,
                            std::shared_ptr<NNBatchNormalizationDataSource> dataSource,
                            std::optional<NNNeuronDescriptor> fusedNeuron = std::nullopt);

    const std::shared_ptr<NNBatchNormalizationDataSource>& dataSource() const { return dataSource_; }
    std::ptrdiff_t numberOfFeatureChannels() const { return channels_; }
    std::optional<NNNeuronDescriptor> fusedNeuronDescriptor() const { return neuron_; }
    float epsilon() const { return epsilon_; }
    void setEpsilon(float epsilon) { epsilon_ = epsilon; }
    bool weightsAvailable() const;

    void reloadGammaAndBetaFromDataSource();
    void reloadMeanAndVarianceFromDataSource();
    // Take the state's values for the work encoded after this call.
    void reloadGammaAndBeta(CommandBuffer& commandBuffer,
                            const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& state);
    void reloadMeanAndVariance(CommandBuffer& commandBuffer,
                               const std::shared_ptr<NNCNNNormalizationMeanAndVarianceState>& state);

    // The four parameter arrays the kernel computes with (γ, β, μ, σ²), as copies.
    std::vector<float> gammaValues() const;
    std::vector<float> betaValues() const;
    std::vector<float> meanValues() const;
    std::vector<float> varianceValues() const;

protected:
    // With a batch-normalisation state (training), the state's batch statistics normalise,
    // and the γ, β and ε used are written into it.
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;
    // One state for the whole batch.
    StateBatch makeResultStates(CommandBuffer& commandBuffer, const ImageBatch& sources, const StateBatch& sourceStates,
                                const ImageBatch& destinations, bool temporary) override;

private:
    struct Parameters {
        std::mutex mutex;
        bool available = false;
        std::vector<float> gamma, beta, mean, variance;
    };
    void load(bool gammaAndBeta, bool meanAndVariance);

    std::shared_ptr<NNBatchNormalizationDataSource> dataSource_;
    std::ptrdiff_t channels_;
    std::optional<NNNeuronDescriptor> neuron_;
    float epsilon_ = 0.001f;
    std::shared_ptr<Parameters> parameters_;
};

}  // namespace ZOLTMIR
