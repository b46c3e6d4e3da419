/*
 * Covers the spectrogram object, its archives and cache files, and the operation that computes it
 * from an audio file. Most object tests start from patterned(), whose values can be recomputed
 * from row and column, so a misplaced tile, block or archived value shows up at once. Archive
 * tests alter a valid archive through its property list and check which changes are refused.
 * Operation tests write a wave file, run the operation on the calling thread and then drain the
 * main queue, which must happen before queued notifications can be seen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "AnalysisSources.h"
#include "OperationRecorder.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/PropertyList.h"
#include "TestSupport/ArchiveReadBack.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// A spectrogram of the operation's geometry whose value at (row, column) is
// (row x 7 + column) mod 11 / 10.
std::shared_ptr<Spectrogram> patterned(std::uint64_t rows) {
    // Sample rate, block length, skip length, bins per note, start note, end note and display
    // offset, in that order. The end note is exclusive: (108 - 22) * 5 = 430 columns, the number
    // used throughout these tests.
    auto spectrogram = Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 0);
    spectrogram->setLength(rows);
    auto& matrix = *spectrogram->matrixRepresentation();
    for (std::size_t r = 0; r < matrix.rows(); ++r) {
        for (std::size_t c = 0; c < matrix.columns(); ++c) {
            // Components are stored row by row, one row for each time frame.
            matrix.mutableComponents()[r * matrix.columns() + c] = float((r * 7 + c) % 11) / 10.0f;
        }
    }
    return spectrogram;
}

// The expected grey value of a matrix value that is not negative. lround rounds halves up here, so
// 0.5 * 255 = 127.5 becomes 128.
std::uint8_t pixel(float value) { return value >= 1 ? 255 : std::uint8_t(std::lround(value * 255)); }

// Repeatable noise: the fixed starting state gives the same samples on every run. The unsigned
// multiplication is meant to wrap. The upper 24 bits of the state are scaled to [-1, 1) and then
// by the amplitude; the low bits are dropped because they repeat quickly in a generator of this
// kind.
std::vector<float> noise(std::int64_t count, double amplitude) {
    std::vector<float> x(static_cast<std::size_t>(count));
    std::uint32_t state = 12345;
    for (auto& v : x) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(amplitude * (double(state >> 8) / double(1u << 24) * 2.0 - 1.0));
    }
    return x;
}

// The archive of the spectrogram with its object changed by `edit`.
std::vector<std::uint8_t> editedArchive(const Spectrogram& spectrogram,
                                        const std::function<void(Platform::PropertyList::Dictionary&)>& edit) {
    auto data = spectrogram.archivedData();
    EXPECT_TRUE(data.ok());
    auto plist = Platform::PropertyList::propertyListWithData(*data);
    // A keyed archive keeps its objects in one flat list. The spectrogram's entry is recognised by
    // its "displayOffset" key, so the matrix and the class entries stay as they were.
    for (auto& object : *plist->dictionaryValue()->at("$objects").arrayValue()) {
        if (auto* d = object.dictionaryValue(); d && d->contains("displayOffset")) edit(*d);
    }
    return *plist->dataWithFormat(Platform::PropertyListFormat::Binary);
}

// The column with the most energy, summed over the rows from..to.
std::size_t loudestColumn(const ZOLTRealMatrix& matrix, std::size_t from, std::size_t to) {
    std::vector<double> sums(matrix.columns(), 0.0);
    for (std::size_t r = from; r < to; ++r) {
        for (std::size_t c = 0; c < matrix.columns(); ++c) sums[c] += matrix.valueAt(r, c);
    }
    return static_cast<std::size_t>(std::max_element(sums.begin(), sums.end()) - sums.begin());
}

// Runs the operation with a delegate that answers the tuning.
std::shared_ptr<Spectrogram> computed(const std::filesystem::path& audio, double tuning = 0) {
    auto operation = ZOLTSpectrogramOperation::initWithAudioFileAtURL(audio);
    EXPECT_TRUE(operation);
    auto recorder = std::make_shared<OperationTests::Recorder>();
    // The tuning has to be in place before start(), which does the whole computation before it
    // returns.
    recorder->tuning = tuning;
    operation->setDelegate(recorder);
    operation->start();
    Platform::drainMainQueue();
    return operation->spectrogram();
}

}  // namespace

TEST(Spectrogram, SegmentsCutTheMatrixIntoTilesOfBlockLengthRows) {
    auto spectrogram = patterned(1300);
    ASSERT_EQ(spectrogram->frequencyBinCount(), 430u);
    // Only whole segments are counted: 1300 / 512 is 2, yet index 2 below still yields the
    // remaining 276 rows. A caller that needs the trailing part has to ask for the index equal to
    // the count.
    EXPECT_EQ(spectrogram->imageSegmentCount(), 2u);
    struct Case {
        std::uint32_t index;
        bool exists;
        std::int64_t rows, location;
    };
    // Sample positions are rows times the skip length of 128, so segment 1 starts at 512 * 128 =
    // 65536 and segment 2 covers 276 * 128 samples from 131072.
    for (const Case& c : {Case{0, true, 512, 0}, Case{1, true, 512, 65536}, Case{2, true, 276, 131072},
                          Case{3, false, 0, 0}}) {
        auto segment = spectrogram->imageSegmentAtIndex(c.index);
        ASSERT_EQ(bool(segment), c.exists) << c.index;
        if (!segment) continue;
        EXPECT_EQ(segment->sampleRange().location, c.location);
        EXPECT_EQ(segment->sampleRange().length, c.rows * 128);
        const auto& image = *segment->spectralImage();
        ASSERT_EQ(image.height(), std::size_t(c.rows));
        ASSERT_EQ(image.width(), 430u);
        // The first and last rows of each tile are checked, where an error in the tile's offset or
        // height would show.
        for (std::size_t k : {std::size_t(0), std::size_t(c.rows - 1)}) {
            for (std::size_t bin : {0, 17, 429}) {
                const std::size_t frame = c.index * 512 + k;
                EXPECT_EQ(image.bytes()[k * 430 + bin], pixel(float((frame * 7 + bin) % 11) / 10.0f));
            }
        }
    }
    // A length of whole segments has no trailing one.
    EXPECT_FALSE(patterned(1024)->imageSegmentAtIndex(2));
}

TEST(Spectrogram, InsertedBlocksAreAnnouncedOnTheMainQueueAfterTheirValues) {
    auto spectrogram = Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 0);
    spectrogram->setLength(2048);
    std::vector<SpectrogramBlockInfo> announced;
    float seen = -1;
    auto subscription = Platform::NotificationCenter::defaultCenter().addObserver(
        SpectrogramDidProcessBlockNotification, spectrogram.get(), [&](const Platform::Notification& n) {
            announced.push_back(*n.userInfoAs<SpectrogramBlockInfo>());
            // Read inside the observer, so the test proves that the values were already in the
            // matrix when the notification arrived, not merely after the queue was drained.
            seen = spectrogram->matrixRepresentation()->valueAt(1024, 3);
        });
    auto block = ZOLTMutableRealMatrix::initWithRows(512, 430);
    block->mutableComponents()[3] = 0.5f;
    spectrogram->insertConstantQBlock(*block, 1024);
    // Inserting only queues the notification. Nothing is delivered until the main queue runs.
    EXPECT_TRUE(announced.empty());
    Platform::drainMainQueue();
    ASSERT_EQ(announced.size(), 1u);
    // Row 1024 is in block 1024 / 512 = 2, and the range is given in samples: 1024 * 128 = 131072,
    // with length 512 * 128 = 65536.
    EXPECT_EQ(announced[0].index, 2);
    EXPECT_EQ(announced[0].sampleRange, (SampleRange{131072, 65536}));
    EXPECT_EQ(seen, 0.5f);
    // A new length clears every value.
    spectrogram->setLength(2048);
    // The length is the same as before, and still the matrix starts again from zeros.
    EXPECT_EQ(spectrogram->matrixRepresentation()->valueAt(1024, 3), 0.0f);
}

// A long recording's matrix lives in a mapped file whose written pages leave memory:
// what was inserted must read back whole, in tiles, from the cache and after a
// second length.
TEST(Spectrogram, ALongMatrixKeepsEveryInsertedValue) {
    constexpr std::uint64_t rows = 20480;  // 8.8 million values: mapped
    auto spectrogram = Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 0);
    spectrogram->setLength(rows);
    const auto value = [](std::uint64_t row, std::uint64_t column) { return float((row * 7 + column) % 11) / 10.0f; };
    // Forty blocks of 512 rows fill the matrix completely, so no row is left to its initial zero.
    for (std::uint64_t first = 0; first < rows; first += 512) {
        auto block = ZOLTMutableRealMatrix::initWithRows(512, 430);
        for (std::uint64_t r = 0; r < 512; ++r) {
            for (std::uint64_t c = 0; c < 430; ++c) block->mutableComponents()[r * 430 + c] = value(first + r, c);
        }
        spectrogram->insertConstantQBlock(*block, first);
    }
    Platform::drainMainQueue();
    // Exact comparison is right here: the expected value comes from the same expression that
    // filled the blocks, and neither the mapping nor the cache file may alter a bit of it.
    const auto matches = [&](const Spectrogram& s) {
        if (s.length() != rows) return false;
        for (std::uint64_t r = 0; r < rows; ++r) {
            for (std::uint64_t c = 0; c < 430; ++c) {
                if (s.matrixRepresentation()->valueAt(r, c) != value(r, c)) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(matches(*spectrogram));
    // Segment 39 is the last of 20480 / 512 = 40, and its row 511 is matrix row 20479, the very
    // last.
    const auto segment = spectrogram->imageSegmentAtIndex(39);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->spectralImage()->bytes()[511 * 430 + 429], pixel(value(39 * 512 + 511, 429)));
    EXPECT_TRUE(matches(*spectrogram));  // making a tile let go of nothing but memory

    TemporaryFolder folder;
    ASSERT_TRUE(spectrogram->writeCacheFile(folder / "long.spectrogram").ok());
    auto read = Spectrogram::spectrogramWithCacheFile(folder / "long.spectrogram");
    ASSERT_TRUE(read.ok()) << read.error().debugDescription();
    EXPECT_TRUE(matches(**read));
    EXPECT_TRUE(matches(*spectrogram));  // the writing let go of nothing but memory

    spectrogram->setLength(rows);
    // The last value was 0.5 or some other pattern value only by position; after the new length it
    // has to be zero even where pages had already been written out.
    EXPECT_EQ(spectrogram->matrixRepresentation()->valueAt(rows - 1, 429), 0.0f);
}

// A recording of a little over two hours makes more values than a cache file may hold:
// its spectrogram is whole (setting its length stopped the process), only not cached.
TEST(Spectrogram, AMatrixTooLongToCacheIsMadeAndNotCached) {
    // The smallest row count whose values exceed the archive limit: the division rounds down, and
    // one more row of 430 columns passes it.
    constexpr std::uint64_t rows = ZOLTRealMatrix::maximumArchivedElementCount / 430 + 1;
    auto spectrogram = Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 0);
    spectrogram->setLength(rows);
    ASSERT_EQ(spectrogram->length(), rows);
    // A single row placed at the very end shows that the matrix is usable over its full length and
    // that a block may be shorter than the block length.
    auto block = ZOLTMutableRealMatrix::initWithRows(1, 430);
    block->mutableComponents()[429] = 0.5f;
    spectrogram->insertConstantQBlock(*block, rows - 1);
    Platform::drainMainQueue();
    EXPECT_EQ(spectrogram->matrixRepresentation()->valueAt(rows - 1, 429), 0.5f);

    TemporaryFolder folder;
    const auto written = spectrogram->writeCacheFile(folder / "long.spectrogram");
    // Too many values is an ordinary error result, which the caller can ignore and go on using the
    // spectrogram in memory.
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "long.spectrogram"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "."));  // nor a temporary file left
}

TEST(Spectrogram, SpectralImageBytesAndMask) {
    auto image = SpectrogramSpectralImage::initWithSize({5, 1});
    ASSERT_TRUE(image);
    // Out-of-range values are clamped and NaN becomes 0. The others are scaled by 255 and rounded:
    // 0.5 gives 127.5 and so 128, 0.2 gives 51.
    image->fillImageRows(std::vector<float>{-0.5f, 0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.2f});
    EXPECT_EQ(std::vector<std::uint8_t>(image->bytes().begin(), image->bytes().end()),
              (std::vector<std::uint8_t>{0, 128, 255, 0, 51}));
    const auto mask = image->newImageMaskWithScale(0.75);
    // The decode range runs from the scale down to 0, so the scale is carried by the mask and the
    // bytes need no change.
    EXPECT_EQ(mask.decode[0], 0.75);
    EXPECT_EQ(mask.decode[1], 0.0);
    EXPECT_EQ(mask.bytesPerRow, 5u);
    EXPECT_EQ(mask.bytes->data(), image->bytes().data()) << "the mask shares the bitmap";
    // A size has to be whole and must not be negative; otherwise no image is made.
    EXPECT_FALSE(SpectrogramSpectralImage::initWithSize({2.5, 1}));
    EXPECT_FALSE(SpectrogramSpectralImage::initWithSize({-1, 1}));
}

TEST(Spectrogram, ArchiveRoundTripsAndPythonReadsIt) {
    auto spectrogram = patterned(600);
    auto data = spectrogram->archivedData();
    ASSERT_TRUE(data.ok());
    // The archive is described by a reader outside this library, which guards the class name and
    // the set of keys as a file format and not just as something this code can read back.
    EXPECT_EQ(TestSupport::describedByPlistlib(*data),
              "Spectrogram binsPerNote,blockLength,displayOffset,endNote,matrixRepresentation,sampleRate,skipLength,"
              "startNote,version");
    auto decoded = Spectrogram::unarchivedSpectrogram(*data);
    ASSERT_TRUE(decoded.ok()) << decoded.error().debugDescription();
    const auto& copy = **decoded;
    EXPECT_EQ(copy.sampleRate(), 11025u);
    EXPECT_EQ(copy.blockLength(), 512u);
    EXPECT_EQ(copy.skipLength(), 128u);
    EXPECT_EQ(copy.binsPerNote(), 5u);
    EXPECT_EQ(copy.startNote(), 22);
    EXPECT_EQ(copy.endNote(), 108);
    EXPECT_EQ(copy.displayOffset(), 0u);
    // 600 rows are one block of 512 and 88 more, so the length must survive even when it is not a
    // multiple of the block length.
    ASSERT_EQ(copy.length(), 600u);
    EXPECT_TRUE(std::equal(copy.matrixRepresentation()->components(),
                           copy.matrixRepresentation()->components() + 600 * 430,
                           spectrogram->matrixRepresentation()->components()));
}

TEST(Spectrogram, ArchivesWithMissingOrDamagedValues) {
    using Dictionary = Platform::PropertyList::Dictionary;
    auto spectrogram = patterned(10);
    // The two defaults are the values the untouched archive holds, so a case names other numbers
    // only where decoding has to supply something different.
    struct Case {
        const char* name;
        std::function<void(Dictionary&)> edit;
        bool decodes;
        std::uint32_t blockLength = 512;
        std::uint32_t displayOffset = 0;
    };
    // A missing display offset decodes as 4096, not as the archived 0, and a missing block length
    // as 512. Version, matrix and end note have no such fallback. Numbers must fit their fields,
    // or a start note of 300 cut to one byte would pass as 44. The geometry must match the 430
    // columns: one more note makes 87 * 5 = 435 and six bins make 86 * 6 = 516.
    const std::vector<Case> cases = {
        {"no display offset", [](Dictionary& d) { d.erase("displayOffset"); }, true, 512, 4096},
        {"no block length", [](Dictionary& d) { d.erase("blockLength"); }, true, 512, 0},
        {"version 3", [](Dictionary& d) { d["version"] = Platform::PropertyList(std::int64_t(3)); }, false},
        {"no version", [](Dictionary& d) { d.erase("version"); }, false},
        {"version as text", [](Dictionary& d) { d["version"] = Platform::PropertyList("4"); }, false},
        {"no matrix", [](Dictionary& d) { d.erase("matrixRepresentation"); }, false},
        {"block length 0", [](Dictionary& d) { d["blockLength"] = Platform::PropertyList(std::int64_t(0)); }, false},
        {"start note beyond a byte", [](Dictionary& d) { d["startNote"] = Platform::PropertyList(std::int64_t(300)); },
         false},
        {"negative skip", [](Dictionary& d) { d["skipLength"] = Platform::PropertyList(std::int64_t(-1)); }, false},
        // A header that contradicts its matrix: 86 notes of 5 bins are 430 columns.
        {"one note more", [](Dictionary& d) { d["endNote"] = Platform::PropertyList(std::int64_t(109)); }, false},
        {"six bins a note", [](Dictionary& d) { d["binsPerNote"] = Platform::PropertyList(std::int64_t(6)); }, false},
        {"no end note", [](Dictionary& d) { d.erase("endNote"); }, false},
        {"notes the other way round",
         [](Dictionary& d) {
             d["startNote"] = Platform::PropertyList(std::int64_t(108));
             d["endNote"] = Platform::PropertyList(std::int64_t(22));
         },
         false},
    };
    for (const auto& c : cases) {
        const auto archive = editedArchive(*spectrogram, c.edit);
        // The cache reader and the general unarchiver agree.
        auto decoded = Spectrogram::unarchivedSpectrogram(archive);
        auto general = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<Spectrogram>>(archive);
        ASSERT_EQ(decoded.ok(), c.decodes) << c.name;
        ASSERT_EQ(general.ok(), c.decodes) << c.name;
        // A refused archive has no object to inspect; the two assertions above have already
        // settled that case.
        if (!decoded) continue;
        EXPECT_EQ((*decoded)->blockLength(), c.blockLength) << c.name;
        EXPECT_EQ((*decoded)->displayOffset(), c.displayOffset) << c.name;
        EXPECT_EQ((*general)->blockLength(), c.blockLength) << c.name;
        EXPECT_EQ((*general)->displayOffset(), c.displayOffset) << c.name;
    }
}

TEST(Spectrogram, TheCacheReaderAllowsOnlyItsClassesAndChecksTheFile) {
    auto spectrogram = patterned(20);
    auto archive = *spectrogram->archivedData();
    auto plist = Platform::PropertyList::propertyListWithData(archive);
    // In a keyed archive the class name is an entry of its own that the instances refer to.
    // Renaming that entry relabels the matrix and leaves its data untouched, so only the class
    // check can refuse it.
    for (auto& object : *plist->dictionaryValue()->at("$objects").arrayValue()) {
        auto* d = object.dictionaryValue();
        if (d && d->contains("$classname") && *d->at("$classname").stringValue() == "ZOLTRealMatrix") {
            (*d)["$classname"] = Platform::PropertyList("NSMutableData");
        }
    }
    EXPECT_FALSE(Spectrogram::unarchivedSpectrogram(*plist->dataWithFormat(Platform::PropertyListFormat::Binary)).ok());
    // Cut anywhere, or with a byte changed in the trailer or the offset table, the
    // archive does not decode (or decodes to a whole spectrogram).
    for (std::size_t cut : {std::size_t(0), std::size_t(8), archive.size() / 2, archive.size() - 1}) {
        EXPECT_FALSE(Spectrogram::unarchivedSpectrogram(std::span(archive.data(), cut)).ok()) << cut;
    }
    // The trailer of a binary property list is its last 32 bytes, so the 40 covered here also
    // reach the end of the offset table before it. XOR with a nonzero value changes the byte in
    // each case.
    for (std::size_t at = archive.size() - 40; at < archive.size(); ++at) {
        auto changed = archive;
        changed[at] ^= 0xA5;
        auto decoded = Spectrogram::unarchivedSpectrogram(changed);
        if (decoded) {
            // Some changes may do no harm to the result. What may not happen is a decode that
            // succeeds with a different length.
            EXPECT_EQ((*decoded)->length(), 20u) << at;
        }
    }
}

TEST(Spectrogram, StreamedCacheFilesAreKeyedArchivesToEveryReader) {
    TemporaryFolder folder;
    const auto path = folder / "song.spectrogram";
    auto spectrogram = patterned(700);
    ASSERT_TRUE(spectrogram->writeCacheFile(path).ok());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(TestSupport::describedByPlistlib(bytes),
              "Spectrogram binsPerNote,blockLength,displayOffset,endNote,matrixRepresentation,sampleRate,skipLength,"
              "startNote,version");
    auto general = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<Spectrogram>>(bytes);
    auto streamed = Spectrogram::spectrogramWithCacheFile(path);
    // Both results have the same type, so pointers to them can share one loop. In the body, the
    // three stars go through the pointer, the result and the shared pointer.
    for (const auto* read : {&general, &streamed}) {
        ASSERT_TRUE(read->ok()) << read->error().debugDescription();
        const Spectrogram& copy = ***read;
        EXPECT_EQ(copy.sampleRate(), 11025u);
        EXPECT_EQ(copy.startNote(), 22);
        EXPECT_EQ(copy.endNote(), 108);
        ASSERT_EQ(copy.length(), 700u);
        EXPECT_TRUE(std::equal(copy.matrixRepresentation()->components(),
                               copy.matrixRepresentation()->components() + 700 * 430,
                               spectrogram->matrixRepresentation()->components()));
    }
}

TEST(Spectrogram, CacheFilesArePrivateAndReadBack) {
    TemporaryFolder folder;
    const auto path = folder / "song.spectrogram";
    // An existing file with wider permissions is put in place first, because overwriting a file
    // normally keeps its mode. The explicit chmod makes the starting mode independent of the
    // process's umask.
    std::ofstream(path) << "an older, readable file";
    ::chmod(path.c_str(), 0644);
    auto spectrogram = patterned(40);
    ASSERT_TRUE(spectrogram->writeCacheFile(path).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits; only the owner may read and write, whatever the mode
    // was before.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto read = Spectrogram::spectrogramWithCacheFile(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ((*read)->length(), 40u);
    // A file cut short does not decode.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    EXPECT_FALSE(Spectrogram::spectrogramWithCacheFile(path).ok());
    EXPECT_FALSE(Spectrogram::spectrogramWithCacheFile(folder / "missing").ok());
}

TEST(SpectrogramOperation, ProcessingRateAndBlockCount) {
    TemporaryFolder folder;
    struct Case {
        double fileRate;
        std::int64_t samples;
        std::uint64_t processingRate;
        std::uint64_t frames;
    };
    // Files at 44100 Hz are processed at 11025 Hz, the lower rates as they are. The length is
    // counted in whole blocks of 65536 processed samples, each giving 512 frames, so one sample
    // more, 65537, already makes 1024. Six seconds at 44100 Hz become 66150 samples, again two
    // blocks.
    for (const Case& c : {Case{8000, 65536, 8000, 512}, Case{11025, 65536, 11025, 512},
                          Case{11025, 65537, 11025, 1024}, Case{44100, 44100 * 6, 11025, 1024}}) {
        const auto audio = folder / "tone.wav";
        writeWave(audio, {sine(c.samples, 330, c.fileRate)}, c.fileRate);
        auto operation = ZOLTSpectrogramOperation::initWithAudioFileAtURL(audio);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->processingSampleRate(), c.processingRate);
        operation->start();
        Platform::drainMainQueue();
        EXPECT_EQ(operation->spectrogram()->length(), c.frames) << c.fileRate << " " << c.samples;
        EXPECT_EQ(operation->spectrogram()->sampleRate(), c.processingRate);
    }
    EXPECT_FALSE(ZOLTSpectrogramOperation::initWithAudioFileAtURL(folder / "missing.wav"));
}

TEST(SpectrogramOperation, BandsFollowTheTuningReference) {
    TemporaryFolder folder;
    // Column 5 (note - 22) + 2 is the centre of a note's five bins: A4 is column 237.
    struct Case {
        double tone;
        double tuning;
        std::size_t column;
    };
    // Made at 8000 Hz, whose plan is quicker to build.
    for (const Case& c : {Case{440, 0, 237}, Case{440, -3, 237}, Case{453, 453, 237}, Case{453, 0, 240},
                          Case{453, 1000, 240}, Case{906, 453, 297}}) {
        const auto audio = folder / "tone.wav";
        writeWave(audio, {sine(32768, c.tone, 8000)}, 8000);
        auto spectrogram = computed(audio, c.tuning);
        // The first 100 rows are skipped to keep the onset of the tone out of the sums; the file
        // fills one block, so the matrix has 512 rows and 400 is within it.
        EXPECT_EQ(loudestColumn(*spectrogram->matrixRepresentation(), 100, 400), c.column)
            << c.tone << " Hz with A4 = " << c.tuning;
    }
}

TEST(SpectrogramOperation, BinsAboveTheNyquistFrequencyStayZero) {
    TemporaryFolder folder;
    struct Case {
        double rate;
        std::size_t firstZeroColumn;
    };
    // At 8000 Hz, bins from 4000 Hz on (and the few below that the plan cannot
    // reach) are left out.
    for (const Case& c : {Case{8000, 426}, Case{11025, 430}}) {
        const auto audio = folder / "noise.wav";
        writeWave(audio, {noise(65536, 0.5)}, c.rate);
        auto spectrogram = computed(audio);
        const auto& matrix = *spectrogram->matrixRepresentation();
        ASSERT_EQ(matrix.columns(), 430u);
        for (std::size_t column = 0; column < 430; ++column) {
            // The comparison works both ways: every column below the limit must have energy, which
            // is why the input is noise, and every column from it on must be zero. Row 256 is in
            // the middle of the block, away from its edges.
            EXPECT_EQ(matrix.valueAt(256, column) > 0, column < c.firstZeroColumn) << c.rate << " Hz, column " << column;
        }
    }
}

TEST(SpectrogramOperation, CancellingDuringTheBlocksStopsAfterTheCurrentBlock) {
    TemporaryFolder folder;
    const auto audio = folder / "noise.wav";
    writeWave(audio, {noise(3 * 65536, 0.5)}, 11025);
    auto operation = ZOLTSpectrogramOperation::initWithAudioFileAtURL(audio);
    auto recorder = std::make_shared<OperationTests::Recorder>();
    operation->setDelegate(recorder);
    // The main queue's driver hears of each block's notification as it is queued,
    // on the operation's thread.
    int blocks = 0;
    Platform::mainQueue().setDriver([&] {
        // Cancels once, during the first block. The count goes on, so a further block that was
        // still announced would show in the assertion below.
        if (++blocks == 1) operation->cancel();
    });
    operation->start();
    // The driver refers to local variables of this test, so it is removed before the queue is used
    // again.
    Platform::mainQueue().setDriver(nullptr);
    Platform::drainMainQueue();
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(recorder->calls().back(), "didEnd");
    // The progress finishes at 3 and the delegate still hears "didEnd", although only the first of
    // the three blocks was computed.
    EXPECT_EQ(operation->progress()->completedUnitCount(), 3);
    const auto& matrix = *operation->spectrogram()->matrixRepresentation();
    // The matrix has its full 3 * 512 rows despite the cancellation. Row 511, the last of the
    // first block, is filled and row 512 is still zero, so a cancelled spectrogram has to be
    // expected with an empty remainder.
    ASSERT_EQ(matrix.rows(), 1536u);
    EXPECT_GT(matrix.valueAt(511, 100), 0.0f);
    EXPECT_EQ(matrix.valueAt(512, 100), 0.0f);
}

// The geometry of a four-minute song, as the operation computes it (a few seconds:
// 41 blocks of 512 frames, and the archive read by Python).
TEST(SpectrogramOperation, AFourMinuteSong) {
    TemporaryFolder folder;
    const auto audio = folder / "song.wav";
    writeWave(audio, {noise(240 * 11025, 0.3)}, 11025);
    auto spectrogram = computed(audio);
    // 2,646,000 samples padded to 41 blocks of 65,536, one frame every 128.
    EXPECT_EQ(spectrogram->length(), 20992u);
    EXPECT_EQ(spectrogram->frequencyBinCount(), 430u);
    EXPECT_EQ(spectrogram->startNote(), 22);
    EXPECT_EQ(spectrogram->endNote(), 108);
    EXPECT_EQ(spectrogram->binsPerNote(), 5u);
    // Padding makes the length a multiple of the block length, so here the count includes every
    // segment and there is no trailing one.
    EXPECT_EQ(spectrogram->imageSegmentCount(), 41u);
    auto data = spectrogram->archivedData();
    ASSERT_TRUE(data.ok());
    // Twelve characters are the class name and the space after it; the key list is compared in the
    // archive tests above.
    EXPECT_EQ(TestSupport::describedByPlistlib(*data).substr(0, 12), "Spectrogram ");
}
