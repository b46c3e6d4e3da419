/*
 * Gives each test a loaded song with its playback controller and entry storage, and counts the
 * beeps and movement notifications that follow. SetUp reads the audio and calls finish before it
 * takes playback and storage from the document, since clearEntries and the placing helpers work
 * through these members. A test then places entries, sends commands through execute and reads the
 * effect from storage, playback or the counters.
 */
#pragma once

// A song document over an 8-second song on the null device, its analysis
// stopped and its entries cleared, so that each test places its own.

#include "DocumentTestSupport.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

namespace DocumentTests {

class SongCommandTest : public DocumentTest {
protected:
    static constexpr std::int64_t kRate = 44100;

    void SetUp() override {
        DocumentTest::SetUp();
        auto environment = this->environment();
        // Set before the document is made from this environment; the counter lives in the fixture.
        environment.beep = [this] { ++beeps; };
        document = TeskDocument::make(environment);
        // At 44 100 Hz: 44 frames a millisecond, 11 025 in the quarter-second look-ahead.
        const auto audio = folder() / "song44.wav";
        SongTests::Song made;
        made.seconds = 8;
        made.sampleRate = double(kRate);
        made.write(audio);
        auto status = document->readFromURL(audio, "com.microsoft.waveform-audio");
        ASSERT_TRUE(status.ok()) << status.error().debugDescription();
        finish(document);
        playback = document->playbackController();
        ASSERT_NE(playback, nullptr);
        // The tests compute positions in frames from kRate, so the player must run at the same
        // rate.
        ASSERT_EQ(playback->sampleRate(), kRate);
        storage = document->noteEntryStorage();
        clearEntries();
        // Subscribed after the entries are cleared, and only to this controller, so loading does
        // not count.
        movements = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskAudio::TeskPlaybackControllerDidExecuteMovementCommandNotification, playback.get(),
            [this](const Platform::Notification&) { ++movementNotifications; });
    }

    void TearDown() override {
        // Ends the subscription first, because its callback writes to the fixture and it is bound
        // to the controller released below.
        movements = {};
        finish(document);
        playback.reset();
        document.reset();
        DocumentTest::TearDown();
    }

    // Every entry the analysis may have left, without undo steps.
    void clearEntries() {
        auto undo = document->undoManager();
        // Must be paired with the enable below, or the edits of the test itself would register no
        // undo steps.
        undo->disableUndoRegistration();
        storage->removeBeatEntriesInArray(storage->beatEntries());
        storage->removeMarkerEntriesInArray(storage->markerEntries());
        storage->removeRegionEntriesInArray(storage->regionEntries());
        storage->removeChordEntriesInArray(storage->chordEntries());
        storage->removeNoteEntriesInArray(storage->noteEntries());
        // Under an eighth-note signature every stored beat counts.
        (void)storage->setTimeSignature(4, 8);
        undo->enableUndoRegistration();
        // Also drops steps registered before registration was turned off.
        undo->removeAllActions();
        playback->reloadPlaybackState();
    }

    // Beats every half second, a downbeat every fourth.
    void placeBeats(int count) {
        std::vector<std::shared_ptr<TeskBeatEntry>> beats;
        for (int i = 0; i < count; ++i) {
            auto beat = storage->newBeatEntry();
            // Multiplied before halving: beat 3 lies at 3 * 44100 / 2 = 66150.
            beat->setLocation(std::int64_t(i) * kRate / 2);
            beat->setDownbeat(i % 4 == 0);
            beats.push_back(beat);
        }
        storage->addBeatEntriesFromArray(beats);
    }

    void placeMarkers(std::initializer_list<std::int64_t> frames) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        for (auto frame : frames) ASSERT_TRUE(storage->insertMarkerEntry(frame).ok());
    }

    template <typename Region>
    std::shared_ptr<TeskRegionEntry> placeRegion(std::int64_t location, std::int64_t length) {
        // The template argument picks the region's class; position and length are set before
        // storage receives it.
        auto region = storage->newUserEntryOfClass<Region>();
        region->setLocation(location);
        region->setLength(length);
        storage->addRegionEntry(region);
        return region;
    }

    void execute(TeskRemoteControl::TeskRemoteCommand command) { document->executeRemoteCommand(command); }

    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<TeskAudio::TeskPlaybackController> playback;
    std::shared_ptr<TeskNoteEntryStorage> storage;
    Platform::Subscription movements;
    int movementNotifications = 0;
    int beeps = 0;
};

}  // namespace DocumentTests
