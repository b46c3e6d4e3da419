#pragma once

// An allocator of ordinary (not temporary) images that can force a channel format on
// every image it makes; archivable, so that an archived graph that uses it can be
// restored ("MachineLearning.ImageAllocator", the format as a number under "format").

#include <memory>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNImage.h"

namespace ZOLTMIR {

class ImageAllocator : public NNImageAllocator {
public:
    // none keeps each descriptor's own format.
    explicit ImageAllocator(ImageFeatureChannelFormat format) : format_(format) {}

    ImageFeatureChannelFormat format() const { return format_; }

    // Forces the format onto the caller's descriptor, then makes the image.
    std::shared_ptr<NNImage> image(CommandBuffer& commandBuffer, ImageDescriptor& descriptor, const NNKernel* kernel);
    std::shared_ptr<NNImage> image(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor,
                                   const NNKernel* kernel) override;

    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    // None for a stored format that is negative or not a channel format.
    static std::shared_ptr<ImageAllocator> initWithCoder(Platform::KeyedUnarchiver& coder);

    static bool supportsSecureCoding() { return secureCoding(); }
    static void setSupportsSecureCoding(bool value) { secureCoding() = value; }

private:
    static bool& secureCoding() {
        static bool value = true;
        return value;
    }
    ImageFeatureChannelFormat format_;
};

}  // namespace ZOLTMIR
