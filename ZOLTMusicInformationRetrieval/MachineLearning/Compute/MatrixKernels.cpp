/*
 * Copies blocks between matrices, adds scaled matrices, and moves images to and from matrix rows.
 * The encode methods check sizes on the calling thread and then queue a closure that holds shared
 * pointers and copied settings, so later changes to the kernel do not reach work already queued.
 * Both image copies rest on readImageFloats and writeImageFloats, which translate between an
 * image's strided pixels and a packed array and can also be called directly.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"

#include <cstring>

#include "Platform/Assert.h"

namespace ZOLTMIR {

// The check reads the member because the parameter is already moved from, and so null, by then.
NNKernel::NNKernel(std::shared_ptr<ComputeDevice> device) : device_(std::move(device)) {
    PLATFORM_ASSERT(device_ != nullptr);
}

// ---- matrix copies -------------------------------------------------------------

NNMatrixCopyDescriptor::NNMatrixCopyDescriptor(std::shared_ptr<ComputeDevice>, std::size_t count)
    : operations_(count) {}

// Each slot has to be set before the descriptor is encoded, since NNMatrixCopy::encode treats an
// empty one as fatal. Setting a slot again replaces its operation.
void NNMatrixCopyDescriptor::setCopyOperation(std::size_t index, std::shared_ptr<NNMatrix> source,
                                              std::shared_ptr<NNMatrix> destination, const MatrixCopyOffsets& offsets) {
    PLATFORM_ASSERT(index < operations_.size() && source && destination);
    operations_[index] = {std::move(source), std::move(destination), offsets};
}

// The row and column counts describe the block as seen without transposition; encode swaps them
// for a side that is transposed.
NNMatrixCopy::NNMatrixCopy(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t copyRows, std::ptrdiff_t copyColumns,
                           bool sourcesAreTransposed, bool destinationsAreTransposed)
    : NNKernel(std::move(device)),
      copyRows_(copyRows),
      copyColumns_(copyColumns),
      sourcesAreTransposed_(sourcesAreTransposed),
      destinationsAreTransposed_(destinationsAreTransposed) {
    PLATFORM_ASSERT(copyRows >= 0 && copyColumns >= 0);
}

namespace {
// Whether a block of rows × columns at (row, column) lies inside the matrix's storage.
bool blockFits(const NNMatrix& m, std::ptrdiff_t row, std::ptrdiff_t column, std::ptrdiff_t rows,
               std::ptrdiff_t columns) {
    // A block may end exactly at the edge: 3 rows from row 2 fit a matrix of 5 rows.
    return row + rows <= m.rows() && column + columns <= m.columns();
}
}  // namespace

void NNMatrixCopy::encode(CommandBuffer& commandBuffer, const NNMatrixCopyDescriptor& descriptor) const {
    // The extent of the block as stored on each side. Copying 2 × 3 from a transposed source reads
    // a block of 3 rows and 2 columns.
    const std::ptrdiff_t sr = sourcesAreTransposed_ ? copyColumns_ : copyRows_;
    const std::ptrdiff_t sc = sourcesAreTransposed_ ? copyRows_ : copyColumns_;
    const std::ptrdiff_t dr = destinationsAreTransposed_ ? copyColumns_ : copyRows_;
    const std::ptrdiff_t dc = destinationsAreTransposed_ ? copyRows_ : copyColumns_;
    // All operations are checked before any is queued, because the copy loops below do no bounds
    // checks of their own.
    for (const auto& op : descriptor.operations()) {
        if (!op.source || !op.destination) PLATFORM_FATAL("matrix copy operation not set");
        if (!blockFits(*op.source, op.offsets.sourceRowOffset, op.offsets.sourceColumnOffset, sr, sc) ||
            !blockFits(*op.destination, op.offsets.destinationRowOffset, op.offsets.destinationColumnOffset, dr, dc))
            PLATFORM_FATAL("matrix copy outside its matrices");
    }
    // The list of operations is copied, so the descriptor can be refilled or destroyed once this
    // returns.
    commandBuffer.encode([operations = descriptor.operations(), rows = copyRows_, columns = copyColumns_,
                          st = sourcesAreTransposed_, dt = destinationsAreTransposed_] {
        for (const auto& op : operations) {
            const auto& o = op.offsets;
            if (!st && !dt) {
                // Rows are copied one by one because a block can be narrower than its matrix.
                // memmove also allows a row's source and destination to overlap.
                for (std::ptrdiff_t r = 0; r < rows; ++r)
                    std::memmove(op.destination->element(o.destinationRowOffset + r, o.destinationColumnOffset),
                                 op.source->element(o.sourceRowOffset + r, o.sourceColumnOffset),
                                 std::size_t(columns) * sizeof(float));
                continue;
            }
            for (std::ptrdiff_t r = 0; r < rows; ++r)
                for (std::ptrdiff_t c = 0; c < columns; ++c) {
                    // r and c count over the untransposed block, and a transposed side swaps them
                    // in its own index. With just the source transposed, r = 0 and c = 2 reads
                    // source (2, 0) and writes destination (0, 2), both relative to the offsets.
                    const float v = st ? *op.source->element(o.sourceRowOffset + c, o.sourceColumnOffset + r)
                                       : *op.source->element(o.sourceRowOffset + r, o.sourceColumnOffset + c);
                    float* d = dt ? op.destination->element(o.destinationRowOffset + c, o.destinationColumnOffset + r)
                                  : op.destination->element(o.destinationRowOffset + r, o.destinationColumnOffset + c);
                    *d = v;
                }
        }
    });
}

// ---- matrix sums ----------------------------------------------------------------

NNMatrixSum::NNMatrixSum(std::shared_ptr<ComputeDevice> device, std::size_t count, std::ptrdiff_t rows,
                         std::ptrdiff_t columns, bool transpose)
    : NNKernel(std::move(device)), count_(count), rows_(rows), columns_(columns) {
    PLATFORM_ASSERT(rows >= 0 && columns >= 0);
    if (transpose) PLATFORM_FATAL("transposed matrix sums are not supported");
}

// Each result element is the bias of its column plus the scaled sum of the sources: values 1 and 4
// with scales 2 and 3 and bias 5 give 5 + 2 + 12 = 19. A missing scale vector means 1, a missing
// bias 0.
void NNMatrixSum::encode(CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                         const std::shared_ptr<NNMatrix>& resultMatrix, const std::shared_ptr<NNVector>& scaleVector,
                         const std::shared_ptr<NNVector>& offsetVector, const std::shared_ptr<NNVector>& biasVector,
                         std::size_t startIndex) const {
    if (offsetVector) PLATFORM_FATAL("matrix sums take no offset vector");
    PLATFORM_ASSERT(resultMatrix && sourceMatrices.size() >= count_);
    PLATFORM_ASSERT(resultMatrix->rows() >= rows_ && resultMatrix->columns() >= columns_);
    for (std::size_t i = 0; i < count_; ++i)
        PLATFORM_ASSERT(sourceMatrices[i] && sourceMatrices[i]->rows() >= rows_ &&
                        sourceMatrices[i]->columns() >= columns_);
    // startIndex shifts the scales alone, so one long vector can serve several sums; the bias is
    // indexed by column.
    if (scaleVector) PLATFORM_ASSERT(std::size_t(scaleVector->length()) >= startIndex + count_);
    if (biasVector) PLATFORM_ASSERT(biasVector->length() >= columns_);
    // Sources beyond count_ are dropped here and take no part in the sum.
    std::vector<std::shared_ptr<NNMatrix>> sources(sourceMatrices.begin(),
                                                   sourceMatrices.begin() + std::ptrdiff_t(count_));
    commandBuffer.encode(
        [sources, resultMatrix, scaleVector, biasVector, startIndex, rows = rows_, columns = columns_] {
            // Each row is gathered here and stored after all sources were read for it, so the
            // result matrix may itself be one of the sources.
            std::vector<float> row(static_cast<std::size_t>(columns));
            for (std::ptrdiff_t r = 0; r < rows; ++r) {
                for (std::ptrdiff_t c = 0; c < columns; ++c)
                    row[std::size_t(c)] = biasVector ? biasVector->elements()[c] : 0.0f;
                for (std::size_t i = 0; i < sources.size(); ++i) {
                    const float scale = scaleVector ? scaleVector->elements()[startIndex + i] : 1.0f;
                    const float* s = sources[i]->element(r, 0);
                    for (std::ptrdiff_t c = 0; c < columns; ++c) row[std::size_t(c)] += scale * s[c];
                }
                std::memcpy(resultMatrix->element(r, 0), row.data(), std::size_t(columns) * sizeof(float));
            }
        });
}

// ---- images and matrices ---------------------------------------------------------

void readImageFloats(const NNImage& image, float* destination, DataLayout layout, std::ptrdiff_t imageIndex) {
    const FloatPixels pixels(image, imageIndex);
    const std::ptrdiff_t count = image.width() * image.height();
    const std::ptrdiff_t channels = image.featureChannels();
    const std::ptrdiff_t stride = pixels.stride();
    const float* source = pixels.data();
    if (layout == DataLayout::heightWidthFeatureChannels) {
        // Without padding the pixels are contiguous, so one copy does for the whole image.
        if (stride == channels) {
            std::memcpy(destination, source, std::size_t(count * channels) * sizeof(float));
            return;
        }
        for (std::ptrdiff_t p = 0; p < count; ++p)
            std::memcpy(destination + p * channels, source + p * stride, std::size_t(channels) * sizeof(float));
    } else {
        // Planar order: the values of one channel for every pixel come before those of the next.
        for (std::ptrdiff_t c = 0; c < channels; ++c)
            for (std::ptrdiff_t p = 0; p < count; ++p) destination[c * count + p] = source[p * stride + c];
    }
}

// The inverse of readImageFloats: the source is packed, and padding channels are set to zero so
// that they hold no leftover values.
void writeImageFloats(NNImage& image, const float* source, DataLayout layout, std::ptrdiff_t imageIndex) {
    FloatPixelsTarget pixels(image, imageIndex);
    const std::ptrdiff_t count = image.width() * image.height();
    const std::ptrdiff_t channels = image.featureChannels();
    const std::ptrdiff_t stride = pixels.stride();
    float* target = pixels.data();
    if (layout == DataLayout::heightWidthFeatureChannels) {
        if (stride == channels) {
            std::memcpy(target, source, std::size_t(count * channels) * sizeof(float));
        } else {
            for (std::ptrdiff_t p = 0; p < count; ++p) {
                std::memcpy(target + p * stride, source + p * channels, std::size_t(channels) * sizeof(float));
                std::fill(target + p * stride + channels, target + (p + 1) * stride, 0.0f);
            }
        }
    } else {
        for (std::ptrdiff_t p = 0; p < count; ++p) {
            for (std::ptrdiff_t c = 0; c < channels; ++c) target[p * stride + c] = source[c * count + p];
            std::fill(target + p * stride + channels, target + (p + 1) * stride, 0.0f);
        }
    }
    // Comes after the last write and is reached from both layouts, which is why the unpadded case
    // above does not return early.
    pixels.commit();
}

NNImageCopyToMatrix::NNImageCopyToMatrix(std::shared_ptr<ComputeDevice> device, DataLayout layout)
    : NNKernel(std::move(device)), layout_(layout) {}

void NNImageCopyToMatrix::encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNImage>& sourceImage,
                                 const std::shared_ptr<NNMatrix>& destinationMatrix) const {
    encodeBatch(commandBuffer, {sourceImage}, destinationMatrix);
}

// Image i is flattened into row row0 + i, starting at column0. The images may differ in size as
// long as each fits the columns that remain.
void NNImageCopyToMatrix::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceImages,
                                      const std::shared_ptr<NNMatrix>& destinationMatrix) const {
    PLATFORM_ASSERT(destinationMatrix != nullptr);
    // The origins and the matrix index are read now and captured by value, so they may be changed
    // for the next encode without touching this one.
    const std::ptrdiff_t row0 = destinationMatrixOriginRow, column0 = destinationMatrixOriginColumn;
    const std::ptrdiff_t index = destinationMatrixBatchIndex;
    PLATFORM_ASSERT(row0 >= 0 && column0 >= 0 && index >= 0 && index < destinationMatrix->matrices());
    PLATFORM_ASSERT(row0 + std::ptrdiff_t(sourceImages.size()) <= destinationMatrix->rows());
    for (const auto& image : sourceImages) {
        image->willBeRead();
        // A 4 × 2 image with 3 channels takes 24 columns, counted from column0.
        PLATFORM_ASSERT(column0 + image->width() * image->height() * image->featureChannels() <=
                        destinationMatrix->columns());
    }
    commandBuffer.encode([images = sourceImages, destinationMatrix, row0, column0, index, layout = layout_] {
        // An empty batch has no image to take the device from; the pointer stays null and nothing
        // is copied.
        const auto& device = images.empty() ? nullptr : images.front()->device();
        // Ranges never share a row, so the threads write to separate parts of the matrix.
        auto copy = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                readImageFloats(*images[i], destinationMatrix->element(row0 + std::ptrdiff_t(i), column0, 0, index),
                                layout);
        };
        if (device)
            device->parallelFor(images.size(), ComputeDevice::grainForCost(double(images.front()->elementsPerImage())),
                                copy);
    });
}

NNMatrixCopyToImage::NNMatrixCopyToImage(std::shared_ptr<ComputeDevice> device, DataLayout layout)
    : NNKernel(std::move(device)), layout_(layout) {}

void NNMatrixCopyToImage::encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& sourceMatrix,
                                 const std::shared_ptr<NNImage>& destinationImage) const {
    encodeBatch(commandBuffer, sourceMatrix, {destinationImage});
}

// The mirror of the copy to a matrix: row row0 + i fills image i, and columns beyond the image's
// own values are ignored.
void NNMatrixCopyToImage::encodeBatch(CommandBuffer& commandBuffer, const std::shared_ptr<NNMatrix>& sourceMatrix,
                                      const ImageBatch& destinationImages) const {
    PLATFORM_ASSERT(sourceMatrix != nullptr);
    const std::ptrdiff_t row0 = sourceMatrixOriginRow, column0 = sourceMatrixOriginColumn;
    const std::ptrdiff_t index = sourceMatrixBatchIndex;
    PLATFORM_ASSERT(row0 >= 0 && column0 >= 0 && index >= 0 && index < sourceMatrix->matrices());
    PLATFORM_ASSERT(row0 + std::ptrdiff_t(destinationImages.size()) <= sourceMatrix->rows());
    // Images are marked as written while encoding, before the closure that fills them is queued.
    for (const auto& image : destinationImages) {
        image->willBeWritten();
        PLATFORM_ASSERT(column0 + image->width() * image->height() * image->featureChannels() <=
                        sourceMatrix->columns());
    }
    commandBuffer.encode([images = destinationImages, sourceMatrix, row0, column0, index, layout = layout_] {
        // Has to come first, because the device and the grain are both taken from the first image.
        if (images.empty()) return;
        images.front()->device()->parallelFor(
            images.size(), ComputeDevice::grainForCost(double(images.front()->elementsPerImage())),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    writeImageFloats(*images[i], sourceMatrix->element(row0 + std::ptrdiff_t(i), column0, 0, index),
                                     layout);
            });
    });
}

}  // namespace ZOLTMIR
