#pragma once

// Turns a recording's spectral input windows into the feature matrix that a linear-chain
// CRF decodes: the learned-representation graph of the frame-wise chord network
// (ChordDetectorNN) runs over the windows in batches of 64, and each window's
// average-pooled block-7 activations become one row of the CRF's featureCount values,
// rows in window order.
//
// At most two batches are on the device at a time: submitting waits while two are in
// flight. Batch results arrive on the command buffers' completion thread and are put in
// order by their batch number, not by arrival. A batch whose work fails on the device
// gives rows of zeros (the failure is logged).
//
// Threads: one run at a time per generator; the producing thread blocks while two batches
// are in flight.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordDetectorNN.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

namespace ZOLTMIR {

class CRFInputFeaturesGenerator {
public:
    using Completion = std::function<void(Matrix<float>)>;
    // Answers the next window, or none at the end.
    using WindowIterator = std::function<std::optional<Matrix<float>>()>;

    static constexpr std::ptrdiff_t scheduleBatchSize = 64;

    // The learned-representation graph of the directory's weights for the CRF's label
    // count; its error when a weight file cannot be read, and a shape error when block 7
    // gives another number of features than the CRF reads.
    static Platform::Result<std::shared_ptr<CRFInputFeaturesGenerator>> make(const std::filesystem::path& weightsURL,
                                                                             const LinearChainCRF& crf,
                                                                             std::shared_ptr<ComputeDevice> device);

    std::ptrdiff_t featureCount() const { return featureCount_; }
    const ChordDetectorNN& neuralNet() const { return *neuralNet_; }
    const std::shared_ptr<NNGraph>& graph() const { return graph_; }

    // Takes every window of the iterator and returns once all batches are submitted; the
    // completion runs once, on the queue, with the stacked rows (0 × 0 for no windows).
    void generateCRFInputSequence(const WindowIterator& windows, const std::shared_ptr<Platform::DispatchQueue>& queue,
                                  Completion completion);
    // The same over a list; the completion runs once, on the thread that completes the
    // last batch, or at once on the caller's thread for an empty list.
    void generateCRFInputSequence(const std::vector<Matrix<float>>& windows, Completion completion);

    CRFInputFeaturesGenerator(std::ptrdiff_t featureCount, std::unique_ptr<ChordDetectorNN> neuralNet,
                              std::shared_ptr<NNGraph> graph, std::shared_ptr<ComputeDevice> device);

private:
    // Encodes one batch; `result` gets its rows once the buffer has completed.
    void encodeBatch(CommandBuffer& commandBuffer, const std::vector<Matrix<float>>& windows,
                     std::function<void(Matrix<float>)> result);

    std::ptrdiff_t featureCount_;
    std::unique_ptr<ChordDetectorNN> neuralNet_;
    std::shared_ptr<NNGraph> graph_;
    std::shared_ptr<ComputeDevice> device_;
    std::shared_ptr<CommandQueue> commandQueue_;
};

}  // namespace ZOLTMIR
