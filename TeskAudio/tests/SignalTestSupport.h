#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/FFTPlanner.h"

namespace TeskAudioTests {

// Amplitude `amplitude` sine of `frequency` Hz, `frames` long.
inline std::vector<float> sine(double frequency, double sampleRate, std::size_t frames, float amplitude = 0.5f) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = amplitude * float(std::sin(2.0 * M_PI * frequency * double(i) / sampleRate));
    return out;
}

// The frequency of the strongest component, from a Hann-windowed FFT with the
// peak placed between bins by a parabola through the log magnitudes.
inline double dominantFrequency(const std::vector<float>& samples, double sampleRate) {
    const std::size_t n = samples.size();
    std::vector<float> windowed(n);
    for (std::size_t i = 0; i < n; ++i) windowed[i] = samples[i] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n)));
    std::vector<std::complex<float>> spectrum(n / 2 + 1);
    {
        // FFTW's planner is the process's: every user plans under the one lock.
        std::lock_guard lock(Platform::fftPlannerMutex());
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), windowed.data(), reinterpret_cast<fftwf_complex*>(spectrum.data()), FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
    }
    std::size_t peak = 1;
    for (std::size_t k = 1; k + 1 < spectrum.size(); ++k) {
        if (std::abs(spectrum[k]) > std::abs(spectrum[peak])) peak = k;
    }
    const double a = std::log(std::abs(spectrum[peak - 1]) + 1e-12);
    const double b = std::log(std::abs(spectrum[peak]) + 1e-12);
    const double c = std::log(std::abs(spectrum[peak + 1]) + 1e-12);
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (double(peak) + shift) * sampleRate / double(n);
}

// Index of the first sample whose magnitude reaches `threshold`, or -1.
inline std::int64_t firstAbove(const std::vector<float>& samples, float threshold, std::size_t from = 0) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) >= threshold) return std::int64_t(i);
    }
    return -1;
}

// Index of the last sample whose magnitude reaches `threshold`, or -1.
inline std::int64_t lastAbove(const std::vector<float>& samples, float threshold) {
    for (std::size_t i = samples.size(); i-- > 0;) {
        if (std::fabs(samples[i]) >= threshold) return std::int64_t(i);
    }
    return -1;
}

inline double rms(const float* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

}  // namespace TeskAudioTests
