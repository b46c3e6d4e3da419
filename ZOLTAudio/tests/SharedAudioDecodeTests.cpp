#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioError.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/SharedAudioDecode.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

// No file can be made in the temporary folder while it lives.
class TemporaryFolderRefused {
public:
    TemporaryFolderRefused() {
        if (const char* value = std::getenv("TMPDIR")) _previous = value;
        ::setenv("TMPDIR", "/nonexistent/temporary-folder", 1);
    }
    ~TemporaryFolderRefused() {
        if (_previous) ::setenv("TMPDIR", _previous->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    TemporaryFolderRefused(const TemporaryFolderRefused&) = delete;
    TemporaryFolderRefused& operator=(const TemporaryFolderRefused&) = delete;

private:
    std::optional<std::string> _previous;
};

class SharedDecodes : public ::testing::Test {
protected:
    TemporaryFolder folder;

    fs::path write(const std::string& name, std::int64_t frames, AudioFileType type) {
        AudioFileSettings settings;
        settings.fileType = type;
        writeFile(folder / name, tone(44100, 2, frames), settings);
        return folder / name;
    }

    static std::shared_ptr<AudioFile> open(const fs::path& path) {
        auto opened = AudioFile::forReading(path);
        EXPECT_TRUE(opened) << opened.error().debugDescription();
        return opened ? *opened : nullptr;
    }

    // The same seeks and reads of odd sizes on both files, each read compared
    // sample for sample, with the positions and lengths.
    static void expectSameReads(AudioFile& shared, AudioFile& own, unsigned seed) {
        ASSERT_EQ(shared.length(), own.length());
        ASSERT_TRUE(shared.processingFormat() == own.processingFormat());
        ASSERT_EQ(shared.codecName(), own.codecName());
        std::mt19937 generator(seed);
        std::uniform_int_distribution<std::int64_t> position(0, own.length() + 100);
        std::uniform_int_distribution<std::uint32_t> size(1, 9000);
        auto a = AudioPCMBuffer::create(own.processingFormat(), 9000);
        auto b = AudioPCMBuffer::create(own.processingFormat(), 9000);
        for (int read = 0; read < 40; ++read) {
            // Every third read goes on from where the last one ended.
            if (read % 3 != 2) {
                const std::int64_t at = position(generator);
                shared.setFramePosition(at);
                own.setFramePosition(at);
            }
            const std::uint32_t frames = size(generator);
            ASSERT_TRUE(shared.readIntoBuffer(*a, frames));
            ASSERT_TRUE(own.readIntoBuffer(*b, frames));
            ASSERT_EQ(a->frameLength(), b->frameLength()) << "read " << read;
            ASSERT_EQ(shared.framePosition(), own.framePosition()) << "read " << read;
            for (std::uint32_t c = 0; c < own.processingFormat().channelCount(); ++c) {
                for (std::uint32_t k = 0; k < b->frameLength(); ++k) {
                    ASSERT_EQ(a->channelData(c)[k], b->channelData(c)[k]) << "read " << read << " frame " << k;
                }
            }
        }
    }
};

TEST_F(SharedDecodes, ReadersOfAShareReadWhatTheFileGivesAfterOneOpeningAndOneDecode) {
    const struct Case {
        const char* name;
        AudioFileType type;
    } cases[] = {{"song.wav", AudioFileType::wav}, {"song.flac", AudioFileType::flac}, {"song.m4a", AudioFileType::m4a}};
    for (const Case& c : cases) {
        const fs::path path = write(c.name, 150000, c.type);
        auto own = open(path);
        auto share = SharedAudioDecode::make(path);
        std::vector<std::shared_ptr<AudioFile>> readers;
        {
            SharedAudioDecode::Scope scope(share);
            for (int i = 0; i < 3; ++i) readers.push_back(open(path));
        }
        for (std::size_t i = 0; i < readers.size(); ++i) {
            ASSERT_TRUE(readers[i]) << c.name;
            expectSameReads(*readers[i], *own, unsigned(i));
        }
        EXPECT_EQ(share->fileOpenCount(), 1) << c.name;
        EXPECT_EQ(share->decodeCount(), 1) << c.name;
    }
}

TEST_F(SharedDecodes, SharesOfOnePathHeldAtOnceShareTheirDecodeAndOtherPathsAreNotShared) {
    const fs::path path = write("song.flac", 60000, AudioFileType::flac);
    const fs::path other = write("other.flac", 60000, AudioFileType::flac);
    auto first = SharedAudioDecode::make(path);
    // The same file named another way.
    auto second = SharedAudioDecode::make(path.parent_path() / "." / path.filename());
    std::shared_ptr<AudioFile> own, a, b, c;
    {
        SharedAudioDecode::Scope scope(first);
        own = open(other);
        a = open(path);
    }
    {
        SharedAudioDecode::Scope scope(second);
        b = open(path);
    }
    ASSERT_TRUE(a && b && own);
    readToEnd(*a);
    readToEnd(*b);
    EXPECT_EQ(first->fileOpenCount(), 1);
    EXPECT_EQ(second->decodeCount(), 1);
    first.reset();
    // One share still holds the decode.
    {
        SharedAudioDecode::Scope scope(second);
        c = open(path);
    }
    ASSERT_TRUE(c);
    readToEnd(*c);
    EXPECT_EQ(second->fileOpenCount(), 1);
    EXPECT_EQ(second->decodeCount(), 1);
}

// Joining takes a share of a decode held now and never starts one: none for a path
// nobody shares, for a share let go, or for a file written again under its name.
TEST_F(SharedDecodes, JoiningSharesOnlyADecodeHeldNow) {
    const fs::path path = write("song.flac", 60000, AudioFileType::flac);
    EXPECT_EQ(SharedAudioDecode::join(path), nullptr);
    auto held = SharedAudioDecode::make(path);
    auto joined = SharedAudioDecode::join(path.parent_path() / "." / path.filename());
    ASSERT_NE(joined, nullptr);
    {
        SharedAudioDecode::Scope scope(held);
        auto reader = open(path);
        ASSERT_TRUE(reader);
        readToEnd(*reader);
    }
    held.reset();
    // The joined share keeps the decode: its reader opens nothing more.
    {
        SharedAudioDecode::Scope scope(joined);
        auto reader = open(path);
        ASSERT_TRUE(reader);
        readToEnd(*reader);
    }
    EXPECT_EQ(joined->fileOpenCount(), 1);
    EXPECT_EQ(joined->decodeCount(), 1);
    joined.reset();
    EXPECT_EQ(SharedAudioDecode::join(path), nullptr);

    held = SharedAudioDecode::make(path);
    write("song.flac", 30000, AudioFileType::flac);
    EXPECT_EQ(SharedAudioDecode::join(path), nullptr) << "another recording";
}

// A song package's recording replaced under its name while an earlier share of
// it is still held (a step of the last analysis not yet gone): the new share reads
// the new recording.
TEST_F(SharedDecodes, AFileWrittenAgainUnderItsNameIsAnotherRecording) {
    const fs::path path = write("song.wav", 120000, AudioFileType::wav);
    auto before = SharedAudioDecode::make(path);
    {
        SharedAudioDecode::Scope scope(before);
        auto reader = open(path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->length(), 120000);
    }
    write("song.wav", 30000, AudioFileType::wav);
    auto after = SharedAudioDecode::make(path);
    SharedAudioDecode::Scope scope(after);
    auto reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->length(), 30000);
    readToEnd(*reader);
    EXPECT_EQ(after->fileOpenCount(), 1);
}

// Sections of 7,000 frames (not a whole number of any codec's packets) are decoded at
// once by workers of their own, into memory within the limit and onto disk above it;
// the first read asks for the end, the last section to be written, and waits for it
// while readers on other threads read elsewhere.
TEST_F(SharedDecodes, AFileDecodedInSectionsInMemoryOrOnDiskIsReadAsTheFileGivesIt) {
    constexpr std::int64_t frames = 150000;
    constexpr std::int64_t section = 7000;
    const struct Case {
        const char* name;
        AudioFileType type;
        bool byFFmpeg;  // the WAV encoded to MP3 by the ffmpeg tool
        bool onDisk;
    } cases[] = {{"song.wav", AudioFileType::wav, false, true},
                 {"song.flac", AudioFileType::flac, false, true},
                 {"song.m4a", AudioFileType::m4a, false, true},
                 {"song.mp3", AudioFileType::wav, true, true},
                 {"song.wav", AudioFileType::wav, false, false},
                 {"song.flac", AudioFileType::flac, false, false},
                 {"song.m4a", AudioFileType::m4a, false, false},
                 {"song.mp3", AudioFileType::wav, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.onDisk ? " on disk" : " in memory"));
        fs::path path = write(c.name, frames, c.type);
        if (c.byFFmpeg) {
            const fs::path wav = write("source.wav", frames, AudioFileType::wav);
            ASSERT_TRUE(runCommand("ffmpeg -v error -y -i '" + wav.string() + "' -b:a 192k '" + path.string() + "'"));
        }
        auto own = open(path);
        ASSERT_TRUE(own) << c.name;
        auto share = SharedAudioDecode::make(path, c.onDisk ? 1 : SharedAudioDecode::defaultMemoryLimit, section);
        std::vector<std::shared_ptr<AudioFile>> readers;
        {
            SharedAudioDecode::Scope scope(share);
            for (int i = 0; i < 4; ++i) readers.push_back(open(path));
        }
        ASSERT_TRUE(readers[0]) << c.name;

        const std::int64_t length = own->length();
        auto a = AudioPCMBuffer::create(own->processingFormat(), 9000);
        auto b = AudioPCMBuffer::create(own->processingFormat(), 9000);
        readers[0]->setFramePosition(length - 5);
        own->setFramePosition(length - 5);
        ASSERT_TRUE(readers[0]->readIntoBuffer(*a));
        ASSERT_TRUE(own->readIntoBuffer(*b));
        ASSERT_EQ(a->frameLength(), 5u) << c.name;
        for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(a->channelData(1)[k], b->channelData(1)[k]) << c.name;
        ASSERT_TRUE(readers[0]->readIntoBuffer(*a));
        EXPECT_EQ(a->frameLength(), 0u) << c.name;
        EXPECT_EQ(readers[0]->framePosition(), length) << c.name;

        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < readers.size(); ++i) {
            threads.emplace_back([&, i] {
                auto mine = open(path);
                if (readers[i] && mine) expectSameReads(*readers[i], *mine, unsigned(i));
            });
        }
        for (std::thread& thread : threads) thread.join();
        readers[0]->setFramePosition(0);
        own->setFramePosition(0);
        EXPECT_EQ(readToEnd(*readers[0], 5000), readToEnd(*own)) << c.name;

        EXPECT_EQ(share->fileOpenCount(), 1) << c.name;
        EXPECT_EQ(share->decodeCount(), 1) << c.name;
        // Whole blocks: of a section's frames, or of 65,536 where the song is one
        // section (AAC).
        const std::int64_t frameBytes = 2 * std::int64_t(sizeof(float));
        if (c.onDisk) {
            EXPECT_GE(share->bytesOnDisk(), length * frameBytes) << c.name;
            EXPECT_LT(share->bytesOnDisk(), (length + 65536) * frameBytes) << c.name;
        } else {
            EXPECT_EQ(share->bytesOnDisk(), 0) << c.name;
        }
    }
}

// An MP3 whose tag states more frames than its packets hold (4,000 bytes of garbage
// in its middle, as after a bad download) opens at the tag's length while its packets
// are indexed: the share ends where the packets end, as a reader of the file does, in
// memory and on disk, after one opening and one decode. The first read asks for the
// end the tag states.
TEST_F(SharedDecodes, AnMP3HoldingFewerFramesThanItsTagStatesEndsWhereItsPacketsEnd) {
    for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "on disk" : "in memory");
        const fs::path path = folder / (onDisk ? "disk.mp3" : "memory.mp3");
        ASSERT_TRUE(runCommand("ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:beep_factor=3:duration=240' -ac 2 "
                               "-c:a libmp3lame -b:a 128k '" + path.string() + "'"));
        {
            std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
            std::mt19937 generator(80);
            std::string garbage(4000, '\0');
            for (char& byte : garbage) byte = char(generator() & 0xFF);
            bytes.seekp(std::streamoff(fs::file_size(path) / 2));
            bytes.write(garbage.data(), std::streamsize(garbage.size()));
        }
        auto share = SharedAudioDecode::make(path, onDisk ? 1 : SharedAudioDecode::defaultMemoryLimit, 1 << 18);
        std::vector<std::shared_ptr<AudioFile>> readers;
        {
            SharedAudioDecode::Scope scope(share);
            for (int i = 0; i < 3; ++i) readers.push_back(open(path));
        }
        ASSERT_TRUE(readers[0] && readers[1] && readers[2]);
        const std::int64_t opened = readers[0]->length();
        auto block = AudioPCMBuffer::create(readers[0]->processingFormat(), 4096);
        readers[0]->setFramePosition(opened - 2000);
        ASSERT_TRUE(readers[0]->readIntoBuffer(*block, 2000));

        auto own = open(path);
        ASSERT_TRUE(own);
        const Channels whole = readToEnd(*own);
        const std::int64_t length = own->length();
        ASSERT_EQ(std::int64_t(whole[0].size()), length);
        EXPECT_LT(length, std::int64_t(240 * 44100)) << "garbage holds no packets";
        EXPECT_EQ(std::int64_t(block->frameLength()), std::clamp<std::int64_t>(length - (opened - 2000), 0, 2000));
        EXPECT_EQ(readers[0]->length(), length);
        for (std::size_t i = 0; i < readers.size(); ++i) expectSameReads(*readers[i], *own, unsigned(i));
        readers[1]->setFramePosition(0);
        EXPECT_EQ(readToEnd(*readers[1], 5000), whole);
        EXPECT_EQ(share->fileOpenCount(), 1);
        EXPECT_EQ(share->decodeCount(), 1);
    }
}

// The AAC decoder fills noise bands from a generator that runs on through the whole
// decode, so a section started by a seek would not read as the decode from the start.
TEST_F(SharedDecodes, AnAACFileWithNoiseBandsReadsAsOneDecodeFromTheStart) {
    const fs::path path = folder / "noise.m4a";
    ASSERT_TRUE(runCommand("ffmpeg -v error -y -f lavfi -i anoisesrc=d=4:c=pink:r=44100:a=0.3 -ac 2 -c:a aac -b:a 96k '" +
                           path.string() + "'"));
    auto own = open(path);
    ASSERT_TRUE(own);
    const Channels whole = readToEnd(*own);
    for (const std::size_t memoryLimit : {SharedAudioDecode::defaultMemoryLimit, std::size_t(1)}) {
        auto share = SharedAudioDecode::make(path, memoryLimit, 7000);
        std::shared_ptr<AudioFile> reader;
        {
            SharedAudioDecode::Scope scope(share);
            reader = open(path);
        }
        ASSERT_TRUE(reader);
        reader->setFramePosition(reader->length() - 5);
        EXPECT_EQ(readToEnd(*reader)[0].size(), 5u) << memoryLimit;
        reader->setFramePosition(0);
        EXPECT_EQ(readToEnd(*reader, 5000), whole) << memoryLimit;
        EXPECT_EQ(share->decodeCount(), 1) << memoryLimit;
    }
}

TEST_F(SharedDecodes, WhereTheDiskRefusesItsSamplesAFileAboveTheMemoryLimitIsReadByEachReaderItself) {
    const fs::path path = write("long.flac", 100000, AudioFileType::flac);
    auto own = open(path);
    const TemporaryFolderRefused refused;
    // 100,000 stereo frames of floats need 800,000 bytes.
    auto share = SharedAudioDecode::make(path, 799999);
    SharedAudioDecode::Scope scope(share);
    auto a = open(path);
    auto b = open(path);
    ASSERT_TRUE(a && b);
    expectSameReads(*a, *own, 1);
    expectSameReads(*b, *own, 2);
    // Once to learn the size, then once per reader.
    EXPECT_EQ(share->fileOpenCount(), 3);
    EXPECT_EQ(share->decodeCount(), 0);
    EXPECT_EQ(share->bytesOnDisk(), 0);
}

// In memory, or on disk while its sections are still being written.
TEST_F(SharedDecodes, ReadersOutlivingTheirShareReadTheFileFromWhereTheyAre) {
    const fs::path path = write("song.wav", 80000, AudioFileType::wav);
    for (const std::size_t memoryLimit : {SharedAudioDecode::defaultMemoryLimit, std::size_t(1)}) {
        auto own = open(path);
        auto share = SharedAudioDecode::make(path, memoryLimit, 1000);
        std::shared_ptr<AudioFile> reader;
        {
            SharedAudioDecode::Scope scope(share);
            reader = open(path);
        }
        ASSERT_TRUE(reader);
        auto block = AudioPCMBuffer::create(reader->processingFormat(), 30000);
        ASSERT_TRUE(reader->readIntoBuffer(*block));
        share.reset();
        const Channels rest = readToEnd(*reader);
        own->setFramePosition(30000);
        EXPECT_EQ(rest, readToEnd(*own)) << memoryLimit;
    }
}

// The player opens the song while it is analysed: its reader is the file's own,
// on its thread or on the analysis' thread outside the scope, and never waits for
// the shared decode.
TEST_F(SharedDecodes, ReadersOpenedOutsideAScopeAreTheFilesOwn) {
    const fs::path path = write("song.wav", 80000, AudioFileType::wav);
    auto own = open(path);
    auto share = SharedAudioDecode::make(path);
    std::shared_ptr<AudioFile> elsewhere, after, nested;
    {
        SharedAudioDecode::Scope scope(share);
        std::thread([&] { elsewhere = open(path); }).join();
        SharedAudioDecode::Scope none(nullptr);
        nested = open(path);
    }
    after = open(path);
    ASSERT_TRUE(elsewhere && after && nested);
    for (const auto& reader : {elsewhere, after, nested}) expectSameReads(*reader, *own, 4);
    EXPECT_EQ(share->fileOpenCount(), 0);
    EXPECT_EQ(share->decodeCount(), 0);
}

TEST_F(SharedDecodes, AFileThatCannotBeOpenedGivesItsErrorToEveryReader) {
    const fs::path path = folder / "missing.wav";
    auto share = SharedAudioDecode::make(path);
    SharedAudioDecode::Scope scope(share);
    for (int i = 0; i < 2; ++i) {
        auto opened = AudioFile::forReading(path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().domain, AudioFile::forReading(folder / "other-missing.wav").error().domain);
    }
    EXPECT_EQ(share->fileOpenCount(), 1);
}

// Decoded in memory, or on disk (where the sections past the cut fail and the
// readers read the file themselves).
TEST_F(SharedDecodes, AFileCutAfterTheShareOpenedItReportsTheErrorAfterTheFramesBeforeTheCut) {
    for (const std::size_t memoryLimit : {SharedAudioDecode::defaultMemoryLimit, std::size_t(1)}) {
        const fs::path path = write("song.flac", 200000, AudioFileType::flac);
        auto own = open(path);
        const Channels whole = readToEnd(*own);
        auto share = SharedAudioDecode::make(path, memoryLimit, 10000);
        std::shared_ptr<AudioFile> reader;
        {
            SharedAudioDecode::Scope scope(share);
            reader = open(path);
        }
        ASSERT_TRUE(reader);
        fs::resize_file(path, fs::file_size(path) / 3);
        auto block = AudioPCMBuffer::create(reader->processingFormat(), 8192);
        std::int64_t delivered = 0;
        Platform::Status status;
        while (status) {
            status = reader->readIntoBuffer(*block);
            for (std::uint32_t k = 0; k < block->frameLength(); ++k) {
                ASSERT_EQ(block->channelData(0)[k], whole[0][std::size_t(delivered + k)])
                    << "frame " << delivered + k << ", limit " << memoryLimit;
            }
            delivered += block->frameLength();
            if (status && block->frameLength() == 0) break;
        }
        ASSERT_FALSE(status) << memoryLimit;
        EXPECT_EQ(status.error().code, std::int64_t(AudioErrorCode::readFailed)) << memoryLimit;
        EXPECT_GT(delivered, 0) << memoryLimit;
        EXPECT_LT(delivered, reader->length()) << memoryLimit;
    }
}

}  // namespace
