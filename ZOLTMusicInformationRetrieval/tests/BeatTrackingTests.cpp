#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DynamicBeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TempoEstimation.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

constexpr double envelopeRate = 250;
constexpr double fileRate = 44100;

// Impulses of height 1 every `period` frames from `first`, with the decay of the onset
// filter after each (as the onset envelope has it).
Vector<float> impulses(std::int64_t count, double period, double first = 10) {
    Vector<float> e = Vector<float>::zeros(count);
    for (double f = first; f < double(count); f += period) {
        const auto i = std::int64_t(std::llround(f));
        for (std::int64_t k = i; k < count && k < i + 40; ++k) e[k] = k == i ? 1.0f : e[k] - 0.01f;
    }
    return e;
}

std::optional<TempoEstimate> deferredEstimate(const Vector<float>& e, float spread = defaultTempoSpread) {
    std::optional<TempoEstimate> estimate;
    estimateTempo(OnsetEnvelope{Frequency(envelopeRate), e}, defaultTempoMean, spread, defaultMaxDurationSeconds)
        .run([&](Platform::Result<TempoEstimate> r) {
            if (r) estimate = *r;
        });
    return estimate;
}

// F-measure of beats against the truth within 70 ms, each truth beat matched once.
double fMeasure(const std::vector<double>& truth, const std::vector<double>& beats) {
    if (truth.empty() || beats.empty()) return 0.0;
    std::vector<bool> used(truth.size(), false);
    double hits = 0;
    for (double b : beats) {
        for (std::size_t k = 0; k < truth.size(); ++k) {
            if (!used[k] && std::fabs(truth[k] - b) <= 0.07) {
                used[k] = true;
                hits += 1;
                break;
            }
        }
    }
    const double precision = hits / double(beats.size());
    const double recall = hits / double(truth.size());
    return hits == 0 ? 0.0 : 2 * precision * recall / (precision + recall);
}

}  // namespace

TEST(TempoEstimation, PeakAndValleyMarks) {
    struct Case {
        std::vector<float> x;
        float delta;
        std::vector<float> marks;
    };
    const Case cases[] = {
        {{}, 0, {}},
        {{1, 2, 3}, 0, {0, 0, 0}},                      // still rising at the end: nothing marked
        {{0, 2, 1, 3, 0}, 0, {0, 1, -1, 1, 0}},
        {{0, 2, 1.5f, 3, 0}, 1, {0, 0, 0, 1, 0}},       // a dip of 0.5 is below the threshold
        {{3, 3, 1, 1, 2}, 0, {1, 0, -1, 0, 0}},         // the first of a flat top and bottom
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peakValleyMarks(Vector<float>(c.x), c.delta), Vector<float>(c.marks));
    }
}

TEST(TempoEstimation, PeriodsAreWholeLagsWithoutBias) {
    // A period of p frames at 250 per second is 15000 / p beats per minute, exactly.
    for (std::int64_t period : {84, 100, 125, 167, 250}) {
        SCOPED_TRACE(period);
        const Vector<float> e = impulses(7500, double(period));
        const auto estimate = deferredEstimate(e);
        ASSERT_TRUE(estimate);
        const double bpm = 15000.0 / double(period);
        const auto isTheTempo = [bpm](double value) { return std::fabs(value - bpm) < 1e-9 * bpm; };
        EXPECT_TRUE(isTheTempo(estimate->tactus) || isTheTempo(estimate->tatum))
            << estimate->tactus << " " << estimate->tatum;
        EXPECT_LE(estimate->tactus, estimate->tatum);
        EXPECT_GE(estimate->ratio, 0.0);
        EXPECT_LE(estimate->ratio, 1.0);

        TempoEstimationCalculator calculator(e, Frequency(envelopeRate), defaultTempoMean, defaultTempoSpread,
                                             defaultMaxDurationSeconds);
        auto calculated = calculator.process();
        ASSERT_TRUE(calculated);
        EXPECT_TRUE(isTheTempo(calculated->tactus) || isTheTempo(calculated->tatum));
    }
}

TEST(TempoEstimation, TheTwoEntriesAgreeWhenTheSpreadIsOne) {
    std::mt19937 generator(8);
    std::uniform_real_distribution<float> noise(0.0f, 0.3f);
    Vector<float> e = impulses(5000, 111.0);
    for (std::int64_t i = 0; i < e.count(); ++i) e[i] = e[i] + noise(generator);
    TempoEstimationCalculator calculator(e, Frequency(envelopeRate), 180, 1, 90);
    auto calculated = calculator.process();
    ASSERT_TRUE(calculated);
    EXPECT_EQ(deferredEstimate(e, 1.0f), *calculated);
}

TEST(TempoEstimation, OnlyTheStretchAfterTheFirstSoundCounts) {
    const Vector<float> e = impulses(3000, 125.0);
    const auto reference = deferredEstimate(e);
    ASSERT_TRUE(reference);

    std::vector<float> delayed(700, 0.0f);
    delayed.insert(delayed.end(), e.begin(), e.end());
    EXPECT_EQ(deferredEstimate(Vector<float>(delayed)), reference);

    // 90 s of envelope from the first value above 0.0001; what follows is not read.
    const Vector<float> long90 = impulses(22510, 125.0, 10);
    std::vector<float> extended(long90.begin(), long90.end());
    const Vector<float> other = impulses(8000, 97.0);
    extended.insert(extended.end(), other.begin(), other.end());
    EXPECT_EQ(deferredEstimate(Vector<float>(extended)), deferredEstimate(long90));
}

TEST(TempoEstimation, QuietEnvelopesFail) {
    for (const Vector<float>& e : {Vector<float>(), Vector<float>::zeros(1000), Vector<float>(1000, 1e-4f),
                                   Vector<float>(1000, -1e-4f)}) {
        TempoEstimationCalculator calculator(e, Frequency(envelopeRate), 180, 0.7f, 90);
        auto calculated = calculator.process();
        ASSERT_FALSE(calculated);
        EXPECT_EQ(calculated.error().domain, TempoEstimationErrorDomain);
        EXPECT_EQ(calculated.error().code, std::int64_t(TempoEstimationErrorKind::badInputData));
        EXPECT_EQ(calculated.error().localizedDescription, "Could not find the first non-quiet sample.");

        std::optional<Platform::Error> failure;
        int completions = 0;
        estimateTempo(OnsetEnvelope{Frequency(envelopeRate), e}, 180, 0.7f, 90).run([&](auto r) {
            ++completions;
            if (!r) failure = r.error();
        });
        EXPECT_EQ(completions, 1);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->domain, MusicInformationRetrievalErrorDomain);
        EXPECT_EQ(failure->localizedDescription, "Could not find the first non-quiet sample.");
    }
}

TEST(TempoEstimation, ASingleOnsetHasNoPeriodAndGivesNoBeats) {
    Vector<float> e = Vector<float>::zeros(2000);
    e[500] = 1.0f;
    const auto estimate = deferredEstimate(e);
    ASSERT_TRUE(estimate);
    EXPECT_TRUE(std::isinf(estimate->tatum));
    EXPECT_TRUE(DynamicBeatTracker(estimate->tatum, 6, 0.8).process(e, Frequency(envelopeRate)).empty());
}

TEST(DynamicBeatTracker, BeatsFallOnEveryImpulseToTheLastPeriod) {
    struct Case {
        double period;     // of the impulses, in frames
        double trackerBPM; // the tempo the tracker is given
    };
    // The tempo given may be a few per cent off the impulses'.
    for (const Case& c : {Case{125, 120}, Case{125, 116}, Case{83, 180}, Case{250, 60}, Case{87.2, 172}}) {
        SCOPED_TRACE(c.period);
        const Vector<float> e = impulses(6000, c.period, 40);
        const auto beats = DynamicBeatTracker(c.trackerBPM, 6, 0.8).process(e, Frequency(envelopeRate));
        std::vector<double> truth;
        for (double f = 40; f < 6000; f += c.period) truth.push_back(std::llround(f) / envelopeRate);
        ASSERT_EQ(beats.size(), truth.size());
        for (std::size_t k = 0; k < beats.size(); ++k) EXPECT_NEAR(beats[k], truth[k], 1.5 / envelopeRate) << k;
    }
}

TEST(DynamicBeatTracker, PeriodTruncatesAndBadTemposGiveNoBeats) {
    EXPECT_EQ(DynamicBeatTracker(172, 6, 0.8).period(Frequency(250)), 87);
    EXPECT_EQ(DynamicBeatTracker(120, 6, 0.8).period(Frequency(250)), 125);
    const Vector<float> e = impulses(3000, 125);
    for (double bpm : {0.0, -120.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                       15001.0, 1.0}) {
        SCOPED_TRACE(bpm);
        EXPECT_TRUE(DynamicBeatTracker(bpm, 6, 0.8).process(e, Frequency(envelopeRate)).empty());
    }
    EXPECT_TRUE(DynamicBeatTracker(120, 6, 0.8).process(e, Frequency(std::numeric_limits<double>::quiet_NaN())).empty());
    EXPECT_TRUE(DynamicBeatTracker(120, 6, 0.8).process(Vector<float>(), Frequency(envelopeRate)).empty());
}

TEST(DynamicBeatTracker, APauseBelowZeroKeepsTheBeatsBeforeIt) {
    // Two passages, the second a little faster, with a pause between where the onset
    // filter leaves the envelope below zero, as two songs joined into one: the beats
    // of both passages, not only of the last.
    for (const double pause : {1.0, 3.0}) {
        SCOPED_TRACE(pause);
        const auto gap = std::int64_t(pause * envelopeRate);
        const Vector<float> first = impulses(3000, 125, 40), second = impulses(3000, 110, 0);
        Vector<float> e = Vector<float>::zeros(6000 + gap);
        for (std::int64_t i = 0; i < 3000; ++i) e[i] = first[i];
        for (std::int64_t i = 3000; i < 3000 + gap; ++i) e[i] = -0.05f;
        for (std::int64_t i = 0; i < 3000; ++i) e[3000 + gap + i] = second[i];
        const auto beats = DynamicBeatTracker(120, 6, 0.8).process(e, Frequency(envelopeRate));
        std::vector<double> truth;
        for (double f = 40; f < 3000; f += 125) truth.push_back(std::llround(f) / envelopeRate);
        for (double f = 0; f < 3000; f += 110) truth.push_back(double(3000 + gap + std::llround(f)) / envelopeRate);
        ASSERT_FALSE(beats.empty());
        EXPECT_NEAR(beats.front(), 40 / envelopeRate, 1.5 / envelopeRate);
        EXPECT_GT(fMeasure(truth, beats), 0.9);
    }
}

TEST(DynamicBeatTracker, QuietStartEndsTheChainAndAlphaOneStartsAtTheEnd) {
    // Impulses only from frame 1000: no beat before them.
    Vector<float> e = Vector<float>::zeros(3000);
    const Vector<float> tail = impulses(2000, 125, 0);
    for (std::int64_t i = 0; i < 2000; ++i) e[1000 + i] = tail[i];
    const auto beats = DynamicBeatTracker(120, 6, 0.8).process(e, Frequency(envelopeRate));
    ASSERT_FALSE(beats.empty());
    EXPECT_NEAR(beats.front(), 1000 / envelopeRate, 1.5 / envelopeRate);

    // With alpha 1 no score rises above 0: the chain starts at the last frame.
    const auto flat = DynamicBeatTracker(120, 6, 1.0).process(e, Frequency(envelopeRate));
    ASSERT_FALSE(flat.empty());
    EXPECT_NEAR(flat.back(), 2999 / envelopeRate, 1e-9);
}

namespace {

enum class Loop { clicks, drums };

// A stereo file of clicks, or of a kick, snare and eighth-note hi-hat loop, at the
// tempo from `start` seconds: the truth is the clicks, or the quarter notes.
std::vector<double> writeLoop(const std::filesystem::path& path, Loop kind, double bpm, double seconds,
                              double start = 0.5) {
    const auto length = std::int64_t(seconds * fileRate);
    std::vector<float> mono(std::size_t(length), 0.0f);
    std::mt19937 generator{static_cast<unsigned>(bpm)};
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const double beat = 60.0 / bpm;
    auto add = [&](double t, const std::function<float(double)>& sound, double duration) {
        const auto first = std::int64_t(std::llround(t * fileRate));
        for (std::int64_t k = 0; k < std::int64_t(duration * fileRate) && first + k < length; ++k) {
            mono[std::size_t(first + k)] += sound(double(k) / fileRate);
        }
    };
    const auto kick = [](double t) {
        return float(0.8 * std::exp(-t / 0.08) * std::sin(2 * std::numbers::pi * (50 * t + 60 * (1 - std::exp(-t / 0.03)))));
    };
    const auto snare = [&](double t) {
        return float(std::exp(-t / 0.05) * (0.4 * uniform(generator) + 0.3 * std::sin(2 * std::numbers::pi * 190 * t)));
    };
    const auto hat = [&](double t) { return float(0.15 * std::exp(-t / 0.015) * uniform(generator)); };
    std::vector<double> truth;
    int index = 0;
    for (double t = start; t < seconds - 0.2; t += beat, ++index) {
        truth.push_back(t);
        if (kind == Loop::clicks) {
            mono[std::size_t(std::llround(t * fileRate))] += 0.9f;
            continue;
        }
        add(t, index % 2 == 0 ? std::function<float(double)>(kick) : std::function<float(double)>(snare), 0.3);
        add(t, hat, 0.05);
        add(t + beat / 2, hat, 0.05);
    }
    std::vector<float> right = mono;
    for (float& v : right) v *= 0.8f;
    writeWave(path, {mono, right}, fileRate);
    return truth;
}

}  // namespace

TEST(BeatTracker, ClickTracksAndDrumLoopsFrom60To180BPM) {
    // The grid is the eighth notes of the tempo the tactus names. A click track has
    // no off-beats: it reads at its own tempo at every speed. The drum loops at 60 and
    // 90 BPM read in double time: their hi-hat's eighths give the envelope about as
    // much onset as the kick and snare, so nothing in the recording says which pulse
    // is the beat (the songs of a band accent their on-beats more).
    struct Case {
        Loop kind;
        double bpm;
        double tactus;
    };
    const Case cases[] = {{Loop::clicks, 60, 60},   {Loop::clicks, 90, 90},   {Loop::clicks, 120, 120},
                          {Loop::clicks, 150, 150}, {Loop::clicks, 180, 180}, {Loop::drums, 60, 120},
                          {Loop::drums, 90, 180},   {Loop::drums, 120, 120},  {Loop::drums, 150, 150},
                          {Loop::drums, 180, 180}};
    TemporaryFolder folder;
    for (const Case& c : cases) {
        const std::string name = std::string(c.kind == Loop::clicks ? "clicks" : "drums") + std::to_string(int(c.bpm));
        SCOPED_TRACE(name);
        const auto path = folder / (name + ".wav");
        const std::vector<double> beats = writeLoop(path, c.kind, c.bpm, 16.0);
        auto tracker = BeatTracker::make(path);
        ASSERT_TRUE(tracker);
        const std::vector<double> grid = (*tracker)->process();
        EXPECT_NEAR((*tracker)->tactus(), c.tactus, 0.02 * c.tactus);
        EXPECT_NEAR((*tracker)->tatum(), 2 * (*tracker)->tactus(), 0.04 * (*tracker)->tactus());

        // The eighth-note grid of the tactus, laid on the loop's beats.
        std::vector<double> eighths;
        const double step = 30.0 / c.tactus;
        for (double t = beats.front(); t <= beats.back() + 1e-9; t += step) eighths.push_back(t);
        EXPECT_GE(fMeasure(eighths, grid), 0.95);
        ASSERT_TRUE((*tracker)->meterEvidence());
        std::vector<double> truth;
        for (double t = beats.front(); t <= beats.back() + 1e-9; t += 2 * step) truth.push_back(t);
        EXPECT_GE(fMeasure(truth, (*tracker)->meterEvidence()->beats), 0.95);
        EXPECT_TRUE(std::is_sorted(grid.begin(), grid.end()));
        ASSERT_FALSE(grid.empty());
        EXPECT_GE(grid.front(), 0.0);
    }
}

TEST(BeatTracker, SilenceGivesNoBeatsAndRunsAgainTheSame) {
    TemporaryFolder folder;
    const auto silent = folder / "silent.wav";
    writeWave(silent, {std::vector<float>(44100 * 3, 0.0f)}, fileRate);
    auto quiet = BeatTracker::make(silent);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE((*quiet)->process().empty());
    EXPECT_EQ((*quiet)->tactus(), 0.0);
    EXPECT_EQ((*quiet)->tatum(), 0.0);

    const auto clicks = folder / "clicks.wav";
    writeLoop(clicks, Loop::clicks, 100, 8.0, 0.3);
    auto tracker = BeatTracker::make(clicks);
    ASSERT_TRUE(tracker);
    const auto first = (*tracker)->process();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ((*tracker)->process(), first);

    EXPECT_FALSE(BeatTracker::make(folder / "missing.wav"));
}

// A file that opens on silence, as an editor exports a song placed after the project's
// start: no beat is counted before the first sound, however long the silence.
TEST(BeatTracker, NoBeatIsCountedInTheSilenceBeforeTheFirstSound) {
    TemporaryFolder folder;
    for (double silence : {0.5, 4.0, 12.0}) {
        SCOPED_TRACE(testing::Message() << silence << " s of silence");
        const auto path = folder / "late.wav";
        const std::vector<double> truth = writeLoop(path, Loop::drums, 120, silence + 14.0, silence);
        auto tracker = BeatTracker::make(path);
        ASSERT_TRUE(tracker);
        (*tracker)->process();
        ASSERT_TRUE((*tracker)->meterEvidence());
        const std::vector<double>& beats = (*tracker)->meterEvidence()->beats;
        ASSERT_FALSE(beats.empty());
        EXPECT_GE(beats.front(), silence - 0.07);
        EXPECT_GE(fMeasure(truth, beats), 0.95);
    }
}

TEST(BeatTracker, AlignedTimesAreEarlierByTheLatencyAndNeverNegative) {
    const auto aligned = alignedBeatTimes({0.005, 0.5, 1.0});
    ASSERT_EQ(aligned.size(), 3u);
    EXPECT_EQ(aligned[0], 0.0);
    EXPECT_DOUBLE_EQ(aligned[1], 0.5 - onsetToBeatLatency);
    EXPECT_DOUBLE_EQ(aligned[2], 1.0 - onsetToBeatLatency);
}

TEST(BeatTracker, BeatsOfThreeEighthsFromTheNetworkOrFromTheOnsets) {
    // Sixteen counted beats; the onsets each beat strikes, at fractions of the beat, on an
    // envelope that lies below zero between onsets as the onset chain's filter leaves it.
    // The onsets alone make a beat compound only where both thirds are struck (a swung
    // eighth strikes the second alone) and the beat is slow enough for a dotted quarter.
    struct Case {
        const char* name;
        double bpm;
        std::vector<double> strikes;  // fractions of the beat after its start
        double network;               // the network's compound reading
        bool compound;
    };
    const std::vector<double> threes = {1.0 / 3, 2.0 / 3}, twos = {0.5}, swung = {2.0 / 3}, none = {};
    const Case cases[] = {
        {"jig the network does not hear", 70, threes, 0.0, true},
        {"fast triplets the network does not hear", 160, threes, 0.0, false},
        {"fast triplets the network hears", 160, threes, 0.6, true},
        {"swung eighths", 70, swung, 0.0, false},
        {"straight eighths", 70, twos, 0.0, false},
        {"straight eighths the network calls compound", 70, twos, 0.9, false},
        {"a click the network calls compound", 70, none, 0.9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double beat = 60.0 / c.bpm;
        std::vector<double> beats;
        for (int k = 0; k < 16; ++k) beats.push_back(0.5 + k * beat);
        const auto count = std::int64_t(std::ceil((beats.back() + 1) * envelopeRate));
        Vector<float> e(count, [](std::ptrdiff_t) { return -0.1f; });
        const auto strike = [&](double time, float strength) {
            const auto frame = std::int64_t(std::llround((time + onsetToBeatLatency) * envelopeRate));
            if (frame < count) e[frame] = strength;
        };
        for (double b : beats) {
            strike(b, 1.0f);
            for (double fraction : c.strikes) strike(b + fraction * beat, 0.5f);
        }
        const OnsetEnvelope onsets{Frequency(envelopeRate), e};
        const double even = evenThirdsOverHalves(beats, onsets);
        EXPECT_EQ(isCompound(c.network, thirdsOverHalves(beats, onsets), even, c.bpm), c.compound);
    }
    EXPECT_EQ(evenThirdsOverHalves({}, OnsetEnvelope{Frequency(envelopeRate), Vector<float>::zeros(10)}), 0.0);
}

TEST(MeterChoice, AnAccentedClickIsCountedFromItsFirstClickInThreeOrFourFromItsAccent) {
    // A metronome's wood block, one click a bar struck louder (about 8 dB, as a velocity of
    // 127 against 75), no chords: the beat network hears no downbeat in it, so the meter
    // and the bars come from the accents. It starts after half a second of silence, or on
    // its first click at the first sample, as a loop does: at 96 a minute, a low block's
    // first click there is one the network alone does not hear.
    struct Case {
        int accentEvery;
        double first, beat;  // seconds
        double pitch;        // Hz
        int accented;        // the first accented click
    };
    TemporaryFolder folder;
    for (const Case& c : {Case{3, 0.5, 0.5, 1800, 1}, Case{4, 0.5, 0.5, 1800, 1}, Case{3, 0.0, 0.5, 1800, 1},
                          Case{4, 0.0, 0.5, 1800, 1}, Case{4, 0.0, 0.625, 800, 0}}) {
        const int accentEvery = c.accentEvery;
        const double first = c.first, beat = c.beat;
        SCOPED_TRACE(std::to_string(accentEvery) + " from " + std::to_string(first) + " at " + std::to_string(c.pitch));
        const auto path = folder / ("metronome" + std::to_string(accentEvery) + "-" + std::to_string(first) + "-" +
                                    std::to_string(int(c.pitch)) + ".wav");
        const auto length = std::int64_t(30.0 * fileRate);
        std::vector<float> mono(std::size_t(length), 0.0f);
        for (int k = 0; first + k * beat < 29.5; ++k) {
            const float gain = k % accentEvery == c.accented ? 0.9f : 0.35f;
            const auto start = std::int64_t(std::llround((first + k * beat) * fileRate));
            for (std::int64_t n = 0; n < std::int64_t(0.03 * fileRate); ++n) {
                const double t = double(n) / fileRate;
                mono[std::size_t(start + n)] +=
                    gain * float(std::exp(-t / 0.006) * std::sin(2 * std::numbers::pi * c.pitch * t));
            }
        }
        writeWave(path, {mono, mono}, fileRate);
        auto tracker = BeatTracker::make(path);
        ASSERT_TRUE(tracker);
        (*tracker)->process();
        const auto& evidence = (*tracker)->meterEvidence();
        ASSERT_TRUE(evidence);
        ASSERT_EQ(evidence->beatLevels.size(), evidence->beats.size());
        const auto choice = chooseMeter(*evidence);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->beatsPerBar, accentEvery);
        // Heard from the accents, also where the bar model reads three on its own by too
        // little a margin to call them heard (started on a click).
        EXPECT_FALSE(choice->assumed);
        // Every click is a beat, the first one too.
        EXPECT_NEAR(choice->eighths.front(), first, 0.03);
        // The first bar starts on the first accented click.
        const double bar = accentEvery * beat;
        const double downbeat = choice->eighths[choice->downbeat];
        EXPECT_NEAR(std::fmod(downbeat - (first + c.accented * beat) + bar, bar), 0.0, 0.05);
        if (c.accented == 0) {
            EXPECT_EQ(choice->downbeat, 0u) << "the first click starts the first bar";
        }
    }
}

TEST(MeterChoice, BarsOfTwoBeatsStruckInThreesAreSixEightAndBarsOfThreeStayAWaltz) {
    // Thirty-two counted beats whose bars the downbeat shares make clear, and the onsets
    // between them on an envelope below zero between onsets. The beat step calls none of
    // them compound (the network hears nothing, the thirds are not three times the half):
    // two beats a bar each struck in three are a jig's 6/8, three such beats a waltz with
    // triplets, and a fast two in threes or a two whose halves are struck as much stays 2/4.
    struct Strike {
        double fraction;  // of the beat after its start
        float strength;
    };
    struct Case {
        const char* name;
        double bpm;
        int beatsPerBar;
        std::vector<Strike> strikes;
        bool compound;
        int eighthsPerBar;
    };
    const std::vector<Strike> threes = {{1.0 / 3, 0.4f}, {0.5, 0.2f}, {2.0 / 3, 0.4f}};
    const Case cases[] = {
        {"a jig in two", 80, 2, threes, true, 6},
        {"a waltz with triplets", 80, 3, threes, false, 6},
        {"a two with triplets too fast for a dotted quarter", 130, 2, threes, false, 4},
        {"a two in straight eighths", 80, 2, {{0.5, 0.4f}}, false, 4},
        {"a two whose halves ring nearly as much as its thirds", 80, 2, {{1.0 / 3, 0.4f}, {0.5, 0.3f}, {2.0 / 3, 0.4f}},
         false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double beat = 60.0 / c.bpm;
        MeterEvidence evidence;
        for (int k = 0; k < 32; ++k) {
            evidence.beats.push_back(0.5 + k * beat);
            evidence.downbeatShares.push_back(k % c.beatsPerBar == 0 ? 0.9 : 0.1);
        }
        const auto count = std::int64_t(std::ceil((evidence.beats.back() + 1) * envelopeRate));
        Vector<float> e(count, [](std::ptrdiff_t) { return -0.1f; });
        const auto strike = [&](double time, float strength) {
            const auto frame = std::int64_t(std::llround((time + onsetToBeatLatency) * envelopeRate));
            if (frame < count) e[frame] = strength;
        };
        for (double b : evidence.beats) {
            strike(b, 1.0f);
            for (const Strike& s : c.strikes) strike(b + s.fraction * beat, s.strength);
        }
        const OnsetEnvelope onsets{Frequency(envelopeRate), e};
        evidence.evenThirds = evenThirdsOverHalves(evidence.beats, onsets);
        evidence.compound = isCompound(0.0, thirdsOverHalves(evidence.beats, onsets), evidence.evenThirds, c.bpm);
        evidence.recordingEnd = evidence.beats.back() + beat;
        ASSERT_FALSE(evidence.compound);
        const auto choice = chooseMeter(evidence);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->compound, c.compound);
        EXPECT_EQ(choice->eighthsPerBar, c.eighthsPerBar);
        EXPECT_EQ(choice->beatsPerBar, c.beatsPerBar);
        EXPECT_FALSE(choice->assumed);
        EXPECT_NEAR(choice->beatsPerMinute, c.bpm, 1e-6);
    }
}

TEST(MeterChoice, ALastChordStruckAndLeftToRingIsABeatAndAFaintOneIsNot) {
    // Eight bars of four at 120, struck at 40 dB, and the first beat of a ninth: the last
    // chord, or the song's ring, in which the network hears no beat after it.
    struct Case {
        const char* name;
        double level;    // decibels of the last beat; none known where below zero
        double ringing;  // seconds of recording after it
        std::size_t beats;
    };
    const Case cases[] = {
        {"a chord struck as the beats are, left to ring for a bar", 40, 2.2, 33},
        {"a chord a little softer, the recording lasting its beat", 37, 0.5, 33},
        {"a ring or an echo, fainter than the beats", 30, 2.2, 32},
        {"a chord struck as the recording ends", 40, 0.3, 32},
        {"no levels known", -1, 2.2, 32},
    };
    const double beat = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterEvidence evidence;
        for (int k = 0; k < 33; ++k) {
            evidence.beats.push_back(0.5 + k * beat);
            evidence.downbeatShares.push_back(k % 4 == 0 ? 0.9 : 0.1);
            if (c.level >= 0) evidence.beatLevels.push_back(k == 32 ? c.level : 40 + (k % 4 == 0 ? 2 : 0));
        }
        evidence.recordingEnd = evidence.beats.back() + c.ringing;
        const auto choice = chooseMeter(evidence);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->beatsPerBar, 4);
        EXPECT_EQ(choice->downbeat, 0u);
        // Two eighths a beat, the last beat's second among them.
        ASSERT_EQ(choice->eighths.size(), 2 * c.beats);
        EXPECT_NEAR(choice->eighths.back(), 0.5 + (double(c.beats) - 0.5) * beat, 1e-9);
    }
}
