/*
 * Checks how audio frames travel from a source into PCM buffers and matrices: straight from a
 * source, from a wave file, through a block cache and from a copy held in memory. Most tests drive
 * a synthetic source whose sample is ten times the frame number plus the channel, so a misplaced
 * frame shows in its value. That source also logs the ranges it was asked for in `fills` and can
 * be told to fail at a given one, which lets tests check what was loaded as well as what was
 * delivered. The remaining tests cover the helpers that zero and copy buffer frames, and the ring
 * that the cache turns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "AnalysisSources.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// Prefilled into matrices to show which cells a read wrote. Neither the synthetic samples, which
// are never negative, nor the sines here, at most 0.5 in size, can equal it.
constexpr float untouched = -7.0f;

// The result is dereferenced unchecked, so pass only rates and channel counts that have a standard
// format.
ZOLTAudio::AudioFormat format(double rate, std::uint32_t channels) {
    return *ZOLTAudio::AudioFormat::standardFormat(rate, channels);
}

}  // namespace

TEST(AudioBufferDataSource, ReadAllFramesGivesOneRowPerFrame) {
    SyntheticAudioSource source(1000, 2, 8000);
    auto all = source.readAllFrames();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->rows(), 1000);
    ASSERT_EQ(all->columns(), 2);
    for (std::int64_t r : {0, 1, 500, 999}) {
        EXPECT_EQ((*all)(r, 0), float(r * 10));
        EXPECT_EQ((*all)(r, 1), float(r * 10 + 1));
    }
}

TEST(AudioBufferDataSource, ReadsPastTheEndComeBackShortAndLeaveTheRestOfTheMatrix) {
    TemporaryFolder folder;
    const auto path = folder / "stereo.wav";
    const Channels samples{sine(3000, 440, 8000, 0.5), sine(3000, 660, 8000, 0.25)};
    writeWave(path, samples, 8000);
    auto source = AudioFileDataSource::make(path);
    ASSERT_TRUE(source) << source.error().debugDescription();
    // Asks for 1500 frames of a 3000 frame file, of which only 2000..<3000 exist.
    const FrameRange range{2000, 3500};

    auto buffer = (*source)->pcmBuffer(range);
    ASSERT_TRUE(buffer);
    // Capacity follows the request, while the length counts the frames really read: 3000 - 2000 =
    // 1000.
    EXPECT_EQ((*buffer)->frameCapacity(), 1500u);
    EXPECT_EQ((*buffer)->frameLength(), 1000u);

    Matrix<float> m(1500, 2, untouched);
    ASSERT_TRUE((*source)->copyFrames(range, m));
    for (std::int64_t r : {0, 1, 999}) {
        EXPECT_EQ(m(r, 0), samples[0][std::size_t(2000 + r)]) << r;
        EXPECT_EQ(m(r, 1), samples[1][std::size_t(2000 + r)]) << r;
    }
    // Rows from 1000 on stand for frames past the end. They keep their old values rather than
    // turning to zero, and the copy still succeeds.
    for (std::int64_t r : {1000, 1499}) {
        EXPECT_EQ(m(r, 0), untouched);
        EXPECT_EQ(m(r, 1), untouched);
    }
}

TEST(AudioBufferDataSource, AMonoSourceFillsOnlyTheFirstColumn) {
    SyntheticAudioSource mono(100, 1, 8000);
    Matrix<float> m(10, 2, untouched);
    // Rows count from the start of the range, not of the source: row 0 holds frame 50, so 500.
    ASSERT_TRUE(mono.copyFrames({50, 60}, m));
    for (std::int64_t r = 0; r < 10; ++r) {
        EXPECT_EQ(m(r, 0), float((50 + r) * 10));
        EXPECT_EQ(m(r, 1), untouched);
    }
}

TEST(AudioBufferDataSource, ReadErrorsReachTheCallerAndLeaveTheMatrix) {
    SyntheticAudioSource source(100, 1, 8000);
    source.failAtFill = 0;
    Matrix<float> m(10, 1, untouched);
    const auto status = source.copyFrames({0, 10}, m);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().domain, "Test");
    EXPECT_EQ(m(0, 0), untouched);
    // The index counts the fills logged so far, so the current size makes the very next one fail.
    source.failAtFill = source.fills.size();
    EXPECT_FALSE(source.frames({0, 10}));
}

TEST(AudioBufferDataSource, CountsFromTheFileThatDoNotFitMemoryAreErrors) {
    // A source claiming a billion stereo frames: read at once, that is an error, not an
    // attempt to allocate 8 GB.
    SyntheticAudioSource huge(std::int64_t(1) << 30, 2, 44100);
    auto all = huge.readAllFrames();
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().domain, MusicInformationRetrievalErrorDomain);
    EXPECT_FALSE(huge.pcmBuffer({0, std::int64_t(1) << 30}));
    // No fill was logged, so the size is refused before the source is read.
    EXPECT_TRUE(huge.fills.empty());
}

TEST(AudioFileDataSource, OpensFilesAndReportsWhatItCannotOpen) {
    TemporaryFolder folder;
    const auto path = folder / "a.wav";
    writeWave(path, {sine(4410, 100, 44100), sine(4410, 200, 44100)}, 44100);
    auto source = AudioFileDataSource::make(path);
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->frameCount(), 4410);
    EXPECT_EQ((*source)->countOfElementsPerFrame(), 2);
    EXPECT_EQ((*source)->frameRate(), 44100.0);

    EXPECT_FALSE(AudioFileDataSource::make(folder / "missing.wav"));
    const auto text = folder / "text.wav";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is opened below.
    std::ofstream(text) << "not audio at all";
    EXPECT_FALSE(AudioFileDataSource::make(text));
}

TEST(AudioFileDataSource, SamplesThatAreNotFiniteReadAsSilenceAndTouchNothingElse) {
    TemporaryFolder folder;
    const auto path = folder / "damaged.wav";
    std::vector<float> x = sine(1000, 440, 8000);
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[101] = std::numeric_limits<float>::infinity();
    x[500] = -std::numeric_limits<float>::infinity();
    writeWave(path, {x}, 8000);
    auto source = AudioFileDataSource::make(path);
    ASSERT_TRUE(source);
    auto all = (*source)->readAllFrames();
    ASSERT_TRUE(all);
    for (std::int64_t r = 0; r < 1000; ++r) {
        // The damaged samples need an explicit zero here, since NaN never compares equal, even to
        // itself. Frames 99 and 102 beside them must come back exact.
        const float expected = (r == 100 || r == 101 || r == 500) ? 0.0f : x[std::size_t(r)];
        ASSERT_EQ((*all)(r, 0), expected) << r;
    }
}

TEST(PCMBufferFrames, ZeroingAndCopyingRaiseTheFrameLengthOnly) {
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(format(8000, 2), 4096);
    for (std::uint32_t i = 0; i < 4096; ++i) buffer->channelData(0)[i] = buffer->channelData(1)[i] = 1.0f;
    buffer->setFrameLength(100);
    // Without a count the zeroing runs to the capacity, not to the frame length of 100, and so
    // raises the length to 4096.
    zeroFrames(*buffer, 0, std::nullopt, 2);
    EXPECT_EQ(buffer->frameLength(), 4096u);
    EXPECT_EQ(buffer->channelData(1)[4095], 0.0f);

    buffer->setFrameLength(3000);
    // Frames 10..<15 end below the current length, which must not shrink to 15.
    zeroFrames(*buffer, 10, 5, 1);
    EXPECT_EQ(buffer->frameLength(), 3000u);

    auto source = ZOLTAudio::AudioPCMBuffer::create(format(8000, 2), 16);
    for (std::uint32_t i = 0; i < 16; ++i) source->channelData(0)[i] = float(i);
    auto destination = ZOLTAudio::AudioPCMBuffer::create(format(8000, 2), 16);
    // Six frames from source frame 4 land at destination frame 2, so the length becomes 2 + 6 = 8.
    copyFrames(*destination, *source, 4, 2, 6, 2);
    EXPECT_EQ(destination->frameLength(), 8u);
    EXPECT_EQ(destination->channelData(0)[2], 4.0f);
    EXPECT_EQ(destination->channelData(0)[7], 9.0f);
    // Overlapping frames of one buffer move as if through a copy.
    copyFrames(*source, *source, 0, 1, 8, 1);
    EXPECT_EQ(source->channelData(0)[1], 0.0f);
    // A plain forward loop would have carried frame 0 along and left 0 here instead of 7.
    EXPECT_EQ(source->channelData(0)[8], 7.0f);
}

TEST(PCMBufferFramesDeathTest, ChannelsTheBuffersLackStopEvenAnEmptyCopy) {
    // This style runs the test again from the start in a new process, so the buffers are also
    // created there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto mono = ZOLTAudio::AudioPCMBuffer::create(format(8000, 1), 16);
    auto stereo = ZOLTAudio::AudioPCMBuffer::create(format(8000, 2), 16);
    EXPECT_DEATH(copyFrames(*stereo, *mono, 0, 0, 0, 2), "No valid floatChannelData on source or destination buffer");
    EXPECT_DEATH(zeroFrames(*mono, 0, 0, 2), "No valid floatChannelData");
}

// MARK: - Cache

namespace {

// One step of a cache scenario. `delivered` may be less than the request's length, and `loads` is
// empty when the cached blocks suffice.
struct CacheRequest {
    FrameRange request;
    std::int64_t delivered;
    std::vector<FrameRange> loads;  // fills of the wrapped source this request makes
};

// All requests go through one cache, so their order matters: each finds the blocks the earlier
// ones left. A failed ASSERT leaves only this helper, not the calling test.
void runRequests(std::int64_t sourceFrames, std::int64_t cacheSize, const std::vector<CacheRequest>& requests) {
    auto source = std::make_shared<SyntheticAudioSource>(sourceFrames, 2, 8000);
    CachingAudioBufferDataSource cache(source, cacheSize);
    for (const CacheRequest& r : requests) {
        SCOPED_TRACE(testing::Message() << "request " << r.request.lower << "..<" << r.request.upper);
        source->fills.clear();
        // The extra frame gives an empty request a buffer of capacity one rather than zero.
        auto buffer = ZOLTAudio::AudioPCMBuffer::create(source->audioFormat(), std::uint32_t(r.request.count()) + 1);
        ASSERT_TRUE(cache.fill(*buffer, r.request));
        EXPECT_EQ(buffer->frameLength(), std::uint32_t(r.delivered));
        EXPECT_EQ(source->fills, r.loads);
        for (std::int64_t i = 0; i < r.delivered; ++i) {
            ASSERT_EQ(buffer->channelData(1)[i], float((r.request.lower + i) * 10 + 1)) << i;
        }
    }
}

}  // namespace

TEST(CachingAudioBufferDataSource, ForwardReadersLoadEachAlignedBlockOnce) {
    // The request 25000..<26000 takes 600 frames from the cached block 12800..<25600 and 400 from
    // the one it loads.
    runRequests(100000, 12800,
                {
                    {{0, 4096}, 4096, {{0, 12800}}},
                    {{4096, 8192}, 4096, {}},
                    {{8192, 12288}, 4096, {}},
                    // The ring turns: 0..<12800 becomes current, the next block is loaded.
                    {{12288, 16384}, 4096, {{12800, 25600}}},
                    {{25000, 26000}, 1000, {{25600, 38400}}},
                    // Before the cached blocks: flush, load the aligned block.
                    {{1000, 2000}, 1000, {{0, 12800}}},
                    // An empty request flushes (and loads the block at its position).
                    {{5000, 5000}, 0, {{0, 12800}}},
                });
}

TEST(CachingAudioBufferDataSource, RequestsAcrossABlockAndAtTheEndComeBackShort) {
    // Only the aligned block is loaded on a first request, so it delivers to its end.
    runRequests(100000, 12800, {{{12000, 13000}, 800, {{0, 12800}}}});
    // Blocks are cut at the source's end. Request 192..<256 gets 8 frames from 100..<200 and 50
    // from 200..<250, hence 58.
    runRequests(250, 100,
                {
                    {{0, 64}, 64, {{0, 100}}},
                    {{64, 128}, 64, {{100, 200}}},
                    {{128, 192}, 64, {}},
                    {{192, 256}, 58, {{200, 250}}},
                    // Past the source: flushed, 200..<250 loaded again, nothing delivered.
                    {{256, 320}, 0, {{200, 250}}},
                });
}

TEST(CachingAudioBufferDataSource, AFailedLoadIsReportedAndNotKept) {
    auto source = std::make_shared<SyntheticAudioSource>(100000, 1, 8000);
    CachingAudioBufferDataSource cache(source, 1000);
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(source->audioFormat(), 500);
    ASSERT_TRUE(cache.fill(*buffer, {0, 500}));
    // The first request logged one fill, so index 1 is the load of 1000..<2000 that the next
    // request needs.
    source->failAtFill = 1;
    auto status = cache.fill(*buffer, {800, 1300});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().domain, "Test");
    // Frames 800..<1000 were cached, yet a failed request delivers none of them.
    EXPECT_EQ(buffer->frameLength(), 0u);
    // The block that failed holds nothing and the ring stands where it stood; the
    // next request loads the block again.
    EXPECT_EQ(cache.cachedRanges(), (std::vector<FrameRange>{{}, {0, 1000}}));
    ASSERT_TRUE(cache.fill(*buffer, {800, 1300}));
    EXPECT_EQ(buffer->frameLength(), 500u);
    // Frame 800 + 499 = 1299 lies in the block whose load failed before.
    EXPECT_EQ(buffer->channelData(0)[499], float(1299 * 10));
}

TEST(RingBuffer, TurnsOverItsElements) {
    RingBuffer<int> ring(std::vector<int>{1, 2, 3});
    EXPECT_EQ(ring.current(), 1);
    EXPECT_EQ(ring.next(), 2);
    ring.advance();
    ring.advance();
    EXPECT_EQ(ring.current(), 3);
    EXPECT_EQ(ring.next(), 1);
}

// MARK: - In memory

TEST(InMemoryAudioDataSource, ReadsTheWholeSourceInBlocks) {
    auto source = std::make_shared<SyntheticAudioSource>(131072, 2, 8000);
    InMemoryAudioDataSource memory(source, InMemoryAudioDataSource::defaultReadBufferSize);
    Matrix<float> m(2, 2, untouched);
    EXPECT_EQ(memory.frameCount(), 0);
    EXPECT_EQ(memory.countOfElementsPerFrame(), 0);
    EXPECT_EQ(memory.frameRate(), 0.0);
    // Before `prepare` the source is empty, and a copy succeeds without writing anything.
    ASSERT_TRUE(memory.copyFrames({0, 2}, m));
    EXPECT_EQ(m(1, 1), untouched);

    ASSERT_TRUE(memory.prepare());
    // The length is an exact multiple of the block, so both full reads leave the end unseen and a
    // third, empty one finds it.
    EXPECT_EQ(source->fills, (std::vector<FrameRange>{{0, 65536}, {65536, 131072}, {131072, 131072}}));
    EXPECT_EQ(memory.frameCount(), 131072);
    EXPECT_EQ(memory.countOfElementsPerFrame(), 2);
    EXPECT_EQ(memory.frameRate(), 8000.0);
    // The two frames come from different reads, which checks the seam between blocks.
    ASSERT_TRUE(memory.copyFrames({65535, 65537}, m));
    EXPECT_EQ(m(0, 0), float(65535 * 10));
    EXPECT_EQ(m(1, 1), float(65536 * 10 + 1));
    // Once prepared, a range reaching past the end is an error, unlike the short read a file
    // source gives.
    EXPECT_FALSE(memory.copyFrames({131071, 131073}, m));
}

TEST(InMemoryAudioDataSource, AFailedOrTooLargeReadLeavesItAsItWas) {
    auto source = std::make_shared<SyntheticAudioSource>(1000, 1, 8000);
    InMemoryAudioDataSource memory(source, 300);
    ASSERT_TRUE(memory.prepare());
    source->fills.clear();
    // With blocks of 300, the third read fails after 600 frames have already arrived.
    source->failAtFill = 2;
    ASSERT_FALSE(memory.prepare());
    // The count is still 1000, not 600: a partial read does not replace the earlier contents.
    EXPECT_EQ(memory.frameCount(), 1000);

    auto huge = std::make_shared<SyntheticAudioSource>(std::int64_t(1) << 30, 1, 8000);
    InMemoryAudioDataSource tooLarge(huge, 65536);
    ASSERT_FALSE(tooLarge.prepare());
    EXPECT_TRUE(huge->fills.empty());
    EXPECT_EQ(tooLarge.frameCount(), 0);
}
