/*
 * Takes a reference result from one lone run of each library, then repeats that run on eight
 * threads at once and counts the results that differ. Every helper builds its own library object,
 * feeds it in blocks and returns the samples as one vector; an empty vector means that setup
 * failed, and the test rejects it before any thread starts. The threads share just what they read:
 * the chord, the MP3 file on disk and the reference.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MirethCore/Mireth.h"
#include "Platform/Bundle.h"
#include "SignalTestSupport.h"
#include "TestSupport/ToneFile.h"
#include "TeskAudio/AudioEngine/TimeStretcher.h"
#include "TeskAudio/Samplers/NoteSampler.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

// The libraries that a playing song, its analysis and an export in sections call
// on several threads at once: the stretcher (Rubber Band and libsamplerate), the
// sampler (FluidSynth), the rate converter (libsoxr), the decoder (FFmpeg) and the
// isolation effect (FFTW). A library that kept state between its callers would
// give some thread another's numbers; each answers eight threads with the very
// samples it gives one.

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

namespace fs = std::filesystem;
constexpr double rate = 44100;
constexpr std::size_t seconds = 1;

std::vector<float> chordSignal() {
    std::vector<float> signal(std::size_t(rate) * seconds, 0.0f);
    for (double frequency : {220.0, 277.18, 329.63}) {
        const auto tone = sine(frequency, rate, signal.size(), 0.2f);
        for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += tone[i];
    }
    return signal;
}

// A pull source for the stretcher. The position carries over from one callback to the next, so a
// Feed serves one run; the signal behind it is only read and may be shared between threads.
struct Feed {
    const std::vector<float>* signal;
    std::size_t position = 0;
    static std::int64_t pull(float* const* channels, std::int64_t frames, void* data) {
        auto* feed = static_cast<Feed*>(data);
        std::int64_t given = 0;
        // Only channel 0 is filled, which matches the single channel the stretcher is created
        // with. Near the end fewer frames than asked are given, and after that 0.
        for (; given < frames && feed->position < feed->signal->size(); ++given)
            channels[0][given] = (*feed->signal)[feed->position++];
        return given;
    }
};

// Renders as many frames as the signal has, with a time factor of 1.333 and a pitch factor of
// 2^(2/12), about 1.122. The Feed is declared before the stretcher and so outlives it, which the
// raw pointer passed to create() needs.
std::vector<float> stretched(const std::vector<float>& signal, std::int64_t lambda, std::int64_t quality) {
    Feed feed{&signal};
    auto stretcher = TimeStretcher::create(lambda, quality, 1, float(rate), &Feed::pull, &feed);
    if (!stretcher) return {};
    stretcher->setTimeFactor(1.0 / 0.75);
    stretcher->setPitchFactor(std::pow(2.0, 2.0 / 12.0));
    std::vector<float> out(signal.size());
    // 44100 frames make 86 blocks of 512 and a last one of 68; the min keeps that last block from
    // writing past the vector.
    for (std::size_t done = 0; done < out.size(); done += 512) {
        float* channel = out.data() + done;
        stretcher->process(&channel, std::int64_t(std::min<std::size_t>(512, out.size() - done)));
    }
    return out;
}

// Returns the left channel followed by the right, so that one vector comparison covers both.
std::vector<float> sampled(std::size_t frames) {
    auto path = Platform::Bundle("TeskAudio").pathForResource("Guitar.sf2");
    if (!path) return {};
    auto sampler = makeFluidSynthSampler({"Guitar", *path, 0, 0}, rate);
    if (!sampler) return {};
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    std::uint32_t instance = 1;
    for (std::size_t done = 0, block = 0; done < left.size(); done += 512, ++block) {
        // A note starts every eighth block, that is every 4096 frames, on keys 48, 56, 64 and then
        // 48 again, each with an instance number of its own. A run of 44100 frames starts 11
        // notes; a run of 4096 has 8 blocks and starts one.
        if (block % 8 == 0) (*sampler)->startNote(float(48 + block % 24), 100, 0, 17, instance++);
        (*sampler)->render(left.data() + done, right.data() + done, std::uint32_t(std::min<std::size_t>(512, left.size() - done)));
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

std::vector<float> converted(const std::vector<float>& signal) {
    const auto in = *ZOLTAudio::AudioFormat::standardFormat(rate, 1);
    const auto out = *ZOLTAudio::AudioFormat::standardFormat(22050, 1);
    auto converter = ZOLTAudio::AudioConverter::create(in, out);
    auto input = ZOLTAudio::AudioPCMBuffer::create(in, std::uint32_t(signal.size()));
    // Room for as many frames as go in, though half the rate needs only about half of them;
    // frameLength() then tells how many were written.
    auto output = ZOLTAudio::AudioPCMBuffer::create(out, std::uint32_t(signal.size()));
    if (!converter || !input || !output) return {};
    std::memcpy(input->channelData(0), signal.data(), signal.size() * sizeof(float));
    input->setFrameLength(std::uint32_t(signal.size()));
    if (!converter->convertToBuffer(*output, *input)) return {};
    return std::vector<float>(output->channelData(0), output->channelData(0) + output->frameLength());
}

// Reads 4096 frames at a time and keeps channel 0 alone. A failed read ends the loop just as an
// empty one does, and what was read until then is returned.
std::vector<float> decoded(const fs::path& file) {
    auto audio = ZOLTAudio::AudioFile::forReading(file);
    if (!audio) return {};
    auto buffer = ZOLTAudio::AudioPCMBuffer::create((*audio)->processingFormat(), 4096);
    std::vector<float> all;
    while (buffer && (*audio)->readIntoBuffer(*buffer, 4096) && buffer->frameLength() > 0)
        all.insert(all.end(), buffer->channelData(0), buffer->channelData(0) + buffer->frameLength());
    return all;
}

std::vector<float> isolated(const std::vector<float>& signal) {
    MirethInstance* mireth = MirethCreate(std::int32_t(rate), 1, 1024);
    if (mireth == nullptr) return {};
    MirethSetStartFrequencyHz(mireth, 200);
    MirethSetEndFrequencyHz(mireth, 300);
    std::vector<float> out(signal.size());
    // Only whole blocks of 1024 are processed. Of 44100 frames 43 blocks cover 44032; the last 68
    // stay zero in every run and so never cause a difference.
    for (std::size_t done = 0; done + 1024 <= signal.size(); done += 1024) {
        const float* in = signal.data() + done;
        float* o = out.data() + done;
        MirethProcess(mireth, &in, 1024, &o, 1024);
    }
    MirethDestroy(mireth);
    return out;
}

}  // namespace

TEST(ConcurrentLibraries, EachGivesEightThreadsAtOnceTheSamplesItGivesOne) {
    const std::vector<float> signal = chordSignal();
    // The process id keeps test programs that run at the same time from writing to each other's
    // file.
    const fs::path mp3 = fs::temp_directory_path() / ("teskaudio-concurrent-" + std::to_string(::getpid()) + ".mp3");
    {
        const fs::path wav = fs::path(mp3).replace_extension(".wav");
        TestSupport::writeTone(wav, std::int64_t(rate) * seconds);
        const std::string command = "ffmpeg -loglevel error -y -i '" + wav.string() + "' -c:a libmp3lame -b:a 128k '" +
                                    mp3.string() + "'";
        // Encoding needs an ffmpeg command on the path; without one the test fails here, before
        // any case runs.
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::remove(wav);
    }
    struct Case {
        const char* name;
        std::function<std::vector<float>()> run;
        int rounds = 2;  // each thread's
    };
    // The lambdas hold the signal and the path by reference, which is sound because every worker
    // is joined before the two go out of scope.
    const std::vector<Case> cases = {
        {"finer stretcher at 0.75, +2 semitones", [&] { return stretched(signal, 206, 303); }},
        {"faster stretcher at 0.75, +2 semitones", [&] { return stretched(signal, 206, 300); }},
        {"FluidSynth sampler", [] { return sampled(std::size_t(rate)); }},
        // Its samples load and go with each synthesiser: the more of those, the more meet.
        {"FluidSynth samplers made and deleted", [] { return sampled(4096); }, 60},
        {"soxr converter to 22.05 kHz", [&] { return converted(signal); }},
        {"FFmpeg MP3 decoder", [&] { return decoded(mp3); }},
        {"isolation effect", [&] { return isolated(signal); }},
    };
    for (const Case& c : cases) {
        const std::vector<float> alone = c.run();
        ASSERT_FALSE(alone.empty()) << c.name;
        constexpr int threads = 8;
        // Each thread writes only its own element, and the sum is taken after the joins, so no
        // lock is needed.
        std::vector<int> wrong(threads, 0);
        std::vector<std::thread> workers;
        // The thread number is captured by value because the loop goes on changing it while the
        // workers run. The comparison inside is exact, with no tolerance for rounding.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int r = 0; r < c.rounds; ++r)
                    if (c.run() != alone) ++wrong[std::size_t(t)];
            });
        for (auto& w : workers) w.join();
        int total = 0;
        for (int w : wrong) total += w;
        // 16 runs are compared for a case with the default rounds, 480 for the one with 60.
        EXPECT_EQ(total, 0) << c.name << ": " << total << " of " << threads * c.rounds << " runs differ";
    }
    fs::remove(mp3);
}
