#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TeskUIKit/Core/Timeline/WaveformOverviewRenderer.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

namespace {

// A complete waveform cache of the given peaks (512 frames each), opened
// without an audio file.
struct CachedWaveform {
    std::filesystem::path folder;
    std::shared_ptr<ZOLTMIR::Waveform> waveform;

    explicit CachedWaveform(const std::vector<float>& peaks) {
        char pattern[] = "/tmp/tesk-waveform-renderer-XXXXXX";
        folder = mkdtemp(pattern);
        std::vector<std::uint8_t> bytes(28 + 4 * peaks.size() + 1, 0);
        const std::uint32_t magic = ZOLTMIR::Waveform::magic;
        const std::uint64_t count = peaks.size(), framesPerSample = 512;
        const std::int64_t rate = 44100;
        std::memcpy(bytes.data(), &magic, 4);
        std::memcpy(bytes.data() + 4, &count, 8);
        std::memcpy(bytes.data() + 12, &framesPerSample, 8);
        std::memcpy(bytes.data() + 20, &rate, 8);
        std::memcpy(bytes.data() + 28, peaks.data(), 4 * peaks.size());
        std::ofstream(folder / "given.waveform", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        waveform = ZOLTMIR::Waveform::initWithFileURL(folder / "missing.wav", folder / "given.waveform");
    }
    ~CachedWaveform() {
        waveform.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

std::vector<float> peaks(std::size_t count) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = float((i * 37) % 101) / 100.0f;
    return values;
}

}  // namespace

TEST(WaveformOverviewRenderer, TheEnvelopeIsSymmetricAndHoldsTheLargestPeakOfEachColumn) {
    const auto values = peaks(1000);
    CachedWaveform cache(values);
    ASSERT_TRUE(cache.waveform && cache.waveform->isProcessingComplete());
    WaveformOverviewRenderer renderer(cache.waveform, WaveformOverviewRenderStyle::defaultStyle());
    const WaveformPathRect rect{0, 4, 100, 40};
    // Samples 0 ..< 999 and one more: 1000 peaks over 100 columns.
    auto path = renderer.waveformPath({0, 999 * 512}, rect);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->edgeCount(), 103u) << "the two ends and 101 column maxima";
    const double mid = rect.midY();
    const double step = 100.0 / 999.0;
    for (std::size_t i = 0; i < path->edgeCount(); ++i) {
        const auto upper = path->upper(i), lower = path->lower(i);
        EXPECT_DOUBLE_EQ(upper.x, lower.x);
        EXPECT_NEAR(mid - upper.y, lower.y - mid, 1e-9) << "point " << i;
    }
    // Column j holds the largest peak i with floor(i · step) = j; the last, which
    // holds the last peak alone, also the one before it.
    for (std::size_t j = 0; j <= 100; ++j) {
        float largest = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (const auto column = std::size_t(std::floor(double(i) * step)); column == j || (j == 100 && column == 99))
                largest = std::max(largest, values[i]);
        const auto point = path->upper(j + 1);
        EXPECT_DOUBLE_EQ(point.x, double(j));
        EXPECT_NEAR(point.y, mid - (largest * rect.height / 2 + 0.5), 1e-5) << "column " << j;
    }
    EXPECT_DOUBLE_EQ(path->upper(0).x, 0);
    EXPECT_DOUBLE_EQ(path->upper(102).x, 100);
}

// Clicks in every column but not on the last peak: a tile's envelope runs to its
// end at the clicks' height, as the next tile's begins, with no dip between them.
TEST(WaveformOverviewRenderer, ATileEndsAsLoudAsItsLastColumn) {
    std::vector<float> values(1000, 0.0f);
    for (std::size_t i = 0; i < values.size(); i += 5) values[i] = 0.8f;
    CachedWaveform cache(values);
    WaveformOverviewRenderer renderer(cache.waveform, WaveformOverviewRenderStyle::defaultStyle());
    const WaveformPathRect rect{0, 0, 100, 100};
    for (std::int64_t first : {0, 256, 501}) {
        auto path = renderer.waveformPath({first * 512, (first + 498) * 512}, rect);
        ASSERT_TRUE(path);
        const std::size_t last = path->edgeCount() - 2;  // the last column, before the end point
        EXPECT_DOUBLE_EQ(path->upper(last).x, 100);
        EXPECT_NEAR(path->upper(last).y, 50 - (0.8 * 50 + 0.5), 1e-5) << "from peak " << first;
    }
}

TEST(WaveformOverviewRenderer, FewPeaksGetOnePointEach) {
    const auto values = peaks(20);
    CachedWaveform cache(values);
    WaveformOverviewRenderer renderer(cache.waveform, WaveformOverviewRenderStyle::continuous());
    auto path = renderer.waveformPath({512 * 4, 512 * 14}, {0, 0, 200, 100});
    ASSERT_TRUE(path);
    ASSERT_EQ(path->edgeCount(), 13u);  // 11 peaks and the two ends
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_NEAR(path->upper(i + 1).x, double(i) * 20, 1e-9);
        EXPECT_NEAR(path->upper(i + 1).y, 50 - (values[4 + i] * 50 + 0.5), 1e-5);
        EXPECT_NEAR(path->lower(i + 1).y, 50 + (values[4 + i] * 50 + 0.5), 1e-5);
    }
}

TEST(WaveformOverviewRenderer, EdgesOfRangesAndRectangles) {
    CachedWaveform silence(std::vector<float>(50, 0.0f));
    WaveformOverviewRenderer renderer(silence.waveform, WaveformOverviewRenderStyle::wrappedTimeline());
    EXPECT_FALSE(renderer.waveformPath({0, 0}, {0, 0, 100, 10})) << "no frames";
    EXPECT_FALSE(renderer.waveformPath({0, 5120}, {0, 0, 0, 10})) << "no width";
    EXPECT_FALSE(renderer.waveformPath({512 * 50, 512 * 60}, {0, 0, 100, 10})) << "past the last peak";
    // Silence: a band one point high across the whole width.
    auto band = renderer.waveformPath({0, 512 * 10}, {0, 0, 100, 10});
    ASSERT_TRUE(band);
    for (std::size_t i = 0; i < band->edgeCount(); ++i) {
        EXPECT_DOUBLE_EQ(band->upper(i).y, 4.5);
        EXPECT_DOUBLE_EQ(band->lower(i).y, 5.5);
    }
    // A range past the end is cut at the last peak; the next path does not see the last one's values.
    auto cut = renderer.waveformPath({512 * 40, 512 * 80}, {0, 0, 100, 10});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->edgeCount(), 12u);  // peaks 40 ..< 50
    EXPECT_EQ(renderer.wholeRange(), (TimelineFrameRange{0, 512 * 50}));
    // One peak: in the middle.
    auto one = renderer.waveformPath({512 * 49, 512 * 49 + 100}, {0, 0, 100, 10});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->edgeCount(), 3u);
    EXPECT_DOUBLE_EQ(one->upper(2).x, 100);
}

TEST(WaveformOverviewRenderer, EveryRangeDrawsItsOwnPeaksWhereverItStarts) {
    const auto values = peaks(1000);
    CachedWaveform cache(values);
    WaveformOverviewRenderer renderer(cache.waveform, WaveformOverviewRenderStyle::continuous());
    // Tiles of eleven peaks at the start, inside, and at the end of the song.
    for (std::uint64_t first : {0u, 4u, 11u, 300u, 989u}) {
        auto path = renderer.waveformPath({std::int64_t(first * 512), std::int64_t((first + 10) * 512)}, {0, 0, 200, 100});
        ASSERT_TRUE(path) << first;
        ASSERT_EQ(path->edgeCount(), 13u) << first;
        for (std::size_t i = 0; i < 11; ++i)
            EXPECT_NEAR(path->upper(i + 1).y, 50 - (values[first + i] * 50 + 0.5), 1e-5) << first << " peak " << i;
    }
}
