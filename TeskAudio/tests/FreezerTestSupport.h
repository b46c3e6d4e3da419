/*
 * Gives the tests songs on disk and simple measures of sound. Channels of samples, filled for
 * instance by addTone(), go into a SongFile, which writes them once and opens them for playback as
 * often as asked; energy() and centroid() then judge a rendered channel by its strength and by
 * where its power lies in frequency. A SongFile has to be made while a test is running, since it
 * takes the test's name for its folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "MirethCore/internal/RealFFT.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

namespace TeskAudioTests {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>;

// A song written as a 32-bit float WAV file in a folder of its own, removed afterwards.
class SongFile {
public:
    SongFile(const Channels& samples, double sampleRate) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, test name and counter together keep apart the folders of parallel test
        // programs and of several songs in one test. A parameterised test has a slash in its name
        // and so gets a nested folder, which create_directories allows.
        folder_ = fs::temp_directory_path() /
                  ("teskaudio-" + std::to_string(::getpid()) + "-" + info->name() + "-" + std::to_string(counter()++));
        fs::create_directories(folder_);
        path_ = folder_ / "song.wav";
        ZOLTAudio::AudioFileSettings settings;
        settings.sampleRate = sampleRate;
        settings.channelCount = std::uint32_t(samples.size());
        settings.bitDepth = 32;
        settings.floatingPoint = true;
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(path_, settings);
        EXPECT_TRUE(writer) << writer.error().debugDescription();
        // The first channel sets the length for all: there must be at least one channel, and none
        // may be longer than the first.
        auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), std::uint32_t(samples[0].size()));
        for (std::size_t c = 0; c < samples.size(); ++c) {
            std::copy(samples[c].begin(), samples[c].end(), block->channelData(std::uint32_t(c)));
        }
        block->setFrameLength(std::uint32_t(samples[0].size()));
        EXPECT_TRUE((*writer)->writeFromBuffer(*block));
        // Closed here so that the WAV file is complete before open() reads it.
        EXPECT_TRUE((*writer)->close());
    }
    ~SongFile() { fs::remove_all(folder_); }

    const fs::path& path() const { return path_; }

    std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> open() const {
        auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(path_);
        EXPECT_TRUE(file) << file.error().debugDescription();
        return *file;
    }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    fs::path folder_;
    fs::path path_;
};

// A sine of `hertz` from frame `from` to frame `to` (exclusive) added into `channel`.
inline void addTone(std::vector<float>& channel, double hertz, double sampleRate, std::size_t from, std::size_t to,
                    double amplitude = 0.5) {
    // The phase comes from the absolute frame, so a tone added in two adjoining ranges continues
    // without a break. An end past the channel is cut to its length.
    for (std::size_t i = from; i < std::min(to, channel.size()); ++i) {
        channel[i] += float(amplitude * std::sin(2.0 * std::numbers::pi * hertz * double(i) / sampleRate));
    }
}

inline double energy(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return sum;
}

// Power-weighted mean frequency of x between low and high hertz (2^16-point transform).
inline double centroid(const std::vector<float>& x, double sampleRate, double low, double high) {
    constexpr int size = 1 << 16;
    Mireth::internal::RealFFT fft(size);
    Mireth::internal::AlignedArray<float> time(size);
    Mireth::internal::AlignedArray<std::complex<float>> spectrum(size / 2 + 1);
    // Only the first 65536 samples count; anything after them is left out.
    std::copy(x.begin(), x.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(x.size()), size), time.data());
    fft.forward(time.data(), spectrum.data());
    double weighted = 0.0, total = 0.0;
    // Bin k stands for k * sampleRate / 65536 hertz, about 0.67 apart at 44100, so 440 Hz falls
    // between bins 653 and 654. The upper limit must not exceed half the sample rate, where the
    // spectrum ends.
    for (int k = int(low * size / sampleRate); k <= int(high * size / sampleRate); ++k) {
        const double power = std::norm(spectrum[k]);
        weighted += power * k * sampleRate / size;
        total += power;
    }
    // Without any power in the band the mean is undefined, and 0 is returned.
    return total > 0 ? weighted / total : 0.0;
}

}  // namespace TeskAudioTests
