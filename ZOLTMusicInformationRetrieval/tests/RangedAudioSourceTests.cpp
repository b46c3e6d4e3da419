#include <gtest/gtest.h>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RangedAudioBufferDataSource.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

TEST(RangedAudioBufferDataSource, RangesAreClampedIntoTheSource) {
    struct Case {
        FrameRange asked;
        bool exists;
        FrameRange kept;
    };
    for (const Case& c : {Case{{100, 50000}, true, {100, 44100}}, Case{{50000, 60000}, false, {}},
                          Case{{-10, 10}, true, {0, 10}}, Case{{500, 500}, false, {}},
                          Case{{0, 44100}, true, {0, 44100}}}) {
        auto source = RangedAudioBufferDataSource::make(std::make_shared<SyntheticAudioSource>(44100, 2, 44100), c.asked);
        ASSERT_EQ(bool(source), c.exists) << c.asked.lower << " ..< " << c.asked.upper;
        if (!source) continue;
        EXPECT_EQ(source->range(), c.kept);
        EXPECT_EQ(source->frameCount(), c.kept.count());
        EXPECT_EQ(source->frameRate(), 44100);
        EXPECT_EQ(source->audioFormat().channelCount(), 2u);
    }
}

TEST(RangedAudioBufferDataSource, ReadsFromTheWindowsStart) {
    auto wrapped = std::make_shared<SyntheticAudioSource>(2000, 1, 8000);
    auto source = RangedAudioBufferDataSource::make(wrapped, {1000, 1600});
    auto buffer = source->pcmBuffer({0, 512});
    ASSERT_TRUE(buffer.ok());
    EXPECT_EQ(wrapped->fills.back(), (FrameRange{1000, 1512}));
    EXPECT_EQ((*buffer)->channelData(0)[0], 10000.0f);
    EXPECT_EQ((*buffer)->channelData(0)[511], 15110.0f);
    // Past the window's end the frames after it are read, up to the source's end.
    auto tail = source->pcmBuffer({500, 1500});
    ASSERT_TRUE(tail.ok());
    EXPECT_EQ(wrapped->fills.back(), (FrameRange{1500, 2000}));
    EXPECT_EQ((*tail)->frameLength(), 500u);
}
