#pragma once

// The settings of the weight optimisers of a training run: the update rule (Adam, or
// stochastic gradient descent with momentum), the learning rate, gradient clipping, weight
// decay and each rule's coefficients. Coded as an object with the nine field names as keys;
// decoding needs every key (extra keys are ignored).

#include "Platform/Error.h"
#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/OptimizerKernels.h"

namespace ZOLTMIR {

struct OptimizerOptions {
    bool useSGD = false;
    bool useNestrov = false;  // stochastic gradient descent only
    float learningRate = 0.001f;
    float gradientClipping = 0.0f;  // ≤ 0: none
    float weightDecay = 0.0f;       // L2 scale; ≤ 0: none
    float sgdMomentum = 0.9f;
    double adamBeta1 = 0.9;
    double adamBeta2 = 0.999;
    float adamEpsilon = 1e-8f;

    static OptimizerOptions defaults() { return {}; }

    // Rate, rescale 1, clipping to ±gradientClipping when it is above 0, L2 regularisation
    // of weightDecay when it is above 0.
    NNOptimizerDescriptor mpsDescriptor() const;

    nlohmann::json encode() const;
    static Platform::Result<OptimizerOptions> decode(const nlohmann::json& object);

    friend bool operator==(const OptimizerOptions&, const OptimizerOptions&) = default;
};

}  // namespace ZOLTMIR
