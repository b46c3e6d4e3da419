/*
 * Makes songs from computed samples, exports them with the exporter, then reads the results back
 * and measures them: length, level, pitch, single samples, tags and short-time spectra. The usual
 * path is writeSong or writeMusic to a temporary folder, exportSong to create and run an exporter,
 * and decode, channelsOf or probe on the file it wrote. Two tests call writeSamplesInRange
 * directly, so that they and not the machine choose how a render is split. The replaced flush
 * functions record file names in a list shared by the whole process, which a test clears before
 * the export it watches. Work queued for the main thread runs when a test drains the main queue.
 */
#include <dlfcn.h>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <thread>

#include "Platform/Dispatch.h"
#include "Platform/FFTPlanner.h"
#include "SongTagsTestSupport.h"
#include "TeskAudio/Export/TeskAudioExporter.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

// Every file flushed to disk by this process, by the name it had then: fsync and
// fdatasync are replaced for the whole test program, and pass the call on.
namespace {
// Guards flushedFiles, since a flush may come from whichever thread finishes a file. It is not
// recursive: a test that held it while exporting on its own thread would block as soon as that
// export flushed.
std::mutex flushedMutex;
// Grows with every flush whose name could be read, in all tests of the process, so a test clears
// it before the export it wants to look at.
std::vector<std::filesystem::path> flushedFiles;

// Asks the kernel for the path behind the descriptor through its link in /proc, because fsync is
// given a number and no name. The link shows the name at the moment of the call, so a file flushed
// before its rename is noted under its temporary name. A descriptor that cannot be resolved is
// left out.
void noteFlushed(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink adds no terminating zero; the string below is therefore built from the returned
    // length.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    std::lock_guard lock(flushedMutex);
    flushedFiles.emplace_back(std::string(target, std::size_t(n)));
}
}  // namespace

// Takes the place of the C library's function for calls that resolve to the test program. The name
// is noted before the real call, so a flush that then fails is in the list as well.
extern "C" int fsync(int fd) {
    noteFlushed(fd);
    // RTLD_NEXT finds the definition after this one in the search order; calling fsync by name
    // here would recurse without end. The static is set once, even when threads arrive together.
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

// Recorded in the same list as fsync, so the exporter may use either call to get its data to disk.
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
    // The channel count is left at its default, and the loop below fills channels 0 and 1, so that
    // default has to give at least two.
    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = rate;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
    EXPECT_TRUE(writer);
    // Rounded to whole frames: 48000 Hz for 0.3 s gives 14400. The whole song is held in one
    // buffer, whose size is a 32-bit count.
    const auto frames = std::int64_t(std::llround(rate * seconds));
    auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), std::uint32_t(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        float value = toneLevel * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
        // The click replaces the tone instead of adding to it, so the peak is 0.9 at every tone
        // level and the wave cannot clip.
        if (clickAt && i >= *clickAt && i < *clickAt + 64) value = 0.9f;
        block->channelData(0)[i] = value;
        block->channelData(1)[i] = value;
    }
    block->setFrameLength(std::uint32_t(frames));
    EXPECT_TRUE((*writer)->writeFromBuffer(*block));
    // Closed before the path is handed back, since callers open the file at once.
    EXPECT_TRUE((*writer)->close());
    return path;
}

// Only the left channel is kept: writeSong puts the same samples on both sides. Tests that compare
// channels use channelsOf.
struct Decoded {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    std::vector<float> left;
};

// Reads a file from start to end as floats. One that will not open adds a failure and gives the
// empty value, so the caller goes on with rate 0 and no samples and does not stop here.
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
    // `read` goes in as the frames wanted and comes out as the frames delivered, and zero marks
    // the end. A file of 22050 frames read in full blocks gives 16384, then 5666, then 0.
    for (std::int64_t at = 0;;) {
        // Set anew in each round so that every read is offered the whole block, whatever the one
        // before left in it.
        chunk->setFrameLength(16384);
        std::uint32_t read = 16384;
        EXPECT_TRUE((*file)->readIntoAudioBufferList(chunk->mutableAudioBufferList(), at, read));
        if (read == 0) break;
        out.left.insert(out.left.end(), chunk->channelData(0), chunk->channelData(0) + read);
        at += read;
    }
    return out;
}

// Asks ffprobe, a decoder independent of the code under test, for the first audio stream. The
// answer is one line such as "aac,44100,2" with its newline, which the expected strings include.
std::string probe(const fs::path& path) {
    return commandOutput("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                         quoted(path));
}

// Divides by `count` even when the signal ends sooner, so a file that is too short shows as too
// quiet. A full-length sine of peak 0.25 gives 0.25 / √2, about 0.177, the level the tests below
// expect.
double rms(const std::vector<float>& x, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(count));
}

// Gives the index of the first sample beyond the threshold on either side of zero. With none it
// gives -1, which lies far outside the tolerance of the tests that use it.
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

// Creates and runs an export on the calling thread, and returns the error of whichever of the two
// steps failed. `kept` receives the exporter after a failed run too, but stays untouched when
// creation fails.
Platform::Status exportSong(const fs::path& song, TeskAudioExportConfiguration config,
                            std::shared_ptr<TeskAudioExporter>* kept = nullptr) {
    auto exporter = TeskAudioExporter::create(song, std::move(config));
    if (!exporter) return exporter.error();
    auto status = (*exporter)->runExportOperation();
    // Runs what the export queued for the main thread while the exporter is still alive, so that
    // no callback is left over for a later test and the progress is up to date for the caller.
    Platform::drainMainQueue();
    if (kept) *kept = *exporter;
    return status;
}

TEST(AudioExport, FormatsFollowTheExtensionAt44100HzInStereo) {
    TemporaryFolder folder;
    // Written at 48000 Hz so that the 44100 in the expected strings can only come from a
    // conversion.
    const fs::path song = writeSong(folder / "song.wav", 48000, 0.3);
    struct Case {
        const char* name;
        const char* probed;
    };
    // The upper-case extension has to select the same format as the lower-case one.
    for (const Case& c : {Case{"out.aif", "pcm_s16be,44100,2\n"}, Case{"out.AIFF", "pcm_s16be,44100,2\n"},
                          Case{"out.wav", "pcm_s16le,44100,2\n"}, Case{"out.m4a", "aac,44100,2\n"}}) {
        SCOPED_TRACE(c.name);
        TeskAudioExportConfiguration config;
        config.destinationURL = folder / c.name;
        ASSERT_TRUE(exportSong(song, config));
        EXPECT_EQ(probe(folder / c.name), c.probed);
    }
    // Unknown extensions and a missing one are refused, and nothing may be left under the
    // requested name.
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
            // The lock is held for the clearing alone, in a scope of its own: the export below
            // flushes, and each flush takes this mutex.
            std::lock_guard lock(flushedMutex);
            flushedFiles.clear();
        }
        ASSERT_TRUE(exportSong(song, to(folder / name)));
        std::lock_guard lock(flushedMutex);
        // Looks for a flush of a hidden file next to the destination, named "." plus the final
        // name and possibly more. A flush made after the rename would be listed as "out.wav"
        // without the dot and would not count.
        const bool flushedUnderItsTemporaryName =
            std::any_of(flushedFiles.begin(), flushedFiles.end(), [&](const fs::path& path) {
                // The kernel reports paths with links resolved, so the folder must be made
                // canonical too, or a temporary directory reached through a link would not match.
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
        // Location and length in frames of the song; a length of 0 at location 0 stands for the
        // whole song.
        ZOLTAudio::FrameRange range;
        double speed;
        // Frames of the exported file: the frames in range, divided by the speed and scaled from
        // the song's rate to 44100.
        std::int64_t expected;
        std::int64_t tolerance;
    };
    // Traced: 22050 frames at half speed give 22050 / 0.5 = 44100, and 48000 frames at 48 kHz give
    // 44100 after resampling, with one frame allowed for rounding. The last range starts at 22050
    // in a song of 44100 frames, so only 22050 remain.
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
        // Each case writes over the previous one's file, so replacing an existing destination is
        // exercised as well.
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
    // The threshold lies between the silence around the click and its peak of 0.9. The tolerance
    // of 441 frames is 10 ms.
    EXPECT_NEAR(double(firstLoud(clicked.left, 0.3f)), 44100.0, 441.0);

    config.exportRange = {22050, 44100};
    ASSERT_TRUE(exportSong(song, config));
    // The range begins at 22050 and the click stands at 44100 in the song, so it must come 22050
    // frames into the export.
    EXPECT_NEAR(double(firstLoud(decode(folder / "out.wav").left, 0.3f)), 22050.0, 441.0);

    auto exporter = TeskAudioExporter::create(tone, to(folder / "tone-out.wav"));
    ASSERT_TRUE(exporter);
    (*exporter)->playbackController()->setPlaybackLevel(0.1f);
    ASSERT_TRUE((*exporter)->runExportOperation());
    // The export must neither use the player's level nor change it. Had it been applied, the level
    // measured below would be about 0.018 instead of 0.177.
    EXPECT_FLOAT_EQ((*exporter)->playbackController()->playbackLevel(), 0.1f);
    const auto toned = decode(folder / "tone-out.wav");
    EXPECT_NEAR(rms(toned.left, 4410, 22050), 0.25 / std::sqrt(2.0), 0.02);
}

// Upward zero crossings per second over the middle of the signal.
double frequencyOf(const std::vector<float>& x, double rate) {
    // Only the middle half counts, which keeps the edges out. Of 44100 samples it takes 22050,
    // half a second; a 440 Hz tone crosses upward about 220 times there, and 220 * 44100 / 22050
    // is 440. One crossing more or less moves the result by 2 Hz.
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
        // A negative value skips the pitch check, as there are no crossings to count in a muted
        // signal.
        double frequency;
        double level;
    };
    // The tone is the same on both channels, so all of it lies in the centre, and 440 Hz is within
    // the muted band; nothing but near silence should remain.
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
            // Three per cent is about half a semitone, so a transposition that is one semitone off
            // fails.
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
            // The writer lives in its own block, so it is closed and gone before the export opens
            // the song.
            ZOLTAudio::AudioFileSettings settings;
            settings.channelCount = c.channels;
            auto writer = ZOLTAudio::AudioFileWriter::forWriting(song, settings);
            ASSERT_TRUE(writer);
            auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), 44100);
            // A fixed seed gives the same noise on every run. Noise suits an exact comparison: a
            // shift by a single frame changes nearly every sample, where a steady tone could hide
            // it.
            std::uint32_t seed = 7;
            for (std::uint32_t i = 0; i < 44100; ++i) {
                for (std::uint32_t channel = 0; channel < c.channels; ++channel) {
                    // Advanced once per channel and frame, so the channels differ and swapped or
                    // mixed ones show. The unsigned product wraps, which is well defined.
                    seed = seed * 1664525u + 1013904223u;
                    // The upper 24 bits divided by 2^23 run from 0 to just under 2; less 1 and
                    // halved, the samples lie from -0.5 to just under 0.5.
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
        // The song is read back from its file instead of being compared as generated, so any
        // rounding made in writing it is on both sides of the comparison.
        const auto source = channelsOf(song);
        const auto exported = channelsOf(out);
        ASSERT_EQ(exported.size(), 2u);
        const std::size_t from = std::size_t(c.range.location);
        const std::size_t length = c.range.length ? std::size_t(c.range.length) : source[0].size();
        for (std::size_t channel = 0; channel < 2; ++channel) {
            // A mono song has only channel 0, and both exported sides are held against it.
            const auto& expected = source[c.channels == 1 ? 0 : channel];
            ASSERT_EQ(exported[channel].size(), length);
            std::size_t differing = 0;
            // Compares exactly, with no tolerance, and counts the mismatches so that a bad channel
            // reports one number and not thousands of failures.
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
    // The cancel was given before the run starts, so the outcome does not depend on how fast the
    // machine is.
    const auto status = (*exporter)->runExportOperation();
    Platform::drainMainQueue();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, std::int64_t(AudioExportErrorCode::cancelled));
    EXPECT_FALSE(fs::exists(folder / "out.m4a"));
}

// A song that can no longer be read to its end (cut after the export opened it)
// fails the export on every path, with the read's error, and leaves no file: the
// render's player had played what it could not read as silence and reported a
// whole export.
TEST(AudioExport, ASongThatCanNoLongerBeReadToItsEndFailsEveryPath) {
    TemporaryFolder folder;
    const std::string centreMuted = R"({"bypass":false,"mute":true,"pan":0,"width":0.25,"startFrequency":20,"endFrequency":20000})";
    const struct Case {
        const char* name;
        // Four seconds at 0.75 become 5.3 s of output, too short to be split. Forty become 53.3 s,
        // long enough to go in sections where there are processors to share the work.
        double seconds;
        double speed;
        std::string isolation;
    } cases[] = {
        {"as recorded, copied", 4, 1.0, ""},
        {"slower, in one pass", 4, 0.75, ""},
        {"slower, in sections", 40, 0.75, ""},
        {"isolated, rendered", 4, 1.0, centreMuted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path song = writeSong(folder / "song.wav", 44100, c.seconds);
        auto config = to(folder / "out.wav");
        config.playbackSpeed = c.speed;
        config.mirethData = c.isolation;
        // Creation and run are separate here, unlike in exportSong, because the song has to be cut
        // between the two.
        auto exporter = TeskAudioExporter::create(song, config);
        ASSERT_TRUE(exporter);
        // Keeps the first third of the bytes. The header still announces the full length, so the
        // loss shows only when a read gets there.
        fs::resize_file(song, fs::file_size(song) / 3);
        const auto status = (*exporter)->runExportOperation();
        Platform::drainMainQueue();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, std::int64_t(AudioExportErrorCode::renderFailed));
        EXPECT_EQ(status.error().localizedDescription, "The song could not be read for export.");
        EXPECT_FALSE(fs::exists(folder / "out.wav"));
        fs::remove(song);
    }
}

TEST(AudioExport, TagsGoIntoM4AFilesOnly) {
    TemporaryFolder folder;
    const fs::path song = writeSong(folder / "song.wav", 44100, 0.5);
    TeskAudioExportMetadata metadata;
    metadata.artist = "The Artist";
    // A letter outside ASCII shows that the text keeps its encoding on the way into the tags and
    // back.
    metadata.album = "Ålbum";
    metadata.releaseDate = "2024";
    metadata.albumArtworkData = fileBytes(fs::path(TESK_TEST_DATA_DIR) / "cover.jpg");
    TeskAudioExportConfiguration config;
    // No title is set in the metadata, so the title read back below must come from the file name
    // without its extension.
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
        // No tags means empty output or nothing but newlines; any other character is a tag that
        // was written.
        EXPECT_EQ(tags.find_first_not_of('\n'), std::string::npos) << tags;
        // The metadata is still in the configuration here: it must be passed over without an error
        // and without changing the audio, which is 0.5 s or 22050 frames.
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
    // Has no lock, because the observer is expected to run from the main queue, which this same
    // thread drains below.
    std::vector<std::int64_t> seen;
    (*exporter)->fileExportProgress()->addObserver([&](const Platform::Progress& p) { seen.push_back(p.completedUnitCount()); });
    std::optional<Platform::Status> finished;
    (*exporter)->performExport([&](const Platform::Status& status) { finished = status; });
    // Stands in for a main loop: it drains, sleeps 5 ms and gives up after 3000 rounds, about 15
    // s, so that a completion that never comes fails the test and does not hang it.
    for (int i = 0; i < 3000 && !finished; ++i) {
        Platform::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // First that the completion was called at all, then that it reported success; the optional
    // keeps the two apart.
    ASSERT_TRUE(finished);
    EXPECT_TRUE(*finished);
    ASSERT_FALSE(seen.empty());
    // 132300 frames in steps of 22050 make 6 reports, and one more is allowed for the end.
    EXPECT_LE(seen.size(), std::size_t(3 * 44100 / 22050 + 1));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE((*exporter)->progress()->isFinished());
    const auto exported = fileBytes(destination);
    // Three seconds of 16-bit stereo take 44100 * 4 * 3 = 529200 bytes; the header makes the file
    // larger than that.
    EXPECT_GT(exported.size(), 44100u * 4 * 3);

    // A cancelled export over it leaves the first one and no other file.
    auto halfSpeed = to(destination);
    // At another speed the result would have other bytes, so the comparison below would notice if
    // the cancelled export had replaced the file.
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
    // The iterator lists hidden files too, so a temporary file left behind would raise the count.
    for (const auto& entry : fs::directory_iterator(destination.parent_path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // the song and the first export
}

// A song of held chords on a bass line with noise hits, both channels apart,
// 44.1 kHz so that the render's frames are the file's.
fs::path writeMusic(const fs::path& path, double seconds) {
    ZOLTAudio::AudioFileSettings settings;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
    EXPECT_TRUE(writer);
    const auto frames = std::uint32_t(std::llround(44100 * seconds));
    auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), frames);
    std::uint32_t seed = 3;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        // The chord's root changes every two seconds and the bass below every second, so sections
        // begin over different music.
        const double root = std::fmod(t, 4.0) < 2 ? 220.0 : 196.0;
        const double chord = std::sin(2 * std::numbers::pi * root * t) + std::sin(2 * std::numbers::pi * root * 1.26 * t) +
                             std::sin(2 * std::numbers::pi * root * 1.5 * t);
        const double bass = std::sin(2 * std::numbers::pi * (std::fmod(t, 2.0) < 1 ? 55 : 73.4) * t);
        seed = seed * 1664525u + 1013904223u;
        const double beat = std::fmod(t, 0.6);
        // A burst of noise for the first 30 ms of every 600 ms, fading to about a tenth of its
        // strength by its end.
        const double hit = beat < 0.03 ? (double(seed >> 8) / 8388608.0 - 1.0) * std::exp(-beat * 80) : 0;
        // The weights add up to 1 at the most: three chord partials at 0.15, the bass at 0.25 and
        // the hit at 0.3, so the wave stays within full scale.
        block->channelData(0)[i] = float(0.15 * chord + 0.25 * bass + 0.3 * hit);
        // Chord and hit differ between the sides while the bass is equal on both. That puts the
        // bass in the middle, where the muted-bass case below needs it.
        block->channelData(1)[i] = float(0.12 * chord + 0.25 * bass + 0.2 * hit);
    }
    block->setFrameLength(frames);
    EXPECT_TRUE((*writer)->writeFromBuffer(*block));
    EXPECT_TRUE((*writer)->close());
    return path;
}

// Short-time magnitude spectra: Hann windows of 2048 frames, 512 apart.
class ShortTimeSpectra {
public:
    static constexpr int kWindow = 2048;
    static constexpr int kHop = 512;
    // A real signal of 2048 samples has 1025 distinct bins. The plan keeps the addresses of both
    // buffers, so neither vector may be resized while the plan exists.
    ShortTimeSpectra() : in_(kWindow), out_(kWindow / 2 + 1) {
        // FFTW's planner is not thread-safe, so making and destroying plans takes the mutex shared
        // with the rest of the program; executing a plan needs no lock.
        std::lock_guard lock(Platform::fftPlannerMutex());
        plan_ = fftwf_plan_dft_r2c_1d(kWindow, in_.data(), reinterpret_cast<fftwf_complex*>(out_.data()), FFTW_ESTIMATE);
    }
    ~ShortTimeSpectra() {
        std::lock_guard lock(Platform::fftPlannerMutex());
        fftwf_destroy_plan(plan_);
    }
    // Needs 2048 samples from `start` on and does not check for them; the caller's loop keeps to
    // that. The buffers are reused by each call, so one object serves one thread at a time.
    std::vector<float> at(const std::vector<float>& x, std::size_t start) {
        for (int n = 0; n < kWindow; ++n) {
            in_[std::size_t(n)] = x[start + std::size_t(n)] * float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kWindow));
        }
        fftwf_execute(plan_);
        std::vector<float> magnitudes(out_.size());
        for (std::size_t k = 0; k < out_.size(); ++k) magnitudes[k] = std::abs(out_[k]);
        return magnitudes;
    }

private:
    std::vector<float> in_;
    std::vector<std::complex<float>> out_;
    fftwf_plan plan_;
};

// How far two spectra lie apart, relative to the first.
double spectralDistance(const std::vector<float>& a, const std::vector<float>& b) {
    // Root of the summed squared differences over the summed squares of `a`: equal spectra give 0,
    // and a silent `b` gives 1. The floor of 1e-12 avoids a division by zero when `a` is silent.
    double difference = 0, level = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        difference += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
        level += double(a[k]) * a[k];
    }
    return std::sqrt(difference / std::max(level, 1e-12));
}

// The largest jump between neighbouring samples in the range. It starts at index 1 at the
// earliest, as each sample is compared with the one before, and stops at the signal's end.
double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double step = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < x.size(); ++i) step = std::max(step, double(std::fabs(x[i] - x[i - 1])));
    return step;
}

// The render in sections against the one-pass render of the same stretch:
// the same length, the first section as it is, and around every join the
// spectra no further from the one-pass render's than they are elsewhere,
// with no step in the wave larger than the music's own.
TEST(AudioExport, ARenderInSectionsSoundsAsTheOnePassRender) {
    TemporaryFolder folder;
    const fs::path song = writeMusic(folder / "song.wav", 9.0);
    const TeskAudio::StretcherSetting stretcher{};
    // Sets the player up by hand and calls writeSamplesInRange with the given split. The same song
    // and settings can so be rendered in one pass and in sections and then compared.
    auto render = [&](TeskAudio::RenderSplit split, double speed, std::int64_t semitones, const std::string& isolation,
                      const fs::path& out) {
        TeskAudio::TeskOutputAudioUnit::Options options;
        options.stretcher = stretcher;
        auto exporter = TeskAudioExporter::create(song, to(out), std::move(options));
        EXPECT_TRUE(exporter);
        auto& player = *(*exporter)->playbackController();
        player.setPlaybackSpeed(speed);
        player.setTranspositionInterval(semitones);
        if (!isolation.empty()) player.loadMirethSettingsFromJSONData(isolation);
        std::atomic<int> made = 0;  // the section threads make their players at once
        // Opens the song anew for each player, so sections on different threads share no reading
        // position. Speed, transposition and isolation are not set here; the writer has to carry
        // them over from `player`, and the spectra below show whether it did.
        auto makePlayer = [&]() -> Platform::Result<std::shared_ptr<TeskAudio::TeskExtendedAudioFilePlayer>> {
            ++made;
            auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(song);
            if (!file) return file.error();
            TeskAudio::TeskOutputAudioUnit::Options sectionOptions;
            sectionOptions.stretcher = stretcher;
            sectionOptions.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
            return TeskAudio::TeskExtendedAudioFilePlayer::create(*file, std::move(sectionOptions));
        };
        EXPECT_TRUE(TeskAudio::writeSamplesInRange(player, {0, player.totalFrames()}, out, TeskAudio::TeskAudioExportFileType::wav,
                                                   {}, {}, split, makePlayer));
        // The player passed in does part of the work, so fewer players than threads are made: none
        // for one thread, at most two for three.
        EXPECT_LT(made.load(), split.threads);
        Platform::drainMainQueue();
        return channelsOf(out);
    };
    struct Case {
        const char* name;
        TeskAudio::RenderSplit split;
        double speed;
        std::int64_t semitones;
        std::string isolation;
    };
    // The bass, in the middle, muted.
    const std::string bassMuted = R"({"bypass":false,"mute":true,"pan":0,"width":0.2,"startFrequency":20,"endFrequency":150})";
    const std::vector<Case> cases = {
        {"one section on two threads", {1, 2}, 0.75, 0, ""},
        {"three sections on three threads", {3, 3}, 0.75, 0, ""},
        {"four sections on two threads", {4, 2}, 0.75, 0, ""},
        {"three sections, slower and transposed", {3, 3}, 0.61, 2, ""},
        {"two sections with the bass muted", {2, 2}, 0.75, 0, bassMuted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = render({1, 1}, c.speed, c.semitones, c.isolation, folder / "whole.wav");
        const auto parts = render(c.split, c.speed, c.semitones, c.isolation, folder / "parts.wav");
        ASSERT_EQ(whole.size(), 2u);
        ASSERT_EQ(parts.size(), 2u);
        const std::size_t total = whole[0].size();
        ASSERT_EQ(parts[0].size(), total);
        ASSERT_EQ(parts[1].size(), total);
        std::vector<std::size_t> joins;
        // Nominal boundaries: 9 s at 0.75 are 529200 frames, which in three sections gives joins
        // at 176400 and 352800.
        for (std::int64_t k = 1; k < c.split.sections; ++k) joins.push_back(std::size_t(std::int64_t(total) * k / c.split.sections));
        const std::size_t firstJoin = joins.empty() ? total : joins.front();
        for (std::size_t channel = 0; channel < 2; ++channel) {
            SCOPED_TRACE(channel);
            // The first section is the one-pass render up to its join.
            const std::size_t unjoined = joins.empty() ? total : firstJoin - 8192;
            // The join may begin ahead of its boundary, so exact equality is asked only up to 8192
            // frames before it: up to 168208 when the first join is at 176400.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < unjoined; ++i) differing += parts[channel][i] != whole[channel][i];
            EXPECT_EQ(differing, 0u);
            // With one section the whole length has just been compared sample for sample, and
            // there is no join to look at.
            if (joins.empty()) continue;

            // A join lies within a fifth of a second of its boundary and
            // lasts a fifth of a second. Its windows against those a second
            // and more from every join, past the first: the two renders'
            // stretchers started apart, so their spectra differ a little
            // everywhere; a plain crossfade, cancelling the partials whose
            // phases differ, gives twice and more of it near the joins.
            ShortTimeSpectra spectra;
            double nearJoins = 0, elsewhere = 0;
            for (std::size_t start = firstJoin - 22050; start + ShortTimeSpectra::kWindow < total; start += ShortTimeSpectra::kHop) {
                // Distance from the window's middle to the nearest join, starting from a value
                // larger than any real one.
                std::size_t away = total;
                for (std::size_t join : joins) {
                    const std::size_t middle = start + ShortTimeSpectra::kWindow / 2;
                    // The smaller is taken from the larger, as these are unsigned and a negative
                    // difference would wrap.
                    away = std::min(away, middle > join ? middle - join : join - middle);
                }
                const double distance = spectralDistance(spectra.at(whole[channel], start), spectra.at(parts[channel], start));
                // 8192 frames for where the join may lie, 8192 for how long it lasts and 2048 for
                // the window: 18432 frames, or 0.42 s.
                if (away < 8192 + 8192 + 2048) nearJoins = std::max(nearJoins, distance);
                // Windows ahead of the first join are left out because both renders are identical
                // there and would only add zeros. Those between 18432 and 44100 frames from a join
                // count for neither side.
                if (away > 44100 && start > firstJoin) elsewhere = std::max(elsewhere, distance);
            }
            // Every section renders with the same settings: a section without
            // the transposition or the isolation lies a whole spectrum away.
            EXPECT_GT(elsewhere, 0.0);
            EXPECT_LT(elsewhere, 0.6);
            EXPECT_LE(nearJoins, 1.25 * elsewhere) << "near the joins " << nearJoins << ", elsewhere " << elsewhere;

            // The yardstick is the one-pass render's own largest jump, noise hits included; a
            // click at a join would exceed it.
            const double musicsOwn = largestStep(whole[channel], 0, total);
            for (std::size_t join : joins) {
                // The stretch reaches far enough on both sides to hold a join that is moved from
                // its boundary and lasts 8192 frames.
                EXPECT_LE(largestStep(parts[channel], join - 16384, join + 16384 + 8192), musicsOwn) << "join at " << join;
            }
        }
    }
}

// A render in sections reports its progress in rising steps up to the end
// and stops with a cancelled error when cancelled, its players stopped; to
// M4A too, whose encoding goes in sections as well.
TEST(AudioExport, ARenderInSectionsReportsProgressAndCancels) {
    TemporaryFolder folder;
    const fs::path song = writeMusic(folder / "song.wav", 9.0);
    auto makePlayer = [&]() -> Platform::Result<std::shared_ptr<TeskAudio::TeskExtendedAudioFilePlayer>> {
        auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(song);
        if (!file) return file.error();
        TeskAudio::TeskOutputAudioUnit::Options options;
        options.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
        return TeskAudio::TeskExtendedAudioFilePlayer::create(*file, std::move(options));
    };
    struct Case {
        const char* name;
        const char* file;
        TeskAudio::TeskAudioExportFileType type;
        double cancelAt;  // the progress past which it is cancelled; 0 never
    } cases[] = {
        {"whole to WAV", "out.wav", TeskAudio::TeskAudioExportFileType::wav, 0},
        {"cancelled to WAV", "out.wav", TeskAudio::TeskAudioExportFileType::wav, 0.2},
        {"whole to M4A", "out.m4a", TeskAudio::TeskAudioExportFileType::m4a, 0},
        {"cancelled to M4A", "out.m4a", TeskAudio::TeskAudioExportFileType::m4a, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool cancelling = c.cancelAt > 0;
        auto exporter = TeskAudioExporter::create(song, to(folder / c.file));
        ASSERT_TRUE(exporter);
        auto& player = *(*exporter)->playbackController();
        player.setPlaybackSpeed(0.75);
        // Both callbacks below use this list without a lock, so writeSamplesInRange has to call
        // them from one thread at a time. The cancel check reads the last fraction reported, which
        // ties the cancelling to progress and not to time.
        std::vector<double> seen;
        const auto status = TeskAudio::writeSamplesInRange(
            player, {0, player.totalFrames()}, folder / c.file, c.type,
            [&] { return cancelling && !seen.empty() && seen.back() > c.cancelAt; },
            [&](double fraction) { seen.push_back(fraction); }, {3, 3}, makePlayer);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        // Asked of the cancelled runs too: the last report is 1 whether the writing finished or
        // was stopped.
        EXPECT_EQ(seen.back(), 1.0);
        if (cancelling) {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().code, std::int64_t(AudioExportErrorCode::cancelled));
        } else {
            EXPECT_TRUE(status);
            EXPECT_GT(seen.size(), 3u);
            // 9 s at 0.75 are 529200 frames. For M4A as well, so the encoder's priming and padding
            // must not show in the decoded length.
            EXPECT_EQ(decode(folder / c.file).left.size(), std::size_t(std::llround(9.0 * 44100 / 0.75)));
        }
        // The caller's player must be stopped after a cancel as well as after a whole render.
        EXPECT_FALSE(player.isRunning());
        Platform::drainMainQueue();
    }
}

// Long exports go in sections over the processors; short ones in one pass.
TEST(AudioExport, ARenderIsSplitByItsLengthAndTheProcessors) {
    struct Case {
        const char* name;
        // Seconds of output, after the speed is applied: four minutes at 0.75 are 240 / 0.75 =
        // 320.
        double seconds;
        unsigned processors;
        std::int64_t sections;
        std::int64_t threads;
    };
    // The sections grow with the render: 20 s make four of 5 s, 320 s make sixteen of 20 s and
    // 4800 s make 160 of 30 s. Threads do not exceed the processors, so the 160 sections share
    // sixteen.
    const std::vector<Case> cases = {
        {"a few seconds stay whole", 8, 16, 1, 1},
        {"one processor renders in one pass", 320, 1, 1, 1},
        {"four minutes at 0.75 on sixteen", 320, 16, 16, 16},
        {"an hour on sixteen", 4800, 16, 160, 16},
        {"a short render on many", 20, 16, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = TeskAudio::renderSplitFor(std::llround(c.seconds * 48000), 48000, c.processors);
        EXPECT_EQ(split.sections, c.sections);
        EXPECT_EQ(split.threads, c.threads);
    }
}

TEST(AudioExport, FilesThatDoNotPlayAreBadAudioFiles) {
    TemporaryFolder folder;
    // A hundred equal bytes have an audio file's extension but no header, so the type must be
    // judged from the content. This file and a missing one get the same error, already when the
    // exporter is created.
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
    // exportSong returns errors of creation and of the run alike, so this holds at whichever step
    // the missing folder is noticed.
    const auto status = exportSong(song, to(folder / "no-such-folder" / "out.wav"));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().domain, AudioExportErrorDomain);
}

}  // namespace
}  // namespace TeskAudioTests
