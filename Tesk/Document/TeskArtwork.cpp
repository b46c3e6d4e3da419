/*
 * Encodes a picture's RGBA pixels as JPEG or PNG and makes the small preview. The overloads that
 * take an image decode it first and then call the ones that take pixels, passing a decoding error
 * on unchanged. The JPEG path checks the buffer's size, lays the pixels over white and only then
 * enters libjpeg, whose errors are turned from a longjmp into a false result and finally into a
 * Platform::Error.
 */
#include "Tesk/Document/TeskArtwork.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace TeskArtwork {

namespace {

inline constexpr const char* ArtworkErrorDomain = "com.quorvane.tesk.Artwork";

Platform::Error artworkError(const std::string& what) { return Platform::Error(ArtworkErrorDomain, 1, what); }

// manager must stay the first member: libjpeg only knows a pointer to it, and jumpOnError() casts
// that pointer back to the whole struct.
struct JPEGErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's own handler, which ends the process. libjpeg does not expect an error_exit to
// return, hence the jump.
[[noreturn]] void jumpOnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JPEGErrorManager*>(info->err);
    std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// Only plain values live in this frame: libjpeg leaves it by longjmp on an error.
bool compressJPEG(const std::uint8_t* rgb, int width, int height, int quality, unsigned char** output,
                  unsigned long* outputSize) {
    jpeg_compress_struct info;
    JPEGErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnError;
    errors.manager.output_message = ignoreMessage;
    // Armed before the first call that can raise an error, since jumpOnError() needs a filled jump
    // buffer. An error further down arrives here as a second return with the value 1.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, output, outputSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows, because
    // the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines() advances next_scanline, which ends the loop. At a width of 172,
        // row 2 starts at byte 2 × 172 × 3 = 1032.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(info.next_scanline) * std::size_t(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The callers index the bytes without further checks, so the size must match exactly. The factors
// are widened before multiplying to keep the product out of int.
bool validPixels(const TeskAudio::SongTagImage::RGBAPixels& pixels) {
    return pixels.width > 0 && pixels.height > 0 &&
           pixels.bytes.size() == std::size_t(pixels.width) * std::size_t(pixels.height) * 4;
}

}  // namespace

Platform::Result<std::vector<std::uint8_t>> jpegData(const TeskAudio::SongTagImage::RGBAPixels& pixels,
                                                     double compressionFactor) {
    if (!validPixels(pixels)) return artworkError("The artwork has no pixels.");
    // Written as a negation so that NaN, which fails every comparison, also falls back to the
    // default.
    if (!(compressionFactor >= 0) || compressionFactor > 1) compressionFactor = kJPEGCompressionFactor;
    // Rounds to the nearest whole quality: 0.95 gives 95. A factor of 0 is raised to 1, the lowest
    // quality libjpeg takes.
    const int quality = std::max(1, int(compressionFactor * 100 + 0.5));
    std::vector<std::uint8_t> rgb(std::size_t(pixels.width) * std::size_t(pixels.height) * 3);
    for (std::size_t i = 0, o = 0; i < pixels.bytes.size(); i += 4, o += 3) {
        const unsigned alpha = pixels.bytes[i + 3];
        // Blends straight (not premultiplied) colour with white; adding 127 rounds to nearest.
        // Black at alpha 128 gives (0 + 255 × 127 + 127) / 255 = 127, and alpha 0 gives 255
        // whatever the colour.
        for (int c = 0; c < 3; ++c) rgb[o + c] = std::uint8_t((pixels.bytes[i + c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    const bool compressed = compressJPEG(rgb.data(), pixels.width, pixels.height, quality, &output, &outputSize);
    // libjpeg's memory destination allocates with malloc, so the buffer has to be released with
    // free, after its bytes are copied into the result.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(output, &std::free);
    if (!compressed || !output || outputSize == 0) return artworkError("The artwork could not be written as JPEG.");
    return std::vector<std::uint8_t>(output, output + outputSize);
}

Platform::Result<std::vector<std::uint8_t>> pngData(const TeskAudio::SongTagImage::RGBAPixels& pixels) {
    return TeskAudio::SongTagImage::PNGData(pixels);
}

Platform::Result<std::vector<std::uint8_t>> jpegData(const TeskAudio::SongTagImage& image, double compressionFactor) {
    auto pixels = image.pixels();
    if (!pixels) return pixels.error();
    return jpegData(*pixels, compressionFactor);
}

Platform::Result<std::vector<std::uint8_t>> pngData(const TeskAudio::SongTagImage& image) {
    auto pixels = image.pixels();
    if (!pixels) return pixels.error();
    return pngData(*pixels);
}

Platform::Result<TeskAudio::SongTagImage> previewImage(const TeskAudio::SongTagImage& image) {
    auto pixels = image.pixels(kPreviewSize, kPreviewSize);
    if (!pixels) return pixels.error();
    auto png = pngData(*pixels);
    if (!png) return png.error();
    return TeskAudio::SongTagImage::fromData(*png);
}

}  // namespace TeskArtwork
