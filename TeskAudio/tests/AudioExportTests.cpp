#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <thread>

#include "Platform/Dispatch.h"
#include "SongTagsTestSupport.h"
#include "TeskAudio/Export/TeskAudioExporter.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

// Every file flushed to disk by this process, by the name it had then: fsync and
// fdatasync are replaced for the whole test program, and pass the call on.
namespace {
std::mutex flushedMutex;
std::vector<std::filesystem::path> flushedFiles;

void noteFlushed(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    std::lock_guard lock(flushedMutex);
    flushedFiles.emplace_back(std::string(target, std::size_t(n)));
}
}  // namespace

extern "C" int fsync(int fd) {
    noteFlushed(fd);
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    noteFlushed(fd);
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

namespace TeskAudioTests {
namespace {

using TeskAudio::AudioExportErrorCode;
using TeskAudio::AudioExportErrorDomain;
using TeskAudio::TeskAudioExportConfiguration;
using TeskAudio::TeskAudioExporter;
using TeskAudio::TeskAudioExportMetadata;

// A stereo song: a 440 Hz tone at 0.25 with, where asked, a loud click of 64
// frames at `clickAt`.
fs::path writeSong(const fs::path& path, double rate, double seconds, std::optional<std::int64_t> clickAt = {}, float toneLevel = 0.25f) {
    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = rate;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
    EXPECT_TRUE(writer);
    const auto frames = std::int64_t(std::llround(rate * seconds));
    auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), std::uint32_t(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        float value = toneLevel * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
        if (clickAt && i >= *clickAt && i < *clickAt + 64) value = 0.9f;
        block->channelData(0)[i] = value;
        block->channelData(1)[i] = value;
    }
    block->setFrameLength(std::uint32_t(frames));
    EXPECT_TRUE((*writer)->writeFromBuffer(*block));
    EXPECT_TRUE((*writer)->close());
    return path;
}

struct Decoded {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    std::vector<float> left;
};

Decoded decode(const fs::path& path) {
    Decoded out;
    auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(path);
    if (!file) {
        ADD_FAILURE() << file.error().debugDescription();
        return out;
    }
    out.sampleRate = (*file)->streamDescription().sampleRate();
    out.channels = (*file)->streamDescription().channelsPerFrame();
    auto chunk = ZOLTAudio::AudioPCMBuffer::create(*ZOLTAudio::AudioFormat::standardFormat(out.sampleRate, out.channels), 16384);
    for (std::int64_t at = 0;;) {
        chunk->setFrameLength(16384);
        std::uint32_t read = 16384;
        EXPECT_TRUE((*file)->readIntoAudioBufferList(chunk->mutableAudioBufferList(), at, read));
        if (read == 0) break;
        out.left.insert(out.left.end(), chunk->channelData(0), chunk->channelData(0) + read);
        at += read;
    }
    return out;
}

std::string probe(const fs::path& path) {
    return commandOutput("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                         quoted(path));
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(count));
}

std::int64_t firstLoud(const std::vector<float>& x, float threshold) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > threshold) return std::int64_t(i);
    }
    return -1;
}

TeskAudioExportConfiguration to(const fs::path& destination) {
    TeskAudioExportConfiguration config;
    config.destinationURL = destination;
    return config;
}

Platform::Status exportSong(const fs::path& song, TeskAudioExportConfiguration config,
                            std::shared_ptr<TeskAudioExporter>* kept = nullptr) {
    auto exporter = TeskAudioExporter::create(song, std::move(config));
    if (!exporter) return exporter.error();
    auto status = (*exporter)->runExportOperation();
    Platform::drainMainQueue();
    if (kept) *kept = *exporter;
    return status;
}

TEST(AudioExport, FormatsFollowTheExtensionAt44100HzInStereo) {
    TemporaryFolder folder;
    const fs::path song = writeSong(folder / "song.wav", 48000, 0.3);
    struct Case {
        const char* name;
        const char* probed;
    };
    for (const Case& c : {Case{"out.aif", "pcm_s16be,44100,2\n"}, Case{"out.AIFF", "pcm_s16be,44100,2\n"},
                          Case{"out.wav", "pcm_s16le,44100,2\n"}, Case{"out.m4a", "aac,44100,2\n"}}) {
        SCOPED_TRACE(c.name);
        TeskAudioExportConfiguration config;
        config.destinationURL = folder / c.name;
        ASSERT_TRUE(exportSong(song, config));
        EXPECT_EQ(probe(folder / c.name), c.probed);
    }
    for (const char* name : {"out.mp3", "out.ogg", "out"}) {
        SCOPED_TRACE(name);
        TeskAudioExportConfiguration config;
        config.destinationURL = folder / name;
        const auto status = exportSong(song, config);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().domain, AudioExportErrorDomain);
        EXPECT_EQ(status.error().code, std::int64_t(AudioExportErrorCode::unsupportedFileType));
        EXPECT_FALSE(fs::exists(folder / name));
    }
}

TEST(AudioExport, AnExportIsOnDiskBeforeItTakesItsName) {
    // Renamed into place unflushed, a crash or power cut could leave an empty
    // or partial file under the name the user chose.
    TemporaryFolder folder;
    const fs::path song = writeSong(folder / "song.wav", 44100, 0.3);
    for (const char* name : {"out.wav", "out.aif", "out.m4a"}) {
        SCOPED_TRACE(name);
        {
            std::lock_guard lock(flushedMutex);
            flushedFiles.clear();
        }
        ASSERT_TRUE(exportSong(song, to(folder / name)));
        std::lock_guard lock(flushedMutex);
        const bool flushedUnderItsTemporaryName =
            std::any_of(flushedFiles.begin(), flushedFiles.end(), [&](const fs::path& path) {
                return path.parent_path() == fs::canonical((folder / "song.wav").parent_path()) &&
                       path.filename().string().starts_with("." + std::string(name));
            });
        EXPECT_TRUE(flushedUnderItsTemporaryName) << ::testing::PrintToString(flushedFiles);
    }
}

TEST(AudioExport, LengthsFollowTheRangeTheSpeedAndTheRate) {
    TemporaryFolder folder;
    const fs::path song44 = writeSong(folder / "song44.wav", 44100, 1.0);
    const fs::path song48 = writeSong(folder / "song48.wav", 48000, 1.0);
    struct Case {
        const char* name;
        fs::path song;
        ZOLTAudio::FrameRange range;
        double speed;
        std::int64_t expected;
        std::int64_t tolerance;
    };
    const std::vector<Case> cases = {
        {"the whole song", song44, {0, 0}, 1.0, 44100, 0},
        {"a region", song44, {11025, 22050}, 1.0, 22050, 0},
        {"half speed is twice as long", song44, {0, 22050}, 0.5, 44100, 0},
        {"faster is shorter", song44, {0, 44100}, 2.0, 22050, 0},
        {"48 kHz becomes 44.1 kHz, within a frame a second", song48, {0, 0}, 1.0, 44100, 1},
        {"a range past the end is kept to the song", song44, {22050, 1000000}, 1.0, 22050, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TeskAudioExportConfiguration config;
        config.destinationURL = folder / "out.wav";
        config.exportRange = c.range;
        config.playbackSpeed = c.speed;
        ASSERT_TRUE(exportSong(c.song, config));
        const auto out = decode(folder / "out.wav");
        EXPECT_EQ(out.sampleRate, 44100);
        EXPECT_EQ(out.channels, 2u);
        EXPECT_NEAR(double(out.left.size()), double(c.expected), double(c.tolerance));
    }
}

TEST(AudioExport, TheMusicStartsOnTimeAtFullLevel) {
    TemporaryFolder folder;
    // A click one second in: the export must hold it one second in (the
    // engine's latency dropped), and at full level whatever the player's level.
    const fs::path song = writeSong(folder / "song.wav", 44100, 2.0, 44100, 0.0f);
    const fs::path tone = writeSong(folder / "tone.wav", 44100, 1.0);
    TeskAudioExportConfiguration config;
    config.destinationURL = folder / "out.wav";
    ASSERT_TRUE(exportSong(song, config));
    const auto clicked = decode(folder / "out.wav");
    EXPECT_NEAR(double(firstLoud(clicked.left, 0.3f)), 44100.0, 441.0);

    config.exportRange = {22050, 44100};
    ASSERT_TRUE(exportSong(song, config));
    EXPECT_NEAR(double(firstLoud(decode(folder / "out.wav").left, 0.3f)), 22050.0, 441.0);

    auto exporter = TeskAudioExporter::create(tone, to(folder / "tone-out.wav"));
    ASSERT_TRUE(exporter);
    (*exporter)->playbackController()->setPlaybackLevel(0.1f);
    ASSERT_TRUE((*exporter)->runExportOperation());
    EXPECT_FLOAT_EQ((*exporter)->playbackController()->playbackLevel(), 0.1f);
    const auto toned = decode(folder / "tone-out.wav");
    EXPECT_NEAR(rms(toned.left, 4410, 22050), 0.25 / std::sqrt(2.0), 0.02);
}

// Upward zero crossings per second over the middle of the signal.
double frequencyOf(const std::vector<float>& x, double rate) {
    const std::size_t from = x.size() / 4, to = 3 * x.size() / 4;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) crossings += x[i - 1] < 0 && x[i] >= 0;
    return crossings * rate / double(to - from);
}

TEST(AudioExport, SpeedPitchAndIsolationSettingsReachTheRender) {
    TemporaryFolder folder;
    const fs::path tone = writeSong(folder / "tone.wav", 44100, 1.0);
    struct Case {
        const char* name;
        double speed;
        double cents;
        std::int64_t semitones;
        std::string isolation;
        double frequency;
        double level;
    };
    const std::string centreMuted = R"({"bypass":false,"mute":true,"pan":0,"width":0.25,"startFrequency":20,"endFrequency":20000})";
    const std::vector<Case> cases = {
        {"as it is", 1.0, 0, 0, "", 440, 0.177},
        {"an octave up", 1.0, 0, 12, "", 880, 0.177},
        {"an octave down in cents", 1.0, -1200, 0, "", 220, 0.177},
        {"slower keeps the pitch", 0.75, 0, 0, "", 440, 0.177},
        {"the centre muted", 1.0, 0, 0, centreMuted, -1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = to(folder / "out.wav");
        config.playbackSpeed = c.speed;
        config.pitchAdjustment = c.cents;
        config.transpositionInterval = c.semitones;
        config.mirethData = c.isolation;
        ASSERT_TRUE(exportSong(tone, config));
        const auto out = decode(folder / "out.wav");
        if (c.frequency > 0) {
            EXPECT_NEAR(frequencyOf(out.left, 44100), c.frequency, c.frequency * 0.03);
        }
        EXPECT_NEAR(rms(out.left, out.left.size() / 4, out.left.size() / 2), c.level, 0.03);
    }
}

// Both channels of a file, as floats.
std::vector<std::vector<float>> channelsOf(const fs::path& path) {
    std::vector<std::vector<float>> out;
    auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(path);
    if (!file) {
        ADD_FAILURE() << file.error().debugDescription();
        return out;
    }
    const auto& description = (*file)->streamDescription();
    out.resize(description.channelsPerFrame());
    auto chunk = ZOLTAudio::AudioPCMBuffer::create(*ZOLTAudio::AudioFormat::standardFormat(description.sampleRate(), description.channelsPerFrame()), 16384);
    for (std::int64_t at = 0;;) {
        chunk->setFrameLength(16384);
        std::uint32_t read = 16384;
        EXPECT_TRUE((*file)->readIntoAudioBufferList(chunk->mutableAudioBufferList(), at, read));
        if (read == 0) break;
        for (std::size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), chunk->channelData(std::uint32_t(c)), chunk->channelData(std::uint32_t(c)) + read);
        at += read;
    }
    return out;
}

// At its own speed and pitch with no isolation the export is the recording
// itself, sample for sample (no stretcher in between); mono goes to both
// sides, wider songs give their first two channels.
TEST(AudioExport, AnExportAsRecordedHoldsTheSongsOwnSamples) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::uint32_t channels;
        ZOLTAudio::FrameRange range;
        const char* extension;
    };
    const std::vector<Case> cases = {
        {"stereo, whole, WAV", 2, {0, 0}, "wav"},
        {"stereo, a region, AIFF", 2, {11025, 22050}, "aiff"},
        {"mono on both sides", 1, {0, 0}, "wav"},
        {"four channels give the first two", 4, {1000, 30000}, "wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path song = folder / ("song" + std::to_string(c.channels) + ".wav");
        {
            ZOLTAudio::AudioFileSettings settings;
            settings.channelCount = c.channels;
            auto writer = ZOLTAudio::AudioFileWriter::forWriting(song, settings);
            ASSERT_TRUE(writer);
            auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), 44100);
            std::uint32_t seed = 7;
            for (std::uint32_t i = 0; i < 44100; ++i) {
                for (std::uint32_t channel = 0; channel < c.channels; ++channel) {
                    seed = seed * 1664525u + 1013904223u;
                    block->channelData(channel)[i] = 0.5f * (float(seed >> 8) / 8388608.0f - 1.0f);
                }
            }
            block->setFrameLength(44100);
            ASSERT_TRUE((*writer)->writeFromBuffer(*block));
            ASSERT_TRUE((*writer)->close());
        }
        const fs::path out = folder / (std::string("out.") + c.extension);
        auto config = to(out);
        config.exportRange = c.range;
        ASSERT_TRUE(exportSong(song, config));
        const auto source = channelsOf(song);
        const auto exported = channelsOf(out);
        ASSERT_EQ(exported.size(), 2u);
        const std::size_t from = std::size_t(c.range.location);
        const std::size_t length = c.range.length ? std::size_t(c.range.length) : source[0].size();
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const auto& expected = source[c.channels == 1 ? 0 : channel];
            ASSERT_EQ(exported[channel].size(), length);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < length; ++i) differing += exported[channel][i] != expected[from + i];
            EXPECT_EQ(differing, 0u) << "channel " << channel;
        }
    }
}

// A copy that is cancelled leaves no file and says so.
TEST(AudioExport, ACancelledCopyLeavesNothing) {
    TemporaryFolder folder;
    const fs::path song = writeSong(folder / "song.wav", 48000, 2.0);
    auto exporter = TeskAudioExporter::create(song, to(folder / "out.m4a"));
    ASSERT_TRUE(exporter);
    (*exporter)->progress()->cancel();
    const auto status = (*exporter)->runExportOperation();
    Platform::drainMainQueue();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, std::int64_t(AudioExportErrorCode::cancelled));
    EXPECT_FALSE(fs::exists(folder / "out.m4a"));
}

TEST(AudioExport, TagsGoIntoM4AFilesOnly) {
    TemporaryFolder folder;
    const fs::path song = writeSong(folder / "song.wav", 44100, 0.5);
    TeskAudioExportMetadata metadata;
    metadata.artist = "The Artist";
    metadata.album = "Ålbum";
    metadata.releaseDate = "2024";
    metadata.albumArtworkData = fileBytes(fs::path(TESK_TEST_DATA_DIR) / "cover.jpg");
    TeskAudioExportConfiguration config;
    config.destinationURL = folder / "My Song.m4a";
    config.metadata = metadata;
    std::shared_ptr<TeskAudioExporter> exporter;
    ASSERT_TRUE(exportSong(song, config, &exporter));
    const auto read = mutagenValues({folder / "My Song.m4a"});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].title, "My Song");
    EXPECT_EQ(read[0].artist, "The Artist");
    EXPECT_EQ(read[0].album, "Ålbum");
    EXPECT_EQ(read[0].releaseDate, "2024");
    ASSERT_TRUE(read[0].coverArt);
    EXPECT_EQ(read[0].coverArt->substr(0, 16), "89504e470d0a1a0a");  // written as PNG
    EXPECT_EQ(probe(folder / "My Song.m4a"), "aac,44100,2\n");
    EXPECT_TRUE(exporter->progress()->isFinished());

    for (const char* name : {"My Song.wav", "My Song.aif"}) {
        SCOPED_TRACE(name);
        config.destinationURL = folder / name;
        ASSERT_TRUE(exportSong(song, config));
        const auto tags = commandOutput("ffprobe -v error -show_entries format_tags=title,artist,album -of csv=p=0 " + quoted(folder / name));
        EXPECT_EQ(tags.find_first_not_of('\n'), std::string::npos) << tags;
        EXPECT_EQ(decode(folder / name).left.size(), 22050u);
    }
}

TEST(AudioExport, ProgressReachesTheMainThreadAndCancellingKeepsTheOldFile) {
    TemporaryFolder folder;
    const fs::path song = writeSong(folder / "song.wav", 44100, 3.0);
    const fs::path destination = folder / "out.wav";

    // A whole export: progress in steps of at least 22050 frames, ending done.
    auto exporter = TeskAudioExporter::create(song, to(destination));
    ASSERT_TRUE(exporter);
    std::vector<std::int64_t> seen;
    (*exporter)->fileExportProgress()->addObserver([&](const Platform::Progress& p) { seen.push_back(p.completedUnitCount()); });
    std::optional<Platform::Status> finished;
    (*exporter)->performExport([&](const Platform::Status& status) { finished = status; });
    for (int i = 0; i < 3000 && !finished; ++i) {
        Platform::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(*finished);
    ASSERT_FALSE(seen.empty());
    EXPECT_LE(seen.size(), std::size_t(3 * 44100 / 22050 + 1));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE((*exporter)->progress()->isFinished());
    const auto exported = fileBytes(destination);
    EXPECT_GT(exported.size(), 44100u * 4 * 3);

    // A cancelled export over it leaves the first one and no other file.
    auto halfSpeed = to(destination);
    halfSpeed.playbackSpeed = 0.5;
    auto second = TeskAudioExporter::create(song, halfSpeed);
    ASSERT_TRUE(second);
    (*second)->progress()->cancel();
    const auto status = (*second)->runExportOperation();
    Platform::drainMainQueue();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, std::int64_t(AudioExportErrorCode::cancelled));
    EXPECT_EQ(fileBytes(destination), exported);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(destination.parent_path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // the song and the first export
}

TEST(AudioExport, FilesThatDoNotPlayAreBadAudioFiles) {
    TemporaryFolder folder;
    writeBytes(folder / "song.wav", std::vector<std::uint8_t>(100, 7));
    for (const fs::path& path : {folder / "song.wav", folder / "missing.wav"}) {
        auto exporter = TeskAudioExporter::create(path, to(folder / "out.wav"));
        ASSERT_FALSE(exporter);
        EXPECT_EQ(exporter.error().domain, TeskAudio::ZOLTTeskErrorDomain);
        EXPECT_EQ(exporter.error().code, 0);
        EXPECT_EQ(exporter.error().localizedDescription, "Bad Audio File");
    }
    // A destination that cannot be written is an error, not a success.
    const fs::path song = writeSong(folder / "tone.wav", 44100, 0.2);
    const auto status = exportSong(song, to(folder / "no-such-folder" / "out.wav"));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().domain, AudioExportErrorDomain);
}

}  // namespace
}  // namespace TeskAudioTests
