#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "TestSupport/RealtimeChecks.h"
#include "ZOLTAudio/ZOLTAudioFileReader.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

constexpr std::int64_t fileFrames = 40000;
constexpr std::uint32_t blockFrames = 1000;

// Frame i of the file holds i ÷ 2^20 on the left and its negative on the
// right: every frame tells where it came from, exactly, through a float WAV.
float frameValue(std::int64_t frame) { return float(frame) / 1048576.0f; }

class ReaderFile {
public:
    ReaderFile() {
        Channels samples(2, std::vector<float>(fileFrames));
        for (std::int64_t i = 0; i < fileFrames; ++i) {
            samples[0][i] = frameValue(i);
            samples[1][i] = -frameValue(i);
        }
        AudioFileSettings settings;
        settings.bitDepth = 32;
        settings.floatingPoint = true;
        path_ = folder_ / "ramp.wav";
        writeFile(path_, samples, settings);
    }

    std::shared_ptr<ZOLTExtendedAudioFile> open() const {
        auto file = ZOLTExtendedAudioFile::forPlayback(path_);
        EXPECT_TRUE(file) << file.error().debugDescription();
        return *file;
    }

private:
    TemporaryFolder folder_;
    fs::path path_;
};

// A reader of the ramp file, made as playback makes it.
struct RampReader {
    explicit RampReader(std::uint32_t buffers = 5)
        : opened(file.open()), reader(buffers, blockFrames, opened->streamDescription()) {
        reader.setAudioFile(opened);
    }
    ReaderFile file;
    std::shared_ptr<ZOLTExtendedAudioFile> opened;
    ZOLTAudioFileReader reader;
};

// Two channels of `frames` frames as a buffer list.
struct StereoList {
    explicit StereoList(std::uint32_t frames) : left(frames), right(frames) {
        list.buffers = {{1, frames * 4, left.data()}, {1, frames * 4, right.data()}};
    }
    std::vector<float> left, right;
    AudioBufferList list;
};

// The play order that the reader must give: forward or reversed, wrapping in
// the loop while the position is inside it.
struct PlayModel {
    bool reverse = false;
    std::optional<FrameRange> loop;
    std::int64_t position = 0;

    bool atEnd() const { return reverse ? position < 0 : position >= fileFrames; }
    std::int64_t next() {
        const std::int64_t frame = position;
        const bool inside = loop && frame >= loop->location && frame < loop->location + loop->length;
        if (!reverse) {
            position = (inside && frame + 1 == loop->location + loop->length) ? loop->location : frame + 1;
        } else {
            position = (inside && frame == loop->location) ? loop->location + loop->length - 1 : frame - 1;
        }
        return frame;
    }
};

// Copies through the reader in blocks of changing sizes and returns the song
// frame of every frame copied (read back from its value), checking that each
// copy's segments name exactly the frames it delivered.
std::vector<std::int64_t> playFrames(ZOLTAudioFileReader& reader, std::int64_t count, bool waiting) {
    static constexpr std::uint32_t sizes[] = {1, 7, 333, 1000, 4096, 64, 999, 1001, 2};
    StereoList buffers(4096);
    std::vector<float>& left = buffers.left;
    std::vector<float>& right = buffers.right;
    std::vector<std::int64_t> frames;
    std::size_t turn = 0;
    int idleTurns = 0;
    while (std::int64_t(frames.size()) < count) {
        std::uint32_t n = std::min<std::uint32_t>(sizes[turn++ % std::size(sizes)], std::uint32_t(count - std::int64_t(frames.size())));
        PlayedSegments segments;
        reader.copyInto(buffers.list, n, &segments);
        std::vector<std::int64_t> named;
        for (std::uint32_t s = 0; s < segments.count; ++s) {
            for (std::int64_t k = 0; k < segments.items[s].count; ++k) named.push_back(segments.items[s].start + k * segments.items[s].step);
        }
        EXPECT_EQ(named.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto frame = std::int64_t(std::lround(double(left[i]) * 1048576.0));
            EXPECT_EQ(right[i], -left[i]);
            if (i < named.size()) {
                EXPECT_EQ(named[i], frame) << "copy " << turn << " frame " << i;
            }
            frames.push_back(frame);
        }
        if (n == 0) {
            if (reader.reachedEndOfStream()) break;
            EXPECT_FALSE(waiting) << "a waiting copy came back empty before the end";
            if (++idleTurns > 2000) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return frames;
}

struct PlayCase {
    const char* name;
    bool reverse;
    std::optional<FrameRange> loop;
    std::int64_t start;
    std::int64_t frames;  // to copy; more than the stream holds reaches its end
};

const PlayCase playCases[] = {
    {"ForwardWholeFile", false, std::nullopt, 0, fileFrames + 10},
    {"ForwardFromTheMiddle", false, std::nullopt, 12345, fileFrames},
    {"ReversedFromTheEnd", true, std::nullopt, fileFrames, fileFrames + 10},
    {"ReversedFromTheMiddle", true, std::nullopt, 23456, fileFrames},
    {"LoopEnteredFromBefore", false, FrameRange{5500, 2500}, 3000, 12000},
    {"LoopReversed", true, FrameRange{5500, 2500}, 7200, 12000},
    {"LoopShorterThanABlockAcrossABoundary", false, FrameRange{997, 6}, 990, 200},
    {"LoopOverTheWholeFile", false, FrameRange{0, fileFrames}, fileFrames - 50, 3000},
    {"LoopReachingTheEndOfTheFile", true, FrameRange{fileFrames - 1500, 1500}, fileFrames - 10, 5000},
};

class ReaderPlayOrder : public ::testing::TestWithParam<std::tuple<PlayCase, bool>> {};

TEST_P(ReaderPlayOrder, CopiesEveryFrameOfThePlayOrderExactly) {
    const auto& [playCase, waiting] = GetParam();
    RampReader ramp(4);
    ZOLTAudioFileReader& reader = ramp.reader;
    reader.setReverse(playCase.reverse);
    if (playCase.loop) reader.enableLoopingInRange(*playCase.loop);
    reader.setCurrentFrame(playCase.start);
    reader.setWaitsForAudio(waiting);
    reader.start();

    PlayModel model{playCase.reverse, playCase.loop, playCase.start};
    if (playCase.reverse) model.position = std::min(model.position, fileFrames - 1);
    std::vector<std::int64_t> expected;
    while (std::int64_t(expected.size()) < playCase.frames && !model.atEnd()) expected.push_back(model.next());

    const std::vector<std::int64_t> played = playFrames(reader, playCase.frames, waiting);
    ASSERT_EQ(played.size(), expected.size());
    for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], expected[i]) << "frame " << i;
    EXPECT_EQ(reader.reachedEndOfStream(), model.atEnd());
    EXPECT_EQ(reader.currentFrame(), model.position);
    EXPECT_FALSE(reader.readError());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderPlayOrder, ::testing::Combine(::testing::ValuesIn(playCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Waiting" : "RealTime");
                         });

// Turning round, looping and seeking while the render thread copies: play
// goes on from where it was, sample-exactly.
TEST(ZOLTAudioFileReader, ChangesWhilePlayingTakeEffectFromThePlayPosition) {
    RampReader ramp;
    ZOLTAudioFileReader& reader = ramp.reader;
    reader.setCurrentFrame(10000);
    reader.setWaitsForAudio(true);
    reader.start();

    auto played = playFrames(reader, 2500, true);
    EXPECT_EQ(played.front(), 10000);
    EXPECT_EQ(played.back(), 12499);

    reader.setReverse(true);
    played = playFrames(reader, 3, true);
    EXPECT_EQ(played, (std::vector<std::int64_t>{12500, 12499, 12498}));

    // A loop away from the play position: play jumps to its end (reversed).
    reader.enableLoopingInRange({20000, 100});
    played = playFrames(reader, 3, true);
    EXPECT_EQ(played, (std::vector<std::int64_t>{20099, 20098, 20097}));

    reader.setReverse(false);
    reader.setCurrentFrame(30000);
    played = playFrames(reader, 2, true);
    EXPECT_EQ(played, (std::vector<std::int64_t>{30000, 30001}));
    EXPECT_TRUE(reader.isLooping());
    EXPECT_EQ(reader.loopRange(), (FrameRange{20000, 100}));

    // A range that keeps no frame loops nothing, and says so.
    for (FrameRange empty : {FrameRange{5000, 0}, FrameRange{fileFrames + 10, 100}}) {
        reader.enableLoopingInRange(empty);
        EXPECT_FALSE(reader.isLooping()) << empty.location;
    }

    reader.disableLooping();
    reader.setCurrentFrame(fileFrames - 1);
    played = playFrames(reader, 5, true);
    EXPECT_EQ(played, (std::vector<std::int64_t>{fileFrames - 1}));
    EXPECT_TRUE(reader.reachedEndOfStream());
}

// A seek while running waits for the block there, so the next copy delivers.
TEST(ZOLTAudioFileReader, StartAndSeekHaveAudioReadyForTheNextCopy) {
    RampReader ramp;
    ZOLTAudioFileReader& reader = ramp.reader;
    reader.setCurrentFrame(1234);
    reader.start();
    ASSERT_TRUE(reader.running());
    StereoList buffers(256);
    for (const std::int64_t frame : {std::int64_t(1234), std::int64_t(33000), std::int64_t(7)}) {
        if (frame != 1234) reader.setCurrentFrame(frame);
        EXPECT_EQ(reader.currentFrame(), frame);
        std::uint32_t n = 256;
        reader.copyInto(buffers.list, n);
        EXPECT_EQ(n, 256u) << "at " << frame;
        EXPECT_EQ(buffers.left[0], frameValue(frame));
    }
    reader.stop();
    EXPECT_FALSE(reader.running());
}

// Copying on the render thread allocates, locks and waits on nothing, forward,
// reversed and looped.
TEST(ZOLTAudioFileReader, CopiesAllocateNothing) {
    RampReader ramp;
    ZOLTAudioFileReader& reader = ramp.reader;
    reader.enableLoopingInRange({2000, 2500});
    reader.setCurrentFrame(2000);
    reader.start();
    // Let the worker decode the loop's blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    StereoList buffers(512);
    PlayedSegments segments;
    std::uint64_t delivered = 0;
    auto countedCopies = [&] {
        TestSupport::RealtimeScope scope;
        for (int i = 0; i < 100; ++i) {
            std::uint32_t n = 512;
            reader.copyInto(buffers.list, n, &segments);
            delivered += n;
            (void)reader.currentFrame();
            (void)reader.reachedEndOfStream();
        }
        const auto counts = scope.counts();
        return counts.allocations + counts.locks + counts.waits;
    };
    EXPECT_EQ(countedCopies(), 0);
    reader.setReverse(true);
    EXPECT_EQ(countedCopies(), 0);
    EXPECT_EQ(delivered, 200u * 512u);
}

}  // namespace

namespace {

// The worker and another thread (the scrub window of the main thread) read
// the same file object at once; each gets its own frames.
TEST(ZOLTAudioFileReader, SharesItsFileWithAnotherReadingThread) {
    RampReader ramp(3);
    ramp.reader.setWaitsForAudio(true);
    ramp.reader.start();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread scrub([&] {
        StereoList window(300);
        for (std::int64_t frame = 0; !done.load(); frame = (frame + 7919) % (fileFrames - 300)) {
            std::uint32_t n = 300;
            if (!ramp.opened->readIntoAudioBufferList(window.list, frame, n) || n != 300) wrong.fetch_add(1);
            for (std::uint32_t i = 0; i < n; ++i) {
                if (window.left[i] != frameValue(frame + i)) wrong.fetch_add(1);
            }
        }
    });
    const auto played = playFrames(ramp.reader, fileFrames, true);
    done.store(true);
    scrub.join();
    ASSERT_EQ(std::int64_t(played.size()), fileFrames);
    for (std::int64_t i = 0; i < fileFrames; ++i) ASSERT_EQ(played[std::size_t(i)], i);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
