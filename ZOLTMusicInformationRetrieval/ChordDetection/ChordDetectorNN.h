#pragma once

// The frame-wise convolutional chord classifier: one window of spectral frames (a
// one-channel image) in, one probability per chord label out. Its graphs share one plan
// of eight convolution blocks (convolution, batch normalisation, ReLU; block 8 linear):
//
//   conv1-4 (same) → max pool 3 × 1 → conv5, conv6 (valid) → max pool 3 × 1 →
//   conv7 (valid) → conv8 (valid) → average pool 13 × 3 → soft-max
//
// The inference graph reads every block's weights from "conv<k>.dat" and
// "conv<k>norm.dat" of a weights directory; the learned-representation graph stops after
// block 7 and average-pools its activations (a feature vector per window). Both are made
// with API validation on and verbose diagnostics.
//
// The detector keeps the node descriptors of the last graph of each kind it built;
// synchronising, saving and loading act on the training graph's only.
//
// Threads: one thread at a time builds, saves, loads and synchronises.

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"

namespace ZOLTMIR {

class ChordDetectorNN {
public:
    ChordDetectorNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount);

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    std::ptrdiff_t labelCount() const { return labelCount_; }
    const std::vector<std::shared_ptr<NNDataSource>>& dataSources() const { return dataSources_; }
    const std::vector<std::shared_ptr<NNDataSource>>& inferenceSources() const { return inferenceSources_; }
    const std::vector<std::shared_ptr<NNDataSource>>& representationSources() const { return representationSources_; }

    // Blocks 1 to 7 and the average pool. A weight file that cannot be read fails the
    // build (the first failing block) and leaves the previous descriptors in place.
    Platform::Result<std::shared_ptr<NNGraph>> createLearnedRepresentationGraph(
        const std::filesystem::path& weightsDirectoryURL);
    // Blocks 1 to 8, the average pool and the soft-max.
    Platform::Result<std::shared_ptr<NNGraph>> createInferenceGraph(const std::filesystem::path& weightsDirectoryURL);

    // Walks dataSources() in order; saving and loading stop at the first error.
    void synchronizeResources(CommandBuffer& commandBuffer);
    Platform::Status saveWeights(const std::filesystem::path& directory);
    Platform::Status loadWeights(const std::filesystem::path& directory);

    // "conv<k>" and "conv<k>norm".
    static std::string blockName(int k);
    static std::string normalizationName(int k);

private:
    Platform::Result<std::shared_ptr<NNGraph>> createInferenceGraph(const std::filesystem::path& weightsDirectoryURL,
                                                                    int blocks);

    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t labelCount_;
    std::vector<std::shared_ptr<NNDataSource>> dataSources_;
    std::vector<std::shared_ptr<NNDataSource>> inferenceSources_;
    std::vector<std::shared_ptr<NNDataSource>> representationSources_;
};

// The classifier's 13 × 3 average pool; windows smaller than a tile are averaged over
// the positions they have.
std::shared_ptr<NNPoolingNode> averagePool(const std::shared_ptr<NNImageNode>& source);

// Clears the option that skips validation and sets the verbose one, as the chord
// networks' graphs have them.
void setValidatingVerboseOptions(NNGraph& graph);

}  // namespace ZOLTMIR
