#pragma once

// The recurrent chord networks for inference. Each reads constant-Q images (width = bins,
// height = frames of one block, one channel) through the same front end, read from one
// weights directory:
//
//   bn1 → conv1 (5 × 5, same, fused ReLU) → conv1bn → conv2 (bins × 1, valid, fused
//   ReLU; width 1, 72 channels) → conv2bn → gru1 (bidirectional, 256) → gru1bn → gru2
//   (bidirectional, 256) → gru2bn
//
// Normalisation and convolution files are "<name>.dat"; each recurrent layer reads the
// 24 raw files of its two directions when it first runs (RNNWeights.h). Construction
// fails with the error of the first normalisation or convolution file that cannot be
// read, in layer order; recurrent files are not read by the constructors.
//
// StructuredChordDetectorInferenceRNN adds the structured output graph (chord, pitch,
// root, bass; InferenceGraphs.h): the recogniser that chord detection runs.
// ChordDetectorInferenceRNN hands back the 256-channel features of gru2bn, and
// structuredRNNEncoder the features of gru1bn (the first seven layers).
//
// The recurrent state carries over from one encoding to the next (in the forward
// direction) until resetState(); feed the blocks of one recording in order, each a
// multiple of the sequence length long, so that the backward direction's chunks line up.
//
// Threads: construction and encoding on one thread at a time; completions run on the
// command buffer's completion thread and may overlap the encoding of the next block.

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/InferenceGraphs.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/NetworkProtocols.h"

namespace ZOLTMIR {

// The front end's layers up to and including the named count (7: through gru1bn, 9: all).
Platform::Result<LayerList> makeInferenceFrontEnd(const std::shared_ptr<ComputeDevice>& device,
                                                  std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength,
                                                  float gatePnorm, const std::filesystem::path& weightsDirectory,
                                                  std::size_t layerCount);

// Calls resetState() of the stateful layers, in order.
void resetState(const LayerList& layers);

class StructuredChordDetectorInferenceRNN : public NeuralNetwork {
public:
    using Completion = std::function<void(const StructuredBatches&)>;

    // `labelCount` and `spectralBins` are recorded only: the weight files give the shapes.
    static Platform::Result<std::shared_ptr<StructuredChordDetectorInferenceRNN>> make(
        std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
        std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
        const std::filesystem::path& weightsDirectory);

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    std::ptrdiff_t labelCount() const { return labelCount_; }
    std::ptrdiff_t spectralBins() const { return spectralBins_; }
    std::ptrdiff_t batchSize() const { return batchSize_; }
    const StructuredInferenceGraph& structuredGraph() const { return structuredGraph_; }
    LayerList layers() const override { return layers_; }

    void resetState() { ZOLTMIR::resetState(layers_); }

    // Encodes the front end, starts it (commitAndContinue on a continuable buffer),
    // encodes the output graph and calls `completion` with (chord, pitch, root, bass)
    // once the buffer has completed. The caller commits.
    void encodeInference(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence,
                         Completion completion) const;

    StructuredChordDetectorInferenceRNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                                        std::ptrdiff_t spectralBins, std::ptrdiff_t batchSize, LayerList layers,
                                        StructuredInferenceGraph graph);

private:
    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t labelCount_, spectralBins_, batchSize_;
    StructuredInferenceGraph structuredGraph_;
    LayerList layers_;
};

class ChordDetectorInferenceRNN {
public:
    static Platform::Result<std::shared_ptr<ChordDetectorInferenceRNN>> make(
        std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
        std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
        const std::filesystem::path& weightsDirectory);

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    std::ptrdiff_t labelCount() const { return labelCount_; }
    std::ptrdiff_t spectralBins() const { return spectralBins_; }
    std::ptrdiff_t batchSize() const { return batchSize_; }
    const InferenceNeuralNetwork& network() const { return network_; }

    // The features of gru2bn, readable, once the buffer has completed.
    void encodeInference(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence,
                         InferenceNeuralNetwork::Completion completion) const;

    ChordDetectorInferenceRNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                              std::ptrdiff_t spectralBins, std::ptrdiff_t batchSize, InferenceNeuralNetwork network);

private:
    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t labelCount_, spectralBins_, batchSize_;
    InferenceNeuralNetwork network_;
};

// Encodes one image through the first seven layers and calls the completion with the
// features of gru1bn (an ordinary image that outlives the buffer) once it has completed.
using StructuredRNNEncoder = std::function<void(CommandBuffer& commandBuffer, const std::shared_ptr<NNImage>& image,
                                                std::function<void(std::shared_ptr<NNImage>)> completion)>;
// The label count and the bin count are not used.
Platform::Result<StructuredRNNEncoder> structuredRNNEncoder(const std::shared_ptr<ComputeDevice>& device,
                                                            std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
                                                            std::ptrdiff_t sequenceLength, float gatePnorm,
                                                            std::ptrdiff_t spectralBins,
                                                            const std::filesystem::path& weightsDirectory);

}  // namespace ZOLTMIR
