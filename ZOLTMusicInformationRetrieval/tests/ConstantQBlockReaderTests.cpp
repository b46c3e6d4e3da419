/*
 * Reads files as blocks of blockSize frames that start every skipLength frames, and adds the
 * channels of a block into one vector. The reader tests write known sines with writeWave, open the
 * file and compare each block with the samples in memory. The comparison can be exact because the
 * file stores 32-bit floats. The last test builds its buffers directly and needs no file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ConstantQAudioFiles.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/AudioFileBlockReader.h"

using namespace ZOLTMIR;
using namespace ConstantQTests;

namespace {

// Channel c is a sine of c + 1 times the base frequency, so swapped channels or a shifted start
// show up in the comparison.
Channels distinctChannels(std::uint32_t channels, std::int64_t frames) {
    Channels out(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i) out[c][i] = static_cast<float>(std::sin(0.01 * double(i) * (c + 1)));
    return out;
}

// A file that does not open marks the test as failed and gives a null pointer, which the caller
// passes on to the reader.
std::shared_ptr<ZOLTAudio::AudioFile> open(const std::filesystem::path& path) {
    auto file = ZOLTAudio::AudioFile::forReading(path);
    EXPECT_TRUE(file) << file.error().debugDescription();
    return file ? *file : nullptr;
}

}  // namespace

TEST(ConstantQBlockReader, DeliversOverlappingBlocksFromEveryHop) {
    TemporaryFolder folder;
    struct Case {
        std::int64_t frames, blockSize, skipLength;
    };
    // Overlapping, tiling, leaving gaps, and blocks longer than one read from the file.
    for (const Case& c : {Case{1000, 512, 128}, Case{1000, 300, 300}, Case{1000, 100, 250}, Case{70000, 40000, 7000},
                          Case{70000, 20000, 30000}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, blocks of " << c.blockSize << " every "
                                        << c.skipLength);
        const Channels samples = distinctChannels(2, c.frames);
        const auto path = folder / ("blocks-" + std::to_string(c.blockSize) + ".wav");
        writeWave(path, samples, 44100);
        AudioFileBlockReader reader(open(path), c.blockSize, c.skipLength);
        EXPECT_EQ(reader.sampleRate(), 44100);

        auto pass = reader.makeIterator();
        std::shared_ptr<ZOLTAudio::AudioPCMBuffer> first;
        std::int64_t k = 0;
        while (auto block = pass.next()) {
            if (!first) first = block;
            // The reader refills the same buffer at each step, so a block must be used before the
            // next call to next().
            EXPECT_EQ(block, first);  // one buffer for the whole pass
            const std::int64_t start = k * c.skipLength;
            // Blocks that run past the end are shortened, not padded: with 1000 frames and a skip
            // of 128, block 7 starts at 896 and has 104 frames.
            ASSERT_EQ(block->frameLength(), std::min(c.blockSize, c.frames - start)) << "block " << k;
            for (std::uint32_t ch = 0; ch < 2; ++ch) {
                const float* got = block->channelData(ch);
                ASSERT_TRUE(std::equal(got, got + block->frameLength(), samples[ch].begin() + start))
                    << "block " << k << ", channel " << ch;
            }
            ++k;
        }
        // One block per start inside the file, which is frames / skipLength rounded up: 1000 / 128
        // gives 8, and 1000 / 250 gives 4.
        EXPECT_EQ(k, (c.frames + c.skipLength - 1) / c.skipLength);
    }
}

TEST(ConstantQBlockReader, BlockSizesOfAShortFileAndIndependentPasses) {
    TemporaryFolder folder;
    writeWave(folder / "short.wav", distinctChannels(1, 1000), 22050);
    AudioFileBlockReader reader(open(folder / "short.wav"), 512, 128);
    auto lengths = [&] {
        std::vector<std::uint32_t> out;
        auto pass = reader.makeIterator();
        while (auto block = pass.next()) out.push_back(block->frameLength());
        return out;
    };
    // The first four blocks fit whole. The fifth starts at 512 and has 488 frames left, and each
    // later one has 128 fewer. A ninth would start at 1024, past the end.
    const std::vector<std::uint32_t> expected{512, 512, 512, 512, 488, 360, 232, 104};
    EXPECT_EQ(lengths(), expected);
    // A second pass starts again at the first frame.
    EXPECT_EQ(lengths(), expected);

    // Two passes at once keep their own positions and buffers.
    auto a = reader.makeIterator();
    auto b = reader.makeIterator();
    const auto samples = distinctChannels(1, 1000)[0];
    // Moves this pass on by one block, so a1 starts at frame 128 while the other pass is still at
    // frame 0.
    a.next();
    auto a1 = a.next();
    auto b0 = b.next();
    ASSERT_TRUE(a1 && b0);
    EXPECT_NE(a1, b0);
    EXPECT_EQ(a1->channelData(0)[0], samples[128]);
    EXPECT_EQ(b0->channelData(0)[0], samples[0]);
}

TEST(ConstantQBlockReader, EveryBlockBeforeAReadErrorIsDelivered) {
    TemporaryFolder folder;
    const Channels samples = distinctChannels(2, 200000);
    const auto path = folder / "cut.wav";
    writeWave(path, samples, 44100);
    AudioFileBlockReader reader(open(path), 1000, 1000);
    // Cut the file after 110,000 frames once it is open: the reads after them fail.
    const auto header = std::filesystem::file_size(path) - 200000 * 2 * sizeof(float);
    // Whatever is not sample data counts as header. Two channels of 4-byte floats make 8 bytes a
    // frame, so 880,000 bytes of samples remain.
    std::filesystem::resize_file(path, header + 110000 * 2 * sizeof(float));

    // The reader reports the error on standard output and then ends the pass as it would at the
    // end of the file, so the text has to be captured to be checked.
    testing::internal::CaptureStdout();
    auto pass = reader.makeIterator();
    std::int64_t k = 0;
    while (auto block = pass.next()) {
        ASSERT_EQ(block->frameLength(), 1000u);
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            const float* got = block->channelData(ch);
            ASSERT_TRUE(std::equal(got, got + 1000, samples[ch].begin() + k * 1000)) << "block " << k;
        }
        ++k;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // 110,000 readable frames in blocks of 1000 make 110.
    EXPECT_EQ(k, 110) << "every block before the cut" << printed;
    // The message must open the output, and the search from position 1 must find no second one.
    EXPECT_EQ(printed.find("Encountered an error while reading the file. "), 0u) << printed;
    EXPECT_EQ(printed.find("Encountered", 1), std::string::npos) << "one line: " << printed;
}

TEST(ConstantQBlockReader, MonoVectorAddsTheChannels) {
    const auto stereo = *ZOLTAudio::AudioFormat::standardFormat(44100, 2);
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(stereo, 64);
    std::fill_n(buffer->channelData(0), 64, 0.25f);
    std::fill_n(buffer->channelData(1), 64, 0.5f);
    // Only the first 40 of the 64 filled frames count. Each sum is 0.25 + 0.5 = 0.75, which is
    // exact in binary.
    buffer->setFrameLength(40);  // a short last block gives a short vector
    Vector<float> mono = monoVector(*buffer, stereo);
    EXPECT_EQ(mono, Vector<float>(40, 0.75f));
    // The buffer is left as it was.
    EXPECT_EQ(buffer->channelData(0)[0], 0.25f);

    const auto single = *ZOLTAudio::AudioFormat::standardFormat(44100, 1);
    auto one = ZOLTAudio::AudioPCMBuffer::create(single, 8);
    for (int i = 0; i < 8; ++i) one->channelData(0)[i] = float(i);
    one->setFrameLength(8);
    Vector<float> copy = monoVector(*one, single);
    // Changing the buffer afterwards must not reach the vector, so even a single channel has to be
    // copied rather than shared.
    one->channelData(0)[0] = 99;
    EXPECT_EQ(copy, (Vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(channelVectors(*buffer, stereo).size(), 2u);
}
