/*
 * Song's constructor does the work in a fixed order: render the audio, run the network with
 * Detection as its delegate, send the scores through encode and decode, hand them to a second
 * operation, then fill the storage and attach undo. The first step that fails writes its reason
 * into failure and returns, so a test has to check that string before it touches the chords.
 * RegionControl stands apart from the song: it is an in-memory settings object for tests of the
 * playback panel.
 */
#pragma once

// A real song for the chord chooser: the chord progression rendered by
// FluidSynth, its chords and per-frame candidates from the chord network with
// the shipped weights, the candidates taken through the chord-score cache's
// file format (as a second opening of the song reads them), and a storage of
// the detected chords with an undo manager.

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "../../TeskFoundation/tests/ProgressionSong.h"
#include "../Core/tests/ChordChooserFixtures.h"
#include "Platform/NotificationCenter.h"
#include "TeskFoundation/Analysis/TeskChordResults.h"
#include "TeskFoundation/TeskStorageNotifications.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"

namespace ChooserSong {

inline constexpr const char* soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// What the network asks of the document: C major.
struct Detection final : ZOLTMIR::ChordDetectionOperationDelegate {
    // Filled by the finish callback below and read by Song once start() has returned. It stays
    // empty if the callback is not reached.
    std::vector<ZOLTMIR::ChordDetectionResult> results;
    void chordDetectionDidBeginIn(ZOLTMIR::ChordDetectionOperation&) override {}
    bool requiresChordDetectionIn(ZOLTMIR::ChordDetectionOperation&) override { return true; }
    void chordDetectionDidBeginProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override {
        // An empty list: this document supplies no beat positions.
        return {};
    }
    // Concert pitch, A at 440 Hz.
    double tuningEstimationForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override { return 440; }
    ZKey keyForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override {
        return ZKey(*ZChord::chordWithString("C"));
    }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ZOLTMIR::ChordDetectionResult>& found,
                                                      ZOLTMIR::ChordDetectionOperation&) override {
        results = found;
    }
    void chordDetectionDidFinishIn(ZOLTMIR::ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}
};

// The playback controller's region playback settings, kept as values.
struct RegionControl final : TeskAudio::TeskRegionPlaybackControl {
    // The panel test expects these starting values on screen: level 0.25 puts its slider at 50,
    // and mode 2 is the data of the popup's current item.
    bool enabled = false;
    double level = 0.25;
    std::int64_t mode = 2;
    bool callAndResponseRegionPlaybackEnabled() const override { return enabled; }
    double quietRegionPlaybackLevel() const override { return level; }
    std::int64_t callAndResponseNoteEntryPlaybackMode() const override { return mode; }
    void setCallAndResponseRegionPlaybackEnabled(bool e) override { enabled = e; }
    void setQuietRegionPlaybackLevel(double l) override { level = l; }
    void setCallAndResponseNoteEntryPlaybackMode(std::int64_t m) override { mode = m; }
    Platform::Signal<TeskAudio::TeskPlaybackKey> keyChanges() const override { return keys.signal(); }
    // The object's own address identifies it as the sender, so two controls can be told apart.
    const void* notificationSender() const override { return this; }
    Platform::SignalSource<TeskAudio::TeskPlaybackKey> keys;
};

// Members are destroyed in reverse order, so the subscription goes before the undo manager and the
// document that its callback uses. That callback captures this, so a Song has to stay where it was
// constructed.
struct Song {
    std::filesystem::path folder;
    ChordStripTest::Document document;
    std::shared_ptr<Platform::UndoManager> undo = Platform::UndoManager::create();
    // The document's undo of chord changes: each change's inverse, as the song document registers it.
    Platform::Subscription recording;
    // The cached candidates, read back into an operation of their own.
    std::shared_ptr<ZOLTMIR::DetectChordsOperation> scores;
    // Empty after a complete setup. After an early return scores is null and the storage has been
    // given no chords.
    std::string failure;

    explicit Song(double seconds = 20) {
        // The process id keeps test processes running side by side out of each other's folders.
        // Two Songs in one process would share a folder, and the first one destroyed would delete
        // it for both.
        folder = std::filesystem::temp_directory_path() / ("tesk-chord-chooser-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto audio = folder / "song.wav";
        // Looked for before rendering, so that a missing sound font gets its own message and is
        // not reported as a rendering error.
        if (!std::filesystem::exists(soundFont)) {
            failure = "the timgm6mb-soundfont package is missing";
            return;
        }
        if (!TeskTest::renderProgressionSong(seconds, soundFont, audio)) {
            failure = "FluidSynth could not render the song";
            return;
        }
        auto network = ZOLTMIR::DetectChordsOperation::make(audio);
        if (!network) {
            failure = "the chord network cannot run: " + network.error().debugDescription();
            return;
        }
        // The results are read straight after start(), so the run has to deliver them to this
        // delegate before it returns.
        auto detection = std::make_shared<Detection>();
        (*network)->setDelegate(detection);
        (*network)->start();
        if (detection->results.empty()) {
            failure = "the network found no chords";
            return;
        }
        // Through the cache's bytes, as the next opening would read them.
        const auto cached = TeskChordResults::fromTopK((*network)->topKResults());
        // An error from fromTopK or encode is passed along in place of a value, so the one check
        // of decoded covers all three steps and reports the first that failed.
        const auto bytes = cached ? cached->encoded() : Platform::Result<std::vector<std::uint8_t>>(cached.error());
        const auto decoded =
            bytes ? TeskChordResults::decode(*bytes) : Platform::Result<TeskChordResults>(bytes.error());
        if (!decoded) {
            failure = "the chord scores do not go through the cache: " + decoded.error().debugDescription();
            return;
        }
        // A second operation on the same audio. It is not started here; it just receives the
        // decoded scores, so the chooser works from what survived the file format.
        auto reread = ZOLTMIR::DetectChordsOperation::make(audio);
        if (!reread) {
            failure = "the song cannot be opened again";
            return;
        }
        scores = *reread;
        scores->setDelegate(detection);
        scores->setTopKResults(decoded->topK());
        document.chordManager->candidates = scores;

        std::vector<std::shared_ptr<TeskChordEntry>> entries;
        for (const auto& result : detection->results) {
            auto entry = document.storage->newChordEntry();
            entry->setLocation(result.location());
            entry->setChord(result.chord());
            entries.push_back(entry);
        }
        // The chords go in before the undo manager and the observer are attached, so that filling
        // the storage does not become a step to undo. The Apply test relies on this: after one
        // undo it expects canUndo() to be false.
        document.storage->addChordEntriesFromArray(entries);
        document.storage->setUndoManager(undo);
        recording = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskNoteEntryStorageDidChangeChordEntriesNotification, document.storage.get(),
            [this](const Platform::Notification& n) {
                const auto* info = n.userInfoAs<TeskEntryStorageUserInfo<TeskChordEntry>>();
                if (!info) return;
                // A missing list counts as an empty one, so a pure insertion or a pure removal
                // takes the same path as a replacement.
                const auto added =
                    info->addedEntries ? *info->addedEntries : std::vector<std::shared_ptr<TeskChordEntry>>{};
                const auto removed =
                    info->removedEntries ? *info->removedEntries : std::vector<std::shared_ptr<TeskChordEntry>>{};
                // The inverse swaps the roles of the two lists: if C gave way to Am, added is {Am}
                // and removed is {C}, and undoing replaces Am with C. The lists are captured by
                // value, so the removed entries stay alive for as long as the step does.
                undo->registerUndo(document.storage, [added, removed](TeskNoteEntryStorage& s) {
                    s.replaceChordEntriesInArray(added, removed);
                });
            });
    }
    ~Song() {
        // The overload with an error code does not throw for file system errors, which must not
        // escape a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace ChooserSong
