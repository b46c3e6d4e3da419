/*
 * Forwards weight updates to the Adam or gradient descent kernel behind each optimiser, and
 * manages a set of optimisers as one unit. The context builds them from its options, keeps them in
 * creation order, sets one learning rate on all of them, and saves or restores their step, rate
 * and state buffers. The state file identifies an optimiser by position and kind, so loadState
 * expects the same makeOptimizer calls in the same order, with buffers of the same sizes attached,
 * beforehand.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

#include <cstring>
#include <string>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

void AdamWeightsOptimizer::encodeConvolutionUpdate(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
    const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState, const std::optional<NNVectors>& momentum,
    const std::optional<NNVectors>& velocity, const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& result) {
    adam_->encode(commandBuffer, gradientState, sourceState, momentum, velocity, result);
}

void AdamWeightsOptimizer::encodeBatchNormalizationUpdate(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state,
    const std::optional<NNVectors>& momentum, const std::optional<NNVectors>& velocity,
    const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& result) {
    adam_->encode(commandBuffer, state, momentum, velocity, result);
}

void AdamWeightsOptimizer::encodeMatrixUpdate(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& gradient,
                                              const std::shared_ptr<NNMatrix>& values,
                                              const std::shared_ptr<NNMatrix>& momentum,
                                              const std::shared_ptr<NNMatrix>& velocity,
                                              const std::shared_ptr<NNMatrix>& result) {
    // Unlike the two updates above, where momentum is optional, a matrix update needs a momentum
    // matrix.
    PLATFORM_ASSERT(momentum != nullptr);
    adam_->encode(commandBuffer, gradient, values, momentum, velocity, result);
}

void SGDWeightsOptimizer::encodeConvolutionUpdate(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionGradientState>& gradientState,
    const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& sourceState, const std::optional<NNVectors>& momentum,
    const std::optional<NNVectors>&, const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& result) {
    // The velocity parameter belongs to the signature shared with Adam; it is ignored here and the
    // kernel is told there is none.
    sgd_->encode(commandBuffer, gradientState, sourceState, momentum, std::nullopt, result);
}

void SGDWeightsOptimizer::encodeBatchNormalizationUpdate(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state,
    const std::optional<NNVectors>& momentum, const std::optional<NNVectors>&,
    const std::shared_ptr<NNCNNNormalizationGammaAndBetaState>& result) {
    sgd_->encode(commandBuffer, state, momentum, std::nullopt, result);
}

void SGDWeightsOptimizer::encodeMatrixUpdate(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& gradient,
                                             const std::shared_ptr<NNMatrix>& values,
                                             const std::shared_ptr<NNMatrix>& momentum,
                                             const std::shared_ptr<NNMatrix>&,
                                             const std::shared_ptr<NNMatrix>& result) {
    PLATFORM_ASSERT(momentum != nullptr);
    sgd_->encode(commandBuffer, gradient, values, momentum, nullptr, result);
}

std::shared_ptr<WeightsOptimizer> WeightsOptimizationContext::makeOptimizer(
    const std::shared_ptr<ComputeDevice>& device) {
    const NNOptimizerDescriptor descriptor = options_.mpsDescriptor();
    std::shared_ptr<WeightsOptimizer> optimizer;
    if (options_.useSGD) {
        optimizer = std::make_shared<SGDWeightsOptimizer>(std::make_shared<NNOptimizerStochasticGradientDescent>(
            device, options_.sgdMomentum, options_.useNestrov, descriptor));
    } else {
        optimizer = std::make_shared<AdamWeightsOptimizer>(std::make_shared<NNOptimizerAdam>(
            device, options_.adamBeta1, options_.adamBeta2, options_.adamEpsilon, 0, descriptor));
    }
    // The shared pointer kept here lets setLearningRate and the state functions reach the
    // optimiser even after the caller drops its own. Its index becomes its place in the state
    // file.
    optimizers_.push_back(optimizer);
    return optimizer;
}

// Reaches only the optimisers made so far and does not store the rate, so one made later is not
// affected by an earlier call.
void WeightsOptimizationContext::setLearningRate(float rate) {
    for (const auto& optimizer : optimizers_) optimizer->setLearningRate(rate);
}

// The state file: "TOPT", a version, the optimiser count; per optimiser its kind (1 Adam,
// 2 gradient descent), time step, rate and buffer count, then each buffer's length and
// bytes. Integers are little-endian 64-bit.
namespace {

constexpr char magic[4] = {'T', 'O', 'P', 'T'};
constexpr std::uint64_t version = 1;

void put(Bytes& out, std::uint64_t value) {
    // Shifting writes the low byte first whatever the host order: 258 becomes 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A cursor over borrowed bytes. Its position must not pass the end, since the subtraction in take
// is unsigned and would wrap to a huge number. A failed take leaves both the position and value
// unchanged.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool take(std::uint64_t& value) {
        if (bytes.size() - at < 8) return false;
        value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t(bytes[at + std::size_t(i)]) << (8 * i);
        at += 8;
        return true;
    }
};

std::uint64_t kindOf(const WeightsOptimizer& optimizer) {
    // Whatever is not Adam is recorded as gradient descent, so a third optimiser class needs its
    // own number here, or its files would pass for that kind.
    return dynamic_cast<const AdamWeightsOptimizer*>(&optimizer) ? 1 : 2;
}

}  // namespace

Platform::Status WeightsOptimizationContext::saveState(const std::filesystem::path& file) const {
    Bytes out(magic, magic + 4);
    put(out, version);
    put(out, optimizers_.size());
    // After the 20-byte header, an optimiser with two 16-byte buffers takes 4 × 8 + 2 × (8 + 16) =
    // 80 bytes.
    for (const auto& optimizer : optimizers_) {
        put(out, kindOf(*optimizer));
        put(out, std::uint64_t(optimizer->timeStep()));
        float rate = optimizer->learningRate();
        std::uint32_t rateBits;
        // Stores the bit pattern so that the exact rate comes back: 0.5 is written as 0x3F000000
        // in a 64-bit field whose upper half is zero.
        std::memcpy(&rateBits, &rate, 4);
        put(out, rateBits);
        put(out, optimizer->attachedState().size());
        for (const auto& buffer : optimizer->attachedState()) {
            put(out, buffer->length());
            // Copies the buffer as it stands at this moment; nothing here waits for commands that
            // may still write to it.
            const auto* bytes = static_cast<const std::uint8_t*>(buffer->contents());
            out.insert(out.end(), bytes, bytes + buffer->length());
        }
    }
    return writeWeightFileBytes(file, out);
}

// Works in two passes: the whole file is checked against the live optimisers first, and only then
// is anything written to them, so a rejected file leaves their state as it was.
Platform::Status WeightsOptimizationContext::loadState(const std::filesystem::path& file) {
    auto bytes = readWeightFileBytes(file);
    if (!bytes) return bytes.error();
    auto malformed = [&](const std::string& why) {
        return machineLearningError(MachineLearningErrorCode::malformedFile, "\"" + file.string() + "\": " + why);
    };
    Reader in{*bytes};
    if (bytes->size() < 4 || std::memcmp(bytes->data(), magic, 4) != 0) return malformed("not an optimiser state.");
    in.at = 4;
    std::uint64_t fileVersion = 0, count = 0;
    if (!in.take(fileVersion) || fileVersion != version) return malformed("an unknown version.");
    if (!in.take(count) || count != optimizers_.size())
        return malformed("it holds the state of another number of optimisers.");
    struct Entry {
        std::int64_t step;
        float rate;
        // These spans point into the file bytes, which stay alive until the second pass has copied
        // them.
        std::vector<std::span<const std::uint8_t>> buffers;
    };
    std::vector<Entry> entries;
    for (const auto& optimizer : optimizers_) {
        std::uint64_t kind = 0, step = 0, rateBits = 0, buffers = 0;
        if (!in.take(kind) || !in.take(step) || !in.take(rateBits) || !in.take(buffers)) return malformed("truncated.");
        if (kind != kindOf(*optimizer) || buffers != optimizer->attachedState().size())
            return malformed("it holds the state of other optimisers.");
        Entry entry{std::int64_t(step), 0.0f, {}};
        const auto bits = std::uint32_t(rateBits);
        std::memcpy(&entry.rate, &bits, 4);
        for (const auto& buffer : optimizer->attachedState()) {
            std::uint64_t length = 0;
            // Requiring the live buffer's exact length is what makes the memcpy in the second pass
            // fit.
            if (!in.take(length) || length != buffer->length()) return malformed("a state buffer of another size.");
            // Comparing with what is left avoids computing in.at + length, which could overflow.
            if (bytes->size() - in.at < length) return malformed("truncated.");
            entry.buffers.push_back(std::span(*bytes).subspan(in.at, length));
            in.at += length;
        }
        entries.push_back(std::move(entry));
    }
    if (in.at != bytes->size()) return malformed("trailing bytes.");
    for (std::size_t i = 0; i < optimizers_.size(); ++i) {
        auto& optimizer = *optimizers_[i];
        optimizer.setTimeStep(entries[i].step);
        optimizer.setLearningRate(entries[i].rate);
        for (std::size_t b = 0; b < entries[i].buffers.size(); ++b) {
            const auto& buffer = optimizer.attachedState()[b];
            std::memcpy(buffer->contents(), entries[i].buffers[b].data(), buffer->length());
            // Reports the CPU write; under Metal's managed storage, for example, the GPU could
            // otherwise keep using its old copy.
            buffer->didModifyRange(0, buffer->length());
        }
    }
    return {};
}

}  // namespace ZOLTMIR
