/*
 * Turns the optimiser settings into a kernel descriptor and to and from JSON. encode and decode
 * share nine key names, which must be changed together or saved options stop loading. Decoding is
 * strict: a missing key or a value of the wrong kind gives an error instead of a default, while
 * unknown keys are ignored.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/OptimizerOptions.h"

#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

namespace ZOLTMIR {

NNOptimizerDescriptor OptimizerOptions::mpsDescriptor() const {
    // The comparison holds only for a positive limit, so 0 or a negative value turns clipping off;
    // 1.5 clips to the range from −1.5 to 1.5.
    return NNOptimizerDescriptor::make(
        learningRate, 1.0f, gradientClipping > -gradientClipping, gradientClipping, -gradientClipping,
        weightDecay > 0.0f ? NNRegularizationType::l2 : NNRegularizationType::none, weightDecay);
}

nlohmann::json OptimizerOptions::encode() const {
    nlohmann::json object = nlohmann::json::object();
    object["useSGD"] = useSGD;
    object["useNestrov"] = useNestrov;
    object["learningRate"] = learningRate;
    object["gradientClipping"] = gradientClipping;
    object["weightDecay"] = weightDecay;
    object["sgdMomentum"] = sgdMomentum;
    object["adamBeta1"] = adamBeta1;
    object["adamBeta2"] = adamBeta2;
    object["adamEpsilon"] = adamEpsilon;
    return object;
}

namespace {

Platform::Error decodingError(const std::string& key, const std::string& why) {
    return machineLearningError(MachineLearningErrorCode::malformedFile,
                                "Optimizer options: \"" + key + "\" " + why + ".");
}

// Writes to `into` only after the kind is checked. Integers count as numbers, so a learning rate
// written as 1 is accepted, but 0 or 1 is refused for a Boolean.
template <class T>
Platform::Status take(const nlohmann::json& object, const char* key, T& into) {
    const auto found = object.find(key);
    if (found == object.end()) return decodingError(key, "is missing");
    if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) return decodingError(key, "is not a Boolean");
        into = found->get<bool>();
    } else {
        if (!found->is_number()) return decodingError(key, "is not a number");
        into = found->get<T>();
    }
    return {};
}

}  // namespace

Platform::Result<OptimizerOptions> OptimizerOptions::decode(const nlohmann::json& object) {
    if (!object.is_object())
        return machineLearningError(MachineLearningErrorCode::malformedFile, "Optimizer options must be an object.");
    OptimizerOptions o;
    // All nine reads run, in the listed order, before the loop starts; the first failure in that
    // order is the one reported, and the partly filled options are dropped.
    for (auto status :
         {take(object, "useSGD", o.useSGD), take(object, "useNestrov", o.useNestrov),
          take(object, "learningRate", o.learningRate), take(object, "gradientClipping", o.gradientClipping),
          take(object, "weightDecay", o.weightDecay), take(object, "sgdMomentum", o.sgdMomentum),
          take(object, "adamBeta1", o.adamBeta1), take(object, "adamBeta2", o.adamBeta2),
          take(object, "adamEpsilon", o.adamEpsilon)})
        if (!status) return status.error();
    return o;
}

}  // namespace ZOLTMIR
