#include "ZOLTAudio/AudioFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "ZOLTAudio/internal/FFmpeg.h"
#include "ZOLTAudio/internal/PacketIndex.h"

namespace ZOLTAudio {

using Platform::Error;
using Platform::Result;
using Platform::Status;
using namespace internal;

void internal::quietFFmpegLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.ZOLTAudio", "AudioFile");
    return logger;
}

// An index beyond this many packets (about 200 MB) is refused: no real file at
// the accepted rates comes near it, a crafted one must not exhaust memory.
constexpr std::size_t maximumPacketCount = std::size_t(4) << 20;
// One decoded packet may not be longer than this many frames.
constexpr int maximumFramesPerPacket = 1 << 20;
// Packets decoded at open to confirm the lengths a lossy file states.
constexpr std::size_t kCheckedPackets = 2;
// Packets kept while indexing, to decode the end of the file with its warm-up.
constexpr std::size_t kTailPackets = 64;
// A lossy decoder's output this far beyond full scale (+18 dBFS) is damage, not audio.
constexpr float kDamagedPeak = 8.0f;
// Damaged packets named in the log, at most, per file.
constexpr int kReportedDamage = 32;

// Formats whose demuxer resumes correctly from the byte offset of any packet.
bool demuxerSeeksByByte(const AVInputFormat* format) {
    static const char* const names[] = {"wav", "w64", "aiff", "mp3", "flac", "aac", "au"};
    for (const char* name : names) {
        if (std::strcmp(format->name, name) == 0) return !(format->flags & AVFMT_NO_BYTE_SEEK);
    }
    return false;
}

// Appends the frame's samples of every channel as floats.
void appendSamples(const AVFrame& frame, std::vector<std::vector<float>>& channels) {
    const int n = frame.nb_samples;
    const int channelCount = static_cast<int>(channels.size());
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    for (int c = 0; c < channelCount; ++c) {
        auto& out = channels[c];
        const std::size_t base = out.size();
        out.resize(base + n);
        float* dst = out.data() + base;
        const int step = planar ? 1 : channelCount;
        const int offset = planar ? 0 : c;
        const std::uint8_t* plane = frame.extended_data[planar ? c : 0];
        switch (format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: {
            const auto* src = reinterpret_cast<const float*>(plane) + offset;
            if (step == 1) {
                std::memcpy(dst, src, std::size_t(n) * sizeof(float));
            } else {
                for (int i = 0; i < n; ++i) dst[i] = src[i * step];
            }
            break;
        }
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: {
            const auto* src = reinterpret_cast<const double*>(plane) + offset;
            for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i * step]);
            break;
        }
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: {
            const auto* src = reinterpret_cast<const std::int16_t*>(plane) + offset;
            for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i * step]) * (1.0f / 32768.0f);
            break;
        }
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: {
            const auto* src = reinterpret_cast<const std::int32_t*>(plane) + offset;
            for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i * step] * (1.0 / 2147483648.0));
            break;
        }
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_S64P: {
            const auto* src = reinterpret_cast<const std::int64_t*>(plane) + offset;
            for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(static_cast<double>(src[i * step]) / 9223372036854775808.0);
            break;
        }
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P: {
            const auto* src = plane + offset;
            for (int i = 0; i < n; ++i) dst[i] = (static_cast<float>(src[i * step]) - 128.0f) * (1.0f / 128.0f);
            break;
        }
        default:
            std::fill(dst, dst + n, 0.0f);  // not reached: checked when the file is opened
            break;
        }
    }
}

// True when every sample is a number no further than kDamagedPeak from 0. No early
// exit, so that the loop runs as vectors over every packet a lossy file decodes to.
bool withinDamageLimit(const std::vector<float>& samples) {
    int outside = 0;
    for (float v : samples) outside |= !(std::fabs(v) <= kDamagedPeak);
    return outside == 0;
}

bool sampleFormatSupported(int format) {
    switch (format) {
    case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP:
    case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S64: case AV_SAMPLE_FMT_S64P: case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct AudioFile::Impl {
    std::filesystem::path url;
    std::string codecName;
    AudioFormat format = *AudioFormat::standardFormat(44100, 1);
    std::int64_t length = 0;
    std::int64_t framePosition = 0;

    AVFormatContext* container = nullptr;
    CodecContextPtr decoder;
    const AVCodec* codec = nullptr;
    int streamIndex = -1;
    bool seekByByte = false;
    bool positionsAscend = true;
    bool timestampsAscend = true;
    int prerollPackets = 0;
    bool lossless = false;
    // Lossy streams whose packets lie end to end (MP3, ADTS): a packet after bytes
    // that held none resumes the stream, and is decoded with a fresh decoder.
    bool flushAfterGaps = false;
    // Packets found damaged while reading: read as silence from then on.
    std::vector<bool> damagedPackets;
    bool isDamaged(std::int64_t index) const {
        return std::size_t(index) < damagedPackets.size() && damagedPackets[std::size_t(index)];
    }
    void markDamaged(std::int64_t index) {
        if (std::size_t(index) >= damagedPackets.size()) damagedPackets.resize(std::size_t(index) + 1, false);
        damagedPackets[std::size_t(index)] = true;
    }
    // A packet that did not decode when the file was indexed holds no frames, and
    // the packets after it are decoded afresh.
    void leaveOutFailedPacket(std::int64_t index);
    int reportedDamage = 0;
    bool byteReservoir = false;  // MP3-style: warm up over at least a few KB of packets
    // Whether a read after a seek gives the samples of a decode from the start, to
    // the bit. Not so for AAC: its noise bands come from a generator whose state
    // runs on through the whole decode.
    bool decodesExactlyAnywhere() const { return lossless || byteReservoir; }
    // How opening learns each packet's frames. Lossless codecs give exactly the
    // frames their packets last. MP3 frames state their sample count in their
    // headers, MPEG-4 files in their sample tables (and the delay and padding in
    // the LAME tag or the edit list, which the demuxer hands on with the packets):
    // the first packets are decoded to confirm it, the rest counted. Other lossy
    // codecs are decoded to count.
    enum class Counting { durations, checkedDurations, decoding };
    Counting counting = Counting::decoding;
    // AAC's packets each decode to one frame length, whatever durations the
    // container gives them: an encoder fed irregularly timed input (a Vorbis
    // source) writes 1472 and 576 for pairs of 1024-frame packets. The length
    // is learnt from the packets decoded at open (0: not yet, or another codec).
    bool fixedFrameLength = false;
    std::int64_t packetFrames = 0;
    // The frames a packet counted rather than decoded holds.
    std::int64_t countedFrames(std::int64_t stated) const { return packetFrames > 0 ? packetFrames : stated; }
    // Whether a packet decoded at open to `decoded` frames confirms the lengths
    // the others are counted with.
    bool confirmsLength(std::int64_t decoded, std::int64_t stated);

    // The packets while the index is built; then the index, shared with every
    // reader of the same unchanged file.
    std::vector<PacketEntry> packets;
    std::shared_ptr<const PacketIndex> sharedIndex;
    const PacketTable& table() const { return sharedIndex->packets; }
    void adopt(std::shared_ptr<const PacketIndex> built);
    // Set on the reader that builds an index in the background: the packets are
    // published to it as they are read.
    std::shared_ptr<PacketIndex> building;
    void publishProgress() {
        if (building && packets.size() % 256 == 0) building->publish(packets, packets.size() - 1);
    }
    Status buildInBackground();
    static void indexInBackground(const std::filesystem::path& path, std::shared_ptr<PacketIndex> index);
    // The frames an MP3 states in its encoder's tag, where the tag is whole and
    // the file as long as the tag says: the length a whole pass finds.
    std::optional<std::int64_t> statedLength() const;
    // The stated length until the index is complete, then the frames its packets
    // hold: the same, unless the file's tag says otherwise than its packets.
    std::int64_t currentLength() const {
        if (shared) return sharedLength();
        return sharedIndex && sharedIndex->isComplete() ? sharedIndex->indexedLength() : length;
    }

    // Decoding state: the next packet the demuxer delivers (-1: unknown, seek
    // first), a packet read ahead while finding our place, and the kept frames
    // of the last decoded packet.
    std::int64_t nextPacket = -1;
    PacketPtr lookahead;
    bool decoderDrained = false;
    std::int64_t decodedStart = 0;
    // Everything the last packet decoded to, per channel; its kept frames are
    // decodedCount() frames from decodedOffset.
    std::vector<std::vector<float>> decoded;
    std::size_t decodedOffset = 0;
    std::size_t decodedFrames = 0;
    std::vector<std::vector<float>> decodeScratch; // what decode() gives
    // Set for a reader over a shared decode: reads copy its samples, or, once they
    // are let go, come from ownFile, the file opened by this reader.
    std::shared_ptr<SharedAudioDecode::State> shared;
    std::shared_ptr<AudioFile> ownFile;
    Status readShared(AudioPCMBuffer& buffer, std::int64_t wanted);
    // A reader over a share has the length the share's own reading of the file finds.
    std::int64_t sharedLength() const;

    PacketPtr packet{av_packet_alloc()};
    PacketPtr readPacket{av_packet_alloc()};  // the packet decodeNext() reads
    FramePtr frame{av_frame_alloc()};

    ~Impl() {
        decoder.reset();
        if (container) avformat_close_input(&container);
    }

    std::int64_t decodedCount() const { return std::int64_t(decodedFrames); }
    void forgetDecoded() { decodedFrames = 0; }

    int openContainer();
    Status open(const std::filesystem::path& path);
    // A new decoder for the stream. Where decoding starts afresh (from the first
    // packet, after a gap, after damage) it starts from a new decoder rather than a
    // flushed one: a flush leaves some of a decoder's state as the packets before left
    // it, so a read after a seek would depend on what was read before.
    Status makeDecoder();
    // Where decoding starts afresh: a new decoder for a lossy codec; a lossless one
    // keeps nothing of one packet for the next, and is flushed.
    Status startAfresh();
    // False when a packet of a checked-durations file states no length: the index
    // is then to be built again by decoding.
    Result<bool> buildIndex();
    Result<bool> buildIndexFromTable();
    std::int64_t statedFrames(std::int64_t duration) const;
    Status indexPacket(PacketEntry entry, std::int64_t n, std::int64_t skip, std::int64_t discardBack, bool discardWhole);
    Result<std::int64_t> indexReadPacket(const AVPacket& pkt, bool decodeIt, std::int64_t frames);
    void decodeEnd(const std::vector<const AVPacket*>& end);
    void finishIndex();
    Status restartIndex();
    // While indexing: encoder delay still to drop, carried across packets, and the
    // frames indexed so far.
    std::int64_t pendingSkip = 0;
    std::int64_t indexedFrames = 0;
    void trimToEditedDuration();
    // Reads the next packet of the audio stream, or returns false at the end.
    Result<bool> readAudioPacket(AVPacket* into);
    // Sends a packet (null to drain) and collects every frame it gives into
    // decodeScratch. Fails on a decoding error or a change of format.
    Status decode(const AVPacket* pkt);
    std::int64_t packetForFrame(std::int64_t frame) const;
    template <typename Entries>
    std::int64_t warmUpStart(const Entries& entries, std::int64_t target) const;
    Status seekToPacket(std::int64_t index);
    std::int64_t identify(const AVPacket& pkt) const;
    Status decodeThrough(std::int64_t target);
    Status decodeNext(bool warming);
    void reportDamage(std::int64_t index);
    Status read(AudioPCMBuffer& buffer, std::uint32_t frameCount);
};

// Opens the file for demuxing, always with the same options: the packets must
// come out as they did when the index was made.
int AudioFile::Impl::openContainer() {
    AVDictionary* options = nullptr;
    // WAV packets of 16 KB instead of 4 KB: a quarter of the index, and reads
    // of a few thousand frames still decode about one packet.
    av_dict_set_int(&options, "max_size", 1 << 14, 0);
    const int err = avformat_open_input(&container, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    return err;
}

Status AudioFile::Impl::open(const std::filesystem::path& path) {
    quietFFmpegLogging();
    url = path;
    // FFmpeg's own open of a pipe or a device would wait for data: only a
    // regular file is handed to it.
    if (auto checked = Platform::openRegularFileForReading(path); !checked) {
        return audioError(AudioErrorCode::openFailed,
                          fmt::format("The file “{}” could not be opened as audio: {}", path.filename().string(),
                                      checked.error().localizedDescription));
    } else {
        ::close(*checked);
    }
    int err = openContainer();
    if (err < 0) {
        return audioError(AudioErrorCode::openFailed, fmt::format("The file “{}” could not be opened as audio.", path.filename().string()), err);
    }
    err = avformat_find_stream_info(container, nullptr);
    if (err < 0) {
        return audioError(AudioErrorCode::openFailed, fmt::format("The file “{}” could not be read as audio.", path.filename().string()), err);
    }
    const AVCodec* codec = nullptr;
    streamIndex = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) {
        return audioError(streamIndex == AVERROR_DECODER_NOT_FOUND ? AudioErrorCode::unsupportedFormat : AudioErrorCode::noAudioStream,
                          fmt::format("The file “{}” holds no audio that can be decoded.", path.filename().string()),
                          streamIndex < 0 ? streamIndex : 0);
    }
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        if (int(i) != streamIndex) container->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* stream = container->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;

    auto checkFormat = [&](int rate, int channels) -> Status {
        if (rate < minimumSampleRate || rate > maximumSampleRate || channels < 1 || channels > int(maximumChannelCount)) {
            return audioError(AudioErrorCode::unsupportedFormat,
                              fmt::format("The file “{}” has {} {} at {} Hz, which cannot be played: recordings of "
                                          "{:.0f} to {:.0f} Hz with 1 to {} channels can.",
                                          path.filename().string(), channels, channels == 1 ? "channel" : "channels",
                                          rate, minimumSampleRate, maximumSampleRate, maximumChannelCount));
        }
        return {};
    };
    if (auto s = checkFormat(parameters->sample_rate, parameters->ch_layout.nb_channels); !s) return s;

    this->codec = codec;
    if (auto s = makeDecoder(); !s) return s;
    if (auto s = checkFormat(decoder->sample_rate, decoder->ch_layout.nb_channels); !s) return s;
    if (decoder->sample_fmt != AV_SAMPLE_FMT_NONE && !sampleFormatSupported(decoder->sample_fmt)) {
        return audioError(AudioErrorCode::unsupportedFormat, "The decoder's sample format is not supported.");
    }
    format = *AudioFormat::standardFormat(decoder->sample_rate, decoder->ch_layout.nb_channels);
    codecName = codec->name;
    decoded.assign(format.channelCount(), {});
    decodeScratch.assign(format.channelCount(), {});

    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    const bool plainPCM = codec->id >= AV_CODEC_ID_PCM_S16LE && codec->id < AV_CODEC_ID_ADPCM_IMA_QT;
    const bool mpeg4 = std::strstr(container->iformat->name, "mp4") || std::strstr(container->iformat->name, "mov");
    lossless = plainPCM || (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS));
    flushAfterGaps = !lossless && demuxerSeeksByByte(container->iformat);
    if (lossless) {
        prerollPackets = 0;
        counting = Counting::durations;
    } else if (codec->id == AV_CODEC_ID_MP3 || codec->id == AV_CODEC_ID_MP2 || codec->id == AV_CODEC_ID_MP1) {
        // The bit reservoir reaches up to 511 bytes back; the filter banks overlap one frame.
        prerollPackets = 3;
        byteReservoir = true;
        if (std::strcmp(container->iformat->name, "mp3") == 0) counting = Counting::checkedDurations;
    } else {
        prerollPackets = 4;
        if (codec->id == AV_CODEC_ID_AAC && mpeg4) {
            counting = Counting::checkedDurations;
            fixedFrameLength = true;
        }
    }
    if (!packet || !readPacket || !frame) return audioError(AudioErrorCode::openFailed, "Out of memory.");

    if (building) return buildInBackground();
    auto claim = PacketIndexCache::shared().claim(settledFileIdentity(path));
    if (claim.index()) {
        adopt(claim.index());
        return {};
    }
    PacketIndexCache::shared().countBuild();
    if (const auto stated = mpeg4 ? std::nullopt : statedLength()) {
        // Readable at once from the first packets; the rest is indexed meanwhile.
        auto progressive = std::make_shared<PacketIndex>();
        progressive->length = *stated;
        progressive->markIncomplete();
        indexInBackground(path, progressive);
        claim.publish(progressive, path);
        adopt(std::move(progressive));
        return {};
    }
    auto indexed = mpeg4 && counting != Counting::decoding ? buildIndexFromTable() : buildIndex();
    if (indexed && !*indexed && mpeg4 && counting != Counting::decoding) {
        // The table did not match the packets: read them all.
        if (auto s = restartIndex(); !s) return s;
        indexed = buildIndex();
    }
    if (indexed && !*indexed) {
        // A packet without a stated length: count this file by decoding it all.
        counting = Counting::decoding;
        if (auto s = restartIndex(); !s) return s;
        indexed = buildIndex();
    }
    if (!indexed) return indexed.error();

    auto built = std::make_shared<PacketIndex>();
    built->length = length;
    built->positionsAscend = positionsAscend;
    built->timestampsAscend = timestampsAscend;
    built->finish(packets, length);
    claim.publish(built, path);
    adopt(std::move(built));
    return {};
}

void AudioFile::Impl::adopt(std::shared_ptr<const PacketIndex> built) {
    sharedIndex = std::move(built);
    packets = {};
    length = sharedIndex->length;
    positionsAscend = sharedIndex->positionsAscend;
    timestampsAscend = sharedIndex->timestampsAscend;
    seekByByte = demuxerSeeksByByte(container->iformat) && positionsAscend;
    damagedPackets.assign(table().size(), false);
    const std::size_t published = table().size();
    for (std::size_t i = 0; i < published; ++i) {
        if (table()[i].failedAtOpen) leaveOutFailedPacket(std::int64_t(i));
    }
    nextPacket = -1;
}

void AudioFile::Impl::leaveOutFailedPacket(std::int64_t index) {
    markDamaged(index);
    if (++reportedDamage <= kReportedDamage) {
        log().warning("{}: a damaged packet before frame {} cannot be decoded and is left out", url.filename().string(),
                      table()[std::size_t(index)].outputStart);
    }
}

// The background pass of a progressive index: the same pass as at open, its
// packets published as it goes. It cannot start again another way, as the
// packets already read by others are theirs: a pass that fails ends the audio
// where it stopped.
Status AudioFile::Impl::buildInBackground() {
    auto indexed = buildIndex();
    if (indexed && !*indexed) {
        // A packet without a stated length: counted by decoding, as at open. The
        // packets published already stand if the new pass finds them the same.
        const std::size_t published = building->packets.size();
        auto shared = std::exchange(building, nullptr);
        counting = Counting::decoding;
        if (auto s = restartIndex(); !s) indexed = s.error();
        else indexed = buildIndex();
        building = std::move(shared);
        const auto same = [](const PacketEntry& a, const PacketEntry& b) {
            return a.position == b.position && a.outputStart == b.outputStart && a.dropFront == b.dropFront &&
                   a.keep == b.keep && a.size == b.size && a.failedAtOpen == b.failedAtOpen;
        };
        bool agrees = packets.size() >= published;
        for (std::size_t i = 0; agrees && i < published; ++i) agrees = same(packets[i], building->packets[i]);
        if (!agrees) {
            packets.assign(published, PacketEntry{});
            for (std::size_t i = 0; i < published; ++i) packets[i] = building->packets[i];
            indexed = false;
        }
    }
    std::int64_t frames = length;
    if (!indexed || !*indexed) {
        frames = packets.empty() ? 0 : packets.back().outputStart + packets.back().keep;
        log().warning("{}: its packets could not all be indexed; the audio ends at frame {}", url.filename().string(),
                      frames);
    }
    if (frames != building->length) {
        log().warning("{}: the audio holds {} frames, its header says {}; it ends where its packets end",
                      url.filename().string(), frames, building->length);
    }
    building->finish(packets, frames);
    return {};
}

void AudioFile::Impl::indexInBackground(const std::filesystem::path& path, std::shared_ptr<PacketIndex> index) {
    // Made before the queue, so that they outlive the passes it finishes at exit.
    (void)log();
    // One thread: files wait for each other rather than compete with their readers.
    static Platform::DispatchQueue queue("com.quorvane.ZOLTAudio.packetIndex");
    queue.async([path, index = std::move(index)] {
        auto builder = std::make_unique<Impl>();
        builder->building = index;
        if (auto s = builder->open(path); !s) {
            log().warning("{}: {}", path.filename().string(), s.error().debugDescription());
        }
        if (!index->isComplete()) index->finish(builder->packets, 0);
    });
}

std::optional<std::int64_t> AudioFile::Impl::statedLength() const {
    if (std::strcmp(container->iformat->name, "mp3") != 0 || codec->id != AV_CODEC_ID_MP3 ||
        counting != Counting::checkedDurations) {
        return std::nullopt;
    }
    std::ifstream in(url, std::ios::binary);
    std::error_code error;
    const auto fileSize = std::int64_t(std::filesystem::file_size(url, error));
    if (!in || error) return std::nullopt;
    auto bytesAt = [&](std::int64_t at, std::size_t n) {
        std::string bytes(n, '\0');
        in.clear();
        in.seekg(at);
        in.read(bytes.data(), std::streamsize(n));
        bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
        return bytes;
    };
    auto u8 = [](const std::string& b, std::size_t i) { return std::uint32_t(std::uint8_t(b[i])); };
    auto be32 = [&](const std::string& b, std::size_t i) {
        return u8(b, i) << 24 | u8(b, i + 1) << 16 | u8(b, i + 2) << 8 | u8(b, i + 3);
    };
    // The ID3v2 tags before the first frame.
    std::int64_t offset = 0;
    for (;;) {
        const std::string tag = bytesAt(offset, 10);
        if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0) break;
        const std::int64_t size = std::int64_t(u8(tag, 6) << 21 | u8(tag, 7) << 14 | u8(tag, 8) << 7 | u8(tag, 9));
        offset += 10 + size + ((u8(tag, 5) & 0x10) ? 10 : 0);
    }
    const std::string frame = bytesAt(offset, 512);
    if (frame.size() < 200 || u8(frame, 0) != 0xFF || (u8(frame, 1) & 0xE0) != 0xE0) return std::nullopt;
    const std::uint32_t version = (u8(frame, 1) >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const std::uint32_t layer = (u8(frame, 1) >> 1) & 3;    // 1: layer III
    const bool mono = ((u8(frame, 3) >> 6) & 3) == 3;
    if (version == 1 || layer != 1) return std::nullopt;
    const std::size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    std::size_t at = 4 + sideInfo;
    if (frame.compare(at, 4, "Xing") != 0 && frame.compare(at, 4, "Info") != 0) return std::nullopt;
    const std::uint32_t flags = be32(frame, at + 4);
    if ((flags & 3) != 3) return std::nullopt;  // both the frame and the byte count
    const std::int64_t frames = be32(frame, at + 8);
    const std::int64_t bytes = be32(frame, at + 12);
    at += 16 + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    if (at + 24 > frame.size()) return std::nullopt;
    const std::string encoder = frame.substr(at, 4);
    if (encoder != "LAME" && encoder != "Lavf" && encoder != "Lavc") return std::nullopt;
    const std::int64_t delay = std::int64_t(u8(frame, at + 21) << 4 | u8(frame, at + 22) >> 4);
    const std::int64_t padding = std::int64_t((u8(frame, at + 22) & 0xF) << 8 | u8(frame, at + 23));
    // A file cut short, or grown, since its tag was written is indexed as it is.
    const bool trailingTag = fileSize >= 128 && bytesAt(fileSize - 128, 3) == "TAG";
    if (bytes != fileSize - offset && !(trailingTag && bytes == fileSize - offset - 128)) return std::nullopt;
    // The demuxer drops the delay and the decoder's 529 frames of latency at the
    // start, and what of the padding lies beyond that latency at the end.
    const std::int64_t framesPerPacket = version == 3 ? 1152 : 576;
    const std::int64_t stated = frames * framesPerPacket - (delay + 529) - std::max<std::int64_t>(0, padding - 529);
    if (frames <= 0 || stated <= 0) return std::nullopt;
    return stated;
}

Status AudioFile::Impl::makeDecoder() {
    const AVStream* stream = container->streams[streamIndex];
    CodecContextPtr made(avcodec_alloc_context3(codec));
    if (!made) return audioError(AudioErrorCode::openFailed, "No decoder could be made.");
    int err = avcodec_parameters_to_context(made.get(), stream->codecpar);
    if (err < 0) return audioError(AudioErrorCode::unsupportedFormat, "The audio's parameters are not usable.", err);
    // Trimming is done by us from the index, so that it does not depend on where
    // decoding starts.
    made->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    made->thread_count = 1;
    made->pkt_timebase = stream->time_base;
    err = avcodec_open2(made.get(), codec, nullptr);
    if (err < 0) {
        return audioError(AudioErrorCode::unsupportedFormat,
                          fmt::format("The audio of “{}” cannot be decoded.", url.filename().string()), err);
    }
    decoder = std::move(made);
    return {};
}

Status AudioFile::Impl::startAfresh() {
    if (lossless) {
        avcodec_flush_buffers(decoder.get());
        return {};
    }
    return makeDecoder();
}

// Forgets what was indexed and opens the container afresh, for another pass.
Status AudioFile::Impl::restartIndex() {
    packets.clear();
    pendingSkip = 0;
    indexedFrames = 0;
    packetFrames = 0;
    positionsAscend = true;
    timestampsAscend = true;
    avformat_close_input(&container);
    if (int e = openContainer(); e < 0) return audioError(AudioErrorCode::openFailed, "The audio file could not be opened again.", e);
    if (int e = avformat_find_stream_info(container, nullptr); e < 0 || streamIndex >= int(container->nb_streams)) {
        return audioError(AudioErrorCode::openFailed, "The audio file could not be read again.", e);
    }
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        if (int(i) != streamIndex) container->streams[i]->discard = AVDISCARD_ALL;
    }
    return makeDecoder();
}

Result<bool> AudioFile::Impl::readAudioPacket(AVPacket* into) {
    for (;;) {
        av_packet_unref(into);
        const int err = av_read_frame(container, into);
        if (err == AVERROR_EOF) return false;
        if (err < 0) return audioError(AudioErrorCode::readFailed, "The audio file could not be read.", err);
        if (into->stream_index == streamIndex) return true;
    }
}

Status AudioFile::Impl::decode(const AVPacket* pkt) {
    for (auto& channel : decodeScratch) channel.clear();
    int err = avcodec_send_packet(decoder.get(), pkt);
    if (err < 0 && err != AVERROR_EOF) return audioError(AudioErrorCode::readFailed, "A packet of the audio could not be decoded.", err);
    std::int64_t total = 0;
    for (;;) {
        err = avcodec_receive_frame(decoder.get(), frame.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
        if (err < 0) return audioError(AudioErrorCode::readFailed, "A packet of the audio could not be decoded.", err);
        const bool sameFormat = frame->sample_rate == int(format.sampleRate()) &&
                                frame->ch_layout.nb_channels == int(format.channelCount()) &&
                                sampleFormatSupported(frame->format);
        total += frame->nb_samples;
        if (!sameFormat || total > maximumFramesPerPacket) {
            av_frame_unref(frame.get());
            return audioError(AudioErrorCode::readFailed, "The audio changes its format in the middle of the file.");
        }
        appendSamples(*frame, decodeScratch);
        av_frame_unref(frame.get());
    }
    return {};
}

bool AudioFile::Impl::confirmsLength(std::int64_t decoded, std::int64_t stated) {
    if (!fixedFrameLength) return decoded == stated;
    if (decoded <= 0) return false;
    if (packetFrames == 0) packetFrames = decoded;
    return decoded == packetFrames;
}

// The packet's frames as its container states them, or -1.
std::int64_t AudioFile::Impl::statedFrames(std::int64_t duration) const {
    if (duration <= 0) return -1;
    return av_rescale_q(duration, container->streams[streamIndex]->time_base, AVRational{1, int(format.sampleRate())});
}

// Appends a packet that decodes to n frames, trimmed by the delay and padding the
// demuxer handed on with it (skip -1: none stated here).
Status AudioFile::Impl::indexPacket(PacketEntry entry, std::int64_t n, std::int64_t skip, std::int64_t discardBack,
                                    bool discardWhole) {
    if (packets.size() >= maximumPacketCount) {
        return audioError(AudioErrorCode::unsupportedFormat, "The audio file has too many packets to be read.");
    }
    if (n < 0 || n > maximumFramesPerPacket) {
        return audioError(AudioErrorCode::unsupportedFormat, "The audio file has a packet of an impossible length.");
    }
    if (skip >= 0) pendingSkip = skip;
    entry.outputStart = indexedFrames;
    std::int64_t front = 0;
    std::int64_t kept = n;
    if (n > 0) {
        if (discardWhole) {
            pendingSkip = std::max<std::int64_t>(0, pendingSkip - n);
            front = n;
            kept = 0;
        } else if (pendingSkip > 0) {
            front = std::min(pendingSkip, n);
            kept = n - front;
            pendingSkip -= front;
        }
        if (discardBack > 0 && discardBack <= kept) kept -= discardBack;
    }
    entry.dropFront = static_cast<std::uint32_t>(front);
    entry.keep = static_cast<std::uint32_t>(kept);
    indexedFrames += kept;

    if (!packets.empty()) {
        const auto& previous = packets.back();
        entry.startsAfterGap = flushAfterGaps && previous.position >= 0 &&
                               entry.position > previous.position + std::int64_t(previous.size);
        if (entry.position < 0 || entry.position <= previous.position) positionsAscend = false;
        if (entry.timestamp == AV_NOPTS_VALUE || entry.timestamp <= previous.timestamp) timestampsAscend = false;
    } else {
        if (entry.position < 0) positionsAscend = false;
        if (entry.timestamp == AV_NOPTS_VALUE) timestampsAscend = false;
    }
    packets.push_back(entry);
    return {};
}

// Indexes a packet just read: its place, the trimming handed on with it, and its
// frames, decoded (`decodeIt`) or as stated. Sets `failedAtOpen` on a packet that
// does not decode, and returns the frames decoded (-1 when not decoded).
Result<std::int64_t> AudioFile::Impl::indexReadPacket(const AVPacket& pkt, bool decodeIt, std::int64_t frames) {
    PacketEntry entry{};
    entry.position = pkt.pos;
    entry.timestamp = pkt.dts != AV_NOPTS_VALUE ? pkt.dts : pkt.pts;
    entry.size = static_cast<std::uint32_t>(std::max(pkt.size, 0));
    std::int64_t skip = -1, discardBack = 0;
    std::size_t sideSize = 0;
    const std::uint8_t* side = av_packet_get_side_data(&pkt, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
    if (side && sideSize >= 10) {
        skip = AV_RL32(side);
        discardBack = AV_RL32(side + 4);
    }
    std::int64_t decodedFrames = -1;
    if (decodeIt) {
        const Status decodedOK = decode(&pkt);
        decodedFrames = decodedOK ? std::int64_t(decodeScratch[0].size()) : 0;
        entry.failedAtOpen = !decodedOK;
        frames = decodedFrames;
        // What a decoder keeps of a packet that fails differs with what it decoded
        // before: the packets after it are decoded afresh, here and in every read.
        if (!decodedOK) {
            if (auto s = startAfresh(); !s) return s.error();
        }
    }
    if (auto s = indexPacket(entry, frames, skip, discardBack, pkt.flags & AV_PKT_FLAG_DISCARD); !s) return s.error();
    return decodedFrames;
}

// The end of the file, decoded: the last packet after as many packets before it as
// a read after a seek would decode first (`end` holds them, the last one last). A
// file cut short mostly ends in a broken packet.
void AudioFile::Impl::decodeEnd(const std::vector<const AVPacket*>& end) {
    PacketEntry& last = packets.back();
    if (!makeDecoder()) return;
    for (std::size_t i = 0; i + 1 < end.size(); ++i) (void)decode(end[i]);
    const Status decodedOK = decode(end.back());
    const std::int64_t n = decodedOK ? std::int64_t(decodeScratch[0].size()) : 0;
    const std::int64_t kept = std::clamp<std::int64_t>(n - last.dropFront, 0, last.keep);
    indexedFrames -= last.keep - kept;
    last.keep = static_cast<std::uint32_t>(kept);
    last.failedAtOpen = !decodedOK;
}

void AudioFile::Impl::finishIndex() {
    // Frames a decoder holds back until the end belong to the last packet.
    if (!packets.empty() && decode(nullptr) && !decodeScratch[0].empty()) {
        auto& last = packets.back();
        const std::int64_t extra = std::int64_t(decodeScratch[0].size());
        if (!(last.keep == 0 && last.dropFront > 0)) {
            last.keep += static_cast<std::uint32_t>(extra);
            indexedFrames += extra;
        }
    }
    avcodec_flush_buffers(decoder.get());
    length = indexedFrames;
    trimToEditedDuration();
}

Result<bool> AudioFile::Impl::buildIndex() {
    // The last packets read, so that the end can be decoded after the pass.
    std::deque<PacketPtr> tail;
    bool lastCounted = false;  // the last packet's frames were counted, not decoded
    for (;;) {
        auto more = readAudioPacket(packet.get());
        if (!more) {
            // A read error while indexing ends the audio there, as for a truncated file.
            log().warning("{}: {}", url.filename().string(), more.error().debugDescription());
            break;
        }
        if (!*more) break;
        const std::int64_t stated = statedFrames(packet->duration);
        bool counted = false;
        if (counting == Counting::checkedDurations && packets.size() >= kCheckedPackets) {
            if (stated < 0) return false;
            counted = true;
        } else if (counting == Counting::durations && stated >= 0) {
            counted = true;
        }
        auto decodedFrames = indexReadPacket(*packet, !counted, counted ? countedFrames(stated) : stated);
        if (!decodedFrames) return decodedFrames.error();
        publishProgress();
        // Every packet so far was decoded: decoding on from here stays in step.
        if (counting == Counting::checkedDurations && !counted && !confirmsLength(*decodedFrames, stated)) {
            counting = Counting::decoding;
        }
        PacketPtr copy(av_packet_alloc());
        if (!copy || av_packet_ref(copy.get(), packet.get()) < 0) return audioError(AudioErrorCode::openFailed, "Out of memory.");
        tail.push_back(std::move(copy));
        if (tail.size() > kTailPackets) tail.pop_front();
        lastCounted = counted;
    }
    if (lastCounted) {
        const std::int64_t lastIndex = std::int64_t(packets.size()) - 1;
        const std::int64_t first = std::max(warmUpStart(packets, lastIndex), lastIndex - std::int64_t(tail.size()) + 1);
        std::vector<const AVPacket*> end;
        for (std::size_t i = tail.size() - std::size_t(lastIndex - first + 1); i < tail.size(); ++i) end.push_back(tail[i].get());
        decodeEnd(end);
    }
    tail.clear();
    finishIndex();
    return true;
}

// MPEG-4 files list every packet's place, size and time in their sample tables,
// which the demuxer holds from the start: the index is taken from there, and only
// the first packets (they carry the encoder delay, and confirm the lengths) and the
// last ones are read. False when the table does not match the packets.
Result<bool> AudioFile::Impl::buildIndexFromTable() {
    AVStream* stream = container->streams[streamIndex];
    const int count = avformat_index_get_entries_count(stream);
    if (count <= int(kCheckedPackets) + 1 || std::size_t(count) > maximumPacketCount) return false;
    packets.reserve(std::size_t(count));
    auto matches = [&](const AVPacket& pkt, int i) {
        const AVIndexEntry* e = avformat_index_get_entry(stream, i);
        return e && pkt.pos == e->pos && pkt.dts == e->timestamp && pkt.size == e->size;
    };
    for (int i = 0; i < int(kCheckedPackets); ++i) {
        auto more = readAudioPacket(packet.get());
        if (!more || !*more || !matches(*packet, i)) return false;
        const std::int64_t stated = statedFrames(packet->duration);
        auto decodedFrames = indexReadPacket(*packet, true, stated);
        if (!decodedFrames) return decodedFrames.error();
        if (!confirmsLength(*decodedFrames, stated) || packets.back().failedAtOpen) return false;
    }
    for (int i = int(kCheckedPackets); i + 1 < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(stream, i);
        const AVIndexEntry* next = avformat_index_get_entry(stream, i + 1);
        const std::int64_t frames = countedFrames(statedFrames(next->timestamp - e->timestamp));
        if (frames < 0 || e->pos < 0) return false;
        PacketEntry entry{};
        entry.position = e->pos;
        entry.timestamp = e->timestamp;
        entry.size = static_cast<std::uint32_t>(std::max(e->size, 0));
        if (auto s = indexPacket(entry, frames, -1, 0, e->flags & AVINDEX_DISCARD_FRAME); !s) return s.error();
    }

    // The end: read from the warm-up before the last packet, which is indexed as
    // it comes (its length is only in the packet), and nothing after it.
    const int lastIndex = count - 1;
    const int first = int(std::min<std::int64_t>(warmUpStart(packets, lastIndex), lastIndex - 1));
    const AVIndexEntry* start = avformat_index_get_entry(stream, first);
    if (avformat_seek_file(container, streamIndex, INT64_MIN, start->timestamp, start->timestamp, 0) < 0) return false;
    std::vector<PacketPtr> end;
    for (;;) {
        PacketPtr pkt(av_packet_alloc());
        if (!pkt) return audioError(AudioErrorCode::openFailed, "Out of memory.");
        auto more = readAudioPacket(pkt.get());
        if (!more) return false;
        if (!*more) break;
        if (end.empty() && !matches(*pkt, first)) {
            // The seek landed before the warm-up: read on to it.
            if (pkt->dts < start->timestamp) continue;
            return false;
        }
        if (!matches(*pkt, first + int(end.size()))) return false;
        end.push_back(std::move(pkt));
    }
    if (int(end.size()) != lastIndex - first + 1) return false;
    const AVPacket& lastPacket = *end.back();
    const std::int64_t stated = statedFrames(lastPacket.duration);
    if (auto indexed = indexReadPacket(lastPacket, false, std::max<std::int64_t>(countedFrames(stated), 0)); !indexed) {
        return indexed.error();
    }
    std::vector<const AVPacket*> warmUpAndLast;
    for (const auto& pkt : end) warmUpAndLast.push_back(pkt.get());
    decodeEnd(warmUpAndLast);
    finishIndex();
    return true;
}

// MPEG-4 files say how long the audio is in their edit list; FFmpeg trims the
// encoder delay from it but leaves the padding of the last packet.
void AudioFile::Impl::trimToEditedDuration() {
    const AVStream* stream = container->streams[streamIndex];
    const bool mpeg4 = std::strstr(container->iformat->name, "mp4") || std::strstr(container->iformat->name, "mov");
    if (!mpeg4 || stream->duration <= 0 || (stream->start_time != AV_NOPTS_VALUE && stream->start_time != 0)) return;
    const std::int64_t edited = av_rescale_q(stream->duration, stream->time_base, AVRational{1, int(format.sampleRate())});
    if (edited <= 0 || edited >= length) return;
    for (auto& entry : packets) {
        const std::int64_t end = entry.outputStart + entry.keep;
        if (entry.outputStart >= edited) {
            entry.outputStart = edited;
            entry.keep = 0;
        } else if (end > edited) {
            entry.keep = static_cast<std::uint32_t>(edited - entry.outputStart);
        }
    }
    length = edited;
}

std::int64_t AudioFile::Impl::packetForFrame(std::int64_t target) const {
    sharedIndex->waitUntilIndexed(target);
    return table().lastStartingAtOrBefore(target, table().size());
}

template <typename Entries>
std::int64_t AudioFile::Impl::warmUpStart(const Entries& entries, std::int64_t target) const {
    std::int64_t start = std::max<std::int64_t>(0, target - prerollPackets);
    if (byteReservoir) {
        std::uint64_t bytes = 0;
        for (std::int64_t i = target - 1; i >= start; --i) bytes += entries[i].size;
        while (start > 0 && bytes < 2048 && target - start < 64) bytes += entries[--start].size;
    }
    // A packet after a gap is decoded afresh, so what lies before it matters not.
    // (While the index is built, the target may be the packet still to be added.)
    for (std::int64_t i = std::min<std::int64_t>(target, std::int64_t(entries.size()) - 1); i > start; --i) {
        if (entries[i].startsAfterGap || entries[i - 1].failedAtOpen) return i;
    }
    return start;
}

// Which packet of the index this one is, or -1.
std::int64_t AudioFile::Impl::identify(const AVPacket& pkt) const {
    if (positionsAscend && pkt.pos >= 0) return table().find(pkt.pos, false, table().size());
    const std::int64_t ts = pkt.dts != AV_NOPTS_VALUE ? pkt.dts : pkt.pts;
    if (timestampsAscend && ts != AV_NOPTS_VALUE) return table().find(ts, true, table().size());
    return -1;
}

// Positions the demuxer so that the next packet is `index` or an earlier one,
// and sets nextPacket to it. Falls back to the start of the file.
Status AudioFile::Impl::seekToPacket(std::int64_t index) {
    // Decoding from the first packet, or from one decoded afresh, has no warm-up to
    // settle what a flushed decoder kept: it starts from a new one. Elsewhere the
    // warm-up packets do that, and a flush is enough.
    const bool afresh = index == 0 || table()[std::size_t(index)].startsAfterGap ||
                        table()[std::size_t(index - 1)].failedAtOpen;
    if (afresh) {
        if (auto s = startAfresh(); !s) return s;
    } else {
        avcodec_flush_buffers(decoder.get());
    }
    decoderDrained = false;
    lookahead.reset();
    forgetDecoded();
    nextPacket = -1;

    auto attempt = [&](std::int64_t to) -> bool {
        const PacketEntry& entry = table()[to];
        int err;
        if (seekByByte) {
            err = av_seek_frame(container, -1, entry.position, AVSEEK_FLAG_BYTE);
        } else if (entry.timestamp != AV_NOPTS_VALUE && timestampsAscend) {
            err = avformat_seek_file(container, streamIndex, INT64_MIN, entry.timestamp, entry.timestamp, 0);
        } else {
            return false;
        }
        if (err < 0) return false;
        PacketPtr first(av_packet_alloc());
        auto got = readAudioPacket(first.get());
        if (!got || !*got) return false;
        const std::int64_t found = identify(*first);
        if (found < 0 || found > to) return false;
        lookahead = std::move(first);
        nextPacket = found;
        return true;
    };
    if (attempt(index)) return {};
    log().debug("{}: seek to packet {} missed, reading from the start", url.filename().string(), index);
    if (attempt(0)) return {};
    // A last resort for demuxers that cannot seek: open the file afresh.
    avformat_close_input(&container);
    int err = openContainer();
    if (err < 0) return audioError(AudioErrorCode::readFailed, "The audio file could not be opened again.", err);
    err = avformat_find_stream_info(container, nullptr);
    if (err < 0 || streamIndex >= int(container->nb_streams)) {
        return audioError(AudioErrorCode::readFailed, "The audio file could not be read again.", err);
    }
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        if (int(i) != streamIndex) container->streams[i]->discard = AVDISCARD_ALL;
    }
    nextPacket = 0;
    return {};
}

// Decodes the packet nextPacket into `decoded`, trimmed as the index says.
Status AudioFile::Impl::decodeNext(bool warming) {
    const std::int64_t index = nextPacket;
    const PacketEntry& entry = table()[index];
    PacketPtr ahead = std::move(lookahead);
    AVPacket* pkt = ahead ? ahead.get() : readPacket.get();
    if (!ahead) {
        auto got = readAudioPacket(pkt);
        if (!got) {
            nextPacket = -1;
            return got.error();
        }
        if (!*got) {
            nextPacket = -1;
            return audioError(AudioErrorCode::readFailed, "The audio file ended before its indexed length.");
        }
    }
    // Another packet: the file changed since it was opened. (A packet that decodes
    // badly is damage, read as silence; a missing one is reported.)
    if ((identify(*pkt) != index && (positionsAscend || timestampsAscend)) || std::uint32_t(pkt->size) > entry.size) {
        nextPacket = -1;
        return audioError(AudioErrorCode::readFailed, "The audio file changed since it was opened.");
    }
    // The file was cut inside this packet after it was opened: what it still
    // decodes to is delivered, and the read stops with an error where it ends.
    const bool cut = std::uint32_t(pkt->size) < entry.size;
    nextPacket = index + 1;
    forgetDecoded();
    decodedStart = entry.outputStart;
    // (The last packet of an index still being built is not published yet.)
    const bool last = sharedIndex->isComplete() && index + 1 == std::int64_t(table().size());
    // The stream resumes after bytes that held no packet: decoded afresh, as a read
    // after a seek to it decodes it.
    if (entry.startsAfterGap) {
        if (auto s = startAfresh(); !s) {
            nextPacket = -1;
            return s;
        }
    }
    if (entry.failedAtOpen && !isDamaged(index)) leaveOutFailedPacket(index);
    bool damaged = isDamaged(index);
    if (!damaged) {
        Status status = decode(pkt);
        if (status && last) {
            std::vector<std::vector<float>> mainPart = decodeScratch;
            status = decode(nullptr);
            for (std::size_t c = 0; c < mainPart.size(); ++c) {
                mainPart[c].insert(mainPart[c].end(), decodeScratch[c].begin(), decodeScratch[c].end());
            }
            decodeScratch.swap(mainPart);
        }
        const std::size_t available = decodeScratch[0].size();
        if (cut) {
            if (!status) {
                nextPacket = -1;
                return status;
            }
            decoded.swap(decodeScratch);
            decodedOffset = std::min<std::size_t>(entry.dropFront, available);
            decodedFrames = std::min<std::size_t>(entry.keep, available - decodedOffset);
            return {};
        }
        damaged = !status || available < std::size_t(entry.dropFront) + entry.keep;
        // A lossy decoder fed damaged bytes may answer with values far beyond any
        // audio instead of an error.
        for (std::size_t c = 0; !damaged && !lossless && c < decodeScratch.size(); ++c) {
            damaged = !withinDamageLimit(decodeScratch[c]);
        }
        // A warm-up packet may fail for want of what came before it; a packet to be
        // delivered that fails is damaged, for every later read as well.
        if (damaged && !warming) {
            markDamaged(index);
            reportDamage(index);
        }
    }
    if (last) decoderDrained = true;
    if (damaged) {
        // The packet reads as silence of its length; what the decoder kept of a
        // damaged packet is not to be trusted by the packets after it. (A warm-up
        // packet that merely failed leaves the decoder as it is, as it always did.)
        if (isDamaged(index)) {
            if (auto s = startAfresh(); !s) {
                nextPacket = -1;
                return s;
            }
        }
        for (auto& channel : decoded) channel.assign(entry.keep, 0.0f);
        decodedOffset = 0;
        decodedFrames = entry.keep;
        return {};
    }
    // The decoded frames stay where decode() put them; the next decode writes into
    // the other set of buffers.
    decoded.swap(decodeScratch);
    decodedOffset = entry.dropFront;
    decodedFrames = entry.keep;
    return {};
}

// One warning per damaged packet, naming its frames and those after it that a
// decode from the start and a read after a seek may give differently.
void AudioFile::Impl::reportDamage(std::int64_t index) {
    const PacketEntry& entry = table()[std::size_t(index)];
    if (entry.keep == 0 || reportedDamage > kReportedDamage) return;
    if (++reportedDamage > kReportedDamage) {
        log().warning("{}: further damaged packets are read as silence without a warning", url.filename().string());
        return;
    }
    std::int64_t dependent = index;
    while (!lossless && dependent + 1 < std::int64_t(table().size()) && dependent - index < 64 &&
           warmUpStart(table(), dependent + 1) <= index) {
        ++dependent;
    }
    const std::int64_t first = entry.outputStart;
    const std::int64_t end = entry.outputStart + entry.keep;
    const PacketEntry& lastDependent = table()[std::size_t(dependent)];
    const std::int64_t dependentEnd = lastDependent.outputStart + lastDependent.keep;
    if (dependentEnd > end) {
        log().warning("{}: a damaged packet at frames {} to {} reads as silence; frames {} to {} after it may read "
                      "differently after a seek",
                      url.filename().string(), first, end - 1, end, dependentEnd - 1);
    } else {
        log().warning("{}: a damaged packet at frames {} to {} reads as silence", url.filename().string(), first, end - 1);
    }
}

Status AudioFile::Impl::decodeThrough(std::int64_t target) {
    // Close ahead: decode on. Otherwise seek to a packet far enough before the
    // target for the decoder's state to settle.
    const std::int64_t warmUp = warmUpStart(table(), target);
    const bool continueOn = nextPacket >= 0 && nextPacket <= target && !decoderDrained &&
                            target - nextPacket <= std::max<std::int64_t>(target - warmUp, 16);
    if (!continueOn) {
        if (auto s = seekToPacket(warmUp); !s) return s;
    }
    while (nextPacket <= target) {
        if (auto s = decodeNext(nextPacket < target); !s) return s;
    }
    return {};
}

Status AudioFile::Impl::read(AudioPCMBuffer& buffer, std::uint32_t frameCount) {
    buffer.setFrameLength(0);
    if (!(buffer.format() == format)) {
        return audioError(AudioErrorCode::invalidArgument,
                          fmt::format("A buffer of {} cannot take audio of {}.", buffer.format().debugDescription(),
                                      format.debugDescription()));
    }
    const std::int64_t wanted = std::min<std::int64_t>({std::int64_t(frameCount), std::int64_t(buffer.frameCapacity()),
                                                        std::max<std::int64_t>(0, currentLength() - framePosition)});
    if (shared) return readShared(buffer, wanted);
    std::int64_t written = 0;
    while (written < wanted) {
        const std::int64_t at = framePosition + written;
        if (at < decodedStart || at >= decodedStart + decodedCount()) {
            const std::int64_t target = packetForFrame(at);
            // An index completed meanwhile may end before the length its file stated.
            if (target < 0 || at >= currentLength()) break;
            if (auto s = decodeThrough(target); !s) {
                buffer.setFrameLength(static_cast<std::uint32_t>(written));
                framePosition += written;
                return s;
            }
            if (at < decodedStart || at >= decodedStart + decodedCount()) {
                buffer.setFrameLength(static_cast<std::uint32_t>(written));
                framePosition += written;
                return audioError(AudioErrorCode::readFailed, "The audio decoded to fewer frames than when it was opened.");
            }
        }
        const std::int64_t offset = at - decodedStart;
        const std::int64_t n = std::min(wanted - written, decodedCount() - offset);
        for (std::uint32_t c = 0; c < format.channelCount(); ++c) {
            std::memcpy(buffer.channelData(c) + written, decoded[c].data() + decodedOffset + offset,
                        std::size_t(n) * sizeof(float));
        }
        written += n;
    }
    buffer.setFrameLength(static_cast<std::uint32_t>(written));
    framePosition += written;
    return {};
}

// ---- shared decodes ----

namespace {

// The one decode of a shared song: in memory while it fits the share's limit, in
// an anonymous file otherwise, as float samples in blocks of blockFrames frames. The
// song is decoded in sections at once, each section by a reader of its own that
// seeks to the section's start (reads are sample-exact at any position, so the
// samples are those of one decode from the start). Sections are taken in order and
// every block is published once written: a reader waits only for the blocks it
// reads, and copies them into its own buffer.
class SectionedDecode {
public:
    // How a worker opens the file, and whether the file is still the one the share
    // opened.
    struct Source {
        std::function<Result<std::shared_ptr<AudioFile>>()> open;
        std::function<bool()> unchanged;
    };

    // The samples in memory, one run per channel.
    static std::shared_ptr<SectionedDecode> inMemory(Source source, const AudioFormat& format, std::int64_t length,
                                                     std::int64_t sectionFrames, std::atomic<int>* decodes) {
        return std::shared_ptr<SectionedDecode>(new SectionedDecode(-1, std::move(source), format, length, sectionFrames, decodes));
    }

    // Room on disk for the samples, each block one run per channel. None where the
    // disk refuses the file or its room; then every reader reads the file itself.
    static std::shared_ptr<SectionedDecode> onDisk(Source source, const AudioFormat& format, std::int64_t length,
                                                   std::int64_t sectionFrames, std::atomic<int>* decodes) {
        const int fd = Platform::openAnonymousTemporaryFile();
        if (fd < 0) return nullptr;
        auto decode = std::shared_ptr<SectionedDecode>(
            new SectionedDecode(fd, std::move(source), format, length, sectionFrames, decodes));
        // The blocks are taken now: a disk found full halfway would cost a decode.
        if (::posix_fallocate(fd, 0, off_t(decode->bytesOnDisk())) != 0) return nullptr;
        return decode;
    }

    ~SectionedDecode() {
        stop();
        if (_fd >= 0) ::close(_fd);
    }
    SectionedDecode(const SectionedDecode&) = delete;
    SectionedDecode& operator=(const SectionedDecode&) = delete;

    // Ends the decode where it is; readers waiting are answered false.
    void stop() {
        {
            std::lock_guard lock(_mutex);
            _stopped = true;
        }
        _published.notify_all();
        for (std::thread& worker : _workers) {
            if (worker.joinable()) worker.join();
        }
    }

    // One per processor the process may use, at most 8.
    static std::int64_t mostWorkers() { return std::min<std::int64_t>(8, std::int64_t(Platform::activeProcessorCount())); }

    std::int64_t bytesOnDisk() const {
        if (_fd < 0) return 0;
        return (_length + _blockFrames - 1) / _blockFrames * _blockFrames * std::int64_t(_channels) * std::int64_t(sizeof(float));
    }

    // Frames first ..< first + count into the buffer's channels from its frame 0,
    // once decoded; the decode starts on the first read. The frames delivered:
    // fewer where the file's packets end before the length it stated (as a reader
    // of the file itself ends there). None when the decode failed or was stopped,
    // or the frames lie beyond what it holds.
    std::optional<std::int64_t> read(std::int64_t first, std::int64_t count, AudioPCMBuffer& buffer) {
        if (count <= 0) return 0;
        if (first < 0 || first + count > _length) return std::nullopt;
        std::call_once(_begun, [this] {
            std::lock_guard lock(_mutex);
            if (_stopped) return;
            // Left unwritten until the workers write it, each its own sections.
            if (_fd < 0) {
                for (std::uint32_t c = 0; c < _channels; ++c) {
                    _memory.push_back(std::make_unique_for_overwrite<float[]>(std::size_t(_length)));
                }
            }
            const auto workers = std::min(mostWorkers(), _sections);
            for (std::int64_t i = 0; i < workers; ++i) _workers.emplace_back([this] { work(); });
        });
        std::int64_t done = 0;
        while (done < count) {
            const std::int64_t at = first + done;
            const std::int64_t block = at / _blockFrames;
            const std::int64_t within = at - block * _blockFrames;
            std::int64_t n = std::min(count - done, _blockFrames - within);
            {
                std::unique_lock lock(_mutex);
                _published.wait(lock, [&] { return _done[std::size_t(block)] || _failed || _stopped; });
                if (!_done[std::size_t(block)]) return std::nullopt;
                if (at >= _end) break;
                n = std::min(n, _end - at);
            }
            for (std::uint32_t c = 0; c < _channels; ++c) {
                if (!transfer(block, c, within, buffer.channelData(c) + done, n, false)) return std::nullopt;
            }
            done += n;
        }
        return done;
    }

private:
    SectionedDecode(int fd, Source source, const AudioFormat& format, std::int64_t length, std::int64_t sectionFrames,
                    std::atomic<int>* decodes)
        : _fd(fd), _source(std::move(source)), _format(format), _channels(format.channelCount()), _length(length),
          _blockFrames(std::clamp<std::int64_t>(sectionFrames, 1, kBlockFrames)),
          _sectionBlocks((std::max<std::int64_t>(sectionFrames, 1) + _blockFrames - 1) / _blockFrames),
          _decodes(decodes), _end(length) {
        const std::int64_t blocks = (_length + _blockFrames - 1) / _blockFrames;
        _done.assign(std::size_t(blocks), false);
        _sections = (blocks + _sectionBlocks - 1) / _sectionBlocks;
    }

    // Under _mutex: the block is readable (or known to hold nothing).
    void publishLocked(std::int64_t block) {
        if (_done[std::size_t(block)]) return;
        _done[std::size_t(block)] = true;
        if (++_publishedBlocks == std::int64_t(_done.size())) _decodes->fetch_add(1, std::memory_order_relaxed);
    }

    // Under _mutex: the packets end at `end`, before the length the file stated
    // when it was opened; the blocks past it hold nothing.
    void endAtLocked(std::int64_t end) {
        _end = std::min(_end, end);
        for (std::int64_t block = (_end + _blockFrames - 1) / _blockFrames; block < std::int64_t(_done.size()); ++block) {
            publishLocked(block);
        }
    }

    static constexpr std::int64_t kBlockFrames = 1 << 16;

    // Frames within ..< within + frames of one channel of a block, to or from the
    // samples kept.
    bool transfer(std::int64_t block, std::uint32_t channel, std::int64_t within, float* samples, std::int64_t frames,
                  bool writing) {
        if (_fd < 0) {
            float* kept = _memory[channel].get() + block * _blockFrames + within;
            std::memcpy(writing ? kept : samples, writing ? samples : kept, std::size_t(frames) * sizeof(float));
            return true;
        }
        const off_t at = off_t(((block * _channels + channel) * _blockFrames + within) * std::int64_t(sizeof(float)));
        const std::size_t bytes = std::size_t(frames) * sizeof(float);
        return writing ? Platform::writeFullyAt(_fd, samples, bytes, at) : Platform::readFullyAt(_fd, samples, bytes, at);
    }

    void work() {
        std::shared_ptr<AudioFile> file;
        if (auto opened = _source.open()) file = *opened;
        const auto buffer = AudioPCMBuffer::create(_format, std::uint32_t(_blockFrames));
        for (;;) {
            {
                std::lock_guard lock(_mutex);
                if (_stopped || _failed) return;
            }
            const std::int64_t section = _nextSection.fetch_add(1);
            if (section >= _sections) return;
            if (!file || !buffer || !decodeSection(*file, *buffer, section)) {
                {
                    std::lock_guard lock(_mutex);
                    _failed = true;
                }
                _published.notify_all();
                return;
            }
        }
    }

    bool decodeSection(AudioFile& file, AudioPCMBuffer& buffer, std::int64_t section) {
        const std::int64_t blocks = std::int64_t(_done.size());
        const std::int64_t end = std::min(blocks, (section + 1) * _sectionBlocks);
        file.setFramePosition(section * _sectionBlocks * _blockFrames);
        for (std::int64_t block = section * _sectionBlocks; block < end; ++block) {
            const std::int64_t start = block * _blockFrames;
            std::int64_t frames = 0;
            {
                std::lock_guard lock(_mutex);
                if (_stopped) return true;
                // Past the packets' end, as are the blocks after it.
                if (_done[std::size_t(block)]) break;
                frames = std::min(_blockFrames, _end - start);
            }
            // A file that reads otherwise than it opened (cut, damaged) is left to
            // its readers, which read it themselves and meet what it holds.
            if (!file.readIntoBuffer(buffer, std::uint32_t(frames))) return false;
            const std::int64_t got = buffer.frameLength();
            // An MP3 opened with the length its tag states, whose packets, all
            // indexed now, hold fewer frames (bytes lost in a download): the file
            // ends where its packets end, for this decode as for a reader of it.
            const std::int64_t found = file.length();
            if (got < frames && ((found != start + got && !(got == 0 && found <= start)) || !_source.unchanged())) {
                return false;
            }
            for (std::uint32_t c = 0; c < _channels && got > 0; ++c) {
                if (!transfer(block, c, 0, buffer.channelData(c), got, true)) return false;
            }
            {
                std::lock_guard lock(_mutex);
                publishLocked(block);
                if (got < frames) endAtLocked(found);
            }
            _published.notify_all();
        }
        return true;
    }

    const int _fd;  // -1: the samples are kept in _memory
    const Source _source;
    const AudioFormat _format;
    const std::uint32_t _channels;
    const std::int64_t _length;
    const std::int64_t _blockFrames;
    const std::int64_t _sectionBlocks;
    std::int64_t _sections = 0;
    std::atomic<int>* const _decodes;
    std::atomic<std::int64_t> _nextSection{0};
    std::once_flag _begun;
    std::vector<std::thread> _workers;  // started and joined under _mutex's watch
    // A block's samples are written before it is published and read after.
    std::vector<std::unique_ptr<float[]>> _memory;

    std::mutex _mutex;
    std::condition_variable _published;
    std::vector<bool> _done;
    std::int64_t _publishedBlocks = 0;
    // Where the file's packets end: its length as opened, unless they hold fewer.
    std::int64_t _end;
    bool _failed = false;
    bool _stopped = false;
};

}  // namespace

struct SharedAudioDecode::State : std::enable_shared_from_this<SharedAudioDecode::State> {
    std::filesystem::path path;
    std::string key;
    // The file as it was when the share was made: a file written since under the
    // same name (a package's recording replaced) is another recording.
    std::optional<internal::FileIdentity> identity;
    std::size_t memoryLimit = 0;
    std::int64_t sectionFrames = 0;
    std::atomic<int> opens{0};
    std::atomic<int> decodes{0};

    // Guards what follows.
    std::mutex mutex;
    int holders = 0;
    bool retired = false;
    bool opened = false;
    std::optional<Error> openError;
    // In memory within the limit, on disk beyond it; none where the disk refused
    // them or once let go.
    std::shared_ptr<SectionedDecode> decode;
    // What the file's opening learnt, for the readers made after the decode.
    std::filesystem::path url;
    std::string codecName;
    std::optional<AudioFormat> format;
    std::int64_t length = 0;
    // The opening's packet index: an MP3 opened at the length its tag states has
    // the length its packets hold once the index is complete.
    std::shared_ptr<const internal::PacketIndex> index;

    std::int64_t currentLength() const {
        return index && index->isComplete() ? index->indexedLength() : length;
    }
    // Whether the file was written since the share was made (cut, replaced).
    bool changedSinceShared() const { return internal::fileIdentity(path) != identity; }

    // Never destroyed: a reader on an analysis thread may let go of its share while
    // the process's statics are being destroyed at exit.
    static std::mutex& registryMutex() {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::unordered_map<std::string, std::weak_ptr<State>>& registry() {
        static auto* r = new std::unordered_map<std::string, std::weak_ptr<State>>;
        return *r;
    }
    static std::string keyFor(const std::filesystem::path& path) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return (error ? path : absolute).lexically_normal().string();
    }
    // The share of this thread's innermost scope.
    static std::shared_ptr<SharedAudioDecode>& scoped() {
        thread_local std::shared_ptr<SharedAudioDecode> current;
        return current;
    }
    static std::shared_ptr<State> inScope(const std::filesystem::path& path) {
        const std::shared_ptr<SharedAudioDecode>& current = scoped();
        if (!current || current->_state->key != keyFor(path)) return nullptr;
        return current->_state;
    }

    Result<std::shared_ptr<AudioFile>> openOwn() {
        opens.fetch_add(1, std::memory_order_relaxed);
        return AudioFile::openFile(path);
    }

    Result<std::shared_ptr<AudioFile>> reader() {
        std::unique_lock lock(mutex);
        if (!opened) {
            opened = true;
            auto file = openOwn();
            if (!file) {
                openError = file.error();
            } else {
                const AudioFile& source = **file;
                // A short song in shorter sections, so that every worker takes
                // one; one section, on one worker, where a section's start would
                // not read as a decode from the start does.
                const std::int64_t shared = (source.length() + SectionedDecode::mostWorkers() - 1) / SectionedDecode::mostWorkers();
                const std::int64_t sections = source.impl_->decodesExactlyAnywhere()
                                                  ? std::min(sectionFrames, std::max<std::int64_t>(shared, 1 << 16))
                                                  : std::max<std::int64_t>(1, source.length());
                url = source.url();
                codecName = source.codecName();
                format = source.processingFormat();
                length = source.length();
                index = source.impl_->sharedIndex;
                const double bytes = double(length) * double(format->channelCount()) * sizeof(float);
                SectionedDecode::Source workers{[path = path] { return AudioFile::openFile(path); },
                                             [path = path, identity = identity] { return internal::fileIdentity(path) == identity; }};
                if (bytes <= double(memoryLimit)) {
                    decode = SectionedDecode::inMemory(std::move(workers), *format, length, sections, &decodes);
                } else {
                    decode = SectionedDecode::onDisk(std::move(workers), *format, length, sections, &decodes);
                    if (!decode) log().info("{}: no room on disk for its samples; each reader decodes it", path.filename().string());
                }
            }
        }
        if (openError) return *openError;
        if (!decode || retired) {
            lock.unlock();
            return openOwn();
        }
        auto impl = std::make_unique<AudioFile::Impl>();
        impl->url = url;
        impl->codecName = codecName;
        impl->format = *format;
        impl->length = length;
        impl->shared = shared_from_this();
        return std::shared_ptr<AudioFile>(new AudioFile(std::move(impl)));
    }

    std::shared_ptr<SectionedDecode> sectioned() {
        std::lock_guard lock(mutex);
        return decode;
    }

    void retire() {
        std::shared_ptr<SectionedDecode> stopping;
        {
            std::lock_guard lock(mutex);
            retired = true;
            stopping = std::move(decode);
        }
        // Readers still reading it hold it; its workers end now.
        if (stopping) stopping->stop();
    }
};

std::int64_t AudioFile::Impl::sharedLength() const { return shared->currentLength(); }

Status AudioFile::Impl::readShared(AudioPCMBuffer& buffer, std::int64_t wanted) {
    if (const auto decode = shared->sectioned()) {
        if (const auto delivered = decode->read(framePosition, wanted, buffer)) {
            buffer.setFrameLength(static_cast<std::uint32_t>(*delivered));
            framePosition += *delivered;
            return {};
        }
    }
    // The share is gone, or its decode failed: this reader reads the file itself
    // from here on.
    if (!ownFile) {
        auto file = shared->openOwn();
        if (!file) return file.error();
        ownFile = *file;
    }
    ownFile->setFramePosition(framePosition);
    Status status = ownFile->readIntoBuffer(buffer, std::uint32_t(wanted));
    framePosition = ownFile->framePosition();
    // Opened after the file was cut, it ends before the length the share gave. (An
    // unchanged file ends there because its packets do: so does every reader of it.)
    if (status && buffer.frameLength() < wanted && shared->changedSinceShared()) {
        return audioError(AudioErrorCode::readFailed, "The audio decoded to fewer frames than when it was opened.");
    }
    return status;
}

std::shared_ptr<SharedAudioDecode> SharedAudioDecode::make(const std::filesystem::path& path, std::size_t memoryLimit,
                                                           std::int64_t sectionFrames) {
    std::lock_guard registryLock(State::registryMutex());
    const std::string key = State::keyFor(path);
    auto identity = internal::fileIdentity(path);
    auto& entries = State::registry();
    std::shared_ptr<State> state;
    if (const auto found = entries.find(key); found != entries.end()) state = found->second.lock();
    if (state && state->identity != identity) state.reset();
    if (state) {
        std::lock_guard lock(state->mutex);
        if (state->retired) state.reset();
        else ++state->holders;
    }
    if (!state) {
        state = std::make_shared<State>();
        state->path = path;
        state->key = key;
        state->identity = std::move(identity);
        state->memoryLimit = memoryLimit;
        state->sectionFrames = std::max<std::int64_t>(1, sectionFrames);
        state->holders = 1;
        entries[key] = state;
    }
    return std::shared_ptr<SharedAudioDecode>(new SharedAudioDecode(std::move(state)));
}

std::shared_ptr<SharedAudioDecode> SharedAudioDecode::join(const std::filesystem::path& path) {
    std::lock_guard registryLock(State::registryMutex());
    auto& entries = State::registry();
    const auto found = entries.find(State::keyFor(path));
    if (found == entries.end()) return nullptr;
    auto state = found->second.lock();
    if (!state || state->identity != internal::fileIdentity(path)) return nullptr;
    std::lock_guard lock(state->mutex);
    if (state->retired) return nullptr;
    ++state->holders;
    return std::shared_ptr<SharedAudioDecode>(new SharedAudioDecode(std::move(state)));
}

SharedAudioDecode::~SharedAudioDecode() {
    std::lock_guard registryLock(State::registryMutex());
    {
        std::lock_guard lock(_state->mutex);
        if (--_state->holders > 0) return;
    }
    _state->retire();
    auto& entries = State::registry();
    if (const auto found = entries.find(_state->key); found != entries.end() && found->second.lock() == _state) {
        entries.erase(found);
    }
}

SharedAudioDecode::Scope::Scope(const std::shared_ptr<SharedAudioDecode>& share)
    : _previous(std::move(State::scoped())) {
    State::scoped() = share;
}

SharedAudioDecode::Scope::~Scope() { State::scoped() = std::move(_previous); }

std::shared_ptr<SharedAudioDecode> SharedAudioDecode::current() { return State::scoped(); }

int SharedAudioDecode::fileOpenCount() const { return _state->opens.load(std::memory_order_relaxed); }
int SharedAudioDecode::decodeCount() const { return _state->decodes.load(std::memory_order_relaxed); }

std::int64_t SharedAudioDecode::bytesOnDisk() const {
    const auto decode = _state->sectioned();
    return decode ? decode->bytesOnDisk() : 0;
}

// ---- the file ----

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFile::~AudioFile() = default;

Result<std::shared_ptr<AudioFile>> AudioFile::openFile(const std::filesystem::path& path) {
    auto impl = std::make_unique<Impl>();
    if (auto s = impl->open(path); !s) return s.error();
    return std::shared_ptr<AudioFile>(new AudioFile(std::move(impl)));
}

Result<std::shared_ptr<AudioFile>> AudioFile::forReading(const std::filesystem::path& path) {
    if (auto shared = SharedAudioDecode::State::inScope(path)) return shared->reader();
    return openFile(path);
}

const std::filesystem::path& AudioFile::url() const { return impl_->url; }
const AudioFormat& AudioFile::processingFormat() const { return impl_->format; }
void AudioFile::indexInBackground(const std::filesystem::path& path) {
    if (!settledFileIdentity(path)) return;
    // Made before the queue, so that they outlive the tasks it finishes at exit.
    (void)PacketIndexCache::shared();
    (void)log();
    // One thread: files wait for each other rather than compete with the caller.
    static Platform::DispatchQueue queue("com.quorvane.ZOLTAudio.indexing");
    queue.async([path] { (void)forReading(path); });
}

std::uint64_t AudioFile::packetIndexesBuilt() { return PacketIndexCache::shared().built(); }

const std::string& AudioFile::codecName() const { return impl_->codecName; }
std::int64_t AudioFile::length() const { return impl_->currentLength(); }
std::int64_t AudioFile::framePosition() const { return impl_->framePosition; }

void AudioFile::setFramePosition(std::int64_t framePosition) {
    impl_->framePosition = std::max<std::int64_t>(0, framePosition);
}

Status AudioFile::readIntoBuffer(AudioPCMBuffer& buffer, std::uint32_t frameCount) {
    return impl_->read(buffer, frameCount);
}

Status AudioFile::readIntoBuffer(AudioPCMBuffer& buffer) { return impl_->read(buffer, buffer.frameCapacity()); }

}  // namespace ZOLTAudio
