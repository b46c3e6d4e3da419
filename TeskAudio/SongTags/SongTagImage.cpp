/*
 * Recognises a picture by its leading bytes, decodes it once with FFmpeg to prove it readable and
 * learn its size, then keeps the encoded bytes rather than the pixels. PNGRepresentation and
 * pixels therefore decode those bytes again and convert the frame with swscale; PNGData starts
 * from finished pixels and shares the PNG encoder. FFmpeg objects live in smart pointers, so every
 * early error return frees them. The one process-wide effect is FFmpeg's log level, set once.
 */
#include "TeskAudio/SongTags/SongTagImage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "TeskAudio/SongTags/SongTags.h"

namespace TeskAudio {

namespace {

struct PictureKind {
    const char* mimeType;
    AVCodecID codec;
};

// The length is compared first so that memcmp stays inside the data.
bool startsWith(std::span<const std::uint8_t> data, std::string_view prefix, std::size_t at = 0) {
    return data.size() >= at + prefix.size() && std::memcmp(data.data() + at, prefix.data(), prefix.size()) == 0;
}

std::optional<PictureKind> pictureKind(std::span<const std::uint8_t> data) {
    using namespace std::string_view_literals;
    if (startsWith(data, "\x89PNG\r\n\x1a\n"sv)) return PictureKind{"image/png", AV_CODEC_ID_PNG};
    if (startsWith(data, "\xff\xd8\xff"sv)) return PictureKind{"image/jpeg", AV_CODEC_ID_MJPEG};
    if (startsWith(data, "GIF87a"sv) || startsWith(data, "GIF89a"sv)) return PictureKind{"image/gif", AV_CODEC_ID_GIF};
    // Two letters are a weak signature, so a BMP must also have at least 26 bytes.
    if (startsWith(data, "BM"sv) && data.size() >= 26) return PictureKind{"image/bmp", AV_CODEC_ID_BMP};
    // The sv literals keep embedded zeros: "II*\0" is compared as four bytes, where a plain C
    // string would end after three.
    if (startsWith(data, "II*\0"sv) || startsWith(data, "MM\0*"sv)) return PictureKind{"image/tiff", AV_CODEC_ID_TIFF};
    // Other formats such as WAV also start with RIFF; the name at offset 8, after the chunk size,
    // tells WebP apart.
    if (startsWith(data, "RIFF"sv) && startsWith(data, "WEBP"sv, 8)) return PictureKind{"image/webp", AV_CODEC_ID_WEBP};
    return std::nullopt;
}

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The level is global, so FFmpeg messages caused by other code in the process fall silent too.
// call_once makes concurrent first calls wait until it is set.
void quietFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

Platform::Error pictureError(SongTagsErrorCode code, const std::string& what) { return songTagsError(code, "The picture " + what); }

// The first frame the bytes decode to.
Platform::Result<FramePtr> decodePicture(std::span<const std::uint8_t> data, const PictureKind& kind) {
    quietFFmpeg();
    const AVCodec* codec = avcodec_find_decoder(kind.codec);
    if (!codec) return pictureError(SongTagsErrorCode::unsupported, std::string("of type ") + kind.mimeType + " cannot be decoded here.");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!context || !packet || !frame) return pictureError(SongTagsErrorCode::tooLarge, "could not be decoded: out of memory.");
    // Set before decoding so that a small file declaring huge dimensions fails in the decoder
    // instead of having its pixels allocated. The limit is 67,108,864 pixels.
    context->max_pixels = SongTagImage::kMaximumPixelCount;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return pictureError(SongTagsErrorCode::unsupported, "decoder could not be opened.");
    // The decoders read a little past the end of a packet: av_new_packet pads it.
    if (av_new_packet(packet.get(), int(data.size())) < 0) return pictureError(SongTagsErrorCode::tooLarge, "is too large.");
    std::memcpy(packet->data, data.data(), data.size());
    int result = avcodec_send_packet(context.get(), packet.get());
    if (result >= 0) {
        result = avcodec_receive_frame(context.get(), frame.get());
        // EAGAIN means the decoder wants more input. A null packet announces the end of the
        // stream, so the second receive yields the frame held back, or an error.
        if (result == AVERROR(EAGAIN)) {
            avcodec_send_packet(context.get(), nullptr);
            result = avcodec_receive_frame(context.get(), frame.get());
        }
    }
    // result still carries the send error if the packet was refused, so one test covers both
    // steps.
    if (result < 0 || frame->width <= 0 || frame->height <= 0 || frame->format < 0) {
        return pictureError(SongTagsErrorCode::malformed, std::string("is not a readable ") + kind.mimeType + " image.");
    }
    return frame;
}

// A frame of RGB24 or RGBA pixels as a PNG file.
Platform::Result<std::vector<std::uint8_t>> encodePNG(AVFrame& frame) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return pictureError(SongTagsErrorCode::unsupported, "cannot be written as PNG here.");
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    if (!encoder || !packet) return pictureError(SongTagsErrorCode::tooLarge, "could not be converted: out of memory.");
    // The encoder reads these when it is opened, so they are set first and must match the frame
    // sent later.
    encoder->width = frame.width;
    encoder->height = frame.height;
    encoder->pix_fmt = AVPixelFormat(frame.format);
    encoder->time_base = AVRational{1, 1};
    encoder->thread_count = 1;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return pictureError(SongTagsErrorCode::unsupported, "PNG encoder could not be opened.");
    frame.pts = 0;
    // The null frame ends the stream, so the encoder hands out its packet even if it buffers. The
    // calls run left to right and stop at the first failure.
    if (avcodec_send_frame(encoder.get(), &frame) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        return pictureError(SongTagsErrorCode::unsupported, "could not be written as PNG.");
    }
    return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

}  // namespace

Platform::Result<SongTagImage> SongTagImage::fromData(std::span<const std::uint8_t> data) {
    // Checked first because it is the cheapest test, and because it keeps the size within the int
    // that decodePicture passes to av_new_packet.
    if (data.size() > kMaximumDataSize) return pictureError(SongTagsErrorCode::tooLarge, "is larger than 64 MB.");
    const auto kind = pictureKind(data);
    if (!kind) return pictureError(SongTagsErrorCode::unsupported, "is not a JPEG, PNG, GIF, BMP, TIFF or WebP image.");
    auto frame = decodePicture(data, *kind);
    if (!frame) return frame.error();
    SongTagImage image;
    // The bytes are stored only once decoding has succeeded. The vector is const, which lets
    // copies of the image share it.
    image.data_ = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    image.mimeType_ = kind->mimeType;
    image.width_ = (*frame)->width;
    image.height_ = (*frame)->height;
    return image;
}

Platform::Result<std::vector<std::uint8_t>> SongTagImage::PNGRepresentation() const {
    const auto kind = pictureKind(data());
    if (!kind) return pictureError(SongTagsErrorCode::unsupported, "is not an image.");
    auto decoded = decodePicture(data(), *kind);
    if (!decoded) return decoded.error();
    const AVFrame& source = **decoded;

    // Pixels with transparency (or a palette, which may have it) become RGBA,
    // everything else RGB.
    const auto sourceFormat = AVPixelFormat(source.format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(sourceFormat);
    // A YUV frame from a JPEG has neither flag and becomes RGB24; a paletted PNG has the palette
    // flag and becomes RGBA. A format without a descriptor counts as opaque.
    const bool alpha = descriptor && (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL));
    const AVPixelFormat targetFormat = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;

    // The new frame receives pixels only, so metadata attached to the decoded frame does not reach
    // the encoder.
    FramePtr target(av_frame_alloc());
    if (!target) return pictureError(SongTagsErrorCode::tooLarge, "could not be converted: out of memory.");
    target->format = targetFormat;
    target->width = source.width;
    target->height = source.height;
    // The buffer is sized from format, width and height, so these must be set before; 0 lets
    // FFmpeg choose the alignment.
    if (av_frame_get_buffer(target.get(), 0) < 0) return pictureError(SongTagsErrorCode::tooLarge, "could not be converted: out of memory.");
    // Both sizes are equal, so this only converts the pixel format and needs no interpolating
    // filter.
    std::unique_ptr<SwsContext, ScalerDeleter> scaler(sws_getContext(source.width, source.height, sourceFormat, source.width,
                                                                     source.height, targetFormat, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) return pictureError(SongTagsErrorCode::unsupported, "has pixels that cannot be converted.");
    sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, target->data, target->linesize);

    return encodePNG(*target);
}

Platform::Result<SongTagImage::RGBAPixels> SongTagImage::pixels(int width, int height) const {
    // Only 0 × 0 means the picture's own size; with a single 0, as in 0 × 100, the check below
    // refuses the call.
    if (width == 0 && height == 0) {
        width = width_;
        height = height_;
    }
    // The product is taken in 64 bits because 65536 × 65536 does not fit in an int.
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMaximumPixelCount) {
        return pictureError(SongTagsErrorCode::tooLarge, "cannot be drawn at that size.");
    }
    const auto kind = pictureKind(data());
    if (!kind) return pictureError(SongTagsErrorCode::unsupported, "is not an image.");
    auto decoded = decodePicture(data(), *kind);
    if (!decoded) return decoded.error();
    const AVFrame& source = **decoded;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler(sws_getContext(source.width, source.height, AVPixelFormat(source.format),
                                                                     width, height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr,
                                                                     nullptr, nullptr));
    if (!scaler) return pictureError(SongTagsErrorCode::unsupported, "has pixels that cannot be converted.");
    // swscale writes whole vectors: into a padded frame, then row by row out of it.
    FramePtr target(av_frame_alloc());
    if (!target) return pictureError(SongTagsErrorCode::tooLarge, "could not be converted: out of memory.");
    target->format = AV_PIX_FMT_RGBA;
    target->width = width;
    target->height = height;
    if (av_frame_get_buffer(target.get(), 0) < 0) return pictureError(SongTagsErrorCode::tooLarge, "could not be converted: out of memory.");
    // sws_scale returns the number of rows written; fewer than height would leave part of the
    // target unset.
    if (sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, target->data, target->linesize) != height) {
        return pictureError(SongTagsErrorCode::malformed, "could not be converted.");
    }
    RGBAPixels result;
    result.width = width;
    result.height = height;
    const std::size_t rowBytes = std::size_t(width) * 4;
    result.bytes.resize(rowBytes * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // linesize may exceed rowBytes: a row of 3 pixels has 12 bytes but may occupy 64 in the
        // frame. Copying row by row leaves the padding out.
        std::memcpy(result.bytes.data() + rowBytes * std::size_t(y), target->data[0] + std::ptrdiff_t(y) * target->linesize[0], rowBytes);
    }
    return result;
}

Platform::Result<std::vector<std::uint8_t>> SongTagImage::PNGData(const RGBAPixels& pixels) {
    // A negative width is clamped first, since the cast would turn it into a huge unsigned number.
    const std::size_t rowBytes = std::size_t(std::max(pixels.width, 0)) * 4;
    // The buffer must match exactly: 2 × 3 pixels need 8 × 3 = 24 bytes. The copy loop relies on
    // this to stay inside it.
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.bytes.size() != rowBytes * std::size_t(pixels.height)) {
        return pictureError(SongTagsErrorCode::malformed, "has no pixels.");
    }
    FramePtr frame(av_frame_alloc());
    if (!frame) return pictureError(SongTagsErrorCode::tooLarge, "could not be converted: out of memory.");
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = pixels.width;
    frame->height = pixels.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return pictureError(SongTagsErrorCode::tooLarge, "could not be converted: out of memory.");
    // The reverse of the copy in pixels: packed rows go into a frame whose rows may be padded.
    for (int y = 0; y < pixels.height; ++y) {
        std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0], pixels.bytes.data() + rowBytes * std::size_t(y), rowBytes);
    }
    return encodePNG(*frame);
}

}  // namespace TeskAudio
