/*
 * Times uncached chord-shape generation, once over a whole table of chords and once for a single
 * chord. Both build the tuning before the timed loop, so only generation and the making of chords
 * inside the loop are measured.
 */
#include <benchmark/benchmark.h>

#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTMusic/ZChordIntervals.h"

// Shapes for all 12 roots and 45 qualities in the standard tuning, without a cache.
static void BM_GenerateAllChordsStandardTuning(benchmark::State& state) {
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    std::size_t shapes = 0;
    for (auto _ : state) {
        for (std::uint8_t root = 0; root < 12; ++root) {
            for (const auto& quality : gChords) {
                const ZChord chord(*ZNote::noteWithValue(root), quality);
                shapes += ZOLTChordShapeGenerator::uncachedWithChord(chord, tuning).shapes().size();
            }
        }
    }
    // Uses the total, so that the compiler cannot drop the work that produced it.
    benchmark::DoNotOptimize(shapes);
    // Reported as chords per second: 540 for each iteration. The 45 must match the size of
    // gChords, which the loop walks.
    state.counters["chords"] = benchmark::Counter(12.0 * 45, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GenerateAllChordsStandardTuning)->Unit(benchmark::kMillisecond);

// One chord, C major, for the cost of a single cache miss.
static void BM_GenerateCMajor(benchmark::State& state) {
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    const auto chord = ZChord::majorChordWithRootNote(*ZNote::noteWithValue(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZOLTChordShapeGenerator::uncachedWithChord(chord, tuning).shapes().size());
    }
}
BENCHMARK(BM_GenerateCMajor)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
