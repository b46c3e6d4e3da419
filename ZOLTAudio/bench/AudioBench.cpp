// Decoding against FFmpeg's own decode of the same file in the same run: the layer
// (open, which indexes the file, then one read from start to end) against libav
// demuxing and decoding every packet on one thread, and against the ffmpeg tool's
// own `-benchmark` time for `-threads 1 -f f32le`. Random reads, and the converter.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <unistd.h>

#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioFileWriter.h"

using namespace ZOLTAudio;
namespace fs = std::filesystem;

namespace {

constexpr double sampleRate = 44100;
constexpr std::int64_t fiveMinutes = std::int64_t(sampleRate) * 300;

// Two detuned tones with a little noise, so that the codecs have work to do.
void fill(AudioPCMBuffer& buffer, std::int64_t start, std::mt19937& random) {
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::uint32_t i = 0; i < buffer.frameLength(); ++i) {
        const double t = double(start + i) / sampleRate;
        buffer.channelData(0)[i] = float(0.4 * std::sin(2 * M_PI * 220.0 * t) + noise(random));
        buffer.channelData(1)[i] = float(0.4 * std::sin(2 * M_PI * 331.0 * t) + noise(random));
    }
}

class Files {
public:
    Files() : folder_(fs::temp_directory_path() / ("zoltaudio-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
        write("wav", AudioFileType::wav);
        write("aiff", AudioFileType::aiff);
        write("flac", AudioFileType::flac);
        write("m4a", AudioFileType::m4a);
        convert("alac.m4a", "alac");
        convert("mp3", "libmp3lame");
    }
    ~Files() { fs::remove_all(folder_); }

    fs::path path(const std::string& name) const { return folder_ / ("tone." + name); }

private:
    void write(const std::string& name, AudioFileType type) {
        AudioFileSettings settings;
        settings.fileType = type;
        auto writer = AudioFileWriter::forWriting(path(name), settings);
        if (!writer) std::abort();
        auto block = AudioPCMBuffer::create((*writer)->processingFormat(), 65536);
        std::mt19937 random(1);
        for (std::int64_t start = 0; start < fiveMinutes; start += 65536) {
            block->setFrameLength(std::uint32_t(std::min<std::int64_t>(65536, fiveMinutes - start)));
            fill(*block, start, random);
            if (!(*writer)->writeFromBuffer(*block)) std::abort();
        }
        if (!(*writer)->close()) std::abort();
    }
    void convert(const std::string& name, const std::string& codec) {
        const std::string command = "ffmpeg -v error -y -i '" + path("wav").string() + "' -c:a " + codec + " '" +
                                    path(name).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::abort();
    }

    fs::path folder_;
};

const Files& files() {
    static Files instance;
    return instance;
}

// CPU seconds of this thread: both sides decode on the calling thread alone, and on
// a shared machine the time a thread waits for a processor is not its own.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double secondsOf(const std::function<void()>& body) {
    const double start = threadSeconds();
    body();
    return threadSeconds() - start;
}

// The layer: open (one indexing pass) and read from start to end. Frames read.
std::int64_t decodeWithTheLayer(const fs::path& path) {
    auto file = AudioFile::forReading(path);
    if (!file) std::abort();
    auto buffer = AudioPCMBuffer::create((*file)->processingFormat(), 16384);
    std::int64_t frames = 0;
    while ((*file)->readIntoBuffer(*buffer) && buffer->frameLength() > 0) frames += buffer->frameLength();
    benchmark::DoNotOptimize(buffer->channelData(0)[0]);
    return frames;
}

// The floor: FFmpeg demuxing and decoding every packet of the audio stream on one
// thread, as its own tool does before it converts the samples for output.
void decodeWithLibav(const fs::path& path) {
    AVFormatContext* container = nullptr;
    if (avformat_open_input(&container, path.c_str(), nullptr, nullptr) < 0) std::abort();
    if (avformat_find_stream_info(container, nullptr) < 0) std::abort();
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, container->streams[stream]->codecpar);
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0) std::abort();
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            benchmark::DoNotOptimize(frame->extended_data[0][0]);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(container, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&container);
}

// The ffmpeg tool's own CPU time for the decode (`bench: utime=...`), or -1.
double ffmpegToolSeconds(const fs::path& path) {
    const std::string command = "ffmpeg -nostdin -hide_banner -threads 1 -benchmark -i '" + path.string() +
                                "' -map 0:a:0 -f f32le -y /dev/null 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
        ::pclose(pipe);
    }
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("utime=([0-9.]+)s"))) return -1;
    return std::stod(match[1]);
}

// Layer and floor in alternating rounds; the fastest round of each counts. Times
// are CPU seconds of the decoding thread (of the tool's process for ffmpeg).
void BM_DecodeWholeFile(benchmark::State& state, const std::string& name) {
    const fs::path path = files().path(name);
    std::int64_t frames = 0;
    double layer = 1e300, floor = 1e300, tool = 1e300;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            // Just written, as far as the layer can tell: indexed afresh, not taken
            // from the index an earlier round built.
            fs::last_write_time(path, fs::file_time_type::clock::now());
            layer = std::min(layer, secondsOf([&] { frames = decodeWithTheLayer(path); }));
            floor = std::min(floor, secondsOf([&] { decodeWithLibav(path); }));
            const double seconds = ffmpegToolSeconds(path);
            if (seconds > 0) tool = std::min(tool, seconds);
        }
    }
    state.counters["frames/s"] = double(frames) / layer;
    state.counters["layer_s"] = layer;
    state.counters["libav_s"] = floor;
    state.counters["ratio"] = layer / floor;
    state.counters["ffmpeg_tool_s"] = tool;
    state.counters["ratio_tool"] = layer / tool;
}

// 1000 frames read at random positions of an open file.
void BM_RandomReads(benchmark::State& state, const std::string& name) {
    auto file = AudioFile::forReading(files().path(name));
    if (!file) {
        state.SkipWithError("open failed");
        return;
    }
    auto buffer = AudioPCMBuffer::create((*file)->processingFormat(), 1000);
    std::mt19937_64 random(5);
    for (auto _ : state) {
        (*file)->setFramePosition(std::int64_t(random() % std::uint64_t((*file)->length())));
        if (!(*file)->readIntoBuffer(*buffer)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer->channelData(0)[0]);
    }
    state.counters["reads/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Convert44100To22050(benchmark::State& state) {
    const auto stereo = *AudioFormat::standardFormat(44100, 2);
    const auto output = *AudioFormat::standardFormat(22050, std::uint32_t(state.range(0)));
    auto converter = AudioConverter::create(stereo, output);
    converter->setDownmix(true);
    auto input = AudioPCMBuffer::create(stereo, 16384);
    input->setFrameLength(16384);
    std::mt19937 random(1);
    fill(*input, 0, random);
    auto out = AudioPCMBuffer::create(output, 8192);
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Five minutes of input through the converter.
        converter->reset();
        std::int64_t fed = 0;
        for (;;) {
            Platform::Error error;
            const auto status = converter->convertToBuffer(*out, &error, [&](std::uint32_t, AudioConverterInputStatus& s) {
                fed += input->frameLength();
                s = fed >= fiveMinutes ? AudioConverterInputStatus::endOfStream : AudioConverterInputStatus::haveData;
                return std::shared_ptr<const AudioPCMBuffer>(input);
            });
            if (status != AudioConverterOutputStatus::haveData) break;
        }
        frames += fed;
    }
    state.counters["input frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

const char* const formats[] = {"wav", "aiff", "flac", "m4a", "alac.m4a", "mp3"};

int registerAll() {
    for (const char* name : formats) {
        benchmark::RegisterBenchmark((std::string("DecodeFiveMinutesStereo/") + name).c_str(), BM_DecodeWholeFile, name)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("RandomRead1000Frames/") + name).c_str(), BM_RandomReads, name)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("ConvertFiveMinutes44100To22050", BM_Convert44100To22050)
        ->ArgName("outputChannels")
        ->Arg(2)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
