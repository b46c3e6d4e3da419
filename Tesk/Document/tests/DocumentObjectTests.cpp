#include <cmath>
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "TestSupport/Pipes.h"
#include "Platform/DocumentController.h"
#include "Platform/NotificationCenter.h"
#include "TeskFoundation/Analysis/TeskAnalysisIntake.h"

using namespace DocumentTests;

namespace {

class DocumentObjectTest : public DocumentTest {};

// Opening a plain audio file runs the whole analysis and fills the song; the
// song-drop window gives way to the document window once the player is made,
// before the tuning pass (which the spectrogram waits for) is done.
TEST_F(DocumentObjectTest, OpeningAnAudioFileAnalysesIt) {
    auto document = newDocument();
    document->makeWindowControllers();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(document->documentWindowController(), nullptr);
    bool restored = false;
    EXPECT_TRUE(document->restoreDocumentWindowWithIdentifier(
        "TeskDocumentWindow", [&](std::shared_ptr<TeskWindowController> window, std::optional<Platform::Error> error) {
            restored = window != nullptr && !error;
        }));

    bool finished = false;
    Platform::Subscription finishObservation;
    auto status = document->readFromURL(song(8), "com.microsoft.waveform-audio");
    ASSERT_TRUE(status.ok()) << status.error().debugDescription();
    // The tuning pass waits on the main queue to deliver its result; by then
    // the window is up, the spectrogram not yet begun.
    std::optional<bool> windowAtTuning;
    auto tuningObservation = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskTuningEstimationDidFinishProcessingNotification, document->musicInformationRetrievalController().get(),
        [&](const Platform::Notification&) {
            windowAtTuning = document->documentWindowController() != nullptr && document->playbackController() &&
                             !document->spectrogram();
        });
    finishObservation = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskMusicInformationRetrievalDidFinishProcessingNotification, document->musicInformationRetrievalController().get(),
        [&](const Platform::Notification&) { finished = true; });
    EXPECT_FALSE(document->fileURL());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->autosavingFileType(), TeskDocumentPackageType);
    EXPECT_EQ(document->displayName(), "song");
    EXPECT_EQ(document->songFileExtension(), "wav");
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return finished; }, std::chrono::seconds(300)));
    EXPECT_EQ(windowAtTuning, std::optional<bool>(true));

    auto storage = document->noteEntryStorage();
    EXPECT_GT(storage->beatEntries().size(), 8u);
    EXPECT_EQ(storage->tempoEntries().size(), 1u);
    // The synthetic loop's hi-hat eighths are as loud as its kick and snare, so
    // either reading of its pulse is a fair answer (decision 0580); the rendered
    // song of the analysis tests holds the tempo itself to 100.
    const double tempo = storage->tempoEntries()[0]->tempo();
    EXPECT_TRUE(std::abs(tempo - 100) < 5 || std::abs(tempo - 200) < 10) << tempo;
    EXPECT_EQ(storage->standardPitchEntries().size(), 1u);
    EXPECT_EQ(storage->timeSignatureEntries().size(), 1u);
    EXPECT_EQ(storage->keyEntries().size(), 1u);
    EXPECT_NE(document->spectrogram(), nullptr);
    EXPECT_NE(document->waveform(), nullptr);
    // The analysis' entries are not the user's edits: nothing to undo.
    EXPECT_FALSE(document->undoManager()->canUndo());

    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->closed, 1);
    EXPECT_EQ(document->documentWindowController(), windows[1]);
    EXPECT_EQ(windows[1]->shown, 1);
    EXPECT_TRUE(restored);

    // The same audio file again creates nothing new.
    auto playback = document->playbackController();
    auto analysis = document->musicInformationRetrievalController();
    ASSERT_TRUE(document->beginProcessingNewAudioFile().ok());
    EXPECT_EQ(document->playbackController(), playback);
    EXPECT_EQ(document->musicInformationRetrievalController(), analysis);

    // The first save copies the song in and records the zoom the window shows.
    windows[1]->zoom = 0.75;
    const fs::path package = folder() / "Analysed.teskbundle";
    ASSERT_TRUE(saveAs(document, package).ok());
    EXPECT_DOUBLE_EQ(document->zoomLevel(), 0.75);
    EXPECT_EQ(document->displayName(), "Analysed");
    auto reopened = openPackage(package);
    finish(reopened);
    EXPECT_EQ(reopened->noteEntryStorage()->beatEntries().size(), storage->beatEntries().size());
    EXPECT_DOUBLE_EQ(reopened->zoomLevel(), 0.75);
}

// A room recording without music (brown noise under mains hum, made by sox) opens
// without a key, a standard pitch or chords, with nothing to undo and its player made;
// saved and opened again, its analysis leaves it so.
TEST_F(DocumentObjectTest, ARecordingWithoutMusicOpensWithoutKeyTuningOrChords) {
    const fs::path audio = folder() / "room.wav";
    const std::string command = "sox -n -r 44100 -c 2 '" + audio.string() +
                                "' synth 12 brownnoise square 50 remix 1v0.005,2v0.001 1v0.005,2v0.001 > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto document = newDocument();
    document->makeWindowControllers();
    ASSERT_TRUE(document->readFromURL(audio, "com.microsoft.waveform-audio").ok());
    waitForAnalysis(document);
    const auto expectNone = [](const TeskDocument& song, const char* when) {
        SCOPED_TRACE(when);
        const auto storage = song.noteEntryStorage();
        EXPECT_TRUE(storage->keyEntries().empty());
        EXPECT_TRUE(storage->standardPitchEntries().empty()) << storage->standardPitchEntries()[0]->frequency();
        EXPECT_TRUE(storage->chordEntries().empty());
        EXPECT_TRUE(song.musicInformationRetrievalController()->uncertainties().heardNoMusic);
    };
    expectNone(*document, "opened");
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_NE(document->playbackController(), nullptr);

    const fs::path package = folder() / "Room.teskbundle";
    ASSERT_TRUE(saveAs(document, package).ok());
    auto reopened = openPackage(package);
    waitForAnalysis(reopened);
    expectNone(*reopened, "opened again");
}

// The window opens from the main queue after the opening: a document closed
// before then, or given another song, opens none for the song it left.
TEST_F(DocumentObjectTest, NoWindowForASongLeftBeforeItsWindowOpens) {
    for (const bool closes : {true, false}) {
        windows.clear();
        auto document = newDocument();
        ASSERT_TRUE(document->readFromURL(song(6), "com.microsoft.waveform-audio").ok());
        if (closes) {
            document->close();
        } else {
            ASSERT_TRUE(document->readFromURL(song(4, "other.wav"), "com.microsoft.waveform-audio").ok());
        }
        Platform::drainMainQueue();
        const auto documentWindows = std::count_if(windows.begin(), windows.end(), [](const auto& window) {
            return window->kind() == TeskWindowController::Kind::documentWindow;
        });
        EXPECT_EQ(documentWindows, closes ? 0 : 1) << (closes ? "closed" : "another song");
        finish(document);
    }
}

TEST_F(DocumentObjectTest, FilesThatAreNoSongAreRefused) {
    auto document = newDocument();
    const fs::path text = folder() / "notes.txt";
    writeFile(text, "not a song");
    EXPECT_FALSE(document->readFromURL(text, "public.plain-text").ok());
    EXPECT_EQ(document->playbackController(), nullptr);

    // A file named like a song that is none: the playback controller's error.
    const fs::path fake = folder() / "fake.wav";
    writeFile(fake, "RIFF not really");
    auto status = document->readFromURL(fake, "com.microsoft.waveform-audio");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().localizedDescription, "Bad Audio File");
    EXPECT_EQ(document->playbackController(), nullptr);

    // A pipe under a song's name is refused at once: nothing waits for a writer
    // (the audio, its tags, its fingerprint).
    for (const char* name : {"pipe.wav", "pipe.mp3", "pipe.m4a", "pipe.flac"}) {
        SCOPED_TRACE(name);
        const fs::path pipe = folder() / name;
        ASSERT_TRUE(TestSupport::makePipe(pipe));
        auto song = newDocument();
        std::optional<Platform::Status> read;
        EXPECT_TRUE(TestSupport::readsWithoutWaiting(pipe, [&] { read = song->readFromURL(pipe, "public.audio"); }));
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->ok());
        EXPECT_EQ(song->playbackController(), nullptr);
    }

    // An older single-file document opens untitled, also when it cannot be read.
    auto legacy = newDocument();
    const fs::path old = folder() / "Old.tesk";
    writeFile(old, "not an archive");
    legacy->setFileURL(old);
    EXPECT_FALSE(legacy->readFromURL(old, TeskLegacyDocumentType).ok());
    EXPECT_FALSE(legacy->fileURL());

    // Nothing to save for a document without a song.
    auto empty = newDocument();
    EXPECT_FALSE(saveAs(empty, folder() / "Empty.teskbundle").ok());
    EXPECT_FALSE(fs::exists(folder() / "Empty.teskbundle"));
}

TEST_F(DocumentObjectTest, RolesAnswerThePlaybackControllerOnceThereIsOne) {
    auto document = newDocument();
    EXPECT_EQ(document->playbackControl(), nullptr);
    EXPECT_EQ(document->regionControl(), nullptr);
    EXPECT_EQ(document->mirethSettingsController(), nullptr);
    EXPECT_EQ(&document->songViewControl(), static_cast<TeskSongViewControl*>(document.get()));

    std::vector<std::shared_ptr<TeskAudio::TeskPlaybackController>> seen;
    auto observation = document->playbackControllerProperty().observe(
        [&](const auto&, const auto& controller) { seen.push_back(controller); });
    ASSERT_TRUE(document->readFromURL(song(), "com.microsoft.waveform-audio").ok());
    finish(document);
    auto controller = document->playbackController();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], controller);
    EXPECT_EQ(document->playbackControl().get(), static_cast<TeskAudio::PlaybackControl*>(controller.get()));
    EXPECT_EQ(document->markerMovement().get(), static_cast<TeskAudio::MarkerMovement*>(controller.get()));
    EXPECT_EQ(document->beatsSettingsManager().get(), static_cast<TeskAudio::TeskBeatsSettingsManager*>(controller.get()));
    EXPECT_NE(document->mirethSettingsController(), nullptr);
    EXPECT_GT(document->totalFrames(), 0);
}

// ---- analysis intake ----------------------------------------------------------

class IntakeTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        document = documentForAudio(song());
        storage = document->noteEntryStorage();
        sender = document->musicInformationRetrievalController().get();
        for (const char* name : {TeskNoteEntryStorageDidChangeStandardPitchEntriesNotification,
                                 TeskNoteEntryStorageDidChangeKeyEntriesNotification,
                                 TeskNoteEntryStorageDidChangeBeatEntriesNotification,
                                 TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification,
                                 TeskNoteEntryStorageDidChangeTempoEntriesNotification}) {
            subscriptions.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
                name, storage.get(), [this](const Platform::Notification& notification) {
                    posted.push_back(notification.name);
                    registrationWasOn = registrationWasOn || document->undoManager()->isUndoRegistrationEnabled();
                }));
        }
    }

    void post(const char* name, std::any userInfo) {
        posted.clear();
        registrationWasOn = false;
        Platform::NotificationCenter::defaultCenter().post(name, sender, std::move(userInfo));
    }

    std::shared_ptr<TeskBeatEntry> beat(std::int64_t location, bool downbeat) {
        auto entry = storage->newBeatEntry();
        entry->setLocation(location);
        entry->setDownbeat(downbeat);
        return entry;
    }

    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<TeskNoteEntryStorage> storage;
    const void* sender = nullptr;
    std::vector<std::string> posted;
    bool registrationWasOn = false;
    std::vector<Platform::Subscription> subscriptions;
};

TEST_F(IntakeTest, TuningReplacesTheStandardPitchWithoutUndo) {
    auto user = storage->newStandardPitchEntry();
    user->setFrequency(430);
    storage->addStandardPitchEntry(user);
    auto estimated = storage->newStandardPitchEntry();
    estimated->setFrequency(441.5);
    post(TeskTuningEstimationDidFinishProcessingNotification, TeskTuningInfo{estimated});
    ASSERT_EQ(storage->standardPitchEntries().size(), 1u);
    EXPECT_EQ(storage->standardPitchEntries()[0], estimated);
    EXPECT_EQ(posted, std::vector<std::string>{TeskNoteEntryStorageDidChangeStandardPitchEntriesNotification});
    EXPECT_FALSE(registrationWasOn);
    EXPECT_TRUE(document->undoManager()->isUndoRegistrationEnabled());
}

TEST_F(IntakeTest, EachDeliveredKindIsReplacedOnce) {
    storage->addBeatEntriesFromArray({beat(0, true), beat(100, false)});
    // The setup is an edit of its own; only the intake is looked at below.
    document->undoManager()->removeAllActions();
    auto tempo = storage->newTempoEntry();
    tempo->setTempo(120);
    auto signature = storage->newTimeSignatureEntry();
    signature->setNumerator(3);
    signature->setDenominator(4);
    auto key = storage->newKeyEntry();
    key->setTonicChord(ZChord::chordWithString("Em"));
    auto pitch = storage->newStandardPitchEntry();
    pitch->setFrequency(440);

    // Only a tempo: beats and time signatures stay.
    post(TeskBeatDetectionDidFinishProcessingNotification, TeskTempoInfo{tempo});
    EXPECT_EQ(posted, std::vector<std::string>{TeskNoteEntryStorageDidChangeTempoEntriesNotification});
    EXPECT_EQ(storage->beatEntries().size(), 2u);
    ASSERT_EQ(storage->tempoEntries().size(), 1u);

    // A list of beats with a hole in it is no list: only the time signature goes in.
    post(TeskBeatAlignmentDidFinishProcessingNotification,
         TeskAnalysisResultsInfo{nullptr, nullptr, std::vector<std::shared_ptr<TeskBeatEntry>>{beat(5, true), nullptr},
                                 signature, nullptr});
    EXPECT_EQ(posted, std::vector<std::string>{TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification});
    EXPECT_EQ(storage->beatEntries().size(), 2u);
    EXPECT_EQ(storage->timeSignature(), (TeskTimeSignature{3, 4}));

    // Beats and a time signature: one notification each, in the table's order.
    auto newSignature = storage->newTimeSignatureEntry();
    post(TeskBeatAlignmentDidFinishProcessingNotification,
         TeskBeatAlignmentInfo{{beat(0, true), beat(50, false), beat(100, false), beat(150, false)}, newSignature});
    EXPECT_EQ(posted, (std::vector<std::string>{TeskNoteEntryStorageDidChangeBeatEntriesNotification,
                                                TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification}));
    EXPECT_EQ(storage->beatEntries().size(), 4u);

    // The key's result: standard pitch, then key.
    post(TeskKeyDetectionDidFinishProcessingNotification, TeskAnalysisResultsInfo{pitch, key, std::nullopt, nullptr, nullptr});
    EXPECT_EQ(posted, (std::vector<std::string>{TeskNoteEntryStorageDidChangeStandardPitchEntriesNotification,
                                                TeskNoteEntryStorageDidChangeKeyEntriesNotification}));
    ASSERT_EQ(storage->keyEntries().size(), 1u);
    EXPECT_EQ(storage->keyEntries()[0], key);

    EXPECT_FALSE(registrationWasOn);
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(IntakeTest, NotificationsWithoutResultsOrFromElsewhereChangeNothing) {
    storage->addBeatEntriesFromArray({beat(0, true)});
    post(TeskKeyDetectionDidFinishProcessingNotification, std::any());
    post(TeskBeatDetectionDidFinishProcessingNotification, std::any());
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(document->undoManager()->isUndoRegistrationEnabled());

    // Another song's analysis is not this document's.
    auto other = storage->newTempoEntry();
    posted.clear();
    int anotherSender = 0;
    Platform::NotificationCenter::defaultCenter().post(TeskBeatDetectionDidFinishProcessingNotification, &anotherSender,
                                                       std::any(TeskTempoInfo{other}));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(storage->tempoEntries().empty());
}

}  // namespace
