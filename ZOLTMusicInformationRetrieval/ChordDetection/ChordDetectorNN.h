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
// The training graphs put freshly initialised weights (Glorot-uniform convolutions drawn
// from the caller's generator in block order, batch normalisation γ 1, β 0, σ² 1, μ 0 with
// batch statistics) under the same blocks, with dropout (keep 0.5) after each pool and
// after block 7, and build the whole backward chain:
//
//   training graph: blocks 1-8 → average pool → soft-max cross entropy (mean, smoothing
//     0.1, labelCount classes); the average pool's result is exported ("predictions").
//   DIFF graph: blocks 1-7 (no dropout after 7) feed three auxiliary heads, fc1 (12
//     pitch classes, sigmoid cross entropy), fc2 and fc3 (13 classes each, soft-max cross
//     entropy), and the chord head fc4 reads block 7's output with the three heads'
//     predictions stacked along the channels (labelCount classes). Heads are 12 × 9
//     convolutions with size-keeping padding; their inputs have the channels of what
//     they read (128, and 166 for fc4). The three predictions are exported ("fc1", "fc2",
//     "fc3").
//
// The loss nodes' label states carry handles "<name>Labels" (labels for the training
// graph, fc1Labels ... fc4Labels for the DIFF graph); bind them by handle.
//
// The detector keeps the node descriptors of the last graph of each kind it built;
// synchronising, saving and loading act on the training graph's only (the last of the
// two training graphs built).
//
// Threads: one thread at a time builds, saves, loads and synchronises.

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RandomNumberGenerator.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

namespace ZOLTMIR {

class ChordDetectorNN {
public:
    // No optimisation context: one with the default optimiser options.
    ChordDetectorNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                    std::shared_ptr<WeightsOptimizationContext> optimizationContext = nullptr);

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    const std::shared_ptr<WeightsOptimizationContext>& optimizationContext() const { return optimizationContext_; }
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

    // The training graphs (see above); the error when the graph cannot be made.
    Platform::Result<std::shared_ptr<NNGraph>> createTrainingGraph(AnyRandomNumberGenerator& rng);
    // Also writes "Graph" and the graph's description, a line each, to `out`.
    Platform::Result<std::shared_ptr<NNGraph>> createDIFFTrainingGraph(AnyRandomNumberGenerator& rng,
                                                                       std::ostream& out = std::cout);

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

    struct Trunk;
    Trunk trainingTrunk(AnyRandomNumberGenerator& rng, int blocks);

    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t labelCount_;
    std::shared_ptr<WeightsOptimizationContext> optimizationContext_;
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
