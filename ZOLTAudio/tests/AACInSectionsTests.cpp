#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AudioTestSupport.h"
#include "TestSupport/FileSizeLimit.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/AudioFileWriter.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

constexpr double kRate = 44100;
constexpr std::int64_t kSectionFrames = 64;  // AAC frames: 65536 samples, about 1.5 s
constexpr std::int64_t kSectionSamples = kSectionFrames * 1024;

// Chords over a bass line with noise hits, the hits louder on the left every
// other time, so that the encoders switch to short windows (on one channel
// alone at times) all through the file, at the section boundaries too.
Channels music(std::int64_t frames) {
    Channels out(2, std::vector<float>(std::size_t(frames)));
    std::uint32_t seed = 7;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double chord = std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t);
        const double bass = std::sin(2 * M_PI * (std::fmod(t, 2.0) < 1 ? 55 : 73.4) * t);
        seed = seed * 1664525u + 1013904223u;
        const double since = std::fmod(t, 0.37);
        const double hit = since < 0.03 ? (double(seed >> 8) / 8388608.0 - 1.0) * std::exp(-since * 80) : 0;
        const bool leftHit = std::fmod(t, 0.74) < 0.37;
        out[0][std::size_t(i)] = float(0.15 * chord + 0.3 * bass + (leftHit ? 0.5 : 0.1) * hit);
        out[1][std::size_t(i)] = float(0.12 * chord + 0.3 * bass + 0.2 * hit);
    }
    return out;
}

Channels decoded(const fs::path& path) {
    auto file = AudioFile::forReading(path);
    EXPECT_TRUE(file) << file.error().debugDescription();
    return file ? readToEnd(**file) : Channels(2);
}

AudioFileSettings aac(unsigned threads) {
    AudioFileSettings settings;
    settings.fileType = AudioFileType::m4a;
    settings.encoderThreads = threads;
    settings.sectionFrames = kSectionFrames;
    return settings;
}

// How far apart two decodes lie in the 2048-sample window from `at`: the
// distance over the one-pass decode's level, both channels together.
double apart(const Channels& ours, const Channels& onePass, std::int64_t at) {
    double difference = 0, level = 0;
    for (int c = 0; c < 2; ++c) {
        for (std::int64_t i = at; i < at + 2048; ++i) {
            const double d = double(ours[c][std::size_t(i)]) - double(onePass[c][std::size_t(i)]);
            difference += d * d;
            level += double(onePass[c][std::size_t(i)]) * double(onePass[c][std::size_t(i)]);
        }
    }
    return std::sqrt(difference / level);
}

// Sections encoded side by side and spliced decode as the one-pass file does:
// the same length to the sample, the first section's samples as they are,
// and near every join no further from the one-pass decode than anywhere
// else, where only the encoders' different starts part them. A splice on a
// window the two encoders chose differently leaves the aliasing of the
// overlap uncancelled; a packet too many or too few moves everything after it.
TEST(AACInSections, DecodesAsTheOnePassFileAroundEveryJoin) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::int64_t frames;
    } cases[] = {
        {"ending on a whole frame", 10 * kSectionSamples + 20 * 1024},
        {"ending mid-frame", 9 * kSectionSamples + 12345},
        {"ending just past the last join's frames", 4 * kSectionSamples + 16 * 1024 + 1},
    };
    // Over all the files: the farthest window near a join, and elsewhere.
    double worstNear = 0, worstElsewhere = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Channels input = music(c.frames);
        writeFile(folder / "one-pass.m4a", input, aac(1));
        writeFile(folder / "sections.m4a", input, aac(3));
        const Channels onePass = decoded(folder / "one-pass.m4a");
        const Channels ours = decoded(folder / "sections.m4a");
        ASSERT_EQ(onePass[0].size(), std::size_t(c.frames));
        ASSERT_EQ(ours[0].size(), onePass[0].size());
        ASSERT_EQ(ours[1].size(), onePass[1].size());

        // Up to the first join the packets are the one-pass encoder's own.
        for (int ch = 0; ch < 2; ++ch) {
            for (std::int64_t i = 0; i < kSectionSamples - 2048; ++i) {
                ASSERT_EQ(ours[ch][std::size_t(i)], onePass[ch][std::size_t(i)]) << "channel " << ch << " sample " << i;
            }
        }
        // Joins lie in the 16 frames after each section boundary.
        auto nearJoin = [&](std::int64_t at) {
            const std::int64_t boundary = (at + 2048) / kSectionSamples * kSectionSamples;
            return boundary > 0 && at + 2048 >= boundary && at <= boundary + 17 * 1024;
        };
        int windowsNear = 0;
        for (std::int64_t at = kSectionSamples - 4096; at + 2048 <= c.frames - 2048; at += 512) {
            const double d = apart(ours, onePass, at);
            if (nearJoin(at)) {
                worstNear = std::max(worstNear, d);
                ++windowsNear;
            } else if (at > kSectionSamples + 32 * 1024) {
                worstElsewhere = std::max(worstElsewhere, d);
            }
        }
        EXPECT_GT(windowsNear, 40);
    }
    EXPECT_GT(worstElsewhere, 0.0) << "later sections come from encoders of their own";
    EXPECT_LE(worstNear, worstElsewhere) << "near the joins " << worstNear << ", elsewhere " << worstElsewhere;
}

// A write that is abandoned half-way stops its encoders at once, refuses
// further samples and leaves no file that could pass for finished.
TEST(AACInSections, AnAbandonedWriteStopsItsEncoders) {
    TemporaryFolder folder;
    const Channels input = music(12 * kSectionSamples);
    auto settings = aac(4);
    auto writer = AudioFileWriter::forWriting(folder / "abandoned.m4a", settings);
    ASSERT_TRUE(writer) << writer.error().debugDescription();
    auto half = bufferWith(Channels{std::vector<float>(input[0].begin(), input[0].begin() + 6 * kSectionSamples),
                                    std::vector<float>(input[1].begin(), input[1].begin() + 6 * kSectionSamples)},
                           kRate);
    ASSERT_TRUE((*writer)->writeFromBuffer(*half));
    (*writer)->abandon();
    EXPECT_FALSE((*writer)->writeFromBuffer(*half));
    EXPECT_TRUE((*writer)->close()) << "closing an abandoned writer does nothing";
    writer->reset();
    EXPECT_FALSE(AudioFile::forReading(folder / "abandoned.m4a")) << "an unfinished file has no index to read";
}

// A disk that fills up mid-way (here a limit on the file's size) fails the
// write, whether one encoder writes or several: the failure is told, not a
// file that looks finished.
TEST(AACInSections, AFullDiskFailsTheWrite) {
    TemporaryFolder folder;
    const Channels input = music(8 * kSectionSamples);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        auto writer = AudioFileWriter::forWriting(folder / ("full-" + std::to_string(threads) + ".m4a"), aac(threads));
        ASSERT_TRUE(writer) << writer.error().debugDescription();
        bool failed = false;
        {
            const TestSupport::ScopedFileSizeLimit full(100000);
            for (std::int64_t at = 0; at < std::int64_t(input[0].size()) && !failed; at += kSectionSamples / 4) {
                auto block = bufferWith(Channels{std::vector<float>(input[0].begin() + at, input[0].begin() + at + kSectionSamples / 4),
                                                 std::vector<float>(input[1].begin() + at, input[1].begin() + at + kSectionSamples / 4)},
                                        kRate);
                failed = !(*writer)->writeFromBuffer(*block);
            }
            if (!failed) failed = !(*writer)->close();
        }
        EXPECT_TRUE(failed);
    }
}

}  // namespace
