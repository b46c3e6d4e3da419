#pragma once

// The song's artwork as the package and the record keep it: the whole picture
// as JPEG ("artwork.jpg") and a 172 × 172 preview as PNG (the record's
// "albumArtworkData").

#include <cstdint>
#include <vector>

#include "Platform/Error.h"
#include "TeskAudio/SongTags/SongTagImage.h"

namespace TeskArtwork {

inline constexpr int kPreviewSize = 172;
// JPEG quality of "artwork.jpg", as a factor of 0 … 1.
inline constexpr double kJPEGCompressionFactor = 0.95;

// The picture's pixels as baseline JPEG at the given quality (0 … 1; libjpeg's
// quality of 100 × the factor). Transparent pixels are laid over white.
Platform::Result<std::vector<std::uint8_t>> jpegData(const TeskAudio::SongTagImage& image,
                                                     double compressionFactor = kJPEGCompressionFactor);
// The picture's pixels as PNG (RGBA), at its own size.
Platform::Result<std::vector<std::uint8_t>> pngData(const TeskAudio::SongTagImage& image);
// The picture squeezed into 172 × 172 pixels (the aspect ratio is not kept),
// as a PNG picture.
Platform::Result<TeskAudio::SongTagImage> previewImage(const TeskAudio::SongTagImage& image);

// Pixels (8-bit RGBA rows) as PNG / JPEG.
Platform::Result<std::vector<std::uint8_t>> pngData(const TeskAudio::SongTagImage::RGBAPixels& pixels);
Platform::Result<std::vector<std::uint8_t>> jpegData(const TeskAudio::SongTagImage::RGBAPixels& pixels,
                                                     double compressionFactor);

}  // namespace TeskArtwork
