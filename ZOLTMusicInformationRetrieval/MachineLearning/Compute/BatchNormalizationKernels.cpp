/*
 * Runs the forward pass of batch normalisation and keeps its parameters up to date. The values
 * live in a mutex-guarded block that the kernel shares with its encoded closures, so the work does
 * not need the kernel itself to stay alive. Reloads from the data source replace values at once,
 * while reloads from a state take effect when the command buffer reaches them. encodeKernel folds
 * the four values of a channel into one scale and one shift before it touches pixels. In training
 * it takes mean and variance from the batch state, which must have been filled by earlier work.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationKernels.h"

#include <cmath>

#include "Platform/Assert.h"

namespace ZOLTMIR {

NNCNNBatchNormalizationState::NNCNNBatchNormalizationState(bool temporary, std::ptrdiff_t featureChannels,
                                                           const ComputeDevice& device)
    : NNState(temporary), featureChannels_(featureChannels) {
    PLATFORM_ASSERT(featureChannels >= 0);
    const std::size_t length = std::size_t(featureChannels) * sizeof(float);
    // Only allocated here. Mean and variance are filled by the statistics kernel, γ and β by the
    // forward pass, and the two gradients by the statistics gradient kernel.
    for (auto* buffer : {&mean_, &variance_, &gamma_, &beta_, &gradientForGamma_, &gradientForBeta_}) {
        *buffer = device.makeBuffer(length, ResourceOptions::storageModePrivate);
        if (!*buffer) PLATFORM_FATAL("no memory for batch-normalisation statistics");
    }
}

// channels_ is read through the member dataSource_, as the argument has been moved from by then;
// dataSource_ must therefore stay declared before channels_.
NNCNNBatchNormalization::NNCNNBatchNormalization(std::shared_ptr<ComputeDevice> device,
                                                 std::shared_ptr<NNBatchNormalizationDataSource> dataSource,
                                                 std::optional<NNNeuronDescriptor> fusedNeuron)
    : NNCNNKernel(std::move(device)),
      dataSource_(std::move(dataSource)),
      channels_(dataSource_->numberOfFeatureChannels()),
      neuron_(fusedNeuron),
      parameters_(std::make_shared<Parameters>()) {
    PLATFORM_ASSERT(channels_ >= 0);
    setLabel(dataSource_->label());
    load(true, true);
}

void NNCNNBatchNormalization::load(bool gammaAndBeta, bool meanAndVariance) {
    std::lock_guard lock(parameters_->mutex);
    const std::size_t n = std::size_t(channels_);
    // A failed load keeps the old values but marks them unavailable, so later encodes fail until a
    // load succeeds. purge() is not called in this case.
    if (!dataSource_->load()) {
        parameters_->available = false;
        return;
    }
    // A null array stands for the neutral value in every channel. With all four null and ε =
    // 0.001, the result is x/√1.001.
    auto take = [n](const float* values, float fallback, std::vector<float>& into) {
        if (values) {
            into.assign(values, values + n);
        } else {
            into.assign(n, fallback);
        }
    };
    if (gammaAndBeta) {
        take(dataSource_->gamma(), 1.0f, parameters_->gamma);
        take(dataSource_->beta(), 0.0f, parameters_->beta);
    }
    if (meanAndVariance) {
        take(dataSource_->mean(), 0.0f, parameters_->mean);
        take(dataSource_->variance(), 1.0f, parameters_->variance);
    }
    // β and variance are assigned together with γ and mean, so two sizes answer for all four
    // arrays. If the first load failed and only γ and β are reloaded, mean is still empty and a
    // kernel with channels stays unavailable.
    parameters_->available = parameters_->gamma.size() == n && parameters_->mean.size() == n;
    // Only after the copies are made, since the source's pointers need not outlive the purge.
    dataSource_->purge();
}

bool NNCNNBatchNormalization::weightsAvailable() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->available;
}

void NNCNNBatchNormalization::reloadGammaAndBetaFromDataSource() {
    load(true, false);
}
void NNCNNBatchNormalization::reloadMeanAndVarianceFromDataSource() {
    load(false, true);
}

void NNCNNBatchNormalization::reloadGammaAndBeta(CommandBuffer& commandBuffer,
                                                 const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& state) {
    const std::size_t n = std::size_t(channels_);
    PLATFORM_ASSERT(state && state->gamma() && state->beta() && state->gamma()->length() >= n * sizeof(float) &&
                    state->beta()->length() >= n * sizeof(float));
    // The buffers are read when the closure runs, not now, so an optimiser's update encoded
    // earlier on the same command buffer is picked up. Capturing state keeps its buffers alive
    // until then.
    commandBuffer.encode([parameters = parameters_, state, n] {
        std::lock_guard lock(parameters->mutex);
        parameters->gamma.assign(state->gamma()->floats(), state->gamma()->floats() + n);
        parameters->beta.assign(state->beta()->floats(), state->beta()->floats() + n);
    });
}

void NNCNNBatchNormalization::reloadMeanAndVariance(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNNormalizationMeanAndVarianceState>& state) {
    const std::size_t n = std::size_t(channels_);
    PLATFORM_ASSERT(state && state->mean() && state->variance() && state->mean()->length() >= n * sizeof(float) &&
                    state->variance()->length() >= n * sizeof(float));
    commandBuffer.encode([parameters = parameters_, state, n] {
        std::lock_guard lock(parameters->mutex);
        parameters->mean.assign(state->mean()->floats(), state->mean()->floats() + n);
        parameters->variance.assign(state->variance()->floats(), state->variance()->floats() + n);
    });
}

// Returns by value: the copy is finished before the lock is released, so a reload cannot change it
// halfway.
std::vector<float> NNCNNBatchNormalization::gammaValues() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->gamma;
}
std::vector<float> NNCNNBatchNormalization::betaValues() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->beta;
}
std::vector<float> NNCNNBatchNormalization::meanValues() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->mean;
}
std::vector<float> NNCNNBatchNormalization::varianceValues() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->variance;
}

StateBatch NNCNNBatchNormalization::makeResultStates(CommandBuffer&, const ImageBatch& sources, const StateBatch&,
                                                     const ImageBatch&, bool temporary) {
    auto state = std::make_shared<NNCNNBatchNormalizationState>(temporary, channels_, *device());
    // The same pointer once per image: 8 sources give 8 entries but a single set of buffers,
    // because the statistics belong to the batch as a whole.
    return StateBatch(sources.size(), state);
}

void NNCNNBatchNormalization::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                           const ImageBatch& destinations, const StateBatch& states) {
    if (!weightsAvailable()) {
        failWithZeros(commandBuffer, destinations,
                      machineLearningError(MachineLearningErrorCode::weightsUnavailable,
                                           "The normalisation values of \"" + label() + "\" could not be loaded."));
        return;
    }
    // One image with a different channel count fails the whole batch: failWithZeros gets all the
    // destinations, and nothing is normalised.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i]->featureChannels() != channels_) {
            failWithZeros(commandBuffer, destinations,
                          machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                               "An image of " + std::to_string(sources[i]->featureChannels()) +
                                                   " channels does not fit \"" + label() + "\" of " +
                                                   std::to_string(channels_) + "."));
            return;
        }
        PLATFORM_ASSERT(destinations[i]->featureChannels() == channels_ &&
                        destinations[i]->width() == sources[i]->width() &&
                        destinations[i]->height() == sources[i]->height());
    }
    std::optional<NNNeuronDescriptor> neuron = neuron_;
    if (neuron && isIdentity(*neuron)) neuron.reset();
    std::shared_ptr<NNCNNBatchNormalizationState> batchState;
    if (!states.empty()) {
        batchState = std::dynamic_pointer_cast<NNCNNBatchNormalizationState>(states.front());
        PLATFORM_ASSERT(batchState && batchState->featureChannels() == channels_);
    }
    // ε and the neuron are copied at encoding, so a later setEpsilon does not reach this work. γ,
    // β and the running statistics are read from the shared block when it runs.
    commandBuffer.encode([sources, destinations, parameters = parameters_, epsilon = epsilon_, neuron, batchState,
                          channels = channels_, device = device()] {
        std::vector<float> scale(static_cast<std::size_t>(channels)), shift(static_cast<std::size_t>(channels));
        {
            // Held only while scale and shift are built, so a reload never waits for the pixel
            // loops and cannot mix old and new values within one pass.
            std::lock_guard lock(parameters->mutex);
            const float* mean = batchState ? batchState->mean()->floats() : parameters->mean.data();
            const float* variance = batchState ? batchState->variance()->floats() : parameters->variance.data();
            // Folds γ·(x − μ)/√(σ² + ε) + β into x·scale + shift. With γ = 2, β = 1, μ = 3 and σ²
            // + ε = 4, scale is 1 and shift −2; x = 5 gives 3 either way.
            for (std::size_t c = 0; c < scale.size(); ++c) {
                scale[c] = parameters->gamma[c] / std::sqrt(variance[c] + epsilon);
                shift[c] = parameters->beta[c] - mean[c] * scale[c];
            }
            // The backward pass needs the values used here, and a reload may replace the kernel's
            // own before it runs, so the state gets copies.
            if (batchState) {
                std::copy(parameters->gamma.begin(), parameters->gamma.end(), batchState->gamma()->floats());
                std::copy(parameters->beta.begin(), parameters->beta.end(), batchState->beta()->floats());
                batchState->setEpsilon(epsilon);
            }
        }
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const FloatPixels in(*sources[i]);
            FloatPixelsTarget out(*destinations[i]);
            const std::size_t pixels = std::size_t(sources[i]->width() * sources[i]->height());
            const std::size_t inStride = std::size_t(in.stride()), outStride = std::size_t(out.stride());
            device->parallelFor(pixels, ComputeDevice::grainForCost(3.0 * double(scale.size())),
                                [&](std::size_t begin, std::size_t end) {
                                    for (std::size_t p = begin; p < end; ++p) {
                                        const float* x = in.data() + p * inStride;
                                        float* y = out.data() + p * outStride;
                                        for (std::size_t c = 0; c < scale.size(); ++c)
                                            y[c] = x[c] * scale[c] + shift[c];
                                        // Works in place on the pixel's channels, before the
                                        // padding behind them is zeroed.
                                        if (neuron) applyNeuron(*neuron, y, scale.size());
                                        std::fill(y + scale.size(), y + outStride, 0.0f);
                                    }
                                });
            out.commit();
        }
    });
}

}  // namespace ZOLTMIR
