/*
 * Checks how audio gets from a file into caller-owned memory: stream descriptions give the sample
 * layout, buffers expose their channels as a list of pointers and byte sizes, and the file reader
 * fills such a list from a given frame. The byte sizes in the list tell the reader how much room
 * there is, so the tests move a buffer's start or set its length and then look at the frame count
 * that comes back. Files are written to a temporary folder from generated tones, and the samples
 * read are compared with those tones.
 */
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioError.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"
#include "ZOLTAudio/ZOLTAudioBufferQueue.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

TEST(ZOLTAudioStreamBasicDescription, NativeFormatAndByteCounts) {
    auto description = ZOLTAudioStreamBasicDescription::nativeStreamDescription();
    const auto& d = description.audioStreamBasicDescription();
    EXPECT_EQ(d.formatID, linearPCMFormatID);
    EXPECT_TRUE(d.formatFlags & LinearPCMFormatFlag::isFloat);
    EXPECT_TRUE(d.formatFlags & LinearPCMFormatFlag::isNonInterleaved);
    EXPECT_EQ(d.bitsPerChannel, 32u);
    // Non-interleaved, so a frame is counted for one channel: 32 bits make 4 bytes however many
    // channels there are.
    EXPECT_EQ(d.bytesPerFrame, 4u);

    // An interleaved 16-bit stereo description, cut to one channel.
    AudioStreamBasicDescription interleaved{44100, linearPCMFormatID,
                                            LinearPCMFormatFlag::isSignedInteger | LinearPCMFormatFlag::isPacked, 4, 1, 4, 2, 16, 0};
    auto mono = ZOLTAudioStreamBasicDescription::streamDescriptionWithAudioStreamBasicDescription(interleaved);
    // Setting the channel count is followed by normalizing the byte counts: interleaved stereo has
    // 2 × 2 = 4 bytes a frame, and one 16-bit channel leaves 2.
    mono.setChannelsPerFrame(1);
    mono.normalizeBytesForChannels();
    EXPECT_EQ(mono.audioStreamBasicDescription().bytesPerFrame, 2u);
    EXPECT_EQ(mono.audioStreamBasicDescription().bytesPerPacket, 2u);
    mono.setSampleRate(11025);
    // Going native changes the sample layout, from 2 to 4 bytes a frame, but must keep the rate
    // and channel count set before.
    mono.setNativeFormat();
    EXPECT_EQ(mono.sampleRate(), 11025.0);
    EXPECT_EQ(mono.channelsPerFrame(), 1u);
    EXPECT_EQ(mono.audioStreamBasicDescription().bytesPerFrame, 4u);
}

TEST(ZOLTAudioBuffer, ListFollowsTheStartFrame) {
    ZOLTAudioBuffer buffer(100, 2);
    auto& list = buffer.audioBufferList();
    ASSERT_EQ(list.buffers.size(), 2u);
    EXPECT_EQ(list.buffers[1].dataByteSize, 400u);
    buffer.channelData(1)[30] = 0.5f;
    buffer.setStartFrame(30);
    // The list is held by reference and follows the move: 100 − 30 = 70 frames of 4 bytes are
    // left, and its data pointer now starts at frame 30.
    EXPECT_EQ(list.buffers[1].dataByteSize, 280u);
    EXPECT_EQ(static_cast<float*>(list.buffers[1].data)[0], 0.5f);
    const AudioBufferList copy = ZOLTAudioBufferListCopy(list);
    // The copy duplicates the list's entries, not the samples, so it points into the same memory
    // and depends on the buffer staying alive.
    EXPECT_EQ(copy.buffers[1].data, list.buffers[1].data);
    // Emptying both puts the start frame back to 0 and clears the samples, including the one set
    // at frame 30.
    buffer.setEmpty();
    EXPECT_EQ(buffer.startFrame(), 0u);
    EXPECT_EQ(buffer.channelData(1)[30], 0.0f);
}

TEST(ZOLTExtendedAudioFile, ReadsFromAStartFrameIntoABufferList) {
    TemporaryFolder folder;
    const Channels samples = tone(48000, 2, 10000);
    AudioFileSettings settings;
    settings.fileType = AudioFileType::flac;
    settings.sampleRate = 48000;
    settings.bitDepth = 24;
    writeFile(folder / "tone.flac", samples, settings);
    auto opened = ZOLTExtendedAudioFile::forPlayback(folder / "tone.flac");
    ASSERT_TRUE(opened) << opened.error().debugDescription();
    ZOLTExtendedAudioFile& file = **opened;
    EXPECT_EQ(file.frameCount(), 10000);
    EXPECT_EQ(file.streamDescription().sampleRate(), 48000.0);
    EXPECT_EQ(file.streamDescription().channelsPerFrame(), 2u);

    ZOLTAudioBuffer buffer(4096, 2);
    // Goes in as the number of frames wanted and comes back as the number read: from 9000 of 10000
    // frames, 4096 are asked for and 1000 are left.
    std::uint32_t frames = 4096;
    ASSERT_TRUE(file.readIntoAudioBufferList(buffer.audioBufferList(), 9000, frames));
    EXPECT_EQ(frames, 1000u);
    EXPECT_EQ(file.currentFrame(), 10000);
    // One step of 24-bit audio is 2^-23, about 1.2e-7, so the tolerance allows for rounding but
    // not for a sample from the wrong place.
    for (std::uint32_t i = 0; i < frames; ++i) ASSERT_NEAR(buffer.channelData(1)[i], samples[1][9000 + i], 1e-6);

    // The request is cut to the room in the list.
    buffer.setStartFrame(4000);
    // With the start at 4000 of 4096 frames, the list has room for 96, although the file has far
    // more to give.
    frames = 4096;
    ASSERT_TRUE(file.readIntoAudioBufferList(buffer.audioBufferList(), 0, frames));
    EXPECT_EQ(frames, 96u);
    // Reading at the end of the file succeeds with no frames. The list still has room for 96, so
    // the zero comes from the file and not from the buffer.
    frames = 10;
    ASSERT_TRUE(file.readIntoAudioBufferList(buffer.audioBufferList(), 10000, frames));
    EXPECT_EQ(frames, 0u);

    ZOLTAudioBuffer mono(100, 1);
    frames = 100;
    // A one-channel list does not fit a two-channel file. The read fails and also sets the count
    // to 0, so a caller that uses the count takes no stale samples.
    auto status = file.readIntoAudioBufferList(mono.audioBufferList(), 0, frames);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, std::int64_t(AudioErrorCode::invalidArgument));
    EXPECT_EQ(frames, 0u);
}

TEST(AudioFormat, FromAStreamDescription) {
    using namespace LinearPCMFormatFlag;
    const std::uint32_t floatFlags = isFloat | isPacked | isNonInterleaved;
    // Accepted are native-endian 32-bit float layouts with one channel per buffer. Interleaved
    // mono passes because a single channel looks the same either way, while interleaved stereo,
    // with 8 bytes a frame, is refused. The later refused rows mostly change one property of a
    // valid description, so a failure points to the check concerned.
    struct Case {
        const char* name;
        AudioStreamBasicDescription description;
        bool valid;
    } cases[] = {
        {"non-interleaved float stereo", {48000, linearPCMFormatID, floatFlags, 4, 1, 4, 2, 32, 0}, true},
        {"interleaved float mono", {22050, linearPCMFormatID, isFloat | isPacked, 4, 1, 4, 1, 32, 0}, true},
        {"all zero", {}, false},
        {"interleaved float stereo", {44100, linearPCMFormatID, isFloat | isPacked, 8, 1, 8, 2, 32, 0}, false},
        {"16-bit integers", {44100, linearPCMFormatID, isSignedInteger | isPacked | isNonInterleaved, 2, 1, 2, 2, 16, 0}, false},
        {"big-endian float", {44100, linearPCMFormatID, floatFlags | isBigEndian, 4, 1, 4, 2, 32, 0}, false},
        {"not linear PCM", {44100, 0x61616320, floatFlags, 4, 1, 4, 2, 32, 0}, false},
        {"no channels", {44100, linearPCMFormatID, floatFlags, 4, 1, 4, 0, 32, 0}, false},
        {"no rate", {0, linearPCMFormatID, floatFlags, 4, 1, 4, 2, 32, 0}, false},
    };
    for (const auto& c : cases) {
        const auto format = AudioFormat::formatWithStreamDescription(c.description);
        ASSERT_EQ(format.has_value(), c.valid) << c.name;
        if (format) {
            EXPECT_EQ(format->sampleRate(), c.description.sampleRate) << c.name;
            EXPECT_EQ(format->channelCount(), c.description.channelsPerFrame) << c.name;
        }
    }
    // The description a playback reader gives names its file's format.
    auto native = ZOLTAudioStreamBasicDescription::nativeStreamDescription();
    native.setSampleRate(96000);
    native.setChannelsPerFrame(6);
    native.normalizeBytesForChannels();
    EXPECT_EQ(AudioFormat::formatWithStreamDescription(native.audioStreamBasicDescription()),
              AudioFormat::standardFormat(96000, 6));
}

TEST(ZOLTExtendedAudioFile, ReadsAWindowIntoAPCMBufferThroughItsList) {
    // A window of the song read into a PCM buffer made from the reader's stream
    // description: the buffer's frame length says how many frames its list takes.
    TemporaryFolder folder;
    const Channels samples = tone(44100, 2, 20000);
    AudioFileSettings settings;
    settings.fileType = AudioFileType::wav;
    settings.bitDepth = 24;
    writeFile(folder / "song.wav", samples, settings);
    auto opened = ZOLTExtendedAudioFile::forPlayback(folder / "song.wav");
    ASSERT_TRUE(opened) << opened.error().debugDescription();
    ZOLTExtendedAudioFile& file = **opened;
    const auto format = AudioFormat::formatWithStreamDescription(file.streamDescription().audioStreamBasicDescription());
    ASSERT_TRUE(format);
    auto window = AudioPCMBuffer::create(*format, 8192);
    ASSERT_TRUE(window);

    // The window has room for 8192 frames and the song has 20000. From 15000 a full window gets
    // the 5000 that are left, from 19000 a request for 1000 ends exactly at the last frame, and
    // from 20000 nothing remains.
    struct Case {
        std::int64_t start;
        std::uint32_t length;
        std::uint32_t expected;
    } cases[] = {{5000, 8192, 8192}, {0, 100, 100}, {19000, 1000, 1000}, {15000, 8192, 5000}, {20000, 8192, 0}};
    for (const auto& c : cases) {
        // Set before each read, as the length fixes the byte sizes in the list: left at 100 from
        // the second case, it would cut the third to 100 frames.
        window->setFrameLength(c.length);
        for (const AudioBuffer& buffer : window->audioBufferList().buffers) EXPECT_EQ(buffer.dataByteSize, c.length * 4);
        file.seekToFrame(c.start);
        std::uint32_t frames = c.length;
        ASSERT_TRUE(file.readIntoAudioBufferList(window->mutableAudioBufferList(), c.start, frames));
        ASSERT_EQ(frames, c.expected) << c.start;
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                ASSERT_NEAR(window->channelData(ch)[i], samples[ch][c.start + i], 1e-6) << c.start << ", frame " << i;
            }
        }
    }
}

TEST(ZOLTExtendedAudioFile, ListsWithoutRoomReadNothing) {
    TemporaryFolder folder;
    AudioFileSettings settings;
    settings.fileType = AudioFileType::wav;
    writeFile(folder / "short.wav", tone(44100, 2, 1000), settings);
    auto opened = ZOLTExtendedAudioFile::forPlayback(folder / "short.wav");
    ASSERT_TRUE(opened);
    // A buffer of zero frames still has two channels, so it matches the file and the read succeeds
    // with a count of 0 instead of failing as a channel mismatch does.
    ZOLTAudioBuffer empty(0, 2);
    std::uint32_t frames = 100;
    ASSERT_TRUE((*opened)->readIntoAudioBufferList(empty.audioBufferList(), 0, frames));
    EXPECT_EQ(frames, 0u);
}

}  // namespace
