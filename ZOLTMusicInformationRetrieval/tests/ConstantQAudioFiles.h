/*
 * Gives each test a scratch folder and writes in-memory channels to a file in it. The folder is
 * deleted with its TemporaryFolder object, so paths made from it are good only while that object
 * lives. writeWave passes the samples through one buffer of 4096 frames, block by block, and then
 * closes the writer.
 */
#pragma once

// Audio files written by the constant-Q tests: 32-bit float WAV, so that the samples
// read back exactly as written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

namespace ConstantQTests {

using Channels = std::vector<std::vector<float>>;

// A folder of its own for each test, removed afterwards.
class TemporaryFolder {
public:
    // Must be built inside a running test, since the name comes from the current test's info.
    // Anything left under the same name is cleared first.
    TemporaryFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("constantq-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Needs at least one channel, and none shorter than the first, whose length sets the frame count.
// A failed assertion returns from this function only; the calling test goes on.
inline void writeWave(const std::filesystem::path& path, const Channels& samples, double sampleRate) {
    ZOLTAudio::AudioFileSettings settings;
    settings.fileType = ZOLTAudio::AudioFileType::wav;
    settings.sampleRate = sampleRate;
    settings.channelCount = static_cast<std::uint32_t>(samples.size());
    settings.bitDepth = 32;
    settings.floatingPoint = true;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
    ASSERT_TRUE(writer) << writer.error().debugDescription();
    auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), 4096);
    const std::size_t total = samples[0].size();
    for (std::size_t start = 0; start < total; start += 4096) {
        // 10,000 frames go out as 4096, 4096 and 1808.
        const std::size_t n = std::min<std::size_t>(4096, total - start);
        for (std::size_t c = 0; c < samples.size(); ++c) {
            std::copy_n(samples[c].begin() + static_cast<std::ptrdiff_t>(start), n,
                        block->channelData(static_cast<std::uint32_t>(c)));
        }
        block->setFrameLength(static_cast<std::uint32_t>(n));
        auto written = (*writer)->writeFromBuffer(*block);
        ASSERT_TRUE(written) << written.error().debugDescription();
    }
    auto closed = (*writer)->close();
    ASSERT_TRUE(closed) << closed.error().debugDescription();
}

}  // namespace ConstantQTests
