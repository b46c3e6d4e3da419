#pragma once

// Sources and files that the analysis tests read from.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "ConstantQAudioFiles.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"

namespace AnalysisTests {

using ConstantQTests::Channels;
using ConstantQTests::TemporaryFolder;
using ConstantQTests::writeWave;

// Audio made by a formula, that records every fill it is asked for and can be told
// to fail one.
class SyntheticAudioSource : public ZOLTMIR::AudioBufferDataSource {
public:
    using Formula = std::function<float(std::int64_t frame, std::uint32_t channel)>;

    // By default frame f of channel c holds f x 10 + c (exact in a float up to 1.6 M frames).
    SyntheticAudioSource(std::int64_t frames, std::uint32_t channels, double sampleRate, Formula formula = {})
        : _format(*ZOLTAudio::AudioFormat::standardFormat(sampleRate, channels)),
          _frames(frames),
          _formula(formula ? std::move(formula)
                           : Formula([](std::int64_t f, std::uint32_t c) { return float(f * 10 + c); })) {}

    const ZOLTAudio::AudioFormat& audioFormat() const override { return _format; }
    std::int64_t frameCount() const override { return _frames; }

    Platform::Status fill(ZOLTAudio::AudioPCMBuffer& buffer, ZOLTMIR::FrameRange range) override {
        fills.push_back(range);
        buffer.setFrameLength(0);
        if (failAtFill && *failAtFill + 1 == fills.size()) {
            return Platform::Error("Test", 7, "the source was told to fail");
        }
        const std::int64_t end = std::min(range.upper, _frames);
        const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(end - range.lower, buffer.frameCapacity()));
        for (std::uint32_t c = 0; c < _format.channelCount(); ++c) {
            for (std::int64_t i = 0; i < n; ++i) buffer.channelData(c)[i] = _formula(range.lower + i, c);
        }
        buffer.setFrameLength(static_cast<std::uint32_t>(n));
        return {};
    }

    std::vector<ZOLTMIR::FrameRange> fills;
    std::optional<std::size_t> failAtFill;  // 0: the first fill fails

private:
    ZOLTAudio::AudioFormat _format;
    std::int64_t _frames;
    Formula _formula;
};

// Samples in memory, served at most `piece` at a time, as a reader with a small
// conversion block would.
class MemoryInput : public ZOLTMIR::BoundedAudioInput {
public:
    MemoryInput(std::vector<float> samples, double rate, std::int64_t piece = INT64_MAX)
        : _samples(std::move(samples)), _rate(rate), _piece(piece) {}
    std::int64_t channelCount() const override { return 1; }
    double sampleRate() const override { return _rate; }
    std::int64_t frameCount() const override { return std::int64_t(_samples.size()); }
    std::int64_t readChannel(std::int64_t, ZOLTMIR::FrameRange range, ZOLTMIR::Vector<float>& into) override {
        ++reads;
        const std::int64_t end = std::min(range.upper, frameCount());
        const std::int64_t n = std::clamp<std::int64_t>(end - range.lower, 0, _piece);
        into.withUnsafeMutableBufferPointer([&](std::span<float> v) {
            std::copy_n(_samples.begin() + range.lower, n, v.begin());
        });
        return n;
    }
    int reads = 0;

private:
    std::vector<float> _samples;
    double _rate;
    std::int64_t _piece;
};

inline std::vector<float> sine(std::int64_t count, double frequency, double sampleRate, double amplitude = 0.5,
                               double phase = 0.0) {
    std::vector<float> x(static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n) {
        x[std::size_t(n)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / sampleRate + phase));
    }
    return x;
}

// The signal of the numpy fixture: two sines and an integer pattern, in double
// precision, rounded to float.
inline std::vector<float> fixtureSignal(std::int64_t count, double rate) {
    std::vector<float> x(static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n) {
        const double t = double(n);
        const double noise = double((n * 7919) % 1000) / 500.0 - 1.0;
        x[std::size_t(n)] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t / rate) +
                                               0.3 * std::sin(2 * std::numbers::pi * 1234.5 * t / rate + 0.3) +
                                               0.1 * noise);
    }
    return x;
}

}  // namespace AnalysisTests
