// What the effects cost in the device callback, as the share of one core that
// one second of real-time audio takes ("core_percent"; goal for the isolator on
// stereo 44.1 kHz: at most 5 %). Blocks of 512 frames, as a device delivers them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "MirethCore/Freezer.h"
#include "MirethCore/Mireth.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// A busy stereo mix: three detuned tones at different pans and some noise.
std::vector<std::vector<float>> mix() {
    std::vector<std::vector<float>> channels(2, std::vector<float>(kRate));
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (int i = 0; i < kRate; ++i) {
        const double t = double(i) / kRate;
        const double a = std::sin(2 * std::numbers::pi * 220.5 * t), b = std::sin(2 * std::numbers::pi * 331.0 * t),
                     c = std::sin(2 * std::numbers::pi * 1203.0 * t);
        channels[0][std::size_t(i)] = float(0.3 * a + 0.2 * b + 0.05 * c) + noise(random);
        channels[1][std::size_t(i)] = float(0.05 * a + 0.2 * b + 0.3 * c) + noise(random);
    }
    return channels;
}

void reportShare(benchmark::State& state) {
    // One second of audio per iteration; time per audio second, in percent.
    state.counters["core_percent"] =
        benchmark::Counter(double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Isolator(benchmark::State& state) {
    const int channels = int(state.range(0));
    const bool bypass = state.range(1) != 0;
    MirethInstance* instance = MirethCreate(kRate, channels, 8192);
    MirethSetBypass(instance, bypass);
    MirethSetPan(instance, -0.4f);
    MirethSetStartFrequencyHz(instance, 100.0f);
    MirethSetEndFrequencyHz(instance, 8000.0f);
    const auto input = mix();
    std::vector<std::vector<float>> work = input;
    for (auto _ : state) {
        for (int at = 0; at + kBlock <= kRate; at += kBlock) {
            float* pointers[2] = {work[0].data() + at, work[1].data() + at};
            MirethProcess(instance, pointers, kBlock, pointers, kBlock);
        }
        benchmark::DoNotOptimize(work[0].data());
        benchmark::ClobberMemory();
    }
    reportShare(state);
    MirethDestroy(instance);
}
BENCHMARK(Isolator)->ArgNames({"channels", "bypass"})->Args({2, 0})->Args({2, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);

void Freezer(benchmark::State& state) {
    ZOLTEffect::Freezer freezer(kRate, 2, 4096);
    freezer.setPitchShift(float(state.range(0)));
    const auto input = mix();
    const float* window[2] = {input[0].data(), input[1].data()};
    std::vector<std::vector<float>> out(2, std::vector<float>(kBlock));
    float* pointers[2] = {out[0].data(), out[1].data()};
    for (auto _ : state) {
        for (int at = 0; at + kBlock <= kRate; at += kBlock) {
            freezer.setFrozenWindow(window, 4096);
            freezer.process(nullptr, 0, pointers, kBlock);
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    reportShare(state);
}
BENCHMARK(Freezer)->ArgName("semitones")->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace
