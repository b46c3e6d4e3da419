/*
 * Checks the scan that turns an audio file into peaks, one per 512 frames, and the cache file that
 * stores them. A waveform opened on a complete cache is ready at once; otherwise the audio is
 * scanned through preProcess, processAudioBlock until it returns false, and finishProcessing.
 * Handmade caches drive the tests of validation, range conversion and overview buffers, while
 * generated audio drives those of the scan. Scans queue their notices on the main queue, so tests
 * drain it to receive them and to leave none behind.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysisSources.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"
#include "ZOLTMusicInformationRetrieval/ZOLTWaveformOperation.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// Values of a cache header; the defaults describe a valid file apart from the count. It is not
// copied as a whole, because the compiler may pad after the 32-bit field while the file has no
// gaps.
struct Header {
    std::uint32_t magic = Waveform::magic;
    std::uint64_t count = 0;
    std::uint64_t framesPerSample = 512;
    std::int64_t sampleRate = 44100;
};

std::vector<std::uint8_t> cacheBytes(const Header& header, const std::vector<float>& samples) {
    // The layout is a 28-byte header (4 + 8 + 8 + 8), four bytes per sample and one closing zero
    // byte, so nine samples take 65 bytes.
    std::vector<std::uint8_t> bytes(28 + 4 * samples.size() + 1, 0);
    std::memcpy(bytes.data(), &header.magic, 4);
    std::memcpy(bytes.data() + 4, &header.count, 8);
    std::memcpy(bytes.data() + 12, &header.framesPerSample, 8);
    std::memcpy(bytes.data() + 20, &header.sampleRate, 8);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!samples.empty()) std::memcpy(bytes.data() + 28, samples.data(), 4 * samples.size());
    return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test opens it again.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector, so a size check has to come before indexing into the
    // result.
    return {std::istreambuf_iterator<char>(in), {}};
}

// A complete cache of the samples, opened (no audio file is needed for it).
std::shared_ptr<Waveform> openedCache(const TemporaryFolder& folder, const std::vector<float>& samples) {
    const auto path = folder / "given.waveform";
    // The two omitted header fields keep their defaults of 512 frames per sample and 44100 Hz.
    writeBytes(path, cacheBytes(Header{Waveform::magic, samples.size()}, samples));
    auto waveform = Waveform::initWithFileURL(folder / "missing.wav", path);
    EXPECT_TRUE(waveform && waveform->isProcessingComplete());
    return waveform;
}

std::vector<float> ramp(std::size_t count) {
    std::vector<float> samples(count);
    // A sawtooth from 0 to 0.96 that restarts every 97 samples. A bin that crosses a restart has
    // its peak inside: samples 90 to 99 peak at index 96, so taking a bin's last value would be
    // noticed.
    for (std::size_t i = 0; i < count; ++i) samples[i] = float(i % 97) / 100.0f;
    return samples;
}

// Scans the audio file into the cache as the operation does.
std::shared_ptr<Waveform> scanned(const std::filesystem::path& audio, const std::filesystem::path& cache) {
    auto waveform = Waveform::initWithFileURL(audio, cache);
    EXPECT_TRUE(waveform);
    // EXPECT_TRUE records the failure and carries on, so null has to be returned before the
    // pointer is used. Callers check the result or dereference it at once.
    if (!waveform) return nullptr;
    waveform->preProcess();
    while (waveform->processAudioBlock()) {
    }
    waveform->finishProcessing();
    return waveform;
}

// A file system with no space left: a small tmpfs mounted at `where` and filled.
// Needs the right to mount (root); ok() says whether it could be made.
class FullFileSystem {
public:
    // Leaves _mounted false when the process is not root or the mount fails; the destructor then
    // has nothing to unmount, and the folder remains an ordinary one.
    explicit FullFileSystem(const std::filesystem::path& where) : _where(where) {
        std::filesystem::create_directories(where);
        if (::geteuid() != 0 || ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") != 0) return;
        _mounted = true;
        FILE* filler = std::fopen((where / "filler").c_str(), "wb");
        if (!filler) return;
        const std::vector<char> block(4096, 1);
        // Flushing after each block hands it to the file system, so running out of space shows up
        // here and not at fclose. The filler file stays in the folder and keeps the space taken.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    ~FullFileSystem() {
        // Detaching lazily takes the mount out of the directory tree even if something in it is
        // still open.
        if (_mounted) ::umount2(_where.c_str(), MNT_DETACH);
    }
    bool ok() const { return _mounted; }

private:
    std::filesystem::path _where;
    bool _mounted = false;
};

// Goes through sampleAtIndex, so the comparison sees what a reader of the waveform would see.
std::vector<float> samplesOf(const Waveform& waveform) {
    std::vector<float> samples(waveform.sampleCount());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = waveform.sampleAtIndex(i);
    return samples;
}

}  // namespace

TEST(Waveform, AMillionFramesGive1953SamplesOfThePeakOfEveryChannel) {
    TemporaryFolder folder;
    const auto audio = folder / "stereo.wav";
    // 1,000,000 / 512 is 1953.125, so 1953 samples cover frames 0 to 999,935 and the remaining 64
    // frames belong to none.
    Channels channels{sine(1'000'000, 220, 44100, 0.25), sine(1'000'000, 3000, 44100, 0.125)};
    channels[1][999'935] = -0.9f;   // the last frame of the last sample, in the second channel
    channels[0][999'936] = 0.95f;   // after the last whole group: no sample
    channels[0][512 * 7 + 3] = 0.5f;
    writeWave(audio, channels, 44100);
    const auto cache = folder / "stereo.waveform";
    auto waveform = scanned(audio, cache);
    ASSERT_TRUE(waveform);
    EXPECT_FALSE(waveform->isProcessingComplete()) << "a scan never marks itself complete";
    ASSERT_EQ(waveform->sampleCount(), 1953u);
    // The frame holds -0.9, so the peak is taken from the magnitude, and from whichever channel is
    // larger.
    EXPECT_EQ(waveform->sampleAtIndex(1952), 0.9f);
    EXPECT_EQ(waveform->sampleAtIndex(7), 0.5f);
    // These samples contain no planted values; their peaks come from the two sines and are
    // recomputed here frame by frame.
    for (std::size_t k : {0u, 100u, 1951u}) {
        float peak = 0;
        for (std::size_t f = k * 512; f < k * 512 + 512; ++f) {
            peak = std::max({peak, std::fabs(channels[0][f]), std::fabs(channels[1][f])});
        }
        EXPECT_EQ(waveform->sampleAtIndex(k), peak) << k;
    }
    const auto bytes = readBytes(cache);
    // 1953 samples at 4 bytes are the 7812 bytes in the middle.
    ASSERT_EQ(bytes.size(), 28u + 7812u + 1u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fvwc");
    Header header;
    std::memcpy(&header.count, bytes.data() + 4, 8);
    std::memcpy(&header.framesPerSample, bytes.data() + 12, 8);
    std::memcpy(&header.sampleRate, bytes.data() + 20, 8);
    EXPECT_EQ(header.count, 1953u);
    EXPECT_EQ(header.framesPerSample, 512u);
    EXPECT_EQ(header.sampleRate, 44100);
    EXPECT_EQ(bytes.back(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(cache.c_str(), &info), 0);
    // The finished cache is readable and writable by its owner and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Opened again, the cache is complete and needs no audio file.
    std::filesystem::remove(audio);
    auto reopened = Waveform::initWithFileURL(audio, cache);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->isProcessingComplete());
    EXPECT_EQ(samplesOf(*reopened), samplesOf(*waveform));
    // The total comes from the cache's own geometry: 1953 * 512 = 999,936, not the million frames
    // of the deleted audio file.
    EXPECT_EQ(reopened->totalFrameCount(), 1953 * 512);
    Platform::drainMainQueue();
}

// The scan reads a window of blocks at once, one reader each: the peaks and the
// notices are those of one reader going through the file, also for peaks on the
// blocks' borders and for a file that ends before its header says.
TEST(Waveform, ReadersOfAWindowEachGiveTheirBlockAsOneReaderWould) {
    TemporaryFolder folder;
    constexpr std::int64_t block = Waveform::framesPerBlock;
    const std::int64_t frames = 5 * block + 300;
    Channels channels{sine(frames, 110, 44100, 0.2), sine(frames, 1760, 44100, 0.1)};
    channels[0][block - 1] = 0.9f;          // the last frame of a block
    channels[1][block] = -0.8f;             // the first frame of the next, in the other channel
    channels[1][2 * block - 1] = 0.7f;
    channels[0][4 * block] = -0.6f;
    channels[0][5 * block + 255] = 0.95f;   // in the last whole sample
    channels[1][5 * block + 299] = 0.99f;   // after it: no sample
    const auto whole = folder / "whole.wav";
    writeWave(whole, channels, 44100);
    // The same file cut inside its fourth block; its header still counts every frame.
    const auto cut = folder / "cut.wav";
    std::filesystem::copy_file(whole, cut);
    // At 8 bytes a frame, two channels of 4 bytes, this removes 2 * block - 1000 frames from 5 *
    // block + 300 and leaves 3 * block + 1300, which is inside the fourth block.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - (2 * block - 1000) * 8);

    const auto scan = [&](const std::filesystem::path& audio, std::size_t readers) {
        // The reader count is part of the name, so no scan finds the complete cache that an
        // earlier one left behind and skips the work.
        const auto cache = folder / (audio.stem().string() + "-" + std::to_string(readers) + ".waveform");
        auto waveform = Waveform::initWithFileURL(audio, cache);
        std::vector<SampleRange> ranges;
        // The subscription has to live until the queue is drained below, since the notices are
        // delivered there. Passing the waveform limits it to notices about this scan.
        auto subscription = Platform::NotificationCenter::defaultCenter().addObserver(
            WaveformHasAvailableFramesNotification, waveform.get(), [&](const Platform::Notification& n) {
                if (auto* available = n.userInfoAs<WaveformAvailableFrames>()) ranges.push_back(available->range);
            });
        waveform->preProcess(readers);
        while (waveform->processAudioBlock()) {
        }
        waveform->finishProcessing();
        // Delivers the queued notices, which fill ranges; returning before this would give an
        // empty list.
        Platform::drainMainQueue();
        return std::pair(samplesOf(*waveform), ranges);
    };

    // The reference is worked out from the generated channels, independent of any reader; the
    // division drops the incomplete group of frames at the end.
    std::vector<float> expected(std::size_t(frames / 512), 0.0f);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        for (std::size_t f = k * 512; f < k * 512 + 512; ++f) {
            expected[k] = std::max({expected[k], std::fabs(channels[0][f]), std::fabs(channels[1][f])});
        }
    }
    const auto [oneReader, oneReadersRanges] = scan(whole, 1);
    EXPECT_EQ(oneReader, expected);
    // The trailing 300 frames are announced although a sample needs 512, so the announced ranges
    // reach the end of the file even where the samples do not.
    EXPECT_EQ(oneReadersRanges.back(), (SampleRange{5 * block, 300}));
    const auto [cutByOne, cutRanges] = scan(cut, 1);
    ASSERT_LT(cutRanges.back().location + cutRanges.back().length, 4 * block) << "the cut file ends in its fourth block";
    // The file has six blocks, so 8 readers are more than there are blocks to hand out. Comparing
    // the pairs also compares the order in which the ranges were announced.
    for (const std::size_t readers : {2u, 3u, 8u}) {
        EXPECT_EQ(scan(whole, readers), std::pair(oneReader, oneReadersRanges)) << readers << " readers";
        EXPECT_EQ(scan(cut, readers), std::pair(cutByOne, cutRanges)) << readers << " readers, cut";
    }
}

TEST(Waveform, CacheFilesThatAreNotCompleteAreRebuilt) {
    TemporaryFolder folder;
    const auto audio = folder / "tone.wav";
    // 5000 frames give nine whole samples, the same number as in the handmade caches, so a rebuilt
    // file has the same size as a complete one.
    writeWave(audio, {sine(5000, 440, 8000)}, 8000);
    const std::vector<float> nine = ramp(9);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool complete;
    };
    auto withHeader = [&](Header h) { return cacheBytes(h, nine); };
    // The huge values aim at the validation's own arithmetic: 2^62 samples of 4 bytes wrap to 0 in
    // 64 bits, and 9 * 2^61 frames do not fit either, so a plain product could make a bad header
    // look small enough. Ten samples would need 69 bytes where the file has 65. Negative zero
    // passes because it compares equal to zero.
    const std::vector<Case> cases = {
        {"complete", withHeader({Waveform::magic, 9}), true},
        {"other magic", withHeader({0x63777667, 9}), false},
        {"ten bytes", std::vector<std::uint8_t>(10, 1), false},
        {"empty", {}, false},
        {"more samples than the file holds", withHeader({Waveform::magic, 10}), false},
        {"a count that overflows", withHeader({Waveform::magic, std::uint64_t(1) << 62}), false},
        {"no frames per sample", withHeader({Waveform::magic, 9, 0}), false},
        {"frames that overflow", withHeader({Waveform::magic, 9, std::uint64_t(1) << 61}), false},
        {"no sample rate", withHeader({Waveform::magic, 9, 512, 0}), false},
        // A scan never writes these: peaks are magnitudes, and a file of no samples
        // would never be scanned again.
        {"no samples", cacheBytes({Waveform::magic, 0}, {}), false},
        {"a NaN peak", cacheBytes({Waveform::magic, 9}, {0, 0.5f, std::nanf(""), 0, 0, 0, 0, 0, 0}), false},
        {"a negative peak", cacheBytes({Waveform::magic, 9}, {0, 0.5f, -0.25f, 0, 0, 0, 0, 0, 0}), false},
        {"a negative zero", cacheBytes({Waveform::magic, 9}, {0, 0.5f, -0.0f, 0, 0, 0, 0, 0, 0}), true},
    };
    for (const auto& c : cases) {
        const auto cache = folder / "tone.waveform";
        // Each case overwrites the same path, including the cache rebuilt by the case before it.
        writeBytes(cache, c.bytes);
        auto waveform = Waveform::initWithFileURL(audio, cache);
        ASSERT_TRUE(waveform) << c.name;
        EXPECT_EQ(waveform->isProcessingComplete(), c.complete) << c.name;
        if (c.complete) {
            // Two cases are complete, but the one with a negative zero stores other samples, so
            // the values are compared just for the bytes made from nine.
            if (c.bytes.size() == withHeader({Waveform::magic, 9}).size() && c.bytes == withHeader({Waveform::magic, 9})) {
                EXPECT_EQ(samplesOf(*waveform), nine) << c.name;
            }
            continue;
        }
        // A rebuilt cache takes the audio file's geometry and replaces the file once scanned.
        EXPECT_EQ(waveform->sampleCount(), 5000u / 512u) << c.name;
        EXPECT_EQ(readBytes(cache), c.bytes) << c.name << ": untouched until the scan ends";
        waveform->preProcess();
        while (waveform->processAudioBlock()) {
        }
        waveform->finishProcessing();
        // Nine samples again make 28 + 36 + 1 = 65 bytes, whatever size the rejected file had.
        EXPECT_EQ(readBytes(cache).size(), 28u + 4u * 9u + 1u) << c.name;
    }
    Platform::drainMainQueue();
}

TEST(Waveform, ACacheFileCutShortUnderAReaderDoesNotFaultIt) {
    TemporaryFolder folder;
    const auto samples = ramp(100'000);
    auto waveform = openedCache(folder, samples);
    // Reading a mapped page that lies past the end of its file raises SIGBUS, so the samples must
    // not depend on the cache file keeping its length after it was opened.
    std::filesystem::resize_file(folder / "given.waveform", 0);
    EXPECT_EQ(samplesOf(*waveform), samples);
}

TEST(Waveform, OverviewBuffers) {
    TemporaryFolder folder;
    const auto samples = ramp(150);
    auto waveform = openedCache(folder, samples);
    // Largest sample from index from up to but not including to.
    auto peak = [&](std::size_t from, std::size_t to) {
        return *std::max_element(samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(to));
    };
    struct Case {
        std::uint64_t bin;
        SampleRange range;
        bool exists;
        SampleRange rangeAfter;
        std::vector<float> values;
    };
    std::vector<float> tens;
    for (std::size_t i = 0; i < 10; ++i) tens.push_back(peak(20 + 10 * i, 30 + 10 * i));
    // A start of 25 is rounded down to the bin border 20, and {140, 20} is cut to the ten samples
    // that exist. When less than one bin fits, one value covers what is there and the start stays
    // put: {147, 10} with bins of 4 becomes {147, 3} and is not moved to 144. A range starting at
    // the end, 150, gives no buffer and is left as it was.
    const std::vector<Case> cases = {
        {10, {25, 100}, true, {20, 100}, tens},
        {1, {140, 20}, true, {140, 10}, std::vector<float>(samples.begin() + 140, samples.end())},
        {500, {3, 50}, true, {3, 50}, {peak(3, 53)}},
        {10, {150, 5}, false, {150, 5}, {}},
        {4, {147, 10}, true, {147, 3}, {peak(147, 150)}},
    };
    for (const auto& c : cases) {
        // The call adjusts the range it is given, so it gets a copy of the constant case.
        SampleRange range = c.range;
        auto values = waveform->overviewBufferWithBinSize(c.bin, range);
        ASSERT_EQ(values.has_value(), c.exists) << c.bin << " " << c.range.location;
        EXPECT_EQ(range, c.rangeAfter) << c.bin << " " << c.range.location;
        if (values) { EXPECT_EQ(*values, c.values) << c.bin << " " << c.range.location; }
    }
}

// Frame ranges as a damaged song stores them, up to the ends of the 64-bit range:
// rounded down at both ends, the end held at the range's end instead of wrapping.
TEST(Waveform, SampleRangesOfFrameRangesToTheEndsOfTheRange) {
    TemporaryFolder folder;
    auto waveform = openedCache(folder, ramp(10));
    // The expected values below are worked out for 512 frames per sample, so another value makes
    // them meaningless.
    ASSERT_EQ(waveform->framesPerSample(), 512u);
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t samples = std::int64_t(1) << 54;  // 2^63 frames, 512 a sample
    const struct {
        SampleRange frames, samples;
    } cases[] = {
        {{1000, 2000}, {1, 4}},
        {{-1, 1}, {-1, 1}},
        {{-513, 2}, {-2, 1}},
        {{lowest, 10}, {-samples, 0}},
        {{lowest, highest}, {-samples, samples - 1}},
        {{0, highest}, {0, samples - 1}},
        {{highest - 100, 1000}, {samples - 1, 0}},
        {{highest, highest}, {samples - 1, 0}},
        {{lowest, lowest}, {-samples, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(waveform->sampleRangeForFrameRange(c.frames), c.samples) << c.frames.location << " " << c.frames.length;
    }
}

TEST(Waveform, PointBuffers) {
    TemporaryFolder folder;
    const auto samples = ramp(1000);
    auto waveform = openedCache(folder, samples);
    // Root mean square of count samples, summed in double and rounded to float at the end.
    auto rms = [&](std::size_t from, std::size_t count) {
        double sum = 0;
        for (std::size_t i = from; i < from + count; ++i) sum += double(samples[i]) * samples[i];
        return float(std::sqrt(sum / double(count)));
    };
    // The ramp has no negative samples, so -1 marks entries that were not written. The ranges in
    // this test are a begin and an end, not a location and a length: {200, 300} spans 100 samples.
    std::vector<float> buffer(120, -1.0f);
    // As many values as samples: one sample each.
    waveform->fillPointBuffer(buffer, 100, {200, 300});
    EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + 100), std::vector<float>(samples.begin() + 200, samples.begin() + 300));
    EXPECT_EQ(buffer[100], -1.0f) << "only count values are written";

    // Values always cover the whole range, whether or not it divides by the count:
    // a scrubber's overview must end where the song ends.
    waveform->fillOverviewBuffer(buffer, 100);
    // 1000 samples over 100 values give ten samples a value, so value 42 covers samples 420 to
    // 429.
    for (std::size_t i : {0u, 42u, 99u}) EXPECT_FLOAT_EQ(buffer[i], rms(i * 10, 10)) << i;
    // Borders are rounded down: value 0 ends at 9.99 and takes samples 0 to 8, while value 99
    // starts at 989.01 and takes the ten from 989 to 998.
    waveform->fillPointBuffer(buffer, 100, {0, 999});  // 9.99 samples a value
    EXPECT_FLOAT_EQ(buffer[0], rms(0, 9));
    EXPECT_FLOAT_EQ(buffer[99], rms(989, 10));
    waveform->fillPointBuffer(buffer, 100, {0, 150});  // 1.5 samples a value
    // Value 0 ends at 1.5, rounded down to 1, so it holds a single sample and equals it exactly.
    EXPECT_EQ(buffer[0], samples[0]);
    EXPECT_FLOAT_EQ(buffer[99], rms(148, 2));
    // Fewer samples than values: each sample is repeated across the values.
    waveform->fillPointBuffer(buffer, 100, {0, 40});
    // Value i shows sample i * 40 / 100 in whole numbers, so values 0 to 2 repeat sample 0 and
    // value 99 shows sample 39.
    for (std::size_t i : {0u, 1u, 2u, 3u, 50u, 99u}) EXPECT_EQ(buffer[i], samples[i * 40 / 100]) << i;

    // Nothing is written for an empty range or a buffer shorter than the count.
    std::vector<float> untouched(50, -2.0f);
    waveform->fillPointBuffer(untouched, 100, {0, 1000});
    waveform->fillPointBuffer(buffer, 10, {300, 300});
    EXPECT_EQ(untouched, std::vector<float>(50, -2.0f));
    // Reads past the last sample count as silence.
    std::vector<float> tail(4, -1.0f);
    waveform->fillPointBuffer(tail, 4, {998, 1002});
    EXPECT_EQ(tail, (std::vector<float>{samples[998], samples[999], 0.0f, 0.0f}));
}

TEST(Waveform, TheScanAnnouncesItselfOnTheMainQueue) {
    TemporaryFolder folder;
    const auto audio = folder / "tone.wav";
    writeWave(audio, {sine(150'000, 440, 44100)}, 44100);
    auto waveform = Waveform::initWithFileURL(audio, folder / "tone.waveform");
    std::vector<std::string> names;
    std::vector<SampleRange> ranges;
    // Declared after names and ranges, which the callbacks write to, so the subscriptions are
    // destroyed first.
    std::vector<Platform::Subscription> subscriptions;
    for (const char* name : {WaveformDidBeginScanningFileNotification, WaveformHasAvailableFramesNotification,
                             WaveformDidFinishScanningFileNotification}) {
        subscriptions.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
            name, waveform.get(), [&](const Platform::Notification& n) {
                names.push_back(n.name);
                // The notices of the beginning and the end carry no frame range, so the cast gives
                // null and they add a name alone.
                if (auto* frames = n.userInfoAs<WaveformAvailableFrames>()) ranges.push_back(frames->range);
            }));
    }
    waveform->preProcess();
    while (waveform->processAudioBlock()) {
    }
    waveform->finishProcessing();
    // Scanning merely queues the notices; the observers are called when the main queue is drained.
    EXPECT_TRUE(names.empty());
    Platform::drainMainQueue();
    EXPECT_EQ(names, (std::vector<std::string>{WaveformDidBeginScanningFileNotification,
                                               WaveformHasAvailableFramesNotification,
                                               WaveformHasAvailableFramesNotification,
                                               WaveformHasAvailableFramesNotification,
                                               WaveformDidFinishScanningFileNotification}));
    // 150,000 frames are two blocks of 65,536 and a rest of 18,928.
    EXPECT_EQ(ranges, (std::vector<SampleRange>{{0, 65536}, {65536, 65536}, {131072, 18928}}));
}

TEST(Waveform, AnUnreadableAudioFileGivesNoWaveformAndNoCache) {
    TemporaryFolder folder;
    writeBytes(folder / "noise.wav", std::vector<std::uint8_t>(1000, 7));
    EXPECT_FALSE(Waveform::initWithFileURL(folder / "noise.wav", folder / "noise.waveform"));
    EXPECT_FALSE(std::filesystem::exists(folder / "noise.waveform"));
    // The operation object is created even so; the failure shows in its missing waveform.
    auto operation = ZOLTWaveformOperation::initWithAudioFileAtURL(folder / "noise.wav", folder / "noise.waveform");
    EXPECT_FALSE(operation->waveform());
}

TEST(Waveform, ACacheThatCannotBeWrittenLeavesAWaveformWithoutOne) {
    TemporaryFolder folder;
    const auto audio = folder / "tone.wav";
    writeWave(audio, {sine(50'000, 440, 8000, 0.5)}, 8000);
    // A scan with a writable cache supplies the samples that each failing case has to match.
    const auto expected = samplesOf(*scanned(audio, folder / "tone.waveform"));
    ASSERT_EQ(expected.size(), 50'000u / 512u);
    writeBytes(folder / "a-file", {1, 2, 3});
    // Declared after the folder, so it is destroyed first and the mount is gone before the
    // folder's destructor runs.
    FullFileSystem full(folder / "full");
    struct Case {
        const char* name;
        std::filesystem::path cache;
    };
    std::vector<Case> cases = {
        {"missing folder", folder / "no-such-folder" / "tone.waveform"},
        {"a file where the folder belongs", folder / "a-file" / "tone.waveform"},
    };
    // Before, the scan wrote through a mapping of a file the disk had no room for
    // and the process died of SIGBUS.
    if (full.ok()) cases.push_back({"a full disk", folder / "full" / "tone.waveform"});
    else std::printf("no full disk case: a tmpfs cannot be mounted here\n");
    for (const auto& c : cases) {
        auto waveform = scanned(audio, c.cache);
        ASSERT_TRUE(waveform) << c.name;
        EXPECT_EQ(samplesOf(*waveform), expected) << c.name;
        EXPECT_FALSE(std::filesystem::exists(c.cache)) << c.name;
        if (full.ok()) {
            // The filler is the one entry allowed here; a second would be a partly written file
            // left behind by a scan.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "full"), {}), 1) << c.name;
        }
    }
    Platform::drainMainQueue();
}

// A ten-minute file (8000 Hz stereo FLAC, made by ffmpeg): the scan's samples live in
// a mapping of the cache file, and equal the peaks numpy computes from ffmpeg's own
// decode.
TEST(Waveform, TenMinutesAgreeWithNumpyOnFFmpegsDecode) {
    TemporaryFolder folder;
    const auto audio = folder / "ten-minutes.flac";
    // Merges a sine and pink noise into the two channels, so their peaks differ; the fixed seed
    // makes the noise repeatable. The test fails where ffmpeg is not available.
    const std::string make = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:sample_rate=8000:duration=600' "
                             "-f lavfi -i 'anoisesrc=color=pink:sample_rate=8000:duration=600:amplitude=0.3:seed=7' "
                             "-filter_complex '[0][1]amerge=inputs=2,volume=0.8' -c:a flac '" +
                             audio.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto cache = folder / "ten-minutes.waveform";
    auto waveform = scanned(audio, cache);
    ASSERT_TRUE(waveform);
    // 4,800,000 frames divide by 512 without a rest, which gives 9375 samples.
    ASSERT_EQ(waveform->sampleCount(), 600u * 8000u / 512u);

    // On Linux this lists the files mapped into the running process. The waveform must still be
    // alive here for its mapping to appear.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), {});
    EXPECT_NE(mapped.find(cache.string()), std::string::npos) << "the samples are a mapping of the cache file";

    // Decodes to interleaved 32-bit floats, groups 512 frames of two channels into rows of 1024
    // values and takes each row's largest magnitude. The cache is read from byte 28, behind its
    // header. The printed line holds the sample count, the number of differing peaks and the
    // largest difference.
    const std::string script =
        "import numpy,subprocess,sys\n"
        "raw=subprocess.run(['ffmpeg','-v','error','-i',sys.argv[1],'-f','f32le','-'],capture_output=True).stdout\n"
        "x=numpy.frombuffer(raw,dtype='<f4').reshape(-1,2)\n"
        "n=x.shape[0]//512\n"
        "peaks=numpy.abs(x[:n*512]).reshape(n,512*2).max(axis=1).astype('<f4')\n"
        "cache=numpy.fromfile(sys.argv[2],dtype='<f4',offset=28,count=n)\n"
        "print(n, int(numpy.sum(peaks!=cache)), float(numpy.max(numpy.abs(peaks-cache))))\n";
    const auto scriptPath = folder / "peaks.py";
    std::ofstream(scriptPath) << script;
    FILE* pipe = ::popen(("/usr/bin/python3 '" + scriptPath.string() + "' '" + audio.string() + "' '" +
                          cache.string() + "'").c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[256] = {};
    // The result is kept and checked after the pipe is closed, because a failing assertion returns
    // at once and would leave it open.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    ASSERT_TRUE(read);
    std::istringstream fields(line);
    std::uint64_t count = 0, differing = 0;
    // Stays visibly negative in the failure message if the script's line could not be read that
    // far.
    double largest = -1;
    fields >> count >> differing >> largest;
    EXPECT_EQ(count, waveform->sampleCount());
    // Zero differences asks for exact equality of the stored floats, not closeness.
    EXPECT_EQ(differing, 0u) << "largest difference " << largest;
    Platform::drainMainQueue();
}
