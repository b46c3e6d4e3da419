#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioError.h"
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
    EXPECT_EQ(d.bytesPerFrame, 4u);

    // An interleaved 16-bit stereo description, cut to one channel.
    AudioStreamBasicDescription interleaved{44100, linearPCMFormatID,
                                            LinearPCMFormatFlag::isSignedInteger | LinearPCMFormatFlag::isPacked, 4, 1, 4, 2, 16, 0};
    auto mono = ZOLTAudioStreamBasicDescription::streamDescriptionWithAudioStreamBasicDescription(interleaved);
    mono.setChannelsPerFrame(1);
    mono.normalizeBytesForChannels();
    EXPECT_EQ(mono.audioStreamBasicDescription().bytesPerFrame, 2u);
    EXPECT_EQ(mono.audioStreamBasicDescription().bytesPerPacket, 2u);
    mono.setSampleRate(11025);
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
    EXPECT_EQ(list.buffers[1].dataByteSize, 280u);
    EXPECT_EQ(static_cast<float*>(list.buffers[1].data)[0], 0.5f);
    const AudioBufferList copy = ZOLTAudioBufferListCopy(list);
    EXPECT_EQ(copy.buffers[1].data, list.buffers[1].data);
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
    std::uint32_t frames = 4096;
    ASSERT_TRUE(file.readIntoAudioBufferList(buffer.audioBufferList(), 9000, frames));
    EXPECT_EQ(frames, 1000u);
    EXPECT_EQ(file.currentFrame(), 10000);
    for (std::uint32_t i = 0; i < frames; ++i) ASSERT_NEAR(buffer.channelData(1)[i], samples[1][9000 + i], 1e-6);

    // The request is cut to the room in the list.
    buffer.setStartFrame(4000);
    frames = 4096;
    ASSERT_TRUE(file.readIntoAudioBufferList(buffer.audioBufferList(), 0, frames));
    EXPECT_EQ(frames, 96u);
    frames = 10;
    ASSERT_TRUE(file.readIntoAudioBufferList(buffer.audioBufferList(), 10000, frames));
    EXPECT_EQ(frames, 0u);

    ZOLTAudioBuffer mono(100, 1);
    frames = 100;
    auto status = file.readIntoAudioBufferList(mono.audioBufferList(), 0, frames);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, std::int64_t(AudioErrorCode::invalidArgument));
    EXPECT_EQ(frames, 0u);
}

}  // namespace
