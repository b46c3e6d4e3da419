#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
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

// Opens the file (one indexing pass) and reads it from start to end.
void BM_DecodeWholeFile(benchmark::State& state, const std::string& name) {
    const fs::path path = files().path(name);
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto file = AudioFile::forReading(path);
        if (!file) {
            state.SkipWithError(file.error().debugDescription().c_str());
            return;
        }
        auto buffer = AudioPCMBuffer::create((*file)->processingFormat(), 16384);
        while ((*file)->readIntoBuffer(*buffer) && buffer->frameLength() > 0) frames += buffer->frameLength();
        benchmark::DoNotOptimize(buffer->channelData(0)[0]);
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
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
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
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
