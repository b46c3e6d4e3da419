/*
 * Makes images through NNImage::make() after overriding the descriptor's channel format when one
 * is set, and stores that format as a plain number in an archive.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageAllocator.h"

namespace ZOLTMIR {

std::shared_ptr<NNImage> ImageAllocator::image(CommandBuffer& commandBuffer, ImageDescriptor& descriptor,
                                               const NNKernel*) {
    if (format_ != ImageFeatureChannelFormat::none) descriptor.featureChannelFormat = format_;
    return NNImage::make(commandBuffer.device(), descriptor);
}

std::shared_ptr<NNImage> ImageAllocator::image(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor,
                                               const NNKernel* kernel) {
    // The copy keeps the caller's descriptor unchanged, and being non-const it selects the other
    // overload; passing the const descriptor on would call this one again without end.
    ImageDescriptor copy = descriptor;
    return image(commandBuffer, copy, kernel);
}

const Platform::ArchiveClass& ImageAllocator::archiveClass() {
    // The static local registers the class once, on the first call.
    static const auto& c = Platform::ArchiveClass::registerClass<ImageAllocator>("MachineLearning.ImageAllocator");
    return c;
}

void ImageAllocator::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    coder.encodeObject(std::uint64_t(format_), "format");
}

std::shared_ptr<ImageAllocator> ImageAllocator::initWithCoder(Platform::KeyedUnarchiver& coder) {
    // A missing value reads as 0, which passes the range check below.
    const std::int64_t value = coder.decodeInt64ForKey("format").value_or(0);
    if (value < 0 || value > std::int64_t(ImageFeatureChannelFormat::float32)) return nullptr;
    return std::make_shared<ImageAllocator>(ImageFeatureChannelFormat(value));
}

}  // namespace ZOLTMIR
