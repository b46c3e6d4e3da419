/*
 * Gives the editor tests their songs, storages, instruments and chord shapes. Song writes a tone
 * to a WAV file in its own TemporaryFolder and holds two empty storages, which addBeats and
 * addChord can fill; startPlayback then opens that file with a controller whose timers wait for
 * the test. TestChordManager answers chord questions without a document, and UndoHarness listens
 * to both storages and turns their change notifications into undo steps. Notifications travel
 * through the default center, so observers tell objects apart by the sender they registered with.
 */
#pragma once

// Songs and the song model for the editors' tests: WAV files written from
// synthesised samples, storages with bars and chords at known frames, and the
// real playback controller over a song on the null audio device.

#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSelectedItemsController.h"
#include "TeskFoundation/TeskSongStructureStorage.h"
#include "TeskFoundation/TeskStorageNotifications.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordManager.h"
#include "ZOLTAudio/AudioOutput.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"
#include "ZOLTMusic/ZChord.h"

namespace EditorsTest {

// A folder of its own, removed with the object.
struct TemporaryFolder {
    std::filesystem::path path;
    // The process id separates test programs running at the same time, the counter the folders
    // within one program. Removing first clears what an earlier process with the same id may have
    // left. Do not copy the object: each copy would remove the same folder.
    explicit TemporaryFolder(const std::string& name) {
        static int counter = 0;
        path = std::filesystem::temp_directory_path() /
               ("tesk-editors-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() {
        // An error code in place of exceptions, because one thrown from a destructor would end the
        // program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Interleaved 32-bit float samples as a WAV file.
inline void writeWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                     const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    // Writes the bytes as they lie in memory. WAV numbers are little-endian, so this and the
    // sample data rely on a little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = std::uint32_t(samples.size() * 4);
    out.write("RIFF", 4);
    // Counts everything after this field: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data header, then the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format 3 marks IEEE float samples; with 1, readers would take the same bits for integers.
    u16(3);
    u16(channels);
    u32(rate);
    // Bytes a second, then bytes a frame: stereo at 44100 gives 352800 and 8.
    u32(rate * channels * 4);
    u16(std::uint16_t(channels * 4));
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(bytes));
}

inline ZChord chord(const char* text) {
    return *ZChord::chordWithString(text);
}

// Beats every `spacing` frames from `first`, a downbeat every `perBar`.
inline void addBeats(TeskNoteEntryStorage& storage, std::int64_t first, std::int64_t spacing, int count, int perBar) {
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int i = 0; i < count; ++i) {
        auto beat = storage.newBeatEntry();
        beat->setLocation(first + i * spacing);
        // With first 1000, spacing 500, count 5 and perBar 4 the beats lie at 1000 to 3000, and
        // those at 1000 and 3000 are downbeats. perBar must not be 0.
        beat->setDownbeat(i % perBar == 0);
        beats.push_back(beat);
    }
    storage.addBeatEntriesFromArray(beats);
}

inline std::shared_ptr<TeskChordEntry> addChord(TeskNoteEntryStorage& storage, std::int64_t location,
                                                const char* name) {
    auto entry = storage.newChordEntry();
    // Filled in before it is added, so observers of the storage see a complete chord.
    entry->setLocation(location);
    entry->setChord(chord(name));
    storage.addChordEntry(entry);
    return entry;
}

inline std::vector<std::shared_ptr<TeskBeatEntry>> downbeats(const TeskNoteEntryStorage& storage) {
    std::vector<std::shared_ptr<TeskBeatEntry>> result;
    for (auto& beat : storage.beatEntries())
        if (beat->isDownbeat()) result.push_back(beat);
    return result;
}

// An instrument of the given tunings (all EADGBE) and `capos` capo options.
inline StringedInstrumentDescriptor instrument(const std::string& name, std::vector<std::string> tunings, int capos) {
    std::vector<StringedInstrumentTuningDescriptor> made;
    for (const auto& t : tunings)
        made.emplace_back(t, "EADGBE",
                          std::vector<PitchDescriptor>{{"E", 2}, {"A", 2}, {"D", 3}, {"G", 3}, {"B", 3}, {"E", 4}},
                          std::nullopt);
    // The capo options differ in index alone, so tests can rely on their number but not their
    // text. capos must not be negative, as it becomes a vector size.
    return StringedInstrumentDescriptor(name, 20, std::vector<std::string>(std::size_t(capos), "?"), std::move(made));
}

// The document's chord manager as these tests need it (the document's own is
// not part of this library): chords shown moved by a transposition, the user's
// shapes by entry, else the first generated shape on the standard tuning.
class TestChordManager final : public TeskChordManager {
public:
    // 0 shows chords as written. With 2, display moves a chord by 2 and untransposedChord moves it
    // back by -2.
    std::int8_t offset = 0;
    std::map<std::uint64_t, ZOLTChordShape> userShapes;
    std::shared_ptr<TeskChordEntry> selectedChordEntry() const override { return nullptr; }
    void setSelectedChordEntry(std::shared_ptr<TeskChordEntry>) override {}
    Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const override { return {}; }
    ZChord transposedChordForDisplay(const ZChord& c) const override { return offset ? c.chordWithOffset(offset) : c; }
    std::optional<ZOLTChordShape> shapeForChordEntry(const TeskChordEntry& entry) const override {
        // A user shape wins and is returned as stored, whatever the offset; the generated one
        // follows the chord as displayed. The entry needs a chord once no user shape is found.
        if (auto user = userShapes.find(entry.eventId()); user != userShapes.end()) return user->second;
        ZOLTChordShapeGenerator generator(transposedChordForDisplay(*entry.chord()),
                                          ZStringedInstrumentTuning::stringedInstrumentTuning(), true);
        if (generator.shapes().empty()) return std::nullopt;
        return generator.shapes().front();
    }
    // Passing no shape erases the user's, so the entry falls back to the generated one. The map
    // changes before the post, so an observer that asks again gets the new answer; the post goes
    // out even if nothing was stored.
    void setShapeForChordEntry(const std::optional<ZOLTChordShape>& shape,
                               const std::shared_ptr<TeskChordEntry>& entry) override {
        if (shape)
            userShapes[entry->eventId()] = *shape;
        else
            userShapes.erase(entry->eventId());
        Platform::NotificationCenter::defaultCenter().post({TeskChordStripShapeChangedForEntryNotification,
                                                            notificationSender(), TeskChordManagerShapeChange{entry}});
    }
    const void* notificationSender() const override { return this; }

    // The chooser's questions; these tests never open the chooser.
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> candidateChordResultsAtSample(std::uint64_t) const override { return {}; }
    ZChord untransposedChord(const ZChord& c) const override { return offset ? c.chordWithOffset(std::int8_t(-offset)) : c; }
    // Takes the untransposed chord and applies the offset itself; a chord already moved for
    // display would be moved twice.
    std::vector<ZOLTChordShape> shapesForChord(const ZChord& chord) const override {
        return ZOLTChordShapeGenerator(transposedChordForDisplay(chord), ZStringedInstrumentTuning::stringedInstrumentTuning(),
                                       true)
            .shapes();
    }
    std::optional<ZOLTChordShape> shapeForChord(const ZChord& chord) const override {
        auto shapes = shapesForChord(chord);
        if (shapes.empty()) return std::nullopt;
        return shapes.front();
    }
    std::int64_t countOccurencesOfChord(const ZChord&) const override { return 0; }
    std::vector<std::shared_ptr<TeskChordEntry>> replaceOccurencesOfChord(const ZChord&, const ZChord&,
                                                                          const std::optional<ZOLTChordShape>&) override {
        return {};
    }
    std::shared_ptr<TeskChordEntry> changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry, const ZChord&) override {
        return entry;
    }
    void playShape(const ZOLTChordShape&) override {}
};

// A song file with its model and the real playback controller on the null
// device; the controller's timers run on a test clock.
struct Song {
    // Declared first, so destroyed last: the audio file is still there when this song lets go of
    // its controller.
    TemporaryFolder folder{"song"};
    std::filesystem::path audioPath;
    std::shared_ptr<TeskNoteEntryStorage> noteEntries = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<TeskSongStructureStorage> songStructure = std::make_shared<TeskSongStructureStorage>();
    std::shared_ptr<Platform::TestClock> clock = Platform::TestClock::make();
    std::shared_ptr<TeskAudio::TeskPlaybackController> playback;

    // `seconds` of a tone at 44100 Hz, stereo.
    explicit Song(double seconds = 8.0, std::uint32_t rate = 44100) {
        audioPath = folder.path / "song.wav";
        // 8 seconds at 44100 give 352800 frames and 705600 interleaved samples, left and right
        // alike; a fraction of a frame is cut off.
        const auto frames = std::size_t(seconds * rate);
        std::vector<float> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            const float v = 0.4f * float(std::sin(2 * M_PI * 220.0 * double(i) / rate));
            samples[2 * i] = samples[2 * i + 1] = v;
        }
        writeWav(audioPath, rate, 2, samples);
    }

    // playback stays null until this succeeds, and a failure leaves it as it was, so check it
    // before use.
    void startPlayback() {
        TeskAudio::TeskPlaybackController::Options options;
        // The device rate stays at 44100 whatever rate the song file was written at.
        options.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
        options.userDefaults = Platform::UserDefaults::inMemory();
        options.scheduler = Platform::Scheduler{clock, Platform::mainQueueExecutor()};
        auto made = TeskAudio::TeskPlaybackController::create(
            audioPath, noteEntries, std::make_shared<TeskSelectedItemsController>(noteEntries), std::move(options));
        if (made) playback = *made;
    }
};

// What doc39 gives the song document: every storage change registers its
// inverse as one undo step. Here the step restores a snapshot of the list.
struct UndoHarness {
    std::shared_ptr<Platform::UndoManager> undo = Platform::UndoManager::create();
    std::vector<Platform::Subscription> subscriptions;
    int steps = 0;

    // The observers keep this, so the harness must stay where it was built. subscriptions is
    // declared after undo and so is destroyed before it.
    UndoHarness(const std::shared_ptr<TeskNoteEntryStorage>& notes,
                const std::shared_ptr<TeskSongStructureStorage>& structure) {
        undo->setGroupsByEvent(false);
        auto& center = Platform::NotificationCenter::defaultCenter();
        // Shared, so that the callback can replace the snapshot at each notification. It lists
        // pointers, not copies: undo brings back which beats were there, not values edited inside
        // a beat.
        auto beats = std::make_shared<std::vector<std::shared_ptr<TeskBeatEntry>>>(notes->beatEntries());
        auto sections = std::make_shared<std::vector<std::shared_ptr<TeskSectionEntry>>>(structure->sectionEntries());
        // Weak, so neither the observer nor a recorded step keeps a storage alive.
        std::weak_ptr<TeskNoteEntryStorage> weakNotes = notes;
        std::weak_ptr<TeskSongStructureStorage> weakStructure = structure;
        subscriptions.push_back(center.addObserver(TeskNoteEntryStorageDidChangeBeatEntriesNotification, notes.get(),
                                                   [this, beats, weakNotes](const Platform::Notification&) {
                                                       auto storage = weakNotes.lock();
                                                       if (!storage) return;
                                                       // The notification comes after the change, so the
                                                       // earlier list survives in the snapshot alone. The
                                                       // snapshot then moves on, during an undo too;
                                                       // otherwise the next edit would record a stale list.
                                                       auto before = *beats;
                                                       *beats = storage->beatEntries();
                                                       // Restoring changes the storage as well; without
                                                       // this return an undo would count as a new step.
                                                       if (undo->isUndoing() || undo->isRedoing()) return;
                                                       // From no beats, adding 4 records an empty list;
                                                       // adding 4 more records the first 4.
                                                       record([weakNotes, before, beats] {
                                                           if (auto s = weakNotes.lock())
                                                               s->replaceBeatEntriesInArray(s->beatEntries(), before);
                                                       });
                                                   }));
        subscriptions.push_back(
            center.addObserver(TeskSongStructureStorageDidChangeSectionEntriesNotification, structure.get(),
                               [this, sections, weakStructure](const Platform::Notification&) {
                                   auto storage = weakStructure.lock();
                                   if (!storage) return;
                                   auto before = *sections;
                                   *sections = storage->sectionEntries();
                                   if (undo->isUndoing() || undo->isRedoing()) return;
                                   record([weakStructure, before] {
                                       if (auto s = weakStructure.lock())
                                           s->replaceSectionEntriesInArray(s->sectionEntries(), before);
                                   });
                               }));
    }

    // Reached only for changes made outside undo and redo, so steps counts edits and does not go
    // down when one is undone.
    void record(std::function<void()> inverse) {
        ++steps;
        undo->registerUndo(static_cast<Platform::UndoManager::Target>(this), std::move(inverse));
    }
};

}  // namespace EditorsTest
