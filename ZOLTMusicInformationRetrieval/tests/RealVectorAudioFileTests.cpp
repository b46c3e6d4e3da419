#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "AnalysisSources.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RealVectorAudioFile.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

float peakOf(const ZOLTRealVector& v, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < to && i < v.length(); ++i) peak = std::max(peak, std::fabs(v.components()[i]));
    return peak;
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(RealVectorAudioFile, TheMonoRenderSumsLimitsAndResamples) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        double fileRate;
        std::int64_t frames;
        double amplitude;  // of each of two equal channels
        std::int64_t targetRate;
        std::size_t length;
        float lowestPeak, highestPeak;
    };
    const std::vector<Case> cases = {
        // 0.1 + 0.1, then 6 dB of gain.
        {"quiet, a quarter of the rate", 44100, 10001, 0.1, 11025, 2501, 0.39f, 0.41f},
        {"loud: limited to full scale", 44100, 10001, 0.8, 11025, 2501, 0.9f, 1.02f},
        {"a higher rate", 8000, 8000, 0.1, 11025, 11025, 0.39f, 0.41f},
        {"the file's own rate", 11025, 5000, 0.1, 11025, 5000, 0.39f, 0.41f},
    };
    for (const auto& c : cases) {
        const auto audio = folder / "stereo.wav";
        writeWave(audio, {sine(c.frames, 220, c.fileRate, c.amplitude), sine(c.frames, 220, c.fileRate, c.amplitude)},
                  c.fileRate);
        std::int64_t originalRate = 0;
        auto vector = realVectorWithContentsOfAudioFileAtURL(audio, c.targetRate, &originalRate);
        ASSERT_TRUE(vector.ok()) << c.name << ": " << vector.error().debugDescription();
        EXPECT_EQ(originalRate, std::int64_t(c.fileRate)) << c.name;
        EXPECT_EQ((*vector)->length(), c.length) << c.name;
        // The middle, past the limiter's first attack.
        const float peak = peakOf(**vector, c.length / 4, c.length * 3 / 4);
        EXPECT_GE(peak, c.lowestPeak) << c.name;
        EXPECT_LE(peak, c.highestPeak) << c.name;
    }
    auto missing = realVectorWithContentsOfAudioFileAtURL(folder / "missing.wav", 11025);
    EXPECT_FALSE(missing.ok());
}

TEST(RealVectorAudioFile, ReadersOfRunsRenderWhatOneReaderRenders) {
    // Loud enough that the limiter's gain moves all through, and longer than a few
    // waves of the readers' runs, ending inside a block.
    TemporaryFolder folder;
    const auto audio = folder / "loud.wav";
    const std::int64_t frames = 44100 * 31 + 1234;
    Channels channels{sine(frames, 220, 44100, 0.9), sine(frames, 331, 44100, 0.7)};
    for (std::int64_t i = 0; i < frames; i += 5000) channels[0][std::size_t(i)] = 1.0f;
    writeWave(audio, channels, 44100);
    const auto render = [&](std::size_t readers) {
        std::vector<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>> opened;
        for (std::size_t r = 0; r < readers; ++r) opened.push_back(*ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(audio));
        std::vector<float> values;
        auto length = renderContentsOfAudioFile(opened, 11025, [&](std::span<const float> piece) {
            values.insert(values.end(), piece.begin(), piece.end());
        });
        EXPECT_TRUE(length.ok());
        return values;
    };
    const std::vector<float> alone = render(1);
    ASSERT_GT(alone.size(), std::size_t(frames / 4 - 10));
    for (std::size_t readers : {2, 3, 8}) {
        const std::vector<float> together = render(readers);
        ASSERT_EQ(together.size(), alone.size()) << readers << " readers";
        const auto differs = std::mismatch(alone.begin(), alone.end(), together.begin());
        EXPECT_EQ(differs.first, alone.end()) << readers << " readers differ from value "
                                              << (differs.first - alone.begin());
    }
}

TEST(RealVectorAudioFile, ChannelsAtTheFilesOwnRate) {
    TemporaryFolder folder;
    const auto audio = folder / "stereo.wav";
    const Channels channels{sine(70000, 220, 8000), sine(70000, 330, 8000, 0.25)};
    writeWave(audio, channels, 8000);
    std::uint32_t rate = 0;
    auto vectors = realVectorsWithContentsOfAudioFileAtURL(audio, &rate);
    ASSERT_TRUE(vectors.ok());
    EXPECT_EQ(rate, 8000u);
    ASSERT_EQ(vectors->size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ((*vectors)[c]->length(), 70000u);
        EXPECT_TRUE(std::equal(channels[c].begin(), channels[c].end(), (*vectors)[c]->components())) << c;
    }
    auto first = realVectorWithContentsOfAIFFFile(audio);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->components()[123], channels[0][123]);
    EXPECT_FALSE(realVectorWithContentsOfAIFFFile(folder / "missing.aiff"));
}

TEST(RealVectorAudioFile, BufferLists) {
    ZOLTAudio::ZOLTAudioBuffer buffer(4, 2);
    std::fill_n(buffer.channelData(0), 4, 0.25f);
    std::fill_n(buffer.channelData(1), 4, 0.5f);
    auto sum = realVectorWithAudioBufferList(buffer.audioBufferList());
    ASSERT_TRUE(sum);
    EXPECT_EQ(std::vector<float>(sum->components(), sum->components() + 4), std::vector<float>(4, 0.75f));
    auto copy = realVectorWithAudioBufferList(buffer.audioBufferList(), 1);
    auto view = realVectorWithAudioBufferListNoCopy(buffer.audioBufferList(), 1);
    ASSERT_TRUE(copy && view);
    EXPECT_EQ(view->length(), 4u);
    buffer.channelData(1)[2] = -1.0f;
    EXPECT_EQ(copy->components()[2], 0.5f);
    EXPECT_EQ(view->components()[2], -1.0f) << "the view reads the buffer's memory";
    EXPECT_FALSE(realVectorWithAudioBufferList(buffer.audioBufferList(), 2));
    EXPECT_FALSE(realVectorWithAudioBufferList(ZOLTAudio::AudioBufferList{}));
}

TEST(RealVectorAudioFile, TheWriterChecksFirstAndReplacesWhole) {
    TemporaryFolder folder;
    const auto signal = ZOLTRealVector::initWithData(sine(4000, 440, 8000, 0.5));
    const auto existing = folder / "take.wav";
    std::ofstream(existing) << "the user's earlier take";
    struct Refused {
        std::uint32_t bitDepth;
        std::int64_t rate;
        const char* message;
    };
    for (const Refused& r : {Refused{20, 8000, "Invalid bit depth supplied for export."},
                             Refused{16, 0, "Invalid sample rate specified for export."},
                             Refused{16, -8000, "Invalid sample rate specified for export."}}) {
        auto status = writeToAudioFileAtURL(*signal, existing, r.rate, r.bitDepth, kAudioFileWAVEType);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().domain, ZOLTFoundationErrorDomain);
        EXPECT_EQ(status.error().code, -1);
        EXPECT_EQ(status.error().localizedDescription, r.message);
        EXPECT_EQ(contentsOf(existing), "the user's earlier take");
    }
    EXPECT_FALSE(writeToAudioFileAtURL(*signal, folder / "no-folder" / "take.wav", 8000, 16, kAudioFileWAVEType).ok());

    struct Written {
        std::string name;
        std::uint32_t type;
        std::uint32_t bitDepth;
        float tolerance;
    };
    for (const Written& w : {Written{"take.wav", kAudioFileWAVEType, 16, 1e-4f}, Written{"take.aiff", kAudioFileAIFFType, 24, 1e-6f},
                             Written{"take.caf", kAudioFileCAFType, 32, 0.0f}}) {
        const auto path = folder / w.name;
        ASSERT_TRUE(writeToAudioFileAtURL(*signal, path, 8000, w.bitDepth, w.type).ok()) << w.name;
        auto file = ZOLTAudio::AudioFile::forReading(path);
        ASSERT_TRUE(file) << w.name;
        EXPECT_EQ((*file)->length(), 4000) << w.name;
        std::uint32_t rate = 0;
        auto back = realVectorWithContentsOfAIFFFile(path, &rate);
        ASSERT_TRUE(back);
        EXPECT_EQ(rate, 8000u);
        float worst = 0;
        for (std::size_t i = 0; i < 4000; ++i) worst = std::max(worst, std::fabs(back->components()[i] - signal->components()[i]));
        EXPECT_LE(worst, w.tolerance) << w.name;
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u) << "no temporary file is left";
}
