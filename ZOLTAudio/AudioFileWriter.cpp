#include "ZOLTAudio/AudioFileWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Platform/Log.h"
#include "ZOLTAudio/internal/FFmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace ZOLTAudio {

using Platform::Error;
using Platform::Result;
using Platform::Status;
using namespace internal;

std::optional<AudioFileType> audioFileTypeForPath(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wav") return AudioFileType::wav;
    if (extension == ".aif" || extension == ".aiff" || extension == ".aifc") return AudioFileType::aiff;
    if (extension == ".flac") return AudioFileType::flac;
    if (extension == ".m4a" || extension == ".m4r" || extension == ".mp4") return AudioFileType::m4a;
    if (extension == ".caf") return AudioFileType::caf;
    return std::nullopt;
}

namespace {

// Frames per encoded packet for codecs that take any number.
constexpr int pcmFrameSize = 4096;

Error invalid(std::string text) { return audioError(AudioErrorCode::invalidArgument, std::move(text)); }

std::int32_t toInteger(float x, int bits) {
    const double scale = std::ldexp(1.0, bits - 1);
    const double v = std::nearbyint(static_cast<double>(x) * scale);
    return static_cast<std::int32_t>(std::clamp(v, -scale, scale - 1.0));
}

}  // namespace

struct AudioFileWriter::Impl {
    std::filesystem::path url;
    AudioFormat format = *AudioFormat::standardFormat(44100, 1);
    AVFormatContext* container = nullptr;
    CodecContextPtr encoder;
    AVStream* stream = nullptr;
    int bits = 16;  // significant bits of integer samples
    int frameSize = pcmFrameSize;
    std::int64_t framesWritten = 0;
    std::int64_t nextPts = 0;
    bool open = false;
    std::vector<std::vector<float>> held;  // frames waiting for a full encoder frame
    std::size_t heldOffset = 0;            // of which this many are encoded already
    FramePtr frame{av_frame_alloc()};
    PacketPtr packet{av_packet_alloc()};

    ~Impl() {
        if (open) {
            if (auto s = finish(); !s) {
                Platform::Logger("com.quorvane.ZOLTAudio", "AudioFileWriter").error("{}", s.error().debugDescription());
            }
        }
        encoder.reset();
        if (container) {
            if (container->pb) avio_closep(&container->pb);
            avformat_free_context(container);
        }
    }

    std::size_t heldCount() const { return held[0].size() - heldOffset; }
    void dropEncoded() {
        for (auto& channel : held) channel.erase(channel.begin(), channel.begin() + heldOffset);
        heldOffset = 0;
    }

    Status start(const std::filesystem::path& path, const AudioFileSettings& settings);
    // Takes n frames of each channel and encodes every full encoder frame.
    Status append(const float* const* channels, std::uint32_t n) {
        if (n > 0) {
            for (std::uint32_t c = 0; c < format.channelCount(); ++c) held[c].insert(held[c].end(), channels[c], channels[c] + n);
        }
        framesWritten += n;
        Status status;
        while (status && heldCount() >= static_cast<std::size_t>(frameSize)) status = encode(frameSize);
        dropEncoded();
        return status;
    }
    Status encode(int frames);
    Status writePackets();
    Status finish();
};

Status AudioFileWriter::Impl::start(const std::filesystem::path& path, const AudioFileSettings& s) {
    quietFFmpegLogging();
    url = path;
    auto chosen = AudioFormat::standardFormat(s.sampleRate, s.channelCount);
    if (!chosen || s.sampleRate != std::floor(s.sampleRate) || s.sampleRate > 768000) {
        return invalid(fmt::format("{} channels at {} Hz cannot be written.", s.channelCount, s.sampleRate));
    }
    format = *chosen;
    const std::optional<AudioFileType> chosenType = s.fileType ? s.fileType : audioFileTypeForPath(path);
    if (!chosenType) return invalid(fmt::format("The type of the file “{}” is not known.", path.filename().string()));
    const AudioFileType fileType = *chosenType;
    const bool depthOK = s.bitDepth == 16 || s.bitDepth == 24 || s.bitDepth == 32;
    if (fileType != AudioFileType::m4a && !depthOK) return invalid(fmt::format("A bit depth of {} is not supported.", s.bitDepth));
    if (s.floatingPoint && (s.bitDepth != 32 || fileType == AudioFileType::flac || fileType == AudioFileType::m4a)) {
        return invalid("Float samples are written only as 32-bit WAV, AIFF or CAF.");
    }

    const char* muxer = nullptr;
    AVCodecID codecID = AV_CODEC_ID_NONE;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;
    bits = static_cast<int>(s.bitDepth);
    switch (fileType) {
    case AudioFileType::wav:
    case AudioFileType::aiff:
    case AudioFileType::caf: {
        const bool little = fileType == AudioFileType::wav;
        muxer = fileType == AudioFileType::wav ? "wav" : fileType == AudioFileType::aiff ? "aiff" : "caf";
        if (s.floatingPoint) {
            // CAF floats are little-endian, as the platform writes them.
            codecID = little || fileType == AudioFileType::caf ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_PCM_F32BE;
            sampleFormat = AV_SAMPLE_FMT_FLT;
        } else if (bits == 16) {
            codecID = little ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_S16BE;
        } else if (bits == 24) {
            codecID = little ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S24BE;
            sampleFormat = AV_SAMPLE_FMT_S32;
        } else {
            codecID = little ? AV_CODEC_ID_PCM_S32LE : AV_CODEC_ID_PCM_S32BE;
            sampleFormat = AV_SAMPLE_FMT_S32;
        }
        break;
    }
    case AudioFileType::flac:
        if (bits == 32) return invalid("FLAC files are written with 16 or 24 bits.");
        muxer = "flac";
        codecID = AV_CODEC_ID_FLAC;
        sampleFormat = bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        break;
    case AudioFileType::m4a:
        muxer = "ipod";
        codecID = AV_CODEC_ID_AAC;
        sampleFormat = AV_SAMPLE_FMT_FLTP;
        break;
    }

    int err = avformat_alloc_output_context2(&container, nullptr, muxer, path.c_str());
    if (err < 0 || !container) return audioError(AudioErrorCode::writeFailed, "The audio file could not be set up.", err);
    const AVCodec* codec = avcodec_find_encoder(codecID);
    if (!codec) return audioError(AudioErrorCode::writeFailed, "No encoder for the file type is available.");
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder || !frame || !packet) return audioError(AudioErrorCode::writeFailed, "Out of memory.");
    encoder->sample_rate = static_cast<int>(s.sampleRate);
    av_channel_layout_default(&encoder->ch_layout, static_cast<int>(s.channelCount));
    encoder->sample_fmt = sampleFormat;
    encoder->time_base = AVRational{1, encoder->sample_rate};
    if (codecID == AV_CODEC_ID_FLAC || codecID == AV_CODEC_ID_PCM_S24LE || codecID == AV_CODEC_ID_PCM_S24BE) {
        encoder->bits_per_raw_sample = bits;
    }
    AVDictionary* options = nullptr;
    if (codecID == AV_CODEC_ID_AAC) {
        if (s.bitRate > 0) encoder->bit_rate = s.bitRate;
        // Noise substitution makes the decoded noise depend on everything decoded
        // before it, so reads after a seek would not match a decode from the start.
        av_dict_set(&options, "aac_pns", "0", 0);
    }
    if (container->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    err = avcodec_open2(encoder.get(), codec, &options);
    av_dict_free(&options);
    if (err < 0) {
        return audioError(AudioErrorCode::invalidArgument,
                          fmt::format("{} channels at {} Hz cannot be encoded for this file type.", s.channelCount, s.sampleRate), err);
    }
    frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder->frame_size <= 0 ? pcmFrameSize
                                                                                                        : encoder->frame_size;
    stream = avformat_new_stream(container, nullptr);
    if (!stream) return audioError(AudioErrorCode::writeFailed, "Out of memory.");
    err = avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if (err < 0) return audioError(AudioErrorCode::writeFailed, "The audio stream could not be set up.", err);
    stream->time_base = encoder->time_base;
    err = avio_open(&container->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) {
        return audioError(AudioErrorCode::writeFailed, fmt::format("The file “{}” could not be created.", path.filename().string()), err);
    }
    AVDictionary* muxerOptions = nullptr;
    if (fileType == AudioFileType::m4a) {
        // The edit list counts in the movie's time scale; at the sample rate it
        // holds the exact number of frames (the default of 1/1000 s does not).
        av_dict_set_int(&muxerOptions, "movie_timescale", encoder->sample_rate, 0);
    }
    err = avformat_write_header(container, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (err < 0) return audioError(AudioErrorCode::writeFailed, "The audio file's header could not be written.", err);
    held.assign(format.channelCount(), {});
    open = true;
    return {};
}

// Encodes the first `frames` held frames as one encoder frame.
Status AudioFileWriter::Impl::encode(int frames) {
    av_frame_unref(frame.get());
    frame->nb_samples = frames;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    int err = av_frame_get_buffer(frame.get(), 0);
    if (err < 0) return audioError(AudioErrorCode::writeFailed, "Out of memory.", err);
    const int channels = static_cast<int>(format.channelCount());
    for (int c = 0; c < channels; ++c) {
        const float* src = held[c].data() + heldOffset;
        switch (encoder->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
            std::copy_n(src, frames, reinterpret_cast<float*>(frame->extended_data[c]));
            break;
        case AV_SAMPLE_FMT_FLT: {
            auto* dst = reinterpret_cast<float*>(frame->data[0]);
            for (int i = 0; i < frames; ++i) dst[i * channels + c] = src[i];
            break;
        }
        case AV_SAMPLE_FMT_S16: {
            auto* dst = reinterpret_cast<std::int16_t*>(frame->data[0]);
            for (int i = 0; i < frames; ++i) dst[i * channels + c] = static_cast<std::int16_t>(toInteger(src[i], 16));
            break;
        }
        default: {  // S32, holding `bits` significant bits at the top
            auto* dst = reinterpret_cast<std::int32_t*>(frame->data[0]);
            const int shift = 32 - bits;
            for (int i = 0; i < frames; ++i) {
                dst[i * channels + c] = static_cast<std::int32_t>(static_cast<std::uint32_t>(toInteger(src[i], bits)) << shift);
            }
            break;
        }
        }
    }
    heldOffset += static_cast<std::size_t>(frames);
    frame->pts = nextPts;
    nextPts += frames;
    err = avcodec_send_frame(encoder.get(), frame.get());
    if (err < 0) return audioError(AudioErrorCode::writeFailed, "The audio could not be encoded.", err);
    return writePackets();
}

Status AudioFileWriter::Impl::writePackets() {
    for (;;) {
        int err = avcodec_receive_packet(encoder.get(), packet.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        if (err < 0) return audioError(AudioErrorCode::writeFailed, "The audio could not be encoded.", err);
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        err = av_interleaved_write_frame(container, packet.get());
        if (err < 0) {
            return audioError(AudioErrorCode::writeFailed, fmt::format("Writing “{}” failed.", url.filename().string()), err);
        }
    }
}

Status AudioFileWriter::Impl::finish() {
    open = false;
    Status status;
    while (status && !held.empty() && heldCount() > 0) {
        status = encode(static_cast<int>(std::min<std::size_t>(heldCount(), frameSize)));
    }
    if (status) {
        const int err = avcodec_send_frame(encoder.get(), nullptr);
        status = err < 0 ? audioError(AudioErrorCode::writeFailed, "The audio could not be encoded.", err) : writePackets();
    }
    if (status) {
        const int err = av_write_trailer(container);
        if (err < 0) status = audioError(AudioErrorCode::writeFailed, "The audio file could not be finished.", err);
    }
    const int err = avio_closep(&container->pb);
    if (status && err < 0) status = audioError(AudioErrorCode::writeFailed, "The audio file could not be closed.", err);
    return status;
}

AudioFileWriter::AudioFileWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFileWriter::~AudioFileWriter() = default;

Result<std::shared_ptr<AudioFileWriter>> AudioFileWriter::forWriting(const std::filesystem::path& path,
                                                                   const AudioFileSettings& settings) {
    auto impl = std::make_unique<Impl>();
    if (auto s = impl->start(path, settings); !s) return s.error();
    return std::shared_ptr<AudioFileWriter>(new AudioFileWriter(std::move(impl)));
}

const AudioFormat& AudioFileWriter::processingFormat() const { return impl_->format; }
std::int64_t AudioFileWriter::length() const { return impl_->framesWritten; }

Status AudioFileWriter::writeFromBuffer(const AudioPCMBuffer& buffer) {
    Impl& d = *impl_;
    if (!d.open) return invalid("The audio file is closed.");
    if (!(buffer.format() == d.format)) {
        return invalid(fmt::format("A buffer of {} cannot be written to a file of {}.", buffer.format().debugDescription(),
                                   d.format.debugDescription()));
    }
    return d.append(buffer.floatChannelData(), buffer.frameLength());
}

Status AudioFileWriter::writeFromAudioBufferList(const AudioBufferList& bufferList, std::uint32_t frameCount) {
    Impl& d = *impl_;
    if (!d.open) return invalid("The audio file is closed.");
    const std::uint32_t channels = d.format.channelCount();
    if (bufferList.buffers.size() != channels) {
        return invalid(fmt::format("A list of {} buffers cannot be written to a file of {}.", bufferList.buffers.size(),
                                   d.format.debugDescription()));
    }
    std::vector<const float*> data(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        const AudioBuffer& buffer = bufferList.buffers[c];
        const bool fits = buffer.numberChannels == 1 && buffer.dataByteSize / sizeof(float) >= frameCount &&
                          (buffer.data || frameCount == 0);
        if (!fits) return invalid(fmt::format("Buffer {} of the list does not hold {} float frames.", c, frameCount));
        data[c] = static_cast<const float*>(buffer.data);
    }
    return d.append(data.data(), frameCount);
}

Status AudioFileWriter::close() {
    if (!impl_->open) return {};
    return impl_->finish();
}

}  // namespace ZOLTAudio
