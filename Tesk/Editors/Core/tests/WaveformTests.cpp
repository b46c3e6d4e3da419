#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EditorsTestSupport.h"
#include "Tesk/Editors/Core/BarWaveformSegments.h"
#include "Tesk/Editors/Core/WaveformPeaks.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;

// Mono samples served as they are, counting the reads.
class SampleSource final : public ZOLTMIR::AudioBufferDataSource {
public:
    explicit SampleSource(std::vector<float> samples)
        : samples_(std::move(samples)), format_(*ZOLTAudio::AudioFormat::standardFormat(kWaveformFrameRate, 1)) {}
    const ZOLTAudio::AudioFormat& audioFormat() const override { return format_; }
    std::int64_t frameCount() const override { return std::int64_t(samples_.size()); }
    Platform::Status fill(ZOLTAudio::AudioPCMBuffer& buffer, ZOLTMIR::FrameRange range) override {
        ++reads;
        const auto upper = std::min<std::int64_t>(range.upper, frameCount());
        const auto count = std::max<std::int64_t>(upper - range.lower, 0);
        std::copy_n(samples_.begin() + range.lower, count, buffer.floatChannelData()[0]);
        buffer.setFrameLength(std::uint32_t(count));
        return {};
    }
    int reads = 0;

private:
    std::vector<float> samples_;
    ZOLTAudio::AudioFormat format_;
};

// Sample i: a sawtooth with alternating signs whose peak in every block of k is known.
std::vector<float> signedRamp(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = float((i % 7) + 1) / 10.0f * ((i % 2) ? -1.0f : 1.0f);
    return samples;
}

TEST(WaveformPeaks, EachValueIsThePeakMagnitudeOfItsShare) {
    const auto samples = signedRamp(10 * 64);
    SampleSource source(samples);
    std::vector<double> values(64, -1);
    fillPeaks(values.data(), 64, source, 0, 640);
    for (std::size_t i = 0; i < 64; ++i) {
        float expected = 0;
        for (std::size_t j = i * 10; j < i * 10 + 10; ++j) expected = std::max(expected, std::abs(samples[j]));
        EXPECT_FLOAT_EQ(values[i], expected) << i;
    }
}

TEST(WaveformPeaks, ShortRangesGiveSingleFramesWithTheirSign) {
    // Fewer frames than values: shares of less than a frame carry the sample itself.
    const std::vector<float> samples{0.5f, -0.75f, 0.25f, -0.125f};
    SampleSource source(samples);
    std::vector<float> values(8, 9.0f);
    fillPeaks(8, values, 0, 4, source);
    // Step 0.5: positions 0, 0.5, 1, 1.5 … round to frames 0, 1, 1, 2, …; single frames keep their sign.
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    EXPECT_TRUE(std::count(values.begin(), values.end(), -0.75f) >= 1);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v != 9.0f; }));
}

TEST(WaveformPeaks, EmptyRangesAndShortArraysChangeNothing) {
    SampleSource source(signedRamp(100));
    std::vector<float> values(4, 3.0f);
    fillPeaks(4, values, 10, 10, source);
    EXPECT_EQ(values, std::vector<float>(4, 3.0f));
    fillPeaks(5, values, 0, 100, source);  // fewer elements than asked
    EXPECT_EQ(values, std::vector<float>(4, 3.0f));
    EXPECT_EQ(source.reads, 0);
    std::vector<double> zeros(4, 7.0);
    fillPeaks(zeros.data(), 4, source, 20, 20);
    EXPECT_EQ(zeros, std::vector<double>(4, 0.0));
}

TEST(WaveformPeaks, SongWaveformReadsTheWholeFileAsMono) {
    TemporaryFolder folder("peaks");
    // 2 s at 11025 Hz: left silent, right a full-scale square in the second half.
    std::vector<float> samples(2 * 22050);
    for (std::size_t i = 11025; i < 22050; ++i) samples[2 * i + 1] = (i % 2) ? 0.8f : -0.8f;
    writeWav(folder.path / "a.wav", 11025, 2, samples);
    const auto waveform = songWaveform(folder.path / "a.wav", 100)->waveform();
    ASSERT_EQ(waveform.size(), 100u);
    // Mixed to mono the right channel's square is at half height; the first half is silent.
    EXPECT_LT(*std::max_element(waveform.begin(), waveform.begin() + 45), 0.05);
    EXPECT_NEAR(*std::max_element(waveform.begin() + 55, waveform.end()), 0.4, 0.1);

    EXPECT_TRUE(songWaveform(folder.path / "missing.wav", 100)->waveform().empty());
    EXPECT_TRUE(songWaveform(std::nullopt, 100)->waveform().empty());
    std::ofstream(folder.path / "junk.wav") << "not audio";
    EXPECT_TRUE(songWaveform(folder.path / "junk.wav", 100)->waveform().empty());
}

struct BarSong {
    TemporaryFolder folder{"bars"};
    std::filesystem::path path = folder.path / "bars.wav";
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    static constexpr std::int64_t kFrames = 44100 * 4;
    BarSong() {
        // Each half second louder than the one before, so that every bar has its own peak.
        std::vector<float> samples(kFrames);
        for (std::int64_t i = 0; i < kFrames; ++i)
            samples[std::size_t(i)] = float(0.1 * double(1 + i / 22050)) * float(std::sin(double(i) * 0.3));
        writeWav(path, 44100, 1, samples);
        addBeats(*storage, 0, 22050 / 2, 16, 2);  // a bar every 22050 frames, 8 bars
    }
};

TEST(BarWaveforms, EveryBarReadsItsOwnAudioOnce) {
    BarSong song;
    BarWaveformSegmentGenerator generator(song.path, song.storage, BarSong::kFrames, 128);
    const auto bars = downbeats(*song.storage);
    ASSERT_EQ(bars.size(), 8u);
    std::vector<double> peaks;
    for (auto& bar : bars) {
        auto segment = generator.segment(bar->eventId());
        ASSERT_EQ(segment->waveform().size(), 128u);
        peaks.push_back(*std::max_element(segment->waveform().begin(), segment->waveform().end()));
    }
    for (std::size_t i = 0; i < peaks.size(); ++i) EXPECT_NEAR(peaks[i], 0.1 * double(i + 1), 0.02) << i;
    EXPECT_EQ(generator.waveformGenerator().fileReads(), 8);

    // Asked again with unchanged beats: the same segments, no new reads.
    auto again = generator.segment(bars[3]->eventId());
    EXPECT_EQ(again, generator.segment(bars[3]->eventId()));
    EXPECT_EQ(generator.waveformGenerator().fileReads(), 8);

    // Moving the fourth bar line changes the third and the fourth bar only.
    ASSERT_TRUE(song.storage->setLocationOfBarEntry(bars[3]->eventId(), bars[3]->location() + 2000, BarSong::kFrames));
    for (auto& bar : downbeats(*song.storage)) (void)generator.segment(bar->eventId());
    EXPECT_EQ(generator.waveformGenerator().fileReads(), 10);
}

TEST(BarWaveforms, BarsAskedTogetherShareOneOpeningOfTheFile) {
    BarSong song;
    BarWaveformSegmentGenerator together(song.path, song.storage, BarSong::kFrames, 128);
    BarWaveformSegmentGenerator alone(song.path, song.storage, BarSong::kFrames, 128);
    const auto bars = downbeats(*song.storage);
    const auto segments = together.segments(bars);
    ASSERT_EQ(segments.size(), bars.size());
    EXPECT_EQ(together.waveformGenerator().fileReads(), 1);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& expected = alone.segment(bars[i]->eventId())->waveform();
        const auto& got = segments[i]->waveform();
        ASSERT_EQ(got.size(), expected.size()) << i;
        // One conversion walked forward differs from one per bar by float rounding only.
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-5) << i << " " << k;
    }
    EXPECT_EQ(together.segments(bars), segments) << "kept";
    EXPECT_EQ(together.waveformGenerator().fileReads(), 1);

    // A moved bar line: the two bars beside it read again, through one opening.
    ASSERT_TRUE(song.storage->setLocationOfBarEntry(bars[3]->eventId(), bars[3]->location() + 2000, BarSong::kFrames));
    const auto moved = together.segments(downbeats(*song.storage));
    EXPECT_EQ(together.waveformGenerator().fileReads(), 2);
    EXPECT_EQ(together.waveformGenerator().cachedCount(), 10u);
    for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_EQ(moved[i] == segments[i], i != 2 && i != 3) << i;

    // A file that cannot be opened: tried once per request, nothing kept.
    BarWaveformSegmentGenerator gone(song.folder.path / "gone.wav", song.storage, BarSong::kFrames, 128);
    for (const auto& segment : gone.segments(bars)) EXPECT_TRUE(segment->waveform().empty());
    EXPECT_EQ(gone.waveformGenerator().fileReads(), 1);
    EXPECT_EQ(gone.waveformGenerator().cachedCount(), 0u);
}

TEST(BarWaveforms, OddBarsGiveTheEmptySegment) {
    BarSong song;
    BarWaveformSegmentGenerator generator(song.path, song.storage, BarSong::kFrames, 128);
    EXPECT_EQ(generator.segment(999999), TeskSongStructure::WaveformSegment::empty());
    // The last bar runs to the end of the song.
    const auto last = downbeats(*song.storage).back();
    EXPECT_EQ(generator.segment(last->eventId())->waveform().size(), 128u);

    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto negative = storage->newBeatEntry();
    negative->setLocation(-100);
    negative->setDownbeat(true);
    auto twinA = storage->newBeatEntry();
    twinA->setLocation(500);
    twinA->setDownbeat(true);
    auto twinB = storage->newBeatEntry();
    twinB->setLocation(500);
    twinB->setDownbeat(true);
    storage->addBeatEntriesFromArray({negative, twinA, twinB});
    BarWaveformSegmentGenerator odd(song.path, storage, BarSong::kFrames, 128);
    EXPECT_EQ(odd.segment(negative->eventId()), TeskSongStructure::WaveformSegment::empty());
    const auto first = downbeats(*storage)[1];
    EXPECT_EQ(odd.segment(first->eventId()), TeskSongStructure::WaveformSegment::empty());
    // Asked together, each odd bar has the empty segment at its place.
    const auto together = odd.segments(downbeats(*storage));
    ASSERT_EQ(together.size(), 3u);
    EXPECT_EQ(together[0], TeskSongStructure::WaveformSegment::empty());
    EXPECT_EQ(together[1], TeskSongStructure::WaveformSegment::empty());
    EXPECT_EQ(together[2]->waveform().size(), 128u);
}

TEST(BarWaveforms, AMissingFileIsTriedAgainAtEveryRequest) {
    BarSong song;
    BarWaveformSegmentGenerator generator(song.folder.path / "gone.wav", song.storage, BarSong::kFrames, 128);
    const auto bar = downbeats(*song.storage).front()->eventId();
    EXPECT_TRUE(generator.segment(bar)->waveform().empty());
    EXPECT_TRUE(generator.segment(bar)->waveform().empty());
    EXPECT_EQ(generator.waveformGenerator().fileReads(), 2);
    EXPECT_EQ(generator.waveformGenerator().cachedCount(), 0u);
}

TEST(BarWaveforms, ABarOfHalfASecondAt44100ReadsItsConvertedFrames) {
    BarSong song;
    WaveformSegmentGenerator generator(song.path, 128);
    auto segment = generator.segment(1, 0, 22050);
    ASSERT_EQ(segment->waveform().size(), 128u);
    // 5512 converted frames over 128 values: every value is a peak of the first
    // half second's audio (amplitude 0.1).
    for (double v : segment->waveform()) EXPECT_LE(std::abs(v), 0.11);
    EXPECT_NEAR(*std::max_element(segment->waveform().begin(), segment->waveform().end()), 0.1, 0.01);
}

}  // namespace
