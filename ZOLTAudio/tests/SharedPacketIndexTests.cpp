/*
 * Encodes short tones in each listed encoding and checks when readers of one path share a packet
 * index and when they build their own. The evidence is the counter
 * AudioFile::packetIndexesBuilt(), read before and after the openings under test and compared as a
 * difference, since builds by earlier tests have already raised it. A file's age matters: the
 * sharing tests call backdate() after encoding and before opening, as a file written moments ago
 * gets an index per reader. Lengths and decoded samples are compared too, so a shared index must
 * also be a correct one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioFile.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

struct EncodedCase {
    const char* name;
    const char* extension;
    // Goes unquoted into a shell command after -c:a, so it may carry further encoder options
    // behind the codec's name.
    const char* ffmpegCodec;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EncodedCase; a failure then names the encoding.
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

const EncodedCase encodedCases[] = {
    {"mp3", "mp3", "libmp3lame"},
    {"mp3WithoutLameTag", "mp3", "libmp3lame -write_xing 0"},
    // Without noise substitution, whose generator runs through the whole file.
    {"aac", "m4a", "aac -aac_pns 0"},
};

// A file written an hour ago: settled, so its readers may share an index.
void backdate(const fs::path& path, std::chrono::seconds by = std::chrono::hours(1)) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

class SharedPacketIndex : public ::testing::TestWithParam<EncodedCase> {
protected:
    TemporaryFolder folder;

    // Seconds of a two-channel tone, encoded by the ffmpeg tool.
    fs::path encode(const std::string& name, double seconds) {
        const fs::path wav = folder / (name + ".wav");
        // Three seconds give 44100 * 3 + 17 = 132317 frames, a whole number of neither 1152-frame
        // MP3 packets nor 1024-frame AAC packets.
        writeFile(wav, tone(44100, 2, std::int64_t(44100 * seconds) + 17), AudioFileSettings{});
        const fs::path path = folder / (name + "." + GetParam().extension);
        EXPECT_TRUE(runCommand("ffmpeg -v error -y -i '" + wav.string() + "' -c:a " + GetParam().ffmpegCodec + " '" +
                               path.string() + "'"));
        fs::remove(wav);
        return path;
    }

    static std::shared_ptr<AudioFile> open(const fs::path& path) {
        auto opened = AudioFile::forReading(path);
        // The error is read only when the expectation fails. The caller then gets null and has to
        // check it before use.
        EXPECT_TRUE(opened) << opened.error().debugDescription();
        return opened ? *opened : nullptr;
    }
};

TEST_P(SharedPacketIndex, TwoReadersOfOneFileIndexItOnceAndBothSeekSampleExactly) {
    const fs::path path = encode("song", 3.0);
    backdate(path);
    const std::uint64_t before = AudioFile::packetIndexesBuilt();
    auto first = open(path);
    ASSERT_TRUE(first);
    auto second = open(path);
    ASSERT_TRUE(second);
    EXPECT_EQ(AudioFile::packetIndexesBuilt() - before, 1u) << "the second reader indexed the file again";
    ASSERT_EQ(second->length(), first->length());

    // The whole file decoded from its start, then blocks at seek points in no
    // order from the reader that did not index it, and again from the one that did.
    const Channels whole = readToEnd(*first);
    ASSERT_EQ(std::int64_t(whole[0].size()), first->length());
    const std::int64_t length = first->length();
    // The last frame, the first, and positions around the packet sizes 1152 and 1024 come first;
    // the fixed seed below adds the same 30 positions on every run.
    std::vector<std::int64_t> positions = {length - 1, 0, length / 2, 1, length - 1000, 1152, 1151, 1024, 2047};
    std::mt19937 random(11);
    for (int i = 0; i < 30; ++i) positions.push_back(std::int64_t(random() % std::uint64_t(length)));
    for (AudioFile* reader : {second.get(), first.get()}) {
        auto block = AudioPCMBuffer::create(reader->processingFormat(), 1500);
        for (std::int64_t position : positions) {
            reader->setFramePosition(position);
            auto status = reader->readIntoBuffer(*block);
            ASSERT_TRUE(status) << status.error().debugDescription();
            // Near the end a block comes back short: from length - 1000 it holds 1000 frames, from
            // length - 1 just one.
            const std::int64_t expected = std::min<std::int64_t>(1500, length - position);
            ASSERT_EQ(std::int64_t(block->frameLength()), expected) << "at " << position;
            for (std::uint32_t c = 0; c < 2; ++c) {
                for (std::int64_t k = 0; k < expected; ++k) {
                    ASSERT_EQ(block->channelData(c)[k], whole[c][position + k])
                        << "channel " << c << ", frame " << position + k << " read from " << position
                        << (reader == second.get() ? " by the reader sharing the index" : " by the indexing reader");
                }
            }
        }
    }
}

TEST_P(SharedPacketIndex, ReadersOpeningAtOnceWaitForOneIndex) {
    const fs::path path = encode("song", 2.0);
    backdate(path);
    const std::uint64_t before = AudioFile::packetIndexesBuilt();
    constexpr int kReaders = 4;
    std::vector<std::int64_t> lengths(kReaders, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kReaders; ++i) {
        threads.emplace_back([&, i] {
            // The result stays inside the thread, so one reader may be gone before another opens,
            // and the count must still be 1. A failed opening leaves -1 in its slot, which the
            // checks after the joins catch; each thread writes its own slot, so no lock is needed.
            auto opened = AudioFile::forReading(path);
            if (opened) lengths[i] = (*opened)->length();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(AudioFile::packetIndexesBuilt() - before, 1u);
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_GT(lengths[i], 0) << "reader " << i;
        EXPECT_EQ(lengths[i], lengths[0]) << "reader " << i;
    }
}

TEST_P(SharedPacketIndex, AReaderTakesTheIndexBuiltInTheBackground) {
    const fs::path path = encode("song", 2.0);
    backdate(path);
    const std::uint64_t before = AudioFile::packetIndexesBuilt();
    // Nothing waits for this here: the count of 1 below covers the background build and both
    // openings together.
    AudioFile::indexInBackground(path);
    auto reader = open(path);
    ASSERT_TRUE(reader);
    auto another = open(path);
    ASSERT_TRUE(another);
    EXPECT_EQ(AudioFile::packetIndexesBuilt() - before, 1u);
    EXPECT_EQ(reader->length(), another->length());
    EXPECT_EQ(std::int64_t(readToEnd(*reader)[0].size()), reader->length());
}

TEST_P(SharedPacketIndex, AFileWrittenAgainIsIndexedAgain) {
    const fs::path path = encode("song", 2.0);
    backdate(path);
    auto before = open(path);
    ASSERT_TRUE(before);
    const std::int64_t shortLength = before->length();

    // Longer audio written into the same file, its modification time put back: a
    // reader must not take the shorter audio's index.
    const auto stamp = fs::last_write_time(path);
    const fs::path longer = encode("longer", 3.0);
    fs::copy_file(longer, path, fs::copy_options::overwrite_existing);
    // The restored time is an hour old, so the file counts as settled, and neither its path nor
    // its modification time tells the two recordings apart.
    fs::last_write_time(path, stamp);
    const std::uint64_t built = AudioFile::packetIndexesBuilt();
    auto after = open(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(AudioFile::packetIndexesBuilt() - built, 1u);
    // The sources differ by 44100 frames; asking for half of that leaves room for what an encoding
    // adds to either length.
    EXPECT_GT(after->length(), shortLength + 44100 / 2);
    const Channels whole = readToEnd(*after);
    EXPECT_EQ(std::int64_t(whole[0].size()), after->length());

    // The reader opened before still reads its own file to its own end.
    EXPECT_EQ(std::int64_t(readToEnd(*before)[0].size()), shortLength);
}

TEST_P(SharedPacketIndex, AFileJustWrittenIsNotShared) {
    // It may be written again within the same tick of the file system's clock.
    const fs::path path = encode("song", 1.0);
    // With no backdate() before this, the file is moments old and each of the two openings has to
    // build an index.
    const std::uint64_t before = AudioFile::packetIndexesBuilt();
    auto first = open(path);
    auto second = open(path);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(AudioFile::packetIndexesBuilt() - before, 2u);
    EXPECT_EQ(first->length(), second->length());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, SharedPacketIndex, ::testing::ValuesIn(encodedCases),
                         [](const ::testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

}  // namespace
