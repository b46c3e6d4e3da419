#pragma once

// Images in MPSCNNImage files (height × width × channels values of image 0), printing an
// image for debugging, and the loss labels of the training side: from such a file, or
// one-hot from sequences of class indices.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossLabels.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// Writes image 0 of a 32-bit float image, replacing the file; any other format stops the
// program ("Trying to save unsupported image format").
Platform::Status writeImage(const NNImage& image, const std::filesystem::path& file);
// A 32-bit float image from a file whose sizes are positive and whose data holds exactly
// width × height × channels values.
Platform::Result<std::shared_ptr<NNImage>> readImage(const std::filesystem::path& file,
                                                     const std::shared_ptr<ComputeDevice>& device);
// Prints "<label> {width, height, channels}:" and the values once the buffer has completed.
void dump(const std::shared_ptr<NNImage>& image, CommandBuffer& commandBuffer);

// Loss labels over the image of a file (loss image 1 × 1 × 1).
Platform::Result<std::shared_ptr<NNLossLabels>> readLossLabels(const std::filesystem::path& file,
                                                               const std::shared_ptr<ComputeDevice>& device);
// One set of labels per sequence: step t is pixel t of a 1 × sequenceLength image whose
// channels are the classes, one-hot. Each sequence must hold sequenceLength indices in
// 0 ..< numberOfClasses.
std::vector<std::shared_ptr<NNLossLabels>> makeLossLabelsBatch(const std::vector<std::vector<std::int64_t>>& sequences,
                                                               const std::shared_ptr<ComputeDevice>& device,
                                                               std::ptrdiff_t sequenceLength,
                                                               std::ptrdiff_t numberOfClasses);

// One sequence's labels from sequenceLength × numberOfClasses target values (step t in
// row t), with per-value weights of the same shape when given.
std::shared_ptr<NNLossLabels> makeLossLabels(std::vector<float> targets, const std::vector<float>* weights,
                                             const std::shared_ptr<ComputeDevice>& device,
                                             std::ptrdiff_t sequenceLength, std::ptrdiff_t numberOfClasses);

Vector<float> oneHotEncoded(std::ptrdiff_t label, std::ptrdiff_t maxLabel);
void setOneHotEncodedValue(Vector<float>& vector, std::ptrdiff_t label);

}  // namespace ZOLTMIR
