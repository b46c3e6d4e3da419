#pragma once

// Generated test signals and the measures the effect tests use.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "MirethCore/SpectralProcessor.h"
#include "MirethCore/internal/RealFFT.h"

namespace MirethTests {

using Signal = std::vector<float>;

struct Stereo {
    Signal left;
    Signal right;
};

inline Signal sine(double hertz, double sampleRate, std::size_t frames, double amplitude = 0.5, double phase = 0.0) {
    Signal out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hertz * double(i) / sampleRate + phase));
    }
    return out;
}

// Constant-power panning: -1 hard left, 0 centre (both at 1/sqrt 2), +1 hard right.
inline Stereo panned(const Signal& mono, double pan) {
    const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
    Stereo out{Signal(mono.size()), Signal(mono.size())};
    for (std::size_t i = 0; i < mono.size(); ++i) {
        out.left[i] = float(mono[i] * std::cos(angle));
        out.right[i] = float(mono[i] * std::sin(angle));
    }
    return out;
}

inline Stereo operator+(const Stereo& a, const Stereo& b) {
    Stereo out = a;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        out.left[i] += b.left[i];
        out.right[i] += b.right[i];
    }
    return out;
}

// A melody of harmonic notes: one note per `noteSeconds`, the pitches taken in
// turn from `midiNotes`, each with `harmonics` partials falling by 1/h, an
// exponential decay of `decay` per second, a vibrato of +- `vibrato` (a share of
// the frequency, at 5.5 Hz) and a little noise in the attack.
struct Melody {
    std::vector<int> midiNotes;
    double noteSeconds = 0.3;
    int harmonics = 8;
    double decay = 3.0;
    double vibrato = 0.0;
};

inline Signal melody(const Melody& m, double sampleRate, std::size_t frames, unsigned seed) {
    Signal out(frames, 0.0f);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const auto noteFrames = std::size_t(m.noteSeconds * sampleRate);
    constexpr double vibratoHertz = 5.5;
    for (std::size_t start = 0, n = 0; start < frames; start += noteFrames, ++n) {
        const double hertz = 440.0 * std::exp2((m.midiNotes[n % m.midiNotes.size()] - 69) / 12.0);
        for (std::size_t i = start; i < std::min(frames, start + noteFrames); ++i) {
            const double t = double(i - start) / sampleRate;
            const double phase =
                2.0 * std::numbers::pi * hertz *
                (t + m.vibrato / (2.0 * std::numbers::pi * vibratoHertz) * (1.0 - std::cos(2.0 * std::numbers::pi * vibratoHertz * t)));
            double value = 0.0;
            for (int h = 1; h <= m.harmonics; ++h) {
                if (hertz * h > sampleRate / 2.5) break;
                value += std::sin(h * phase) / h;
            }
            const double envelope = std::exp(-t * m.decay) * std::min(1.0, t / 0.005);
            out[i] = float(0.25 * envelope * value + (t < 0.01 ? 0.01 * noise(random) : 0.0));
        }
    }
    return out;
}

inline double energy(const Signal& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) sum += double(x[i]) * x[i];
    return sum;
}

inline double rms(const Signal& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    const std::size_t end = std::min(to, x.size());
    return end > from ? std::sqrt(energy(x, from, end) / double(end - from)) : 0.0;
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Signal-to-distortion ratio of `estimate` against `reference` over [from, to), in dB.
inline double sdr(const Stereo& estimate, const Stereo& reference, std::size_t from, std::size_t to) {
    double signal = 0.0, error = 0.0;
    for (const auto& [e, r] : {std::pair{&estimate.left, &reference.left}, std::pair{&estimate.right, &reference.right}}) {
        for (std::size_t i = from; i < to; ++i) {
            signal += double((*r)[i]) * (*r)[i];
            const double d = double((*e)[i]) - (*r)[i];
            error += d * d;
        }
    }
    return 10.0 * std::log10(signal / std::max(error, 1e-30));
}

// Runs the effect over the whole input in blocks of `block` frames (then
// `extra` frames of silence), one or two channels.
inline std::vector<Signal> run(ZOLTEffect::SpectralProcessor& effect, std::vector<Signal> channels, int block,
                               std::size_t extra = 0) {
    for (auto& c : channels) c.resize(c.size() + extra, 0.0f);
    const std::size_t frames = channels[0].size();
    for (std::size_t at = 0; at < frames; at += std::size_t(block)) {
        const auto count = std::int32_t(std::min<std::size_t>(std::size_t(block), frames - at));
        float* pointers[2] = {channels[0].data() + at, channels.size() > 1 ? channels[1].data() + at : nullptr};
        effect.process(pointers, count, pointers, count);
    }
    return channels;
}

// Drops the first `latency` frames: the output lined up with the input.
inline Stereo aligned(const std::vector<Signal>& output, std::size_t latency, std::size_t frames) {
    Stereo out;
    out.left.assign(output[0].begin() + std::ptrdiff_t(latency), output[0].begin() + std::ptrdiff_t(latency + frames));
    const auto& right = output.size() > 1 ? output[1] : output[0];
    out.right.assign(right.begin() + std::ptrdiff_t(latency), right.begin() + std::ptrdiff_t(latency + frames));
    return out;
}

// The strongest frequency of x between low and high hertz, from a Hann-windowed
// transform of 2^16 points with a parabolic fit around the peak.
inline double peakFrequency(const Signal& x, double sampleRate, double low, double high) {
    constexpr int size = 1 << 16;
    Mireth::internal::RealFFT fft(size);
    Mireth::internal::AlignedArray<float> time(size);
    Mireth::internal::AlignedArray<std::complex<float>> spectrum(size / 2 + 1);
    const std::size_t n = std::min<std::size_t>(x.size(), size);
    for (std::size_t i = 0; i < n; ++i) {
        time[i] = x[i] * float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    }
    fft.forward(time.data(), spectrum.data());
    const int first = int(low * size / sampleRate);
    const int last = std::min(int(high * size / sampleRate), size / 2 - 1);
    int best = first;
    for (int k = first; k <= last; ++k) {
        if (std::abs(spectrum[k]) > std::abs(spectrum[best])) best = k;
    }
    const double a = std::log(std::abs(spectrum[best - 1]) + 1e-20);
    const double b = std::log(std::abs(spectrum[best]) + 1e-20);
    const double c = std::log(std::abs(spectrum[best + 1]) + 1e-20);
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    return (best + offset) * sampleRate / size;
}

}  // namespace MirethTests
