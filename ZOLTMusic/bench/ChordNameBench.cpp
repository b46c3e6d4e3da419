/*
 * Measures parsing chord names and hashing one chord. Inputs are built before the timed loops, so
 * only the parse or hash itself is timed.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ZOLTMusic/ZChord.h"

// Chord search builds and parses back every name of a root, as the user types.
static void BM_ParseEveryChordName(benchmark::State& state) {
    std::vector<std::string> names;
    for (const char* root : kNamedNoteEntries) {
        // 17 roots times 45 qualities give 765 names; the major triad's empty modifier yields
        // "c/e".
        for (const auto& record : gChords) names.push_back(std::string(root) + record.mAlternateModifiers[0] + "/e");
    }
    for (auto _ : state) {
        for (const auto& name : names) benchmark::DoNotOptimize(ZChord::chordWithString(name));
    }
    // Reports throughput per name, not per pass over the list.
    state.SetItemsProcessed(state.iterations() * std::int64_t(names.size()));
}
BENCHMARK(BM_ParseEveryChordName);

static void BM_ChordHash(benchmark::State& state) {
    const ZChord chord = *ZChord::chordWithString("C#m7/E");
    for (auto _ : state) benchmark::DoNotOptimize(chord.hash());
}
BENCHMARK(BM_ChordHash);

BENCHMARK_MAIN();
