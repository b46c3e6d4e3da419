/*
 * Times MIDI export in two ways: the whole export of a synthetic song to a file, and single
 * position lookups on an export timeline. Both benchmarks fill their storage before the timed
 * loop, so building the song stays out of the figures. The song is computed from counters alone,
 * so repeated runs get the same input.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "TeskFoundation/TeskMIDIExport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

constexpr double kRate = 44100;

// A song of `minutes` at about 120 quarter notes per minute with a drifting
// tempo: a pulse every eighth note, a note on every pulse, a chord every bar.
std::shared_ptr<TeskNoteEntryStorage> song(std::int64_t minutes) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    std::vector<std::shared_ptr<TeskNoteEntry>> notes;
    std::vector<std::shared_ptr<TeskChordEntry>> chords;
    const auto chord = ZChord::chordWithString("Am7");
    std::int64_t frame = 22050;
    for (std::int64_t i = 0; frame < minutes * 60 * std::int64_t(kRate); ++i) {
        auto beat = storage->newBeatEntry();
        beat->setLocation(frame);
        beat->setDownbeat(i % 8 == 0);
        beats.push_back(beat);
        auto note = storage->newNoteEntry();
        note->setLocation(frame);
        // Shorter than the smallest step of 11025 frames, so neighbouring notes never overlap.
        note->setLength(8000);
        note->setPitch(ZPitch(std::uint8_t(48 + i % 24)));
        notes.push_back(note);
        if (i % 8 == 0) {
            auto entry = storage->newChordEntry();
            entry->setLocation(frame);
            entry->setChord(chord);
            chords.push_back(entry);
        }
        // The step grows from 11025 frames (120 quarter notes per minute at 44100 Hz) to 11325
        // (about 117) over 16 pulses, then drops back.
        frame += 11025 + (i % 16) * 20;
    }
    storage->addBeatEntriesFromArray(beats);
    storage->addNoteEntriesFromArray(notes);
    storage->addChordEntriesFromArray(chords);
    return storage;
}

// The whole export of a song, file written, in each timing.
void BM_MIDIExport(benchmark::State& state) {
    const auto storage = song(state.range(0));
    const auto path = std::filesystem::temp_directory_path() / ("tesk-bench-" + std::to_string(::getpid()) + ".mid");
    const nlohmann::json options{{"exportNotes", true}, {"exportChords", true}, {"timing", state.range(1)}};
    for (auto _ : state) {
        auto written = storage->exportToMIDIFile(path, kRate, options);
        if (!written) state.SkipWithError(written.error().localizedDescription.c_str());
    }
    std::filesystem::remove(path);
    // Items are notes: a 5-minute song holds about 1180, so the rate reads as notes exported per
    // second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(storage->noteEntries().size()));
}
BENCHMARK(BM_MIDIExport)->Args({5, 0})->Args({5, 1})->Args({5, 2})->Unit(benchmark::kMillisecond);

// Frame-to-position lookups on a long song's grid.
void BM_MIDIExportTimelinePosition(benchmark::State& state) {
    const auto storage = song(10);
    const auto timeline = storage->makeMIDIExportTimeline(MIDIExportTimingFollowSongTempo, true, true, kRate);
    double frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline.position(frame));
        // Starts over before the song's end at 26,460,000 frames. The step exceeds the mean pulse
        // spacing of 11175 frames, so lookups keep moving along the grid.
        frame = frame > 2.6e7 ? 0 : frame + 12345.5;
    }
}
BENCHMARK(BM_MIDIExportTimelinePosition);

}  // namespace
