#include "ZOLTAudio/AudioFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <deque>
#include <string>
#include <thread>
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

// ---- AAC in sections ----
//
// AAC codes each frame of 1024 samples as the transform of 2048 (the frame
// and the one before it), and the decoder overlaps a packet's second half
// with the next packet's first half; the two halves cancel each other's
// aliasing when they use the same window. Packets from two encoders fed the
// same samples from different starts may therefore follow each other at a
// frame where both encoders chose the same window for the packet before it:
// the overlap is then the same as within one encoding, up to each encoder's
// own quantisation.

constexpr std::int64_t aacFrame = 1024;
// A section's encoder starts this many frames before its section, so that
// its psychoacoustic model and rate control have settled by then.
constexpr std::int64_t warmUpFrames = 32;
// It also encodes this many frames past its section's end: the join with the
// next section lies in the first of them where the windows agree.
constexpr std::int64_t overrunFrames = 16;

class BitReader {
public:
    BitReader(const std::uint8_t* data, int size) : data_(data), bits_(std::int64_t(size) * 8) {}
    unsigned read(int n) {
        unsigned value = 0;
        for (int i = 0; i < n; ++i, ++at_) {
            const bool bit = at_ < bits_ && (data_[at_ / 8] >> (7 - at_ % 8)) & 1;
            value = value << 1 | unsigned(bit);
        }
        return value;
    }
    void skip(std::int64_t n) { at_ += n; }
    bool ok() const { return at_ <= bits_; }

private:
    const std::uint8_t* data_;
    std::int64_t bits_;
    std::int64_t at_ = 0;
};

// The window of a packet's second half, as the next packet's first half must
// use it: 0 long, 1 short, plus 2 for the Kaiser-Bessel shape. None when it
// cannot be read from the packet's start (a pair of channels with windows of
// their own, or another element than one channel or a pair).
std::optional<int> windowTail(const AVPacket& packet) {
    enum { singleChannel = 0, channelPair = 1, fill = 6 };
    BitReader bits(packet.data, packet.size);
    for (;;) {
        const unsigned element = bits.read(3);
        if (!bits.ok()) return std::nullopt;
        if (element == fill) {
            std::int64_t count = bits.read(4);
            if (count == 15) count += std::int64_t(bits.read(8)) - 1;
            bits.skip(8 * count);
            continue;
        }
        if (element != singleChannel && element != channelPair) return std::nullopt;
        bits.skip(4);  // the element's tag
        if (element == channelPair && bits.read(1) == 0) return std::nullopt;
        if (element == singleChannel) bits.skip(8);  // global gain
        bits.skip(1);                                // reserved
        const unsigned sequence = bits.read(2);      // long, long start, eight short, long stop
        const unsigned shape = bits.read(1);
        if (!bits.ok()) return std::nullopt;
        const bool shortTail = sequence == 1 || sequence == 2;
        return int(shortTail) + 2 * int(shape);
    }
}

struct SectionPacket {
    PacketPtr packet;  // times in the file's samples
    std::optional<int> tail;
};

// One section's encoding: the file's samples from `first` on, encoded by an
// encoder of its own on a thread of its own.
struct SectionEncoding {
    std::int64_t first = 0;  // the file's first sample fed
    std::int64_t start = 0;  // the section's first sample
    std::int64_t end = 0;    // the next section's first sample
    bool last = false;       // holds the file's end: the encoder is drained
    std::vector<std::vector<float>> samples;
    std::int64_t fed = 0;  // of `samples`
    CodecContextPtr encoder;
    std::deque<SectionPacket> packets;
    Status status;
    std::thread worker;

    // The packet at the file's sample `pts`, or null.
    const SectionPacket* at(std::int64_t pts) const {
        if (packets.empty()) return nullptr;
        const std::int64_t k = (pts - packets.front().packet->pts) / aacFrame;
        if (k < 0 || k >= std::int64_t(packets.size()) || packets[std::size_t(k)].packet->pts != pts) return nullptr;
        return &packets[std::size_t(k)];
    }
};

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

    // What every encoder is opened with.
    const AVCodec* codec = nullptr;
    std::int64_t bitRate = 0;

    // AAC in sections: the samples not yet handed to a section, from the
    // file's sample `unsentFirst` on; the sections being encoded, in order;
    // the one whose packets are being written.
    unsigned sectionThreads = 1;
    std::int64_t sectionLength = 0;  // samples
    std::vector<std::vector<float>> unsent;
    std::int64_t unsentFirst = 0;
    std::int64_t nextSection = 0;  // the file's first sample of the next section to hand out
    std::deque<std::unique_ptr<SectionEncoding>> encodings;
    std::unique_ptr<SectionEncoding> writing;
    std::atomic<bool> abandoned{false};

    ~Impl() {
        if (open) {
            if (auto s = finish(); !s) {
                Platform::Logger("com.quorvane.ZOLTAudio", "AudioFileWriter").error("{}", s.error().debugDescription());
            }
        }
        stopSections();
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
        if (sectionThreads > 1) {
            Status status = appendToSections(channels, n);
            // A failed section stops them all: the file cannot be finished.
            if (!status) {
                open = false;
                stopSections();
            }
            return status;
        }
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

    Status openEncoder(CodecContextPtr& into) const;
    Status writePacket(AVPacket& packet);
    Status appendToSections(const float* const* channels, std::uint32_t n);
    void startSection(std::int64_t end, bool last);
    Status encodeSection(SectionEncoding& section) const;
    Status feedSection(SectionEncoding& section) const;
    Status writeNextSection();
    Status writeSectionsUpTo(std::size_t pending);
    void stopSections();
};

Status AudioFileWriter::Impl::openEncoder(CodecContextPtr& into) const {
    into.reset(avcodec_alloc_context3(codec));
    if (!into) return audioError(AudioErrorCode::writeFailed, "Out of memory.");
    into->sample_rate = encoder->sample_rate;
    av_channel_layout_copy(&into->ch_layout, &encoder->ch_layout);
    into->sample_fmt = encoder->sample_fmt;
    into->time_base = encoder->time_base;
    into->flags = encoder->flags;
    if (bitRate > 0) into->bit_rate = bitRate;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_pns", "0", 0);
    const int err = avcodec_open2(into.get(), codec, &options);
    av_dict_free(&options);
    if (err < 0) return audioError(AudioErrorCode::writeFailed, "The audio could not be encoded.", err);
    return {};
}

Status AudioFileWriter::Impl::writePacket(AVPacket& p) {
    av_packet_rescale_ts(&p, encoder->time_base, stream->time_base);
    p.stream_index = stream->index;
    const int err = av_interleaved_write_frame(container, &p);
    if (err < 0) return audioError(AudioErrorCode::writeFailed, fmt::format("Writing “{}” failed.", url.filename().string()), err);
    return {};
}

// Samples gather until a section and the frames past it that its join
// needs are in; the section then goes to a thread of its own.
Status AudioFileWriter::Impl::appendToSections(const float* const* channels, std::uint32_t n) {
    for (std::uint32_t c = 0; c < format.channelCount(); ++c) unsent[c].insert(unsent[c].end(), channels[c], channels[c] + n);
    framesWritten += n;
    while (framesWritten >= nextSection + sectionLength + overrunFrames * aacFrame) {
        if (auto s = writeSectionsUpTo(sectionThreads - 1); !s) return s;
        startSection(nextSection + sectionLength, false);
    }
    return {};
}

void AudioFileWriter::Impl::startSection(std::int64_t end, bool last) {
    auto section = std::make_unique<SectionEncoding>();
    section->start = nextSection;
    section->first = std::max<std::int64_t>(0, nextSection - warmUpFrames * aacFrame);
    section->end = end;
    section->last = last;
    const std::int64_t fedEnd = last ? framesWritten : end + overrunFrames * aacFrame;
    for (auto& channel : unsent) {
        section->samples.emplace_back(channel.begin() + (section->first - unsentFirst), channel.begin() + (fedEnd - unsentFirst));
    }
    nextSection = end;
    // The next section's encoder starts early on samples this one has too.
    const std::int64_t keepFrom = std::max<std::int64_t>(0, nextSection - warmUpFrames * aacFrame);
    for (auto& channel : unsent) channel.erase(channel.begin(), channel.begin() + std::min<std::int64_t>(keepFrom - unsentFirst, std::int64_t(channel.size())));
    unsentFirst = keepFrom;
    SectionEncoding* encoding = section.get();
    section->worker = std::thread([this, encoding] { encoding->status = encodeSection(*encoding); });
    encodings.push_back(std::move(section));
}

Status AudioFileWriter::Impl::encodeSection(SectionEncoding& section) const {
    if (auto s = openEncoder(section.encoder); !s) return s;
    return feedSection(section);
}

// Feeds the section's samples not yet fed, frame by frame, and keeps the
// packets that come out (the encoder drained when the section is the last).
Status AudioFileWriter::Impl::feedSection(SectionEncoding& section) const {
    AVCodecContext* context = section.encoder.get();
    FramePtr input{av_frame_alloc()};
    PacketPtr output{av_packet_alloc()};
    if (!input || !output) return audioError(AudioErrorCode::writeFailed, "Out of memory.");
    const std::int64_t total = std::int64_t(section.samples[0].size());
    auto receive = [&]() -> Status {
        for (;;) {
            const int err = avcodec_receive_packet(context, output.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
            if (err < 0) return audioError(AudioErrorCode::writeFailed, "The audio could not be encoded.", err);
            output->pts += section.first;
            output->dts += section.first;
            SectionPacket kept{PacketPtr(av_packet_alloc()), windowTail(*output)};
            if (!kept.packet) return audioError(AudioErrorCode::writeFailed, "Out of memory.");
            av_packet_move_ref(kept.packet.get(), output.get());
            section.packets.push_back(std::move(kept));
        }
    };
    while (section.fed < total && !abandoned.load(std::memory_order_relaxed)) {
        const std::int64_t frames = std::min<std::int64_t>(aacFrame, total - section.fed);
        if (frames < aacFrame && !section.last) break;
        av_frame_unref(input.get());
        input->nb_samples = int(frames);
        input->format = context->sample_fmt;
        input->sample_rate = context->sample_rate;
        av_channel_layout_copy(&input->ch_layout, &context->ch_layout);
        int err = av_frame_get_buffer(input.get(), 0);
        if (err < 0) return audioError(AudioErrorCode::writeFailed, "Out of memory.", err);
        for (std::size_t c = 0; c < section.samples.size(); ++c) {
            std::copy_n(section.samples[c].data() + section.fed, frames, reinterpret_cast<float*>(input->extended_data[c]));
        }
        input->pts = section.fed;
        section.fed += frames;
        err = avcodec_send_frame(context, input.get());
        if (err < 0) return audioError(AudioErrorCode::writeFailed, "The audio could not be encoded.", err);
        if (auto s = receive(); !s) return s;
    }
    if (section.last && section.fed == total && !abandoned.load(std::memory_order_relaxed)) {
        const int err = avcodec_send_frame(context, nullptr);
        if (err < 0 && err != AVERROR_EOF) return audioError(AudioErrorCode::writeFailed, "The audio could not be encoded.", err);
        return receive();
    }
    return {};
}

// Writes sections in order until at most `pending` are left being encoded,
// waiting for them where needed; the first still encoding is waited for only
// when more than `pending` are.
Status AudioFileWriter::Impl::writeSectionsUpTo(std::size_t pending) {
    while (encodings.size() > pending) {
        if (auto s = writeNextSection(); !s) return s;
    }
    return {};
}

// Joins the next section to the one being written: the packets of the one
// before up to the first frame in the overrun where both encoders' windows
// agree, the next one's from there. Where they never agree, the section
// before goes on over the next one's samples itself and that encoding is
// dropped.
Status AudioFileWriter::Impl::writeNextSection() {
    std::unique_ptr<SectionEncoding> next = std::move(encodings.front());
    encodings.pop_front();
    next->worker.join();
    if (!next->status) return next->status;
    if (!writing) {
        writing = std::move(next);
    } else {
        std::optional<std::int64_t> join;
        for (std::int64_t at = next->start; at < writing->end + overrunFrames * aacFrame; at += aacFrame) {
            const SectionPacket* before = writing->at(at - aacFrame);
            const SectionPacket* same = next->at(at - aacFrame);
            if (before && same && before->tail && before->tail == same->tail && next->at(at)) {
                join = at;
                break;
            }
        }
        if (join) {
            while (!writing->packets.empty() && writing->packets.front().packet->pts < *join) {
                if (auto s = writePacket(*writing->packets.front().packet); !s) return s;
                writing->packets.pop_front();
            }
            while (!next->packets.empty() && next->packets.front().packet->pts < *join) next->packets.pop_front();
            writing = std::move(next);
        } else {
            const std::int64_t from = writing->first + std::int64_t(writing->samples[0].size()) - next->first;
            for (std::size_t c = 0; c < writing->samples.size(); ++c) {
                writing->samples[c].insert(writing->samples[c].end(), next->samples[c].begin() + from, next->samples[c].end());
            }
            writing->end = next->end;
            writing->last = next->last;
            if (auto s = feedSection(*writing); !s) return s;
        }
    }
    // Packets before the section's end are its own whatever the next join.
    // The packet before the end stays for the next join to compare.
    while (!writing->packets.empty() && (writing->last || writing->packets.front().packet->pts < writing->end - aacFrame)) {
        if (auto s = writePacket(*writing->packets.front().packet); !s) return s;
        writing->packets.pop_front();
    }
    return {};
}

void AudioFileWriter::Impl::stopSections() {
    abandoned = true;
    for (auto& section : encodings) {
        if (section->worker.joinable()) section->worker.join();
    }
    encodings.clear();
    writing.reset();
}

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
    this->codec = codec;
    bitRate = s.bitRate;
    if (codecID == AV_CODEC_ID_AAC && s.encoderThreads > 1 && s.sectionFrames > warmUpFrames + overrunFrames &&
        frameSize == aacFrame && s.channelCount <= 2) {
        sectionThreads = s.encoderThreads;
        sectionLength = s.sectionFrames * aacFrame;
        unsent.assign(format.channelCount(), {});
    }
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
    if (sectionThreads > 1) {
        if (framesWritten > nextSection || nextSection == 0) startSection(framesWritten, true);
        status = writeSectionsUpTo(0);
        stopSections();
    }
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

void AudioFileWriter::abandon() {
    Impl& d = *impl_;
    if (!d.open) return;
    d.open = false;
    d.stopSections();
    if (d.container && d.container->pb) avio_closep(&d.container->pb);
}

}  // namespace ZOLTAudio
