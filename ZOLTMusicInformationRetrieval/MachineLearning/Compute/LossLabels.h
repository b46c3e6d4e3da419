#pragma once

// The targets of a loss kernel: the labels as an image (one value per position and class)
// and the image the kernel writes its loss into, with an optional per-position weight.

#include <cstddef>
#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNImage.h"

namespace ZOLTMIR {

struct NNSize {
    std::ptrdiff_t width = 1, height = 1, depth = 1;
};

struct LossDataDescriptor {
    std::vector<float> data;  // width × height × depth values in the layout
    DataLayout layout = DataLayout::heightWidthFeatureChannels;
    std::ptrdiff_t width = 1, height = 1, depth = 1;
};

// A state, so that graphs take the labels of their loss nodes as state sources.
class NNLossLabels : public NNState {
public:
    // The labels must hold width × height × depth values.
    NNLossLabels(const std::shared_ptr<ComputeDevice>& device, NNSize lossImageSize, const LossDataDescriptor& labels,
                 const LossDataDescriptor* weights = nullptr);

    const std::shared_ptr<NNImage>& labelsImage() const { return labels_; }
    const std::shared_ptr<NNImage>& weightsImage() const { return weights_; }
    // Where the loss kernel writes the loss (zero until then).
    const std::shared_ptr<NNImage>& lossImage() const { return loss_; }
    void synchronize(CommandBuffer&) const {}

private:
    std::shared_ptr<NNImage> labels_, weights_, loss_;
};

}  // namespace ZOLTMIR
