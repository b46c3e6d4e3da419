#pragma once

// Small helpers shared by the reader and the writer: ownership of FFmpeg's
// objects and its error texts.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
}

#include <memory>
#include <string>

#include "Platform/Error.h"
#include "ZOLTAudio/AudioError.h"

namespace ZOLTAudio::internal {

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

inline std::string errorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// An error of ours with FFmpeg's error code and text as the underlying error.
inline Platform::Error audioError(AudioErrorCode code, std::string description, int avError) {
    Platform::Error error = ZOLTAudio::audioError(code, std::move(description));
    if (avError != 0) {
        return error.causedBy(Platform::Error("FFmpegErrorDomain", avError, errorText(avError)));
    }
    return error;
}

// Quiets FFmpeg's own logging once per process: our errors carry the details.
void quietFFmpegLogging();

}  // namespace ZOLTAudio::internal
