#include <gtest/gtest.h>

#include <fstream>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioFile.h"

// An MP3 whose encoder tag states its length is read at once, while its packets
// are indexed in the background: the reads right after opening, anywhere in the
// file, give what a decode of the whole file gives.

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

class ProgressiveIndex : public ::testing::Test {
protected:
    TemporaryFolder folder;

    // Seconds of a two-channel tone that beeps, encoded by the ffmpeg tool.
    fs::path encode(const std::string& name, int seconds, const std::string& options = "") {
        const fs::path path = folder / name;
        EXPECT_TRUE(runCommand("ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:beep_factor=3:duration=" +
                               std::to_string(seconds) + "' -ac 2 -c:a libmp3lame " + options + " '" + path.string() +
                               "'"));
        return path;
    }

    static std::shared_ptr<AudioFile> open(const fs::path& path) {
        auto opened = AudioFile::forReading(path);
        EXPECT_TRUE(opened) << opened.error().debugDescription();
        return opened ? *opened : nullptr;
    }

    // Reads `frames` from `at` of channel 1, or the error.
    static Platform::Result<std::vector<float>> readAt(AudioFile& file, std::int64_t at, std::uint32_t frames) {
        auto block = AudioPCMBuffer::create(file.processingFormat(), frames);
        file.setFramePosition(at);
        auto status = file.readIntoBuffer(*block);
        if (!status) return status.error();
        return std::vector<float>(block->channelData(1), block->channelData(1) + block->frameLength());
    }
};

TEST_F(ProgressiveIndex, ReadsRightAfterOpeningAreSampleExactToTheLastSample) {
    for (const char* options : {"-b:a 192k", "-q:a 4", "-ar 22050 -b:a 64k"}) {
        SCOPED_TRACE(options);
        const fs::path path = encode("song.mp3", 600, options);
        // Each reader of a file written just now indexes it for itself: the
        // reads below come while their passes run.
        struct Read {
            std::int64_t at;  // from the end when negative
            std::uint32_t frames;
        };
        const std::vector<std::vector<Read>> readers = {
            {{-1, 1}, {0, 4096}},           // the last sample first
            {{0, 4096}, {-2000, 2000}},     // playing from the start, then a seek to the end
            {{1 << 22, 3000}, {-1, 1}},     // the middle
        };
        std::vector<std::pair<Read, std::vector<float>>> early;
        std::int64_t length = 0;
        for (const auto& reads : readers) {
            auto reader = open(path);
            ASSERT_TRUE(reader);
            length = reader->length();
            for (auto r : reads) {
                if (r.at < 0) r.at += length;
                auto samples = readAt(*reader, r.at, r.frames);
                ASSERT_TRUE(samples) << samples.error().debugDescription() << " at " << r.at;
                ASSERT_EQ(samples->size(), r.frames) << "at " << r.at;
                early.emplace_back(r, *samples);
            }
        }

        auto file = open(path);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->length(), length);
        const Channels whole = readToEnd(*file);
        ASSERT_EQ(std::int64_t(whole[1].size()), length) << "the stated length is the length the packets hold";
        EXPECT_EQ(length, std::int64_t(600 * file->processingFormat().sampleRate()))
            << "the encoder's delay and padding are trimmed";
        for (const auto& [r, samples] : early)
            for (std::uint32_t k = 0; k < r.frames; ++k)
                ASSERT_EQ(samples[k], whole[1][std::size_t(r.at + k)]) << "frame " << r.at + k;
        file.reset();
        fs::remove(path);
    }
}

TEST_F(ProgressiveIndex, ATagThatStatesMoreThanTheFileHoldsGivesWayToThePackets) {
    const fs::path honest = encode("honest.mp3", 20);
    const fs::path lying = folder / "lying.mp3";
    fs::copy_file(honest, lying);
    // The frame count of the Info tag (after the ID3 tag, the first frame's header
    // and side information, the tag's name and flags), 100 frames more.
    std::fstream bytes(lying, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(4096, '\0');
    bytes.read(head.data(), std::streamsize(head.size()));
    const std::size_t tag = head.find("Info");
    ASSERT_NE(tag, std::string::npos);
    auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(head[i])); };
    const std::uint32_t frames = byte(tag + 8) << 24 | byte(tag + 9) << 16 | byte(tag + 10) << 8 | byte(tag + 11);
    const std::uint32_t more = frames + 100;
    const char patched[4] = {char(more >> 24), char(more >> 16), char(more >> 8), char(more)};
    bytes.clear();
    bytes.seekp(std::streamoff(tag + 8));
    bytes.write(patched, 4);
    bytes.close();

    auto truth = open(honest);
    auto file = open(lying);
    ASSERT_TRUE(truth && file);
    EXPECT_EQ(file->length(), truth->length() + 100 * 1152) << "the length the tag states, until the packets are read";
    const Channels whole = readToEnd(*truth);
    auto inside = readAt(*file, truth->length() - 500, 500);
    ASSERT_TRUE(inside) << inside.error().debugDescription();
    for (std::size_t k = 0; k < 500; ++k) ASSERT_EQ((*inside)[k], whole[1][std::size_t(truth->length() - 500) + k]);
    auto beyond = readAt(*file, truth->length() + 100 * 1152 - 10, 10);
    ASSERT_TRUE(beyond) << beyond.error().debugDescription();
    EXPECT_TRUE(beyond->empty()) << "frames the file does not hold are not read as silence";
    // Once indexed, the length is what its packets hold (without the tag's
    // padding, which the demuxer now trims nowhere).
    EXPECT_LT(file->length(), truth->length() + 100 * 1152);
    file->setFramePosition(0);
    const Channels read = readToEnd(*file);
    EXPECT_EQ(std::int64_t(read[1].size()), file->length());
    ASSERT_GE(read[1].size(), whole[1].size());
    EXPECT_TRUE(std::equal(whole[1].begin(), whole[1].end(), read[1].begin()));
}

}  // namespace
