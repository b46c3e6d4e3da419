/*
 * Gives audio tests their scratch folder, known samples and round trips through audio files.
 * Samples travel as one vector of floats per channel: a test can make a tone, write it to a path
 * inside its folder, read the file back and compare the two sets. Failures on the way are reported
 * through GoogleTest, so the file helpers belong inside a running test. Two shell helpers let a
 * test run outside commands and look at their output or success.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

namespace ZOLTAudioTests {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>;

// A fresh folder per test, removed afterwards.
class TemporaryFolder {
public:
    // Needs a running test, since the folder is named after it. Two instances alive in one test
    // would share a path, and the second would empty the first.
    TemporaryFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterized tests have slashes in their names, as in "Rates/Suite" and "Name/0"; left
        // in, they would make nested folders and the destructor would remove just the innermost.
        for (auto& ch : name) {
            if (ch == '/') ch = '_';
        }
        path_ = fs::temp_directory_path() / ("zoltaudio-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TemporaryFolder() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Channel c is a sine of 440 × (c + 1) Hz at amplitude 0.5.
inline Channels tone(double sampleRate, std::uint32_t channels, std::int64_t frames) {
    Channels out(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::int64_t i = 0; i < frames; ++i) {
            out[c][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * (c + 1) * double(i) / sampleRate));
        }
    }
    return out;
}

// Expects at least one channel, and every channel as long as the first, whose size sets both
// capacity and frame length.
inline std::shared_ptr<ZOLTAudio::AudioPCMBuffer> bufferWith(const Channels& samples, double sampleRate) {
    const auto format = *ZOLTAudio::AudioFormat::standardFormat(sampleRate, std::uint32_t(samples.size()));
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(format, std::uint32_t(samples[0].size()));
    for (std::size_t c = 0; c < samples.size(); ++c) {
        std::copy(samples[c].begin(), samples[c].end(), buffer->channelData(std::uint32_t(c)));
    }
    buffer->setFrameLength(std::uint32_t(samples[0].size()));
    return buffer;
}

// Writes the samples in blocks of 1000 frames, as a caller streaming audio would.
inline void writeFile(const fs::path& path, const Channels& samples, ZOLTAudio::AudioFileSettings settings) {
    settings.channelCount = std::uint32_t(samples.size());
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
    // A fatal assertion returns from this helper alone; the calling test carries on unless it
    // checks for the failure itself.
    ASSERT_TRUE(writer) << writer.error().debugDescription();
    const auto format = (*writer)->processingFormat();
    auto block = ZOLTAudio::AudioPCMBuffer::create(format, 1000);
    const std::size_t total = samples[0].size();
    for (std::size_t start = 0; start < total; start += 1000) {
        // The last block may be short: 2500 frames go out as 1000, 1000 and 500.
        const std::size_t n = std::min<std::size_t>(1000, total - start);
        for (std::size_t c = 0; c < samples.size(); ++c) {
            std::copy_n(samples[c].begin() + start, n, block->channelData(std::uint32_t(c)));
        }
        block->setFrameLength(std::uint32_t(n));
        auto written = (*writer)->writeFromBuffer(*block);
        ASSERT_TRUE(written) << written.error().debugDescription();
    }
    auto closed = (*writer)->close();
    ASSERT_TRUE(closed) << closed.error().debugDescription();
    EXPECT_EQ((*writer)->length(), std::int64_t(total));
}

// Reads from the current position to the end in blocks of `blockFrames`.
inline Channels readToEnd(ZOLTAudio::AudioFile& file, std::uint32_t blockFrames = 4096) {
    const auto format = file.processingFormat();
    Channels out(format.channelCount());
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(format, blockFrames);
    for (;;) {
        auto status = file.readIntoBuffer(*buffer);
        EXPECT_TRUE(status) << status.error().debugDescription();
        // A successful read of zero frames marks the end. A failed read also stops the loop, and
        // the frames gathered so far are returned.
        if (!status || buffer->frameLength() == 0) break;
        for (std::uint32_t c = 0; c < format.channelCount(); ++c) {
            out[c].insert(out[c].end(), buffer->channelData(c), buffer->channelData(c) + buffer->frameLength());
        }
    }
    return out;
}

// The standard output of a shell command.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    // A null pipe gives the same empty string as a command that prints nothing.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

inline bool runCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace ZOLTAudioTests
