#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "PlaybackTestSupport.h"
#include "TeskAudio/AudioEngine/TimeStretcher.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

constexpr double kRate = 44100;
constexpr std::int64_t kBeat = 22050;
constexpr int kMusicBeats = 8;

// A drum hit on every beat from `first` over a quiet held chord: noise with a
// sharp attack and a low thump under it.
std::vector<float> drumTrack(std::int64_t first, std::size_t frames) {
    std::vector<float> x(frames, 0.0f);
    for (double f : {196.0, 246.9, 293.7}) addTone(x, f, kRate, 0, frames, 0.01);
    std::uint32_t seed = 99;
    for (int b = 0; b < kMusicBeats; ++b) {
        const std::int64_t at = first + b * kBeat;
        for (std::int64_t i = 0; i < 2000 && at + i < std::int64_t(frames); ++i) {
            seed = seed * 22695477u + 1u;
            const double noise = double(seed >> 9) / 4194304.0 - 1.0;
            const double t = double(i) / kRate;
            x[std::size_t(at + i)] += float(0.4 * noise * std::exp(-t / 0.006) + 0.3 * std::sin(2 * M_PI * 80 * t) * std::exp(-t / 0.02));
        }
    }
    return x;
}

// First frame at `share` of the peak in [centre − half, centre + half).
std::int64_t onsetNear(const std::vector<float>& x, double centre, double half, float share) {
    const auto from = std::max<std::int64_t>(0, std::llround(centre - half));
    const auto to = std::min<std::int64_t>(std::int64_t(x.size()), std::llround(centre + half));
    float peak = 0;
    for (std::int64_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(x[std::size_t(i)]));
    if (peak < 1e-3f) return -1;
    for (std::int64_t i = from; i < to; ++i) {
        if (std::fabs(x[std::size_t(i)]) >= share * peak) return i;
    }
    return -1;
}

struct AlignmentCase {
    const char* name;
    std::int64_t lambda;
    std::int64_t quality;
    double speed;
    bool countIn;
    // Song frames the play starts before the first beat.
    std::int64_t before;
    // Milliseconds every click may lie from its beat: 2, but where the
    // stretcher itself spreads the beats wider around their mean.
    double everyBeat;
};

class ClickAlignment : public ::testing::TestWithParam<AlignmentCase> {};

// Metronome and count-in clicks land on the music's beats at every speed:
// the drum hits rendered through the real engine, the clicks rendered
// through it alone, their onsets compared beat by beat. On average within
// 2 ms at every speed; each within 2 ms where the stretcher keeps its beats
// that close together.
TEST_P(ClickAlignment, ClicksLandOnTheMusicsBeats) {
    const AlignmentCase& c = GetParam();
    const std::int64_t musicStart = 2 * kBeat;
    const std::int64_t countInStart = c.countIn ? 0 : musicStart;
    SongFile song({drumTrack(musicStart, std::size_t(musicStart + (kMusicBeats + 1) * kBeat))}, kRate);
    const int clickBeats = kMusicBeats + (c.countIn ? 2 : 0);
    std::int64_t latency = 0;
    auto play = [&](bool clicks) {
        TeskOutputAudioUnit::Options options;
        options.stretcher = StretcherSetting{c.lambda, c.quality};
        OfflineEngine engine(song, std::move(options));
        engine.unit->noteEntryPlaybackStorage().updateBeatMarks(beatsEvery(countInStart, kBeat, clickBeats));
        engine.unit->readMetronomeSettings({.isMetronomeEnabled = clicks});
        engine.unit->setPlaybackLevel(clicks ? 0.0f : 1.0f);
        engine.unit->setPlaybackRate(c.speed);
        if (c.countIn) {
            engine.unit->setPreroll(true);
            engine.unit->setPrerollSampleStart(countInStart);
            engine.unit->setPrerollLoopStart(musicStart);
        }
        engine.startAt(musicStart - c.before);
        latency = engine.unit->processingLatency();
        const auto frames = std::size_t(double(latency) + double((clickBeats + 1) * kBeat + c.before) / c.speed);
        return engine.render(frames).left;
    };
    const auto music = play(false);
    const auto clicks = play(true);
    auto nominal = [&](int beat) { return double(beat * kBeat + c.before) / c.speed + double(latency); };
    const double half = 0.4 * double(kBeat) / c.speed;

    // The music's beats where they are heard, against where the clicks are.
    // Not the beat on the start frame itself: the stretcher starts from
    // silence, and an attack in its very first window comes out early (by
    // some 19 ms at a quarter speed); a count-in plays that silence first.
    const int firstMusicBeat = c.countIn ? 2 : c.before > 0 ? 0 : 1;
    std::vector<double> errors;
    double musicOffset = 0;
    for (int b = firstMusicBeat; b < clickBeats; ++b) {
        const std::int64_t hit = onsetNear(music, nominal(b), half, 0.2f);
        const std::int64_t click = onsetNear(clicks, nominal(b), half, 0.05f);
        ASSERT_GE(hit, 0) << "beat " << b;
        ASSERT_GE(click, 0) << "beat " << b;
        errors.push_back(double(click - hit));
        musicOffset += double(hit) - nominal(b);
    }
    musicOffset /= double(errors.size());
    // A count-in's clicks against the music's beats carried back before it.
    for (int b = 0; c.countIn && b < firstMusicBeat; ++b) {
        const std::int64_t click = onsetNear(clicks, nominal(b), half, 0.05f);
        ASSERT_GE(click, 0) << "count-in beat " << b;
        errors.push_back(double(click) - (nominal(b) + musicOffset));
    }

    double mean = 0, worst = 0;
    for (double e : errors) {
        mean += e / double(errors.size());
        worst = std::max(worst, std::fabs(e));
    }
    const double ms = 1000.0 / kRate;
    std::printf("[ %s ] click − beat: mean %+.2f ms, worst %.2f ms:", c.name, mean * ms, worst * ms);
    for (double e : errors) std::printf(" %+.1f", e * ms);
    std::printf("\n");
    EXPECT_LE(std::fabs(mean) * ms, 2.0);
    EXPECT_LE(worst * ms, c.everyBeat);
}

constexpr std::int64_t finerLambda = 206, finerQuality = 303;
constexpr std::int64_t fasterLambda = 206, fasterQuality = 300;

INSTANTIATE_TEST_SUITE_P(
    Speeds, ClickAlignment,
    ::testing::Values(AlignmentCase{"Quarter", finerLambda, finerQuality, 0.25, false, 0, 2.0},
                      AlignmentCase{"QuarterFromBetweenBeats", finerLambda, finerQuality, 0.25, false, 7777, 2.0},
                      AlignmentCase{"Half", finerLambda, finerQuality, 0.5, false, 0, 2.0},
                      AlignmentCase{"HalfFromBetweenBeats", finerLambda, finerQuality, 0.5, false, 5000, 2.0},
                      AlignmentCase{"Third", finerLambda, finerQuality, 1.0 / 3.0, false, 0, 5.5},
                      AlignmentCase{"TwoFifths", finerLambda, finerQuality, 0.4, false, 0, 4.5},
                      AlignmentCase{"ThreeQuarters", finerLambda, finerQuality, 0.75, false, 0, 3.5},
                      AlignmentCase{"AsRecorded", finerLambda, finerQuality, 1.0, false, 0, 2.0},
                      AlignmentCase{"OneAndAQuarter", finerLambda, finerQuality, 1.25, false, 0, 2.0},
                      AlignmentCase{"OneAndAHalf", finerLambda, finerQuality, 1.5, false, 0, 2.0},
                      AlignmentCase{"QuarterAfterACountIn", finerLambda, finerQuality, 0.25, true, 0, 2.0},
                      AlignmentCase{"HalfAfterACountIn", finerLambda, finerQuality, 0.5, true, 0, 2.0},
                      AlignmentCase{"FasterEngineQuarter", fasterLambda, fasterQuality, 0.25, false, 0, 3.0},
                      AlignmentCase{"FasterEngineHalf", fasterLambda, fasterQuality, 0.5, false, 0, 4.0},
                      AlignmentCase{"FasterEngineOneAndAHalf", fasterLambda, fasterQuality, 1.5, false, 0, 6.5}),
    [](const auto& info) { return info.param.name; });

}  // namespace
