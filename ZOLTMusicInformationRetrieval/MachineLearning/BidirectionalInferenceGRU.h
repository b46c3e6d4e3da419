#pragma once

// The bidirectional GRU layer of the chord networks, for inference. Each input image is
// one sequence (width 1, height T, I channels); each output image has O channels per step:
// the forward direction's O/2 outputs, then the backward direction's O/2 for the same
// step. Directions are named "<name>_f" and "<name>_b"; their gate weight sets are read as
// GRUMatrixInferenceLayer describes.
//
// The images of a batch are separate streams of equal length; the forward state (one row
// per stream) carries over from one call to the next until resetState(), or until a call
// brings another number of streams. The backward direction starts from zero in every
// chunk of `sequenceLength` steps (RecurrentSequenceEncoding.h).
//
// An input that does not fit (not one pixel wide, other channel counts, images of
// different heights) fails the command buffer and yields zero outputs.
//
// Threads: one thread encodes at a time; consecutive calls must be encoded in order. The
// two directions run side by side.

#include <filesystem>
#include <memory>
#include <string>

#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixInferenceLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"

namespace ZOLTMIR {

class BidirectionalInferenceGRU : public NeuralNetworkStatefulLayer {
public:
    // O must be even.
    BidirectionalInferenceGRU(const std::string& name, std::shared_ptr<ComputeDevice> device,
                              std::ptrdiff_t inputFeatureChannels, std::ptrdiff_t outputFeatureChannels,
                              std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength, float gatePnorm,
                              const std::filesystem::path& weightsDirectory);

    GRUMatrixInferenceLayer& layer() { return *layer_; }
    GRUMatrixInferenceLayer& revLayer() { return *revLayer_; }
    std::ptrdiff_t inputFeatureChannels() const { return inputs_; }
    std::ptrdiff_t outputFeatureChannels() const { return outputs_; }
    std::ptrdiff_t batchSize() const { return batchSize_; }
    std::ptrdiff_t sequenceLength() const { return sequenceLength_; }
    bool shouldSplit() const { return shouldSplit_; }
    void setShouldSplit(bool value) { shouldSplit_ = value; }

    void prepareForwardBatch(const ImageBatch&) override {}
    void encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) override;
    const ImageBatch& forwardOutput() const override { return forwardOutput_; }
    void resetState() override;

    // Both directions from another directory; the first error, and then the backward
    // direction is not loaded.
    Platform::Status loadWeights(const std::filesystem::path& directory);

private:
    std::shared_ptr<ComputeDevice> device_;
    std::unique_ptr<GRUMatrixInferenceLayer> layer_, revLayer_;
    std::ptrdiff_t inputs_, outputs_, batchSize_, sequenceLength_;
    NNImageCopyToMatrix imageToMatrix_;
    NNMatrixCopyToImage matrixToImage_;
    ImageBatch forwardOutput_;
    bool shouldSplit_ = true;
};

}  // namespace ZOLTMIR
