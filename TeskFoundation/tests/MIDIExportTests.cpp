/*
 * Exports small songs to MIDI and reads the files back with Python's mido, so that an independent
 * parser judges the exporter. The usual path is to fill a storage with beats, notes, chords or a
 * key, call exportToMIDIFile with JSON options, turn the file into JSON with describe(), and
 * compare tracks, ticks and seconds. Two tests go beneath the storage, to the function that
 * removes overlaps and to the sequence that writes events. The last one renders a file with
 * FluidSynth. Python, fluidsynth and a sound font must therefore be installed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskMIDIExport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/internal/MIDIExportSequence.h"
#include "TestHelpers.h"

using namespace TeskTest;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Frames per second for the locations below. At 120 quarter notes a minute, a pulse of half a
// quarter note is 11025 frames.
constexpr double rate = 44100;

// Owns a folder that is deleted with everything in it when the object goes out of scope. Pass it
// by reference: a copy would delete the same folder a second time, and while the first is still in
// use.
class TemporaryFolder {
public:
    // The process id keeps parallel test processes apart, and the counter separates the folders
    // made within one process.
    TemporaryFolder() : path_(fs::temp_directory_path() / ("tesk-midi-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
        fs::create_directories(path_);
    }
    ~TemporaryFolder() {
        // With an error_code, remove_all reports a failure through it instead of throwing out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    fs::path path_;
};

// Reads in binary mode, so the content can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What mido reads in each file (see data/describe_midi.py), in one run of Python;
// nulls when it cannot.
std::vector<json> describe(const std::vector<fs::path>& paths) {
    std::vector<std::string> arguments;
    for (const auto& path : paths) arguments.push_back(path.string());
    const auto output = runPython(readText(fs::path(TESK_TEST_DATA_DIR) / "describe_midi.py"), arguments);
    // Sized before Python runs, so there is one element per path even when the run fails or prints
    // too few lines. That is why the tests assert is_object() before they read any field.
    std::vector<json> files(paths.size());
    if (!output) return files;
    std::istringstream lines(*output);
    std::string line;
    // The script prints one line per file in the order of its arguments, which is what ties a line
    // to its path. A line that is not JSON is parsed without an exception into a value that is not
    // an object.
    for (std::size_t i = 0; i < files.size() && std::getline(lines, line); ++i)
        files[i] = json::parse(line, nullptr, false);
    return files;
}

// Starts Python for a single file. Tests with a table of cases collect their paths and call the
// other overload once.
json describe(const fs::path& path) { return describe(std::vector<fs::path>{path}).front(); }

std::vector<json> messagesOfType(const json& track, const std::string& type) {
    std::vector<json> result;
    for (const auto& message : track)
        if (message["type"] == type) result.push_back(message);
    return result;
}

// Keeps the order in the file, because the tests compare the sequence of the first events and not
// just which ones exist.
std::vector<std::string> typesAtTickZero(const json& track) {
    std::vector<std::string> result;
    for (const auto& message : track)
        if (message["tick"] == 0) result.push_back(message["type"]);
    return result;
}

// Location and length are in frames, the pitch is a MIDI note number. A negative location is
// possible and places the note before the start of the file.
void addNote(TeskNoteEntryStorage& storage, std::int64_t location, std::int64_t length, std::uint8_t pitch) {
    auto note = storage.newNoteEntry();
    note->setLocation(location);
    note->setLength(length);
    note->setPitch(ZPitch(pitch));
    storage.addNoteEntry(note);
}

// Without a value the entry sounds nothing itself, but it ends the chord before it.
void addChord(TeskNoteEntryStorage& storage, std::int64_t location, std::optional<ZChord> value) {
    auto entry = storage.newChordEntry();
    entry->setLocation(location);
    entry->setChord(std::move(value));
    storage.addChordEntry(entry);
}

void setKey(TeskNoteEntryStorage& storage, const char* tonic) {
    auto key = storage.newKeyEntry();
    key->setTonicChord(chord(tonic));
    storage.addKeyEntry(key);
}

// A song whose tempo drifts: 4/4 with a two-pulse pickup from 1 s, each pulse a
// little longer than the one before.
std::unique_ptr<TeskNoteEntryStorage> driftingSong(std::size_t pulses) {
    auto storage = std::make_unique<TeskNoteEntryStorage>();
    std::vector<std::int64_t> frames;
    std::int64_t frame = 44100;
    for (std::size_t i = 0; i < pulses; ++i) {
        frames.push_back(frame);
        // Pulse i lasts 11025 + 37 × i frames: 250 ms at first, then about 0.84 ms more each time.
        // No two pulses are equally long, so a single tempo cannot follow this song.
        frame += 11025 + std::int64_t(i) * 37;
    }
    std::vector<std::size_t> downbeats;
    // Downbeats fall on pulses 2, 10, 18 and so on. Eight pulses of half a quarter note make a 4/4
    // bar, and pulses 0 and 1 are the pickup.
    for (std::size_t i = 2; i < pulses; i += 8) downbeats.push_back(i);
    storage->addBeatEntriesFromArray(makeBeats(*storage, frames, downbeats));
    return storage;
}

}  // namespace

TEST(MIDIExport, RefusesASampleRateThatIsNotAPositiveNumber) {
    TemporaryFolder folder;
    TeskNoteEntryStorage storage;
    addNote(storage, 0, 1000, 60);
    const auto existing = folder / "existing.mid";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the export is tried.
    std::ofstream(existing) << "keep me";
    // NaN compares false with everything, so a plain test for rate <= 0 would let it through, and
    // infinity is positive. Both need a check of their own.
    for (double sampleRate : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // Tries a new path and an existing one: the refusal has to come before the output is
        // opened, or a file would be created or the old content lost.
        for (const auto& path : {folder / "new.mid", existing}) {
            const auto result = storage.exportToMIDIFile(path, sampleRate, {{"exportNotes", true}});
            ASSERT_FALSE(result.ok()) << sampleRate;
            EXPECT_EQ(result.error().domain, TeskMIDIFileExporterDomain);
            EXPECT_EQ(result.error().code, -1);
            EXPECT_EQ(result.error().localizedDescription, "Could not determine the sample rate of the song.");
        }
        EXPECT_FALSE(fs::exists(folder / "new.mid"));
        EXPECT_EQ(readText(existing), "keep me");
    }
}

TEST(MIDIExport, AFolderThatCannotBeWrittenIsAnErrorWithItsCause) {
    TemporaryFolder folder;
    TeskNoteEntryStorage storage;
    // The folder "missing" is not created beforehand, and the exporter is expected to report that
    // rather than create it.
    const auto result = storage.exportToMIDIFile(folder / "missing" / "song.mid", rate, json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, TeskMIDIFileExporterDomain);
    EXPECT_EQ(result.error().localizedDescription, "Could not create music sequence output file.");
    EXPECT_TRUE(result.error().underlyingError);
}

TEST(MIDIExport, WithoutOptionsOnlyTheTempoTrackIsWritten) {
    TemporaryFolder folder;
    auto song = driftingSong(24);
    addNote(*song, 44100, 1000, 60);
    const auto path = folder / "empty.mid";
    // An older file at the path must be replaced completely, since leftovers would end up in the
    // MIDI data.
    std::ofstream(path) << "an older file";
    ASSERT_TRUE(song->exportToMIDIFile(path, rate, json::object()).ok());
    const auto file = describe(path);
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["type"], 1);
    EXPECT_EQ(file["ticksPerBeat"], 480);
    // The song contains a note, but without the exportNotes option no track is made for it.
    ASSERT_EQ(file["tracks"].size(), 1u);
    const auto tempos = messagesOfType(file["tracks"][0], "set_tempo");
    // Without a timing option a quarter note stands for one second, so the song's 24 pulses leave
    // no trace: there is one tempo and no meter.
    ASSERT_EQ(tempos.size(), 1u);
    EXPECT_EQ(tempos[0]["tempo"], 1000000);  // one quarter note per second
    EXPECT_TRUE(messagesOfType(file["tracks"][0], "time_signature").empty());

    // Asked for, both tracks are there without entries; without a key entry they
    // carry no key signature.
    TeskNoteEntryStorage empty;
    const auto bare = folder / "bare.mid";
    ASSERT_TRUE(empty.exportToMIDIFile(bare, rate, {{"exportNotes", true}, {"exportChords", true}}).ok());
    const auto tracks = describe(bare);
    ASSERT_TRUE(tracks.is_object());
    // The tempo track comes first, followed by notes and chords. Having no events, the last two
    // also end at tick 0, which is why end_of_track appears in the list.
    ASSERT_EQ(tracks["tracks"].size(), 3u);
    for (std::size_t t = 1; t < 3; ++t)
        EXPECT_EQ(typesAtTickZero(tracks["tracks"][t]), (std::vector<std::string>{"track_name", "program_change", "end_of_track"}));
    EXPECT_TRUE(tracks["notes"].empty());
}

TEST(MIDIExport, FollowingTheSongKeepsEveryNoteAtItsTime) {
    TemporaryFolder folder;
    auto song = driftingSong(64);
    setKey(*song, "Am");
    // Notes on and between pulses, in the lead-in, and after the last pulse.
    const std::vector<std::pair<std::int64_t, std::int64_t>> notes{
        {3000, 9000},       {44100, 11025},  {50000, 30000},  {66150 + 777, 20000}, {200000, 5000},
        {351234, 44100},    {500000, 12345}, {700001, 22050}, {790000, 60000},
    };
    // Each note has a pitch of its own. Some of them overlap, and equal pitches would be cut short
    // on export. The last one, from frame 790000 to 850000, rings beyond the last pulse at 810936.
    for (std::size_t i = 0; i < notes.size(); ++i) addNote(*song, notes[i].first, notes[i].second, std::uint8_t(48 + i));
    addChord(*song, 44100, chord("Am"));
    addChord(*song, 300000, chord("F"));
    const auto path = folder / "follow.mid";
    ASSERT_TRUE(song->exportToMIDIFile(path, rate, {{"exportNotes", true}, {"exportChords", true}, {"timing", 1}}).ok());

    const auto file = describe(path);
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["ticksPerBeat"], 480);
    ASSERT_EQ(file["tracks"].size(), 3u);

    const auto& tempoTrack = file["tracks"][0];
    const auto tempos = messagesOfType(tempoTrack, "set_tempo");
    ASSERT_GE(tempos.size(), 3u);
    EXPECT_EQ(tempos[0]["tick"], 0);
    // One second and a quarter-note pickup: a bar before the first downbeat, its
    // three quarter notes up to the first pulse at 180, the song's tempo from there.
    EXPECT_EQ(tempos[0]["tempo"], 333333);
    EXPECT_EQ(tempos[1]["tick"], 3 * 480);
    // The first pulse lasts 11025 frames or 0.25 s, and two pulses make a quarter note, hence
    // 500000 microseconds.
    EXPECT_EQ(tempos[1]["tempo"], 500000);
    const auto signatures = messagesOfType(tempoTrack, "time_signature");
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures[0]["tick"], 0);
    EXPECT_EQ(signatures[0]["numerator"], 4);
    EXPECT_EQ(signatures[0]["denominator"], 4);
    EXPECT_EQ(signatures[0]["clocks_per_click"], 24);
    EXPECT_EQ(signatures[0]["notated_32nd_notes_per_beat"], 8);

    for (std::size_t t = 1; t < 3; ++t) {
        const auto& track = file["tracks"][t];
        EXPECT_EQ(typesAtTickZero(track),
                  (std::vector<std::string>{"track_name", "key_signature", "program_change"}));
        EXPECT_EQ(messagesOfType(track, "track_name")[0]["name"], t == 1 ? "Notes" : "Chords");
        EXPECT_EQ(messagesOfType(track, "key_signature")[0]["key"], "Am");
        EXPECT_EQ(messagesOfType(track, "program_change")[0]["program"], 0);
        // Notes use channel 0 and chords channel 1, so a program change on one track leaves the
        // other alone.
        EXPECT_EQ(messagesOfType(track, "program_change")[0]["channel"], t - 1);
    }

    std::vector<json> exportedNotes;
    for (const auto& note : file["notes"])
        if (note["track"] == 1) exportedNotes.push_back(note);
    // Within a track the list is ordered by where notes end. The notes above also end in the order
    // in which they start (frames 12000, 55125, 80000, 86927 and on), which is what lets index i
    // match. A note added there must keep to that.
    ASSERT_EQ(exportedNotes.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& note = exportedNotes[i];
        EXPECT_EQ(note["note"], 48 + int(i));
        EXPECT_EQ(note["channel"], 0);
        EXPECT_EQ(note["velocity"], 127);
        EXPECT_EQ(note["release"], 0);
        // At this tempo a tick is about 1 ms (500 ms / 480). 5 ms therefore leaves room for
        // rounding to ticks and tempos, but not for an error that grows from pulse to pulse.
        EXPECT_NEAR(note["start"].get<double>(), double(notes[i].first) / rate, 0.005) << i;
        EXPECT_NEAR(note["end"].get<double>(), double(notes[i].first + notes[i].second) / rate, 0.005) << i;
    }
    // Chords: A minor voiced from octave 4, then F, which lasts up to the last beat.
    // The C and the A that both chords hold end a tick early, before F sounds them
    // again (notes are listed as they end).
    std::vector<int> chordNotes;
    for (const auto& note : file["notes"])
        if (note["track"] == 2) {
            chordNotes.push_back(note["note"]);
            EXPECT_EQ(note["channel"], 1);
        }
    EXPECT_EQ(chordNotes, (std::vector<int>{60, 69, 64, 60, 65, 69}));
    const double lastBeat = double(song->beatEntries().back()->location()) / rate;
    // The chord track is listed last, so back() is a note of the F chord, even though a note of
    // the first track ends later.
    EXPECT_NEAR(file["notes"].back()["end"].get<double>(), lastBeat, 0.005);
}

TEST(MIDIExport, AShortLeadInIsOneBarAndTheSongBeginsTheNext) {
    // About 100 a minute, moving between 94 and 106, with its first beat and
    // downbeat 0.784 s in.
    std::vector<std::int64_t> frames;
    std::vector<std::size_t> downbeats;
    double frame = 0.784 * rate;
    for (std::size_t i = 0; i < 65; ++i) {
        // Only the stored copy is cut to whole frames. The running sum keeps its fraction, so the
        // rounding errors do not add up over 65 pulses.
        frames.push_back(std::int64_t(frame));
        if (i % 8 == 0) downbeats.push_back(i);
        // A pulse is half a quarter note and so lasts 30 / tempo seconds.
        frame += rate * 30.0 / (100.0 + 6.0 * std::sin(double(i) * 0.7));
    }
    auto song = std::make_unique<TeskNoteEntryStorage>();
    song->addBeatEntriesFromArray(makeBeats(*song, frames, downbeats));
    addChord(*song, frames[0], chord("C"));
    addChord(*song, frames[8], chord("G"));
    TemporaryFolder folder;
    const auto path = folder / "pickup.mid";
    ASSERT_TRUE(song->exportToMIDIFile(path, rate, {{"exportChords", true}, {"timing", 1}}).ok());
    const auto file = describe(path);
    ASSERT_TRUE(file.is_object());

    // The lead-in is a whole bar in 0.784 s; the song's own tempos follow.
    double slowest = 1e9, fastest = 0;
    // The limits are taken from the whole frames that the exporter sees, not from the sine
    // formula, because cutting to a frame changes each interval slightly. The last pulse has no
    // successor and so no tempo.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const double tempo = rate * 30.0 / double(frames[i + 1] - frames[i]);
        slowest = std::min(slowest, tempo);
        fastest = std::max(fastest, tempo);
    }
    const auto tempos = messagesOfType(file["tracks"][0], "set_tempo");
    ASSERT_GE(tempos.size(), 2u);
    // Four quarter notes squeezed into 0.784 s run at about 306 a minute, far outside the song's
    // own range.
    EXPECT_NEAR(60e6 / tempos[0]["tempo"].get<double>(), 4 * 60 / 0.784, 0.01);
    EXPECT_EQ(tempos[1]["tick"], 1920);
    // Starts at 1, since the tempo of the lead-in bar is not bound by the song's limits.
    for (std::size_t i = 1; i < tempos.size(); ++i) {
        const double beatsPerMinute = 60e6 / tempos[i]["tempo"].get<double>();
        EXPECT_GE(beatsPerMinute, slowest - 0.01) << tempos[i]["tick"];
        EXPECT_LE(beatsPerMinute, fastest + 0.01) << tempos[i]["tick"];
    }

    // One meter, the song's; its first downbeat, where the chord C sounds, begins
    // the file's second bar, bar lines every 1920 ticks on.
    const auto signatures = messagesOfType(file["tracks"][0], "time_signature");
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures[0]["tick"], 0);
    EXPECT_EQ(signatures[0]["numerator"], 4);
    EXPECT_EQ(signatures[0]["denominator"], 4);
    std::vector<json> chordNotes;
    for (const auto& note : file["notes"])
        if (note["track"] == 1) chordNotes.push_back(note);
    // Two triads of three notes each: the first three belong to C, the others to G.
    ASSERT_EQ(chordNotes.size(), 6u);
    for (std::size_t i = 0; i < chordNotes.size(); ++i) {
        const auto& note = chordNotes[i];
        // Counted from zero, so bar 1 is the file's second bar and starts at frames[0], while bar
        // 2 starts eight pulses later at frames[8].
        const int bar = i < 3 ? 1 : 2;
        EXPECT_EQ(note["startTick"].get<int>(), bar * 1920) << i;
        EXPECT_NEAR(note["start"].get<double>(), double(frames[std::size_t(bar - 1) * 8]) / rate, 0.002) << i;
    }
}

TEST(MIDIExport, OptionsOfAnotherTypeCountAsTheirDefaults) {
    struct Case {
        json transpose;
        std::string key;
        std::vector<int> notes;  // from the pitches 0, 60, 127
    };
    // Whole numbers transpose, 3.0 included, while 2.5 and other types count as 0. With 3, pitch
    // 127 would become 130 and is dropped. The key follows the clamped amount: 127 semitones are
    // ten octaves and 7, which takes C to G, and −128 is eleven octaves down and 4 up, which takes
    // C to E.
    const std::vector<Case> cases{
        {0, "C", {0, 60, 127}},
        {3, "Eb", {3, 63}},
        {3.0, "Eb", {3, 63}},
        {200, "G", {127}},      // clamped to 127; 60 + 127 is no MIDI note and is left out
        {-500, "E", {}},        // clamped to −128
        {"7", "C", {0, 60, 127}},
        {2.5, "C", {0, 60, 127}},
        {true, "C", {0, 60, 127}},
        {json::array({5}), "C", {0, 60, 127}},
    };
    TemporaryFolder folder;
    TeskNoteEntryStorage storage;
    setKey(storage, "C");
    for (std::uint8_t pitch : {0, 60, 127}) addNote(storage, 44100, 4410, pitch);
    std::vector<fs::path> paths;
    for (const auto& c : cases) {
        paths.push_back(folder / ("options-" + std::to_string(paths.size()) + ".mid"));
        ASSERT_TRUE(
            storage.exportToMIDIFile(paths.back(), rate, {{"exportNotes", true}, {"transposeAmount", c.transpose}}).ok());
    }
    // All files are read in one run of Python, and files[i] belongs to cases[i].
    const auto files = describe(paths);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& file = files[i];
        ASSERT_TRUE(file.is_object());
        ASSERT_EQ(file["tracks"].size(), 2u) << c.transpose;
        EXPECT_EQ(messagesOfType(file["tracks"][1], "key_signature")[0]["key"], c.key) << c.transpose;
        std::vector<int> pitches;
        for (const auto& note : file["notes"]) pitches.push_back(note["note"]);
        EXPECT_EQ(pitches, c.notes) << c.transpose;
    }

    // Flags must be Booleans, and timings other than 1 and 2 (or not integers) mean seconds.
    auto song = driftingSong(24);
    addNote(*song, 44100, 4410, 60);
    struct TimingCase {
        json options;
        std::size_t tracks;
        std::optional<int> onlyTempo;  // none: a tempo per pulse
    };
    const int seconds = 1000000;
    // 24 pulses have 23 intervals, 11025 + 37 × i for i from 0 to 22. The middle one is i = 11
    // with 11432 frames, or 115.7 quarter notes a minute. This is rounded to 116, and 60 000 000 /
    // 116 gives 517241.
    const int medianPulse = 517241;  // 60 000 000 / round(44100 × 30 / 11432)
    // Neither 1 nor "yes" counts as true, so these files keep only the tempo track. Timing 2.0 is
    // accepted as the integer 2, while the text "1" is not read as a number. Options that are an
    // array instead of an object behave like no options.
    const std::vector<TimingCase> timingCases{
        {{{"exportNotes", 1}}, 1, seconds},
        {{{"exportNotes", "yes"}, {"exportChords", false}}, 1, seconds},
        {{{"exportNotes", true}, {"timing", 3}}, 2, seconds},
        {{{"exportNotes", true}, {"timing", -1}}, 2, seconds},
        {{{"exportNotes", true}, {"timing", "1"}}, 2, seconds},
        {{{"exportNotes", true}, {"timing", 2}}, 2, medianPulse},
        {{{"exportNotes", true}, {"timing", 2.0}}, 2, medianPulse},
        {{{"exportNotes", true}, {"timing", 1}}, 2, std::nullopt},
        {json::array(), 1, seconds},
    };
    paths.clear();
    for (const auto& c : timingCases) {
        paths.push_back(folder / ("timing-" + std::to_string(paths.size()) + ".mid"));
        ASSERT_TRUE(song->exportToMIDIFile(paths.back(), rate, c.options).ok()) << c.options;
    }
    const auto timingFiles = describe(paths);
    for (std::size_t i = 0; i < timingCases.size(); ++i) {
        const auto& c = timingCases[i];
        const auto& file = timingFiles[i];
        ASSERT_TRUE(file.is_object());
        EXPECT_EQ(file["tracks"].size(), c.tracks) << c.options;
        const auto tempos = messagesOfType(file["tracks"][0], "set_tempo");
        if (c.onlyTempo) {
            ASSERT_EQ(tempos.size(), 1u) << c.options;
            EXPECT_EQ(tempos[0]["tempo"], *c.onlyTempo) << c.options;
        } else {
            // Following the song yields a tempo for nearly every one of its 24 unequal pulses. The
            // limit is loose on purpose, as only the contrast with a single tempo matters here.
            EXPECT_GT(tempos.size(), 10u) << c.options;
        }
    }
}

TEST(MIDIExport, ChordsLastUntilTheNextChordTheLastBeatOrOneBar) {
    struct Case {
        std::vector<std::int64_t> beats;
        std::int64_t timing;
        std::vector<std::pair<std::int64_t, const char*>> chords;  // location, chord ("" for none)
        std::vector<std::pair<double, double>> expected;             // start, end in seconds of each voiced chord
    };
    // A quarter note is a second here. In the first case the empty entry at 2 s ends C. The last
    // beat limits only the last chord: in the second case C rings past the beat at 2 s until D
    // starts at 3 s, and D, starting after that beat, gets its four seconds.
    const std::vector<Case> cases{
        // Seconds: the last chord ends at the last beat when it starts before it ...
        {{0, 88200, 176400}, 0, {{44100, "C"}, {88200, ""}, {132300, "D"}}, {{1, 2}, {3, 4}}},
        // ... and lasts four quarter notes (four seconds) otherwise.
        {{0, 88200}, 0, {{44100, "C"}, {132300, "D"}}, {{1, 3}, {3, 7}}},
        {{}, 0, {{44100, "G"}}, {{1, 5}}},
    };
    TemporaryFolder folder;
    std::vector<fs::path> paths;
    for (const auto& c : cases) {
        // A new storage for every case, so that no beats or chords are left over from the one
        // before.
        TeskNoteEntryStorage storage;
        std::vector<std::shared_ptr<TeskBeatEntry>> beats;
        for (auto frame : c.beats) {
            beats.push_back(storage.newBeatEntry());
            beats.back()->setLocation(frame);
        }
        storage.addBeatEntriesFromArray(beats);
        for (const auto& [location, name] : c.chords)
            addChord(storage, location, *name ? std::optional<ZChord>(chord(name)) : std::nullopt);
        paths.push_back(folder / ("chords-" + std::to_string(paths.size()) + ".mid"));
        ASSERT_TRUE(storage.exportToMIDIFile(paths.back(), rate, {{"exportChords", true}, {"timing", c.timing}}).ok());
    }
    const auto files = describe(paths);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        const auto& file = files[k];
        ASSERT_TRUE(file.is_object());
        std::vector<std::pair<double, double>> voiced;
        for (const auto& note : file["notes"]) {
            const std::pair<double, double> span{note["start"], note["end"]};
            // Notes of one chord start together, so a new start time opens a new span. The check
            // below then requires the other notes of the chord to end together with the first.
            if (voiced.empty() || std::abs(voiced.back().first - span.first) > 1e-9) voiced.push_back(span);
            EXPECT_NEAR(span.second, voiced.back().second, 1e-9);
        }
        ASSERT_EQ(voiced.size(), c.expected.size());
        for (std::size_t i = 0; i < voiced.size(); ++i) {
            EXPECT_NEAR(voiced[i].first, c.expected[i].first, 1e-6);
            EXPECT_NEAR(voiced[i].second, c.expected[i].second, 1e-6);
        }
    }
}

TEST(MIDIExport, TheLastChordOfAFixedTempoFileLastsOneBarOfTheLastMeter) {
    TemporaryFolder folder;
    TeskNoteEntryStorage storage;
    // Bars of 8 then 6 pulses at 120 quarters per minute.
    storage.addBeatEntriesFromArray(makeBeats(storage, evenFrames(17, 11025), {0, 8, 14}));
    // Pulse 16 is the last of the 17, so the chord starts on the last beat and not before it. It
    // therefore gets a full bar instead of ending at that beat.
    addChord(storage, 16 * 11025, chord("C"));
    const auto path = folder / "meter.mid";
    ASSERT_TRUE(storage.exportToMIDIFile(path, rate, {{"exportChords", true}, {"timing", 2}}).ok());
    const auto file = describe(path);
    ASSERT_TRUE(file.is_object());
    const auto signatures = messagesOfType(file["tracks"][0], "time_signature");
    // The last downbeat, at pulse 14, is followed by too few pulses to fill a bar. It adds no
    // third meter, and 3/4 stays in force.
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(signatures[1]["numerator"], 3);
    // The first bar has 8 pulses, which is 4 quarter notes of 480 ticks.
    EXPECT_EQ(signatures[1]["tick"], 4 * 480);
    for (const auto& note : file["notes"]) {
        // 16 pulses are 8 quarter notes, and a bar of 3/4 adds three, so the chord ends at 11.
        EXPECT_EQ(note["startTick"], 8 * 480);
        EXPECT_EQ(note["endTick"], 11 * 480);
    }
}

TEST(MIDIExport, NotesOfOnePitchNeverOverlap) {
    using Notes = std::vector<MIDIExportNote>;
    // Positions and durations are in quarter notes, so one tick is 1/480.
    const double tick = 1.0 / 480;
    struct Case {
        const char* what;
        Notes in;
        Notes out;
    };
    // A note-off names only its pitch, so two overlapping notes of one pitch could not be ended
    // separately. The earlier one is cut to end a tick before the later starts: 4 long from 1
    // becomes 1 − tick when the next starts at 2. Within a tick of each other, cutting would leave
    // no length, so only the first is kept. The result is ordered by start even when the input is
    // not.
    const std::vector<Case> cases{
        {"no length", {{60, 1, 0}, {61, 1, -1}, {62, 1, 0.5}}, {{62, 1, 0.5}}},
        {"equal starts keep the longer", {{60, 1, 0.5}, {60, 1, 2}}, {{60, 1, 2}}},
        {"within a tick keeps the first", {{60, 1 + tick, 3}, {60, 1, 0.5}}, {{60, 1, 0.5}}},
        {"an overlap is cut a tick early", {{60, 2, 1}, {60, 1, 4}}, {{60, 1, 1 - tick}, {60, 2, 1}}},
        {"touching within a tick is cut too", {{60, 1, 1 - tick / 2}, {60, 2, 1}}, {{60, 1, 1 - tick}, {60, 2, 1}}},
        {"a gap of a tick stays", {{60, 1, 1 - tick}, {60, 2, 1}}, {{60, 1, 1 - tick}, {60, 2, 1}}},
        {"other pitches are untouched", {{64, 1, 4}, {60, 2, 1}, {62, 2, 1}}, {{64, 1, 4}, {60, 2, 1}, {62, 2, 1}}},
    };
    for (const auto& c : cases) {
        const auto out = normalizedMIDIExportNotes(c.in, tick);
        ASSERT_EQ(out.size(), c.out.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].pitch, c.out[i].pitch) << c.what;
            // Positions pass through unchanged and must match closely, while durations may come
            // from a subtraction and get a small tolerance.
            EXPECT_DOUBLE_EQ(out[i].position, c.out[i].position) << c.what;
            EXPECT_NEAR(out[i].duration, c.out[i].duration, 1e-12) << c.what;
        }
    }

    // In the file, the earlier note ends one tick before the later one starts, and
    // a note that lies wholly before the start of the file is left out.
    TemporaryFolder folder;
    TeskNoteEntryStorage storage;
    // At one second per quarter note, 480 ticks are a second. This note would last from 480 to
    // 1440, but the next one starts at 960, so it ends at 959. The third note ends at frame −1000,
    // before the file begins.
    addNote(storage, 44100, 88200, 60);
    addNote(storage, 88200, 44100, 60);
    addNote(storage, -5000, 4000, 62);
    const auto path = folder / "overlap.mid";
    ASSERT_TRUE(storage.exportToMIDIFile(path, rate, {{"exportNotes", true}}).ok());
    const auto file = describe(path);
    ASSERT_TRUE(file.is_object());
    ASSERT_EQ(file["notes"].size(), 2u);
    EXPECT_EQ(file["notes"][0]["startTick"], 480);
    EXPECT_EQ(file["notes"][0]["endTick"], 959);
    EXPECT_EQ(file["notes"][1]["startTick"], 960);
    EXPECT_EQ(file["notes"][1]["endTick"], 1440);
}

TEST(MIDIExportSequence, EventsOutsideWhatAFileHoldsAreRefusedOrClamped) {
    using TeskFoundation::detail::MIDIExportSequence;
    TemporaryFolder folder;
    MIDIExportSequence sequence;
    // Tempos beyond 24 bits of microseconds are written as the slowest, those
    // under a microsecond as the fastest.
    // A tempo a hair off its whole microseconds (as a sum of frames gives it) is
    // written as the nearest whole number, from either side.
    const double nearly = 60000000.0 / 237500;
    // One quarter note a minute would be 60 000 000 microseconds and three would be 20 000 000,
    // both above the limit of 16 777 215. 1e9 a minute gives 0.06 microseconds, written as 1. A
    // tempo of 0 has no finite length at all and is written as the slowest.
    ASSERT_TRUE(sequence
                    .addTempoEvents({{0, 1}, {1, 3}, {2, 1e9}, {3, 0}, {4, 120}, {5, std::nextafter(nearly, 1e9)},
                                     {6, std::nextafter(nearly, 0.0)}})
                    .ok());
    for (auto [numerator, denominator, position] :
         std::vector<std::tuple<int, int, double>>{{3, 1, 0}, {6, 8, 1}, {5, 6, 2}, {4, 4, 3}})
        ASSERT_TRUE(sequence.addTimeSignatureEvent({std::uint8_t(numerator), std::uint8_t(denominator)}, position).ok());

    // A meter with a zero on either side has no meaning and is refused. These calls come before
    // the file is written, so the list of denominators read back also shows that nothing of them
    // remained.
    for (auto [numerator, denominator] : std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {0, 4}}) {
        const auto refused = sequence.addTimeSignatureEvent({std::uint8_t(numerator), std::uint8_t(denominator)}, 0);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().localizedDescription, "Could not create music sequence track.");
    }
    // 1e9 quarter notes are 4.8e11 ticks, far beyond the 28 bits of a MIDI delta time.
    const auto lateTempo = sequence.addTempoEvents({{1e9, 120}});
    ASSERT_FALSE(lateTempo.ok());
    EXPECT_EQ(lateTempo.error().localizedDescription, "Could not get tempo track.");

    auto track = sequence.makeTrack("Notes", 0, std::nullopt);
    ASSERT_TRUE(track.ok());
    // Pitch 200 is above 127, 1e9 lies too late, and NaN is no position. Each bad note follows a
    // valid one of pitch 61, to show that a refused list is dropped as a whole and not written up
    // to the bad note.
    for (const auto& bad : std::vector<MIDIExportNote>{{200, 0, 1}, {60, 1e9, 1}, {60, std::nan(""), 1}}) {
        const auto refused = sequence.addNotes({{61, 0, 1}, bad}, track->first, track->second);
        EXPECT_FALSE(refused.ok());
    }
    // 0.0001 quarter notes are about 0.05 ticks and would round to no length. The note is accepted
    // and made one tick long.
    ASSERT_TRUE(sequence.addNotes({{60, 0, 0.0001}}, track->first, track->second).ok());

    const auto path = folder / "limits.mid";
    ASSERT_TRUE(sequence.write(path).ok());
    const auto file = describe(path);
    ASSERT_TRUE(file.is_object());
    std::vector<int> microseconds;
    for (const auto& tempo : messagesOfType(file["tracks"][0], "set_tempo")) microseconds.push_back(tempo["tempo"]);
    EXPECT_EQ(microseconds, (std::vector<int>{0xFFFFFF, 0xFFFFFF, 1, 0xFFFFFF, 500000, 237500, 237500}));
    std::vector<int> denominators;
    for (const auto& signature : messagesOfType(file["tracks"][0], "time_signature"))
        denominators.push_back(signature["denominator"]);
    EXPECT_EQ(denominators, (std::vector<int>{1, 8, 4, 4}));  // 6 is written as the power of two below it
    // Only the note that was accepted, a tick long: no refused note slipped in.
    ASSERT_EQ(file["notes"].size(), 1u);
    EXPECT_EQ(file["notes"][0]["note"], 60);
    EXPECT_EQ(file["notes"][0]["endTick"], 1);
}

TEST(MIDIExport, FluidSynthRendersTheFile) {
    const fs::path soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(fs::exists(soundFont)) << "the timgm6mb-soundfont package is missing";
    TemporaryFolder folder;
    auto song = driftingSong(24);
    setKey(*song, "G");
    // The notes run from 1 s to 3 s without a gap, so the rendered second that is measured below
    // has sound in it.
    for (int i = 0; i < 8; ++i) addNote(*song, 44100 + i * 11025, 11025, std::uint8_t(60 + i));
    addChord(*song, 44100, chord("G"));
    const auto midi = folder / "song.mid";
    ASSERT_TRUE(song->exportToMIDIFile(midi, rate, {{"exportNotes", true}, {"exportChords", true}, {"timing", 1}}).ok());
    const auto wav = folder / "song.wav";
    const std::string command = "fluidsynth -ni -q -g 1 -r 44100 -F '" + wav.string() + "' '" + soundFont.string() +
                                "' '" + midi.string() + "' > /dev/null 2>&1";
    // std::system returns 0 only when the renderer could be started and reported success.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The render holds sound where the notes are.
    const auto peak = runPython(R"(
import sys, wave, array
w = wave.open(sys.argv[1])
frames = array.array('h', w.readframes(w.getnframes()))
rate = w.getframerate()
second = frames[2 * rate : 2 * rate * 2]
print(w.getnframes() / rate, max(abs(x) for x in second) if second else 0)
)",
                                {wav.string()});
    // The script prints the length in seconds and the loudest sample between 1 s and 2 s. With two
    // interleaved channels, a second takes 2 × rate samples, which is where its slice begins. The
    // first notes sound from 1 s on.
    ASSERT_TRUE(peak);
    double seconds = 0, loudest = 0;
    std::istringstream(*peak) >> seconds >> loudest;
    // The last note ends at 3 s, so a complete render must be longer than that.
    EXPECT_GT(seconds, 3.0);
    // Samples have 16 bits and reach 32767, so 1000 is well above silence without depending on the
    // exact loudness of the sound font.
    EXPECT_GT(loudest, 1000);
}
