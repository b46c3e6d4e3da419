#pragma once

// The output stages of the recurrent chord networks, each one graph over the per-frame
// recurrent features (one image per sequence: width 1, one pixel row per frame).
//
// StructuredInferenceGraph: three heads on the features, root (soft-max), pitch classes
// (sigmoid) and bass (soft-max), and a chord head (soft-max) on the features
// concatenated with the three head outputs, root and bass padded with three zero
// channels so that every part starts at a multiple of four channels:
//
//   gruInput ─┬─ root ─ soft-max ─ pad ──┐
//             ├─ pitchClass ─ sigmoid ───┤ concat ─ chord ─ soft-max  (result)
//             ├─ bass ─ soft-max ─ pad ──┤
//             └──────────────────────────┘
//
// The heads' shapes come from their weight files ("root", "pitchClass", "bass",
// "chord"; read in that order). Heads whose channel counts do not fit together are
// refused when the graph is made.
//
// UnstructuredInferenceGraph: one fully connected layer "fc1" and a soft-max; only the
// chord stream is filled.
//
// Threads: made and encoded on the caller's thread, one encoding at a time; the results
// hold their values once the command buffer has completed.

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

namespace ZOLTMIR {

// The four streams of one encoding, each a batch with one image per input image.
struct StructuredBatches {
    ImageBatch chord;
    ImageBatch pitch;
    ImageBatch root;
    ImageBatch bass;
};

// The first batch whose first image carries the label; empty when none does.
ImageBatch exportedBatch(const std::vector<ImageBatch>& intermediateImages, const std::string& label);

class StructuredInferenceGraph {
public:
    // `labelCount` is not used: the chord head's width is its weight file's.
    static Platform::Result<StructuredInferenceGraph> make(const std::shared_ptr<ComputeDevice>& device,
                                                           std::ptrdiff_t labelCount,
                                                           const std::filesystem::path& weightsDirectory);

    const std::shared_ptr<NNGraph>& graph() const { return graph_; }

    // Raises the inputs' read counts for the graph's reads, encodes it and finds the
    // exported root, pitch and bass results by their names.
    StructuredBatches encodeInferenceBatch(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence) const;

private:
    explicit StructuredInferenceGraph(std::shared_ptr<NNGraph> graph) : graph_(std::move(graph)) {}
    std::shared_ptr<NNGraph> graph_;
};

class UnstructuredInferenceGraph {
public:
    // `labelCount` is not used: the result's width is fc1's.
    static Platform::Result<UnstructuredInferenceGraph> make(const std::shared_ptr<ComputeDevice>& device,
                                                             std::ptrdiff_t labelCount,
                                                             const std::filesystem::path& weightsDirectory);

    const std::vector<std::shared_ptr<ConvolutionWeights>>& weightsDataSources() const { return weightsDataSources_; }
    const std::shared_ptr<NNGraph>& graph() const { return graph_; }

    // The chord stream only; the exported "chordPredictions" (fc1 before the soft-max) is
    // not collected.
    StructuredBatches encodeInferenceBatch(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence) const;

    // Present for symmetry with the training graphs; nothing fills them.
    ImageBatch chordPredictions, rootPredictions, bassPredictions, rootLoss, chordLoss, bassLoss;

private:
    UnstructuredInferenceGraph(std::vector<std::shared_ptr<ConvolutionWeights>> weights, std::shared_ptr<NNGraph> graph)
        : weightsDataSources_(std::move(weights)), graph_(std::move(graph)) {}
    std::vector<std::shared_ptr<ConvolutionWeights>> weightsDataSources_;
    std::shared_ptr<NNGraph> graph_;
};

// The graph of the result node, or the error that says why it cannot be made.
Platform::Result<std::shared_ptr<NNGraph>> makeGraph(const std::shared_ptr<ComputeDevice>& device,
                                                     const std::shared_ptr<NNImageNode>& result,
                                                     bool resultImageIsNeeded);

}  // namespace ZOLTMIR
