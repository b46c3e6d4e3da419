#pragma once

// The chord networks for training: the trainable twins of the recurrent networks of
// RecurrentChordNetworks.h and of the head graphs of InferenceGraphs.h. Their layer and
// weight names are the inference networks' and they save weight files the inference
// networks read:
//
//   front end: bn1 → conv1 (5 × 5, same) → ReLU → conv1bn → conv2 (bins × 1, valid, 72)
//     → ReLU → conv2bn → gru1 (bidirectional, 256) → gru1bn → gru2 (256) → gru2bn
//   ChordDetectorRNN: the front end → fc1 (1 × 1, 256 → labelCount) under a soft-max
//     cross entropy (mean, smoothing 0.1); fc1 is what the unstructured inference graph
//     reads.
//   StructuredTrainingGraph: root (13), pitchClass (24) and bass (13) heads on the
//     features; the chord head on the features with the root and bass soft-max (padded to
//     16 channels) and the pitch-class sigmoid (312 channels in all); four losses each
//     summed over the steps and weighted 0.25 ÷ steps (smoothing 0.1; the chord loss with
//     per-value weights), their total exported as "totalLoss", and the gradient of the
//     total with respect to the features as the graph's result.
//   UnstructuredTrainingGraph: fc1 on the features under the chord loss alone.
//   StructuredChordDetectorRNN: the front end under the structured training graph.
//
// Initial weights: Glorot-uniform convolutions and recurrent gates drawn from the
// caller's generator in layer order (front end first, then the heads), normalisations
// γ 1, β 0, σ² 1, μ 0. Every trainable weight set gets its optimiser from the caller's
// optimisation context.
//
// Inputs: one image per sequence, bins wide (the front end) or 1 wide (the head graphs),
// sequenceLength high; labels: one NNLossLabels per sequence and head, 1 wide,
// sequenceLength high, one channel per class.
//
// Threads: one thread encodes at a time; completions run on the command buffer's
// completion thread once the whole step has run.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/NetworkProtocols.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNGraph.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RandomNumberGenerator.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

namespace ZOLTMIR {

// What the four heads of the structured network learn for one frame:
//   chord: one-hot over the labeling's labels;
//   root, bass: one-hot over 13 classes, the pitch class (C = 0) or 12 for none (no
//     chord, the unknown chord); the bass is the root unless another is given;
//   pitch: 24 sigmoid targets, 1 for each pitch class sounding in the chord (0-11) and
//     for the bass's pitch class (12-23); all 0 for no chord and the unknown chord;
//   chordWeights: the chord loss's weight of every label, 1 for each.
struct StructuredFrameTargets {
    std::vector<float> chord, root, bass, pitch, chordWeights;
};
StructuredFrameTargets structuredTargets(const QualityChordLabeling& labeling, std::int64_t label,
                                         std::optional<std::int64_t> bass = std::nullopt);

// The eleven layers of the front end, in order.
TrainableLayerList makeTrainingFrontEnd(const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t batchSize,
                                        std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
                                        WeightsOptimizationContext& optimizationContext, AnyRandomNumberGenerator& rng);

class ChordDetectorRNN {
public:
    ChordDetectorRNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
                     std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
                     WeightsOptimizationContext& optimizationContext, AnyRandomNumberGenerator& rng);

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    std::ptrdiff_t labelCount() const { return labelCount_; }
    std::ptrdiff_t spectralBins() const { return spectralBins_; }
    std::ptrdiff_t batchSize() const { return batchSize_; }
    const TrainingNeuralNetwork& network() const { return network_; }

    // One step; the completion gets the labels, their losses readable, once it has run.
    void encodeTrainingPass(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence,
                            const LossLabelsBatch& stateSequence, TrainingNeuralNetwork::MinibatchCallback completion);
    void synchronizeResources(CommandBuffer& commandBuffer) { network_.synchronizeResources(commandBuffer); }
    Platform::Status saveWeights(const std::filesystem::path& directory) { return network_.saveWeights(directory); }
    Platform::Status loadWeights(const std::filesystem::path& directory) { return network_.loadWeights(directory); }

private:
    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t labelCount_, spectralBins_, batchSize_;
    TrainingNeuralNetwork network_;
};

// The loss of a head: sum over the steps weighted 0.25 ÷ sequenceLength, smoothing 0.1;
// kind 0 sigmoid cross entropy, 1 and 2 soft-max over 13 classes, any other soft-max over
// `classes`.
NNCNNLossDescriptor makeLossDescriptor(int kind, std::ptrdiff_t classes, std::ptrdiff_t sequenceLength);

struct StructuredTrainingGraph {
    // In the order chord, root, pitchClass, bass.
    std::vector<std::shared_ptr<NNDataSource>> weightsDataSources;
    std::shared_ptr<NNGraph> graph;
    // Exported images of the last batch by name; only totalLoss is exported.
    ImageBatch chordPredictions, rootPredictions, pitchPredictions, bassPredictions;
    ImageBatch rootLoss, chordLoss, bassLoss, pitchLoss, totalLoss;

    // The error when the graph cannot be made.
    static Platform::Result<StructuredTrainingGraph> make(const std::shared_ptr<ComputeDevice>& device,
                                                          std::ptrdiff_t labelCount, std::ptrdiff_t sequenceLength,
                                                          WeightsOptimizationContext& optimizationContext,
                                                          AnyRandomNumberGenerator& rng);

    // The gradient of each sequence's total loss with respect to its features; the chord
    // labels carry per-value weights.
    ImageBatch encodeTrainingBatch(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence,
                                   const LossLabelsBatch& chordStateSequence, const LossLabelsBatch& pitchStateSequence,
                                   const LossLabelsBatch& rootStateSequence, const LossLabelsBatch& bassStateSequence);

    void synchronizeResources(CommandBuffer& commandBuffer);
    Platform::Status saveWeights(const std::filesystem::path& directory);
    Platform::Status loadWeights(const std::filesystem::path& directory);
};

struct UnstructuredTrainingGraph {
    std::vector<std::shared_ptr<NNDataSource>> weightsDataSources;  // fc1
    std::shared_ptr<NNGraph> graph;
    ImageBatch chordPredictions, rootPredictions, bassPredictions, rootLoss, chordLoss, bassLoss;

    static Platform::Result<UnstructuredTrainingGraph> make(const std::shared_ptr<ComputeDevice>& device,
                                                            std::ptrdiff_t labelCount, std::ptrdiff_t sequenceLength,
                                                            WeightsOptimizationContext& optimizationContext,
                                                            AnyRandomNumberGenerator& rng);

    // Only the chord labels are read.
    ImageBatch encodeTrainingBatch(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence,
                                   const LossLabelsBatch& chordStateSequence, const LossLabelsBatch& pitchStateSequence,
                                   const LossLabelsBatch& rootStateSequence, const LossLabelsBatch& bassStateSequence);

    void synchronizeResources(CommandBuffer& commandBuffer);
    Platform::Status saveWeights(const std::filesystem::path& directory);
    Platform::Status loadWeights(const std::filesystem::path& directory);
};

class StructuredChordDetectorRNN : public TrainableNeuralNetwork {
public:
    using Input = StructuredInputSequence<std::shared_ptr<NNImage>, std::shared_ptr<NNLossLabels>>;

    static Platform::Result<std::shared_ptr<StructuredChordDetectorRNN>> make(
        std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
        std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
        WeightsOptimizationContext& optimizationContext, AnyRandomNumberGenerator& rng);

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    std::ptrdiff_t labelCount() const { return labelCount_; }
    std::ptrdiff_t spectralBins() const { return spectralBins_; }
    std::ptrdiff_t batchSize() const { return batchSize_; }
    StructuredTrainingGraph& structuredGraph() { return structuredGraph_; }
    TrainableLayerList trainableLayers() const override { return layers_; }

    // Forward, the heads' losses and gradient, backward through the front end and every
    // update; the completion gets the total-loss images (readable) once the step has run.
    void encodeTrainingPass(CommandBuffer& commandBuffer, const Input& input,
                            std::function<void(const ImageBatch&)> completion);
    void synchronizeResources(CommandBuffer& commandBuffer);
    Platform::Status saveWeights(const std::filesystem::path& directory);
    Platform::Status loadWeights(const std::filesystem::path& directory);

    StructuredChordDetectorRNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                               std::ptrdiff_t spectralBins, std::ptrdiff_t batchSize, TrainableLayerList layers,
                               StructuredTrainingGraph graph);

private:
    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t labelCount_, spectralBins_, batchSize_;
    StructuredTrainingGraph structuredGraph_;
    TrainableLayerList layers_;
};

}  // namespace ZOLTMIR
