/*
 * Checks the limits of formats and sample buffers first, then file writing from settings to
 * finished file. Most writer tests follow one path: samples are built in memory, written into a
 * temporary folder, and the file is reopened with AudioFile so that length or samples are judged
 * from what reached the disk. The tests share no state, since each makes its own folder, settings
 * and writer. Refusals are tested next to accepted calls on the same writer, which shows that a
 * refused call neither adds frames nor makes the writer unusable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioError.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

// The channel limits are tested from both sides: 64 passes and 65 fails, 1 passes and 0 fails. A
// rate needs to be finite and above zero but not whole or usual, so 0.5 Hz passes while infinity
// and NaN do not.
TEST(AudioFormat, RefusesFormatsThatCannotExist) {
    struct Case {
        double rate;
        std::uint32_t channels;
        bool valid;
    } cases[] = {
        {44100, 2, true},    {11025, 1, true},  {0.5, 1, true},  {44100, 64, true},
        {44100, 0, false},   {44100, 65, false}, {0, 2, false},  {-44100, 2, false},
        {std::numeric_limits<double>::infinity(), 2, false},     {std::nan(""), 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioFormat::standardFormat(c.rate, c.channels).has_value(), c.valid) << c.rate << " Hz, " << c.channels;
    }
}

// The capacity of 1001 is deliberately awkward: 1001 floats take 4004 bytes, which is no multiple
// of 64, so channels packed end to end would break the alignment check from the second one on.
TEST(AudioPCMBuffer, ChannelsAreSeparateAlignedAndZeroed) {
    auto buffer = AudioPCMBuffer::create(*AudioFormat::standardFormat(48000, 3), 1001);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameCapacity(), 1001u);
    EXPECT_EQ(buffer->frameLength(), 0u);
    for (std::uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->channelData(c)) % 64, 0u);
        EXPECT_EQ(buffer->floatChannelData()[c], buffer->channelData(c));
        for (std::uint32_t i = 0; i < 1001; ++i) ASSERT_EQ(buffer->channelData(c)[i], 0.0f);
        // Filled inside the loop, so the zero check of the next channel also catches a fill that
        // ran over from this one. The fill uses the whole capacity while frameLength() is still 0:
        // the length does not limit access to the memory.
        std::fill_n(buffer->channelData(c), 1001, float(c + 1));
    }
    // Writing one channel to its full capacity leaves the others alone.
    EXPECT_EQ(buffer->channelData(0)[1000], 1.0f);
    EXPECT_EQ(buffer->channelData(1)[0], 2.0f);
    EXPECT_EQ(buffer->channelData(2)[1000], 3.0f);
    buffer->setFrameLength(1001);
    EXPECT_EQ(buffer->frameLength(), 1001u);
}

// Two ways to be too large: the frame count alone (about 34 GB for two channels), and a moderate
// count times many channels (64 x 2^23 floats of 4 bytes are 2 GiB). A capacity of 0 is valid and
// gives a buffer, not a null result.
TEST(AudioPCMBuffer, HugeBuffersAreRefusedInsteadOfAllocated) {
    EXPECT_FALSE(AudioPCMBuffer::create(*AudioFormat::standardFormat(44100, 2), std::numeric_limits<std::uint32_t>::max()));
    EXPECT_FALSE(AudioPCMBuffer::create(*AudioFormat::standardFormat(44100, 64), 1u << 23));
    EXPECT_TRUE(AudioPCMBuffer::create(*AudioFormat::standardFormat(44100, 1), 0));
}

// Only the path's text matters here, as none of these files exists. Case is ignored, several
// extensions may share a type, and an unknown or absent extension gives nullopt.
TEST(AudioFileWriter, FileTypeFromExtension) {
    EXPECT_EQ(audioFileTypeForPath("a/b.WAV"), AudioFileType::wav);
    EXPECT_EQ(audioFileTypeForPath("song.aif"), AudioFileType::aiff);
    EXPECT_EQ(audioFileTypeForPath("song.aiff"), AudioFileType::aiff);
    EXPECT_EQ(audioFileTypeForPath("song.flac"), AudioFileType::flac);
    EXPECT_EQ(audioFileTypeForPath("tone.m4r"), AudioFileType::m4a);
    EXPECT_EQ(audioFileTypeForPath("render.caf"), AudioFileType::caf);
    EXPECT_EQ(audioFileTypeForPath("song.mp3"), std::nullopt);
    EXPECT_EQ(audioFileTypeForPath("noextension"), std::nullopt);
}

TEST(AudioFileWriter, RefusesSettingsItCannotWrite) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        AudioFileType type;
        std::uint32_t bits;
        bool floatingPoint;
        double rate;
        std::uint32_t channels;
    } cases[] = {
        {"20 bits", AudioFileType::wav, 20, false, 44100, 2},
        {"float with 16 bits", AudioFileType::aiff, 16, true, 44100, 2},
        {"float FLAC", AudioFileType::flac, 32, true, 44100, 2},
        {"16-bit float CAF", AudioFileType::caf, 16, true, 44100, 1},
        {"32-bit FLAC", AudioFileType::flac, 32, false, 44100, 2},
        {"no channels", AudioFileType::wav, 16, false, 44100, 0},
        {"no rate", AudioFileType::wav, 16, false, 0, 2},
        {"fractional rate", AudioFileType::wav, 16, false, 44100.5, 2},
        {"AAC at 3 kHz", AudioFileType::m4a, 16, false, 3000, 2},
    };
    for (const auto& c : cases) {
        AudioFileSettings s;
        // With the type set explicitly, the extension "file", which names no type, plays no part
        // in the refusal.
        s.fileType = c.type;
        s.bitDepth = c.bits;
        s.floatingPoint = c.floatingPoint;
        s.sampleRate = c.rate;
        s.channelCount = c.channels;
        auto writer = AudioFileWriter::forWriting(folder / "out.file", s);
        ASSERT_FALSE(writer) << c.name;
        EXPECT_EQ(writer.error().domain, ZOLTAudioErrorDomain) << c.name;
    }
    // No type is set here, so it has to come from the extension, and "ogg" gives none.
    AudioFileSettings unknownType;
    auto unknown = AudioFileWriter::forWriting(folder / "out.ogg", unknownType);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, std::int64_t(AudioErrorCode::invalidArgument));

    // The default settings are acceptable, so what fails is opening the path. That is reported as
    // writeFailed, which callers can tell from the invalidArgument of bad settings.
    AudioFileSettings fine;
    auto unwritable = AudioFileWriter::forWriting("/nonexistent-folder/out.wav", fine);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().code, std::int64_t(AudioErrorCode::writeFailed));
}

// Four writes are tried and one is accepted, so the final length of 100 also proves that the
// refused ones, before and after closing, left nothing in the file.
TEST(AudioFileWriter, RefusesBuffersOfAnotherFormatAndWritesAfterClosing) {
    TemporaryFolder folder;
    AudioFileSettings s;
    s.channelCount = 2;
    auto writer = AudioFileWriter::forWriting(folder / "out.wav", s);  // the type from the extension
    ASSERT_TRUE(writer);
    auto mono = bufferWith(tone(44100, 1, 100), 44100);
    EXPECT_FALSE((*writer)->writeFromBuffer(*mono));
    auto stereoAt48k = bufferWith(tone(48000, 2, 100), 48000);
    EXPECT_FALSE((*writer)->writeFromBuffer(*stereoAt48k));
    auto stereo = bufferWith(tone(44100, 2, 100), 44100);
    EXPECT_TRUE((*writer)->writeFromBuffer(*stereo));
    EXPECT_TRUE((*writer)->close());
    EXPECT_TRUE((*writer)->close()) << "closing twice is harmless";
    EXPECT_FALSE((*writer)->writeFromBuffer(*stereo));
    auto file = AudioFile::forReading(folder / "out.wav");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)->length(), 100);
}

TEST(AudioFileWriter, IntegerSamplesAreRoundedAndClipped) {
    TemporaryFolder folder;
    const float step = 1.0f / 32768.0f;
    Channels samples = {{0.0f, step * 0.4f, step * 0.6f, -step * 0.6f, 1.0f, 1.5f, -1.0f, -1.5f, 0.25f}};
    // In steps of 1/32768, 0.4 rounds to 0 and 0.6 to 1. Full scale is lopsided: 1.0 would be
    // 32768, one more than 16 bits hold, and is clipped to 32767, while -1.0 fits exactly as
    // -32768. Every expected value is a whole number of steps, which a float holds exactly, so the
    // comparison needs no tolerance.
    const std::vector<float> expected = {0.0f, 0.0f, step, -step, 1.0f - step, 1.0f - step, -1.0f, -1.0f, 0.25f};
    AudioFileSettings s;
    s.fileType = AudioFileType::aiff;
    writeFile(folder / "levels.aiff", samples, s);
    auto file = AudioFile::forReading(folder / "levels.aiff");
    ASSERT_TRUE(file);
    const Channels read = readToEnd(**file);
    EXPECT_EQ(read[0], expected);
}

TEST(AudioFileWriter, FileLeftOpenIsFinishedWhenTheWriterGoes) {
    TemporaryFolder folder;
    AudioFileSettings s;
    s.fileType = AudioFileType::flac;
    s.channelCount = 1;
    {
        // The writer lives in this inner scope and close() is never called: its destructor has to
        // complete the file before it is reopened below.
        auto writer = AudioFileWriter::forWriting(folder / "open.flac", s);
        ASSERT_TRUE(writer);
        auto block = bufferWith(tone(44100, 1, 5000), 44100);
        ASSERT_TRUE((*writer)->writeFromBuffer(*block));
    }
    auto file = AudioFile::forReading(folder / "open.flac");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)->length(), 5000);
}

TEST(AudioFileWriter, WritesFromABufferListAsAnExportRenderLoopDoes) {
    // Renders of 512 frames; the first 100 frames are effect latency and are
    // skipped by moving the buffer's start frame, as an export does.
    TemporaryFolder folder;
    const Channels song = tone(44100, 2, 3000);
    AudioFileSettings s;
    auto writer = AudioFileWriter::forWriting(folder / "export.aiff", s);
    ASSERT_TRUE(writer);
    ZOLTAudioBuffer render(512, 2);
    // Six renders: five of 512 frames and a last one of 440. The first gives only 412 after the
    // latency, so 412 + 4 x 512 + 440 = 2900 frames are written.
    for (std::size_t at = 0; at < 3000; at += 512) {
        render.setEmpty();
        const std::size_t n = std::min<std::size_t>(512, 3000 - at);
        for (std::uint32_t c = 0; c < 2; ++c) std::copy_n(song[c].begin() + at, n, render.channelData(c));
        const std::uint32_t latency = at == 0 ? 100 : 0;
        // Set on every pass, to 0 after the first, and only after the samples were copied in.
        render.setStartFrame(latency);
        // The count has to shrink along with the moved start: 512 frames from frame 100 would
        // reach past the end of the 512-frame buffer.
        ASSERT_TRUE((*writer)->writeFromAudioBufferList(render.audioBufferList(), std::uint32_t(n) - latency));
    }
    ASSERT_TRUE((*writer)->close());
    EXPECT_EQ((*writer)->length(), 2900);

    auto file = AudioFile::forReading(folder / "export.aiff");
    ASSERT_TRUE(file);
    const Channels read = readToEnd(**file);
    ASSERT_EQ(read[1].size(), 2900u);
    // Frame 0 of the file is frame 100 of the song. The tolerance is one 16-bit step, for the
    // rounding on writing.
    for (std::size_t i = 0; i < 2900; ++i) ASSERT_NEAR(read[1][i], song[1][i + 100], 1.0 / 32768) << i;
}

TEST(AudioFileWriter, RefusesBufferListsThatDoNotFit) {
    TemporaryFolder folder;
    AudioFileSettings s;
    auto writer = AudioFileWriter::forWriting(folder / "out.wav", s);
    ASSERT_TRUE(writer);
    ZOLTAudioBuffer stereo(100, 2);
    ZOLTAudioBuffer mono(100, 1);
    // Both broken lists are edited copies that still point into the memory of `stereo`, which
    // therefore has to outlive them.
    AudioBufferList noData = stereo.audioBufferList();
    noData.buffers[1].data = nullptr;
    AudioBufferList interleaved = stereo.audioBufferList();
    interleaved.buffers[0].numberChannels = 2;
    struct Case {
        const char* name;
        AudioBufferList list;
        std::uint32_t frames;
    } cases[] = {
        {"one buffer for two channels", mono.audioBufferList(), 10},
        {"more frames than the buffers hold", stereo.audioBufferList(), 101},
        {"a buffer without memory", noData, 10},
        {"an interleaved buffer", interleaved, 10},
    };
    for (const auto& c : cases) {
        auto status = (*writer)->writeFromAudioBufferList(c.list, c.frames);
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.error().code, std::int64_t(AudioErrorCode::invalidArgument)) << c.name;
    }
    EXPECT_EQ((*writer)->length(), 0);
    // Exactly the capacity is accepted, where 101 frames were refused above.
    EXPECT_TRUE((*writer)->writeFromAudioBufferList(stereo.audioBufferList(), 100));
    // With no frames to read, a missing data pointer is no error; the same list was refused for 10
    // frames.
    EXPECT_TRUE((*writer)->writeFromAudioBufferList(noData, 0));
    ASSERT_TRUE((*writer)->close());
    EXPECT_FALSE((*writer)->writeFromAudioBufferList(stereo.audioBufferList(), 100));
    // The count stays readable after closing, and neither the empty write nor the late one changed
    // it.
    EXPECT_EQ((*writer)->length(), 100);
}

}  // namespace
