/*
 * Copies label data, and weights if given, into float32 images and creates the image that receives
 * the loss.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossLabels.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"

namespace ZOLTMIR {

namespace {
// Returns a new image, so the descriptor's data is not needed afterwards. The size check comes
// first because writeImageFloats reads width × height × depth values without knowing the vector's
// length.
std::shared_ptr<NNImage> imageOf(const std::shared_ptr<ComputeDevice>& device, const LossDataDescriptor& d) {
    PLATFORM_ASSERT(d.width >= 1 && d.height >= 1 && d.depth >= 1);
    PLATFORM_ASSERT(d.data.size() == std::size_t(d.width * d.height * d.depth));
    auto image =
        NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, d.width, d.height, d.depth));
    writeImageFloats(*image, d.data.data(), d.layout);
    return image;
}
}  // namespace

// A null weights pointer leaves weights_ null, which the loss kernel treats as weight 1
// everywhere.
NNLossLabels::NNLossLabels(const std::shared_ptr<ComputeDevice>& device, NNSize lossImageSize,
                           const LossDataDescriptor& labels, const LossDataDescriptor* weights)
    : labels_(imageOf(device, labels)),
      weights_(weights ? imageOf(device, *weights) : nullptr),
      loss_(NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, lossImageSize.width,
                                                        lossImageSize.height, lossImageSize.depth))) {}

}  // namespace ZOLTMIR
