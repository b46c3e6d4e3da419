/*
 * Checks audio sources that are read block by block, and the functions that wrap one source in
 * another to convert, mix, pad, cut, window or turn it into vectors. A test allocates a block from
 * the outer source and passes it to readFrame with an index; the wrapper then reads what it needs
 * from the source inside. Many inputs are ramps, where a sample's value tells which frame it came
 * from. Wrappers that keep state between reads are also read out of order, since a block's values
 * must not depend on what was read before it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// A mono block source over samples, counting its reads.
struct Recorded {
    AudioBlockSource source;
    // Shared with the source's read function, so the list keeps growing when the source has been
    // copied into a wrapper.
    std::shared_ptr<std::vector<std::int64_t>> reads = std::make_shared<std::vector<std::int64_t>>();
};

// Serves the samples in blocks of blockSize, the count rounded up and the last block short: 10000
// samples in blocks of 4096 make 3 blocks, the last with 1808 frames.
Recorded blocksOf(std::vector<float> samples, std::int64_t blockSize, double rate = 8000) {
    Recorded r;
    auto data = std::make_shared<std::vector<float>>(std::move(samples));
    const auto format = *ZOLTAudio::AudioFormat::standardFormat(rate, 1);
    const auto total = std::int64_t(data->size());
    r.source = AudioBlockSource{
        [=] { return AudioFileContext{total, blockSize, format}; },
        [=] { return (total + blockSize - 1) / blockSize; },
        [=] { return ZOLTAudio::AudioPCMBuffer::create(format, std::uint32_t(blockSize)); },
        [data, blockSize, total, reads = r.reads](std::int64_t i, AudioBlock& block) -> Platform::Status {
            // Noted before the range check, so a read that is refused is listed too.
            reads->push_back(i);
            const std::int64_t start = i * blockSize;
            if (start < 0 || start >= total) return makeError(MusicInformationDataSourceError::outOfBounds);
            const std::int64_t n = std::min(blockSize, total - start);
            std::copy_n(data->begin() + start, n, block->channelData(0));
            block->setFrameLength(std::uint32_t(n));
            return {};
        }};
    return r;
}

// Starts at 1, so frame f holds f + 1 and a 0 in a result can only be silence, never the first
// sample.
std::vector<float> ramp(std::int64_t count) {
    std::vector<float> x(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) x[std::size_t(i)] = float(i + 1);
    return x;
}

// Copies just the valid frames. A block that is reused may hold samples of an earlier read beyond
// its frame length.
std::vector<float> frames(const AudioBlock& block) {
    return std::vector<float>(block->channelData(0), block->channelData(0) + block->frameLength());
}

}  // namespace

TEST(AudioBlockSources, AFileInBlocks) {
    TemporaryFolder folder;
    const auto path = folder / "a.wav";
    const auto samples = ramp(10000);
    writeWave(path, {samples}, 8000);
    auto source = audioFile(path, 4096);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frameCount(), 3);
    EXPECT_EQ(source->context().totalFrames, 10000);
    AudioBlock block = source->allocateFrame();
    ASSERT_TRUE(source->readFrame(2, block));
    // Blocks 0 and 1 cover 8192 frames, which leaves 10000 - 8192 = 1808; the first of them has
    // the ramp value 8193.
    EXPECT_EQ(block->frameLength(), 1808u);
    EXPECT_EQ(block->channelData(0)[0], 8193.0f);
    auto outside = source->readFrame(3, block);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().domain, MusicInformationDataSourceErrorDomain);
    EXPECT_FALSE(audioFile(folder / "missing.wav", 4096));

    // Written back block by block, the file reads the same.
    ASSERT_TRUE(write(*source, folder / "copy.wav"));
    // A block as long as the file, so one read returns everything.
    auto copy = audioFile(folder / "copy.wav", 10000);
    ASSERT_TRUE(copy);
    AudioBlock all = copy->allocateFrame();
    ASSERT_TRUE(copy->readFrame(0, all));
    EXPECT_EQ(frames(all), samples);
}

TEST(AudioBlockSources, ConvertedBlocksHaveOneValueWhateverTheOrder) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> x(44100);
    for (float& v : x) v = uniform(generator);
    const auto eightKilohertz = *ZOLTAudio::AudioFormat::standardFormat(8000, 1);

    auto inOrder = converted(blocksOf(x, 1000, 44100).source, eightKilohertz, 4096);
    EXPECT_EQ(inOrder.context().totalFrames, 8000);
    // The count takes whole blocks only: 8000 / 4096 gives 1, although 3904 more frames follow in
    // block 1.
    EXPECT_EQ(inOrder.frameCount(), 1);
    AudioBlock first = inOrder.allocateFrame();
    AudioBlock second = inOrder.allocateFrame();
    ASSERT_TRUE(inOrder.readFrame(0, first));
    ASSERT_TRUE(inOrder.readFrame(1, second));  // past the count, still readable
    EXPECT_EQ(first->frameLength(), 4096u);
    EXPECT_EQ(second->frameLength(), 3904u);

    // A second converter over the same samples starts with the later block, so it can't lean on
    // state left by block 0. The values must still be equal bit for bit, not merely close.
    auto backwards = converted(blocksOf(x, 1000, 44100).source, eightKilohertz, 4096);
    AudioBlock b = backwards.allocateFrame();
    ASSERT_TRUE(backwards.readFrame(1, b));
    EXPECT_EQ(frames(b), frames(second));
    ASSERT_TRUE(backwards.readFrame(0, b));
    EXPECT_EQ(frames(b), frames(first));
    // Block 2 would start at frame 8192, past the 8000 converted frames. That is an empty block,
    // not an error.
    ASSERT_TRUE(backwards.readFrame(2, b));
    EXPECT_EQ(b->frameLength(), 0u);
}

// The resampler's chunks converted ahead on other readers of the same frames give the
// values of the one reader converting them in order: also where a reader of the
// sections fails (its chunks are converted again by the one reader, which first reads
// the input its history holds again), and where blocks are read out of order.
TEST(AudioBlockSources, ChunksConvertedAheadOnOtherReadersAreThoseOfOneReader) {
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> x(44100 * 19 + 123);  // nine and a bit chunks at 8 kHz
    for (float& v : x) v = uniform(generator);
    const auto eightKilohertz = *ZOLTAudio::AudioFormat::standardFormat(8000, 1);
    constexpr std::int64_t block = 4096;
    // A reader whose reads from `failingFrom` on fail.
    const auto reader = [&](std::int64_t failingFrom) {
        AudioBlockSource source = blocksOf(x, 8192, 44100).source;
        // The original function is saved before the member is replaced, because the new one has to
        // call it.
        auto read = source.readFrame;
        source.readFrame = [read, failingFrom](std::int64_t i, AudioBlock& into) -> Platform::Status {
            // Compares the first frame of the block. With 44100 * 8 = 352800 the reads fail from
            // block 44 on, with 0 they fail at once, and with `never` none of them does.
            if (i * 8192 >= failingFrom) return makeError(MusicInformationDataSourceError::outOfBounds);
            return read(i, into);
        };
        return source;
    };
    const auto blocks = [&](const AudioBlockSource& stream, const std::vector<std::int64_t>& order) {
        std::vector<std::vector<float>> values;
        AudioBlock b = stream.allocateFrame();
        for (std::int64_t i : order) {
            // An ASSERT can't be used in a function that returns a value, so a failed read is
            // reported and the loop goes on.
            EXPECT_TRUE(stream.readFrame(i, b));
            values.push_back(frames(b));
        }
        return values;
    };
    std::vector<std::int64_t> inOrder;
    // Blocks that start within the first 19 seconds: 152000 / 4096 is a little over 37, so the
    // order runs from 0 to 37.
    for (std::int64_t i = 0; i * block < 8000 * 19; ++i) inOrder.push_back(i);
    // Jumps ahead from 5 to 20, returns to 6, then steps backwards from 30 to 29 and skips on to
    // 31, so work done ahead for the next blocks is repeatedly not what is asked for.
    const std::vector<std::int64_t> jumping = {0, 1, 2, 3, 4, 5, 20, 21, 6, 7, 8, 30, 29, 31, 32};
    const std::int64_t never = std::numeric_limits<std::int64_t>::max();

    struct Case {
        const char* name;
        std::vector<std::int64_t> workersFailingFrom;
        // Points at one of the two orders above, which have to outlive the cases.
        const std::vector<std::int64_t>* order;
    };
    const std::vector<Case> cases = {
        {"one other reader", {never}, &inOrder},
        {"three others", {never, never, never}, &inOrder},
        {"seven others", std::vector<std::int64_t>(7, never), &inOrder},
        {"others failing from the middle", {never, 44100 * 8, 44100 * 8}, &inOrder},
        {"others failing at once", {0, 0, 0}, &inOrder},
        {"read out of order", {never, never, never}, &jumping},
    };
    for (const auto& c : cases) {
        // The reference is read in the same order as the case, by a converter that has a single
        // reader.
        const auto expected = blocks(converted(reader(never), eightKilohertz, block), *c.order);
        // The first reader never fails. The case adds one more for each entry, so {0, 0, 0} makes
        // four readers of which three are useless.
        std::vector<AudioBlockSource> readers{reader(never)};
        for (std::int64_t from : c.workersFailingFrom) readers.push_back(reader(from));
        EXPECT_EQ(blocks(converted(readers, eightKilohertz, block), *c.order), expected) << c.name;
    }
}

TEST(AudioBlockSources, StereoMixesDownToTheMean) {
    const auto format = *ZOLTAudio::AudioFormat::standardFormat(8000, 2);
    auto stereo = AudioBlockSource{[=] { return AudioFileContext{100, 50, format}; }, [] { return std::int64_t(2); },
                                   [=] { return ZOLTAudio::AudioPCMBuffer::create(format, 50); },
                                   [](std::int64_t i, AudioBlock& block) {
                                       for (std::uint32_t k = 0; k < 50; ++k) {
                                           block->channelData(0)[k] = 1.0f;
                                           block->channelData(1)[k] = float(i * 50 + k);
                                       }
                                       block->setFrameLength(50);
                                       return Platform::Status{};
                                   }};
    auto mono = mixdown(stereo);
    EXPECT_EQ(mono.context().format.channelCount(), 1u);
    AudioBlock block = mono.allocateFrame();
    ASSERT_TRUE(mono.readFrame(1, block));
    // Frame 10 of block 1 is frame 60 of the source, where the right channel holds 60 and the left
    // 1, so the mean is 30.5.
    EXPECT_EQ(block->channelData(0)[10], (1.0f + 60.0f) / 2);
}

TEST(AudioBlockSources, SilenceBeforeAndAfter) {
    struct Case {
        std::int64_t silence;
        std::vector<std::int64_t> order;
    };
    const auto samples = ramp(10000);
    // 128 frames of silence fit inside block 0, while 5000 fill it completely and reach 904 frames
    // into block 1. The totals of 10128 and 15000 frames make 3 and 4 blocks. The orders {2, 0, 1}
    // and {3, 1} need samples from further back than the read before them.
    for (const Case& c : {Case{128, {0, 1, 2}}, Case{128, {2, 0, 1}}, Case{5000, {0, 1, 2, 3}}, Case{5000, {3, 1}}}) {
        SCOPED_TRACE(testing::Message() << c.silence << " frames of silence");
        auto padded = leadingSilence(blocksOf(samples, 4096).source, c.silence);
        EXPECT_EQ(padded.context().totalFrames, 10000 + c.silence);
        EXPECT_EQ(padded.frameCount(), (10000 + c.silence + 4095) / 4096);
        AudioBlock block = padded.allocateFrame();
        for (std::int64_t i : c.order) {
            ASSERT_TRUE(padded.readFrame(i, block));
            // Full blocks up to the last one, which holds the rest: 10128 - 8192 = 1936 frames, or
            // 15000 - 12288 = 2712.
            const std::int64_t valid = std::min<std::int64_t>(4096, 10000 + c.silence - i * 4096);
            ASSERT_EQ(block->frameLength(), std::uint32_t(valid)) << i;
            for (std::int64_t k = 0; k < valid; ++k) {
                // Position in the samples, negative while still in the silence. With 5000 frames
                // of silence, k = 904 of block 1 gives 4096 + 904 - 5000 = 0, the first sample.
                const std::int64_t frame = i * 4096 + k - c.silence;
                ASSERT_EQ(block->channelData(0)[k], frame < 0 ? 0.0f : samples[std::size_t(frame)]) << i << " " << k;
            }
        }
    }

    auto recorded = blocksOf(ramp(8192), 4096);
    auto trailing = trailingSilence(recorded.source, 128);
    EXPECT_EQ(trailing.frameCount(), 3);
    AudioBlock block = trailing.allocateFrame();
    ASSERT_TRUE(trailing.readFrame(2, block));
    // The samples end exactly with block 1, so block 2 is pure silence and is made without reading
    // the source.
    EXPECT_TRUE(recorded.reads->empty());
    // Silence fills the block to its full length, though only 128 frames were asked for.
    EXPECT_EQ(block->frameLength(), 4096u);
    EXPECT_EQ(block->channelData(0)[0], 0.0f);

    auto shortTail = trailingSilence(blocksOf(ramp(5000), 4096).source, 10);
    ASSERT_TRUE(shortTail.readFrame(1, block));
    EXPECT_EQ(block->frameLength(), 4096u);
    // Block 1 has 5000 - 4096 = 904 samples, at 0 to 903; silence follows directly in the same
    // block.
    EXPECT_EQ(block->channelData(0)[903], 5000.0f);
    EXPECT_EQ(block->channelData(0)[904], 0.0f);
}

TEST(AudioBlockSources, RangesOfBlocks) {
    // The range counts blocks and excludes its upper end, so blocks 3 and 4 become 0 and 1. Block
    // 1 therefore starts at source frame 4000, with the ramp value 4001.
    auto range = inRange(blocksOf(ramp(10000), 1000).source, FrameRange{3, 5});
    EXPECT_EQ(range.frameCount(), 2);
    EXPECT_EQ(range.context().totalFrames, 2000);
    AudioBlock block = range.allocateFrame();
    ASSERT_TRUE(range.readFrame(1, block));
    EXPECT_EQ(block->channelData(0)[0], 4001.0f);
    // Index 2 would be source block 5, which exists; the range itself has to refuse it. Index -4
    // would fall before the source's first block.
    EXPECT_FALSE(range.readFrame(2, block));
    EXPECT_FALSE(range.readFrame(-4, block));
}

TEST(AudioBlockSources, WindowsLoadEachBlockOnceInOrderAndWorkInAnyOrder) {
    auto windows = hopping(trailingSilence(blocksOf(ramp(1000), 300).source, 256), 256, 32);
    // The silence counts towards the windows: 1256 / 32 rounds down to 39.
    EXPECT_EQ(windows.frameCount(), (1000 + 256) / 32);
    EXPECT_EQ(windows.context().payload.blockSize, 256);
    EXPECT_EQ(windows.context().hopSize, 32);

    auto plain = hopping(trailingSilence(blocksOf(ramp(1000), 256).source, 0), 256, 32);
    EXPECT_EQ(plain.frameCount(), 31);
    AudioBlock window = plain.allocateFrame();
    ASSERT_TRUE(plain.readFrame(30, window));
    EXPECT_EQ(window->frameLength(), 256u);
    // Window 30 starts at frame 30 * 32 = 960. It gets the last 40 samples, and zeros fill it up
    // to 256 frames.
    EXPECT_EQ(window->channelData(0)[0], 961.0f);
    EXPECT_EQ(window->channelData(0)[39], 1000.0f);
    EXPECT_EQ(window->channelData(0)[40], 0.0f);

    auto counted = blocksOf(ramp(4096 * 4), 4096);
    auto inOrder = hopping(counted.source, 256, 32);
    for (std::int64_t i = 0; i < inOrder.frameCount(); ++i) {
        ASSERT_TRUE(inOrder.readFrame(i, window));
        ASSERT_EQ(window->channelData(0)[0], float(i * 32 + 1));
        // The end of the window is compared only while it lies within the 16384 samples, which
        // holds up to window 504; windows 505 to 511 run past them.
        if (i * 32 + 255 < 4096 * 4) { ASSERT_EQ(window->channelData(0)[255], float(i * 32 + 256)); }
    }
    // Past the last block the windows read silence without asking the source.
    EXPECT_EQ(*counted.reads, (std::vector<std::int64_t>{0, 1, 2, 3}));
    // Jumps back and forth once the count of reads has been checked. Window 127 starts at frame
    // 4064 and spans blocks 0 and 1, window 128 starts exactly on block 1, and 511 runs past the
    // end.
    for (std::int64_t i : {300, 5, 127, 128, 0, 511}) {
        ASSERT_TRUE(inOrder.readFrame(i, window));
        EXPECT_EQ(window->channelData(0)[0], float(i * 32 + 1)) << i;
        if (i * 32 + 255 < 4096 * 4) { EXPECT_EQ(window->channelData(0)[255], float(i * 32 + 256)) << i; }
    }
}

TEST(AudioBlockSources, ASineInBlocksAndAsVectors) {
    auto tone = sineWave(440, 8000, 1.0, 0.5, 4096);
    EXPECT_EQ(tone.context().totalFrames, 8000);
    EXPECT_EQ(tone.frameCount(), 2);
    AudioBlock block = tone.allocateFrame();
    ASSERT_TRUE(tone.readFrame(1, block));
    EXPECT_EQ(block->frameLength(), 3904u);
    // Frame 4 of block 1 is frame 4096 + 4 = 4100 of the tone: the phase carries on across blocks.
    EXPECT_FLOAT_EQ(block->channelData(0)[4], float(0.5 * std::sin(4100.0 / 8000 * 440 * 2 * std::numbers::pi)));
    // 8000 frames divide evenly into blocks of 4000, so no empty third block is added.
    EXPECT_EQ(sineWave(440, 8000, 1.0, 0.5, 4000).frameCount(), 2);

    auto vectors = toVectors(tone);
    Vector<float> v = vectors.allocateFrame();
    EXPECT_EQ(v.count(), 4096);
    // Values that silence can't have, so the zeros after frame 3903 must have been written by the
    // read.
    v = Vector<float>(4096, 3.0f);
    ASSERT_TRUE(vectors.readFrame(1, v));
    EXPECT_EQ(v[3903], block->channelData(0)[3903]);
    EXPECT_EQ(v[3904], 0.0f);
}

TEST(AudioBlockSourcesDeathTest, VectorsOfSeveralChannelsStopAtTheFirstRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto format = *ZOLTAudio::AudioFormat::standardFormat(8000, 2);
    auto stereo = AudioBlockSource{[=] { return AudioFileContext{100, 50, format}; }, [] { return std::int64_t(2); },
                                   [=] { return ZOLTAudio::AudioPCMBuffer::create(format, 50); },
                                   [](std::int64_t, AudioBlock& b) {
                                       b->setFrameLength(50);
                                       return Platform::Status{};
                                   }};
    auto vectors = toVectors(stereo);
    Vector<float> v = vectors.allocateFrame();
    // Wrapping the stereo source and allocating a vector both work; the channel count is checked
    // when a block is read.
    EXPECT_DEATH((void)vectors.readFrame(0, v), "channelCount");
    // A window longer than the blocks it is cut from.
    EXPECT_DEATH(hopping(blocksOf(ramp(1000), 100).source, 256, 32), "blockSize <= ");
}
